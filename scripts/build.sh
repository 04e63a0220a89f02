#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh <release|test> [cmake --build args...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
shift || true
jobs=$(nproc 2>/dev/null || echo 2)
case "$kind" in
  release)
    dir="$root/build/release"
    flags=(-DCMAKE_BUILD_TYPE=Release -DKOVA_BUILD_TESTS=OFF -DKOVA_BUILD_BENCH=OFF) ;;
  test)
    dir="$root/build/test"
    flags=(-DCMAKE_BUILD_TYPE=Debug -DKOVA_SANITIZE=ON -DKOVA_BUILD_TESTS=ON -DKOVA_BUILD_BENCH=ON) ;;
  bench)
    dir="$root/build/bench"
    flags=(-DCMAKE_BUILD_TYPE=Release -DKOVA_BUILD_TESTS=OFF -DKOVA_BUILD_BENCH=ON) ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}"
fi
cmake --build "$dir" -j "$jobs" "$@"
