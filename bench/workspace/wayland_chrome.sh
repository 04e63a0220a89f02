#!/usr/bin/env bash
# The frameless window under a headless Wayland compositor (weston): starts kova on a small
# document and writes the compositor's screenshot, which shows kova's own title bar painted and
# no frame around the window. Not part of CI.
#   bench/workspace/wayland_chrome.sh KOVA [OUT_DIR]
set -euo pipefail
kova=$(realpath "${1:?usage: wayland_chrome.sh KOVA [OUT_DIR]}")
work=${2:-$(mktemp -d)}
mkdir -p "$work/run" "$work/data"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR=$work/run WAYLAND_DISPLAY=kova-wayland QT_QPA_PLATFORM=wayland
# --debug lets the screenshooter client take the output.
weston --backend=headless-backend.so --socket="$WAYLAND_DISPLAY" --width=1400 --height=900 --debug --use-pixman \
  >"$work/weston.log" 2>&1 &
weston_pid=$!
trap 'kill ${kova_pid:-} $weston_pid 2>/dev/null || true' EXIT
sleep 2
printf '# Hello\n\nText here.\n' >"$work/doc.md"
# Shared-memory buffers: the sanitized build deadlocks inside the EGL driver's start-up.
QT_WAYLAND_CLIENT_BUFFER_INTEGRATION=none KOVA_DATA_DIR="$work/data" "$kova" "$work/doc.md" >"$work/kova.log" 2>&1 &
kova_pid=$!
sleep "${KOVA_WAIT:-8}"
(cd "$work" && rm -f wayland-screenshot-*.png && weston-screenshooter)
ls "$work"/wayland-screenshot-*.png
