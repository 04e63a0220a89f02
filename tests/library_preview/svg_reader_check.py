#!/usr/bin/env python3
"""The preview page read by a reader nobody here wrote.

For a sample of the real Markdown files Debian installs under /usr/share/doc (the folders the
benchmarks' corpus reads; KOVA_MD_CORPUS_DIRS replaces them), `kova-tool preview FILE --svg`
must print SVG text that Python's XML parser accepts, and the text of every tspan, read back,
must appear in the document (after the list and task markers the page adds, and ignoring
white space, which the page wraps and the document breaks differently).

  svg_reader_check.py KOVA_TOOL [--sample N]
"""

import argparse
import gzip
import html
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"
MARKER = re.compile(r"^(?:\u2022 |\d+\. )(?:[\u2610\u2611] )?")
SPACE = re.compile(r"\s+")
# Characters the page drops (controls) or that Markdown escapes and references stand for.
ESCAPE = re.compile(r"\\([!-/:-@\[-`{-~])")
# The quote markers that open each line of a quote: a page line runs on across the source's lines.
QUOTE = re.compile(r"(?m)^[ \t]*(?:>[ \t]?)+")


def corpus_files():
    dirs = os.environ.get("KOVA_MD_CORPUS_DIRS", "/usr/share/doc").split(":")
    found = []
    for root in dirs:
        for dirpath, _, names in os.walk(root):
            for name in names:
                if name.endswith((".md", ".markdown", ".md.gz", ".markdown.gz")):
                    found.append(os.path.join(dirpath, name))
    return sorted(found)


def squeeze(text):
    return SPACE.sub("", "".join(c for c in text if c >= " " and not "\x7f" <= c <= "\x9f"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tool")
    ap.add_argument("--sample", type=int, default=60)
    args = ap.parse_args()

    files = corpus_files()
    if not files:
        print("no Markdown files found; nothing to check")
        return 0
    step = max(1, len(files) // args.sample)
    sample = files[::step][: args.sample]
    failures = []
    checked_pieces = 0
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", KOVA_DATA_DIR=os.path.join(tmp, "data"))
        for i, path in enumerate(sample):
            raw = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
            doc = pathlib.Path(tmp) / f"doc{i}.md"
            doc.write_bytes(raw)
            run = subprocess.run([args.tool, "preview", str(doc), "--svg"], env=env, capture_output=True, timeout=60)
            if run.returncode != 0:
                failures.append(f"{path}: exit {run.returncode}: {run.stdout[-300:]!r}")
                continue
            try:
                root = ET.fromstring(run.stdout)
            except ET.ParseError as e:
                failures.append(f"{path}: not XML: {e}")
                continue
            if root.tag != SVG + "svg" or root.get("width") != "448" or root.get("height") != "384":
                failures.append(f"{path}: root is {root.tag} {root.attrib}")
                continue
            text = raw.decode("utf-8", errors="replace")
            plain = squeeze(text)
            decoded = squeeze(html.unescape(ESCAPE.sub(r"\1", text)))
            unquoted = QUOTE.sub("", text)
            forms = (plain, decoded, squeeze(unquoted), squeeze(html.unescape(ESCAPE.sub(r"\1", unquoted))))
            for element in root.iter(SVG + "text"):
                pieces = [t.text or "" for t in element.iter(SVG + "tspan")]
                if not pieces:
                    continue  # a placeholder or the empty-document text
                pieces[0] = MARKER.sub("", pieces[0])
                for piece in pieces:
                    p = squeeze(piece)
                    if not p:
                        continue
                    checked_pieces += 1
                    if not any(p in form for form in forms):
                        failures.append(f"{path}: text not in the document: {piece!r}")
    print(f"{len(sample)} documents, {checked_pieces} text pieces read back, {len(failures)} failures")
    for f in failures[:40]:
        print("  " + f)
    return 1 if failures or checked_pieces == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
