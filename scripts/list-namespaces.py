#!/usr/bin/env python3
"""Prints the README's table of the namespaces each folder of src/ declares in its headers,
for the folders whose namespace is not simply kova::<folder>.

Usage: scripts/list-namespaces.py
"""
import collections
import os
import re

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
print("| folder | namespaces of its headers, most used first |\n|---|---|")
for folder in sorted(os.listdir(root)):
    path = os.path.join(root, folder)
    if not os.path.isdir(path):
        continue
    counts = collections.Counter()
    for where, _, files in os.walk(path):
        for name in files:
            if name.endswith(".h"):
                with open(os.path.join(where, name), errors="replace") as f:
                    for m in re.finditer(r"^namespace (kova::[A-Za-z0-9_]+)", f.read(), re.M):
                        counts[m.group(1)] += 1
    names = [n for n, _ in sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))]
    if not names or names == ["kova::" + folder]:
        continue
    print(f"| `src/{folder}/` | {', '.join('`' + n + '`' for n in names)} |")
