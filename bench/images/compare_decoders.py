#!/usr/bin/python3
"""Checks `kova-tool image decode` against independent decoders over a generated fixture set.

    bench/images/compare_decoders.py [--tool build/test/tools/kova-tool/kova-tool] [--keep DIR]

Fixtures are made with ImageMagick (every format it writes), plus a few that it cannot write
(QOI, Farbfeld, PNG wider than its resource policy allows, SVG text), written here. Each
fixture states what Kova must answer: a decoded image or a failure kind. For decoded images
the answer is compared with Pillow (Debian's python3-pil): intrinsic size, a GIF's frame and
loop count, and the first frame's pixels when the preview is not scaled (RGBA, exact for
lossless formats, JPEG within 4 levels a channel, lossy WebP within 2). Pillow cannot read
Radiance HDR or OpenEXR: ImageMagick's PNG conversion of the same file is the reference.
QOI and Farbfeld are compared with the pixels they were written from. SVG sizes are compared
with rsvg-convert's PNG. The expected preview size is recomputed from the budget rules.

Every file, and a truncated and a corrupted copy of each, is decoded by the sanitizer build
with a time limit: any sanitizer report, signal or time-out fails the run. Exit status 0 when
everything agrees; a table of results is printed either way.
"""

import argparse
import json
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TIME_LIMIT = 120  # seconds for one decode under the sanitizers

PREVIEW_SIDE = 2400
PREVIEW_PIXELS = 4_194_304


def preview(w, h, max_scale):
    root = math.sqrt(PREVIEW_PIXELS / (w * h)) if w * h > 0 else float("nan")
    side = PREVIEW_SIDE / max(w, h)
    s = side if math.isnan(root) else min(root, side)
    s = min(s, max_scale)
    if max_scale == 1.0 and s >= 1.0:
        return [w, h]  # a raster preview is never resized up
    return [max(1, math.floor(w * s)), max(1, math.floor(h * s))]


def magick(*args):
    subprocess.run(["convert", *args], check=True, stdout=subprocess.DEVNULL)


def png_bytes(w, h, rows):
    """A truecolour PNG from rows of RGB bytes (for sizes ImageMagick's policy refuses)."""
    def chunk(tag, body):
        return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body))
    raw = b"".join(b"\0" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def as_rgba(im):
    if im.mode.startswith("I"):
        # 16-bit grey opens as 32-bit integers, which Pillow would clip rather than scale.
        im = im.convert("I").point(lambda v: v * (1 / 257)).convert("L")
    return im.convert("RGBA").tobytes()


def rgba_of(path):
    im = Image.open(path)
    return im.size, as_rgba(im)


def write_qoi(path, size, rgba):
    w, h = size
    out = bytearray(b"qoif" + struct.pack(">IIBB", w, h, 4, 0))
    for i in range(0, len(rgba), 4):
        out += b"\xff" + rgba[i:i + 4]  # QOI_OP_RGBA only: valid, if not small
    out += b"\0" * 7 + b"\1"
    open(path, "wb").write(out)


def write_farbfeld(path, size, rgba):
    w, h = size
    out = bytearray(b"farbfeld" + struct.pack(">II", w, h))
    for b in rgba:
        out += bytes((b, b))  # 16 bits a channel
    open(path, "wb").write(out)


def svg(w, h, body="", pad=0):
    text = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}">'
            f'<rect width="{w}" height="{h}" fill="#3060c0"/>{body}</svg>')
    return (w, h), text + " " * max(0, pad - len(text))


class Fixture:
    def __init__(self, name, expect="ok", ref="pil", tolerance=0, frames=None, loop="absent", notice=None,
                 svg_size=None):
        self.name = name
        self.expect = expect        # "ok" or a failure kind name
        self.ref = ref              # "pil", "png:<file>", "pixels:<png>", "rsvg", or None
        self.tolerance = tolerance  # largest channel difference allowed
        self.frames = frames        # expected GIF frame count (checked against Pillow too)
        self.loop = loop            # expected loop: None, a number, or "absent" for non-GIFs
        self.notice = notice
        self.svg_size = svg_size    # an SVG's width and height in user units


