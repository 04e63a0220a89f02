#!/usr/bin/env bash
# Large documents against the disk, each figure beside its reference from the same run, on the
# real-text document (make_corpus.sh over the system's documentation) and on the synthetic one
# (make_synthetic_corpus.sh):
#   - the real `kova` window under Xvfb with openbox (keys through XTEST): a first edit at the
#     top right after opening, while the structure index is still built, then Ctrl+S until the
#     file is replaced on disk, against `cp` of the file (and `cp` with an fsync, as a save
#     makes its file durable); then a second edit and save; each saved file must be the
#     original with exactly the typed text inserted; the window's peak resident memory;
#   - the structure index built by `kova-tool index` (the window's index code): MB/s against
#     `cat`'s read speed and `kova-tool md-events` over the same file, the store's bytes per
#     text byte and the peak resident memory against the file's size.
# Not part of CI. Use a release build (scripts/build.sh bench --target kova --target kova-tool).
#
#   bench/workspace/disk_speed.sh KOVA KOVA_TOOL [MB] [WORK_DIR]
#
# A real-text document of the right size already at $KOVA_REAL_MD is copied instead of made.
set -euo pipefail
kova=$(realpath "${1:?usage: disk_speed.sh KOVA KOVA_TOOL [MB] [WORK_DIR]}")
tool=$(realpath "${2:?usage: disk_speed.sh KOVA KOVA_TOOL [MB] [WORK_DIR]}")
mb=${3:-100}
work=${4:-$(mktemp -d)}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
size_of() { stat -Lc %s "$1"; }

real="$work/real.md" synthetic="$work/synthetic.md"
if ! [ -f "$real" ] || [ "$(size_of "$real")" -ne $((mb * 1000000)) ]; then
  if [ -n "${KOVA_REAL_MD:-}" ] && [ "$(size_of "$KOVA_REAL_MD")" -eq $((mb * 1000000)) ]; then
    cp "$KOVA_REAL_MD" "$real"
  else
    "$here/../viewport/make_corpus.sh" "$real" "$mb"
  fi
fi
[ -f "$synthetic" ] && [ "$(size_of "$synthetic")" -eq $((mb * 1000000)) ] ||
  "$here/../viewport/make_synthetic_corpus.sh" "$synthetic" "$mb"

. "$here/kova_window.sh"
bench_display wm
fail=0

# Milliseconds of a command, run twice (the first warms the page cache), the second timed.
timed_ms() {
  "$@" >/dev/null 2>&1
  python3 - "$@" <<'PY'
import subprocess, sys, time
t = time.perf_counter()
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
print(f"{(time.perf_counter() - t) * 1000:.1f}")
PY
}
# `cp` that also makes the copy durable before it ends, timed warm.
cp_sync_ms() {
  cp "$1" "$2"
  python3 - "$1" "$2" <<'PY'
import os, subprocess, sys, time
t = time.perf_counter()
subprocess.run(["cp", sys.argv[1], sys.argv[2]], check=True)
fd = os.open(sys.argv[2], os.O_RDONLY)
os.fsync(fd)
print(f"{(time.perf_counter() - t) * 1000:.1f}")
PY
}
mbps() { python3 -c "print(f'{$1 / 1e6 / ($2 / 1000):.1f}')"; }

# Presses Ctrl+S and waits until FILE is replaced (a new inode) with SIZE bytes; prints the ms.
save_ms() {
  python3 - "$1" "$2" <<'PY'
import os, subprocess, sys, time
path, size = sys.argv[1], int(sys.argv[2])
before = os.stat(path).st_ino
t = time.perf_counter()
subprocess.run(["xdotool", "key", "ctrl+s"], check=True)
while time.perf_counter() - t < 60:
    try:
        st = os.stat(path)
        if st.st_ino != before and st.st_size == size:
            print(f"{(time.perf_counter() - t) * 1000:.1f}")
            sys.exit(0)
    except FileNotFoundError:
        pass
    time.sleep(0.002)
print("nan")
PY
}

# The saved file must be the original with each typed text taken out where it is found.
check_saved() {
  python3 - "$@" <<'PY' || fail=1
import sys
original, saved = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
rest = saved
for t in (a.encode() for a in sys.argv[3:]):
    at = rest.find(t)
    if at < 0:
        print(f"  saved file: {t.decode()!r} missing"); sys.exit(1)
    rest = rest[:at] + rest[at + len(t):]
ok = rest == original
print(f"  saved file: {'the original plus exactly the typed text' if ok else 'DIFFERS'}")
sys.exit(0 if ok else 1)
PY
}

# The window's peak resident memory, sampled in the background until `stop_sampling`.
start_sampling() {
  (peak=0; while kill -0 "$pid" 2>/dev/null; do
     r=$(rss_mb "$pid" 2>/dev/null || echo 0); [ "$r" -gt "$peak" ] && peak=$r && echo "$peak" >"$work/peak"
     sleep 0.1; done) &
  sampler=$!
}
stop_sampling() { kill "$sampler" 2>/dev/null || true; wait "$sampler" 2>/dev/null || true; }

