#!/usr/bin/python3
"""Word exports read back by readers Kova did not write.

  scripts/check-docx.py KOVA_TOOL FILE.md...

Each file is exported with `kova-tool export docx`, then checked: Python's zipfile lists the
entries in the package's order, Deflate for XML and stored PNGs, all dated 1980-01-01;
`xmllint --noout` parses every XML part; the children of rPr, pPr, tblPr, tcPr and sectPr
follow their ECMA-376 sequences; every part has a content type and every internal relationship
target exists; the body's paragraph and heading texts equal cmark-gfm's, headings by level;
python-docx (Debian's python3-docx, run with /usr/bin/python3) opens the file and reads its
headings, list paragraphs, merged cells and inline pictures. A file holding plain HTML tables or
keyboard keys shows no "<table", "<td" or "<kbd" text, keeps its cells' words, and has cmark-gfm's
blocks in order among its own. Prints one line per file and
'N passed, N failed' at the end; exits 1 on any failure.
"""
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import export_raw_html  # noqa: E402

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
ORDER = ["word/document.xml", "word/footnotes.xml", "word/_rels/document.xml.rels",
         "word/_rels/footnotes.xml.rels", "word/styles.xml", "word/numbering.xml",
         "[Content_Types].xml", "_rels/.rels", "docProps/core.xml"]
SEQUENCES = {
    "rPr": "rStyle rFonts b bCs i iCs caps smallCaps strike dstrike outline shadow emboss imprint noProof "
           "snapToGrid vanish webHidden color spacing w kern position sz szCs highlight u effect bdr shd "
           "fitText vertAlign rtl cs em lang eastAsianLayout specVanish oMath",
    "pPr": "pStyle keepNext keepLines pageBreakBefore framePr widowControl numPr suppressLineNumbers pBdr shd "
           "tabs suppressAutoHyphens kinsoku wordWrap overflowPunct topLinePunct autoSpaceDE autoSpaceDN bidi "
           "adjustRightInd snapToGrid spacing ind contextualSpacing mirrorIndents suppressOverlap jc "
           "textDirection textAlignment textboxTightWrap outlineLvl divId cnfStyle rPr sectPr pPrChange",
    "tblPr": "tblStyle tblpPr tblOverlap bidiVisual tblStyleRowBandSize tblStyleColBandSize tblW jc "
             "tblCellSpacing tblInd tblBorders shd tblLayout tblCellMar tblLook",
    "tcPr": "cnfStyle tcW gridSpan hMerge vMerge tcBorders shd noWrap tcMar textDirection tcFitText vAlign hideMark",
    "sectPr": "headerReference footerReference footnotePr endnotePr type pgSz pgMar paperSrc pgBorders lnNumType "
              "pgNumType cols formProt vAlign noEndnote titlePg textDirection bidi rtlGutter docGrid printerSettings",
}


def local(tag):
    return tag.split("}", 1)[-1]


def check_sequences(root, problems, part):
    for el in root.iter():
        name = local(el.tag)
        if name not in SEQUENCES or not el.tag.startswith(W):
            continue
        seq = SEQUENCES[name].split()
        at = 0
        for child in el:
            c = local(child.tag)
            if c not in seq[at:]:
                problems.append(f"{part}: {name} child {c} out of order")
                break
            at = seq.index(c, at) + 1


def paragraph_text(p):
    out = []
    for el in p.iter():
        n = local(el.tag)
        if n == "t":
            out.append(el.text or "")
        elif n == "tab":
            out.append("\t")
        elif n == "br":
            out.append("\n")
    return "".join(out)


def norm(text):
    # Pictures that were not staged stand as their alternative text in brackets.
    text = re.sub(r"\[(图片：|Image: )", "[", text)
    return re.sub(r"\s+", " ", text.replace("[", "").replace("]", "")).strip()


