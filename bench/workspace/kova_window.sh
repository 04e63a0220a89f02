# Helpers for the scripts that drive the real `kova` window under Xvfb (source this file).
# The caller sets `kova` (the binary) and `work` (a folder for the run's files).
#
#   bench_display [wm]      Xvfb on $BENCH_DISPLAY (default :93) of $BENCH_SCREEN (default
#                           1400x1000x24), openbox too with `wm`; both end with the script
#   kova_start FILE [PAGES] kova on FILE with a fresh data folder (holding $kova_config as its
#                           config.json when set) and runtime folder; sets `pid`,
#                           `win`, X, Y, WIDTH, HEIGHT, `text_x`/`text_y` (a spot in the text
#                           column) and `bar_x`/`bar_y` (the scrollbar); PAGES goes to the frame
#                           profile; `kova_runtime` is its runtime folder (a second `kova`
#                           run with it and the same data folder hands its paths over);
#                           it waits $kova_settle seconds (default 3) after the window shows
#   kova_stop               ends that kova
#   settings_config KEY JSON [KEY JSON]...
#                           a config.json text holding those settings (each value a JSON text),
#                           for $kova_config
#   shot OUT.png            a screenshot of the screen
#   ocr_step NAME WORD...   after $ocr_wait seconds (default 0.6) shoots $work/NAME.png and
#                           checks that tesseract reads each WORD in the window (a WORD
#                           prefixed with "!" must not be read); counts misses in `failures`;
#                           $ocr_lang (e.g. chi_sim+eng) picks tesseract's languages
#   ocr_language LANG       sets $ocr_lang to tesseract's languages for interface language LANG
#   rss_mb PID, ratio A B, json EXPR FILE, read_ms FILE (cat's time to read FILE, warm)
#   bench_corpus KIND MB FILE  writes FILE unless it already holds MB megabytes: `real`
#                           concatenates the Markdown of the system's documentation folders,
#                           `synthetic` is make_synthetic_corpus.sh's document
#   check NAME yes|FOUND     prints "ok   NAME", or "FAIL NAME (FOUND)" and sets `failed=1`
#   saved_is NAME FILE PY    checks that FILE holds, byte for byte, the Python literal PY
#   keys_of TEXT             types TEXT one key event a character (key names, not a string)
#   walk_file NAME TEXT STEP...
#                           writes TEXT (printf %b) to $work/NAME.md, starts kova on it, clicks
#                           into its text (unless $walk_click is 0), runs each STEP — key:K
#                           (xdotool keys), type:T (one event a character), keys:T (keys_of),
#                           word:W (a click on a word read on screen), shot:S ($work/NAME-S.png),
#                           fast:"K1 K2 ..." (xdotool keys, one event each with no pause between:
#                           a fast typist), wait:SECONDS,
#                           clip-html:H / clip-text:T (another program's copy, for a paste) —
#                           then Ctrl+S with shots before and after ($walk_save_wait seconds
#                           apart, default 1), and ends kova
#
# Sourcing it also sets `pid=` and `failed=0` and turns off the sanitizer's leak report at exit
# (a test build's leaks say nothing about a walk).

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
pid=
failed=0
check() {
  if [ "$2" = yes ]; then echo "ok   $1"; else echo "FAIL $1 ($2)"; failed=1; fi
}

saved_is() {
  check "$1" "$(python3 -c "import sys; t=open(sys.argv[1], newline='', encoding='utf-8').read(); w=$3; print('yes' if t==w else ascii(t))" "$2")"
}

keys_of() {
  local text=$1 i c
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    case $c in
      ' ') xdotool key space ;;
      ':') xdotool key colon ;;
      '/') xdotool key slash ;;
      '.') xdotool key period ;;
      *) xdotool key "$c" ;;
    esac
    sleep 0.12
  done
}

# MENU/ROW: opens the title-bar menu MENU with the mouse, shoots it to SHOT and clicks its row ROW
# (words read on screen).
menu_row() {
  local menu=${1%%/*} row=${1#*/} at
  at=$(word_at "$menu")
  if [ -z "$at" ]; then check "the $menu menu is on screen" no; return; fi
  # shellcheck disable=SC2086
  xdotool mousemove $at click 1
  sleep 0.6
  shot "$2"
  click_word "$row" 0.8
}

