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

import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


class SilentServer:
    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.times = []
        self.held = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.held.append(conn)
            self.times.append(time.monotonic())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kova", default=os.path.join(ROOT, "build", "test", "src", "kova"))
    ap.add_argument("--display", default=":61")
    ap.add_argument("--out", default=None)
    ap.add_argument("--quit-seconds", type=float, default=1.0)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="kova-stalled-")
    out = args.out or work
    os.makedirs(out, exist_ok=True)
    runtime = tempfile.mkdtemp(prefix="kq-", dir="/tmp")
    os.chmod(runtime, 0o700)
    data, home, docs = (os.path.join(work, d) for d in ("data", "home", "docs"))
    for d in (data, home, docs):
        os.makedirs(d)
    with open(os.path.join(data, "config.json"), "w") as f:
        json.dump({"app": {"settings": {"interfaceLanguage": {"value_json": '"en-US"'}}}}, f)
    doc = os.path.join(docs, "doc.md")
    with open(doc, "w") as f:
        f.write("# Doc\n\nOpened after the quit.\n")
    server = SilentServer()
    origin = f"http://127.0.0.1:{server.port}"
    env = dict(os.environ, DISPLAY=args.display, HOME=home, KOVA_DATA_DIR=data, XDG_RUNTIME_DIR=runtime,
               TMPDIR=work, KOVA_UPDATE_SOURCE=json.dumps({"api": origin, "mirror": origin}),
               ASAN_OPTIONS="detect_leaks=0")
    env.pop("QT_QPA_PLATFORM", None)
    env.pop("WAYLAND_DISPLAY", None)
    xvfb = subprocess.Popen(["Xvfb", args.display, "-screen", "0", "1400x1000x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    procs = [xvfb]
    failures = []

    def x(*cmd):
        return subprocess.run(["xdotool", *cmd], env=env, capture_output=True, text=True).stdout

    def window_of(proc, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            ids = x("search", "--all", "--onlyvisible", "--pid", str(proc.pid), "--name", "Kova").split()
            if ids:
                return ids[0]
            if proc.poll() is not None:
                return None
            time.sleep(0.05)
        return None

    def shot(name):
        subprocess.run(["import", "-window", "root", os.path.join(out, name)], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    try:
        for _ in range(50):
            if subprocess.run(["xdotool", "getdisplaygeometry"], env=env, capture_output=True).returncode == 0:
                break
            time.sleep(0.1)
        procs.append(subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(0.8)
        log1 = open(os.path.join(out, "first.log"), "w")
        first = subprocess.Popen([args.kova], env=env, stdout=log1, stderr=subprocess.STDOUT)
        procs.append(first)
        win = window_of(first, 60)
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
        log2 = open(os.path.join(out, "second.log"), "w")
        second = subprocess.Popen([args.kova, doc], env=env, stdout=log2, stderr=subprocess.STDOUT)
        procs.append(second)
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
        win2 = window_of(second, 60)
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
        for p in reversed(procs):
            if p.poll() is None:
                p.kill()
                p.wait()
        shutil.rmtree(runtime, ignore_errors=True)
    for f in failures:
        print("FAIL: " + f)
    print("ok" if not failures else "FAILED", f"(evidence in {out})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
