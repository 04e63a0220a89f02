#!/usr/bin/env bash
# Drives the real kova under Xvfb (openbox inside, keys through XTEST) on a document of Mermaid
# diagrams and takes the screenshots a person checks: the flowchart and pie templates, the
# quick-insert flowchart, a TD and an LR chain, a subgraph, bold labels and the newer syntax
# (shape metadata, edge ids, an invisible link) drawn in place of their source, in the three
# diagram themes: "default" and "dark" (the default colour theme, light and dark) and "base"
# (the amber paper theme, whose diagram colours come from the theme, light and dark).
# Usage: bench/embeds/mermaid_window.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/test}
work=${2:-$(mktemp -d)}
kova=$build/src/kova
mkdir -p "$work"
source "$here/../workspace/kova_window.sh"

doc=$work/diagrams.md
cat >"$doc" <<'MD'
# Diagrams

```mermaid
flowchart TD
  A[Start] --> B{Continue?}
  B -- Yes --> C[Process]
  B -- No --> D[End]
  C --> D
```

```mermaid
pie title Content share
  "Writing" : 45
  "Editing" : 30
  "Organizing" : 25
```

```mermaid
flowchart LR
  A --> B
```

```mermaid
graph TD
  one[第一步] --> two[第二步] --> three[第三步] --> four[完成]
```

```mermaid
graph LR
  a(输入) --> b[解析] --> c{检查} -->|通过| d([输出])
```

```mermaid
flowchart LR
  b["`**粗体标签 Bold label**`"] e1@--> m@{ shape: hex, label: "元数据 Metadata" }
  m ~~~ h[Hidden link]
  e1@{ animate: true }
```

```mermaid
flowchart TB
  subgraph group [子图标题]
    direction LR
    x1[甲] --> x2[乙]
  end
  start --> group
  group --> finish((结束))
```
MD

start_with() {
  kova_config=$(settings_config themeMode "\"$1\"" colorThemeId "\"$2\"")
  kova_start "$doc"
  sleep 1  # the diagrams render after the window shows
}

bench_display wm
for run in "light kova-default" "dark kova-default" "light kova-amber-paper" "dark kova-amber-paper"; do
  read -r mode colors <<<"$run"
  name=$mode-${colors#kova-}
  start_with "$mode" "$colors"
  shot "$work/$name-1.png"
  echo "$work/$name-1.png"
  # Wheel down through the document, a few notches a screenshot.
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
  for page in 2 3 4 5 6 7 8; do
    for _ in $(seq 12); do xdotool click 5; sleep 0.1; done
    sleep 2
    shot "$work/$name-$page.png"
    echo "$work/$name-$page.png"
  done
  # The document's end: the subgraph.
  xdotool key ctrl+End
  sleep 2
  shot "$work/$name-end.png"
  echo "$work/$name-end.png"
  grep -i "mermaid\|error" "$work/kova.log" || true
  kova_stop
done