walk_file() {
  local name=$1 text=$2 step
  shift 2
  printf '%b' "$text" >"$work/$name.md"
  kova_start "$work/$name.md"
  if [ "${walk_click:-1}" != 0 ]; then
    xdotool mousemove "$text_x" "$text_y" click 1
    sleep 0.5
  fi
  for step in "$@"; do
    case $step in
      key:*) xdotool key --delay 120 ${step#key:} ;;
      type:*) LC_ALL=C.UTF-8 xdotool type --delay 90 -- "${step#type:}" ;;
      keys:*) keys_of "${step#keys:}" ;;
      fast:*)
        local k
        for k in ${step#fast:}; do xdotool key "$k"; done ;;
      wait:*) sleep "${step#wait:}" ;;
      word:*) click_word "${step#word:}" 1 ;;
      menu:*) menu_row "${step#menu:}" "$work/$name-menu.png" ;;
      shot:*) shot "$work/$name-${step#shot:}.png" ;;
      # Another program's copy: xclip serves the one type until the next copy.
      clip-html:*) printf '%s' "${step#clip-html:}" | xclip -selection clipboard -t text/html -i ;;
      clip-text:*) printf '%s' "${step#clip-text:}" | xclip -selection clipboard -t UTF8_STRING -i ;;
    esac
    sleep 0.4
  done
  shot "$work/$name-before-save.png"
  xdotool key ctrl+s
  sleep "${walk_save_wait:-1}"
  shot "$work/$name.png"
  kova_stop
}

bench_corpus() {
  local kind=$1 mb=$2 file=$3 dirs tools
  tools=$(cd "$(dirname "${BASH_SOURCE[0]}")/../viewport" && pwd)
  if [ -f "$file" ] && [ "$(stat -Lc %s "$file")" -eq $((mb * 1000000)) ]; then return; fi
  if [ "$kind" = synthetic ]; then
    "$tools/make_synthetic_corpus.sh" "$file" "$mb"
  else
    dirs=$(for d in /usr/share/doc /usr/lib/node_modules /usr/lib/jvm /usr/lib/google-cloud-sdk /usr/src; do
      [ -d "$d" ] && printf '%s:' "$d"; done)
    KOVA_MD_CORPUS_DIRS=${KOVA_MD_CORPUS_DIRS:-${dirs%:}} "$tools/make_corpus.sh" "$file" "$mb"
  fi
}

settings_config() {
  python3 - "$@" <<'PY'
import json, sys
a = sys.argv[1:]
settings = {a[i]: {"value_json": a[i + 1]} for i in range(0, len(a), 2)}
print(json.dumps({"app": {"settings": settings}}, separators=(",", ":"), ensure_ascii=False))
PY
}

bench_display() {
  local display=${BENCH_DISPLAY:-:93}
  # The server of a run that just ended may still hold the display for a moment.
  for _ in $(seq 50); do [ -e "/tmp/.X${display#:}-lock" ] || break; sleep 0.1; done
  Xvfb "$display" -screen 0 "${BENCH_SCREEN:-1400x1000x24}" >/dev/null 2>&1 &
  bench_xvfb=$!
  export DISPLAY=$display
  sleep 1
  bench_wm=
  if [ "${1:-}" = wm ]; then
    openbox >/dev/null 2>&1 &
    bench_wm=$!
    sleep 1
  fi
  trap 'kill ${pid:-} $bench_wm $bench_xvfb 2>/dev/null || true' EXIT
}

# Sets win to the first window xdotool finds with the search words given (for example --name
# "^a.md"), waiting up to 20 s for it; fails when none shows.
wait_window() {
  win=
  for _ in $(seq 200); do
    win=$(xdotool search "$@" 2>/dev/null | head -1 || true)
    [ -n "$win" ] && return 0
    sleep 0.1
  done
  return 1
}

