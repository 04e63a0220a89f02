#!/usr/bin/env bash
# Drafts offered after a crash, in the real window under Xvfb with openbox, with real processes:
# each round types into a document, kills kova with SIGKILL and starts it again.
#   1. `kova a.md`: the prompt "Unsaved content was found" shows by itself; Restore draft puts the
#      typed text in the tab; a second kill right after it leaves the draft recoverable; Ctrl+S
#      then writes it to a.md.
#   2. a.md changed on disk meanwhile: the prompt says the disk file changed too; Use disk
#      version shows the disk text and the draft's folder goes.
#   3. Save draft as: the draft opens untitled beside a.md and asks for its name.
#   4. Later keeps the draft: File > "Recover unsaved documents…" lists it again.
#   5. An untitled draft, chosen from that list: Discard draft asks first, then its folder is gone.
# Screenshots (light en-US, then dark zh-CN of the prompt and the list) in OUT_DIR. Not part of CI.
#   BENCH_DISPLAY=:46 bench/workspace/recovery_prompt_walk.sh KOVA [OUT_DIR]
set -uo pipefail
kova=$(realpath "${1:?usage: recovery_prompt_walk.sh KOVA [OUT_DIR]}")
work=$(realpath -m "${2:-$(mktemp -d)}")
mkdir -p "$work"
. "$(dirname "$0")/kova_window.sh"
bench_display wm
failures=0
docs="$work/docs"
data="$work/data"
rm -rf "$docs" "$data"
mkdir -p "$docs" "$data"
printf '# Alpha\n\nalpha text\n' >"$docs/a.md"
runtime=$(mktemp -d)
chmod 700 "$runtime"
config() { settings_config themeMode "\"$1\"" interfaceLanguage "\"$2\"" >"$data/config.json"; }
config light en-US

