#!/usr/bin/env bash
# Shell sample
set -euo pipefail

NAME="world"
readonly COUNT=3
export PATH="$HOME/bin:$PATH"

greet() {
  local who=${1:-$NAME}
  echo "Hello, ${who}! $(date +%Y) $((COUNT + 1))"
}

for i in $(seq 1 "$COUNT"); do
  if [[ $i -gt 1 && -n "$NAME" ]]; then
    greet "$i" | tr 'a-z' 'A-Z' > /dev/null 2>&1
  elif [ "$i" = 1 ]; then
    echo 'single quoted $NOT'
  fi
done

cat <<EOF2
heredoc with $NAME
EOF2

case "$1" in
  start|run) echo start ;;
  *) echo "usage: $0" >&2; exit 1 ;;
esac
arr=(one two three)
echo "${arr[@]}" ${#arr[@]}
