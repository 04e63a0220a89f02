#!/usr/bin/env bash
# A crash of the real `kova` window under Xvfb, then the next start's scan, with real processes:
#   1. kova with its own data folder types into a saved document and into an untitled one and
#      is killed with SIGKILL. Beside its session folder lie a live session's folder (its
#      process runs) and a session folder that is a link to elsewhere.
#      `kova-tool recovery scan` then lists both drafts as verified; the dead session's
#      structure store files are gone, its recovery folders byte for byte as they were (the
#      statistics caches aside), the live folder and the link's target untouched.
#      `kova-tool recovery discard` takes the untitled draft away and nothing else.
#   2. With kova-sessions a link, kova typing into a.md writes nothing through it: the window's
#      error notice says why, and the draft is found in the temporary folder's session root.
# Not part of CI.
#
#   bench/document_session/recovery_crash_walk.sh KOVA KOVA_TOOL [WORK_DIR]
#
# Prints one line per check and leaves the screenshots in WORK_DIR; exits 1 on a failed check.
set -uo pipefail
kova=$(realpath "${1:?usage: recovery_crash_walk.sh KOVA KOVA_TOOL [WORK_DIR]}")
tool=$(realpath "${2:?usage: recovery_crash_walk.sh KOVA KOVA_TOOL [WORK_DIR]}")
work=${3:-$(mktemp -d)}
mkdir -p "$work"
work=$(realpath "$work")
here=$(cd "$(dirname "$0")/../workspace" && pwd)
. "$here/kova_window.sh"
bench_display wm
export LANG=en_US.UTF-8

# kova on FILE with the data folder DATA (left as it is), SETTLE seconds (default 3) after its
# window showed; sets `pid`, `win` and the geometry.
start_in() {
  local data=$1 file=$2 name runtime
  name=$(basename "$file")
  runtime=$(mktemp -d)
  chmod 700 "$runtime"
  printf '%s\n' "$(settings_config interfaceLanguage '"en-US"')" >"$data/config.json"
  XDG_RUNTIME_DIR=$runtime KOVA_DATA_DIR="$data" "$kova" "$file" >"$work/kova.log" 2>&1 &
  pid=$!
  win=
  for _ in $(seq 200); do
    win=$(xdotool search --name "^$name" 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { echo "no window for $name" >&2; return 1; }
  sleep "${3:-3}"
  eval "$(xdotool getwindowgeometry --shell "$win")"
  text_x=$((X + WIDTH / 2 - 100)) text_y=$((Y + HEIGHT / 2))
}
# The files under DIR with their checksums (links with their targets), the statistics caches left out.
digest() {
  python3 - "$1" <<'PY'
import hashlib, os, sys
root = sys.argv[1]
lines = []
for top, dirs, files in os.walk(root):
    dirs[:] = [d for d in dirs if d != "writing-stats"]
    for name in files + [d for d in dirs if os.path.islink(os.path.join(top, d))]:
        p = os.path.join(top, name)
        rel = os.path.relpath(p, root)
        if os.path.islink(p):
            lines.append(f"{rel} -> {os.readlink(p)}")
        elif os.path.isfile(p):
            lines.append(f"{rel} {hashlib.sha256(open(p, 'rb').read()).hexdigest()}")
print("\n".join(sorted(lines)))
PY
}
dead_pid() { sh -c 'echo $$'; }

# ---- 1. the crash ----
data=$work/data
rm -rf "$data" "$work/elsewhere" "$work/live.pid"
mkdir -p "$data/kova-sessions" "$work/elsewhere/md-1-2-3"
printf '# Saved\n\nfirst line\n' >"$work/saved.md"
# A live session: its process runs for the whole walk.
sleep 600 &
live_pid=$!
live=$data/kova-sessions/$live_pid-1
mkdir -p "$live/md-4-5-6"
printf '{}' >"$live/md-4-5-6/manifest.json"
: >"$live/structure-1-2-3.sqlite"
: >"$live/.active"
# A session folder that is a link to elsewhere.
printf 'x' >"$work/elsewhere/structure-1-2-3.sqlite"
printf '{}' >"$work/elsewhere/md-1-2-3/manifest.json"
linked=$data/kova-sessions/$(dead_pid)-2
ln -s "$work/elsewhere" "$linked"
live_before=$(digest "$live")
elsewhere_before=$(digest "$work/elsewhere")

start_in "$data" "$work/saved.md" || exit 1
xdotool mousemove "$text_x" "$text_y" click 1
sleep 0.3
xdotool key ctrl+End
xdotool type --delay 40 'typed into the saved one'
sleep 0.5
xdotool key ctrl+n
sleep 1.5
xdotool type --delay 40 'typed into the untitled one'
sleep 2.5  # the edits reach the recovery folders
shot "$work/crash-before-kill.png"
session=$(ls -d "$data"/kova-sessions/"$pid"-* 2>/dev/null | head -1)
kill -KILL "$pid"
wait "$pid" 2>/dev/null
check "kova was killed" "$([ -n "$session" ] && echo yes || echo "no session folder")"
ls "$session" >"$work/session-before.txt"
drafts_before=$(for d in "$session"/md-*; do digest "$d"; done)
echo "$drafts_before" >"$work/drafts-before.txt"
structure_before=$(ls "$session" | grep -c '^structure-' || true)

"$tool" recovery scan --root "$data/kova-sessions" --own none >"$work/scan.jsonl" 2>"$work/scan.log"
rc=$?
cat "$work/scan.jsonl"
check "the scan succeeded" "$([ $rc -eq 0 ] && echo yes || echo "exit $rc")"
count() { python3 -c "import json,sys; print(sum(1 for l in open(sys.argv[1]) if $1))" "$work/scan.jsonl"; }
saved_found=$(count "(lambda e: e['verified'] and e['path'] == '$work/saved.md' and e['root'] == '$session')(json.loads(l))")
untitled_found=$(count "(lambda e: e['verified'] and e['path'] is None and e['root'] == '$session')(json.loads(l))")
all=$(count "True")
check "the saved document's draft is listed, verified" "$([ "$saved_found" = 1 ] && echo yes || echo "$saved_found")"
check "the untitled document's draft is listed, verified" "$([ "$untitled_found" = 1 ] && echo yes || echo "$untitled_found")"
check "nothing else is listed" "$([ "$all" = 2 ] && echo yes || echo "$all entries")"
structure_after=$(ls "$session" | grep -c '^structure-' || true)
check "the dead session's $structure_before structure store files are gone" "$([ "$structure_after" = 0 ] && echo yes || echo "$structure_after left")"
drafts_after=$(for d in "$session"/md-*; do digest "$d"; done)
check "its recovery folders are byte for byte intact" "$([ "$drafts_before" = "$drafts_after" ] && echo yes || echo changed)"
check "the live session's folder is untouched" "$([ "$live_before" = "$(digest "$live")" ] && echo yes || echo changed)"
check "the linked session folder's target is untouched" "$([ "$elsewhere_before" = "$(digest "$work/elsewhere")" ] && echo yes || echo changed)"

untitled_key=$(python3 -c "import json,sys; print(next(e['session'] for e in map(json.loads, open(sys.argv[1])) if e['path'] is None))" "$work/scan.jsonl" 2>/dev/null)
out=$("$tool" recovery discard --root "$data/kova-sessions" --session "$untitled_key")
check "discard answers {\"discarded\":\"$untitled_key\"}" "$([ "$out" = "{\"discarded\":\"$untitled_key\"}" ] && echo yes || echo "$out")"
left=$("$tool" recovery scan --root "$data/kova-sessions" --own none | wc -l)
check "one draft is left after the discard" "$([ "$left" = 1 ] && [ ! -e "$session/$untitled_key" ] && echo yes || echo "$left")"
out=$("$tool" recovery discard --root "$data/kova-sessions" --session md-none)
check "discarding an unlisted key is an error line" "$(grep -q '^{"error":{"code":' <<<"$out" && echo yes || echo "$out")"
out=$("$tool" recovery scan --root "$linked" --own none)
check "a root that is a link gives recovery-root" "$(grep -q '"code":"recovery-root"' <<<"$out" && echo yes || echo "$out")"
kill "$live_pid" 2>/dev/null

