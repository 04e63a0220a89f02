#!/usr/bin/env python3
# A find-bar route to the middle of FILE: prints a search text (the start of the first plain
# paragraph line from the file's middle on) and, on the next line, how many times Enter takes
# the find bar from the top to its occurrence there (the text may recur: corpora repeat).
import re
import sys

data = open(sys.argv[1], 'rb').read()
pos = data.find(b'\n', len(data) // 2) + 1
blank = False
while pos < len(data):
    end = data.find(b'\n', pos)
    end = len(data) if end < 0 else end
    line = data[pos:end]
    if blank and re.fullmatch(rb'[A-Z][A-Za-z ,]{40,}', line):
        needle = line[:32].rstrip()
        low = data.lower()
        ahead = len(re.findall(re.escape(needle.lower()), low[:pos]))
        print(needle.decode())
        print(ahead + 1)
        break
    blank = line.strip() == b''
    pos = end + 1
