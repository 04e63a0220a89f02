#!/usr/bin/env bash
# Drives the real kova under Xvfb (openbox inside, keys through XTEST) on a document of class,
# state and ER diagrams and takes the screenshots a person checks: the three templates, a class
# diagram with every relation and a namespace, a state machine with composites, a choice, a fork
# and a join, and an ER model of eight entities, drawn in place of their source in the three
# diagram themes ("default" and "dark" from the default colour theme, "base" from the amber
# paper theme).
# Usage: BENCH_DISPLAY=:NN bench/embeds/mermaid_boxes_window.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/test}
work=${2:-$(mktemp -d)}
kova=$build/src/kova
mkdir -p "$work"
source "$here/../workspace/kova_window.sh"

doc=$work/boxes.md
cat >"$doc" <<'MD'
# Boxes

```mermaid
classDiagram
  class Document {
    +string title
    +save()
  }
  class Editor {
    +render()
  }
  Document --> Editor
```

```mermaid
stateDiagram-v2
  [*] --> Draft
  Draft --> Review
  Review --> Published
  Published --> [*]
```

```mermaid
erDiagram
  USER ||--o{ DOCUMENT : owns
  DOCUMENT ||--o{ ASSET : references
  USER {
    string id
    string name
  }
  DOCUMENT {
    string id
    string title
  }
```

```mermaid
classDiagram
  namespace Shapes {
    class Shape {
      <<interface>>
      +area()* double
      +int count$
    }
    class Circle~T~ {
      +List~T~ points
    }
  }
  Shape <|-- Circle
  Circle *-- Centre
  Circle o-- Style
  Circle --> Canvas : draws on
  Canvas -- Window
  Canvas ..> Font
  Printer ..|> Shape
  Log .. Canvas
  Canvas "1" --> "*" Layer
```

```mermaid
stateDiagram-v2
  [*] --> Idle
  Idle --> Working : start
  state Working {
    [*] --> Fetch
    Fetch --> Parse
    Parse --> [*]
  }
  Working --> check
  state check <<choice>>
  check --> Done : ok
  check --> Failed : error
  check --> Idle : retry
  state fan <<fork>>
  state meet <<join>>
  Done --> fan
  fan --> Log
  fan --> Notify
  Log --> meet
  Notify --> meet
  meet --> [*]
  Failed --> [*]
```

```mermaid
erDiagram
  CUSTOMER ||--o{ ORDER : places
  ORDER ||--|{ LINE_ITEM : contains
  PRODUCT ||--o{ LINE_ITEM : "appears in"
  CUSTOMER }|..|{ ADDRESS : uses
  ORDER |o--o| INVOICE : "billed by"
  INVOICE }o..o{ PAYMENT : settles
  PRODUCT }o--|| CATEGORY : in
  CUSTOMER {
    int id PK
    string name
    string email UK "login"
  }
  ORDER {
    int id PK
    int customer_id FK
    date placed
  }
```
MD

start_with() {
  kova_config=$(settings_config themeMode "\"$1\"" colorThemeId "\"$2\"")
  kova_start "$doc"
  sleep 2  # the diagrams render after the window shows
}

bench_display wm
for run in "light kova-default" "dark kova-default" "light kova-amber-paper"; do
  read -r mode colors <<<"$run"
  name=$mode-${colors#kova-}
  start_with "$mode" "$colors"
  shot "$work/$name-1.png"
  echo "$work/$name-1.png"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
  for page in $(seq 2 14); do
    for _ in $(seq 16); do xdotool click 5; sleep 0.05; done
    sleep 2
    shot "$work/$name-$page.png"
    echo "$work/$name-$page.png"
  done
  grep -i "mermaid\|error" "$work/kova.log" || true
  kova_stop
done
