#!/usr/bin/env python3
"""Checks exported pages against independent readers.

  check_pages.py KOVA_TOOL [MD_FILES...]

1. Every export of the given files, the fixtures and the system's Markdown files parses with
   Python's html.parser and holds no script element, no on* attribute and no javascript: URL.
2. For the fixtures without callouts, footnotes, details and formulas, and for every system
   file whose events show no raw HTML, callout, footnote, formula, superscript, subscript or front matter,
   html.parser finds in <main> the same headings, list items, quotes, table cells, code,
   emphasis and links (by text, whitespace normalised) as in cmark-gfm's rendering; link
   targets agree with urllib's reading of the same destinations.
3. For the same files the export tree (`kova-tool export-model`) has cmark-gfm's headings (level
   and text), the numbers of its ordered list items and, task boxes aside, its whitespace
   normalised text; and that text equals the visible text of Kova's own page.
"""
import glob
import html.parser
import json
import os
import re
import subprocess
import sys
import tempfile
import urllib.parse
from pathlib import Path

HERE = Path(__file__).resolve().parent
FIXTURES = HERE.parent.parent / "tests" / "document_export" / "fixtures"
EXT = "tables,footnotes,strikethrough,tasklists,math,alerts,superscript,subscript"
COMPARED = ("h1", "h2", "h3", "h4", "h5", "h6", "li", "blockquote", "th", "td", "pre", "em", "strong", "del", "a")
BLOCKS = {"p", "ul", "ol", "li", "pre", "blockquote", "table", "thead", "tbody", "tr", "th", "td", "h1", "h2", "h3",
          "h4", "h5", "h6", "div", "section", "aside", "hr", "br", "details", "summary"}
URL_ATTRIBUTES = {"href", "src", "action", "formaction", "xlink:href", "poster", "background", "data"}
VOID = {"br", "hr", "img", "input", "meta", "link", "wbr", "source", "col", "area", "base", "embed", "param", "track"}


def norm(text):
    return " ".join(text.split())


class Collector(html.parser.HTMLParser):
    """Texts of the compared elements in document order, inside <main> (or everywhere)."""

    def __init__(self, main_only):
        super().__init__(convert_charrefs=True)
        self.main_only = main_only
        self.inside = not main_only
        self.open = []  # [tag, text parts, attrs]
        self.items = []
        self.skip = 0  # depth inside a resource-missing span / code-language label
        self.problems = []
        self.hrefs = []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "script":
            self.problems.append("script element")
        for name, value in attrs:
            if name.startswith("on"):
                self.problems.append("attribute " + name)
            if name in URL_ATTRIBUTES and value and re.sub(r"[\x00-\x20]", "", value).lower().startswith("javascript:"):
                self.problems.append("javascript: URL in " + name)
        if tag == "main":
            self.inside = True
        if not self.inside:
            return
        cls = a.get("class", "")
        if tag in BLOCKS:
            self.handle_data(" ")  # block boundaries separate words, whatever whitespace the markup has
        if self.skip or (tag == "span" and cls == "resource-missing") or (tag == "div" and cls == "code-language") \
                or tag == "aside":
            if tag not in VOID:
                self.skip += 1
            return
        if tag == "a":
            self.hrefs.append(a.get("href", ""))
        if tag in COMPARED:
            self.open.append([tag, [], a])

    def handle_endtag(self, tag):
        if tag == "main" and self.main_only:
            self.inside = False
        if self.skip:
            self.skip -= 1
            return
        if tag in BLOCKS:
            self.handle_data(" ")
        for i in range(len(self.open) - 1, -1, -1):
            if self.open[i][0] == tag:
                t, parts, _ = self.open.pop(i)
                self.items.append((t, norm("".join(parts))))
                break

    def handle_data(self, data):
        if not self.inside or self.skip:
            return
        for entry in self.open:
            entry[1].append(data)


def collect(text, main_only):
    c = Collector(main_only)
    c.feed(text)
    c.close()
    return c


