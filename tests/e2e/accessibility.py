"""A virtual display with the accessibility bus, and the few ways a screen reader finds and presses controls.

Run inside its own session bus (dbus-run-session). Import pyatspi only through start_desktop(): the library
reads the bus address when it is loaded.
"""

import os
import subprocess
import time

pyatspi = None


class Failure(Exception):
    pass


def wait_for(what, check, seconds=15):
    deadline = time.time() + seconds
    while time.time() < deadline:
        found = check()
        if found:
            return found
        time.sleep(0.1)
    raise Failure("timed out waiting for " + what)


def accessibility_bus_ready(env):
    asked = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                            "org.a11y.Bus.GetAddress"], env=env, capture_output=True, text=True)
    return asked.returncode == 0 and "unix:" in asked.stdout


def start_desktop(env):
    """Starts Xvfb on a display of its own; sets DISPLAY in env and os.environ. Returns the Xvfb process."""
    global pyatspi
    display = ":%d" % (100 + os.getpid() % 800)
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x900x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.environ["DISPLAY"] = env["DISPLAY"] = display
    wait_for("the virtual display", lambda: os.path.exists("/tmp/.X11-unix/X" + display[1:]))
    # The session bus starts the accessibility bus on the first request; it must know the display. Qt looks
    # for the accessibility bus once, at start, so it must answer before the program starts.
    subprocess.run(["dbus-update-activation-environment", "DISPLAY=" + display], check=True)
    wait_for("the accessibility bus", lambda: accessibility_bus_ready(env))
    import pyatspi as loaded
    pyatspi = loaded
    # The registry, which programs announce themselves to, started before the program is.
    wait_for("the accessibility registry", lambda: pyatspi.Registry.getDesktop(0) is not None)
    return xvfb


def has_state(node, state):
    """Whether the node's states hold the one named ("CHECKED" for pyatspi.STATE_CHECKED)."""
    return node.getState().contains(getattr(pyatspi, "STATE_" + state))


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def find_all(root, role=None, name=None):
    """Every showing node under root with the role name and the name given."""
    found = []

    def walk(node, depth):
        if depth > 60 or not showing(node):
            return
        if (role is None or node.getRoleName() == role) and (name is None or node.name == name):
            found.append(node)
        for child in node:
            if child is not None:
                walk(child, depth + 1)

    for child in root:
        if child is not None:
            walk(child, 0)
    return found


def find_one(root, role=None, name=None):
    nodes = find_all(root, role, name)
    return nodes[0] if nodes else None


def application(pid=None):
    """The program called Orvale in the accessibility tree (the one with that process id when given)."""
    # The desktop's list of programs is cached and only updated by events this script does not wait for.
    desktop = pyatspi.Registry.getDesktop(0)
    desktop.clear_cache()
    for app in desktop:
        try:
            if app is not None and app.name == "Orvale" and (pid is None or app.get_process_id() == pid):
                return app
        except Exception:
            continue
    return None


def press(control):
    action = control.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click"):
            action.doAction(i)
            return
    action.doAction(0)
