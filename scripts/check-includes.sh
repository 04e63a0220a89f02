#!/usr/bin/env bash
# Fails when a folder of src/ includes a header of a folder that comes later in the order
# below (lowest first; the README's layout order). A nested folder listed here is a level
# of its own; any other file belongs to the nearest listed folder above it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/src"

order=(
  common
  platform
  records
  text_document
  framework
  i18n
  assets
  app
  objects
  tables
  structure
  kova_mark
  images
  image_import
  image_upload
  structure_index
  folder_explorer
  document_session
  themes
  components
  workspace_surface
  emoji_picker
  markdown_lint
  writing_stats
  viewport
  text_layout
  document_host
  markdown
  editing
  document_render
  embeds
  document_export
  editor_view
  print_page
  window_panes
  quick_insert_panel
  pane_view
  shortcuts
  chrome
  popovers
  shell
  library
  tree_drag
  home
  comparison
  document_transitions
  explorer_panel
  export_flow
  workspace_panels
  window_record
  workspace
  settings_window
  startup
)

declare -A rank
for i in "${!order[@]}"; do rank[${order[$i]}]=$i; done

failed=0
# The README's layout section lists the same folders in the same order.
readme=$(sed -n '/^## Layout/,/^## /s#^- `src/\([^`]*\)/`.*#\1#p' "$root/README.md" | tr '\n' ' ')
if [ "$readme" != "${order[*]} " ]; then
  echo "the folders of README.md's layout section differ from the order in scripts/check-includes.sh" >&2
  failed=1
fi

# Every folder's level: its own when listed, else that of the nearest listed folder above it.
declare -A level
while IFS= read -r dir; do
  up=$dir
  while [ -z "${rank[$up]+x}" ] && [ "${up%/*}" != "$up" ]; do up=${up%/*}; done
  if [ -z "${rank[$up]+x}" ]; then
    echo "src/$dir/ is missing from the include order in scripts/check-includes.sh" >&2
    failed=1
    continue
  fi
  level[$dir]=${rank[$up]}
done < <(find . -mindepth 1 -type d -printf '%P\n' | sort)
level[.]=${#order[@]}  # the process entry, directly in src/, is the top

while IFS= read -r line; do
  file=${line%%:*}
  target=${line#*:}
  target=${target#*\"}
  target=${target%%\"*}
  dir=.
  [[ "$file" == */* ]] && dir=${file%/*}
  # A path next to the including file wins over one from src/, as the compiler looks.
  [ -f "$dir/$target" ] && continue
  [ -f "$target" ] || continue  # a library, a generated file or a system header
  to=.
  [[ "$target" == */* ]] && to=${target%/*}
  [ -n "${level[$dir]+x}" ] && [ -n "${level[$to]+x}" ] || continue  # reported above
  if [ "${level[$to]}" -gt "${level[$dir]}" ]; then
    echo "src/$file includes \"$target\", a folder later in the order of scripts/check-includes.sh" >&2
    failed=1
  fi
done < <(grep -rE --include='*.h' --include='*.cpp' --include='*.inc' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' . |
  sed 's#^\./##')

if [ "$failed" -ne 0 ]; then
  echo "include order check failed" >&2
  exit 1
fi
echo "include order: every include in src/ points down"
