#!/usr/bin/env python3
"""Where the "#" links of an exported file lead, read with readers independent of the exporter.

    anchor_links.py html|pdf|docx FILE

Prints one JSON object: "links" (how many "#" links), "missing" (the targets that lead nowhere,
in order) and "pages" (PDF: target name -> 1-based page of its destination).
HTML: html.parser (ids of elements, hrefs of links). PDF: qpdf --json (link annotations and
the named destinations they use). Word: the package XML (w:hyperlink w:anchor, w:bookmarkStart).
"""
import json
import subprocess
import sys
import urllib.parse
import xml.etree.ElementTree as ET
import zipfile
from html.parser import HTMLParser


def html_links(path):
    class Reader(HTMLParser):
        def __init__(self):
            super().__init__(convert_charrefs=True)
            self.ids, self.hrefs = set(), []

        def handle_starttag(self, tag, attrs):
            a = dict(attrs)
            if a.get("id") is not None:
                self.ids.add(a["id"])
            if tag == "a" and (a.get("href") or "").startswith("#"):
                self.hrefs.append(urllib.parse.unquote(a["href"][1:]))

    r = Reader()
    with open(path, encoding="utf-8") as f:
        r.feed(f.read())
    return {"links": len(r.hrefs), "missing": [h for h in r.hrefs if h not in r.ids], "pages": {}}


def pdf_text(value):
    # qpdf's JSON v2 writes strings as "u:text" or "b:hex".
    if isinstance(value, str) and value.startswith("u:"):
        return value[2:]
    if isinstance(value, str) and value.startswith("b:"):
        return bytes.fromhex(value[2:]).decode("latin-1")
    return value


def pdf_links(path):
    doc = json.loads(subprocess.run(["qpdf", "--json", path], check=True, capture_output=True).stdout)
    objects = doc["qpdf"][1]
    def obj(ref):
        entry = objects.get("obj:" + ref) if isinstance(ref, str) and ref.endswith(" R") else None
        return entry["value"] if entry and "value" in entry else (entry["stream"]["dict"] if entry else ref)
    page_of = {p["object"]: p["pageposfrom1"] for p in doc["pages"]}
    # The named destinations: /Root /Names /Dests (a name tree) or /Root /Dests.
    names = {}
    def walk_tree(node):
        node = obj(node)
        pairs = node.get("/Names", [])
        for i in range(0, len(pairs) - 1, 2):
            names[pdf_text(pairs[i])] = obj(pairs[i + 1])
        for kid in node.get("/Kids", []):
            walk_tree(kid)
    trailer = objects["trailer"]["value"]
    root = obj(trailer["/Root"])
    if "/Names" in root and "/Dests" in obj(root["/Names"]):
        walk_tree(obj(root["/Names"])["/Dests"])
    if "/Dests" in root:
        for k, v in obj(root["/Dests"]).items():
            names[k[1:]] = obj(v)
    links, missing, pages = 0, [], {}
    for page in doc["pages"]:
        for annot in obj(page["object"]).get("/Annots", []) if isinstance(obj(page["object"]).get("/Annots"), list) else obj(obj(page["object"]).get("/Annots", [])) or []:
            a = obj(annot)
            if a.get("/Subtype") != "/Link":
                continue
            dest = a.get("/Dest")
            action = obj(a.get("/A", {})) or {}
            if dest is None and action.get("/S") == "/GoTo":
                dest = action.get("/D")
            if dest is None:
                continue
            links += 1
            dest = obj(dest)
            if isinstance(dest, list):
                pages["(explicit)"] = page_of.get(dest[0])
                continue
            name = pdf_text(dest)
            if isinstance(name, str) and name.startswith("/"):
                name = name[1:]
            target = names.get(name)
            if isinstance(target, dict):
                target = obj(target.get("/D"))
            if not isinstance(target, list) or target[0] not in page_of:
                missing.append(name)
            else:
                pages[urllib.parse.unquote(name)] = page_of[target[0]]
    return {"links": links, "missing": missing, "pages": pages}


def docx_links(path):
    w = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
    marks, anchors = set(), []
    with zipfile.ZipFile(path) as z:
        for part in ("word/document.xml", "word/footnotes.xml"):
            if part not in z.namelist():
                continue
            tree = ET.fromstring(z.read(part))
            marks.update(b.get(w + "name") for b in tree.iter(w + "bookmarkStart"))
            anchors.extend(h.get(w + "anchor") for h in tree.iter(w + "hyperlink") if h.get(w + "anchor") is not None)
    return {"links": len(anchors), "missing": [a for a in anchors if a not in marks], "pages": {}}


if __name__ == "__main__":
    kind, path = sys.argv[1], sys.argv[2]
    print(json.dumps({"html": html_links, "pdf": pdf_links, "docx": docx_links}[kind](path), ensure_ascii=False))
