#!/usr/bin/env python3
"""The preview reader check fails when a piece is drawn wrong: the page of corpus/links.md as
kova-tool draws it passes, and the same page with one piece drawn from the source (a link's
target, a reference's label, an autolink's brackets, an undecoded entity, a kept escape),
out of order or twice fails.

  svg_reader_faults.py KOVA_TOOL
"""

import os
import pathlib
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import svg_reader_check as check  # noqa: E402

FIXTURE = pathlib.Path(check.HERE) / "corpus" / "links.md"

# (what is drawn wrong, the page's text as drawn, the same text drawn wrong); the page's text is
# XML-escaped as the SVG holds it.
FAULTS = [
    ("a link's target kept", " Next-10 mini-summit<", " Next-10 (https://github.com/nodejs/next-10) mini-summit<"),
    ("a link's markup kept", " Next-10 mini-summit<", " [Next-10] [mini-summit]<"),
    ("a reference's label kept", ">the guide<", ">the guide][guide<"),
    ("an autolink's brackets kept", " https://example.org/a?b=1&amp;c=2<", " &lt;https://example.org/a?b=1&amp;c=2&gt;<"),
    ("an entity left undecoded", ">café &amp; co,", ">caf&amp;eacute; &amp;amp; co,"),
    ("an escape kept", "*not emphasis*", "\\*not emphasis\\*"),
    ("a piece drawn twice", ">mailto:team@example.org<", ">mailto:team@example.org mailto:team@example.org<"),
]


def draw(tool):
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", KOVA_DATA_DIR=os.path.join(tmp, "data"))
        run = subprocess.run([tool, "preview", str(FIXTURE), "--svg"], env=env, capture_output=True, timeout=60)
    assert run.returncode == 0, run.stdout[-300:]
    return run.stdout.decode("utf-8")


def main():
    tool = sys.argv[1]
    raw = FIXTURE.read_bytes()
    text = check.document_text(tool, raw)
    svg = draw(tool)
    problems = []

    failures, checked = check.page_failures(svg.encode(), text)
    if failures or checked < 10:
        problems.append(f"the page as drawn: {checked} pieces, failures {failures}")
    # The fixture keeps showing what a lookup in the source got wrong: two links across a line
    # break are one piece on the page and not one run of the source.
    if check.squeeze("Next-10 mini-summit") in check.squeeze(raw.decode()):
        problems.append("the fixture no longer separates the two links by their targets")

    for name, right, wrong in FAULTS:
        if svg.count(right) != 1:
            problems.append(f"{name}: the page holds {right!r} {svg.count(right)} times")
            continue
        failures, _ = check.page_failures(svg.replace(right, wrong).encode(), text)
        if not failures:
            problems.append(f"{name}: not caught")

    first, second = ">the guide<", ">collapsed reference<"
    swapped = svg.replace(first, "\0").replace(second, first).replace("\0", second)
    if not check.page_failures(swapped.encode(), text)[0]:
        problems.append("two pieces drawn out of order: not caught")
    if not check.page_failures(svg[: len(svg) // 2].encode(), text)[0]:
        problems.append("a page cut short of its XML: not caught")

    print(f"{len(FAULTS) + 2} faults drawn, {len(problems)} problems")
    for p in problems:
        print("  " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
