#!/usr/bin/python3
"""Compares `kova-tool hyphenate` with an independent Liang implementation of the same
TeX patterns over a word list (every 8-80-letter lower-case word).

The reference is Debian's python3-pyphen (the hyphen library's algorithm) fed with the
patterns of resources/hyphenation/hyph-en-us.tex; without pyphen a small Liang
implementation in this script serves. Not run by CI.

usage: scripts/check-hyphenation.py KOVA_TOOL [WORD_LIST]
"""
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PATTERNS = os.path.join(ROOT, "resources", "hyphenation", "hyph-en-us.tex")
LEFT, RIGHT = 2, 3


def tex_patterns():
    text = open(PATTERNS, encoding="ascii").read()
    start = text.index("\\patterns{") + len("\\patterns{")
    body = text[start:text.index("}", start)]
    out = []
    for line in body.splitlines():
        out.extend(line.split("%", 1)[0].split())
    return out


class Liang:
    def __init__(self, patterns):
        self.table = {}
        for p in patterns:
            letters = re.sub(r"\d", "", p)
            weights = [0] * (len(letters) + 1)
            k = 0
            for ch in p:
                if ch.isdigit():
                    weights[k] = int(ch)
                else:
                    k += 1
            self.table[letters] = weights

    def positions(self, word):
        padded = "." + word + "."
        w = [0] * (len(padded) + 1)
        for i in range(len(padded)):
            for j in range(i + 1, len(padded) + 1):
                pat = self.table.get(padded[i:j])
                if pat:
                    for k, v in enumerate(pat):
                        w[i + k] = max(w[i + k], v)
        return [i for i in range(LEFT, len(word) - RIGHT + 1) if w[i + 1] % 2]


def reference():
    patterns = tex_patterns()
    try:
        import pyphen
    except ImportError:
        liang = Liang(patterns)
        return "liang (this script)", lambda word: liang.positions(word)
    fd, path = tempfile.mkstemp(suffix=".dic")
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write("UTF-8\n" + "\n".join(patterns) + "\n")
    dic = pyphen.Pyphen(filename=path, left=LEFT, right=RIGHT)
    os.unlink(path)
    return "pyphen " + getattr(pyphen, "VERSION", ""), lambda word: list(dic.positions(word))


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    tool = sys.argv[1]
    word_list = sys.argv[2] if len(sys.argv) > 2 else "/usr/share/dict/american-english"
    words = sorted({w for w in open(word_list, encoding="utf-8", errors="replace").read().split()
                    if re.fullmatch(r"[a-z]{8,80}", w)})
    name, positions = reference()
    out = subprocess.run([tool, "hyphenate"], input="\n".join(words) + "\n", capture_output=True, text=True,
                         env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"), check=True).stdout.splitlines()
    differ = []
    points = 0
    for word, got in zip(words, out):
        expected, from_ = [], 0
        for i in positions(word):
            expected.append(word[from_:i])
            from_ = i
        expected.append(word[from_:])
        want = "-".join(expected)
        points += len(expected) - 1
        if got != want:
            differ.append((word, got, want))
    print(f"reference: {name}")
    print(f"words compared: {len(words)} (8-80 lower-case letters from {word_list})")
    print(f"hyphenation points in the reference: {points}")
    print(f"words that differ: {len(differ)}")
    for word, got, want in differ[:20]:
        print(f"  {word}: kova {got} / reference {want}")
    return 0 if not differ and len(out) == len(words) else 1


if __name__ == "__main__":
    sys.exit(main())
