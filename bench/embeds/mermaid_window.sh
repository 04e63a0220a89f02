#!/usr/bin/env bash
# Drives the real kova under Xvfb (openbox inside, keys through XTEST) on a document of Mermaid
# diagrams and takes the screenshots a person checks: the flowchart and pie templates, the
# quick-insert flowchart, a TD and an LR chain and a subgraph drawn in place of their source, in
# the light and the dark theme (the document view asks for "default" and "dark"); "base" is what
# the exports send for themes with diagram colours, rendered with kova-tool beside them.
# Usage: bench/embeds/mermaid_window.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/test}
work=${2:-$(mktemp -d)}
kova=$build/src/kova
tool=$build/tools/kova-tool/kova-tool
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
  kova_config=$(printf '{"app":{"settings":{"themeMode":{"value_json":"\\"%s\\""}}}}' "$1")
  kova_start "$doc"
  sleep 1  # the diagrams render after the window shows
}

bench_display wm
for theme in light dark; do
  start_with "$theme"
  shot "$work/$theme-1.png"
  echo "$work/$theme-1.png"
  # Wheel down through the document, a few notches a screenshot.
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
  for page in 2 3 4 5 6; do
    for _ in $(seq 12); do xdotool click 5; sleep 0.1; done
    sleep 2
    shot "$work/$theme-$page.png"
    echo "$work/$theme-$page.png"
  done
  grep -i "mermaid\|error" "$work/kova.log" || true
  kova_stop
done

# The base theme through the same renderer, for comparison.
printf 'flowchart TD\n  A[Start] --> B{Continue?}\n  B -- Yes --> C[Process]\n  B -- No --> D[End]\n  C --> D\n' >"$work/base.mmd"
"$tool" mermaid "$work/base.mmd" --theme base --png "$work/base.png"
echo "$work/base.png"
