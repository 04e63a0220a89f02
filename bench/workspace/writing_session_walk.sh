#!/bin/bash
# A whole document typed from an empty file in the real window, each key its own XTEST event:
# headings, paragraphs, a nested list, a task list, a quote, a fenced code block with its
# language, a table, a rule, inline and display formulas, a footnote, Persian text with U+200C
# and an emoji joined by U+200D. Once in the rendered view and once in source mode, each ended by
# Ctrl+S; the saved bytes are compared with the Markdown meant, and the first difference shown.
# Screenshots stay in the run folder.
#
#   bench/workspace/writing_session_walk.sh [rendered|source]...   (both by default)
set -u
here=$(cd "$(dirname "$0")" && pwd)
kova=${KOVA:-$here/../../build/release/src/kova}
work=$(mktemp -d)
BENCH_DISPLAY=${BENCH_DISPLAY:-:93}
source "$here/kova_window.sh"
bench_display wm
export LANG=en_US.UTF-8
kova_config=$(settings_config interfaceLanguage '"en-US"')
fence='```'
persian=$'Persian: \u0645\u06cc\u200c\u0631\u0648\u0645 and \U0001F468\u200d\U0001F469\u200d\U0001F467 family.'
intended="# Writing session

A first paragraph with **bold** and *emphasis*.

- apples
- pears
  - green pears
- plums

Tasks:

- [ ] buy milk
- [ ] write notes

> A quote to remember.

${fence}py
print(1)
${fence}

| Name | Qty |
| --- | --- |
| tea | 2 |

---

Inline \$x^2\$ here.

\$\$
a+b
\$\$

A note[^1].

$persian

[^1]: The footnote.
"

# Each step one xdotool call: t:TEXT types TEXT one key event a character, k:KEY presses KEY.
rendered_steps=(
  "t:# Writing session" k:Return
  "t:A first paragraph with **bold** and *emphasis*." k:Return
  "t:- apples" k:Return t:pears k:Return k:Tab "t:green pears" k:Return k:shift+Tab t:plums k:Return k:Return
  t:Tasks: k:Return
  "t:- [ ] buy milk" k:Return "t:write notes" k:Return k:Return
  "t:> A quote to remember." k:Return k:Return
  "t:${fence}py" k:Return "t:print(1)" k:Down
  # The table: one body row of two columns chosen in the size picker, then its cells by Tab.
  k:ctrl+shift+t k:Up k:Up k:Left k:Left k:Return t:Name k:Tab t:Qty k:Tab t:tea k:Tab t:2 k:Down
  t:--- k:Return
  "t:Inline \$x^2\$ here." k:Return
  "t:\$\$" k:Return t:a+b k:Down
  "t:A note[^1]." k:Return
  "t:$persian" k:Return
  "t:[^1]: The footnote."
)
# Source mode types the Markdown as it stands; Enter continues a list or quote by itself and
# Enter on the empty continuation ends it.
source_steps=(
  "t:# Writing session" k:Return k:Return
  "t:A first paragraph with **bold** and *emphasis*." k:Return k:Return
  "t:- apples" k:Return t:pears k:Return k:Tab "t:green pears" k:Return k:shift+Tab t:plums k:Return k:Return
  t:Tasks: k:Return k:Return
  "t:- [ ] buy milk" k:Return "t:write notes" k:Return k:Return
  "t:> A quote to remember." k:Return k:Return
  "t:${fence}py" k:Return "t:print(1)" k:Return "t:$fence" k:Return k:Return
  "t:| Name | Qty |" k:Return "t:| --- | --- |" k:Return "t:| tea | 2 |" k:Return k:Return
  t:--- k:Return k:Return
  "t:Inline \$x^2\$ here." k:Return k:Return
  "t:\$\$" k:Return t:a+b k:Return "t:\$\$" k:Return k:Return
  "t:A note[^1]." k:Return k:Return
  "t:$persian" k:Return k:Return
  "t:[^1]: The footnote." k:Return
)

# The first difference between the saved file and the intended text: byte offset, line and
# both sides around it.
first_difference() {  # FILE
  INTENDED=$intended python3 - "$1" <<'PY'
import os, sys
got = open(sys.argv[1], "rb").read()
want = os.environ["INTENDED"].encode()
if got == want:
    print("same")
    sys.exit(0)
at = next((i for i in range(min(len(got), len(want))) if got[i] != want[i]), min(len(got), len(want)))
line = want[:at].count(b"\n") + 1
show = lambda b: repr(b[max(at - 30, 0):at + 40].decode("utf-8", "replace"))
print(f"byte {at}, line {line}: saved {show(got)} intended {show(want)}")
PY
}
# Every differing line, for the run's log.
line_differences() {  # FILE
  INTENDED=$intended python3 - "$1" <<'PY'
import difflib, os, sys
got = open(sys.argv[1], "rb").read().decode("utf-8", "replace").splitlines(keepends=True)
want = os.environ["INTENDED"].splitlines(keepends=True)
for line in difflib.unified_diff(want, got, "intended", "saved", n=0):
    if not line.startswith("@@"):
        print("  " + repr(line))
PY
}

session() {  # MODE
  local mode=$1 file="$work/$1.md" n=0 step
  : >"$file"
  kova_start "$file"
  xdotool mousemove "$text_x" "$text_y" click 1
  sleep 0.5
  if [ "$mode" = source ]; then
    xdotool key ctrl+e
    sleep 1
  fi
  local -n steps="${mode}_steps"
  for step in "${steps[@]}"; do
    case $step in
      k:*) xdotool key "${step#k:}" ;;
      # xdotool reads the text in the locale's encoding.
      t:*) LC_ALL=C.UTF-8 xdotool type --delay 60 -- "${step#t:}" ;;
    esac
    sleep 0.3
    n=$((n + 1))
    # A look at the window every few steps.
    [ $((n % 12)) -eq 0 ] && shot "$work/$mode-step$n.png"
  done
  shot "$work/$mode-before-save.png"
  xdotool key ctrl+s
  sleep 1.5
  shot "$work/$mode-saved.png"
  kova_stop
  local diff
  diff=$(first_difference "$file")
  check "$mode: the saved file is the intended Markdown" "$([ "$diff" = same ] && echo yes || echo "$diff")"
  [ "$diff" = same ] || line_differences "$file"
}

modes=("$@")
[ ${#modes[@]} -gt 0 ] || modes=(rendered source)
for m in "${modes[@]}"; do session "$m"; done
echo "files and screenshots in $work"
exit $failed
