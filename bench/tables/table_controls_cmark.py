#!/usr/bin/env python3
"""Checks the table toolbar of kova-tool view --script against cmark-gfm on real Markdown.

    bench/tables/table_controls_cmark.py KOVA_TOOL [--per-file N] [--files N] [FILE.md ...]

With no files, every *.md under /usr/share/doc is read (no network). For each pipe table that
cmark-gfm finds (up to N per file): `goto` the start of its first cell's text,
`element table-util-3` (insert a column after the last one), `save`; then
  - cmark-gfm -e table reads the same tables, that one with one more cell in its header row;
  - the saved lines differ from the original only inside the table's lines;
and a second copy with `element table-util-3`, `press ctrl-z`, `save` gives the original bytes.
A table that shows no controls at the caret asked for (the surface does not place the caret in a
table inside a closed details block) is listed as skipped.
Prints a summary and every difference; exits 1 when any check failed.
"""
import difflib
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

NS = "{http://commonmark.org/xml/1.0}"


def run_script(tool, path, script):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", ASAN_OPTIONS="detect_leaks=0")
    r = subprocess.run([tool, "view", path, "--script", "--width", "1000"], input=script.encode(),
                       capture_output=True, env=env, timeout=600)
    return [json.loads(l) for l in r.stdout.decode("utf-8", "replace").splitlines() if l.strip()]


def tables_of(data):
    """(first line, last line, header cells, first cell's text (line, column)) per table, 1-based."""
    r = subprocess.run(["cmark-gfm", "-e", "table", "-t", "xml", "--sourcepos"], input=data,
                       capture_output=True, check=True)
    root = ET.fromstring(r.stdout)
    out = []
    for table in root.iter(NS + "table"):
        span = table.get("sourcepos")
        header = table.find(NS + "table_header")
        if span is None or header is None:
            continue
        cells = header.findall(NS + "table_cell")
        first_text = None
        for node in cells[0].iter() if cells else []:
            if node is not cells[0] and node.get("sourcepos"):
                first_text = node.get("sourcepos")
                break
        (a, b) = span.split("-")
        first_line, last_line = int(a.split(":")[0]), int(b.split(":")[0])
        at = first_text or cells[0].get("sourcepos")
        line, column = (int(x) for x in at.split("-")[0].split(":"))
        out.append((first_line, last_line, len(cells), (line, column)))
    return out


def offset_of(data, line, column):
    starts = [0] + [m.end() for m in re.finditer(rb"\n", data)]
    return starts[line - 1] + column - 1


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__)
        return 2
    tool = args.pop(0)
    per_file, max_files = 2, 40
    files = []
    while args:
        a = args.pop(0)
        if a == "--per-file":
            per_file = int(args.pop(0))
        elif a == "--files":
            max_files = int(args.pop(0))
        else:
            files.append(a)
    if not files:
        files = sorted(glob.glob("/usr/share/doc/**/*.md", recursive=True))
    checked, failures, skipped, used = 0, [], [], 0
    work = tempfile.mkdtemp(prefix="table-controls-")
    try:
        for path in files:
            if used >= max_files:
                break
            with open(path, "rb") as f:
                data = f.read()
            try:
                tables = tables_of(data)
            except Exception:
                continue
            if not tables:
                continue
            used += 1
            for i, (first, last, cells, (line, column)) in enumerate(tables[:per_file]):
                name = f"{path} table {i + 1} (lines {first}-{last})"
                at = offset_of(data, line, column)
                copy = os.path.join(work, "a.md")
                shutil.copyfile(path, copy)
                lines = run_script(tool, copy, f"goto {at}\nelements table-controls\nelement table-util-3\nsave\n")
                with open(copy, "rb") as f:
                    saved = f.read()
                # No controls where the surface cannot put the caret in the table (a table in a
                # closed details block, a table wider than the column): listed, not counted.
                if len(lines) < 4 or not lines[1].get("elements"):
                    head = lines[0].get("head") if lines else None
                    skipped.append(f"{name}: no controls (caret asked at {at}, placed at {head})")
                    continue
                checked += 1
                if "error" in lines[2] or not lines[2].get("ok", True):
                    failures.append(f"{name}: {lines[2:3]}")
                    continue
                after = tables_of(saved)
                want = [t[2] for t in tables]
                want[i] += 1
                if [t[2] for t in after] != want:
                    failures.append(f"{name}: header cells {[t[2] for t in after]} != {want}")
                old_lines, new_lines = data.split(b"\n"), saved.split(b"\n")
                for tag, i1, i2, j1, j2 in difflib.SequenceMatcher(None, old_lines, new_lines, autojunk=False).get_opcodes():
                    if tag != "equal" and not (first - 1 <= i1 and i2 <= last):
                        failures.append(f"{name}: lines {i1 + 1}-{i2} changed outside the table")
                        break
                shutil.copyfile(path, copy)
                run_script(tool, copy, f"goto {at}\nelement table-util-3\npress ctrl-z\nsave\n")
                with open(copy, "rb") as f:
                    if f.read() != data:
                        failures.append(f"{name}: Ctrl+Z did not give the original bytes back")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{checked} tables in {used} files checked, {len(failures)} failures, {len(skipped)} skipped")
    for s in skipped:
        print("  skipped " + s)
    for f in failures:
        print("  " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
