#!/usr/bin/env python3
"""Fails when the test command could read files it does not own, so that it gives the same
answer on every Debian machine whatever else is installed there:

- an entry of ctest (`ctest --show-only=json-v1`) whose arguments, environment, working folder
  or other properties name a path outside the repository and the build, or whose program lies
  outside them and is not an interpreter;
- a script an entry runs, a source file under tests/ or a script of scripts/ that one names,
  which holds a literal path into the system's data folders (documentation, fonts, word lists
  under /usr/share and the like): tests build their input or read what tests/ commits, and
  find fonts through fontconfig.

  scripts/check-test-paths.py [--root DIR] [--build DIR] [--json FILE]

--json reads the entries from FILE instead of asking ctest in the build folder.
"""

import argparse
import json
import os
import pathlib
import re
import subprocess
import sys

# Programs an entry may start from wherever the machine keeps them: they run what the entry
# names, which is checked.
INTERPRETERS = {"python3", "python", "sh", "bash", "node", "env"}
# Paths any entry may name.
ALLOWED = {"/dev/null"}
# An absolute path inside a value: after the start, a separator or an assignment.
PATH_TOKEN = re.compile(r"(?:^|(?<=[\s=:;,\"']))(/[^\s=:;,\"']*)")
# The system's data folders, which differ from machine to machine.
DATA_FOLDER = re.compile(r"/usr/(?:local|share|src)(?![\w.-])|/work/shared(?![\w.-])")
SCRIPT_SUFFIXES = (".py", ".sh", ".mjs", ".js", ".cmake")
SOURCE_SUFFIXES = SCRIPT_SUFFIXES + (".cpp", ".cc", ".h", ".inc", "CMakeLists.txt")
SCRIPT_NAMED = re.compile(r"scripts/[\w.-]+")


def inside(path, roots):
    p = os.path.normpath(path)
    return p in ALLOWED or any(p == r or p.startswith(r + os.sep) for r in roots)


def values(node):
    """Every string inside a JSON value."""
    if isinstance(node, str):
        yield node
    elif isinstance(node, list):
        for v in node:
            yield from values(v)
    elif isinstance(node, dict):
        for v in node.values():
            yield from values(v)


def outside_paths(text, roots):
    return [p for p in PATH_TOKEN.findall(text) if not p.startswith("//") and not inside(p, roots)]


def data_folder_lines(path):
    try:
        text = pathlib.Path(path).read_text(encoding="utf-8", errors="replace")
    except OSError:
        return []
    return [(n, line.strip()) for n, line in enumerate(text.splitlines(), 1) if DATA_FOLDER.search(line)]


def main():
    here = pathlib.Path(__file__).resolve().parent
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", default=str(here.parent))
    ap.add_argument("--build")
    ap.add_argument("--json")
    args = ap.parse_args()
    root = os.path.normpath(os.path.abspath(args.root))
    build = os.path.normpath(os.path.abspath(args.build or os.path.join(root, "build", "test")))
    roots = sorted({root, build, os.path.realpath(root), os.path.realpath(build)})

    if args.json:
        listing = pathlib.Path(args.json).read_text()
    else:
        run = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, capture_output=True, text=True)
        if run.returncode != 0:
            print(f"ctest --show-only failed in {build}: {run.stderr[-500:]}")
            return 1
        listing = run.stdout
    tests = json.loads(listing).get("tests", [])

    problems = []
    scripts = set()
    for test in tests:
        name = test.get("name", "?")
        command = test.get("command") or []
        if command and not inside(command[0], roots) and os.path.basename(command[0]) not in INTERPRETERS:
            problems.append(f"ctest entry {name}: runs {command[0]}")
        for arg in command[1:]:
            problems += [f"ctest entry {name}: names {p}" for p in outside_paths(arg, roots)]
        for prop in test.get("properties", []):
            for value in values(prop.get("value")):
                problems += [f"ctest entry {name}: {prop.get('name')} names {p}" for p in outside_paths(value, roots)]
        for arg in command:
            if arg.endswith(SCRIPT_SUFFIXES) and inside(arg, roots) and os.path.isfile(arg):
                scripts.add(os.path.normpath(arg))

    for folder, dirs, files in os.walk(os.path.join(root, "tests")):
        dirs.sort()
        for f in sorted(files):
            if f.endswith(SOURCE_SUFFIXES):
                path = os.path.join(folder, f)
                scripts.add(path)
                try:
                    text = pathlib.Path(path).read_text(encoding="utf-8", errors="replace")
                except OSError:
                    continue
                for named in SCRIPT_NAMED.findall(text):
                    candidate = os.path.join(root, named)
                    if os.path.isfile(candidate):
                        scripts.add(candidate)

    scripts.discard(str(pathlib.Path(__file__).resolve()))  # names the folders it looks for
    for path in sorted(scripts):
        for n, line in data_folder_lines(path):
            problems.append(f"{os.path.relpath(path, root)}:{n}: names a system data folder: {line[:120]}")

    if problems:
        print(f"the tests name {len(problems)} paths outside the repository and the build:")
        for p in problems:
            print("  " + p)
        return 1
    print(f"{len(tests)} ctest entries and {len(scripts)} test sources and scripts name no path outside "
          "the repository and the build")
    return 0


if __name__ == "__main__":
    sys.exit(main())
