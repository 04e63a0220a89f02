#!/usr/bin/env python3
"""Every interface text comes from the translation catalogues.

Lists each string literal under src/ that holds CJK characters, outside comments and
outside diagnostics written to standard error (a statement that writes there, or that calls a
function of the same file which does) and outside data marked "// not a message: why" (on
the literal's first line, or alone on the line above it; "the same in every language" is no
reason), and fails unless it is the zh-CN text of a
catalogue entry (or a fixed piece of one, between its placeholders) whose four languages
are all present and whose en-US text holds no CJK character. Also fails on a catalogue
entry missing a language and on placeholders that differ between the languages.

  scripts/check-messages.py                 # the repository this script lives in
  scripts/check-messages.py --root DIR      # a tree with src/ and resources/translations/
  scripts/check-messages.py --counts        # literals left per folder, no failure
"""

import argparse
import collections
import json
import pathlib
import re
import sys

LANGUAGES = ("zh-CN", "zh-TW", "en-US", "ja-JP")
SOURCE_SUFFIXES = {".cpp", ".cc", ".h", ".hpp", ".inc"}

# Han ideographs (with extension A and the compatibility block), kana and Hangul syllables.
CJK = re.compile("[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\u3040-\u30ff\uac00-\ud7af]")
PLACEHOLDER = re.compile(r"\{([A-Za-z0-9_]*)\}")

# A statement naming one of these writes a diagnostic to standard error.
STDERR_SINKS = re.compile(
    r"\bstd::cerr\b|\bstderr\b|\bq(?:Warning|Critical|Debug|Info)\b"
    r"|\blog_(?:line|failure|bookkeeping|fault_once)\s*\(|\bpolicies::fatal\s*\(")

# Data that holds CJK text and is no message (a font's name, a shaping sample) says so and why,
# on the literal's first line or alone on the line above it.
NOT_A_MESSAGE = re.compile(r"//\s*not a message:\s*\S")
NOT_A_MESSAGE_ABOVE = re.compile(r"^\s*//\s*not a message:\s*\S")
# "The same in every language" is no reason: a reader of another language must not meet Chinese.
SAME_EVERYWHERE = re.compile(r"not a message:.*\b(?:same|unchanged)\b.*\bevery\b.*\blanguage", re.I)

# A diagnostic line opens with its tag in square brackets ("[Tray] 托盘操作失败：…").
DIAGNOSTIC_TAG = re.compile(r"^\[[A-Za-z]+\] ")

ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", '"': '"', "'": "'",
           "?": "?", "a": "\a", "b": "\b", "f": "\f", "v": "\v"}


def unescape(body):
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\" or i + 1 >= len(body):
            out.append(c)
            i += 1
            continue
        n = body[i + 1]
        if n == "x":
            m = re.match(r"[0-9A-Fa-f]+", body[i + 2:])
            out.append(chr(int(m.group(0), 16)) if m else "x")
            i += 2 + (len(m.group(0)) if m else 0)
        elif n in "uU":
            width = 4 if n == "u" else 8
            out.append(chr(int(body[i + 2:i + 2 + width], 16)))
            i += 2 + width
        elif n in "01234567":
            m = re.match(r"[0-7]{1,3}", body[i + 1:])
            out.append(chr(int(m.group(0), 8)))
            i += 1 + len(m.group(0))
        else:
            out.append(ESCAPES.get(n, n))
            i += 2
    return "".join(out)


Literal = collections.namedtuple("Literal", "line text statement")
FUNCTION_HEAD = re.compile(r"(\w+)\s*\([^;{}]*\)\s*(?:const\s*)?(?:noexcept\s*)?$")


def literals(source):
    """The string literals of a C++ source (adjacent ones joined), each with the code of
    its statement (comments and literals left out)."""
    found = []
    reporters = set()       # functions of this file that write to standard error
    bodies = []             # (name, depth) of the function bodies being read
    depth = 0
    statement = []          # code of the statement being read
    pending = []            # literals of the statement being read: [line, text]
    joining = None          # the literal that an adjacent one would continue
    i, n, line = 0, len(source), 1

    previous = {"code": "", "first": 0}  # the last statement and where its literals start

    def close_statement():
        code = "".join(statement)
        if bodies and STDERR_SINKS.search(code):
            reporters.add(bodies[-1][0])
        # A line built in one statement and written to standard error by the next.
        assigned = re.search(r"(\w+)\s*(?:\+?=|\{)", previous["code"])
        if assigned and STDERR_SINKS.search(code) and re.search(r"\b%s\b" % assigned.group(1), code):
            for n in range(previous["first"], len(found)):
                found[n] = found[n]._replace(statement=found[n].statement + code)
        previous["first"] = len(found)
        for at, text in pending:
            found.append(Literal(at, text, code))
        if code.strip() not in ("", "{", "}"):
            previous["code"] = code
        statement.clear()
        pending.clear()

    while i < n:
        c = source[i]
        if source.startswith("//", i):
            end = source.find("\n", i)
            i = n if end < 0 else end
            continue
        if source.startswith("/*", i):
            end = source.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += source.count("\n", i, end)
            i = end
            continue
        if c == "#" and (i == 0 or source[:i].rstrip(" \t").endswith("\n") or source[:i].strip() == ""):
            end = source.find("\n", i)
            while end > 0 and source[end - 1] == "\\":
                end = source.find("\n", end + 1)
            end = n if end < 0 else end
            directive = source[i:end]
            if not re.match(r"#\s*(define|if|elif)", directive):
                line += directive.count("\n")
                i = end
                continue
        m = re.match(r'(?:u8|u|U|L)?R"([^()\\ ]{0,16})\(', source[i:i + 40])
        if m and (i == 0 or not (source[i - 1].isalnum() or source[i - 1] == "_")):
            close = ")" + m.group(1) + '"'
            start = i + m.end()
            end = source.find(close, start)
            end = n if end < 0 else end
            text = source[start:end]
            at = line
            line += source.count("\n", i, end)
            i = end + len(close)
            joining = add(pending, joining, at, text)
            continue
        m = re.match(r'(?:u8|u|U|L)?"', source[i:i + 3])
        if m and (i == 0 or not (source[i - 1].isalnum() or source[i - 1] == "_") or m.group(0) != '"'):
            j = i + m.end()
            while j < n and source[j] != '"':
                j += 2 if source[j] == "\\" else 1
            text = unescape(source[i + m.end():j])
            joining = add(pending, joining, line, text)
            i = j + 1
            continue
        if c == "'" and not (i > 0 and (source[i - 1].isalnum() or source[i - 1] == "_")):
            j = i + 1
            while j < n and source[j] != "'" and source[j] != "\n":
                j += 2 if source[j] == "\\" else 1
            i = j + 1
            joining = None
            continue
        if c == "\n":
            line += 1
        if not c.isspace():
            joining = None
        statement.append(c)
        if c == "{":
            head = FUNCTION_HEAD.search("".join(statement[:-1]).strip())
            depth += 1
            if head and head.group(1) not in ("if", "for", "while", "switch", "catch"):
                bodies.append((head.group(1), depth))
        if c in ";{}":
            close_statement()
        if c == "}":
            if bodies and bodies[-1][1] == depth:
                bodies.pop()
            depth -= 1
        i += 1
    close_statement()
    return found, reporters


