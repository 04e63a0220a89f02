#!/usr/bin/env python3
"""Checks the formula bitmaps against librsvg: every formula of bench/mathwright/corpus.txt
through `kova-tool embed formula --display --png` must have the pixel size that rsvg-convert
gives `kova-tool math-svg`'s SVG of it at the same oversampling (zoom 2, font size 16), within
one pixel; a formula that one side refuses (an
error, or a picture without a size) must be refused by the other too.

Usage: bench/embeds/librsvg_sizes.py [KOVA_TOOL] [CORPUS]"""
import concurrent.futures, json, os, struct, subprocess, sys, tempfile

here = os.path.dirname(os.path.abspath(__file__))
tool = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "../../build/test/tools/kova-tool/kova-tool")
corpus = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "../mathwright/corpus.txt")
env = dict(os.environ, QT_QPA_PLATFORM="offscreen")


def png_size(data):
    return struct.unpack(">II", data[16:24])


def check(formula):
    with tempfile.NamedTemporaryFile(suffix=".png") as out:
        embed = subprocess.run([tool, "embed", "formula", "--display", "--png", out.name], input=formula.encode(),
                               capture_output=True, env=env)
        svg = subprocess.run([tool, "math-svg"], input=formula.encode(), capture_output=True, env=env)
        rsvg = subprocess.run(["rsvg-convert", "--zoom", "2"], input=svg.stdout, capture_output=True)
        ours_ok, theirs_ok = embed.returncode == 0, svg.returncode == 0 and rsvg.returncode == 0
        if not ours_ok and not theirs_ok:
            return ("refused", formula, None)
        if ours_ok != theirs_ok:
            return ("mismatch", formula, embed.stdout.decode() if not ours_ok else rsvg.stderr.decode()[:200])
        ours = png_size(open(out.name, "rb").read())
    theirs = png_size(rsvg.stdout)
    ok = abs(ours[0] - theirs[0]) <= 1 and abs(ours[1] - theirs[1]) <= 1
    return ("ok" if ok else "mismatch", formula, (ours, theirs))


formulas = [line.rstrip("\n") for line in open(corpus, encoding="utf-8") if line.strip()]
counts = {}
bad = []
with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
    for kind, formula, detail in pool.map(check, formulas):
        counts[kind] = counts.get(kind, 0) + 1
        if kind == "mismatch":
            bad.append((formula, detail))
print(json.dumps({"formulas": len(formulas), **counts}))
for formula, detail in bad[:20]:
    print("  ", repr(formula), detail)
sys.exit(1 if bad else 0)
