"""The main dialog through AT-SPI, as a screen reader meets it.

Runs inside a private session bus on a virtual X screen (run_atspi_test.sh).
Starts the accessibility bus and the program with a card image file as
drive D, then: dumps the dialog's accessible tree; checks that every shown
control is named (boxes and lists by their labels, with their frame as the
description), that hidden controls are not in the tree and read-only boxes
are read-only only; fuses a card by names alone (paths typed through the
editable-text interface, the drive chosen with the arrow key, START pressed
through its action); reads the states while the run holds its "NOTICE" box
open; opens the About box from the window's menu. Every process it starts
it stops by its process id.
"""
import os
import subprocess
import sys
import tempfile
import time

from atspi_support import (application, check, children, find, find_all, states, top_window, wait_for, walk,
                           start_accessibility_bus, stop, report)

program = sys.argv[1]


def dump(node, depth=0):
    line = "%s%s %r" % ("  " * depth, node.getRoleName(), node.name)
    if node.description:
        line += " (%s)" % node.description
    print(line)
    if node.getRoleName() == "combo box":
        return  # its drop-down list's items are not on screen
    for child in children(node):
        dump(child, depth + 1)


def press(node):
    node.queryAction().doAction(0)


def key(name):
    subprocess.run(["xdotool", "key", name], check=True)


work = tempfile.mkdtemp()
card = os.path.join(work, "card.img")
images = {"u-boot.bin": os.urandom(300000), "zImage": os.urandom(2000000), "rootfs.img": os.urandom(1 << 20)}
with open(card, "wb") as f:
    f.truncate(64 << 20)
for file_name, data in images.items():
    with open(os.path.join(work, file_name), "wb") as f:
        f.write(data)

bus = start_accessibility_bus()
env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
tool = subprocess.Popen([program, "--drive", "D=" + card], env=env, start_new_session=True)
try:
    app = wait_for(application, "the program on the accessibility bus")
    caption = "TALVEN Strovane   Version 0.98c"
    dialog = wait_for(lambda: top_window(app, "dialog", caption), "the main dialog")
    print("Accessible tree of the main dialog:")
    dump(dialog)

    # Every control in the tree is shown and named; hidden ones stay out.
    for node in walk(dialog):
        if node is dialog or node.parent.getRoleName() == "combo box":
            continue
        check("showing" in states(node), "%s %r in the tree but not shown" % (node.getRoleName(), node.name))
        check(node.name.strip() != "", "%s without a name" % node.getRoleName())
    check(not find_all(dialog, "push button", "Load"), "the hidden Load button is in the tree")
    check(not find_all(dialog, "check box"), "the hidden SDHC box is in the tree")

    # Boxes and lists by their labels, told apart by their frames.
    bootloader_path = find(dialog, "text", "Image file", "Bootloader")
    kernel_path = find(dialog, "text", "Image file", "Kernel")
    rootfs_path = find(dialog, "text", "Image File", "Android RootFS")
    start_sector = find(dialog, "text", "Start Sector", "Android RootFS")
    drive_size = find(dialog, "text", "Drive Size")
    drive = find(dialog, "combo box", "T-Flash Drive")
    for name, frame in [("SRAM Size", "Size Configuration"), ("EFuse Size", "Size Configuration"),
                        ("Bootloader", "Partition Size"), ("Kernel", "Partition Size")]:
        find(dialog, "combo box", name, frame)
        if frame == "Partition Size":
            find(dialog, "text", name, frame)
    for frame in ["Bootloader", "Kernel", "Android RootFS"]:
        find(dialog, "push button", "Browse", frame)
    for name in ["The image file will be fused from", "to", "on drive"]:
        for frame in ["Bootloader", "Kernel"]:
            box = find(dialog, "text", name, frame)
            check("read only" in states(box) and "editable" not in states(box),
                  "read-only box %r (%s) reports %s" % (name, frame, sorted(states(box))))
    check("editable" in states(bootloader_path) and "read only" not in states(bootloader_path),
          "the path box is not editable")
    start = find(dialog, "push button", "START")

    # A full run by names alone.
    bootloader_path.queryEditableText().setTextContents(os.path.join(work, "u-boot.bin"))
    kernel_path.queryEditableText().setTextContents(os.path.join(work, "zImage"))
    rootfs_path.queryEditableText().setTextContents(os.path.join(work, "rootfs.img"))
    start_sector.queryEditableText().setTextContents("2048")
    # Leaving a number box takes every box into the dialog's settings.
    start_sector.queryComponent().grabFocus()
    drive.queryComponent().grabFocus()
    wait_for(lambda: "focused" in states(drive) or "focused" in states(children(drive)[-1]), "focus on the drive list")
    key("Down")
    wait_for(lambda: drive_size.queryText().getText(0, -1) == "131072 sectors", "the card's size")
    check(children(drive)[-1].queryText().getText(0, -1) == "D", "drive D chosen")

    press(start)
    notice = wait_for(lambda: top_window(app, "alert", "NOTICE"), "the NOTICE box", 60)
    check(notice.description == "Fusing image done", "NOTICE box described %r" % notice.description)
    for label in find_all(notice, "label"):
        check(label.name != "", "an empty label in the NOTICE box")
    # The run still holds the dialog: its buttons and lists are disabled
    # and a press through the interface does nothing.
    for node in [start, drive, find(dialog, "push button", "Browse", "Kernel")]:
        check("sensitive" not in states(node) and "enabled" not in states(node),
              "%s %r enabled during the run: %s" % (node.getRoleName(), node.name, sorted(states(node))))
    check(start.queryAction().nActions == 0, "START offers a press during the run")
    press(find(notice, "push button", "OK"))
    wait_for(lambda: top_window(app, "alert", "NOTICE") is None, "the NOTICE box to close")
    wait_for(lambda: "sensitive" in states(start), "START enabled after the run")
    time.sleep(0.5)
    check(top_window(app, "alert", "NOTICE") is None, "a second run started during the first")
    check(start_sector.queryText().getText(0, -1) == "0", "start sector not cleared after the run")
    with open(card, "rb") as f:
        for offset, file_name in [(129998 * 512, "u-boot.bin"), (121806 * 512, "zImage"), (2048 * 512, "rootfs.img")]:
            f.seek(offset)
            check(f.read(len(images[file_name])) == images[file_name], "%s not on the card" % file_name)

    # The window's menu, from Alt+Space, and the About box from it. With no
    # window manager on the virtual screen, the keyboard goes back to the
    # dialog by its caption once the box has gone.
    subprocess.run(["xdotool", "search", "--name", "^" + caption + "$", "windowfocus", "--sync"], check=True)
    wait_for(lambda: "active" in states(dialog), "the dialog active again")
    key("alt+space")
    menu = wait_for(lambda: find_all(dialog, "popup menu", caption), "the window's menu")[0]
    items = [n for n in children(menu) if n.getRoleName() == "menu item"]
    names = [n.name for n in items]
    print("Window menu items:", names)
    check(names == ["Move", "Close", "About Corvanti..."], "menu items %r" % names)
    check("focused" in states(items[0]) or "selected" in states(items[0]), "first menu item not marked")
    close_keys = items[1].queryAction().getKeyBinding(0)
    check("Alt+F4" in close_keys, "Close's key binding %r" % close_keys)
    press(items[2])
    about = wait_for(lambda: top_window(app, "dialog", "About Strovane"), "the About box")
    find(about, "label", "Strovane for TALVEN")
    press(find(about, "push button", "OK"))
    wait_for(lambda: top_window(app, "dialog", "About Strovane") is None, "the About box to close")
finally:
    stop(tool, bus)

report()
