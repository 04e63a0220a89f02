#!/usr/bin/env python3
"""Checks the node controls of kova-tool view --script against cmark-gfm on real Markdown.

    bench/objects/node_controls_cmark.py build/test/tools/kova-tool/kova-tool [FILE.md ...]

With no files, every *.md under /usr/share/doc is read (no network). For each copy:
  - a file that starts with a front matter ("---" lines): `element block-front-matter-1-0`
    twice, then `save`, gives the original less the front matter's range byte for byte; the
    same clicks, `press ctrl-z` and `save` give the original back;
  - in a file with details blocks (a line starting "<details", closed by "</details>"), for each
    of the first blocks: `goto` into its body, `element details-menu-button`,
    `element details-option 1`, `save`; `cmark-gfm --unsafe` then reads one "<details" fewer, and
    the saved file is the original with only that block replaced by its summary text (trimmed),
    a blank line and its body without leading and trailing line breaks.
Prints a summary and every difference; exits 1 when any check failed.
"""
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile


def run_script(tool, path, script):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", ASAN_OPTIONS="detect_leaks=0")
    r = subprocess.run([tool, "view", path, "--script", "--width", "1000"], input=script.encode(),
                       capture_output=True, env=env, timeout=600)
    return [json.loads(l) for l in r.stdout.decode("utf-8", "replace").splitlines() if l.strip()]


def details_count(data):
    r = subprocess.run(["cmark-gfm", "--unsafe"], input=data, capture_output=True, check=True)
    return r.stdout.count(b"<details")


def front_matter_end(data):
    """The end of the closing "---" (its line break not included), or None."""
    if not data.startswith(b"---\n"):
        return None
    at = 4
    while at < len(data):
        nl = data.find(b"\n", at)
        line = data[at:] if nl < 0 else data[at:nl]
        if line == b"---":
            return at + 3
        if nl < 0:
            return None
        at = nl + 1
    return None


def details_blocks(data, limit):
    """(start, end, summary, body) of the first top-level details blocks on their own lines."""
    out = []
    for m in re.finditer(rb"(?m)^<details( open)?>", data):
        start = m.start()
        close = data.find(b"</details>", start)
        if close < 0 or data.find(b"<details", start + 1, close) >= 0:
            continue
        end = close + len(b"</details>")
        s = re.compile(rb"<summary>(.*?)</summary>", re.S).search(data, start, end)
        if not s:
            continue
        out.append((start, end, s.group(1), data[s.end():close], s.end()))
        if len(out) == limit:
            break
    return out


def unwrapped(summary, body, eol):
    summary = summary.strip()
    body = body.strip(b"\r\n")
    if not summary:
        return body
    return summary + (eol + eol + body if body else b"")


def main():
    tool = sys.argv[1]
    files = sys.argv[2:] or sorted(glob.glob("/usr/share/doc/**/*.md", recursive=True))
    failures, fm_checked, dt_checked, dt_skipped = [], 0, 0, 0
    work = tempfile.mkdtemp(prefix="kova-node-controls-")
    try:
        for f in files:
            try:
                data = open(f, "rb").read()
                data.decode("utf-8")
            except (OSError, UnicodeDecodeError):
                continue
            end = front_matter_end(data)
            if end is not None:
                copy = os.path.join(work, "fm.md")
                shutil.copyfile(f, copy)
                run_script(tool, copy, "element block-front-matter-1-0\nelement block-front-matter-1-0\nsave\n")
                if open(copy, "rb").read() != data[end:]:
                    failures.append(f"{f}: the front matter's delete saved other bytes")
                shutil.copyfile(f, copy)
                run_script(tool, copy,
                           "element block-front-matter-1-0\nelement block-front-matter-1-0\npress ctrl-z\nsave\n")
                if open(copy, "rb").read() != data:
                    failures.append(f"{f}: Ctrl+Z after the delete did not give the original")
                fm_checked += 1
            blocks = details_blocks(data, 3) if b"<details" in data else []
            if not blocks:
                continue
            before = details_count(data)
            for start, dend, summary, body, body_start in blocks:
                copy = os.path.join(work, "dt.md")
                shutil.copyfile(f, copy)
                inside = body_start + 1
                lines = run_script(tool, copy, f"goto {inside}\nelement details-menu-button\n"
                                               "element details-option 1\nsave\n")
                if len(lines) < 3 or not lines[1].get("ok") or not lines[2].get("ok"):
                    dt_skipped += 1
                    why = next((l.get("error") for l in lines if not l.get("ok")), "no answer")
                    failures.append(f"{f}@{start}: {why}")
                    continue
                saved = open(copy, "rb").read()
                eol = b"\r\n" if data[:start].endswith(b"\r\n") else b"\n"
                want = data[:start] + unwrapped(summary, body, eol) + data[dend:]
                if saved != want:
                    failures.append(f"{f}@{start}: the unwrapped block differs")
                elif details_count(saved) != before - 1:
                    failures.append(f"{f}@{start}: cmark-gfm reads {details_count(saved)} details, wanted {before - 1}")
                dt_checked += 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"front matter files checked: {fm_checked}; details blocks unwrapped: {dt_checked} "
          f"(not reached: {dt_skipped}); failures: {len(failures)}")
    for line in failures:
        print("  " + line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
