#!/usr/bin/env python3
"""Random use of every window of a running program, with its resident memory sampled.

    random_use.py --minutes M --seed S --pid PID [--every-s 30]

The program runs on $DISPLAY under a window manager. Every 50 to 400 ms one action: a click at a
random point of the active window, a key of the program (the arrows with their modifiers, Return,
P, E, Space), a shortcut that opens a window (Ctrl+P, Ctrl+S, Ctrl+M, Ctrl+J, Ctrl+T) or
Escape. Dialogs that take the focus are used the same way; a modal box is answered by Return or
Escape like any window. Prints one line per sample, "minute rss_kb", then the growth from the
first sample after the first two minutes to the last.
"""
import argparse
import random
import subprocess
import sys
import time

# Tab is left out, and Return and Space are not pressed in the main window: the focus may stand on
# the quit button, which they would click.
KEYS = ["Up", "Down", "shift+Up", "shift+Down", "ctrl+Up", "ctrl+Down", "Return", "p", "e", "space"]
# The main window's quit button, never clicked: the run measures one process.
QUIT = (600, 6, 636, 42)
OPENERS = ["ctrl+p", "ctrl+s", "ctrl+m", "ctrl+j", "ctrl+t"]


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=10).stdout


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def active_name():
    window = xdotool("getactivewindow").strip()
    return xdotool("getwindowname", window).strip() if window else ""


def active_geometry():
    window = xdotool("getactivewindow").strip()
    if not window:
        return None
    out = xdotool("getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    try:
        return window, int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])
    except (KeyError, ValueError):
        return None


def refocus(rng, pid, trace):
    """Gives the focus back to one of the program's windows when none has it (a window closed
    under the pointer can leave the desktop without an active window, and keys would go nowhere)."""
    windows = xdotool("search", "--onlyvisible", "--pid", str(pid), "--name", "").split()
    if windows:
        window = rng.choice(windows)
        trace(f"activate {xdotool('getwindowname', window).strip()}")
        xdotool("windowactivate", "--sync", window)


def act(rng, trace, pid):
    if not xdotool("getactivewindow").strip():
        refocus(rng, pid, trace)
        return
    roll = rng.random()
    if roll < 0.45:
        geometry = active_geometry()
        if geometry:
            window, x, y, w, h = geometry
            px, py = rng.randrange(max(1, w)), rng.randrange(max(1, h))
            main_window = xdotool("getwindowname", window).strip() == "Sonavire"
            if main_window and QUIT[0] <= px <= QUIT[2] and QUIT[1] <= py <= QUIT[3]:
                return
            trace(f"click {xdotool('getwindowname', window).strip()} {px},{py}")
            xdotool("mousemove", str(x + px), str(y + py), "click", "1")
    else:
        key = rng.choice(KEYS) if roll < 0.85 else rng.choice(OPENERS) if roll < 0.95 else "Escape"
        if key in ("Return", "space") and active_name() == "Sonavire":
            return
        trace(f"key {key}")
        xdotool("key", key)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--minutes", type=float, default=30)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--every-s", type=float, default=30)
    parser.add_argument("--trace", help="a file that receives every action, one a line")
    options = parser.parse_args()
    rng = random.Random(options.seed)
    trace_file = open(options.trace, "w") if options.trace else None

    def trace(text):
        if trace_file:
            print(f"{time.monotonic() - start:.2f} {text}", file=trace_file, flush=True)

    start = time.monotonic()
    next_sample = start
    samples = []
    actions = 0
    while time.monotonic() - start < options.minutes * 60:
        now = time.monotonic()
        if now >= next_sample:
            try:
                samples.append(((now - start) / 60, rss_kb(options.pid)))
            except FileNotFoundError:
                print("the program ended", file=sys.stderr)
                return 1
            print(f"{samples[-1][0]:.1f} {samples[-1][1]}", flush=True)
            next_sample += options.every_s
        act(rng, trace, options.pid)
        actions += 1
        time.sleep(rng.uniform(0.05, 0.4))
    later = [s for s in samples if s[0] >= 2]
    if later:
        print(f"actions={actions} rss_after_2_min_kb={later[0][1]} rss_end_kb={samples[-1][1]} "
              f"growth_kb={samples[-1][1] - later[0][1]} peak_kb={max(s[1] for s in samples)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
