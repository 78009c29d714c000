"""The dialog on a desktop, driven by real keys and clicks.

Runs inside a private session bus on a virtual X screen with a window
manager (run_atspi_test.sh --openbox). Starts the accessibility bus, only to
find where the controls are, and the program with a card image file as
drive D; everything the operator does goes through xdotool's key and mouse
events. Each run puts a root file-system image at a start sector typed just
before START, which is pressed in each of the operator's ways: Enter in the
box, Space on the button, a click at once (twenty times in a row), and a
path typed into the rootfs box just before START. The card's first sector
holds a mark that a run from sector 0 would overwrite.
"""
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

from atspi_support import (application, check, children, find, states, top_window, wait_for,
                           start_accessibility_bus, stop, report)

program = sys.argv[1]
CAPTION = "TALVEN Strovane   Version 0.98c"
SECTOR = 512
CARD_SECTORS = 65536  # a 32 MiB card
CHUNK = 8 << 20
QUICK_CLICKS = 20


def centre(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return str(box.x + box.width // 2), str(box.y + box.height // 2)


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


def click_args(node):
    return [["mousemove", *centre(node), "click", "1"]]


def type_args(text):
    """Selects what the focused box holds and types text over it (xdotool
    takes everything after "type" as the text, so it ends a command)."""
    return [["key", "ctrl+a", "type", "--delay", "1", text]]


def send(commands):
    """The commands one after the other, each as soon as the one before ends."""
    for command in commands:
        xdotool(*command)


work = tempfile.mkdtemp()
card = os.path.join(work, "card.img")
mark = b"the card's own first sector".ljust(SECTOR, b".")
with open(card, "wb") as f:
    f.write(mark)
    f.truncate(CARD_SECTORS * SECTOR)
rootfs = {}
for name in ("first.img", "second.img"):
    rootfs[name] = os.urandom(65536)
    with open(os.path.join(work, name), "wb") as f:
        f.write(rootfs[name])


def fused_at(sector, name):
    with open(card, "rb") as f:
        f.seek(sector * SECTOR)
        chunk = f.read(CHUNK)
        f.seek(0)
        first = f.read(SECTOR)
    data = rootfs[name]
    return chunk[:len(data)] == data and chunk[len(data):].count(0) == CHUNK - len(data) and first == mark


bus = start_accessibility_bus()
env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
tool = subprocess.Popen([program, "--drive", "D=" + card], env=env, start_new_session=True)
try:
    app = wait_for(application, "the program on the accessibility bus")
    dialog = wait_for(lambda: top_window(app, "dialog", CAPTION), "the main dialog")
    xdotool("search", "--sync", "--name", "^" + CAPTION + "$", "windowactivate", "--sync")
    wait_for(lambda: "active" in states(dialog), "the dialog active")
    start = find(dialog, "push button", "START")
    start_sector = find(dialog, "text", "Start Sector", "Android RootFS")
    rootfs_path = find(dialog, "text", "Image File", "Android RootFS")
    drive = find(dialog, "combo box", "T-Flash Drive")
    drive_size = find(dialog, "text", "Drive Size")

    # Drive D: into the list, then the arrow key.
    send(click_args(children(drive)[-1]) + [["key", "Down"]])
    wait_for(lambda: drive_size.queryText().getText(0, -1) == "%d sectors" % CARD_SECTORS, "the card's size")

    def finish_run(how):
        """Waits for the run's box, closes it with Enter and returns its text."""
        box = wait_for(lambda: top_window(app, "alert", "NOTICE") or top_window(app, "alert", "ERROR")
                       or top_window(app, "alert", "strovane"), "the box at the end of the run (%s)" % how)
        text = box.description
        wait_for(lambda: "active" in states(box), "the box active")
        xdotool("key", "Return")
        wait_for(lambda: top_window(app, "alert", box.name) is None, "the box to close")
        wait_for(lambda: "sensitive" in states(start), "START enabled after the run")
        return text

    def run(how, sector, name, actions):
        send(actions)
        said = finish_run(how)
        check(said == "Fusing image done", "%s: the run said %r" % (how, said))
        check(fused_at(sector, name), "%s: %s not at sector %d, or the first sector overwritten" % (how, name, sector))

    # A path typed into the rootfs box, then the start sector, then Enter
    # in the start-sector box: neither box is left for a number box.
    run("Enter in the start-sector box", 2048, "first.img",
        click_args(rootfs_path) + type_args(os.path.join(work, "first.img"))
        + click_args(start_sector) + type_args("2048") + [["key", "Return"]])

    # Space on START, reached with Tab from the start-sector box.
    send(click_args(start_sector) + type_args("3072"))
    for _ in range(8):
        if "focused" in states(start):
            break
        xdotool("key", "Tab")
        time.sleep(0.05)
    check("focused" in states(start), "Tab never reached START")
    run("Space on START", 3072, "first.img", [["key", "space"]])

    # The start sector, then a path typed into the rootfs box, then a click.
    run("a path typed just before START", 4096, "second.img",
        click_args(start_sector) + type_args("4096")
        + click_args(rootfs_path) + type_args(os.path.join(work, "second.img")) + click_args(start))

    # Typed, then clicked at once, in one stream of events.
    timings = []
    for i in range(QUICK_CLICKS):
        sector = 6144 + 1024 * i
        began = time.time()
        run("a quick click, try %d" % (i + 1), sector, "second.img",
            click_args(start_sector) + type_args(str(sector)) + [["mousemove", *centre(start), "click", "1"]])
        timings.append(time.time() - began)
    print("[ figures  ] %d quick clicks, each run %.2f s at most" % (QUICK_CLICKS, max(timings)))
finally:
    stop(tool, bus)

report()
