#!/usr/bin/env python3
"""Answers the affected-path and rename questions of upkeep_test.cpp with Python's
PurePosixPath, as an outside reference. Reads a JSON list from stdin; each case holds
hex-encoded paths: {"path", "prefix"} asks is_relative_to, {"path", "old", "new"} asks for
new / path.relative_to(old) (null when not relative). Prints a JSON list of answers, paths
hex-encoded in the form str() gives them."""
import json
import os
import sys
from pathlib import PurePosixPath


def p(hex_text):
    return PurePosixPath(os.fsdecode(bytes.fromhex(hex_text)))


def hexed(path):
    return os.fsencode(str(path)).hex()


out = []
for case in json.load(sys.stdin):
    path = p(case["path"])
    if "prefix" in case:
        out.append(path.is_relative_to(p(case["prefix"])))
    else:
        old, new = p(case["old"]), p(case["new"])
        out.append(hexed(new / path.relative_to(old)) if path.is_relative_to(old) else None)
print(json.dumps(out))
