#!/usr/bin/env python3
"""Reading order of exported PDFs checked against an independent reader and renderer.

For real Markdown files (default: those under /usr/share/doc), `kova-tool export pdf` writes a
PDF, Poppler's pdftotext reads its text back, and cmark-gfm renders the same Markdown as plain
text. The words of cmark-gfm's text (runs of letters and digits) must appear in the PDF's text
in the same order: the share that lines up (difflib's matching blocks over the two word lists)
is printed per file, and the check fails when a file falls below 97 %. Footnotes move to the end of a PDF and cells of too wide tables gain
labels, so a few words may be found out of order; everything else must line up. Hyphens are
dropped on both sides, since pdftotext joins a word broken at a hyphen. The text is read in
content order (-raw): Poppler's column analysis would split code lines that hold long runs of
spaces into columns of their own. Files holding plain HTML tables or keyboard keys are added to
the 40: no "<table", "<td" or "<kbd" may show in their text, and the words of the table cells
must be there.

    bench/document_export/pdf_text_check.py KOVA_TOOL [FILE.md ...]
"""
import difflib
import glob
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import export_raw_html  # noqa: E402

WORD = re.compile(r"\w+", re.UNICODE)


def words(text):
    # pdftotext joins a word broken after a hyphen at a line end, so hyphens join words on
    # both sides.
    return WORD.findall(text.replace("-\n", "").replace("-", ""))


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def ordered_share(expected, found):
    """The share of `expected` that lines up with `found` in order (difflib's matching blocks)."""
    matcher = difflib.SequenceMatcher(None, expected, found, autojunk=False)
    return sum(b.size for b in matcher.get_matching_blocks()) / max(1, len(expected))


def main():
    tool = sys.argv[1]
    every = sorted(glob.glob("/usr/share/doc/**/*.md", recursive=True))
    files = sys.argv[2:] or [f for f in every if 3000 < os.path.getsize(f) < 60000][:40] + [
        f for f in every if os.path.getsize(f) < 2000000 and export_raw_html.has_raw_html(read(f))]
    files = list(dict.fromkeys(files))
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    failed = 0
    with tempfile.TemporaryDirectory() as work:
        for f in files:
            out = os.path.join(work, "out.pdf")
            r = subprocess.run([tool, "export", "pdf", f, out], capture_output=True, text=True, env=env)
            if r.returncode != 0:
                print(f"refused {f}: {r.stderr.strip()}")
                continue
            pdf = subprocess.run(["pdftotext", "-raw", out, "-"], capture_output=True, text=True).stdout
            md = subprocess.run(
                ["cmark-gfm", "-t", "plaintext", "-e", "table", "-e", "strikethrough", "-e", "footnotes", f],
                capture_output=True, text=True).stdout
            share = ordered_share(words(md), words(pdf))
            status = "ok  " if share >= 0.97 else "LOW "
            failed |= share < 0.97
            extra = ""
            if export_raw_html.has_raw_html(read(f)):
                # Plain HTML tables and keys are laid out, never printed as markup.
                shown = export_raw_html.tag_text_found(pdf, md)
                lost = export_raw_html.missing_cell_words(read(f), pdf)
                extra = f"  cells lost {lost:5.1%}" + (f"  markup shown {shown}" if shown else "")
                if shown or lost > 0.03:
                    status = "BAD "
                    failed = True
            print(f"{status} {share:6.1%}{extra}  {f}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