def export(tool, md, out, *extra):
    r = subprocess.run([tool, "export", "html", str(md), str(out), *extra], capture_output=True, text=True)
    return r.returncode, r.stderr.strip()


def kinds(tool, md):
    r = subprocess.run([tool, "md-events", "--ext", EXT], stdin=open(md, "rb"), capture_output=True)
    out = set()
    for line in r.stdout.decode("utf-8", "replace").splitlines():
        e = json.loads(line)
        out.add(e["kind"])
        if e.get("tag"):
            out.add(e["tag"])
        if e.get("alert"):
            out.add("alert")
    return out


def comparable(tool, md):
    if Path(md).read_bytes().startswith(b"---"):
        return False  # front matter: the export drops it, cmark-gfm reads a rule and a heading
    k = kinds(tool, md)
    return not k & {"html", "inline_html", "footnote_reference", "footnote_definition", "inline_math",
                    "display_math", "alert", "superscript", "subscript"}


def link_targets_agree(md, ours, cmark_hrefs):
    """Our hrefs against urllib's reading of cmark's (already percent-encoded) destinations."""
    base = Path(md).absolute().as_uri()
    bad = []
    for mine, theirs in zip(ours, cmark_hrefs):
        if theirs.startswith("#"):
            expect = theirs
        elif theirs.startswith("//"):
            expect = "https:" + theirs
        else:
            expect = urllib.parse.urljoin(base, theirs)
        s1, s2 = urllib.parse.urlsplit(mine), urllib.parse.urlsplit(expect)
        if s2.scheme not in ("http", "https", "file", "mailto", ""):
            if mine != "":
                bad.append((mine, theirs))
            continue
        same = (s1.scheme == s2.scheme and (s1.hostname or "") == (s2.hostname or "")
                and urllib.parse.unquote(s1.path or "/") == urllib.parse.unquote(posix_normal(s2.path) or "/")
                and s1.query == s2.query and s1.fragment == s2.fragment)
        if not same and not (mine.startswith("#") and mine == expect):
            bad.append((mine, theirs))
    return bad


def posix_normal(path):
    out = []
    for seg in path.split("/"):
        if seg == "..":
            if len(out) > 1:
                out.pop()
        elif seg != ".":
            out.append(seg)
    return "/".join(out)


class VisibleText(html.parser.HTMLParser):
    """Headings, ordered item numbers and all visible text of a body (or of <main>)."""

    def __init__(self, main_only):
        super().__init__(convert_charrefs=True)
        self.inside = not main_only
        self.main_only = main_only
        self.parts = []
        self.headings = []
        self.heading = None
        self.numbers = []
        self.ols = []  # per open list: next number, or None for a bullet list
        self.skip = 0

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "main":
            self.inside = True
        if not self.inside:
            return
        if self.skip or tag in ("aside", "style", "title") or (tag == "div" and a.get("class") == "code-language"):
            if tag not in VOID:
                self.skip += 1
            return
        if tag in BLOCKS:
            self.parts.append(" ")
        if re.fullmatch(r"h[1-6]", tag):
            self.heading = (int(tag[1]), [])
        if tag == "ol":
            self.ols.append(int(a.get("start") or 1))
        elif tag == "ul":
            self.ols.append(None)
        elif tag == "li" and self.ols and self.ols[-1] is not None:
            self.numbers.append(self.ols[-1])
            self.ols[-1] += 1
        if tag == "img":
            self.parts.append(a.get("alt", ""))

    def handle_endtag(self, tag):
        if tag == "main" and self.main_only:
            self.inside = False
        if self.skip:
            if tag not in VOID:
                self.skip -= 1
            return
        if tag in BLOCKS:
            self.parts.append(" ")
        if self.heading and re.fullmatch(r"h[1-6]", tag):
            self.headings.append((self.heading[0], norm("".join(self.heading[1]))))
            self.heading = None
        if tag in ("ol", "ul") and self.ols:
            self.ols.pop()

    def handle_data(self, data):
        if not self.inside or self.skip:
            return
        self.parts.append(data)
        if self.heading:
            self.heading[1].append(data)

    def text(self):
        return norm("".join(self.parts))


