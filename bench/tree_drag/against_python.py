#!/usr/bin/env python3
"""Checks `kova-tool treedrag` against a small Python model of the same placement rules on
random expanded trees (plain and sectioned), random dragged entries and random pointer
positions: every hover and every drop plan must agree.

    bench/tree_drag/against_python.py build/test/tools/kova-tool/kova-tool [--rounds N]
"""
import json
import math
import random
import subprocess
import sys

LINE, STEP = 30.0, 12.0


class Model:
    def __init__(self, rows, sections, dragged):
        self.rows, self.sections = rows, sections
        n = len(rows)
        self.end, self.parent, stack = [n] * n, [None] * n, []
        for i, (depth, _, _) in enumerate(rows):
            while stack and rows[stack[-1]][0] >= depth:
                self.end[stack.pop()] = i
            self.parent[i] = stack[-1] if stack else None
            stack.append(i)
        self.path = dragged
        self.folder = next((f for _, f, p in rows if p == dragged), False)
        self.drag = next(((i, self.end[i]) for i, r in enumerate(rows) if r[2] == dragged), None)
        self.hover, self.gap = None, None  # hover: ("root"|"inside", folder, slot)
        if self.drag:
            s = self.drag[0]
            p = self.parent[s]
            self.update(("root", None, s) if p is None else ("inside", p, s))

    def b(self):
        return self.drag[1] - self.drag[0] if self.drag else 0

    def before(self, i):
        return min(self.b(), max(i - self.drag[0], 0)) if self.drag else 0

    def count(self):
        return len(self.rows) - self.b() + (1 if self.gap is not None else 0)

    def gap_line(self):
        return None if self.gap is None else self.gap - self.before(self.gap)

    def row_of(self, line):
        g = self.gap_line()
        if line >= self.count() or line == g:
            return None
        j = line - 1 if g is not None and line > g else line
        if self.drag and j >= self.drag[0]:
            j += self.b()
        return j

    def within(self, inner, outer):
        i, o = inner.strip("/").split("/"), outer.strip("/").split("/")
        return i[: len(o)] == o

    def valid(self, c):
        if c is None:
            return True
        kind, f, s = c

        def inside_rule(f):
            return not self.sections and self.rows[f][2] != self.path and not (
                self.folder and self.within(self.rows[f][2], self.path))

        def root_rule(s):
            if not self.drag or self.rows[self.drag[0]][0] != 0:
                return False
            if self.sections:
                return s <= self.sections[0] if self.folder else s >= self.sections[0]
            return True

        if self.folder:
            if not self.drag:
                return False
            p = self.parent[self.drag[0]]
            if p is None:
                return kind == "root" and root_rule(s)
            return kind == "inside" and f == p and inside_rule(f)
        return inside_rule(f) if kind == "inside" else root_rule(s)

    def update(self, c):
        if not self.valid(c):
            c = None
        if c == self.hover:
            return False
        self.hover = c
        self.gap = None if c is None else c[2]
        return True

    def heading(self):
        return self.sections[1] + 1 if self.sections and self.sections[1] else 0

    def second_title(self):
        k = self.sections[0]
        g1 = self.gap is not None and (self.gap < k or (self.gap == k and (
            (self.hover and self.hover[0] == "inside") or self.folder)))
        return k + self.heading() - self.before(k) + (1 if g1 else 0) + 1

    def row_index(self, line, after):
        if not self.drag:
            return self.update(None)
        s, e = self.drag
        p = self.parent[s]
        slot = s
        if line < self.count():
            if line == self.gap_line():
                return False
            r = self.row_of(line)
            u = r
            while self.parent[u] != p:
                if self.parent[u] is None:
                    return self.update(None)
                u = self.parent[u]
            slot = self.end[u] if after or u != r else r
        else:
            for i in range(len(self.rows) - 1, -1, -1):
                if s <= i < e:
                    continue
                if self.parent[i] == p:
                    slot = self.end[i]
                    break
        return self.update(("root", None, slot) if p is None else ("inside", p, slot))

    def at(self, x, y):
        if not self.rows:
            return False
        y = max(y, 0.0)
        line, frac = int(math.floor(y / LINE)), math.fmod(y, LINE) / LINE
        base = 12 if self.sections else 34
        if self.sections:
            h, m = self.heading(), self.second_title()
            if line < h:
                return self.update(None)
            if line == h:
                return self.update(("root", None, 0))
            if line == m:
                return self.update(("root", None, self.sections[0]))
            return self.row_index(line - h - 1 - (1 if line > m else 0), frac >= 0.5)
        if self.folder:
            return self.row_index(line, frac >= 0.5)
        n, g = self.count(), self.gap_line()

        def indent(r):
            return self.rows[r][0] * STEP + base

        def around(r, slot):
            p = self.parent[r]
            return ("root", None, slot) if p is None else ("inside", p, slot)

        if line >= n:
            if n == 0:
                return self.update(None)
            last = n - 1
            if last == g:
                if last == 0:
                    return self.update(None)
                last -= 1
            r = self.row_of(last)
            if self.rows[r][1] and x >= indent(r):
                return self.update(("inside", r, self.end[r]))
            return self.update(around(r, self.end[r]))
        if line == g:
            return False
        r = self.row_of(line)
        f = None
        if line > 0 and line - 1 != g:
            above = self.row_of(line - 1)
            if above is not None:
                f = above if self.rows[above][1] else self.parent[above]
        if f is not None and frac < 0.25 and self.end[f] == r and x >= indent(f):
            return self.update(("inside", f, r))
        if self.rows[r][1] and frac >= 0.22:
            return self.update(("inside", r, r + 1))
        return self.update(around(r, r if frac < 0.5 else self.end[r]))

    def plan(self):
        if self.hover is None:
            return None
        kind, f, slot = self.hover
        if self.drag:
            s, e = self.drag
            p = self.parent[s]
            own = s <= slot <= e
            if p is None and kind == "root" and own:
                return None
            if p is not None and kind == "inside" and f == p and own:
                return None
        target = f if kind == "inside" else None
        sib, before, after = [], None, None
        for i, (_, folder, path) in enumerate(self.rows):
            if self.drag and self.drag[0] <= i < self.drag[1]:
                continue
            if self.parent[i] != target:
                continue
            sib.append(path)
            if self.sections and folder != self.folder:
                continue
            if i >= slot:
                before = before or path
            elif self.sections:
                after = path
        if not sib and self.sections:
            return None
        if self.sections and sib and before is None and after is None:
            return None
        return {"target": "" if target is None else self.rows[target][2], "siblings": sib,
                "before": before, "after": after}


