"""A screen reader's view of the program: finds the application "Veltrane" on
the accessibility bus, checks that its window lists the workspace's named
widgets with their roles, reads a parameter slider's value, drags the slider
with real X input and sees the value change, then presses Tab and sees the
focus move, both in the widgets' states and as focus events.

    accessibility_client.py PROGRAM_PID

Waits are bounded only against a hang: each lasts while the program runs,
for at most 120 s.
"""

import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

PID = int(sys.argv[1])
BOUND = 120.0
failures = []
focus_events = []


def fail(text):
    failures.append(text)
    print("accessibility: " + text, file=sys.stderr)


def running():
    try:
        os.kill(PID, 0)
        return True
    except OSError:
        return False


def pump():
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_for(condition):
    """The condition's first true value, or None once the program ended or
    the bound passed."""
    end = time.monotonic() + BOUND
    while time.monotonic() < end and running():
        pump()
        try:
            value = condition()
        except Exception:  # a widget that went away between two reads
            value = None
        if value:
            return value
        time.sleep(0.05)
    return None


def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "Veltrane":
            return app
    return None


def window():
    app = application()
    if app is None or app.childCount < 1:
        return None
    frame = app[0]
    if frame.getRole() != pyatspi.ROLE_FRAME or frame.childCount < 10:
        return None
    return frame


def widgets(frame):
    return [frame[i] for i in range(frame.childCount)]


def find(frame, role, name):
    for widget in widgets(frame):
        if widget is not None and widget.getRole() == role and widget.name == name:
            return widget
    return None


def focused(frame):
    for widget in widgets(frame):
        if widget is not None and widget.getState().contains(pyatspi.STATE_FOCUSED):
            return widget.name, widget.getRoleName(), widget.queryComponent().getExtents(
                pyatspi.DESKTOP_COORDS).x
    return None


def xdotool(*arguments):
    subprocess.run(["xdotool", *[str(a) for a in arguments]], check=True)


def on_focus(event):
    if event.detail1 == 1:
        focus_events.append(event.source.name)


pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")

frame = wait_for(window)
if frame is None:
    fail("no application Veltrane with a window of widgets on the accessibility bus")
    sys.exit(1)
print("accessibility: the window %r lists %d widgets" % (frame.name, frame.childCount))
if frame.name != "Veltrane":
    fail("the window is named %r, not Veltrane" % frame.name)

# The named widgets of the workspace, each with its role.
expected = [
    (pyatspi.ROLE_MENU, "File"),
    (pyatspi.ROLE_MENU, "Help"),
    (pyatspi.ROLE_MENU, "Add module"),
    (pyatspi.ROLE_PUSH_BUTTON, "Save"),
    (pyatspi.ROLE_PUSH_BUTTON, "Close"),
    (pyatspi.ROLE_ENTRY, "Sound name"),
    (pyatspi.ROLE_ENTRY, "Find a sound"),
    (pyatspi.ROLE_SLIDER, "Transpose"),
    (pyatspi.ROLE_SPIN_BUTTON, "Fine tune"),
    (pyatspi.ROLE_COMBO_BOX, "Waveform: Saw"),
    (pyatspi.ROLE_PANEL, "#1 oscillator"),
    (pyatspi.ROLE_PANEL, "#3 mixer"),
]
for role, name in expected:
    widget = wait_for(lambda: find(frame, role, name))
    if widget is None:
        fail("no widget of role %s named %r" % (pyatspi.Atspi.role_get_name(role), name))
        continue
    state = widget.getState()
    if not state.contains(pyatspi.STATE_ENABLED) or not state.contains(pyatspi.STATE_SHOWING):
        fail("%r is not shown enabled" % name)
    extents = widget.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if extents.width <= 0 or extents.height <= 0:
        fail("%r has no place on the screen" % name)

field = find(frame, pyatspi.ROLE_ENTRY, "Sound name")
if field is not None:
    text = field.queryText().getText(0, -1)
    print("accessibility: the sound name field holds %r" % text)
    if not text:
        fail("the sound name field reads empty")

# A slider's value, then a drag with real X input.
slider = find(frame, pyatspi.ROLE_SLIDER, "Transpose")
if slider is not None:
    before = slider.queryValue().currentValue
    box = slider.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    y = box.y + box.height // 2
    print("accessibility: Transpose reads %s at %d,%d %dx%d" %
          (before, box.x, box.y, box.width, box.height))
    xdotool("mousemove", box.x + box.width // 2, y)
    xdotool("mousedown", 1)
    for step in range(1, 9):
        xdotool("mousemove", box.x + box.width // 2 + step * (box.width // 2 - 3) // 8, y)
    xdotool("mouseup", 1)

    def transpose_value():
        return find(frame, pyatspi.ROLE_SLIDER, "Transpose").queryValue().currentValue

    wait_for(lambda: transpose_value() != before)
    now = transpose_value()
    print("accessibility: after the drag Transpose reads %s" % now)
    if not now > before:
        fail("dragging Transpose to the right left its value at %s (was %s)" % (now, before))

# A menu's rows join the window's widgets while it is open and leave when it
# closes.
menu = find(frame, pyatspi.ROLE_MENU, "File")
if menu is not None:
    box = menu.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    xdotool("mousemove", box.x + box.width // 2, box.y + box.height // 2)
    xdotool("click", 1)
    row = wait_for(lambda: find(frame, pyatspi.ROLE_MENU_ITEM, "Export plug-in bundle…"))
    print("accessibility: the open File menu lists %s" % (row.name if row else None))
    if row is None:
        fail("the open File menu lists no row Export plug-in bundle…")
    xdotool("key", "Escape")
    if not wait_for(lambda: find(frame, pyatspi.ROLE_MENU_ITEM, "Export plug-in bundle…") is None):
        fail("the File menu's rows stay listed after Escape closed it")
    # Back on the slider, for Tab below.
    slider = find(frame, pyatspi.ROLE_SLIDER, "Transpose")
    box = slider.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    xdotool("mousemove", box.x + box.width - 3, box.y + box.height // 2)
    xdotool("click", 1)

# Tab moves the focus, and the bridge says so.
start = wait_for(lambda: focused(frame))
print("accessibility: focus before Tab: %s" % (start,))
for press in range(3):
    previous = focused(frame)
    events_before = len(focus_events)
    xdotool("key", "Tab")
    now = wait_for(lambda: (focused(frame) != previous) and focused(frame))
    print("accessibility: Tab %d moves the focus to %s" % (press + 1, now))
    if not now:
        fail("Tab %d did not move the focus from %s" % (press + 1, previous))
        break
    if not wait_for(lambda: len(focus_events) > events_before):
        fail("Tab %d brought no focus event" % (press + 1))
print("accessibility: focus events %s" % focus_events)

sys.exit(1 if failures else 0)
