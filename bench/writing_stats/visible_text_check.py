#!/usr/bin/env python3
"""Words and visible characters of a Markdown document against its visible text written by hand.

The document mixes emphasis, links, reference links, images, inline math, code spans,
footnotes, tags, entities and task items; VISIBLE is what a reader sees of it, written here by
hand (blocks on their own lines). The counts of `kova-tool stats` must equal those of
count_model.py's independent counting over VISIBLE. tests/writing_stats/inline_test.cpp keeps
the same document and figures. Not part of CI.

  bench/writing_stats/visible_text_check.py KOVA_TOOL
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import count_model  # noqa: E402

DOCUMENT = """\
# Notes on *emphasis* and **strong** words

A paragraph with _underscores_, ~~struck~~ text, `inline code`, and $e = mc^2$ math.
See [the guide](https://example.test/guide "Guide") and [a reference][ref], or [ref] alone.
An image ![alt words here](img.png) and a footnote[^1] follow; &copy; 2024 &amp; more.
<b>Bold tag</b>, <span>span</span>, <img src="x.png"> and <!-- hidden comment --> end.
Unsafe [click](javascript:alert) stays, H~2~O and x^2^ shrink, \\*escaped\\* stars.

- [x] finished task item
- [ ] open task item
  [x] continuation text

| Name | Value |
|------|------:|
| `a\\|b` | **12** |

[ref]: https://example.test/ref
[^1]: The footnote text counts too.
"""

VISIBLE = """\
Notes on emphasis and strong words
A paragraph with underscores, struck text, inline code, and  math.
See the guide and a reference, or ref alone.
An image  and a footnote follow; \u00a9 2024 & more.
Bold tag, span,  and  end.
Unsafe [click](javascript:alert) stays, H2O and x2 shrink, *escaped* stars.
finished task item
open task item
[x] continuation text
Name Value
a|b 12
The footnote text counts too.
"""


def main():
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "doc.md")
        with open(path, "w", encoding="utf-8") as f:
            f.write(DOCUMENT)
        out = subprocess.run([tool, "stats", path], capture_output=True, text=True, check=True).stdout
    got = json.loads(out.splitlines()[0])
    want = count_model.count(VISIBLE, [(i, i + 1) for i in range(len(VISIBLE))])
    print(json.dumps({"kova": {"words": got["words"], "visibleChars": got["visibleChars"]},
                      "python": {"words": want["words"], "visibleChars": want["visibleChars"]}}))
    sys.exit(0 if (got["words"], got["visibleChars"]) == (want["words"], want["visibleChars"]) else 1)


if __name__ == "__main__":
    main()
