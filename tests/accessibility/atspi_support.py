"""What the AT-SPI tests share: checks that collect failures, waiting for a
node, and finding the program, its windows and their nodes on the bus."""
import os
import signal
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def wait_for(find, what, seconds=30):
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            found = find()
        except GLib.GError:
            # A window closing while it is looked at leaves the bus between
            # two queries; the tree is looked at again.
            found = None
        if found:
            return found
        time.sleep(0.05)
    raise SystemExit("FAIL: %s did not appear within %d s" % (what, seconds))


def states(node):
    return {pyatspi.stateToString(s) for s in node.getState().getStates()}


def children(node):
    return [node.getChildAtIndex(i) for i in range(node.childCount)]


def walk(node):
    yield node
    for child in children(node):
        if child is not None:
            yield from walk(child)


def find_all(root, role, name=None, description=None):
    return [n for n in walk(root)
            if n.getRoleName() == role and (name is None or n.name == name)
            and (description is None or n.description == description)]


def find(root, role, name=None, description=None):
    found = find_all(root, role, name, description)
    if len(found) != 1:
        raise SystemExit("FAIL: %d nodes %s %r %r, wanted one" % (len(found), role, name, description))
    return found[0]


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in children(desktop):
        if app is not None and app.name == "strovane":
            return app
    return None


def top_window(app, role, name):
    for window in children(app):
        if window is not None and window.getRoleName() == role and window.name == name:
            return window
    return None


def start_accessibility_bus():
    """The accessibility bus launcher, which starts the bus and its registry,
    in a process group of its own."""
    bus = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    time.sleep(1)
    return bus


def stop(*processes):
    """Stops each process's group by the process's id, killing what does not end."""
    for process in processes:
        try:
            os.killpg(process.pid, signal.SIGTERM)
            process.wait(timeout=10)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


def report():
    """Ends the test with the outcome of its checks."""
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)
    print("all checks passed")
