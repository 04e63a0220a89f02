#!/usr/bin/env bash
# The window's questions answered by keys alone, in the real window under Xvfb with openbox
# (xdotool through XTEST). The close question of an edited a.md (Ctrl+W): Shift+Down then Enter
# is Cancel (a.md stays open, its file unchanged); Tab, Tab shows the ring on the second button
# and Enter discards (the file still unchanged). The explorer's delete question over a-gone.md:
# Tab then Enter, Escape, and Tab, Tab, Shift+Tab then Enter keep the file; Shift+Tab then Enter
# deletes it. Each theme and language of THEMES and LANGS; screenshots land in OUT_DIR.
# Not part of CI.
#   BENCH_DISPLAY=:35 bench/workspace/dialog_keys_walk.sh KOVA [OUT_DIR]
set -u
kova=$(realpath "${1:?usage: dialog_keys_walk.sh KOVA [OUT_DIR]}")
work=$(realpath -m "${2:-$(mktemp -d)}")
mkdir -p "$work"
. "$(dirname "$0")/kova_window.sh"
bench_display wm
failures=0
keys() { for k in "$@"; do xdotool key "$k"; sleep 0.25; done; }
expect() {
  if [ "$2" = yes ]; then echo "ok   $1"; else echo "FAIL $1"; failures=$((failures + 1)); fi
}
is_open() { xdotool search --name "^$1" >/dev/null 2>&1 && echo yes || echo no; }

for theme in ${THEMES:-light dark}; do
  for lang in ${LANGS:-en-US zh-CN}; do
    tag="$theme-$lang"
    kova_config=$(settings_config themeMode "\"$theme\"" interfaceLanguage "\"$lang\"")

    # The close question.
    rm -rf "$work/docs"
    mkdir -p "$work/docs"
    printf '# Keep\n\nkeep text\n' >"$work/docs/a.md"
    cp "$work/docs/a.md" "$work/a.orig"
    kova_start "$work/docs/a.md"
    xdotool windowactivate --sync "$win" 2>/dev/null || true
    xdotool mousemove "$text_x" "$text_y" click 1
    sleep 0.3
    keys End
    xdotool type --delay 80 ' edited'
    sleep 0.5
    keys ctrl+w
    sleep 0.8
    shot "$work/close-$tag-asked.png"
    keys shift+Down
    shot "$work/close-$tag-shift-down.png"
    keys Return
    sleep 1
    expect "$tag close: Shift+Down, Enter keeps a.md open" "$(is_open a.md)"
    cmp -s "$work/docs/a.md" "$work/a.orig" && same=yes || same=no
    expect "$tag close: Shift+Down, Enter leaves a.md unchanged on disk" "$same"
    keys ctrl+w
    sleep 0.8
    keys Tab Tab
    sleep 0.4
    shot "$work/close-$tag-tab-tab.png"
    keys Return
    sleep 1.2
    shot "$work/close-$tag-discarded.png"
    [ "$(is_open a.md)" = no ] && gone=yes || gone=no
    expect "$tag close: Tab, Tab, Enter discards (a.md closed)" "$gone"
    cmp -s "$work/docs/a.md" "$work/a.orig" && same=yes || same=no
    expect "$tag close: discarding leaves a.md unchanged on disk" "$same"
    kova_stop

    # The explorer's delete question.
    rm -rf "$work/docs"
    mkdir -p "$work/docs"
    printf '# Keep\n\nkeep text\n' >"$work/docs/keep.md"
    printf 'gone\n' >"$work/docs/a-gone.md"
    kova_start "$work/docs/keep.md"
    xdotool windowactivate --sync "$win" 2>/dev/null || true
    # The tree through its empty space, then its first row (a-gone.md).
    ask_delete() {
      xdotool mousemove "$((X + 120))" "$((Y + HEIGHT - 120))" click 1
      sleep 0.8
      keys Down Delete
      sleep 1
    }
    step=0
    for seq in "Tab Return" "Escape" "Tab Tab shift+Tab Return"; do
      step=$((step + 1))
      ask_delete
      # shellcheck disable=SC2086
      set -- $seq
      while [ $# -gt 1 ]; do keys "$1"; shift; done
      shot "$work/delete-$tag-$step.png"
      keys "$1"
      sleep 1
      [ -f "$work/docs/a-gone.md" ] && kept=yes || kept=no
      expect "$tag delete: $seq keeps a-gone.md" "$kept"
    done
    ask_delete
    keys shift+Tab
    shot "$work/delete-$tag-shift-tab.png"
    keys Return
    for _ in $(seq 1 40); do [ -e "$work/docs/a-gone.md" ] || break; sleep 0.05; done
    [ -e "$work/docs/a-gone.md" ] && deleted=no || deleted=yes
    expect "$tag delete: Shift+Tab, Enter deletes a-gone.md" "$deleted"
    expect "$tag delete: keep.md stays open" "$(is_open keep.md)"
    kova_stop
  done
done
echo "screenshots in $work; $failures failures"
[ "$failures" -eq 0 ]
