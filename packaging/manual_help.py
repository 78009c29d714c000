#!/usr/bin/env python3
"""What help2man reads to write the manual page strovane(1).

help2man runs this as `manual_help.py --help`. It prints the program's own
help and, after it, the help of `strovane fuse`, both taken from the program
named by STROVANE_BINARY at build time, so the page always says what the
program says. Only the layout is changed, into help2man's conventions: the
usage lines become "Usage:" and "or:" lines (the synopsis), the program's
options follow an "Options:" heading, the fuse help becomes a section of its
own in which "exit status:" opens the EXIT STATUS section and an "example"
heading the EXAMPLES section (its command lines marked with "$ "); other
headings stay sub-sections. An option's description on the lines under it
is indented to the depth help2man takes for a description.
"""

import os
import re
import subprocess
import sys

FUSE_SECTION = "*Fusing from the command line*"
DESCRIPTION_INDENT = " " * 24


def run_help(*args):
    program = os.environ["STROVANE_BINARY"]
    return subprocess.run([program, *args, "--help"], check=True, capture_output=True,
                          text=True).stdout


def paragraphs(text):
    """The first paragraph (the usage lines) and the rest, as lines."""
    usage, _, rest = text.strip("\n").partition("\n\n")
    return usage.splitlines(), rest.splitlines()


def program_help(text):
    usage, rest = paragraphs(text)
    lines = []
    for i, line in enumerate(usage):
        # A pointer to another help text is for the terminal only: the page
        # carries that text itself.
        line = re.sub(r"\s+\(see [^)]*\)$", "", line)
        if i == 0:
            lines.append(re.sub(r"^usage:", "Usage:", line))
        else:
            lines.append("   or: " + line.strip())
    return lines + ["", "Options:"] + rest


def indent(line):
    return len(line) - len(line.lstrip(" "))


def fuse_help(text):
    _, rest = paragraphs(text)
    lines = [FUSE_SECTION]
    option_indent = None  # the indent of the option whose description follows
    in_examples = False
    for line in rest:
        heading = re.fullmatch(r"([A-Za-z][^:]*):", line)
        name = heading[1].lower() if heading else None
        if heading:
            in_examples = False
        if name == "exit status":
            lines.append("*Exit status*")
        elif name and name.startswith("example"):
            what = heading[1][len("example"):].lstrip(", ")
            # The commands follow as a paragraph of their own, which help2man
            # sets verbatim.
            lines += ["Examples:", what[:1].upper() + what[1:] + ":", ""] if what else ["Examples:"]
            in_examples = True
        elif name == "options":
            # Lower case keeps it a sub-section: help2man would merge an
            # "Options:" heading into the program's own OPTIONS.
            lines.append("options:")
        elif in_examples and line.startswith(" "):
            lines.append("  $ " + line.strip())
        elif re.match(r" {1,10}-", line):
            option_indent = indent(line)
            lines.append(line)
        elif option_indent is not None and option_indent < indent(line) < len(DESCRIPTION_INDENT):
            lines.append(DESCRIPTION_INDENT + line.strip())
        else:
            option_indent = None
            lines.append(line)
    return lines


def main(argv):
    if argv[1:] != ["--help"]:
        sys.exit("usage: manual_help.py --help (with STROVANE_BINARY set)")
    print("\n".join(program_help(run_help()) + [""] + fuse_help(run_help("fuse"))))


if __name__ == "__main__":
    main(sys.argv)
