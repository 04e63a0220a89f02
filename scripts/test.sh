#!/usr/bin/env bash
# Sets everything up, checks that every include in src/ points down, builds the sanitized
# test tree, checks that no test names a path outside the repository and the build, and runs
# every test; without arguments (a whole run) then the short desktop soak of
# the sanitized kova (bench/soak/desktop_soak.py --short) and the writing session walk
# (bench/workspace/writing_session_walk.sh) and moved-caret walk (bench/workspace/moved_caret_walk.py
# --short); KOVA_SOAK=0 leaves them out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/check-includes.sh"
"$root/scripts/check-messages.py"
"$root/scripts/build.sh" test
"$root/scripts/check-test-paths.py"
jobs=$(nproc 2>/dev/null || echo 2)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$root/build/test"
ctest --output-on-failure -j "$jobs" "$@"
if [ $# -eq 0 ] && [ "${KOVA_SOAK:-1}" != 0 ]; then
  python3 "$root/bench/soak/desktop_soak.py" --short --kova "$root/build/test/src/kova"
  # A whole document typed key by key in the rendered view and in source mode, saved and
  # compared byte for byte.
  # The tests ran offscreen; the walk needs the real window.
  env -u QT_QPA_PLATFORM BENCH_DISPLAY=:87 KOVA="$root/build/test/src/kova" \
    "$root/bench/workspace/writing_session_walk.sh"
  # Letters typed right after caret moves and after a click on a status chip, saved whole at the
  # caret in every editor mode.
  env -u QT_QPA_PLATFORM python3 "$root/bench/workspace/moved_caret_walk.py" --short --display :88 \
    --kova "$root/build/test/src/kova"
fi
