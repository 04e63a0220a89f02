#!/usr/bin/env python3
"""The preview page read by a reader nobody here wrote.

For every Markdown file of the committed corpus (corpus/ beside this script: real documents
by others, each folder with its licence, and small documents of our own), `kova-tool preview
FILE --svg` must print SVG text that Python's XML parser accepts, and the text of every tspan,
read back, must be the next piece of the document's text, in the page's order. The document's
text is what the project's parser reads from the bytes the page is drawn from (`kova-tool
md-events`): link texts without their targets, references and entities decoded, escapes
dropped. The page's list and task markers and the ellipsis that ends a block cut short are not
the document's and are taken off; white space is ignored, as the page wraps lines where the
document breaks them differently.

  svg_reader_check.py KOVA_TOOL [--corpus DIR]... [--sample N]

--corpus replaces the committed corpus (by hand: any folder of Markdown, gzipped or not);
--sample N reads every len/N-th file only.
"""

import argparse
import gzip
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

HERE = pathlib.Path(__file__).resolve().parent
SVG = "{http://www.w3.org/2000/svg}"
# The page's list and task markers; a line that ends after one has lost its blank.
MARKER = re.compile(r"^(?:\u2022|\d+\.)(?: |$)(?:[\u2610\u2611](?: |$))?")
SPACE = re.compile(r"\s+")
ELLIPSIS = "\u2026"  # ends a block the page cuts short
# The extensions the preview parses with.
EXTENSIONS = "tables,strikethrough,tasklists,math,alerts"
# The events whose text the page may draw.
TEXT_KINDS = {"text", "code", "inline_math", "display_math"}
# The page is drawn from the document's first 32 KiB: references defined later stay unresolved.
READ_LIMIT = 32768
SUFFIXES = (".md", ".markdown", ".md.gz", ".markdown.gz")


def corpus_files(dirs):
    found = []
    for root in dirs:
        for dirpath, _, names in os.walk(root):
            found += [os.path.join(dirpath, n) for n in names if n.endswith(SUFFIXES)]
    return sorted(found)


def squeeze(text):
    return SPACE.sub("", "".join(c for c in text if c >= " " and not "\x7f" <= c <= "\x9f"))


def document_text(tool, raw):
    """The text the project's parser reads from the document, white space squeezed out."""
    run = subprocess.run([tool, "md-events", "--ext", EXTENSIONS], input=raw[:READ_LIMIT], capture_output=True,
                         timeout=60)
    if run.returncode != 0:
        raise RuntimeError(f"md-events exit {run.returncode}: {run.stderr[-300:]!r}")
    pieces = []
    for line in run.stdout.decode("utf-8", errors="replace").splitlines():
        event = json.loads(line)
        if event["kind"] in TEXT_KINDS:
            pieces.append(event["text"])
    return squeeze("".join(pieces))


def page_failures(svg, text):
    """The page's problems: not XML, a wrong root, or a drawn piece that is not the next piece of
    `text` (the document's squeezed text). Returns (failures, pieces checked)."""
    try:
        root = ET.fromstring(svg)
    except ET.ParseError as e:
        return [f"not XML: {e}"], 0
    if root.tag != SVG + "svg" or root.get("width") != "448" or root.get("height") != "384":
        return [f"root is {root.tag} {root.attrib}"], 0
    failures = []
    checked = 0
    at = 0  # the page draws the document in order: each piece is looked up after the last one
    for element in root.iter(SVG + "text"):
        pieces = [t.text or "" for t in element.iter(SVG + "tspan")]
        if not pieces:
            continue  # a placeholder or the empty-document text
        pieces[0] = MARKER.sub("", pieces[0])
        for n, piece in enumerate(pieces):
            p = squeeze(piece)
            if n == len(pieces) - 1 and p.endswith(ELLIPSIS) and text.find(p, at) < 0:
                p = p[: -len(ELLIPSIS)]  # the mark a block cut short ends with
            if not p:
                continue
            checked += 1
            found = text.find(p, at)
            if found < 0:
                where = "not in the document" if p not in text else "out of the document's order"
                failures.append(f"text {where}: {piece!r}")
            else:
                at = found + len(p)
    return failures, checked


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tool")
    ap.add_argument("--corpus", action="append", help="a folder of Markdown in place of the committed corpus")
    ap.add_argument("--sample", type=int, default=0)
    args = ap.parse_args()

    files = corpus_files(args.corpus or [HERE / "corpus"])
    if not files:
        print("no Markdown files found")
        return 1
    if args.sample:
        files = files[:: max(1, len(files) // args.sample)][: args.sample]
    failures = []
    checked_pieces = 0
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", KOVA_DATA_DIR=os.path.join(tmp, "data"))
        for i, path in enumerate(files):
            raw = gzip.open(path).read() if path.endswith(".gz") else pathlib.Path(path).read_bytes()
            doc = pathlib.Path(tmp) / f"doc{i}.md"
            doc.write_bytes(raw)
            run = subprocess.run([args.tool, "preview", str(doc), "--svg"], env=env, capture_output=True, timeout=60)
            if run.returncode != 0:
                failures.append(f"{path}: exit {run.returncode}: {run.stdout[-300:]!r}")
                continue
            found, checked = page_failures(run.stdout, document_text(args.tool, raw))
            checked_pieces += checked
            failures += [f"{path}: {f}" for f in found]
    print(f"{len(files)} documents, {checked_pieces} text pieces read back, {len(failures)} failures")
    for f in failures[:40]:
        print("  " + f)
    return 1 if failures or checked_pieces == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
