#!/usr/bin/env bash
# Japanese and Chinese document titles on the home grid's cards in the real `kova` (Xvfb +
# openbox): a data folder with six recent documents whose names run over two lines, kova at
# 1280 px in ja-JP, light. The screenshot and its crop of the cards (OUT/cards.png,
# OUT/cards-crop.png) are for looking at: each title's lines break between phrases.
#   BENCH_DISPLAY=:62 bench/library/card_phrase_wrap_walk.sh KOVA KOVA_TOOL OUT
set -u
kova=$(realpath "${1:?usage: card_phrase_wrap_walk.sh KOVA KOVA_TOOL OUT}")
tool=$(realpath "${2:?usage: card_phrase_wrap_walk.sh KOVA KOVA_TOOL OUT}")
work=$(realpath -m "${3:?usage: card_phrase_wrap_walk.sh KOVA KOVA_TOOL OUT}")
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work/docs" "$work/data"
source "$here/../workspace/kova_window.sh"
bench_display wm

{
  for name in 新しいバージョンがあるか今すぐ確認します 別の組み合わせを選んでください 大きな文書もなめらかに書いて読める \
    首頁記錄檔已損毀並新建了首頁記錄 起動時に新しいバージョンを確認します 今日は天気ですので散歩に出かけます; do
    printf '# %s\n\n本文です。\n' "$name" >"$work/docs/$name.md"
    echo "open $work/docs/$name.md"
  done
} | "$tool" library --data "$work/data" >"$work/seed.log"

printf '%s\n' "$(settings_config themeMode '"light"' interfaceLanguage '"ja-JP"')" >"$work/data/config.json"
runtime=$(mktemp -d)
chmod 700 "$runtime"
XDG_RUNTIME_DIR=$runtime KOVA_DATA_DIR="$work/data" "$kova" >"$work/kova.log" 2>&1 &
pid=$!
wait_window --onlyvisible --name "^Kova$" || { echo "FAIL no home window" >&2; kill "$pid"; exit 1; }
xdotool windowsize "$win" 1280 900
sleep 3
X=$(xwininfo -id "$win" | awk '/Absolute upper-left X/ {print $4}')
Y=$(xwininfo -id "$win" | awk '/Absolute upper-left Y/ {print $4}')
shot "$work/cards.png"
convert "$work/cards.png" -crop "1280x900+$X+$Y" +repage "$work/cards-crop.png"
xdotool key ctrl+q
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
echo "ok"