def make_fixtures(d):
    fx = []
    j = lambda n: os.path.join(d, n)

    # Lossless and lossy stills of a photo-like pattern, one per format ImageMagick writes.
    magick("-seed", "7", "-size", "160x120", "plasma:", "-depth", "8", j("photo.png"))
    for ext, tol in [("png", 0), ("bmp", 0), ("tif", 0), ("ppm", 0), ("jpg", 4), ("webp", 2)]:
        name = "photo." + ext
        if ext != "png":
            magick(j("photo.png"), *(["-quality", "90"] if ext in ("jpg", "webp") else []), j(name))
        fx.append(Fixture(name, tolerance=tol))
    magick(j("photo.png"), "-colorspace", "Gray", j("gray.pgm"))
    fx.append(Fixture("gray.pgm"))
    # 16 bits a sample: Qt rounds to 8 bits, Pillow keeps the high byte, hence one level.
    magick("-seed", "7", "-size", "160x120", "plasma:", "-depth", "16", j("photo16.png"))
    fx.append(Fixture("photo16.png", tolerance=1))
    magick(j("photo16.png"), "-colorspace", "Gray", "-depth", "16", j("gray16.pgm"))
    fx.append(Fixture("gray16.pgm", tolerance=1))
    magick(j("photo.png"), "-monochrome", j("mono.pbm"))
    fx.append(Fixture("mono.pbm"))
    magick(j("photo.png"), "-resize", "48x48!", j("icon.ico"))
    fx.append(Fixture("icon.ico"))
    magick("-size", "64x40", "gradient:#ff000080-#0000ffff", "-depth", "8", j("alpha.png"))
    fx.append(Fixture("alpha.png"))
    magick(j("photo.png"), "-define", "webp:lossless=true", j("lossless.webp"))
    fx.append(Fixture("lossless.webp"))
    magick(j("photo.png"), j("photo.tga"))
    fx.append(Fixture("photo.tga", expect="Unsupported", ref=None))  # no signature

    # Formats Pillow cannot read: ImageMagick's own PNG of the same file is the reference.
    for ext in ("hdr", "exr"):
        magick("-size", "96x64", "gradient:red-blue", j("grad." + ext))
        magick(j("grad." + ext), j("grad." + ext + ".ref.png"))
        fx.append(Fixture("grad." + ext, ref="png:grad." + ext + ".ref.png", tolerance=1))
    size, rgba = rgba_of(j("alpha.png"))
    write_qoi(j("alpha.qoi"), size, rgba)
    write_farbfeld(j("alpha.ff"), size, rgba)
    fx.append(Fixture("alpha.qoi", ref="pixels:alpha.png"))
    fx.append(Fixture("alpha.ff", ref="pixels:alpha.png"))

    # Around the raster budgets: pixel count 16,777,216, sides 2400 and 32768, the preview.
    for w, h, expect in [(4096, 4096, "ok"), (4097, 4096, "Budget"), (4000, 3000, "ok"), (5000, 100, "ok"),
                         (2400, 1, "ok"), (2401, 1, "ok")]:
        name = f"grad_{w}x{h}.png"
        magick("-size", f"{w}x{h}", "gradient:white-black", "-depth", "8", j(name))
        fx.append(Fixture(name, expect=expect, ref="pil" if expect == "ok" else None))
    magick("-size", "4097x4096", "xc:gray", "-quality", "50", j("big.jpg"))
    fx.append(Fixture("big.jpg", expect="Budget", ref=None))
    magick("-size", "4096x4096", "xc:gray", "-quality", "50", j("edge.jpg"))
    fx.append(Fixture("edge.jpg", tolerance=4))
    for w, expect in [(32768, "ok"), (32769, "Budget")]:
        row = bytes(random.Random(w).randrange(256) for _ in range(3 * w))
        open(j(f"wide_{w}.png"), "wb").write(png_bytes(w, 1, [row]))
        fx.append(Fixture(f"wide_{w}.png", expect=expect, ref="pil" if expect == "ok" else None))
    # 16 bits a channel: within the pixel count, over the 64 MiB decoder output.
    magick("-size", "3000x3000", "gradient:red-blue", "-depth", "16", j("deep.png"))
    fx.append(Fixture("deep.png", expect="Budget", ref=None))

    # GIFs: loops, disposal and transparency, interlace, and the animation estimate around
    # 32 MiB (989 × 989 animates, 990 × 990 is shown still with the Budget notice).
    # ImageMagick's -loop counts plays: it writes n − 1 into the extension, none for 1.
    frames = [j("photo.png"), "(", j("photo.png"), "-rotate", "180", ")",
              "(", "-size", "160x120", "xc:none", "-fill", "red", "-draw", "circle 80,60 80,20", ")"]
    magick("-delay", "7", *frames, "-loop", "0", j("loop0.gif"))
    magick("-delay", "3", *frames, "-loop", "4", j("loop3.gif"))
    magick("-delay", "0", *frames, "-loop", "1", j("noloop.gif"))
    magick("-dispose", "Background", "-delay", "10", *frames, "-loop", "0", j("dispose2.gif"))
    magick("-dispose", "Previous", "-delay", "10", *frames, "-loop", "0", j("dispose3.gif"))
    magick(j("photo.png"), "-interlace", "GIF", j("interlaced.gif"))
    fx += [Fixture("loop0.gif", frames=3, loop=0), Fixture("loop3.gif", frames=3, loop=3),
           Fixture("noloop.gif", frames=3, loop=None), Fixture("dispose2.gif", frames=3, loop=0),
           Fixture("dispose3.gif", frames=3, loop=0), Fixture("interlaced.gif", frames=1, loop=None)]
    for side, notice in [(800, None), (989, None), (990, "Budget"), (1000, "Budget")]:
        name = f"screen_{side}.gif"
        magick("-size", f"{side}x{side}", "gradient:yellow-navy", "-colors", "64",
               "(", "+clone", "-flop", ")", "-loop", "0", j(name))
        fx.append(Fixture(name, frames=2, loop=0, notice=notice))
    magick("-size", "4097x4096", "xc:red", "-colors", "2", j("screen_over.gif"))
    fx.append(Fixture("screen_over.gif", expect="Budget", ref=None))

    # SVG: drawn up to twice its size, under the 2 MiB input, 32768 units and 16,777,216 area.
    for name, text, expect in [
        ("s100.svg", svg(100, 100), "ok"), ("s3000x1000.svg", svg(3000, 1000), "ok"),
        ("frac.svg", svg(10.2, 5), "ok"), ("s4096.svg", svg(4096, 4096), "ok"),
        ("s4097.svg", svg(4097, 4096), "Budget"), ("s32769.svg", svg(32769, 1), "Budget"),
        ("pad_fits.svg", svg(10, 10, pad=2_097_152), "ok"), ("pad_over.svg", svg(10, 10, pad=2_097_153), "Budget"),
        ("image.svg", svg(10, 10, '<image href="photo.png" width="5" height="5"/>'), "Unsupported"),
    ]:
        size, doc = text
        open(j(name), "w").write(doc)
        fx.append(Fixture(name, expect=expect, ref="rsvg" if expect == "ok" else None, svg_size=size))
    return fx


