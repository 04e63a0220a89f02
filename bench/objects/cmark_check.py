#!/usr/bin/env python3
"""Checks kova-tool object against cmark-gfm on real Markdown (no network).

    bench/objects/cmark_check.py build/test/tools/kova-tool/kova-tool [FILE.md ...]

With no files, every *.md and *.md.gz under /usr/share/doc is read. For each file:
  - `object image list` finds the images, in order, that Python's html.parser reads in the HTML
    `cmark-gfm --unsafe` makes of it (src, alt, title);
  - every image `image parse` reads from its own range is written back by `image write` with
    the range as "existing", byte for byte;
and the file with the most fence lines, given as the content of `compose code` over the source
"```\\n```\\n", makes one code block in cmark-gfm holding the whole file, and `split code` of the
result gives the file back (its final line feed is the line break before the closing fence).
Prints a summary and every difference; exits 1 when any check failed.
"""
import gzip
import html
import json
import os
import subprocess
import sys
import tempfile
import urllib.parse
from html.parser import HTMLParser


class Images(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.images = []
        self.code_blocks = []
        self._in_code = 0

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "img":
            self.images.append({k: a.get(k) or "" for k in ("src", "alt", "title")})
        if tag == "code" and self._in_pre:
            self.code_blocks.append("")
            self._in_code = 1
        if tag == "pre":
            self._in_pre = True

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)

    def handle_endtag(self, tag):
        if tag == "code":
            self._in_code = 0
        if tag == "pre":
            self._in_pre = False

    def handle_data(self, data):
        if self._in_code:
            self.code_blocks[-1] += data

    _in_pre = False


def run(tool, args, stdin=b""):
    p = subprocess.run([tool, "object", *args], input=stdin, capture_output=True)
    return p.returncode, p.stdout.decode("utf-8", "replace")


def cmark(data):
    return subprocess.run(["cmark-gfm", "--unsafe"], input=data, capture_output=True, check=True).stdout.decode(
        "utf-8", "replace")


def same_src(mine, theirs):
    # cmark-gfm percent-encodes destinations; compare what both stand for.
    return urllib.parse.unquote(mine) == urllib.parse.unquote(theirs)


def files_under_doc():
    for root, _, names in os.walk("/usr/share/doc"):
        for n in sorted(names):
            if n.endswith(".md") or n.endswith(".md.gz"):
                yield os.path.join(root, n)


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    return gzip.decompress(data) if path.endswith(".gz") else data


def main():
    tool = sys.argv[1]
    paths = sys.argv[2:] or sorted(files_under_doc())
    failures = []
    counts = dict(files=0, images=0, markdown=0, html=0, own_range=0, written_back=0, not_own=0)
    fenced = (0, None, None)
    with tempfile.TemporaryDirectory() as tmp:
        for path in paths:
            try:
                data = read(path)
                data.decode("utf-8")
            except (OSError, UnicodeDecodeError, EOFError):
                continue
            counts["files"] += 1
            fences = sum(1 for line in data.split(b"\n") if line.lstrip().startswith((b"```", b"~~~")))
            if fences > fenced[0]:
                fenced = (fences, path, data)
            local = os.path.join(tmp, "f.md")
            with open(local, "wb") as f:
                f.write(data)
            rc, out = run(tool, ["image", "list", local])
            if rc != 0:
                failures.append(f"{path}: image list exit {rc}")
                continue
            mine = [json.loads(l) for l in out.splitlines()]
            parser = Images()
            parser.feed(cmark(data))
            theirs = parser.images
            counts["images"] += len(theirs)
            if len(mine) != len(theirs):
                failures.append(f"{path}: {len(mine)} images listed, html.parser reads {len(theirs)}")
            for m, t in zip(mine, theirs):
                counts[m["form"]] += 1
                ok = same_src(m["src"], t["src"]) and m.get("alt", "") == t["alt"] and m.get("title", "") == t["title"]
                if not ok:
                    failures.append(f"{path}: {m} != {t}")
            for m in mine:
                if "end" not in m:
                    continue
                source = data[m["start"]:m["end"]]
                rc, out = run(tool, ["image", "parse"], source)
                if rc != 0:
                    counts["not_own"] += 1  # a reference image, or a tag with other attributes
                    continue
                counts["own_range"] += 1
                record = json.loads(out)
                record = {k: record[k] for k in ("src", "alt", "title", "width", "align")}
                record["existing"] = source.decode("utf-8")
                rc, out = run(tool, ["image", "write", "--inline"], json.dumps(record).encode())
                if rc == 0 and json.loads(out)["text"].encode() == source:
                    counts["written_back"] += 1
                else:
                    failures.append(f"{path}: {source!r} written back as {out.strip()}")
        count, path, data = fenced
        if path:
            text = data.decode("utf-8")
            rc, out = run(tool, ["compose", "code"], json.dumps({"source": "```\n```\n", "content": text}).encode())
            composed = json.loads(out)["text"] if rc == 0 else None
            if composed is None:
                failures.append(f"compose code of {path}: {out.strip()}")
            else:
                parser = Images()
                parser.feed(cmark(composed.encode()))
                rendered = cmark(composed.encode())
                blocks = parser.code_blocks
                if rendered.count("<pre>") != 1 or len(blocks) != 1 or blocks[0] not in (text, text + "\n"):
                    failures.append(f"compose code of {path}: cmark-gfm reads {rendered.count('<pre>')} code blocks")
                rc, out = run(tool, ["split", "code"], composed.encode())
                back = json.loads(out).get("content") if rc == 0 else None
                if back is None or (back != text and back + "\n" != text):
                    failures.append(f"split code of the composed {path} does not give the file back")
            counts["fenced_file"] = f"{path} ({count} fence lines, fence {composed.split(chr(10))[0] if composed else '-'})"
    for f in failures:
        print("FAIL", f)
    print(json.dumps(counts, ensure_ascii=False))
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