def random_tree(rnd, sectioned):
    rows = []
    if sectioned:
        k = rnd.randint(0, 5)
        rows = [(0, True, f"/h/f{i}") for i in range(k)]
        rows += [(0, False, f"/h/d{i}.md") for i in range(rnd.randint(0, 5))]
        return rows, (k, rnd.randint(0, 3))

    def fill(prefix, depth):
        for i in range(rnd.randint(0 if depth else 1, 4)):
            if len(rows) > 24:
                return
            folder = rnd.random() < 0.4 and depth < 4
            path = f"{prefix}/{'d' if folder else 'f'}{i}"
            rows.append((depth, folder, path))
            if folder and rnd.random() < 0.7:
                fill(path, depth + 1)
    fill("/w", 0)
    return rows, None


def main():
    tool = sys.argv[1]
    rounds = int(sys.argv[sys.argv.index("--rounds") + 1]) if "--rounds" in sys.argv else 400
    rnd = random.Random(113)
    checked = 0
    for n in range(rounds):
        rows, sections = random_tree(rnd, n % 3 == 2)
        if not rows:
            continue
        dragged = rnd.choice(rows)[2] if rnd.random() < 0.9 else "/elsewhere/x.md"
        model = Model(rows, sections, dragged)
        script = ""
        if sections:
            script += f"sections {sections[0]} {sections[1]}\n"
        script += "".join(f"row {d} {'d' if f else 'f'} {p}\n" for d, f, p in rows)
        script += f"drag {dragged}\n"
        expected = []
        for _ in range(12):
            x = round(rnd.uniform(0, 100), 1)
            y = round(rnd.uniform(-10, (len(rows) + 8) * LINE), 1)
            script += f"hover {x} {y}\ndrop\n"
            changed = model.at(x, y)
            h = model.hover
            expected.append({"hover": h[0] if h else "none", "folder": h[1] if h and h[0] == "inside" else None,
                             "slot": h[2] if h else None, "changed": changed})
            expected.append({"plan": model.plan()})
        out = subprocess.run([tool, "treedrag"], input=script, capture_output=True, text=True, check=True).stdout
        got = [json.loads(line) for line in out.splitlines()]
        for i, (e, g) in enumerate(zip(expected, got)):
            if e != g:
                print("MISMATCH in round", n, "step", i, "\n", script, "\nexpected", e, "\ngot", g)
                return 1
        if len(got) != len(expected):
            print("MISMATCH: line count", len(got), len(expected))
            return 1
        checked += len(expected)
    print(f"{checked} hovers and plans agree over {rounds} trees")
    return 0


if __name__ == "__main__":
    sys.exit(main())