def run_tool(tool, path, png_out=None, env=None):
    args = [tool, "image", "decode", path] + (["--png", png_out] if png_out else [])
    start = time.monotonic()
    try:
        p = subprocess.run(args, capture_output=True, text=True, timeout=TIME_LIMIT, env=env)
    except subprocess.TimeoutExpired:
        return None, "time-out", TIME_LIMIT
    took = time.monotonic() - start
    if p.returncode not in (0, 1) or "Sanitizer" in p.stderr or "runtime error" in p.stderr:
        return None, f"exit {p.returncode}: {p.stderr.strip()[:300]}", took
    try:
        return json.loads(p.stdout), None, took
    except ValueError:
        return None, "no JSON line: " + p.stdout[:200], took


def max_difference(a, b):
    """Largest channel difference between two RGBA buffers; fully transparent pixels match."""
    worst = 0
    for i in range(0, len(a), 4):
        if a[i + 3] == 0 and b[i + 3] == 0:
            continue
        for k in range(4):
            worst = max(worst, abs(a[i + k] - b[i + k]))
    return worst


def check(fx, got, d, problems):
    j = lambda n: os.path.join(d, n)
    path = j(fx.name)
    if fx.expect != "ok":
        if got.get("error") != fx.expect:
            problems.append(f"want {fx.expect}, got {got}")
        return
    if "error" in got:
        problems.append(f"want an image, got {got['error']}")
        return
    w, h = got["width"], got["height"]
    want = preview(*fx.svg_size, 2.0) if fx.svg_size else preview(w, h, 1.0)
    if got["preview"] != want:
        problems.append(f"preview {got['preview']} is not the budget's {want}")
    if got["notice"] != fx.notice:
        problems.append(f"notice {got['notice']}, want {fx.notice}")
    if fx.ref == "rsvg":
        subprocess.run(["rsvg-convert", path, "-o", path + ".rsvg.png"], check=True)
        if Image.open(path + ".rsvg.png").size != (w, h):
            problems.append(f"size {w}x{h}, rsvg-convert {Image.open(path + '.rsvg.png').size}")
        return
    if fx.ref == "pil":
        ref = Image.open(path)
        if ref.size != (w, h):
            problems.append(f"size {w}x{h}, Pillow {ref.size}")
        if fx.name.endswith(".gif"):
            n = getattr(ref, "n_frames", 1)
            if got["frames"] != n or (fx.frames is not None and n != fx.frames):
                problems.append(f"frames {got['frames']}, Pillow {n}, made {fx.frames}")
            if got["loop"] != ref.info.get("loop") or got["loop"] != fx.loop:
                problems.append(f"loop {got['loop']}, Pillow {ref.info.get('loop')}, made {fx.loop}")
        elif got["frames"] != 1 or got["loop"] is not None:
            problems.append("a still image reports frames or a loop")
        ref.seek(0)
        ref_rgba = as_rgba(ref)
    elif fx.ref.startswith("png:") or fx.ref.startswith("pixels:"):
        size, ref_rgba = rgba_of(j(fx.ref.split(":", 1)[1]))
        if size != (w, h):
            problems.append(f"size {w}x{h}, reference {size}")
    if got["preview"] != [w, h]:
        return  # resampling filters differ; the size rule was checked above
    out_size, mine = rgba_of(path + ".out.png")
    diff = max_difference(mine, ref_rgba) if len(mine) == len(ref_rgba) else 256
    if diff > fx.tolerance:
        problems.append(f"first frame differs by {diff} (tolerance {fx.tolerance})")


