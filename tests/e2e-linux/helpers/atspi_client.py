#!/usr/bin/python3
"""An assistive client for the end-to-end tests, through pyatspi (libatspi),
as a screen reader reads the desktop.

  atspi_client.py tree <application name> <seconds>
      waits up to <seconds> for the application on the registry's desktop,
      then prints its tree, one node a line: depth, role, name, states.
  atspi_client.py press <application name> <name> <seconds> [<role name>]
      runs the default action of the node of that role (push button unless
      given) named so, then prints the name changes and state changes that
      arrive within <seconds>.
  atspi_client.py focus <application name> <name> <seconds> <role name>
      as press, but gives the node the keyboard focus (Component.GrabFocus).
  atspi_client.py windows <application name> <button name> <seconds>
      as a long-running screen reader does: lists the application's windows,
      runs the button's action, prints the children-changed events of
      <seconds>, lists the windows again through the same objects.
"""
import sys
import time

import pyatspi
from gi.repository import GLib


def find_application(name, seconds):
    deadline = time.monotonic() + seconds
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name:
                return app
        if time.monotonic() > deadline:
            raise SystemExit(f"no application named {name!r} on the desktop")
        time.sleep(0.2)


def walk(node, depth=0):
    yield depth, node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def state_names(node):
    return ",".join(sorted(pyatspi.stateToString(s) for s in node.getState().getStates()))


def print_tree(app):
    for depth, node in walk(app):
        print(f"{depth}\t{node.getRoleName()}\t{node.name}\t{state_names(node)}", flush=True)


def press(app, name, seconds, role="push button", grab=False):
    target = None
    for _, node in walk(app):
        if node.getRoleName() == role and node.name == name:
            target = node
    if target is None:
        raise SystemExit(f"no {role} named {name!r}")

    def on_event(event):
        print(f"event\t{event.type}\t{event.source.name}\t{event.detail1}\t{event.any_data}",
              flush=True)

    pyatspi.Registry.registerEventListener(on_event, "object:property-change:accessible-name",
                                           "object:state-changed")
    if grab:
        print(f"focus\t{target.queryComponent().grabFocus()}", flush=True)
    else:
        action = target.queryAction()
        print(f"action\t{action.getName(0)}\t{action.doAction(0)}", flush=True)
    GLib.timeout_add(int(seconds * 1000), pyatspi.Registry.stop)
    pyatspi.Registry.start()


def list_windows(app, label):
    names = [app.getChildAtIndex(i).name for i in range(app.childCount)]
    print(f"{label}\t" + "\t".join(names), flush=True)


def windows(app, button, seconds):
    list_windows(app, "before")
    def on_event(event):
        child = getattr(event.any_data, "name", event.any_data)
        print(f"event\t{event.type}\t{event.source.name}\t{child}", flush=True)

    pyatspi.Registry.registerEventListener(on_event, "object:children-changed")
    press_only = [n for _, n in walk(app)
                  if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == button]
    if not press_only:
        raise SystemExit(f"no push button named {button!r}")
    press_only[0].queryAction().doAction(0)
    GLib.timeout_add(int(seconds * 1000), pyatspi.Registry.stop)
    pyatspi.Registry.start()
    list_windows(app, "after")


def main():
    command = sys.argv[1]
    if command == "tree":
        print_tree(find_application(sys.argv[2], float(sys.argv[3])))
    elif command == "press":
        press(find_application(sys.argv[2], 10), sys.argv[3], float(sys.argv[4]), *sys.argv[5:6])
    elif command == "focus":
        press(find_application(sys.argv[2], 10), sys.argv[3], float(sys.argv[4]), sys.argv[5], True)
    elif command == "windows":
        windows(find_application(sys.argv[2], 10), sys.argv[3], float(sys.argv[4]))
    else:
        raise SystemExit(f"unknown command {command}")


if __name__ == "__main__":
    main()
