"""Raw HTML in exported text, shared by the export checks: markup that must not show as text,
and the words of the HTML table cells that must."""
import re

TAG_TEXT = re.compile(r"</?(table|td|th|tr|kbd)\b", re.I)
CELL = re.compile(r"<t[dh]\b[^>]*>(.*?)(?=</t[dh]>|<t[dh]\b|</tr>|</table>)", re.S | re.I)
TAG = re.compile(r"<[^>]*>|&[a-zA-Z#0-9]+;")
WORD = re.compile(r"\w+", re.UNICODE)


def has_raw_html(markdown):
    """Whether the Markdown holds a plain HTML table or keyboard key."""
    return re.search(r"<(table|kbd)\b", markdown, re.I) is not None


def tag_text_found(text, expected):
    """The markup names the exported text shows more often than cmark-gfm's plain text of the
    same document does (which holds the tags a document writes as text: escaped, in code)."""
    def counts(t):
        out = {}
        for name in TAG_TEXT.findall(t):
            out[name.lower()] = out.get(name.lower(), 0) + 1
        return out
    want = counts(expected)
    return sorted(n for n, k in counts(text).items() if k > want.get(n, 0))


def missing_cell_words(markdown, text):
    """The share of the table cells' words the exported text lacks (0 when there are none)."""
    found = set(WORD.findall(text.replace("-", "")))
    wanted = []
    for cell in CELL.findall(re.sub(r"<!--.*?-->", "", markdown, flags=re.S)):
        wanted += WORD.findall(TAG.sub(" ", cell).replace("-", ""))
    if not wanted:
        return 0.0
    return sum(1 for w in wanted if w not in found) / len(wanted)
