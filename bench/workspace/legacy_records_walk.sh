#!/usr/bin/env bash
# The earlier generation's records on the first start, in the real window under Xvfb with
# openbox. The data folder holds an earlier config.json (one workspace: a.md with a dirty inline
# draft beside b.md at 30 %) and a draft file in `drafts`.
#   1. `kova-tool legacy drafts` lists both drafts.
#   2. The first start imports the workspace: the layouts file says "legacy_imported" and holds
#      the pair at 0.3, a.md carrying the inline draft's session key.
#   3. The next start: the chooser lists both as "旧版 · ..."; "Restore last workspace" shows the
#      inline draft's text beside b.md; the file draft restored from the chooser opens untitled.
#   4. After that neither is offered, in the chooser or by `kova-tool legacy drafts`.
#   5. A kill -9 right after Restore in a copy of the folder leaves the draft offered again.
#   6. 33 draft files: the chooser shows the latest 32 of 33; Discard of one asks with the
#      earlier generation's wording and leaves its file where it was.
#   The SHA-256 of every earlier file is the same at the end as at the start.
# Screenshots light en-US, then dark zh-CN, in OUT_DIR. Not part of CI.
#   BENCH_DISPLAY=:46 bench/workspace/legacy_records_walk.sh KOVA KOVA_TOOL [OUT_DIR]
set -uo pipefail
kova=$(realpath "${1:?usage: legacy_records_walk.sh KOVA KOVA_TOOL [OUT_DIR]}")
tool=$(realpath "${2:?usage: legacy_records_walk.sh KOVA KOVA_TOOL [OUT_DIR]}")
work=$(realpath -m "${3:-$(mktemp -d)}")
mkdir -p "$work"
. "$(dirname "$0")/kova_window.sh"
bench_display wm
failures=0
docs="$work/docs"
rm -rf "$docs" "$work"/data*
mkdir -p "$docs"
printf '# Alpha\n\nalpha on disk\n' >"$docs/a.md"
printf '# Bravo\n\nbravo on disk\n' >"$docs/b.md"
runtime=$(mktemp -d)
chmod 700 "$runtime"

