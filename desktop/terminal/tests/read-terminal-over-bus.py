#!/usr/bin/python3
"""Reads the terminal window as a screen reader does: over the accessibility (AT-SPI) bus.

Run by hand from the build folder's parent (needs xvfb, dbus, at-spi2-core, python3-pyatspi):

    desktop/terminal/tests/read-terminal-over-bus.py build/default/desktop/terminal/terminal_reader_window

It starts itself again under a virtual display (xvfb-run) and a session bus of its own
(dbus-run-session), starts the window with Qt's accessibility bridge on, finds the terminal among
the window's accessible objects, reads its text, caret and lines, writes new lines onto its screen
and waits for the text-changed events that tell a reader about them. Prints what it read and
"PASS", or what failed and "FAIL" (exit status 1).
"""
import os
import subprocess
import sys

WINDOW_WAIT_S = 120  # bounds for a hang on a busy machine, not measures
EVENT_WAIT_S = 60


def rerun_in_session():
    env = dict(os.environ, QUIL_READER_CHECK_SESSION="1")
    command = ["xvfb-run", "-a", "-s", "-screen 0 1024x768x24", "dbus-run-session", "--", sys.executable] + sys.argv
    sys.exit(subprocess.call(command, env=env))


if os.environ.get("QUIL_READER_CHECK_SESSION") != "1":
    rerun_in_session()

import gi  # noqa: E402

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402

failures = []


def check(ok, what):
    print(("  ok    " if ok else "  FAIL  ") + what, flush=True)
    if not ok:
        failures.append(what)


def wait_until(predicate, seconds):
    """Runs the event loop until predicate() holds or the bound passes."""
    loop = GLib.MainLoop()
    context = loop.get_context()
    deadline = GLib.get_monotonic_time() + int(seconds * 1e6)
    while not predicate() and GLib.get_monotonic_time() < deadline:
        context.iteration(False)
        if not context.pending():
            GLib.usleep(10000)
    return predicate()


def find_terminal(app_name):
    def search(node, depth=0):
        if node is None or depth > 12:
            return None
        try:
            if node.getRole() == pyatspi.ROLE_TERMINAL:
                return node
            children = [node.getChildAtIndex(i) for i in range(node.childCount)]
        except Exception:
            return None
        for child in children:
            found = search(child, depth + 1)
            if found is not None:
                return found
        return None

    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == app_name:
            return search(app)
    return None


def tree_of(app_name):
    lines = []

    def walk(node, depth):
        if node is None or depth > 8:
            return
        lines.append("    " + "  " * depth + f"{node.getRoleName()} '{node.name}' interfaces={node.get_interfaces()}")
        for i in range(node.childCount):
            walk(node.getChildAtIndex(i), depth + 1)

    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == app_name:
            walk(app, 0)
    return "\n".join(lines)


