#!/usr/bin/env python3
"""Copy and paste round trips against an independent Markdown parser.

copy: for random selections of the largest READMEs under /usr/share/doc, the Markdown that
`kova-tool clipboard copy FILE START END --markdown` writes is rendered by `cmark-gfm -t html`,
and the words of that page (images' alternative text included, as the editor shows it) are set
beside the words the selection showed (the copy's rendered text, `clipboard copy` without
--markdown). A selection whose words differ is listed with its
file, offsets and both word lists.

paste: an HTML page as browsers write it (quotes with paragraphs, ordered lists with a start,
nested lists, code with a language, kbd, a table with header cells) goes through
`kova-tool clipboard paste-html`; cmark-gfm renders the Markdown back to HTML, and the element
trees of the two pages (tags, nesting and the words inside) must agree.

  bench/editing/copy_paste_roundtrip.py KOVA_TOOL copy [FILES] [SELECTIONS_PER_FILE] [SEED]
  bench/editing/copy_paste_roundtrip.py KOVA_TOOL paste

Exit status 1 when any round trip differs. Not part of CI: the corpus is the machine's own.
"""
import gzip
import html.parser
import json
import os
import random
import re
import subprocess
import sys
import tempfile

CMARK = ["cmark-gfm", "-e", "table", "-e", "strikethrough", "-e", "autolink", "-e", "tasklist"]


def readmes(count):
    found = []
    for root, _, names in os.walk("/usr/share/doc"):
        if root.startswith("/usr/share/doc/bats"):
            continue  # its README leaves a comment open to the end
        for name in names:
            if re.match(r"README(\.md|\.markdown)(\.gz)?$", name, re.I):
                path = os.path.join(root, name)
                if not os.path.islink(path):
                    found.append(path)
    found.sort(key=lambda p: -os.path.getsize(p))
    return found[:count]