# kova with the walk's data folder; waits for a window whose title starts with $1.
start() {
  local title=$1
  shift
  XDG_RUNTIME_DIR=$runtime KOVA_DATA_DIR="$data" "$kova" "$@" >>"$work/kova.log" 2>&1 &
  pid=$!
  started=$(date +%s%N)
  win=
  for _ in $(seq 200); do
    win=$(xdotool search --onlyvisible --name "^$title" 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { echo "no window $title" >&2; exit 1; }
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool windowactivate --sync "$win" 2>/dev/null || true
  text_x=$((X + WIDTH / 2 - 100)) text_y=$((Y + HEIGHT / 2))
}
crash() {
  sleep 2.5  # the edits reach the recovery folder
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null
}
# Ctrl+Q; with `discard`, the question about an unsaved untitled tab answered Discard. A kova
# still running after 10 s counts as a failure and is killed, so the walk never hangs.
quit() {
  xdotool key ctrl+q
  if [ "${1:-}" = discard ]; then
    sleep 1.5
    answer 1
  fi
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "kova did not quit" >&2
    failures=$((failures + 1))
    kill -KILL "$pid"
  fi
  wait "$pid" 2>/dev/null || true
}
type_at_end() {
  xdotool mousemove "$text_x" "$text_y" click 1
  sleep 0.3
  xdotool key ctrl+End Return
  xdotool type --delay 30 "$1"
}
# A draft's offer never takes the keyboard by itself (nor keys in its first half second): a click on
# its title gives it the keys, as a user does.
prompt_keys() {
  local at word
  # Its title: "Unsaved content was found", or "Recover unsaved documents" when the disk changed too.
  for word in Unsaved Recover; do
    at=$(word_at "$word")
    [ -n "$at" ] && break
  done
  # shellcheck disable=SC2086
  [ -n "$at" ] && xdotool mousemove $at click 1
  sleep 0.6
}
# Answers the prompt from the keyboard: the first Right focuses the first button, each next one moves on.
answer() {
  local i
  prompt_keys
  for ((i = 0; i <= $1; i++)); do xdotool key Right; done
  xdotool key Return
  sleep "${2:-1.5}"
}
# Waits up to 4 s for the prompt; prints how long it took.
wait_prompt() {
  local found=
  for _ in $(seq 80); do
    if [ -n "$(word_at "$1")" ]; then found=1; break; fi
    sleep 0.1
  done
  echo "prompt after $(( ($(date +%s%N) - started) / 1000000 )) ms (window start included)" >&2
  [ -n "$found" ]
}
# Drafts left by ended sessions: the running kova's own folder (its open documents) left out.
drafts() {
  local own=none
  kill -0 "${pid:-0}" 2>/dev/null && own=$pid
  find "$data/kova-sessions" -mindepth 2 -maxdepth 2 -type d -name 'md-*' 2>/dev/null |
    grep -v "/kova-sessions/$own-" | wc -l
}

# ---- 1. Restore draft; a kill right after it; Ctrl+S ----
start a.md "$docs/a.md"
sleep 2
type_at_end "typed one"
crash
check "one draft after the crash" "$([ "$(drafts)" = 1 ] && echo yes || drafts)"
start a.md "$docs/a.md"
check "the prompt shows by itself" "$(wait_prompt Unsaved && echo yes || echo no)"
ocr_step 01-prompt-found "Unsaved content was found" "Use disk version" "Later"
answer 1
ocr_step 02-restored "typed one" "!Unsaved content"
kill -KILL "$pid"; wait "$pid" 2>/dev/null
check "the draft survives a kill right after Restore" "$([ "$(drafts)" -ge 1 ] && echo yes || drafts)"
start a.md "$docs/a.md"
check "it is offered again" "$(wait_prompt Unsaved && echo yes || echo no)"
answer 1
xdotool key ctrl+s
sleep 1.5
check "Ctrl+S wrote the draft to a.md" "$(grep -q 'typed one' "$docs/a.md" && echo yes || cat "$docs/a.md")"
quit

# ---- 2. the disk changed too: Use disk version ----
start a.md "$docs/a.md"
sleep 2
type_at_end "typed two"
crash
printf '# Alpha\n\ndisk text\n' >"$docs/a.md"
start a.md "$docs/a.md"
check "the conflict prompt shows" "$(wait_prompt changed && echo yes || echo no)"
ocr_step 03-prompt-conflict "The file on disk has also changed"
answer 2 2.5
ocr_step 04-disk "disk text" "!typed two"
check "the disk version's draft is gone" "$([ "$(drafts)" = 0 ] && echo yes || drafts)"
quit

# ---- 3. Save draft as ----
start a.md "$docs/a.md"
sleep 2
type_at_end "typed three"
crash
start a.md "$docs/a.md"
wait_prompt Unsaved >/dev/null
answer 0 2
shot "$work/05-saved-as-dialog.png"
xdotool key Escape  # the name is chosen later; the draft stays untitled
sleep 1
ocr_step 05-saved-as "typed three" "Untitled"
quit discard

# ---- 4. Later, then the list; 5. an untitled draft discarded ----
start a.md "$docs/a.md"
sleep 2
type_at_end "typed four"
xdotool key ctrl+n
sleep 1.5
xdotool type --delay 30 'untitled words'
crash
start a.md "$docs/a.md"
wait_prompt Unsaved >/dev/null
prompt_keys
xdotool key Escape
sleep 1
ocr_step 06-later "!Unsaved content"
check "Later kept both drafts" "$([ "$(drafts)" = 2 ] && echo yes || drafts)"
click_word File 0.8
shot "$work/07-file-menu.png"
click_word Recover 1.5
ocr_step 08-chooser "Choose a draft" "Not yet saved to a file"
answer 0
# The coloured buttons read poorly; the confirmation below shows that the third one discards.
ocr_step 09-prompt-untitled "Unsaved content was found" "!Use disk version"
answer 2
ocr_step 10-discard-confirm "Discard unsaved draft" "Keep draft"
answer 1 2
check "the untitled draft's folder is gone" "$([ "$(drafts)" = 1 ] && echo yes || drafts)"
quit

# ---- dark zh-CN: the prompt and the list ----
config dark zh-CN
start a.md "$docs/a.md"
sleep 4
ocr_wait=0 ocr_step 11-prompt-dark-zh
# A window that shows a prompt refuses Ctrl+Q, and the Chinese title is no word the OCR reads to
# click: the walk ends the process itself.
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null || true
echo "failures: $failures"
[ "$failures" = 0 ] && [ "$failed" = 0 ]
