#!/usr/bin/env bash
# The HTML export from the real `kova` window under Xvfb with openbox and xdotool: the resources
# fixture (highlighted code, formulas, diagrams, pictures of each kind) is opened, Ctrl+Shift+E
# shows the save dialog, Return takes the suggested name, and the page written holds the local
# pictures as data URLs, the rendered formulas and diagram, the refused loopback picture with its
# note, and nothing active. The page is then shown by headless Chromium. Not part of CI.
#
#   bench/document_export/export_window_walk.sh KOVA [WORK_DIR]
#
# Leaves the step screenshots in WORK_DIR; exits 1 when a check fails.
set -uo pipefail
kova=$(realpath "${1:?usage: export_window_walk.sh KOVA [WORK_DIR]}")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
here=$(cd "$(dirname "$0")" && pwd)
fixtures="$here/../../tests/document_export/fixtures"
. "$here/../workspace/kova_window.sh"
bench_display wm
check() {  # check NAME yes|what-was-found
  if [ "$2" = yes ]; then echo "ok   $1"; else echo "FAIL $1 ($2)"; failed=1; fi
}
has() { grep -q -- "$2" "$1" && echo yes || echo "no $2"; }

cp "$fixtures/resources.md" "$fixtures/pic.png" "$fixtures/pic.svg" "$work/"
rm -f "$work/resources.html"
kova_config=$(settings_config interfaceLanguage '"en-US"')
kova_start "$work/resources.md"
shot "$work/1-document.png"
xdotool key ctrl+shift+e; sleep 3
shot "$work/2-save-dialog.png"
xdotool key Return
for _ in $(seq 1 40); do [ -s "$work/resources.html" ] && break; sleep 0.5; done
sleep 2
shot "$work/3-exported.png"
page="$work/resources.html"
check "the page was written" "$([ -s "$page" ] && echo yes || echo 'no file')"
if [ -s "$page" ]; then
  check "local PNG embedded" "$(has "$page" "<img src=\"data:image/png;base64,$(base64 -w0 "$work/pic.png")\" alt=\"png\"")"
  check "local SVG embedded" "$(has "$page" '<img src="data:image/svg+xml;base64,[^"]*" alt="svg"')"
  check "formula rendered" "$(has "$page" '<span class="math-block"><img src="data:image/svg+xml')"
  check "diagram rendered" "$(has "$page" '<span class="mermaid"><img src="data:image/svg+xml')"
  check "failed diagram as code" "$(has "$page" '<div class="code-language">mermaid</div>')"
  check "highlighted code" "$(has "$page" '<span style="color:rgba(')"
  check "loopback picture kept as its address" "$(has "$page" '<img src="http://127.0.0.1:9/remote.png"')"
  check "loopback note" "$(has "$page" '部分网络图片指向本机或局域网地址，未下载')"
  check "marker" "$(has "$page" '<span class="resource-missing" title="no-such-file.png">')"
  chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --force-device-scale-factor=1 \
    --window-size=1000,1500 --screenshot="$work/4-page.png" "file://$page" >/dev/null 2>&1
fi
kova_stop
exit $failed