# An earlier data folder $1 with theme $2 and language $3; $4 draft files besides the workspace's.
fixture() {
  mkdir -p "$1/drafts"
  printf '# Loose\n\nloose draft words\n' >"$1/drafts/old1.md"
  local i
  for ((i = 2; i <= ${4:-1}; i++)); do printf 'draft %d\n' "$i" >"$1/drafts/old$i.md"; done
  python3 - "$1" "$2" "$3" "$docs" <<'PY'
import json, sys
data, theme, lang, docs = sys.argv[1:]
record = {"version": 2, "activeItemId": "i1", "tabs": [
    {"id": "t1", "nativePath": docs + "/a.md", "fileName": "a.md",
     "markdown": "# Alpha\n\nlegacy inline words\n", "dirty": True},
    {"id": "t2", "nativePath": docs + "/b.md", "fileName": "b.md"}],
  "items": [{"id": "i1", "kind": "comparison", "leftTabId": "t1", "rightTabId": "t2", "leftPercent": 30}]}
settings = {"themeMode": {"value_json": json.dumps(theme)}, "interfaceLanguage": {"value_json": json.dumps(lang)},
            "workspaceTabs": {"value_json": json.dumps(record), "updated_at": 3}}
json.dump({"app": {"settings": settings}}, open(data + "/config.json", "w"))
PY
}
earlier_sums() { (cd "$1" && sha256sum config.json drafts/*); }

start() {
  XDG_RUNTIME_DIR=$runtime KOVA_DATA_DIR="$data" "$kova" "$@" >>"$work/kova.log" 2>&1 &
  pid=$!
  win=
  for _ in $(seq 200); do
    win=$(xdotool search --onlyvisible --name "^Kova" 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { echo "no window" >&2; exit 1; }
  sleep 3
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool windowactivate --sync "$win" 2>/dev/null || true
}
answer() {
  local i
  for ((i = 0; i <= $1; i++)); do xdotool key Right; done
  xdotool key Return
  sleep "${2:-1.5}"
}
# Ctrl+Q, each question about an unsaved tab answered Discard; a kova still running is a failure.
quit() {
  xdotool key ctrl+q
  local i
  for i in 1 2 3; do
    sleep 1.5
    kill -0 "$pid" 2>/dev/null || break
    answer 1 0.2
  done
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "kova did not quit" >&2
    failures=$((failures + 1))
    kill -KILL "$pid"
  fi
  wait "$pid" 2>/dev/null || true
}
# File > "Recover unsaved documents…"; the places found by reading the English menu are kept
# for the Chinese one, which tesseract here cannot read.
file_at= recover_at=
chooser() {
  [ -n "$file_at" ] || file_at=$(word_at File)
  # shellcheck disable=SC2086
  xdotool mousemove $file_at click 1
  sleep 0.8
  [ -n "$recover_at" ] || recover_at=$(word_at Recover)
  [ -n "$recover_at" ] || { echo "no Recover row" >&2; failures=$((failures + 1)); return 1; }
  # shellcheck disable=SC2086
  xdotool mousemove $recover_at click 1
  sleep "${1:-1.5}"
}
drafts_listed() { "$tool" legacy --data "$data" drafts | grep -c '"session"'; }
layouts_py() { python3 -c "import json; b = json.load(open('$data/kova-tab-layouts-v1.json')); $1"; }

# ---- 1. the earlier drafts as the tool lists them ----
data="$work/data"
fixture "$data" light en-US
before=$(earlier_sums "$data")
"$tool" legacy --data "$data" drafts >"$work/drafts.jsonl"
check "the tool lists both drafts" "$([ "$(grep -c '"kind":"inline"' "$work/drafts.jsonl")$(grep -c '"kind":"file"' "$work/drafts.jsonl")" = 11 ] && echo yes || cat "$work/drafts.jsonl")"
inline=$(python3 -c "import json; print([json.loads(l) for l in open('$work/drafts.jsonl') if '\"inline\"' in l][0]['session'])")

# ---- 2. the first start imports the workspace ----
start
ocr_step 01-home "Restore last workspace"
check "the layouts file says the import ran" "$(layouts_py "print('yes' if b['legacy_imported'] else b)")"
check "the pair at 0.3 with a.md's inline draft" "$(layouts_py "
w = b['windows'][-1]; p = [i['Pair'] for i in w['items'] if 'Pair' in i]
a = [d for d in w['documents'].values() if d['path'] == '$docs/a.md']
print('yes' if p and abs(p[0]['ratio'] - 0.3) < 1e-6 and a and a[0]['session'] == '$inline' else w)")"
quit

# ---- 3. the chooser, the restore, the file draft ----
start
chooser
# The rows start with "旧版 · ", which tesseract here cannot read: their second lines can.
ocr_step 02-chooser "Choose a draft" "docs/a.md" "Not yet saved to a file"
xdotool key Escape
sleep 1
click_word Restore 3
# The disk file was never confirmed as the draft's base: the window asks before any save.
ocr_step 03-restored "External file changed"
answer 3  # Ignore
ocr_step 03-pair "legacy inline words" "bravo on disk" "!External file changed"
chooser
ocr_step 04-chooser-after "Not yet saved to a file" "!docs/a.md"
answer 0
ocr_step 05-prompt-legacy "Unsaved content was found"
answer 1 2
ocr_step 06-file-draft "loose draft words"
quit

# ---- 4. neither is offered again ----
check "the tool lists no draft" "$([ "$(drafts_listed)" = 0 ] && echo yes || drafts_listed)"
start
chooser 0.2
ocr_wait=0 ocr_step 07-nothing-left "There are no unsaved documents" "!Not yet saved"
quit
after=$(earlier_sums "$data")
check "the earlier files are unchanged" "$([ "$before" = "$after" ] && echo yes || diff <(echo "$before") <(echo "$after"))"

# ---- 5. a kill right after Restore leaves the draft recoverable ----
data="$work/data-kill"
fixture "$data" light en-US
before=$(earlier_sums "$data")
start
chooser
xdotool key Right Right Return  # the second row: old1
sleep 1.5
xdotool key Right Right Return  # Restore draft
kill -KILL "$pid"
wait "$pid" 2>/dev/null
start
chooser
ocr_step 08-offered-again "Not yet saved to a file"
xdotool key Escape
sleep 1
quit
after=$(earlier_sums "$data")
check "a kill changes no earlier file" "$([ "$before" = "$after" ] && echo yes || diff <(echo "$before") <(echo "$after"))"

# ---- 6. more drafts than the chooser shows; Discard of one ----
data="$work/data-many"
fixture "$data" light en-US 33
before=$(earlier_sums "$data")
start
chooser
ocr_step 09-chooser-more "32 of 34 drafts"
answer 1  # a draft file without a document (a.md's draft is the newest row)
answer 2
ocr_step 10-discard-legacy "original legacy records are kept"
answer 1 2
check "a discarded earlier draft is no longer listed" "$([ "$(drafts_listed)" = 33 ] && echo yes || drafts_listed)"
quit
after=$(earlier_sums "$data")
check "Discard changes no earlier file" "$([ "$before" = "$after" ] && echo yes || diff <(echo "$before") <(echo "$after"))"

# ---- dark zh-CN: the chooser (32 of 34) and the restored pair ----
data="$work/data-dark"
fixture "$data" dark zh-CN 33  # more drafts than the chooser shows
start
chooser
ocr_wait=0 ocr_step 11-chooser-dark-zh "docs/a.md"
xdotool key Escape
sleep 1
shot "$work/12-home-dark-zh.png"
# "恢复上次工作区": the fourth button from the right of the home screen's header, 378 px from
# the window's right edge in this window (tesseract here reads no Chinese).
xdotool mousemove $((X + WIDTH - 378)) $((Y + 71)) click 1
sleep 3
ocr_wait=0 ocr_step 13-restored-dark-zh "legacy inline words" "bravo on disk"
answer 3
quit
echo "failures: $failures"
[ "$failures" = 0 ] && [ "$failed" = 0 ]