def main():
    program = os.path.abspath(sys.argv[1])
    # The accessibility bus up before the window, as in a desktop session where a reader runs: Qt's
    # bridge switches itself on when it sees the bus.
    pyatspi.Registry.getDesktop(0)
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb", LC_ALL="C.UTF-8")
    window = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
    try:
        check(window.stdout.readline().strip() == b"ready", "the window started")
        app_name = os.path.basename(program)
        terminal = None
        if wait_until(lambda: find_terminal(app_name) is not None, WINDOW_WAIT_S):
            terminal = find_terminal(app_name)
        check(terminal is not None, "an object of role terminal is on the bus")
        if terminal is None:
            print(tree_of(app_name))
            return
        print(f"  terminal: role {terminal.getRoleName()!r}, name {terminal.name!r}, "
              f"interfaces {terminal.get_interfaces()}")
        check(terminal.name != "", "the terminal has a name")
        states = terminal.getState()
        check(states.contains(pyatspi.STATE_FOCUSABLE) and states.contains(pyatspi.STATE_FOCUSED),
              "the terminal has the keyboard focus, and says so")
        text = terminal.queryText()
        all_text = text.getText(0, -1)
        print(f"  text ({text.characterCount} characters): {all_text!r}")
        check("[Error] Unable to open socket!" in all_text, "getText(0, -1) holds the window's lines")
        check(text.characterCount == len(all_text), "getCharacterCount counts characters, as getText gives them")
        caret = text.caretOffset
        print(f"  caret offset {caret}")
        check(0 <= caret <= text.characterCount, "the caret is within the text")

        events = []

        def on_event(event):
            events.append((event.type, event.detail1, event.detail2, event.any_data))

        pyatspi.Registry.registerEventListener(on_event, "object:text-changed", "object:text-caret-moved")
        new_line = "caf\u00e9 \u00fcber \u65e5\u672c drive"
        window.stdin.write((new_line + "\n").encode())
        window.stdin.flush()
        caret_told = lambda: any(t.startswith("object:text-caret-moved") for t, _, _, _ in events)
        check(wait_until(caret_told, EVENT_WAIT_S), "the caret's move is told")
        for event in events:
            print(f"  event {event[0]} {event[1]} {event[2]} {event[3]!r}")
        inserts = [d for t, _, _, d in events if t.startswith("object:text-changed:insert")]
        check(any(new_line in d for d in inserts), "a text-changed insert event brings the new line")
        check(all(len(d) <= len(new_line) + 2 for d in inserts), "the insert events bring the new line alone")
        check(not any(t.startswith("object:text-changed:delete") for t, _, _, _ in events),
              "nothing is told removed when a line is added below")
        all_text = text.getText(0, -1)
        check(new_line in all_text, "getText(0, -1) holds the new line")
        check(text.characterCount == len(all_text), "characters still counted as characters after non-ASCII text")
        at = all_text.index(new_line)
        line, start, end = text.getTextAtOffset(at + 2, pyatspi.TEXT_BOUNDARY_LINE_START)
        print(f"  line at offset {at + 2}: {line!r} [{start}, {end})")
        check(line.rstrip("\n") == new_line and start == at, "the line at an offset is the screen row")
        caret = text.caretOffset
        check(caret == at + len(new_line) + 1, f"the caret ({caret}) is at the start of the row after the new line")
        # A character beyond 16 bits, a wide one and a combining mark: offsets count characters.
        events.clear()
        astral = "grin \U0001F600 wide \u6f22 e\u0301 end"
        window.stdin.write((astral + "\n").encode())
        window.stdin.flush()
        check(wait_until(lambda: any(astral in str(d) for _, _, _, d in events), EVENT_WAIT_S),
              "the line beyond 16 bits comes in an event")
        all_text = text.getText(0, -1)
        print(f"  text now ({text.characterCount} characters, {len(all_text)} read)")
        check(text.characterCount == len(all_text), "characters beyond 16 bits count one each")
        at = all_text.find(astral)
        check(at >= 0, "getText(0, -1) holds the line beyond 16 bits")
        end_word = at + astral.index("end")
        check(text.getText(end_word, end_word + 3) == "end", "getText at a character offset past them")
        caret = text.caretOffset
        check(caret == at + len(astral) + 1, f"the caret ({caret}) counts characters, after the line")
        for event in events:
            print(f"  event {event[0]} {event[1]} {event[2]} {event[3]!r}")

        # Enough lines to fill the screen, then one more: the screen scrolls, and a reader is told
        # the top row removed and the last line inserted, not the whole screen again.
        filler = [f"filler line {i}" for i in range(60)]
        window.stdin.write(("\n".join(filler) + "\n").encode())
        window.stdin.flush()
        def told_with_caret(marker):
            """The text holding `marker` was told, and the caret after it."""
            seen = False
            for kind, _, _, data in events:
                seen = seen or marker in str(data)
                if seen and kind.startswith("object:text-caret-moved"):
                    return True
            return False

        check(wait_until(lambda: told_with_caret("filler line 59"), EVENT_WAIT_S), "the screen filled up")
        events.clear()
        window.stdin.write(b"the very last line\n")
        window.stdin.flush()
        check(wait_until(lambda: told_with_caret("the very last line"), EVENT_WAIT_S),
              "the line that scrolls the screen comes in an event")
        for event in events:
            print(f"  event {event[0]} {event[1]} {event[2]} {event[3]!r}")
        inserts = [d for t, _, _, d in events if t.startswith("object:text-changed:insert")]
        deletes = [(a, d) for t, a, _, d in events if t.startswith("object:text-changed:delete")]
        check("".join(inserts).strip() == "the very last line", "after a scroll the insert is the new line alone")
        check(len(deletes) == 1 and deletes[0][0] == 0 and "filler line" in deletes[0][1] and
              deletes[0][1].count("\n") == 1, "after a scroll the top row is told removed")
        pyatspi.Registry.deregisterEventListener(on_event, "object:text-changed", "object:text-caret-moved")
    finally:
        window.stdin.close()
        try:
            window.wait(30)
        except subprocess.TimeoutExpired:
            window.kill()


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    main()
    print("FAIL" if failures else "PASS")
    sys.exit(1 if failures else 0)
