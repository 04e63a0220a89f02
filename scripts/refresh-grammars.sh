#!/usr/bin/env bash
# Refreshes resources/grammars/ from the npm package tm-grammars (installed on demand
# into a scratch folder; the build never needs Node). Usage: scripts/refresh-grammars.sh [scratch-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=${1:-${TMPDIR:-/tmp}/kova-grammars}
mkdir -p "$scratch"
if [ ! -d "$scratch/node_modules/tm-grammars" ]; then
  (cd "$scratch" && { [ -f package.json ] || npm init -y >/dev/null; } && npm install --no-audit --no-fund tm-grammars >/dev/null)
fi
node "$root/scripts/refresh-grammars.mjs" "$scratch" "$root/resources/grammars"
