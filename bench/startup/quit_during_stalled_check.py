#!/usr/bin/env python3
"""Quit while the update check waits on a release server that never answers, then start again.

The real `kova` under Xvfb with openbox, keys through XTEST. The release API and its mirror are
one loopback server that takes every connection and never answers. Once kova's automatic check has
reached it, Ctrl+Q; the process must end within --quit-seconds (1 s), no request may come after
the quit (the mirror is never tried), and a `kova doc.md` started 1 s after the Ctrl+Q must open
its window with the document. Screenshots of both windows go to --out. Exit status 0 only when
every check held.

  bench/startup/quit_during_stalled_check.py [--kova PATH] [--display :N] [--out DIR]
"""

import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "bench", "support"))
from desktop_walk import DesktopWalk, walk_arguments  # noqa: E402
from silent_server import SilentReleaseServer  # noqa: E402


def main():
    ap = walk_arguments(ROOT)
    ap.add_argument("--quit-seconds", type=float, default=1.0)
    args = ap.parse_args()
    server = SilentReleaseServer()
    walk = DesktopWalk("kova-stalled-", args.display, args.out,
                       extra_env={"KOVA_UPDATE_SOURCE": server.source(assets=False)})
    walk.write_settings({"interfaceLanguage": '"en-US"'})
    doc = os.path.join(walk.docs, "doc.md")
    with open(doc, "w") as f:
        f.write("# Doc\n\nOpened after the quit.\n")
    x, shot, failures = walk.x, walk.shot, walk.failures

    try:
        walk.start()
        first = walk.launch([args.kova], "first.log")
        win = walk.window_of(first, seconds=60)
        if not win:
            raise SystemExit("the first start showed no window")
        deadline = time.monotonic() + 20
        while not server.times and time.monotonic() < deadline:
            time.sleep(0.05)
        if not server.times:
            raise SystemExit("the update check never reached the release server")
        time.sleep(0.5)
        x("windowactivate", "--sync", win)
        shot("before-quit.png")
        x("key", "ctrl+q")
        quit_at = time.monotonic()
        ended_at = None
        while time.monotonic() - quit_at < 1.0:
            if ended_at is None and first.poll() is not None:
                ended_at = time.monotonic()
            time.sleep(0.005)
        second = walk.launch([args.kova, doc], "second.log")
        while ended_at is None and time.monotonic() - quit_at < 10:
            if first.poll() is not None:
                ended_at = time.monotonic()
            time.sleep(0.005)
        ended = first.poll()
        lived = (ended_at or time.monotonic()) - quit_at
        print(f"first start: exit {ended} within {lived:.2f} s of Ctrl+Q; requests {len(server.times)}, "
              f"{sum(1 for t in server.times if t > quit_at)} after the quit")
        if ended is None or lived > args.quit_seconds:
            failures.append(f"the process lived {lived:.2f} s after the quit (more than {args.quit_seconds:g} s)")
        elif ended != 0:
            failures.append(f"the quit ended with {ended}")
        if any(t > quit_at for t in server.times):
            failures.append("a request went out after the quit (the mirror was tried)")
        win2 = walk.window_of(second, seconds=60)
        title = x("getwindowname", win2).strip() if win2 else ""
        print(f"second start: window {win2 or 'none'} \"{title}\", running {second.poll() is None}")
        if not win2:
            failures.append(f"the start 1 s after the quit opened no window (exit {second.poll()})")
        elif title != "doc.md — Kova":
            time.sleep(2)
            title = x("getwindowname", win2).strip()
            if title != "doc.md — Kova":
                failures.append(f"the second window shows \"{title}\", not the document")
        time.sleep(1)
        shot("second-start.png")
    finally:
        walk.stop()
    return walk.report()


if __name__ == "__main__":
    sys.exit(main())
