#!/usr/bin/env python3
"""The emoji index as Python's json and unicodedata give it from the committed data files.

Prints one JSON line per entry (unicode, label, aliases, keywords, group, order) in index
order, so `kova-tool emoji search` and `kova-tool emoji index` can be compared with it:
    bench/emoji/index_reference.py resources/emoji | head -1
"""
import json
import sys
import unicodedata
from pathlib import Path

NO_ORDER = 2**53 - 1


def normalize(s):
    s = unicodedata.normalize("NFKC", s).strip()
    while s.startswith(":"):
        s = s[1:]
    while s.endswith(":"):
        s = s[:-1]
    return s.lower()


def alnum(ch):
    return unicodedata.category(ch)[0] in "LN"


def label_alias(label):
    out = ""
    for ch in label.lower():
        if alnum(ch):
            out += ch
        elif out and not out.endswith("_"):
            out += "_"
    return out.rstrip("_")


def flatten(entries):
    for e in entries:
        yield e
        for s in e.get("skins") or []:
            yield s


def build(root):
    en = json.loads((root / "en/compact.json").read_text(encoding="utf-8"))
    zh = json.loads((root / "zh/compact.json").read_text(encoding="utf-8"))
    codes = json.loads((root / "en/shortcodes/github.json").read_text(encoding="utf-8"))
    zh_by = {e["hexcode"]: e for e in flatten(zh)}
    out = []
    for e in flatten(en):
        g = e.get("group")
        if g is None or g > 9 or g == 2:
            continue
        local = zh_by.get(e["hexcode"])
        v = codes.get(e["hexcode"])
        aliases = [v] if isinstance(v, str) else [a for a in v if isinstance(a, str)] if isinstance(v, list) else []
        la = label_alias(e["label"])
        if la and la not in aliases:
            aliases.append(la)
        localized = local["label"] if local else e["label"]
        keywords = []
        words = aliases + [e["label"], localized] + e.get("tags", []) + (local.get("tags", []) if local else [])
        for w in words:
            n = normalize(w)
            if n and n not in keywords:
                keywords.append(n)
        order = e.get("order")
        out.append({"unicode": e["unicode"], "label": e["label"], "aliases": aliases, "keywords": keywords,
                    "group": g, "order": NO_ORDER if order is None else order})
    out.sort(key=lambda x: x["order"])
    return out


if __name__ == "__main__":
    for entry in build(Path(sys.argv[1] if len(sys.argv) > 1 else "resources/emoji")):
        print(json.dumps(entry, ensure_ascii=False))
