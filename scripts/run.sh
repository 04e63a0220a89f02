#!/usr/bin/env bash
# Sets everything up, builds Kova optimised and starts it with the given paths.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" release --target kova
exec "$root/build/release/src/kova" "$@"
