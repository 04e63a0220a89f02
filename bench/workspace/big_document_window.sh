# The big-document bench's window set-up (source after kova_window.sh, once kova_start ran):
#
#   outline_config  a config.json text (for $kova_config) that wants the floating outline card:
#                   at the bench's 1280 px window the text column gives up room to it, so it
#                   shows from the first frame on (the toolbar's outline button would hide it)
#   outline_read OUT.png
#                   "yes" when the outline card's title is read in the window's right part of a
#                   screenshot, "no" otherwise ("unknown" without tesseract; $ocr_lang as for
#                   ocr_step)
#   pointer_away    moves the pointer off the window, where it hovers nothing
#   wait_indexed [S]
#                   waits (at most S seconds, default 120) until the document's structure index
#                   is complete; before that the scrollbar's places are estimates and page
#                   steps wait on the index, so the places would differ between runs
#   go_middle FILE  the caret to the middle of FILE (the document opened, or the original it
#                   was copied from) by keys alone: the find bar's way to the first plain
#                   paragraph line from the middle on (the scrollbar's middle is an estimate that
#                   differs between runs, and a click in the text may open a block's editor or
#                   switch a structure to source)
#   settled_shot OUT.png [S]
#                   a screenshot once the window has stopped changing (see below)
#
# At the 100 MB document's middle and end the view's place is not the same every run even so,
# however long the shot waits. The end: the pane keeps its windows' tops and its scroll
# distance in single precision, which holds only every 2nd pixel from 16.8 million px down and
# every 4th from 33.6 million, so where the text lands follows from the rounded sum of the
# heights above (measured for the windows laid out so far, estimated for the rest), and which
# windows were laid out depends on timing (seen: the whole view exactly 4 px lower in one run of
# three). The middle: in one run of three the text below a code block is drawn a fraction of a
# pixel apart (the same 7,957 px each time), not yet traced.
# The text has the keyboard focus once the window shows, so Ctrl+End and page steps need no click.

pointer_away() { xdotool mousemove 5 5; }
# settled_shot OUT.png [S]: a screenshot once two taken a second apart differ at most in a
# caret's blink (a band 3 px wide or less), at most S seconds (default 10); says so on
# standard error when the window never settled.
settled_shot() {
  local limit=$((SECONDS + ${2:-10})) ae box
  shot "$1"
  while :; do
    sleep 1
    shot "$1.next.png"
    ae=$(compare -metric AE "$1" "$1.next.png" null: 2>&1 || true)
    box=$(convert "$1" "$1.next.png" -compose difference -composite -threshold 0 -trim -format '%w' info: 2>/dev/null || echo 0)
    mv "$1.next.png" "$1"
    { [ "${ae%% *}" = 0 ] || [ "$box" -le 3 ]; } && return 0
    [ "$SECONDS" -ge "$limit" ] && { echo "$(basename "$1"): still changing after ${2:-10} s ($ae px)" >&2; return 0; }
  done
}
outline_config() { settings_config outlineVisible true "$@"; }
outline_read() {
  command -v tesseract >/dev/null || { echo unknown; return; }
  local crop
  crop=$(mktemp --suffix=.png)
  convert "$1" -crop "400x$((HEIGHT - 130))+$((X + WIDTH - 400))+$((Y + 130))" -resize 200% "$crop"
  if tesseract "$crop" - --psm 11 ${ocr_lang:+-l "$ocr_lang"} 2>/dev/null | tr -d ' ' | grep -qiE 'outline|大纲|大綱|アウトライン'; then
    echo yes
  else
    echo no
  fi
  rm -f "$crop"
}
# The index lives in the data folder's structure store; a copy of it (with its journal, which
# the copy's first read rolls back) is read, so no lock of ours ever meets a write of kova's.
index_state() {
  local db copy state
  db=$(ls "$work"/data/kova-sessions/*/structure-*.sqlite 2>/dev/null | head -1 || true)
  [ -n "$db" ] || { echo none; return; }
  copy=$(mktemp -d)
  cp "$db" "$copy/s.sqlite" 2>/dev/null || true
  cp "$db-journal" "$copy/s.sqlite-journal" 2>/dev/null || true
  state=$(sqlite3 "$copy/s.sqlite" \
    "SELECT CASE WHEN COUNT(*) > 0 AND SUM(state = 'ready' AND indexed = total) = COUNT(*) THEN 'ready' ELSE 'building ' || COALESCE(SUM(indexed), 0) || '/' || COALESCE(SUM(total), 0) END FROM generations" 2>/dev/null || echo unreadable)
  rm -rf "$copy"
  echo "$state"
}
wait_indexed() {
  local limit=$((SECONDS + ${1:-120})) state
  while :; do
    state=$(index_state)
    [ "$state" = ready ] && return 0
    [ "$SECONDS" -ge "$limit" ] && { echo "the index is not complete after ${1:-120} s ($state)" >&2; return 1; }
    sleep 0.5
  done
}
# The find bar: the search text, Enter as often as middle_needle.py says, Escape (the match
# stays selected), Right (the caret at its end, nothing selected).
go_middle() {
  local needle times
  { read -r needle; read -r times; } < <("$(dirname "${BASH_SOURCE[0]}")/middle_needle.py" "$1")
  xdotool key ctrl+f
  sleep 0.5
  xdotool type --delay 20 "$needle"
  sleep 1
  for _ in $(seq "$times"); do
    xdotool key Return
    sleep 0.5
  done
  sleep 1
  xdotool key Escape
  sleep 0.3
  # Where the view stands now depends on the way the matches went; wheeled well above the
  # caret, a step left and back brings the caret in from below by the same rule every run.
  xdotool mousemove "$text_x" "$text_y"
  for _ in $(seq 15); do
    xdotool click 4
    sleep 0.05
  done
  pointer_away
  sleep 0.5
  xdotool key Right Left Right
}
