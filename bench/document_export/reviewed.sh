# The reviewed-picture check of the page-shot scripts (source this file; the caller sets `here`,
# `update` and `failed`).
#
#   against_reviewed PNG NAME   with update=--update copies PNG to reviewed/NAME; otherwise
#                               prints how many pixels differ from reviewed/NAME and sets
#                               failed=1 above 0.5 % of them (or when the compare fails)
against_reviewed() {
  local png=$1 name=$2 reviewed="$here/reviewed/$2" diff total w h
  if [ "$update" = --update ]; then
    mkdir -p "$here/reviewed"
    cp "$png" "$reviewed"
    echo "wrote $reviewed"
    return
  fi
  diff=$(compare -metric AE -fuzz 10% "$png" "$reviewed" null: 2>&1 || true)
  read -r w h < <(identify -format '%w %h\n' "$png")
  total=$((w * h))
  echo "$name: $diff of $total pixels differ"
  if [ "${diff%%.*}" -gt $((total / 200)) ] 2>/dev/null || ! [[ "$diff" =~ ^[0-9] ]]; then failed=1; fi
}
