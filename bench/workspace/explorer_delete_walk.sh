#!/usr/bin/env bash
# The explorer's permanent delete in the real window (Xvfb + openbox, xdotool through XTEST):
# `kova DIR/keep.md` over a folder of $FILES files (default 3000) that also holds a link to a
# file outside. A click on empty panel space, Down to the folder, Delete, Escape keeps it;
# Delete, Enter removes it, the link's target keeps its bytes and keep.md stays open. Each
# question is shot per theme and language (THEMES, LANGS). Last, the delete of the folder is timed against `find COPY -delete`
# over an identical copy, same run. Usage: explorer_delete_walk.sh [KOVA]; screenshots land in
# $OUT (default /tmp/explorer-delete-walk).
set -u
here=$(cd "$(dirname "$0")" && pwd)
kova=${1:-$here/../../build/test/src/kova}
work=${OUT:-/tmp/explorer-delete-walk}
files=${FILES:-3000}
source "$here/kova_window.sh"
bench_display wm
failures=0

make_docs() {
  rm -rf "$work/docs" "$work/outside" "$work/copy"
  mkdir -p "$work/docs/big/sub" "$work/outside"
  printf '# Keep\n\nkeep text\n' >"$work/docs/keep.md"
  printf 'outside bytes\n' >"$work/outside/target.md"
  (cd "$work/docs/big" && for i in $(seq 1 "$files"); do printf '# %d\n' "$i" >"sub/n$i.md"; done)
  ln -s "$work/outside/target.md" "$work/docs/big/link.md"
  cp -a "$work/docs/big" "$work/copy"
}

# Focus the tree through its empty space, then the first row (the folder).
to_folder() {
  xdotool mousemove "$((X + 120))" "$((Y + HEIGHT - 120))" click 1; sleep 0.8
  xdotool key Down; sleep 0.3
}

for theme in ${THEMES:-light dark}; do
  for lang in ${LANGS:-en-US zh-CN}; do
    make_docs
    kova_config=$(settings_config themeMode "\"$theme\"" interfaceLanguage "\"$lang\"")
    kova_start "$work/docs/keep.md"
    to_folder
    xdotool key Delete; sleep 1.5
    shot "$work/question-$theme-$lang.png"
    xdotool key Escape; sleep 1
    [ -d "$work/docs/big/sub" ] && echo "$theme $lang escape: big/ stays" ||
      { echo "$theme $lang escape: big/ GONE"; failures=$((failures + 1)); }
    to_folder
    start=$(date +%s%N)
    xdotool key Delete; sleep 1.5
    xdotool key Return
    for _ in $(seq 1 200); do [ -e "$work/docs/big" ] || break; sleep 0.05; done
    end=$(date +%s%N)
    sleep 1
    shot "$work/after-$theme-$lang.png"
    if [ ! -e "$work/docs/big" ] && [ "$(cat "$work/outside/target.md")" = "outside bytes" ] &&
      [ -f "$work/docs/keep.md" ]; then
      echo "$theme $lang enter: big/ gone, the link's target keeps its bytes"
    else
      echo "$theme $lang enter: WRONG"; failures=$((failures + 1))
    fi
    xdotool search --name "^keep.md" >/dev/null 2>&1 && echo "$theme $lang keep.md still open" ||
      { echo "$theme $lang keep.md CLOSED"; failures=$((failures + 1)); }
    # Same run: find over the identical copy.
    fstart=$(date +%s%N); find "$work/copy" -delete; fend=$(date +%s%N)
    kova_ms=$(((end - start) / 1000000 - 1500)) find_ms=$(((fend - fstart) / 1000000))
    echo "$theme $lang delete of $files files: kova ${kova_ms} ms (question excluded), find ${find_ms} ms, ratio $(ratio "$kova_ms" "$((find_ms > 0 ? find_ms : 1))")"
    kova_stop
  done
done
echo "screenshots in $work; $failures failures"