kova_start() {
  local file=$1 name
  name=$(basename "$file")
  rm -rf "$work/data" "$work/open.json" "$work/frames.json"
  mkdir -p "$work/data"
  if [ -n "${kova_config:-}" ]; then printf '%s\n' "$kova_config" >"$work/data/config.json"; fi
  # A private runtime folder: the single-instance socket of another kova running here is not ours.
  local runtime
  runtime=$(mktemp -d)
  chmod 700 "$runtime"
  kova_runtime=$runtime
  XDG_RUNTIME_DIR=$runtime KOVA_DATA_DIR="$work/data" KOVA_OPEN_PROFILE="$work/open.json" KOVA_FRAME_PROFILE="$work/frames.json" \
    KOVA_FRAME_PROFILE_PAGES="${2:-0}" "$kova" "$file" >"$work/kova.log" 2>&1 &
  pid=$!
  wait_window --name "^$name" || { echo "no window for $name" >&2; return 1; }
  sleep "${kova_settle:-3}"
  eval "$(xdotool getwindowgeometry --shell "$win")"
  text_x=$((X + WIDTH / 2 - 100)) text_y=$((Y + HEIGHT / 2))
  # The scrollbar's 12 px at the right edge, clear of the window's 6 px resize band.
  bar_x=$((X + WIDTH - 9)) bar_y=$((Y + HEIGHT / 2))
}

kova_stop() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

shot() { xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$1"; }
ocr_language() {
  case $1 in
    ja-JP) ocr_lang=jpn+eng ;;
    zh-TW) ocr_lang=chi_tra+eng ;;
    zh-CN) ocr_lang=chi_sim+eng ;;
    *) ocr_lang= ;;
  esac
}
ocr_step() {
  local name=$1 text
  shift
  sleep "${ocr_wait:-0.6}"
  shot "$work/$name.png"
  convert "$work/$name.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -resize 200% "$work/ocr-step.png"
  text=$(tesseract "$work/ocr-step.png" - --psm 11 ${ocr_lang:+-l "$ocr_lang"} 2>/dev/null || true)
  # Chinese text comes back with spaces between its characters: compare without spaces.
  [ -n "${ocr_lang:-}" ] && text=$(tr -d ' ' <<<"$text")
  for word in "$@"; do
    [ -n "${ocr_lang:-}" ] && word=${word// /}
    if [ "${word#!}" != "$word" ]; then
      if grep -qF -- "${word#!}" <<<"$text"; then
        echo "$name: \"${word#!}\" still shown" >&2
        failures=$((failures + 1))
      fi
    elif ! grep -qF -- "$word" <<<"$text"; then
      echo "$name: no \"$word\"" >&2
      failures=$((failures + 1))
    fi
  done
  echo "$name.png"
}
# The screen position of the first word read in the window (X, Y, WIDTH, HEIGHT from
# xdotool's geometry) that starts with $1, and a click there, then a pause of $2 s (1.5).
word_at() {
  import -window root "$work/ocr.png"
  convert "$work/ocr.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -resize 200% "$work/ocr-part.png"
  tesseract "$work/ocr-part.png" - --psm 11 tsv 2>/dev/null |
    awk -F'\t' -v w="$1" -v x="$X" -v y="$Y" 'index($12, w) == 1 { printf "%d %d\n", x + ($7 + $9 / 2) / 2, y + ($8 + $10 / 2) / 2; exit }'
}
click_word() {
  local at
  at=$(word_at "$1")
  [ -n "$at" ] || { echo "no \"$1\" to click" >&2; failures=$((failures + 1)); return 1; }
  # shellcheck disable=SC2086
  xdotool mousemove $at click 1
  sleep "${2:-1.5}"
}
rss_mb() { awk '/VmRSS/ {printf "%.0f", $2 / 1024}' "/proc/$1/status"; }
ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }
json() { python3 -c "import json,sys; d=json.load(open(sys.argv[1])); print($1)" "$2"; }
read_ms() {
  cat "$1" >/dev/null
  python3 - "$1" <<'PY'
import subprocess, sys, time
t = time.perf_counter()
subprocess.run(["cat", sys.argv[1]], stdout=subprocess.DEVNULL, check=True)
print(f"{(time.perf_counter() - t) * 1000:.1f}")
PY
}