def add(pending, joining, line, text):
    if joining is not None:
        joining[1] += text
        return joining
    entry = [line, text]
    pending.append(entry)
    return entry


def load_catalogues(folder, problems):
    """zh-CN text -> (file, key, entry texts by language) for every catalogue entry."""
    by_text = {}
    for path in sorted(folder.glob("*.json")):
        document = json.loads(path.read_text(encoding="utf-8"))
        keys = []
        for language in LANGUAGES:
            for key in document.get(language, {}):
                if key not in keys:
                    keys.append(key)
        for key in keys:
            texts = {lang: document.get(lang, {}).get(key) for lang in LANGUAGES}
            missing = [lang for lang, text in texts.items() if not isinstance(text, str) or not text]
            if missing:
                problems.append(f"{path.name}: {key}: missing {', '.join(missing)}")
                continue
            names = {lang: sorted(PLACEHOLDER.findall(text)) for lang, text in texts.items()}
            if any(value != names["zh-CN"] for value in names.values()):
                shown = "; ".join(f"{lang} {{{','.join(v)}}}" for lang, v in names.items())
                problems.append(f"{path.name}: {key}: placeholders differ ({shown})")
            # A name in its own script (a language's own name) is the same in every language.
            if CJK.search(texts["en-US"]) and len(set(texts.values())) > 1:
                problems.append(f"{path.name}: {key}: en-US text holds CJK characters")
            by_text.setdefault(texts["zh-CN"], (path.name, key))
    return by_text


def template_pieces(by_text):
    """The fixed pieces of each zh-CN template between its placeholders, where CJK."""
    pieces = {}
    for text, where in by_text.items():
        if "{" not in text:
            continue
        for piece in PLACEHOLDER.split(text)[::2]:
            if CJK.search(piece):
                pieces.setdefault(piece, where)
    return pieces


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=pathlib.Path, default=pathlib.Path(__file__).resolve().parent.parent)
    parser.add_argument("--counts", action="store_true", help="print the literals left per folder")
    args = parser.parse_args()

    problems = []
    by_text = load_catalogues(args.root / "resources" / "translations", problems)
    pieces = template_pieces(by_text)

    unlisted = []
    src = args.root / "src"
    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        source = path.read_text(encoding="utf-8", errors="replace")
        lines = source.split("\n")
        found, reporters = literals(source)
        # A call of a function of the same file that writes to standard error is a diagnostic.
        local = re.compile(r"\b(?:%s)\s*\(" % "|".join(map(re.escape, sorted(reporters)))) if reporters else None
        for literal in found:
            if not CJK.search(literal.text) or STDERR_SINKS.search(literal.statement):
                continue
            if DIAGNOSTIC_TAG.match(literal.text):
                continue
            marked = lines[literal.line - 1] if NOT_A_MESSAGE.search(lines[literal.line - 1]) else (
                lines[literal.line - 2] if literal.line > 1 and NOT_A_MESSAGE_ABOVE.match(lines[literal.line - 2])
                else None)
            if marked is not None and not SAME_EVERYWHERE.search(marked):
                continue
            if local and local.search(literal.statement):
                continue
            if literal.text in by_text or literal.text in pieces:
                continue
            unlisted.append((path.relative_to(args.root), literal))

    if args.counts:
        per_folder = collections.Counter(str(p.relative_to("src").parts[0]) for p, _ in unlisted)
        for folder, count in sorted(per_folder.items()):
            print(f"{count:5d}  src/{folder}")
        print(f"{len(unlisted):5d}  in all")
        return 0

    for path, literal in unlisted:
        problems.append(f"{path}:{literal.line}: not a catalogue text: {json.dumps(literal.text, ensure_ascii=False)}")
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"check-messages: {len(problems)} problem(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
