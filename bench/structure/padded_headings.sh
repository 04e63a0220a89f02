#!/usr/bin/env bash
# Developer check: the outline of real Markdown (.md and .markdown files, also gzipped) with blocks padded to 32,000-33,000 bytes
# at random places lists the headings cmark-gfm lists, file by file.
#
#   bench/structure/padded_headings.sh [--files N] [--seed S] [--padded K] [--jobs J] [--tool PATH] [DIR...]
#
# Every file is checked unpadded and with K copies (default 1), each with one block padded (a
# line lengthened, or repeated until the block has grown by the padding); the places come from
# the seed and the file's path, so a run is repeatable whatever the number of jobs. Headings are compared by level and the first
# 40 characters of their title with white space collapsed. A file that already differs
# unpadded (HTML headings, math, title rules) is reported apart: only a padded copy that
# differs where its unpadded file agrees counts as a failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tool="$root/build/test/tools/kova-tool/kova-tool"
files=400
seed=73
padded=1
jobs=4
dirs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --files) files=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --padded) padded=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --tool) tool=$2; shift 2 ;;
    *) dirs+=("$1"); shift ;;
  esac
done
[ ${#dirs[@]} -gt 0 ] || dirs=(/usr/share/doc)
command -v cmark-gfm >/dev/null || { echo "cmark-gfm is needed" >&2; exit 2; }
[ -x "$tool" ] || { echo "no kova-tool at $tool (scripts/build.sh test kova-tool)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
find "${dirs[@]}" -type f \( -name '*.md' -o -name '*.markdown' -o -name '*.md.gz' -o -name '*.markdown.gz' \) -size -1500k 2>/dev/null | sort > "$work/all"
TOOL="$tool" WORK="$work" FILES="$files" SEED="$seed" PADDED="$padded" JOBS="$jobs" python3 - <<'PY'
import gzip, os, random, re, subprocess, sys, json, tempfile
from concurrent.futures import ThreadPoolExecutor
import xml.etree.ElementTree as ET

tool, work = os.environ["TOOL"], os.environ["WORK"]
rng = random.Random(int(os.environ["SEED"]))
paths = [p.strip() for p in open(os.path.join(work, "all")) if p.strip()]
rng.shuffle(paths)
paths = paths[: int(os.environ["FILES"])]

def norm(t):
    return re.sub(r"\s+", " ", t).strip()[:40]

def cmark_headings(path):
    out = subprocess.run(["cmark-gfm", "-e", "table", "-e", "strikethrough", "-e", "tasklist", "-t", "xml", path],
                         capture_output=True, check=True).stdout
    root = ET.fromstring(re.sub(rb"<!DOCTYPE[^>]*>", b"", out))
    ns = "{http://commonmark.org/xml/1.0}"
    heads = []
    for h in root.iter(ns + "heading"):
        text = "".join((e.text or "") if e.tag in (ns + "text", ns + "code")
                       else " " if e.tag in (ns + "softbreak", ns + "linebreak") else "" for e in h.iter())
        heads.append((int(h.get("level")), norm(text)))
    return heads

def kova_headings(path):
    out = subprocess.run([tool, "outline", path], capture_output=True, check=True).stdout.decode("utf-8", "replace")
    heads = []
    for line in out.splitlines():
        j = json.loads(line)
        heads.append((int(j["level"]), norm(j["title"])))
    return heads

def pad(text, rng):
    lines = text.split("\n")
    candidates = [i for i, l in enumerate(lines) if l.strip()]
    if not candidates:
        return None, None
    i = rng.choice(candidates)
    target = rng.randint(32000, 33000)
    line = lines[i]
    if rng.random() < 0.5:
        body = line.rstrip("\r")
        cr = line[len(body):]
        words = (" padding" * (target // 8 + 1))[: max(0, target - len(body))]
        lines[i] = body + words + cr
        how = "line %d lengthened to %d bytes" % (i + 1, len(lines[i]))
    else:
        copies, size = [], 0
        while size < target:
            copies.append(line)
            size += len(line) + 1
        lines[i:i + 1] = copies
        how = "line %d repeated %d times (%d bytes)" % (i + 1, len(copies), size)
    return "\n".join(lines), how

seed = os.environ["SEED"]

def check(path):
    # (status, failure lines, padded copies agreeing, failing); status is skip, error, differ or agree.
    try:
        raw = open(path, "rb").read()
        text = (gzip.decompress(raw) if path.endswith(".gz") else raw).decode("utf-8")
    except (OSError, EOFError, UnicodeDecodeError):
        return "skip", [], 0, 0
    fd, f = tempfile.mkstemp(suffix=".md", dir=work)
    os.close(fd)
    try:
        open(f, "w", encoding="utf-8", newline="").write(text)
        try:
            if cmark_headings(f) != kova_headings(f):
                return "differ", [], 0, 0
        except Exception as e:
            print("error (unpadded) %s: %s" % (path, e), file=sys.stderr)
            return "error", [], 0, 0
        rng = random.Random("%s:%s" % (seed, path))
        fails, good = [], 0
        for _ in range(int(os.environ["PADDED"])):
            padded, how = pad(text, rng)
            if padded is None:
                break
            open(f, "w", encoding="utf-8", newline="").write(padded)
            try:
                c, k = cmark_headings(f), kova_headings(f)
            except Exception as e:
                print("error (padded) %s: %s" % (path, e), file=sys.stderr)
                return "error", fails, good, 0
            if c == k:
                good += 1
            else:
                missing = [h for h in c if h not in k][:3]
                extra = [h for h in k if h not in c][:3]
                fails.append("%s (%s): cmark %d, kova %d; missing %s; extra %s" % (path, how, len(c), len(k), missing, extra))
        return "agree", fails, good, len(fails)
    finally:
        os.unlink(f)

checked = agree = padded_agree = padded_fail = differ_unpadded = errors = failed_files = 0
failures = []
with ThreadPoolExecutor(max(1, int(os.environ["JOBS"]))) as pool:
    for status, fails, good, bad in pool.map(check, paths):
        if status == "skip":
            continue
        checked += 1
        agree += status == "agree"
        differ_unpadded += status == "differ"
        errors += status == "error"
        padded_agree += good
        padded_fail += bad
        failed_files += bad > 0
        failures += fails

for line in failures:
    print("FAIL", line)
print("files %d: unpadded agree %d, differ %d; padded copies agree %d, fail %d (in %d files); errors %d" %
      (checked, agree, differ_unpadded, padded_agree, padded_fail, failed_files, errors))
sys.exit(1 if padded_fail or errors else 0)
PY
