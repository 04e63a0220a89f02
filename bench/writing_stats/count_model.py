#!/usr/bin/env python3
"""Checks the statistics counting against an independent model.

The model follows the counting rules in plain Python over the `regex` module's extended
grapheme clusters (`\\X`) and Unicode properties, without ICU. It counts:
  1. the real Markdown corpus (bench/viewport/make_corpus.sh over /usr/share/doc), written into a
     tape by `kova-tool stats-count DIR --text FILE` (each line a verbatim block), whole and with
     a selection in the middle;
  2. a tape written here by hand in the tape's file formats (body, spans), with a decoded
     entity standing for its whole source and a separator, under several selections.
Not part of CI.

  bench/writing_stats/count_model.py KOVA_TOOL [MB]
"""
import json
import os
import struct
import subprocess
import sys
import tempfile

import regex

WHITE_SPACE = regex.compile(r"\p{White_Space}")
FORMAT = regex.compile(r"\p{gc=Cf}")
HAN = regex.compile(r"\p{Script=Han}")
LETTER_OR_NUMBER = regex.compile(r"[\p{L}\p{N}]")
NUMBER = regex.compile(r"\p{N}")
MARK = regex.compile(r"\p{M}")
CLUSTER = regex.compile(r"\X", regex.DOTALL)


def visible(c):
    return c != "\0" and c != "\ufeff" and not WHITE_SPACE.match(c) and not FORMAT.match(c)


def han(c):
    return ord(c) >= 0x2E80 and HAN.match(c) is not None


def word_char(c):
    return LETTER_OR_NUMBER.match(c) is not None and not han(c)


class Words:
    def __init__(self):
        self.words = self.selected_words = 0
        self.reset()

    def reset(self):
        self.in_word = self.word_selected = self.joiner_selected = False
        self.last_is_number = self.after_decimal = False
        self.pending = None

    def end(self):
        if self.in_word:
            self.words += 1
            if self.word_selected:
                self.selected_words += 1
        self.reset()

    def step(self, c, selected):
        word, number, mark = word_char(c), NUMBER.match(c) is not None, MARK.match(c) is not None
        go = None
        if self.after_decimal and self.pending is None:
            if number:
                go = "continue"
            elif not word and not mark:
                go = "joiner" if self.in_word else "reset"
            else:
                self.end()
        if go is None:
            if word:
                if number or self.pending != ".":
                    if self.pending is not None:
                        self.after_decimal = self.pending == "."
                else:
                    self.end()
                go = "continue"
            elif not self.in_word:
                go = "reset"
            elif self.pending is not None:
                go = "end"
            else:
                go = "continue" if mark else "joiner"
        if go == "joiner":
            if c in "'-_\u2019" or (c == "." and self.last_is_number):
                self.pending = c
                self.joiner_selected = selected
                return
            go = "end"
        if go == "continue":
            self.in_word = True
            self.word_selected = self.word_selected or selected or self.joiner_selected
            self.joiner_selected = False
            self.last_is_number = number
            self.pending = None
        elif go == "end":
            self.end()
        else:
            self.reset()


def count(chars, sources, selection=None):
    """chars: the body as text; sources: per character its source range."""
    words = Words()
    visible_chars = selected_visible = 0
    at = 0
    for cluster in CLUSTER.findall(chars):
        n = len(cluster)
        ranges = sources[at : at + n]
        at += n
        start, end = min(r[0] for r in ranges), ranges[-1][1]
        vis = any(visible(c) for c in cluster)
        sel = vis and selection is not None and selection[0] < end and start < selection[1]
        if any(han(c) for c in cluster):
            words.words += 1 + (1 if words.in_word else 0)
            words.selected_words += (1 if words.in_word and words.word_selected else 0) + (1 if sel else 0)
            words.reset()
        visible_chars += vis
        selected_visible += sel
        for c in cluster:
            words.step(c, sel)
    total = words.words + (1 if words.in_word else 0)
    selected = words.selected_words + (1 if words.in_word and words.word_selected else 0)
    return {"words": total, "visibleChars": visible_chars, "selectedWords": selected,
            "selectedVisibleChars": selected_visible}