def damaged_copies(d, fx):
    """A truncated and a byte-flipped copy of each fixture, for the crash and hang check."""
    out = []
    rnd = random.Random(85)
    for f in fx:
        data = open(os.path.join(d, f.name), "rb").read()
        if len(data) < 64:
            continue
        cut = os.path.join(d, "cut_" + f.name)
        open(cut, "wb").write(data[: len(data) // 2])
        flipped = bytearray(data)
        for _ in range(max(8, len(data) // 2000)):
            i = rnd.randrange(16, len(flipped))
            flipped[i] ^= 1 << rnd.randrange(8)
        bad = os.path.join(d, "flip_" + f.name)
        open(bad, "wb").write(bytes(flipped))
        out += [cut, bad]
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", default=os.path.join(ROOT, "build/test/tools/kova-tool/kova-tool"))
    ap.add_argument("--keep", help="make the fixtures in this folder and keep them")
    a = ap.parse_args()
    if not os.access(a.tool, os.X_OK):
        sys.exit(f"no kova-tool at {a.tool}: build it first (scripts/build.sh test --target kova-tool)")
    d = a.keep or tempfile.mkdtemp(prefix="kova-images-")
    os.makedirs(d, exist_ok=True)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen",
               LSAN_OPTIONS=f"suppressions={ROOT}/tests/support/lsan.supp:print_suppressions=0",
               UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1")
    failed = 0
    try:
        fx = make_fixtures(d)
        print(f"{'fixture':24} {'kova-tool':70} {'s':>6}  result")
        for f in fx:
            path = os.path.join(d, f.name)
            got, crash, took = run_tool(a.tool, path, path + ".out.png", env)
            problems = [crash] if crash else []
            if got is not None:
                check(f, got, d, problems)
            failed += bool(problems)
            shown = json.dumps(got, separators=(",", ":"))[:70] if got else "-"
            print(f"{f.name:24} {shown:70} {took:6.2f}  {'ok' if not problems else '; '.join(problems)}")
        damaged = damaged_copies(d, fx)
        bad = []
        slowest = 0.0
        for path in damaged:
            got, crash, took = run_tool(a.tool, path, None, env)
            slowest = max(slowest, took)
            if crash:
                bad.append(f"{os.path.basename(path)}: {crash}")
        failed += len(bad)
        print(f"damaged copies: {len(damaged)} decoded, {len(bad)} crashed or hung, slowest {slowest:.2f} s")
        for b in bad:
            print("  " + b)
        print(f"{len(fx)} fixtures; {'all agree' if not failed else f'{failed} problems'}")
    finally:
        if not a.keep:
            shutil.rmtree(d, ignore_errors=True)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
