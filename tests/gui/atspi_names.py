"""Reads the desktop program's windows through the accessibility bus, as a screen reader does:
opens a browse window and the Read-templates window from the frame's menus, and checks that
every entry, display and list is named by its prompt or heading. Prints one line per fault."""
import sys
import time

import pyatspi

LIMIT = 30  # seconds for the program to show what is asked of it


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def wait_for(what, find):
    end = time.monotonic() + LIMIT
    while time.monotonic() < end:
        found = find()
        if found is not None:
            return found
        time.sleep(0.1)
    print(f"FAILED: {what} never showed on the accessibility bus")
    sys.exit(1)


def program():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "velloran":
            return app
    return None


def named(app, role, name):
    for node in walk(app):
        if node.getRoleName() == role and node.name == name:
            return node
    return None


def choose(app, item):
    node = wait_for(f"menu item {item!r}", lambda: named(app, "menu item", item))
    node.queryAction().doAction(0)


# What each window shows to a screen reader: role and name of its entries, displays and lists.
FIELDS = {"text", "tree", "table", "tree table", "list", "label"}
EXPECTED = {
    "Browse the Templates File": [
        ("text", "Symbol:"), ("text", "Name:"),
        ("text", "Symbol order"), ("text", "Prompt name order"),
        ("text", "Symbol order / file"), ("text", "Prompt name order / file"),
        ("tree", "Template File"), ("tree", "Line Nr, Prompt Symbol, Prompt Name, Prompt Type"),
    ],
    # The display of the file being read is a label of its own, named by the one before it.
    "Read templates": [("text", "Directory:"), ("label", "Processing:")],
}

app = wait_for("the program", program)
faults = 0
for command, title in (("Templates and Prompts", "Browse the Templates File"),
                       ("Read templates", "Read templates")):
    choose(app, command)
    window = wait_for(f"window {title!r}",
                      lambda: next((n for n in walk(app) if n.name == title and
                                    n.getRoleName() in ("frame", "dialog", "internal frame")), None))
    seen = [(n.getRoleName(), n.name) for n in walk(window) if n.getRoleName() in FIELDS]
    print(f"{title}: {seen}")
    for role, name in seen:
        if not name:
            faults += 1
            print(f"FAILED: {title}: a {role} without a name")
    for expected in EXPECTED[title]:
        if expected not in seen:
            faults += 1
            print(f"FAILED: {title}: no {expected[0]} named {expected[1]!r}")
sys.exit(1 if faults else 0)
