# What the settings window walks share, sourced after `here`, `work` (and, when the data folder
# is not "$work/data", `config_file`) are set: the display with its window manager, the failure
# count, screenshots, and reading back what the window stored.
. "$here/../workspace/kova_window.sh"
bench_display wm
export LANG=en_US.UTF-8
failures=0
fail() { echo "FAIL $*" >&2; failures=$((failures + 1)); }
# xwd leaves the settings window (a translucent frameless one) out of the root's picture.
shot() { import -window root "$1"; }
# A key path of config.json as JSON.
config() { python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); v=d
for k in sys.argv[2].split("."): v=v.get(k, {}) if isinstance(v, dict) else {}
print(json.dumps(v, ensure_ascii=False))' "${config_file:-$work/data/config.json}" "$1" 2>/dev/null; }
# A stored setting's JSON value as text (strings bare).
stored() { config "app.settings.$1.value_json" | python3 -c 'import json,sys
v = json.loads(sys.stdin.read())
if isinstance(v, str) and v:
    v = json.loads(v)
print(v if isinstance(v, str) else json.dumps(v))' 2>/dev/null; }
# The settings window's title in a language.
title_of() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]]["settings.windowTitle"])' \
  "$here/../../resources/translations/application.json" "$1"; }
# The settings windows open now (compared here by title: xdotool's regular expressions miss
# multibyte titles under this locale).
settings_window() {
  local w t
  t=$(title_of "$lang")
  for w in $(xdotool search --name ' - Kova$' 2>/dev/null); do
    [ "$(xdotool getwindowname "$w")" = "$t" ] && echo "$w"
  done
  true
}
# Ctrl+, from the document window; the settings window at 1000 x 620 at (400, 150), its origin
# in SX, SY.
open_settings() {
  xdotool windowactivate --sync "$main" 2>/dev/null
  sleep 0.4
  xdotool key ctrl+comma
  sw=
  for _ in $(seq 50); do sw=$(settings_window | head -1); [ -n "$sw" ] && break; sleep 0.1; done
  [ -n "$sw" ] || { fail "no settings window"; return 1; }
  sleep 0.8
  xdotool windowsize "$sw" 1000 620
  xdotool windowmove "$sw" 400 150
  sleep 0.8
  eval "$(xdotool getwindowgeometry --shell "$sw")"
  SX=$X SY=$Y
}
# Navigation entry n (from 0).
page() {
  xdotool mousemove $((SX + 60)) $((SY + 42 + 12 + $1 * 42 + 19)) click 1
  sleep 0.8
}
