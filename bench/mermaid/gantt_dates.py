#!/usr/bin/env python3
"""Checks the task dates of kova-tool mermaid against Python's datetime.

Each fixture is a small Gantt chart written as data: this script writes its
Mermaid source, computes every task's start and end itself with datetime and
timedelta (UTC, day by day for excluded days), and compares them with the
"start" and "end" that `kova-tool mermaid --layout` reports. A developer check.

  bench/mermaid/gantt_dates.py [KOVA_TOOL]
"""
import json
import os
import subprocess
import sys
import tempfile
from datetime import datetime, timedelta, timezone

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "../../build/test/tools/kova-tool/kova-tool")

UNITS = {"ms": timedelta(milliseconds=1), "s": timedelta(seconds=1), "m": timedelta(minutes=1),
         "h": timedelta(hours=1), "d": timedelta(days=1), "w": timedelta(weeks=1)}

# (name, date format, excludes, tasks); a task is (id, start, length):
#   start: a datetime, ("after", [ids]) or None (follows the previous task);
#   length: (number, unit) or ("until", datetime).
D = lambda *a: datetime(*a, tzinfo=timezone.utc)
FIXTURES = [
    ("template", "YYYY-MM-DD", [], [("a1", D(2026, 6, 1), (3, "d")), ("b", ("after", ["a1"]), (5, "d"))]),
    ("every unit", "YYYY-MM-DD HH:mm:ss", [], [
        ("u1", D(2026, 3, 28, 23, 59, 59), (1500, "ms")), ("u2", None, (45, "s")), ("u3", None, (90, "m")),
        ("u4", None, (25, "h")), ("u5", None, (2, "d")), ("u6", None, (3, "w")), ("u7", None, ("1.5", "d"))]),
    ("friday and weekends", "YYYY-MM-DD", ["weekends"], [
        ("f", D(2026, 6, 5), (3, "d")), ("g", ("after", ["f"]), (4, "d")), ("h", None, (10, "d")),
        ("sat", D(2026, 6, 6), (1, "d")), ("hours", D(2026, 6, 5), (30, "h"))]),
    ("listed dates", "DD/MM/YYYY", ["25/12/2026", "26/12/2026", "01/01/2027"], [
        ("x", D(2026, 12, 23), (5, "d")), ("y", ("after", ["x"]), (2, "w"))]),
    ("weekends and dates", "YYYY-MM-DD", ["weekends", "2026-06-10"], [
        ("p", D(2026, 6, 8), (5, "d")), ("q", D(2026, 6, 1), ("until", D(2026, 6, 20))),
        ("r", ("after", ["p", "q"]), (1, "d")), ("s", ("after", ["q", "p"]), (36, "h"))]),
    ("after chains", "YYYY-MM-DD", [], [
        ("a", D(2024, 2, 27), (2, "d")), ("b", ("after", ["a"]), (1, "w")), ("c", ("after", ["a", "b"]), (12, "h")),
        ("d", D(2024, 1, 1), (70, "d")), ("e", ("after", ["c", "d"]), (1, "d")), ("f", None, (100, "ms"))]),
    ("leap years", "YYYY-MM-DD", ["weekends"], [("l1", D(2000, 2, 25), (5, "d")), ("l3", D(1969, 12, 30), (2, "w"))]),
    ("no leap day in 1900", "YYYY-MM-DD", ["weekends"], [("l2", D(1900, 2, 27), (3, "d"))]),
]


def fmt(dt, f):
    for token, value in (("YYYY", "%04d" % dt.year), ("MM", "%02d" % dt.month), ("DD", "%02d" % dt.day),
                         ("HH", "%02d" % dt.hour), ("mm", "%02d" % dt.minute), ("ss", "%02d" % dt.second)):
        f = f.replace(token, value)
    return f


def iso(dt):
    s = dt.strftime("%Y-%m-%dT%H:%M:%S")
    if dt.microsecond:
        s += ".%03d" % (dt.microsecond // 1000)
    return s + "Z"


def excluded(day, excludes, date_format):
    if "weekends" in excludes and day.weekday() >= 5:
        return True
    return any(e != "weekends" and datetime.strptime(e, py_format(date_format)).date() == day for e in excludes)


def py_format(f):
    for token, value in (("YYYY", "%Y"), ("MM", "%m"), ("DD", "%d"), ("HH", "%H"), ("mm", "%M"), ("ss", "%S")):
        f = f.replace(token, value)
    return f


def expected(date_format, excludes, tasks):
    ends, out, previous = {}, {}, None
    for tid, start, length in tasks:
        if start is None:
            begin = ends[previous]
        elif isinstance(start, tuple):
            begin = max(ends[i] for i in start[1])
        else:
            begin = start
        if length[0] == "until":
            end = length[1]
        else:
            end = begin + float(length[0]) * UNITS[length[1]]
            if excludes:
                # Each excluded day after the start's day, through the end's day, pushes the end a day on.
                day = begin + timedelta(days=1)
                while day <= end:
                    if excluded(day.date(), excludes, date_format):
                        end += timedelta(days=1)
                    day += timedelta(days=1)
        ends[tid] = end
        out[tid] = (iso(begin), iso(end))
        previous = tid
    return out


def source(date_format, excludes, tasks):
    lines = ["gantt", "  dateFormat " + date_format]
    if excludes:
        lines.append("  excludes " + ", ".join(excludes))
    for tid, start, length in tasks:
        parts = [tid]
        if isinstance(start, tuple):
            parts.append("after " + " ".join(start[1]))
        elif start is not None:
            parts.append(fmt(start, date_format))
        parts.append(fmt(length[1], date_format) if length[0] == "until" else "%s%s" % length)
        if start is None:
            parts = parts[1:]  # no id either: "name : duration" follows the previous task
        lines.append("  %s :%s" % (tid, ", ".join(parts)))
    return "\n".join(lines) + "\n"


def main():
    failures, checked = 0, 0
    with tempfile.TemporaryDirectory() as tmp:
        for name, date_format, excludes, tasks in FIXTURES:
            path = os.path.join(tmp, "chart.mmd")
            with open(path, "w") as f:
                f.write(source(date_format, excludes, tasks))
            run = subprocess.run([TOOL, "mermaid", path, "--layout"], capture_output=True, text=True)
            rows = [json.loads(l) for l in run.stdout.splitlines()]
            if run.returncode != 0:
                print("%s: %s" % (name, rows[0] if rows else run.stderr))
                failures += 1
                continue
            got = [(r["start"], r["end"]) for r in rows if r.get("kind") == "task"]
            want = list(expected(date_format, excludes, tasks).values())
            for (tid, _, _), g, w in zip(tasks, got, want):
                checked += 1
                if g != w:
                    failures += 1
                    print("%s, %s: kova %s .. %s, datetime %s .. %s" % (name, tid, g[0], g[1], w[0], w[1]))
            if len(got) != len(want):
                failures += 1
                print("%s: %d tasks drawn, %d expected" % (name, len(got), len(want)))
    print("%d task dates checked, %d differ" % (checked, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