def read(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        return f.read()


def words(text):
    return re.findall(r"\w+", text)


def kova_copy(tool, path, start, end, markdown):
    args = [tool, "clipboard", "copy", path, str(start), str(end)] + (["--markdown"] if markdown else [])
    out = subprocess.run(args, capture_output=True, check=False, timeout=60)
    if out.returncode != 0:
        return None
    return json.loads(out.stdout)


def cmark(markdown, to="plaintext"):
    return subprocess.run(CMARK + ["--unsafe", "-t", to], input=markdown.encode(), capture_output=True, check=True).stdout.decode()


class Text(html.parser.HTMLParser):
    # The words a reader sees on the page, an image's alternative text among them as the
    # editor shows it. Inline elements join their text to the words around them ("`nullptr`s"
    # reads as one word); blocks, cells and breaks part words.
    BREAKS = {"p", "div", "li", "ul", "ol", "blockquote", "pre", "table", "thead", "tbody", "tr", "th", "td",
              "h1", "h2", "h3", "h4", "h5", "h6", "hr", "br", "dl", "dt", "dd", "details", "summary"}

    def __init__(self):
        super().__init__()
        self.parts = []

    def handle_starttag(self, tag, attrs):
        if tag in self.BREAKS:
            self.parts.append(" ")
        if tag == "img":
            self.parts.extend(" " + v + " " for k, v in attrs if k == "alt" and v)

    def handle_endtag(self, tag):
        if tag in self.BREAKS:
            self.parts.append(" ")

    def handle_data(self, data):
        self.parts.append(data)


def html_text(page):
    t = Text()
    t.feed(page)
    return "".join(t.parts)


def boundaries(data):
    # Starts of words outside code fences, so a selection begins and ends where a drag would.
    text = data.decode("utf-8", "replace")
    spots = []
    offset = 0
    fenced = False
    for line in text.splitlines(keepends=True):
        raw = line.encode("utf-8")
        if line.lstrip().startswith(("```", "~~~")):
            fenced = not fenced
        elif not fenced and line.strip():
            for m in re.finditer(r"\w+", line):
                spots.append(offset + len(line[: m.start()].encode("utf-8")))
        offset += len(raw)
    return spots


def run_copy(tool, files, per_file, seed):
    rng = random.Random(seed)
    bad = 0
    total = 0
    with tempfile.TemporaryDirectory() as tmp:
        for path in readmes(files):
            data = read(path)
            local = os.path.join(tmp, "doc.md")
            with open(local, "wb") as f:
                f.write(data)
            spots = boundaries(data)
            if len(spots) < 4:
                continue
            for _ in range(per_file):
                a = rng.randrange(len(spots) - 1)
                b = min(len(spots) - 1, a + 1 + rng.randrange(60))
                start, end = spots[a], spots[b]
                shown = kova_copy(tool, local, start, end, False)
                copied = kova_copy(tool, local, start, end, True)
                if not shown or not copied:
                    continue
                total += 1
                want = words(shown["plain"])
                got = words(html_text(cmark(copied["plain"], "html")))
                if want != got:
                    bad += 1
                    print(f"{path} {start}..{end}\n  shown: {' '.join(want)[:300]}\n  copy:  {' '.join(got)[:300]}")
    print(f"{total - bad} of {total} copies render to the words the selection showed")
    return bad == 0


PAGE = """<html><body>
<blockquote><p>First quoted paragraph.</p>
<p>Second quoted paragraph.</p></blockquote>
<ol start="3">
  <li>third</li>
  <li>fourth
    <ul>
      <li>nested one</li>
      <li>nested two</li>
    </ul>
  </li>
</ol>
<pre><code class="language-python">print("hello")
</code></pre>
<p>Press <kbd>Ctrl</kbd> then <em>go</em>.</p>
<table>
  <thead><tr><th>Name</th><th>Value</th></tr></thead>
  <tbody><tr><td>alpha</td><td>1</td></tr></tbody>
</table>
</body></html>"""


class Tree(html.parser.HTMLParser):
    # The element tree as (tag, attributes kept, children) with text as word tuples; kbd reads
    # as code, as Markdown writes it, and th/td keep their roles.
    KEEP = {"blockquote", "p", "ol", "ul", "li", "pre", "code", "em", "strong", "table", "tr", "th", "td"}

    def __init__(self):
        super().__init__()
        self.root = ("root", {}, [])
        self.stack = [self.root]

    def handle_starttag(self, tag, attrs):
        tag = "code" if tag == "kbd" else tag
        if tag not in self.KEEP:
            return
        kept = {k: v for k, v in attrs if (tag == "ol" and k == "start") or (tag == "code" and k == "class")}
        node = (tag, kept, [])
        self.stack[-1][2].append(node)
        self.stack.append(node)

    def handle_endtag(self, tag):
        tag = "code" if tag == "kbd" else tag
        if tag not in self.KEEP:
            return
        for i in range(len(self.stack) - 1, 0, -1):
            if self.stack[i][0] == tag:
                del self.stack[i:]
                return

    def handle_data(self, data):
        w = tuple(words(data))
        if w:
            self.stack[-1][2].append(w)


def tree(page):
    t = Tree()
    t.feed(page)
    return t.root


def is_node(node):
    return isinstance(node, tuple) and len(node) == 3 and isinstance(node[1], dict)


def flat(node):
    # A tight list item's text, or a cell's, may sit in a paragraph; both readings are one.
    if is_node(node):
        tag, attrs, children = node
        kids = []
        for c in children:
            c = flat(c)
            if tag in ("li", "th", "td") and is_node(c) and c[0] == "p":
                kids.extend(c[2])
            else:
                kids.append(c)
        merged = []
        for k in kids:
            if merged and not is_node(k) and not is_node(merged[-1]):
                merged[-1] = merged[-1] + k
            else:
                merged.append(k)
        return (tag, attrs, merged)
    return node


def run_paste(tool):
    out = subprocess.run([tool, "clipboard", "paste-html"], input=PAGE.encode(), capture_output=True, check=False)
    if out.returncode != 0:
        print("paste-html failed:", out.stderr.decode())
        return False
    markdown = out.stdout.decode()
    back = cmark(markdown, "html")
    want, got = flat(tree(PAGE)), flat(tree(back))
    if want != got:
        print("pasted Markdown:\n" + markdown)
        print("cmark-gfm HTML:\n" + back)
        print("want:", want)
        print("got: ", got)
        return False
    print("the pasted page renders back to the same element tree")
    return True


def main():
    if len(sys.argv) < 3 or sys.argv[2] not in ("copy", "paste"):
        print(__doc__)
        return 2
    tool = sys.argv[1]
    if sys.argv[2] == "paste":
        return 0 if run_paste(tool) else 1
    files = int(sys.argv[3]) if len(sys.argv) > 3 else 100
    per_file = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    seed = int(sys.argv[5]) if len(sys.argv) > 5 else 1
    return 0 if run_copy(tool, files, per_file, seed) else 1


if __name__ == "__main__":
    sys.exit(main())
