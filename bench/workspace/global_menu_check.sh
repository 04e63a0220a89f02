#!/usr/bin/env bash
# The application menus on a desktop with a global menu: a private session bus holds the
# stand-in registrar (bench_appmenu_registrar, beside the build tree's kova), kova registers its
# window's menu bar there, the exported menus are read back over the menu protocol (their
# labels, checks and disabled rows, and that no item carries a shortcut of its own), and
# File > New is clicked through it, which must open an untitled document. Not part of CI.
#   BENCH_DISPLAY=:102 bench/workspace/global_menu_check.sh KOVA [OUT_DIR]
set -euo pipefail
if [ -z "${KOVA_IN_BUS:-}" ]; then
  exec env KOVA_IN_BUS=1 dbus-run-session -- "$0" "$@"
fi
kova=$(realpath "${1:?usage: global_menu_check.sh KOVA [OUT_DIR]}")
work=$(realpath -m "${2:-$(mktemp -d)}")
mkdir -p "$work"
registrar=$(dirname "$kova")/../bench/workspace/bench_appmenu_registrar
. "$(dirname "$0")/kova_window.sh"
bench_display
"$registrar" >"$work/registrar.log" 2>&1 &
registrar_pid=$!
trap 'kill ${pid:-} $registrar_pid $bench_xvfb 2>/dev/null || true' EXIT
sleep 1
printf '# m\n' >"$work/m.md"
kova_start "$work/m.md"
line=$(grep '^register' "$work/registrar.log" | tail -1)
[ -n "$line" ] || { echo "no menu bar registered" >&2; exit 1; }
read -r _ _ service path <<<"$line"
gdbus call --session --dest "$service" --object-path "$path" --method com.canonical.dbusmenu.GetLayout \
  -- 0 -1 "@as []" >"$work/layout.txt"
python3 - "$work/layout.txt" <<'PY'
import re, sys
t = open(sys.argv[1]).read()
labels = re.findall(r"'label': <'([^']*)'>", t)
print(f"{len(labels)} labels; menus: {[l for l in labels if l in ('Kova', 'File', 'Edit', 'Format', 'View')]}")
checked, disabled, own = t.count("'toggle-state': <1>"), t.count("'enabled': <false>"), t.count("'shortcut'")
print(f"checked: {checked}, disabled: {disabled}, own shortcuts: {own}")
print("find rows:", [l for l in labels if l.startswith("Find")])
assert "File" in labels and "View" in labels and "'shortcut'" not in t
PY
id=$(python3 -c "
import re, sys
t = open(sys.argv[1]).read()
m = re.search(r\"\((\d+), \{[^}]*'label': <'New\\\\tCtrl\+N'>\", t)
print(m.group(1) if m else '')" "$work/layout.txt")
[ -n "$id" ] || { echo "no New item" >&2; exit 1; }
gdbus call --session --dest "$service" --object-path "$path" --method com.canonical.dbusmenu.Event \
  -- "$id" clicked "<int32 0>" 0 >/dev/null
sleep 3
title=$(xdotool getwindowname "$win")
echo "after File > New: $title"
case "$title" in Untitled*) ;; *) echo "File > New did not open a document" >&2; exit 1 ;; esac
kova_stop
