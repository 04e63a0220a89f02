#!/usr/bin/env bash
# Drives the real kova under Xvfb (openbox inside, keys through XTEST) on a document of sequence
# diagrams and Gantt charts and takes the screenshots a person checks: the sequence and Gantt
# templates, a sequence with every block kind and notes, and a Gantt chart with sections, excluded
# days, critical and done tasks, drawn in place of their source in the three diagram themes:
# "default" and "dark" (the default colour theme, light and dark) and "base" (the amber paper
# theme, whose diagram colours come from the theme, light and dark).
# Usage: BENCH_DISPLAY=:NN bench/embeds/mermaid_timeline_window.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/test}
work=${2:-$(mktemp -d)}
kova=$build/src/kova
mkdir -p "$work"
source "$here/../workspace/kova_window.sh"

doc=$work/timelines.md
cat >"$doc" <<'MD'
# Timelines

```mermaid
sequenceDiagram
  participant User
  participant App
  User->>App: Request action
  App-->>User: Return result
```

```mermaid
gantt
  title Project plan
  dateFormat  YYYY-MM-DD
  section Phase one
  Design :a1, 2026-06-01, 3d
  Build :after a1, 5d
```

```mermaid
sequenceDiagram
  autonumber
  actor U as 用户
  participant A as App
  participant D as 数据库
  U->>+A: 登录
  loop 每分钟
    A-)D: ping
    opt 缓存未命中
      A->>A: 预热
    end
  end
  alt 成功
    A-->>U: 欢迎
  else 锁定
    A--xU: 已锁定
  end
  par 邮件
    A->>D: 记录
  and 推送
    A->U: 通知
  end
  critical 连接
    A-->D: 打开
  option 超时
    A->>U: 重试
  end
  break 出错
    A->>U: 失败
  end
  rect rgb(200, 230, 255)
    Note over U,A: 在彩色区域里
  end
  Note right of D: 右侧注释
  A->>-U: 再见
```

```mermaid
gantt
  title 发布计划
  dateFormat YYYY-MM-DD
  axisFormat %b %d
  excludes weekends, 2026-06-19
  section 计划
  范围 :done, s1, 2026-06-01, 3d
  评审 :crit, done, after s1, 2d
  section 开发
  核心 :active, b1, after s1, 6d
  界面 :crit, b2, after b1, 4d
  冻结 :milestone, m1, after b2, 0d
  section 发布
  文档 :after s1 b1, 3d
  上线 :crit, milestone, after m1, 0d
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
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
  for page in 2 3 4 5 6 7 8 9 10; do
    for _ in $(seq 12); do xdotool click 5; sleep 0.1; done
    sleep 2
    shot "$work/$name-$page.png"
    echo "$work/$name-$page.png"
  done
  grep -i "mermaid\|error" "$work/kova.log" || true
  kova_stop
done