def visible(text, main_only):
    v = VisibleText(main_only)
    v.feed(text)
    v.close()
    return v


def tree_of(tool, md):
    r = subprocess.run([tool, "export-model", str(md)], capture_output=True, text=True)
    if r.returncode != 0:
        return None, r.stderr.strip()
    blocks = [json.loads(l) for l in r.stdout.splitlines()]
    blocks = [b for b in blocks if "kind" in b]
    headings, numbers, texts = [], [], []
    for b in blocks:
        if b["kind"] == "Paragraph":
            plain = b["plain"].replace("\u2610 ", "").replace("\u2611 ", "")
            texts.append(plain)
            if b.get("heading_level"):
                headings.append((b["heading_level"], norm(plain)))
            if b.get("marker", {}).get("ordered"):
                numbers.append(b["marker"]["number"])
        elif b["kind"] == "CodeBlock":
            texts.append(b["text"])
        elif b["kind"] == "Table":
            texts.extend(c["plain"] for c in b["cells"])
    return (headings, numbers, norm(" ".join(texts))), None


def main():
    tool = sys.argv[1]
    files = [Path(p) for p in sys.argv[2:]] or sorted(FIXTURES.glob("*.md"))
    system = sorted(Path(p) for p in glob.glob("/usr/share/doc/**/*.md", recursive=True))
    failures = 0
    compared = 0
    with tempfile.TemporaryDirectory() as tmp:
        for i, md in enumerate(files + system):
            if not md.is_file():
                continue
            out = Path(tmp) / f"page{i}.html"
            rc, err = export(tool, md, out)
            if rc != 0:
                print(f"{md}: export failed: {err}")
                failures += 1
                continue
            page = out.read_text(encoding="utf-8")
            ours = collect(page, True)
            if ours.problems:
                print(f"{md}: {sorted(set(ours.problems))}")
                failures += 1
            if not comparable(tool, md):
                continue
            cm = subprocess.run(["cmark-gfm", "--unsafe", "-e", "table", "-e", "strikethrough", "-e", "tasklist",
                                 str(md)], capture_output=True, text=True)
            theirs = collect(cm.stdout, False)
            compared += 1
            if ours.items != theirs.items:
                failures += 1
                a, b = ours.items, theirs.items
                at = next((j for j in range(min(len(a), len(b))) if a[j] != b[j]), min(len(a), len(b)))
                print(f"{md}: element {at} differs: ours {a[at:at + 1]} cmark {b[at:at + 1]}"
                      f" ({len(a)} vs {len(b)} elements)")
                continue
            bad = link_targets_agree(md, ours.hrefs, theirs.hrefs)
            if bad:
                failures += 1
                print(f"{md}: link targets differ: {bad[:3]}")
                continue
            tree, err = tree_of(tool, md)
            if tree is None:
                failures += 1
                print(f"{md}: export-model failed: {err}")
                continue
            cm_text = visible(cm.stdout, False)
            page_text = visible(page, True)
            # Images are the resource-missing marker on the page until they are embedded: its
            # alternative text is what the tree keeps.
            page_text.parts = [re.sub(r"\[图片：(.*?)\]", r"\1", "".join(page_text.parts))]
            for what, mine, other in (("headings", tree[0], cm_text.headings),
                                      ("ordered numbers", tree[1], cm_text.numbers),
                                      ("text against cmark-gfm", tree[2], cm_text.text()),
                                      ("text against the page", tree[2], page_text.text())):
                if mine != other:
                    failures += 1
                    if isinstance(mine, str):
                        at = next((j for j in range(min(len(mine), len(other))) if mine[j] != other[j]), 0)
                        print(f"{md}: tree {what} differs at {at}: {mine[at:at + 60]!r} / {other[at:at + 60]!r}")
                    else:
                        print(f"{md}: tree {what} differ: {mine[:5]} / {other[:5]}")
                    break
    print(f"{len(files) + len(system)} files exported, {compared} compared with cmark-gfm, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