for corpus in real synthetic; do
  original="$work/$corpus.md"
  size=$(size_of "$original")
  echo "== $corpus: $((size / 1000000)) MB"
  # References: the file copied, plainly and made durable, in this run.
  cp_ms=$(timed_ms cp "$original" "$work/copy.md")
  cp_sync_ms=$(cp_sync_ms "$original" "$work/copy.md")
  rm -f "$work/copy.md"
  # The window: the first edit while the index is built, then a later one.
  cp "$original" "$work/doc.md"
  echo 0 >"$work/peak"
  kova_start "$work/doc.md"
  start_sampling
  xdotool mousemove "$text_x" $((Y + 200)) click 1
  sleep 0.3
  xdotool type --delay 40 "FIRST-EDIT "
  sleep 1
  first=$(save_ms "$work/doc.md" $((size + 11)))
  check_saved "$original" "$work/doc.md" "FIRST-EDIT "
  xdotool type --delay 40 "LATER "
  sleep 2
  later=$(save_ms "$work/doc.md" $((size + 17)))
  check_saved "$original" "$work/doc.md" "FIRST-EDIT " "LATER "
  sleep "${INDEX_WAIT:-15}"
  stop_sampling
  peak=$(cat "$work/peak")
  kova_stop
  echo "  cp: $cp_ms ms; cp + fsync: $cp_sync_ms ms"
  echo "  save after the first edit (index building): $first ms ($(ratio "$first" "$cp_ms") x cp, $(ratio "$first" "$cp_sync_ms") x cp + fsync; goal 2 x cp)"
  echo "  save after a later edit: $later ms ($(ratio "$later" "$cp_ms") x cp, $(ratio "$later" "$cp_sync_ms") x cp + fsync)"
  echo "  window's peak resident memory: $peak MB ($(ratio "$peak * 1e6" "$size") x file)"
  # The session's save alone (`kova-tool session`, no copy before saving), median of 5: an
  # open, an edit and a save less the open and the edit, against cp's median in the same rounds.
  python3 - "$tool" "$original" "$work" <<'PY'
import os, shutil, statistics, subprocess, sys, time
tool, original, work = sys.argv[1:4]
doc, rec, copy = os.path.join(work, "session.md"), os.path.join(work, "session-rec"), os.path.join(work, "copy.md")
shutil.copyfile(original, doc)
def run(script):
    shutil.rmtree(rec, ignore_errors=True)
    t = time.perf_counter()
    subprocess.run([tool, "session", "--recovery", rec], input=script.encode(), check=True, stdout=subprocess.DEVNULL)
    return (time.perf_counter() - t) * 1000
opened, saved, cp = [], [], []
for _ in range(5):
    opened.append(run(f"open {doc}\ninsert 10 X\n"))
    saved.append(run(f"open {doc}\ninsert 10 X\nsave\n"))
    t = time.perf_counter()
    subprocess.run(["cp", doc, copy], check=True)
    cp.append((time.perf_counter() - t) * 1000)
for f in (doc, copy):
    os.remove(f)
shutil.rmtree(rec, ignore_errors=True)
save, ref = statistics.median(saved) - statistics.median(opened), statistics.median(cp)
print(f"  session save (kova-tool session): {save:.0f} ms ({save / ref:.2f} x cp {ref:.0f} ms)")
PY
  # The index against reading and parsing the same file, each the median of three runs taken in
  # turn (the machine is shared); the index's peak resident memory is the largest of its runs.
  python3 - "$tool" "$original" "$work" <<'PY'
import json, os, statistics, subprocess, sys, time
tool, original, work = sys.argv[1:4]
size = os.path.getsize(original)
def timed(cmd, stdin=None):
    t = time.perf_counter()
    subprocess.run(cmd, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return (time.perf_counter() - t) * 1000
def index_run():
    err = os.path.join(work, "index.err")
    with open(err, "w") as e:
        p = subprocess.Popen([tool, "index", original], stdout=subprocess.DEVNULL, stderr=e)
        _, status, usage = os.wait4(p.pid, 0)
    if status != 0:
        sys.exit(f"kova-tool index failed: {open(err).read()}")
    last = json.loads(open(err).read().strip().splitlines()[-1])
    return last["buildMs"], last["storeBytes"], usage.ru_maxrss / 1024
subprocess.run(["cat", original], stdout=subprocess.DEVNULL, check=True)
cat, events, builds, stores, peaks = [], [], [], [], []
for _ in range(3):
    cat.append(timed(["cat", original]))
    with open(original, "rb") as f:
        events.append(timed([tool, "md-events"], stdin=f))
    build, store, peak = index_run()
    builds.append(build); stores.append(store); peaks.append(peak)
mbps = lambda ms: size / 1e6 / (ms / 1000)
print(f"  cat: {mbps(statistics.median(cat)):.1f} MB/s; kova-tool md-events: {mbps(statistics.median(events)):.1f} MB/s")
print(f"  structure index: {mbps(statistics.median(builds)):.1f} MB/s (goal 25 MB/s; runs "
      + ", ".join(f"{mbps(b):.1f}" for b in builds) + f"); store {statistics.median(stores) / size:.2f} bytes per text byte (goal 1.0)")
peak = max(peaks)
print(f"  kova-tool index peak resident: {peak:.0f} MiB ({peak * 1048576 / size:.2f} x file, the text held whole; goal under 1.5)")
PY
done
exit $fail
