#!/usr/bin/env python3
"""Prints the three small edits the statistics benches time, as `kova-tool stats --edit`
arguments (offsets into the revision each edit applies to), one per line: one character typed
inside a word, one line deleted, one paragraph pasted at a line start, all near the middle of
FILE and at line starts of plain text.

    bench/writing_stats/small_edits.py FILE
"""
import sys

data = open(sys.argv[1], "rb").read()
mid = len(data) // 2


def line_start(at):
    at = data.index(b"\n", at) + 1
    while data[at:at + 1] in (b"\n", b"#", b"`", b"|", b"<", b" ", b"-", b"*", b">") or not data[at:at + 1].isalpha():
        at = data.index(b"\n", at) + 1
    return at


a = line_start(mid)
word_end = a
while data[word_end:word_end + 1].isalpha():
    word_end += 1
b = line_start(a + 4096)
b_end = data.index(b"\n", b) + 1
c = line_start(b + 8192)
para = ("Pasted text of a few sentences, as a writer moves a paragraph from elsewhere: it has "
        "words, numbers like 3.14 and 42, a link to [the site](https://example.com) and some "
        "*emphasis*, so that the block it lands in is scanned again.")
print(f"{word_end}:0:x")                  # the typed character shifts what follows by one
print(f"{b + 1}:{b_end - b}:")
print(f"{c + 1 - (b_end - b)}:0:{para}")