# ---- 2. kova-sessions a link ----
data2=$work/data-linked
rm -rf "$data2" "$work/link-target"
mkdir -p "$data2" "$work/link-target"
ln -s "$work/link-target" "$data2/kova-sessions"
printf '# A\n\ntext\n' >"$work/a.md"
start_in "$data2" "$work/a.md" 0.8 || exit 1
# The error notice shows for 3.5 s after the window opened, light text on a dark chip.
shot "$work/linked-root.png"
convert "$work/linked-root.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -negate -resize 300% "$work/ocr-step.png"
notice_read=$(tesseract "$work/ocr-step.png" - --psm 11 2>/dev/null | grep -c "not a regular folder" || true)
xdotool mousemove "$text_x" "$text_y" click 1
sleep 0.3
xdotool key ctrl+End
xdotool type --delay 40 'typed with a linked root'
sleep 2.5
tmp_root=${TMPDIR:-/tmp}/kova-sessions
own=$(ls -d "$tmp_root/$pid"-* 2>/dev/null | head -1)
kill -KILL "$pid"
wait "$pid" 2>/dev/null
n=$(find "$work/link-target" -mindepth 1 | wc -l)
check "nothing was written through the link" "$([ "$n" = 0 ] && echo yes || echo "$n entries")"
check "the window's error notice names the refused folder" "$([ "$notice_read" -ge 1 ] && echo yes || echo "not read: see linked-root.png")"
key=$("$tool" recovery scan --root "$tmp_root" --own none |
  python3 -c "import json,sys; print(next((e['session'] for e in map(json.loads, sys.stdin) if e['path'] == sys.argv[1] and e['root'] == sys.argv[2]), ''))" "$work/a.md" "$own")
check "the draft is found in the temporary folder's root" "$([ -n "$key" ] && echo yes || echo "none under $own")"
[ -n "$key" ] && "$tool" recovery discard --root "$tmp_root" --session "$key" >/dev/null
rm -rf "$own"
exit $failed