def docx_blocks(document):
    """(kind, text) of the body's direct paragraphs, headings by level; code and rules left out."""
    body = document.find(W + "body")
    out = []
    for p in body.findall(W + "p"):
        style = p.find(f"{W}pPr/{W}pStyle")
        fonts = [f.get(W + "ascii") for f in p.iter(W + "rFonts")]
        runs = p.findall(f".//{W}r")
        heading = style is not None and style.get(W + "val", "").startswith("Heading")
        # cmark-gfm keeps a paragraph of code inside a link; so does this side.
        heading = heading or p.find(f".//{W}hyperlink") is not None
        if not heading and runs and fonts and len(fonts) == len(runs) and all(f == "Consolas" for f in fonts):
            continue  # code line (a heading of code alone stays a heading)
        text = norm(paragraph_text(p))
        if not text:
            continue
        kind = style.get(W + "val") if style is not None else "p"
        out.append((kind, text))
    return out


def cmark_blocks(markdown_path):
    text = markdown_path.read_bytes()
    # The export drops YAML front matter; cmark-gfm reads the same body.
    m = re.match(rb"---\r?\n.*?\r?\n(---|\.\.\.)\r?\n", text, re.S)
    if m:
        text = text[m.end():]
    xml = subprocess.run(["cmark-gfm", "-e", "table", "-e", "strikethrough", "-e", "autolink", "-e", "tasklist",
                          "-e", "footnotes", "-t", "xml"], input=text, capture_output=True, check=True).stdout
    # Its XML writer names footnote nodes "<unknown>".
    xml = xml.replace(b"</<unknown>>", b"</unknown>").replace(b"<<unknown>", b"<unknown")
    root = ET.fromstring(xml)
    out = []

    def text_of(el):
        parts = []
        for c in el.iter():
            n = local(c.tag)
            if n in ("text", "code") and c.text:
                parts.append(c.text)
            elif n in ("softbreak", "linebreak"):
                parts.append(" ")
        return norm("".join(parts))

    def walk(el, in_note):
        for c in el:
            n = local(c.tag)
            if n in ("footnote_definition", "unknown"):
                continue
            if n in ("paragraph", "heading"):
                kids = [local(k.tag) for k in c]
                if n == "paragraph" and kids and all(k in ("code", "softbreak", "linebreak") for k in kids):
                    continue  # inline code alone: as Consolas as a code line, left out on both sides
                t = text_of(c)
                if t:
                    out.append((f"Heading{c.get('level')}" if n == "heading" else "p", t))
            elif n not in ("table", "code_block", "html_block"):
                walk(c, in_note)

    walk(root, False)
    return out


def python_docx_summary(path):
    script = r"""
import sys, docx
d = docx.Document(sys.argv[1])
heads = sum(1 for p in d.paragraphs if p.style.name.startswith('Heading'))
items = sum(1 for p in d.paragraphs if p._p.pPr is not None and p._p.pPr.numPr is not None)
merged = 0
for t in d.tables:
    for row in t.rows:
        for tc in row._tr.tc_lst:
            if tc.grid_span > 1 or tc.vMerge is not None: merged += 1
print(heads, items, merged, len(d.inline_shapes))
"""
    r = subprocess.run(["/usr/bin/python3", "-c", script, str(path)], capture_output=True, text=True)
    if r.returncode != 0:
        return None, r.stderr.strip().splitlines()[-1] if r.stderr else "python-docx failed"
    return tuple(int(x) for x in r.stdout.split()), None


