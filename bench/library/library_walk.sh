#!/usr/bin/env bash
# The shared document library in the real window (Xvfb + openbox, xdotool through XTEST):
# 1. A data folder whose config.json holds the earlier generation's recent list (250 files and
#    a folder): `kova docs/a.md` started and quit with Ctrl+Q; document-library.sqlite3, read
#    back with Python's sqlite3, holds the import marker, the folder, a.md and the newest
#    legacy files, 200 documents in all.
# 2. Two windows: the first shows docs/, Ctrl+Shift+N opens a second one and a further
#    `kova docs/sub` hands that folder to it; the second window's tree root menu marks sub/ a
#    favourite; the first window's menu on its row sub then offers to remove it from favourites.
#
# Usage: library_walk.sh [KOVA] with BENCH_DISPLAY; screenshots land in $OUT (default
# /tmp/library-walk). Exits 1 when a check failed.
set -u
here=$(cd "$(dirname "$0")" && pwd)
kova=${1:-$here/../../build/test/src/kova}
work=${OUT:-/tmp/library-walk}
rm -rf "$work"
mkdir -p "$work/docs/sub"
printf '# Alpha\n\nalpha text\n' >"$work/docs/a.md"
printf '# Beta\n' >"$work/docs/b.md"
source "$here/../workspace/kova_window.sh"
bench_display wm
shot() { import -window root "$1"; }

# The earlier recent list beside the interface settings: 250 files with rising stamps, one folder.
kova_config=$(python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
entries = [{"entry_type": "file", "path": f"/legacy/notes/f{i:03}.md", "opened_at": 1600000000 + i} for i in range(250)]
entries.append({"entry_type": "folder", "path": f"{work}/legacy-folder", "opened_at": 1650000000})
settings = {"interfaceLanguage": {"value_json": '"en-US"'}, "themeMode": {"value_json": '"light"'},
            "documentNavigationLayout": {"value_json": '"left-tabs"'}}
print(json.dumps({"app": {"settings": settings}, "recent": {"entries": entries}}))
PY
)

# 1. The import, read back after a quit.
kova_start "$work/docs/a.md"
shot "$work/1-started.png"
xdotool key ctrl+q
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && { echo "kova did not quit" >&2; kova_stop; }
wait "$pid" 2>/dev/null
read_back=$(python3 - "$work/data/document-library.sqlite3" "$work" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
work = sys.argv[2]
q = lambda sql, *a: db.execute(sql, a).fetchall()
marker = q("SELECT count(*) FROM migrations WHERE name='legacy-recent-v1'")[0][0]
docs = q("SELECT path FROM entries WHERE folder=0 ORDER BY opened DESC, path")
folder = q("SELECT count(*) FROM entries WHERE folder=1 AND path=?", f"{work}/legacy-folder")[0][0]
paths = [p for (p,) in docs]
a_md = f"{work}/docs/a.md" in paths
legacy = [p for p in paths if p.startswith("/legacy/")]
newest = legacy == [f"/legacy/notes/f{i:03}.md" for i in range(249, 249 - len(legacy), -1)]
ok = marker == 1 and folder == 1 and a_md and len(paths) == 200 and len(legacy) == 199 and newest
print(f"marker {marker}, legacy folder {folder}, a.md {a_md}, documents {len(paths)}, legacy {len(legacy)} "
      f"(newest first {newest}), integrity {q('PRAGMA integrity_check')[0][0]}")
sys.exit(0 if ok else 1)
PY
)
status=$?
echo "$read_back"
check "the earlier recent list came along once" "$([ $status -eq 0 ] && echo yes || echo "$read_back")"

# 2. Two windows, one favourite.
kova_config=$(settings_config interfaceLanguage '"en-US"' themeMode '"light"' documentNavigationLayout '"left-tabs"')
kova_start "$work/docs/a.md"
first=$win
xdotool key ctrl+shift+n
sleep 2.5
other=
for w in $(xdotool search --onlyvisible --name '^Kova$' 2>/dev/null); do [ "$w" != "$first" ] && other=$w; done
check "a second window opened" "$([ -n "$other" ] && echo yes || echo none)"
# The active (new) window opens the folder a further kova hands over: docs/sub, which the first
# window lists as a row under its root docs.
XDG_RUNTIME_DIR=$kova_runtime KOVA_DATA_DIR="$work/data" "$kova" "$work/docs/sub" >>"$work/second.log" 2>&1
sleep 2.5
# Side by side: the first on the left, the second on the right.
xdotool windowsize "$first" 690 960 windowmove "$first" 0 0
xdotool windowsize "$other" 690 960 windowmove "$other" 705 0
sleep 1.5
shot "$work/2-two-windows.png"

# Opens the menu of a window's tree row (0 the root, 1 the first row under it, 30 px apart);
# the menu's items are 29 px tall under a 5 px margin.
row_menu() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  row_y=$((Y + 139 + 30 * $2))
  xdotool windowactivate --sync "$1" 2>/dev/null
  sleep 0.5
  xdotool mousemove "$((X + 80))" "$row_y"
  sleep 0.4
  xdotool click 3
  sleep 1
}
menu_text() {  # NAME: shoots the screen and reads the part of the window where the menu opened
  shot "$work/$1.png"
  convert "$work/$1.png" -crop "400x320+$X+$row_y" -resize 200% "$work/$1-menu.png"
  tesseract "$work/$1-menu.png" - --psm 11 2>/dev/null | tr '\n' ' '
}

row_menu "$first" 1
text=$(menu_text 3-first-before)
xdotool key Escape
sleep 0.5
check "before: the first window's menu on sub offers to add it" \
  "$(grep -q 'Add folder to favorites' <<<"$text" && echo yes || echo "$text")"

row_menu "$other" 0
text=$(menu_text 4-second-menu)
check "the second window's root menu offers to add sub" "$(grep -q 'Add folder to favorites' <<<"$text" && echo yes || echo "$text")"
xdotool mousemove "$((X + 120))" "$((row_y + 5 + 29 * 2 + 15))"
sleep 0.3
xdotool click 1
sleep 1.5

row_menu "$first" 1
text=$(menu_text 5-first-after)
xdotool key Escape
check "the favourite set in the second window shows in the first" \
  "$(grep -q 'Remove folder from favorites' <<<"$text" && echo yes || echo "$text")"
favorite=$(python3 -c "import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute('SELECT path, folder FROM favorites').fetchall())" \
  "$work/data/document-library.sqlite3")
echo "stored favourites: $favorite"
xdotool key ctrl+q
sleep 2
kova_stop
echo "screenshots: $work/*.png"
exit $failed
