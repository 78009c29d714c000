"""The window on a Wayland compositor (run_atspi_test.sh --wayland): the program
starts on Qt's Wayland platform, with no X server anywhere, and its main
dialog is mapped and shown with every control a screen reader finds on X11:
the named boxes, lists and buttons, in a window of the dialog's size."""
import os
import subprocess
import sys
import time

import pyatspi

from atspi_support import (application, check, find, states, top_window, wait_for, start_accessibility_bus,
                           stop, report)

program = sys.argv[1]
CAPTION = "TALVEN Strovane   Version 0.98c"

bus = start_accessibility_bus()
env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
began = time.time()
tool = subprocess.Popen([program], env=env, start_new_session=True)
try:
    app = wait_for(application, "the program on the accessibility bus")
    dialog = wait_for(lambda: top_window(app, "dialog", CAPTION), "the main dialog")
    wait_for(lambda: "showing" in states(dialog), "the dialog shown")
    print("[ figures  ] the dialog shown %.2f s after the start" % (time.time() - began))
    check(tool.poll() is None, "the program ended")
    for role, name, frame in [("push button", "START", None), ("combo box", "T-Flash Drive", None),
                              ("text", "Drive Size", None), ("text", "Image file", "Bootloader"),
                              ("text", "Image file", "Kernel"), ("text", "Image File", "Android RootFS"),
                              ("text", "Start Sector", "Android RootFS"), ("combo box", "SRAM Size", None),
                              ("push button", "Browse", "Kernel")]:
        node = find(dialog, role, name, frame)
        check({"showing", "visible"} <= states(node), "%s %r not shown: %s" % (role, name, sorted(states(node))))
    size = dialog.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    check(size.width > 400 and size.height > 300, "the dialog is %d by %d pixels" % (size.width, size.height))
finally:
    stop(tool, bus)

report()
