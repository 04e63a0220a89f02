#!/usr/bin/env bash
# Writes a large synthetic document as the structure index benchmark builds it: chapters and
# sections, paragraphs of about 1 KB with emphasis, a reference link and code, and a short
# list and fenced block every 25 paragraphs, cut to exactly MB megabytes (10^6 bytes) and
# closed by the link definition.
#
#   bench/viewport/make_synthetic_corpus.sh OUT.md [MB]        (MB defaults to 100)
set -euo pipefail
out=${1:?usage: make_synthetic_corpus.sh OUT.md [MB]}
mb=${2:-100}
python3 - "$out" "$((mb * 1000000))" <<'PY'
import sys
out, size = sys.argv[1], int(sys.argv[2])
tail = b"\n[ref]: https://example.com/\n"
sentence = " has *some* text, a [link][ref] and `code` so the scanner works on it."
parts, total, i = [], 0, 0
while total < size - len(tail):
    piece = ""
    if i % 40 == 0: piece += f"# Chapter {i // 40}\n\n"
    if i % 10 == 0: piece += f"## Section {i}\n\n"
    piece += f"Paragraph {i}" + sentence * 10 + "\n\n"
    if i % 25 == 0: piece += f"- item one\n- item two\n\n```\ncode block {i}\n```\n\n"
    data = piece.encode()
    parts.append(data)
    total += len(data)
    i += 1
body = b"".join(parts)[: size - len(tail)]
with open(out, "wb") as f:
    f.write(body + tail)
PY
