#!/usr/bin/env python3
"""Link areas of two exports of one document compared, page by page.

Reads the link annotations cairo writes uncompressed (their quadrilaterals and URI or
destination) from the pages of BEFORE.pdf and AFTER.pdf, and checks that every area of BEFORE
lies inside an area of AFTER with the same target on the same page (to 0.11 pt, the rounding of
the areas), and that each page links the same targets. A destination counts as the place it
lands on (page number and position), whether it is named (looked up in the names tree) or
written out, so a link may change from one kind to the other. Prints the counts of
annotations, areas and named destinations; exits 1 when a page differs or an area is left
uncovered. Not part of CI.

    bench/document_export/pdf_link_check.py BEFORE.pdf AFTER.pdf
"""
import re
import sys


# Per page, in the order cairo writes them: each annotation's target and areas (x0, y0, x1, y1).
def load(path):
    data = open(path, 'rb').read()
    page_ids = [int(m.group(1)) for m in re.finditer(rb'(\d+) 0 obj\s*<< /Type /Page\b', data)]
    page_number = {pid: n + 1 for n, pid in enumerate(page_ids)}

    def place(ref, x, y):
        return b'D%d %s %s' % (page_number.get(int(ref), 0), x, y)
    explicit = rb'\[\s*(\d+) 0 R /XYZ (\S+) (\S+) 0\s*\]'
    named = {}
    for tree in re.finditer(rb'/Names \[(.*?)\]\s*>>', data, re.S):
        for m in re.finditer(rb'\(((?:\\.|[^\\)])*)\)\s*' + explicit, tree.group(1)):
            named[b'(' + m.group(1) + b')'] = place(m.group(2), m.group(3), m.group(4))
    load.named = len(named)

    def landing(d):
        e = re.match(explicit, d)
        if e:
            return place(e.group(1), e.group(2), e.group(3))
        return named.get(d, b'D?' + d)
    annots = {}
    for m in re.finditer(rb'(\d+) 0 obj\s*<< /Type /Annot(.*?)endobj', data, re.S):
        body = m.group(2)
        q = re.search(rb'/QuadPoints \[ ([^\]]*) \]', body)
        u = re.search(rb'/URI \((.*?)\)\s*>>', body, re.S)
        d = re.search(rb'/Dest (\[[^\]]*\]|\((?:\\.|[^\\)])*\))', body)
        target = (b'U' + u.group(1)) if u else (landing(d.group(1)) if d else b'?')
        v = [float(x) for x in q.group(1).split()] if q else []
        rects = []
        for i in range(0, len(v) - 7, 8):
            xs = v[i:i+8:2]; ys = v[i+1:i+8:2]
            rects.append((min(xs), min(ys), max(xs), max(ys)))
        annots[int(m.group(1))] = (target, rects)
    pages = []
    for m in re.finditer(rb'/Type /Page\b(.*?)>>\s*endobj', data, re.S):
        a = re.search(rb'/Annots \[ ([^\]]*) \]', m.group(1))
        ids = [int(x) for x in re.findall(rb'(\d+) 0 R', a.group(1))] if a else []
        pages.append([annots[i] for i in ids if i in annots])
    return pages


def main():
    before = load(sys.argv[1])
    named_before = load.named
    after = load(sys.argv[2])
    print("pages", len(before), len(after))
    print("named destinations", named_before, "->", load.named)
    if len(before) != len(after):
        return 1
    print("annotations", sum(len(p) for p in before), "->", sum(len(p) for p in after),
          "areas after", sum(len(r) for p in after for _, r in p))
    differ = uncovered = 0
    for i, (pb, pa) in enumerate(zip(before, after)):
        if set(t for t, _ in pb) != set(t for t, _ in pa):
            differ += 1
        for t, rects in pb:
            for (x0, y0, x1, y1) in rects:
                if not any(t == ta and any(a0 <= x0 + 0.11 and b0 <= y0 + 0.11 and x1 <= a1 + 0.11 and y1 <= b1 + 0.11
                                          for (a0, b0, a1, b1) in ra) for ta, ra in pa):
                    uncovered += 1
                    if uncovered < 5:
                        print("uncovered on page", i + 1, t[:60], (x0, y0, x1, y1))
    print("pages whose targets differ", differ, "areas not covered", uncovered)
    return 1 if differ or uncovered else 0


if __name__ == "__main__":
    sys.exit(main())
