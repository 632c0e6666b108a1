#!/usr/bin/env python3
"""The built program as a screen reader sees it, through at-spi on a private session bus.

Run under dbus-run-session. Starts its own Xvfb, starts the program with Qt's accessibility
bridge on, then checks the French names of the controls, answers one unison question through
the buttons' actions, checks that the verdict and the score lines were announced, and walks the
settings menu's submenu with the arrow keys (xdotool), each entry reached by its name.
Usage: dbus-run-session -- python3 atspi_check.py SONAVIRE_BINARY
"""
import os
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def start_display():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                               "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            fail("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


def walk(node, depth=0):
    if node is None or depth > 12:
        return
    yield node
    for i in range(node.get_child_count()):
        yield from walk(node.get_child_at_index(i), depth + 1)


def find_app(name, timeout):
    end = time.time() + timeout
    while time.time() < end:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == name:
                return app
        time.sleep(0.3)
    return None


def named(app, name, role=None):
    for node in walk(app):
        try:
            if node.get_name() == name and (role is None or node.get_role() == role):
                return node
        except GLib.Error:
            continue
    return None


def press(node):
    if node.get_n_actions() < 1:
        fail("no action on " + node.get_name())
    node.do_action(0)


def pump(seconds):
    end = time.time() + seconds
    context = GLib.MainContext.default()
    while time.time() < end:
        while context.iteration(False):
            pass
        time.sleep(0.05)


def main():
    binary = sys.argv[1]
    server, display = start_display()
    work = tempfile.mkdtemp()
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": work,
        "DISPLAY": display,
        "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"],
        "XDG_RUNTIME_DIR": work,
        "XDG_DATA_HOME": os.path.join(work, "data"),
        "XDG_CONFIG_HOME": os.path.join(work, "config"),
        "XDG_CACHE_HOME": os.path.join(work, "cache"),
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "QT_ACCESSIBILITY": "1",
        "LC_ALL": "C.UTF-8",
    }
    os.environ["DISPLAY"] = display
    program = subprocess.Popen([binary, "--audio-file=" + os.path.join(work, "out.wav")], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        announced = []

        def on_name(event):
            announced.append(event.source.get_name() if event.source else "")

        listener = Atspi.EventListener.new(on_name)
        listener.register("object:property-change:accessible-name")

        app = find_app("sonavire", 30)
        if app is None:
            fail("the program never showed up on the accessibility bus")
        pump(1)
        for name, role in [("Quitter", Atspi.Role.PUSH_BUTTON), ("Unisson", Atspi.Role.PUSH_BUTTON),
                           ("Paramètres", Atspi.Role.PUSH_BUTTON), ("Conseils", Atspi.Role.PUSH_BUTTON)]:
            if named(app, name, role) is None:
                fail("no push button named « %s »" % name)

        press(named(app, "Unisson", Atspi.Role.PUSH_BUTTON))
        pump(1.5)
        for name in ["+25 Hz", "+5 Hz", "+1 Hz", "−1 Hz", "−5 Hz", "−25 Hz", "Flèche de l'intervalle choisi"]:
            if named(app, name) is None:
                fail("no control named « %s » while a question is open" % name)
        press(named(app, "−25 Hz", Atspi.Role.PUSH_BUTTON))
        press(named(app, "Validation-Abandon", Atspi.Role.PUSH_BUTTON))
        pump(2)
        verdicts = [text for text in announced if text.startswith("Vous ")]
        if len(verdicts) != 1:
            fail("the verdict must be announced once; names announced: %r" % announced)
        if not any(text.startswith("Note:") for text in announced):
            fail("the mark line was not announced; names announced: %r" % announced)

        # The settings menu's last entry and its submenu, walked with the arrow keys: each entry a
        # screen reader reaches has its French name.
        highlighted = []

        def on_state(event):
            try:
                if event.source.get_role() in (Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_MENU_ITEM):
                    highlighted.append(event.source.get_name())
            except GLib.Error:
                pass

        menu_listener = Atspi.EventListener.new(on_state)
        menu_listener.register("object:state-changed:focused")
        press(named(app, "Paramètres", Atspi.Role.PUSH_BUTTON))
        pump(1)
        for key in ["Up", "Right"] + ["Down"] * 6:
            subprocess.run(["xdotool", "key", key], env={"DISPLAY": display, "PATH": env["PATH"]}, check=True)
            pump(0.4)
        subprocess.run(["xdotool", "key", "Escape", "Escape"], env={"DISPLAY": display, "PATH": env["PATH"]})
        wanted = ["Fenêtres et réglages", "Chanter ou jouer…", "Entraînement du jour…", "Accord…", "Partition…",
                  "Progrès…", "Son…", "Tous les exercices"]
        missing = [name for name in wanted if name not in highlighted]
        if missing:
            fail("menu entries not reached by name: %r; reached: %r" % (missing, highlighted))
        print("at-spi: names found; announced: %r; menu: %r" % (announced, sorted(set(highlighted))))
    finally:
        program.terminate()
        try:
            program.wait(10)
        except subprocess.TimeoutExpired:
            program.kill()
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