def check(tool, md, out):
    problems = []
    r = subprocess.run([tool, "export", "docx", str(md), str(out)], capture_output=True, text=True)
    if r.returncode != 0:
        return [f"export failed: {r.stderr.strip()}"], None
    with zipfile.ZipFile(out) as z:
        infos = z.infolist()
        names = [i.filename for i in infos]
        media = [n for n in names if n.startswith("word/media/")]
        expected = [n for n in ORDER if n in names] + [f"word/media/image{k}.png" for k in range(len(media))]
        if names != expected:
            problems.append(f"entry order {names}")
        for i in infos:
            want = zipfile.ZIP_STORED if i.filename.endswith(".png") else zipfile.ZIP_DEFLATED
            if i.compress_type != want:
                problems.append(f"{i.filename}: method {i.compress_type}")
            if i.date_time != (1980, 1, 1, 0, 0, 0):
                problems.append(f"{i.filename}: dated {i.date_time}")
        if z.testzip() is not None:
            problems.append("CRC mismatch")
        parts = {n: z.read(n) for n in names}
    with tempfile.TemporaryDirectory() as tmp:
        for n, data in parts.items():
            if n.endswith(".png"):
                continue
            f = Path(tmp) / "part.xml"
            f.write_bytes(data)
            lint = subprocess.run(["xmllint", "--noout", str(f)], capture_output=True, text=True)
            if lint.returncode != 0:
                problems.append(f"{n}: xmllint {lint.stderr.strip()[:200]}")
    roots = {n: ET.fromstring(d) for n, d in parts.items() if not n.endswith(".png")}
    for n in ("word/document.xml", "word/footnotes.xml", "word/styles.xml", "word/numbering.xml"):
        if n in roots:
            check_sequences(roots[n], problems, n)
    ct = roots["[Content_Types].xml"]
    defaults = {e.get("Extension") for e in ct if local(e.tag) == "Default"}
    overrides = {e.get("PartName") for e in ct if local(e.tag) == "Override"}
    for n in names:
        if "/" + n not in overrides and n.rsplit(".", 1)[-1] not in defaults:
            problems.append(f"{n}: no content type")
    for rels_name, base in (("_rels/.rels", ""), ("word/_rels/document.xml.rels", "word/"),
                            ("word/_rels/footnotes.xml.rels", "word/")):
        if rels_name not in roots:
            continue
        for rel in roots[rels_name]:
            if rel.get("TargetMode") == "External":
                continue
            if base + rel.get("Target") not in parts:
                problems.append(f"{rels_name}: target {rel.get('Target')} missing")
    ours, theirs = docx_blocks(roots["word/document.xml"]), cmark_blocks(md)
    source = md.read_text(encoding="utf-8", errors="replace")
    if export_raw_html.has_raw_html(source):
        # cmark-gfm's tree leaves HTML blocks out: its blocks must come in order among ours, and
        # the HTML shows as tables and text, never as markup.
        text = " ".join(t.text or "" for n in ("word/document.xml", "word/footnotes.xml") if n in roots
                        for t in roots[n].iter(W + "t"))
        plain = subprocess.run(["cmark-gfm", "-t", "plaintext", "-e", "table", "-e", "footnotes", str(md)],
                               capture_output=True, text=True).stdout
        if shown := export_raw_html.tag_text_found(text, plain):
            problems.append(f"markup shown as text: {shown}")
        if (lost := export_raw_html.missing_cell_words(source, text)) > 0.03:
            problems.append(f"{lost:.1%} of the table cells' words missing")
        rest = iter(ours)
        if not all(any(b == a for a in rest) for b in theirs):
            problems.append("cmark-gfm's blocks are not in order among the docx's")
    elif ours[:len(theirs)] != theirs:
        for k, (a, b) in enumerate(zip(ours, theirs)):
            if a != b:
                problems.append(f"block {k}: docx {a!r} vs cmark-gfm {b!r}")
                break
        else:
            problems.append(f"docx has {len(ours)} blocks, cmark-gfm {len(theirs)}")
    summary, err = python_docx_summary(out)
    if err:
        problems.append(f"python-docx: {err}")
    return problems, summary


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    tool = sys.argv[1]
    passed = failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        for k, md in enumerate(sys.argv[2:]):
            problems, summary = check(tool, Path(md), Path(tmp) / f"out{k}.docx")
            if problems:
                failed += 1
                print(f"FAIL {md}: " + "; ".join(problems))
            else:
                passed += 1
                h, i, m, p = summary
                print(f"ok   {md}: headings {h}, list paragraphs {i}, merged cells {m}, pictures {p}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
