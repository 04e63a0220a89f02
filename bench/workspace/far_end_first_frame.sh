#!/usr/bin/env bash
# The frames the real `kova` window draws right after Ctrl+End in a large document, under Xvfb
# with openbox and xdotool (keys through XTEST): screenshots are taken back to back for a few
# seconds after the key, and every frame that differs from the one before the key must have
# text from the top of the text column down (no blank band over the column's top, the fault
# seen as "the top 420 px blank"). Runs RUNS times (default 3) on a fresh window each, both
# while the structure index is still being built and once it is done. Not part of CI.
#
#   bench/workspace/far_end_first_frame.sh KOVA [MB] [WORK_DIR] [RUNS]
set -euo pipefail
kova=$(realpath "${1:?usage: far_end_first_frame.sh KOVA [MB] [WORK_DIR] [RUNS]}")
mb=${2:-100}
work=${3:-$(mktemp -d)}
runs=${4:-3}
here=$(cd "$(dirname "$0")" && pwd)
original="$work/real.md"
. "$here/kova_window.sh"
bench_corpus real "$mb" "$original"
bench_display wm

fail=0
# Shoots frames for SECONDS after pressing ctrl+End, then checks each new one.
frames_after_end() {
  local name=$1 seconds=$2
  rm -rf "$work/$name" && mkdir -p "$work/$name"
  xwd -root -silent >"$work/$name/before.xwd"
  python3 - "$work/$name" "$seconds" <<'PY'
import subprocess, sys, time
out, seconds = sys.argv[1], float(sys.argv[2])
subprocess.run(["xdotool", "key", "ctrl+End"], check=True)
t0 = time.perf_counter()
k = 0
while time.perf_counter() - t0 < seconds:
    with open(f"{out}/f{k:03d}.xwd", "wb") as f:
        subprocess.run(["xwd", "-root", "-silent"], stdout=f, check=True)
    k += 1
PY
  python3 - "$work/$name" "$X" "$Y" "$WIDTH" "$HEIGHT" "$name" <<'PY' || fail=1
import glob, subprocess, sys
folder, x, y, w, h, name = sys.argv[1], *map(int, sys.argv[2:6]), sys.argv[6]
def load(path):
    data = subprocess.run(["xwdtopnm"], stdin=open(path, "rb"), capture_output=True, check=True).stdout
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace(): pos += 1
        end = pos
        while not data[end:end + 1].isspace(): end += 1
        fields.append(data[pos:end]); pos = end
    return int(fields[1]), data[pos + 1:]
left, right = x + w // 5, x + w * 4 // 5
top, bottom = y + 120, y + h - 40
def column(width, pixels):
    return [pixels[(r * width + left) * 3:(r * width + right) * 3] for r in range(top, bottom)]
def inked(row):
    bg = row[:3]
    return any(row[k:k + 3] != bg for k in range(0, len(row), 6))
width, before = load(f"{folder}/before.xwd")
previous = column(width, before)
frames = sorted(glob.glob(f"{folder}/f*.xwd"))
changed = bad = 0
worst = 0
for path in frames:
    cur = column(*load(path))
    if cur == previous:
        continue
    previous = cur
    changed += 1
    ink = [inked(r) for r in cur]
    lead = next((i for i, v in enumerate(ink) if v), len(ink))
    worst = max(worst, lead)
    # A frame of real text has ink within its first 150 px (a heading's margin, a blank line).
    if changed == 1:
        subprocess.run(f"xwdtopnm < {path} 2>/dev/null | pnmtopng > {folder}/first.png", shell=True)
    if lead >= 150:
        bad += 1
        subprocess.run(f"xwdtopnm < {path} 2>/dev/null | pnmtopng > {path[:-4]}.png", shell=True)
        print(f"  {path}: top {lead} px of the column blank")
ok = changed > 0 and bad == 0
print(f"{name}: {len(frames)} frames, {changed} drawn anew, {bad} with a blank top, worst top band {worst} px: "
      f"{'ok' if ok else 'FAILED'}")
sys.exit(0 if ok else 1)
PY
  rm -f "$work/$name"/*.xwd
}

for run in $(seq "$runs"); do
  cp "$original" "$work/walk.md"
  kova_start "$work/walk.md" || exit 1
  xdotool mousemove "$text_x" "$text_y" click 1
  sleep 0.5
  frames_after_end "during-$run" 4
  sleep "${INDEX_WAIT:-40}"
  xdotool key ctrl+Home
  sleep 3
  frames_after_end "after-$run" 4
  kova_stop
done
echo "frames: $work/{during,after}-N/"
exit $fail
