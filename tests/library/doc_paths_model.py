#!/usr/bin/env python3
"""Checks the library's recent list against a small model, by hand (it reads outside the
repository, so no test runs it):

    tests/library/doc_paths_model.py build/test/tools/kova-tool/kova-tool ROOT

Opens every file under ROOT (a large tree, such as an installed documentation folder) and
".", "..", "//", "\\" through `kova-tool library`, one request each, then reads
document-library.sqlite3 with Python's sqlite3: the 200 newest keys, newest first, must equal
the model's, and the file must pass PRAGMA integrity_check."""
import json
import os
import sqlite3
import subprocess
import sys
import tempfile


def key(path: bytes):
    """The path key: components split on "/" only, root kept, "." dropped unless first."""
    parts = []
    if path.startswith(b"/"):
        parts.append(b"/")
    for i, part in enumerate(path.split(b"/")):
        if not part:
            continue
        if part == b"." and not (i == 0 and not parts):
            continue
        parts.append(part)
    out = b""
    for p in parts:
        if out and out != b"/":
            out += b"/"
        out += p
    try:
        text = out.decode("utf-8")
    except UnicodeDecodeError:
        return None, "home.pathEncoding"
    if len(out) > 8192:
        return None, "home.pathTooLong"
    return text, None


def main():
    tool = sys.argv[1]
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    root = os.fsencode(sys.argv[2])
    paths = []
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for f in sorted(files):
            paths.append(os.path.join(folder, f))
    paths += [b".", b"..", b"//", b"\\"]
    paths = [p for p in paths if b"\n" not in p and b"\r" not in p and not p.startswith(b'"')]

    with tempfile.TemporaryDirectory() as data:
        lines = b"".join(b"open " + p + b"\n" for p in paths)
        run = subprocess.run([tool, "library", "--data", data], input=lines, capture_output=True)
        answers = [json.loads(l) for l in run.stdout.decode("utf-8").splitlines()]
        assert len(answers) == len(paths), (len(answers), len(paths), run.stderr[-500:])

        order = {}  # key -> position of its last open
        for n, (p, a) in enumerate(zip(paths, answers)):
            k, err = key(p)
            if err:
                assert a.get("error") == err, (p, a)
                continue
            assert a == {"ok": True}, (p, a)
            order[k] = n
        expected = sorted(order, key=lambda k: -order[k])[:200]

        db = sqlite3.connect(os.path.join(data, "document-library.sqlite3"))
        got = [r[0] for r in db.execute("SELECT path FROM entries WHERE folder=0 ORDER BY opened DESC, path")]
        assert db.execute("PRAGMA integrity_check").fetchone()[0] == "ok"
        assert db.execute("SELECT count(*) FROM entries WHERE folder<>0").fetchone()[0] == 0
        stamps = [r[0] for r in db.execute("SELECT opened FROM entries ORDER BY opened DESC")]
        assert len(set(stamps)) == len(stamps), "stamps repeat"
        if got != expected:
            for i, (g, e) in enumerate(zip(got, expected)):
                if g != e:
                    print("first difference at", i, repr(g), repr(e))
                    break
            print(len(got), len(expected))
            return 1
        print(f"{len(paths)} opens, {len(order)} keys, 200 newest equal the model; newest {got[:4]}; "
              f"integrity ok; exit {run.returncode}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
