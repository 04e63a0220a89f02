#!/usr/bin/env bash
# The real kova under openbox with a data folder it cannot use for recovery: a plain file named
# kova-sessions, a read-only data folder, a data folder on a 2 MB file system that fills while
# typing and one that is full before the start; and a document with a 240-byte name. In each,
# the document named at start opens, typed text reaches it and Ctrl+S writes it byte for byte.
# Needs root (mounts in a private mount namespace):
#   unshare -m bench/workspace/data_folder_walk.sh [build/test/src/kova] [work folder]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kova=$(realpath "${1:-$here/../../build/test/src/kova}")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
# shellcheck source=kova_window.sh
source "$here/kova_window.sh"
bench_display wm
mount --make-rprivate / 2>/dev/null || true

# kova on FILE with the data folder $work/data as it stands.
start_on() {
  local file=$1 name runtime
  name=$(basename "$file")
  runtime=$(mktemp -d)
  chmod 700 "$runtime"
  XDG_RUNTIME_DIR=$runtime KOVA_DATA_DIR="$work/data" "$kova" "$file" >"$work/kova.log" 2>&1 &
  pid=$!
  win=
  for _ in $(seq 200); do
    win=$(xdotool search --name "^${name:0:40}" 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { echo "no window for $name" >&2; return 1; }
  sleep 3
  eval "$(xdotool getwindowgeometry --shell "$win")"
}
type_slowly() { xdotool type --delay 60 "$1"; }
# Clicks at the end of the first line and types there.
at_text_end() {
  xdotool mousemove $((X + WIDTH / 2)) $((Y + 150)) click 1
  sleep 0.3
  xdotool key ctrl+End
  sleep 0.2
}
save_and_check() {
  local label=$1 file=$2 want=$3
  xdotool key ctrl+s
  for _ in $(seq 30); do
    [ "$(cat "$file")" = "$want" ] && break
    sleep 0.2
  done
  shot "$work/$label.png"
  if [ "$(cat "$file")" = "$want" ]; then check "$label saves exactly" yes; else check "$label saves exactly" "$(head -c 200 "$file")"; fi
  kova_stop
}

run_case() {
  local label=$1 setup=$2 during=${3:-}
  rm -rf "$work/data" "$work/docs"
  mkdir -p "$work/data" "$work/docs"
  local file="$work/docs/${DOC_NAME:-d3.md}"
  printf 'First line.' >"$file"
  eval "$setup"
  start_on "$file" || { check "$label opens" "no window"; return; }
  check "$label opens" yes
  at_text_end
  type_slowly "Sec"
  eval "$during"
  type_slowly "ond line typed after the data disk is full."
  sleep 1
  save_and_check "$label" "$file" "First line.Second line typed after the data disk is full."
  umount "$work/data" 2>/dev/null || true
}

run_case plain-file 'printf x >"$work/data/kova-sessions"'
run_case read-only 'mount --bind "$work/data" "$work/data" && mount -o remount,bind,ro "$work/data"'
run_case fills-while-typing 'mount -t tmpfs -o size=2m tmpfs "$work/data"' \
  'sleep 1; dd if=/dev/zero of="$work/data/filler" bs=64k 2>/dev/null; sync'
run_case full-at-start 'mount -t tmpfs -o size=2m tmpfs "$work/data"; dd if=/dev/zero of="$work/data/filler" bs=64k 2>/dev/null'
DOC_NAME=$(python3 -c 'print("n" * 237 + ".md")') run_case long-name ':'
exit $failed