def lines_body(data):
    """The body of a text tape: each line verbatim (a NUL as U+FFFD), then a separator."""
    chars, sources = [], []
    i, n = 0, len(data)
    while i < n:
        j = i
        while j < n and data[j] not in (0x0A, 0x0D):
            j += 1
        line = data[i:j].decode("utf-8")
        pos = i
        for c in line:
            width = len(c.encode("utf-8"))
            chars.append("\ufffd" if c == "\0" else c)
            sources.append((pos, pos + width))
            pos += width
        chars.append("\0")
        sources.append((j, j))
        if j < n and data[j] == 0x0D and j + 1 < n and data[j + 1] == 0x0A:
            i = j + 2
        else:
            i = j + 1
    return "".join(chars), sources


def run_tool(tool, *args):
    out = subprocess.run([tool, "stats-count", *args], capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit(f"stats-count failed: {out.stdout}{out.stderr}")
    result = json.loads(out.stdout)
    result.pop("bytesRead")
    return result


def compare(label, got, want):
    ok = got == want
    print(f"{'ok  ' if ok else 'FAIL'} {label}: kova {got}, model {want}")
    return ok


def main():
    tool = sys.argv[1]
    mb = sys.argv[2] if len(sys.argv) > 2 else "5"
    here = os.path.dirname(os.path.abspath(__file__))
    ok = True
    with tempfile.TemporaryDirectory() as work:
        corpus = os.path.join(work, "corpus.md")
        subprocess.run([os.path.join(here, "..", "viewport", "make_corpus.sh"), corpus, mb], check=True)
        data = open(corpus, "rb").read()
        # The cut at exactly MB may end inside a character: keep whole characters.
        while data and (data[-1] & 0xC0) == 0x80:
            data = data[:-1]
        if data and data[-1] >= 0xC0:
            data = data[:-1]
        open(corpus, "wb").write(data)
        chars, sources = lines_body(data)
        a = len(data) // 3
        selection = (a, a + 20000)
        ok &= compare(f"corpus {len(data)} bytes", run_tool(tool, os.path.join(work, "t1"), "--text", corpus),
                      count(chars, sources))
        ok &= compare("corpus with selection", run_tool(tool, os.path.join(work, "t1"), "--selection",
                                                        f"{selection[0]}:{selection[1]}"),
                      count(chars, sources, selection))

        # A tape by hand: "AT&amp;T 3.5kg don't 中文" with the entity as one non-verbatim span.
        tape = os.path.join(work, "hand")
        os.mkdir(tape)
        pieces = [("AT", 0, 2, 1), ("&", 2, 7, 0), ("T 3.5kg don't 中文", 7, 30, 1), ("\0", 30, 30, 0)]
        body, spans, char_sources = b"", b"", []
        for text, s, e, verbatim in pieces:
            raw = text.encode("utf-8")
            spans += struct.pack("<5Q", len(body), len(body) + len(raw), s, e, verbatim)
            pos = s
            for c in text:
                width = len(c.encode("utf-8"))
                char_sources.append((pos, pos + width) if verbatim else (s, e))
                pos += width
            body += raw
        open(os.path.join(tape, "body"), "wb").write(body)
        open(os.path.join(tape, "spans"), "wb").write(spans)
        text = "".join(p[0] for p in pieces)
        for sel in [None, (3, 4), (6, 8), (9, 10), (25, 27), (0, 30)]:
            args = [tape] + (["--selection", f"{sel[0]}:{sel[1]}"] if sel else [])
            ok &= compare(f"hand-written tape, selection {sel}", run_tool(tool, *args), count(text, char_sources, sel))
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
