/*
 * Offers the quick-insert choices, as grouped panel options and as a searchable command list, and
 * turns a picked one into an edit plan. A panel is opened on the typed trigger, checked against
 * the live window and caret, moved through groups and options, and its current choice is then
 * applied. Applying removes the trigger in a scratch copy of the window, runs the command there,
 * and folds the result into one replacement against the unedited text. Failures come back as
 * errors, and the only state kept between calls is the group table, built once.
 */
#include "editing/quick_insert.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "common/punctuation.h"
#include "common/utf8_char.h"
#include "document_session/inline_templates.h"
#include "editing/table_insert.h"
#include "editing/text_filters.h"
#include "i18n/interface_texts.h"
#include "kova_mark/dialect.h"
#include "kova_mark/parse.h"

namespace kova::quick_insert {

namespace cmd = host::cmd;
using EditWindowError = ::kova::EditWindowError;
namespace md = markdown_parser;

namespace {

// Refusals in zh-CN, as the catalogue has them; the view shows them in the interface language.
constexpr std::string_view kUnsupported = "此项目需要选择器确认";
constexpr std::string_view kPlacement = "当前格式或容器内不能安全插入此块；原文已保留";
constexpr std::string_view kParagraphAfter = "当前位置的块后段落需要完整结构；原文已保留";
constexpr std::string_view kCallout = "当前嵌套容器内的提示块需要完整结构；原文已保留";

// An offset past the end gives false before any byte is read, so callers may pass unchecked
// offsets.
bool boundary(std::string_view t, uint64_t at) {
  return at <= t.size() && (at == t.size() || !utf8::is_continuation(static_cast<unsigned char>(t[at])));
}

// The meaning of the numbers depends on the kind: for a table first and second are rows and
// columns, for a diagram first is the template index. The text is a code language or a callout
// type.
QuickInsertChoice choice(uint8_t kind, uint8_t variant = 0, uint64_t first = 0, uint64_t second = 0,
                         std::string text = {}) {
  return QuickInsertChoice{kind, variant, first, second, std::move(text)};
}

// Each group's index equals the kind of its choices, and apply_item switches on that kind. Kinds
// 6, 8, 9, 11 and 13 have no case there and come back as needing a picker, so a new group needs a
// case too unless that refusal is wanted.
std::array<QuickInsertGroup, kGroupCount> build_groups() {
  std::array<QuickInsertGroup, kGroupCount> g;
  g[0] = {"quick_heading", "heading", {}, 0};
  for (uint8_t level = 1; level <= 6; ++level) {
    static constexpr std::string_view kLabels[] = {"H1", "H2", "H3", "H4", "H5", "H6"};
    g[0].options.push_back({kLabels[level - 1], choice(0, level)});
  }
  g[1] = {"quick_list", "list", {{"quick_bullet", choice(1, 0)}, {"quick_ordered", choice(1, 1)}, {"quick_task", choice(1, 2)}}, 0};
  // The closing 1 makes 3×2 the preselected size; the other groups open on their first option.
  g[2] = {"quick_table",
          "table",
          {{"2×2", choice(2, 0, 2, 2)}, {"3×2", choice(2, 0, 3, 2)}, {"3×3", choice(2, 0, 3, 3)}, {"4×3", choice(2, 0, 4, 3)}},
          1};
  g[3] = {"quick_code",
          "code",
          {{"quick_plain", choice(3, 0, 0, 0, "")},
           {"JS", choice(3, 0, 0, 0, "js")},
           {"TS", choice(3, 0, 0, 0, "ts")},
           {"Python", choice(3, 0, 0, 0, "python")},
           {"JSON", choice(3, 0, 0, 0, "json")},
           {"Bash", choice(3, 0, 0, 0, "bash")}},
          0};
  g[4] = {"quick_quote", "quote", {{"", choice(4)}}, 0};
  g[5] = {"quick_callout",
          "callout",
          {{"callout_tip", choice(5, 0, 0, 0, "TIP")},
           {"callout_note", choice(5, 0, 0, 0, "NOTE")},
           {"callout_important", choice(5, 0, 0, 0, "IMPORTANT")},
           {"callout_warning", choice(5, 0, 0, 0, "WARNING")},
           {"callout_caution", choice(5, 0, 0, 0, "CAUTION")}},
          0};
  g[6] = {"quick_image", "image", {{"", choice(6)}}, 0};
  g[7] = {"quick_details", "quote", {{"", choice(7)}}, 0};
  g[8] = {"quick_link", "link", {{"", choice(8)}}, 0};
  g[9] = {"quick_math", "math", {{"math_block", choice(9, 0)}, {"math_inline", choice(9, 1)}}, 0};
  g[10] = {"quick_diagram", "diagram", {}, 0};
  static constexpr std::string_view kDiagrams[] = {"diagram_flowchart", "diagram_sequenceDiagram", "diagram_classDiagram",
                                                   "diagram_stateDiagram", "diagram_pie", "diagram_gantt",
                                                   "diagram_erDiagram"};
  // The choice carries k, which later indexes kDiagramTemplates, so these labels must keep the
  // same order as the templates and keywords.
  for (uint8_t k = 0; k < 7; ++k) g[10].options.push_back({kDiagrams[k], choice(10, 0, k)});
  g[11] = {"quick_comment", "comment", {{"quick_inline", choice(11, 1)}, {"quick_block", choice(11, 0)}}, 0};
  g[12] = {"quick_divider", "divider", {{"", choice(12)}}, 0};
  g[13] = {"quick_emoji", "emoji", {{"", choice(13)}}, 0};
  return g;
}

// The label is owned because it is built for each language, while the keywords are a view and must
// point at text that outlives the row, as the literals below do.
struct CatalogueRow {
  std::string label;
  std::string_view keywords;
  commands::EditCommand command;
};

// The rows with their labels and inserted texts in `language`.
std::vector<CatalogueRow> catalogue_rows(std::string_view language) {
  auto t = [language](std::string_view key) { return std::string(i18n::app_text(language, key)); };
  static constexpr std::string_view kHeadingLabels[] = {"quickInsert.heading1", "quickInsert.heading2",
                                                        "quickInsert.heading3", "quickInsert.heading4",
                                                        "quickInsert.heading5", "quickInsert.heading6"};
  // The order of the rows is the order in which catalog returns them; nothing sorts them later.
  std::vector<CatalogueRow> r;
  r.push_back({t("quickInsert.bold"), "bold", cmd::ToggleInline{0}});
  r.push_back({t("quickInsert.italic"), "italic", cmd::ToggleInline{1}});
  r.push_back({t("quickInsert.inlineCode"), "code", cmd::ToggleInline{2}});
  r.push_back({t("quickInsert.strikethrough"), "strike", cmd::ToggleInline{3}});
  r.push_back({t("quickInsert.underline"), "underline", cmd::ToggleInline{4}});
  r.push_back({t("quickInsert.highlight"), "highlight", cmd::ToggleInline{5}});
  r.push_back({t("quickInsert.superscript"), "superscript", cmd::ToggleInline{6}});
  r.push_back({t("quickInsert.subscript"), "subscript", cmd::ToggleInline{7}});
  for (uint8_t level = 1; level <= 6; ++level)
    r.push_back({t(kHeadingLabels[level - 1]), "heading paragraph", cmd::SetHeading{level}});
  // The command layer's InsertTemplate is a plain block; its InsertBlock carries a caret.
  auto add = [&](std::string_view key, std::string_view keywords, commands::EditCommand command) {
    r.push_back({t(key), keywords, std::move(command)});
  };
  add("quickInsert.paragraph", "heading paragraph", cmd::SetHeading{0});
  add("quickInsert.clearFormat", "clear format", cmd::ClearInline{});
  add("quickInsert.paragraphBefore", "paragraph before after", cmd::InsertParagraph{1});
  add("quickInsert.paragraphAfter", "paragraph before after", cmd::InsertParagraph{0});
  add("quickInsert.link", "link", cmd::InsertLink{t("quickInsert.linkText"), "https://"});
  add("quickInsert.bulletList", "bullet list", cmd::ToggleLinePrefix{"- "});
  add("quickInsert.orderedList", "ordered list", cmd::ToggleLinePrefix{"1. "});
  add("quickInsert.taskList", "task checkbox", cmd::ToggleLinePrefix{"- [ ] "});
  add("quickInsert.quote", "quote", cmd::ToggleLinePrefix{"> "});
  add("quickInsert.table", "table", cmd::InsertTable{1, 2});
  add("quickInsert.codeBlock", "code block", cmd::InsertCodeBlock{"text"});
  add("quickInsert.mathBlock", "math formula", cmd::InsertMathBlock{});
  add("quickInsert.mermaid", "mermaid diagram", cmd::InsertTemplate{"```mermaid\nflowchart LR\n  A --> B\n```"});
  add("quickInsert.image", "image", cmd::InsertTemplate{t("quickInsert.imageTemplate")});
  add("quickInsert.divider", "rule divider", cmd::InsertRule{});
  add("quickInsert.details", "details summary", cmd::InsertDetails{});
  add("quickInsert.note", "note callout", cmd::InsertTemplate{t("quickInsert.noteTemplate")});
  add("quickInsert.tip", "tip callout", cmd::InsertTemplate{t("quickInsert.tipTemplate")});
  add("quickInsert.important", "important callout", cmd::InsertTemplate{t("quickInsert.importantTemplate")});
  add("quickInsert.warning", "warning callout", cmd::InsertTemplate{t("quickInsert.warningTemplate")});
  add("quickInsert.caution", "caution callout", cmd::InsertTemplate{t("quickInsert.cautionTemplate")});
  // Pushed directly because its label is the same in every language, while add looks its label up
  // by key.
  r.push_back({"Front Matter", "yaml metadata", cmd::InsertTemplate{t("quickInsert.frontMatterTemplate")}});
  add("quickInsert.footnote", "footnote", cmd::InsertTemplate{t("quickInsert.footnoteTemplate")});
  add("quickInsert.comment", "comment", cmd::InsertTemplate{t("quickInsert.commentTemplate")});
  add("quickInsert.toc", "toc contents", cmd::InsertTemplate{"<!-- toc -->\n\n<!-- /toc -->"});
  return r;
}

// The root locale keeps the result independent of the user's language: "I" becomes "i" even where
// Turkish rules would give a dotless letter.
std::string lower_case(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// The flag decides whether a caret at the closing edge counts as inside. For a node from 4 to 9,
// position 9 matches only with end_inclusive, while 4 matches either way.
bool in_node(const parse::ParsedWindow& w, uint64_t p, std::initializer_list<std::string_view> kinds, bool end_inclusive) {
  for (const auto& n : w.nodes) {
    if (std::find(kinds.begin(), kinds.end(), n.kind) == kinds.end()) continue;
    if (n.start <= p && (end_inclusive ? p <= n.end : p < n.end)) return true;
  }
  return false;
}

// The line from its start to p is made of list, task and quote markers only (at least one).
bool markers_only(std::string_view line) { return !line.empty() && commands::line_markers_end(line) == line.size(); }

uint64_t line_start_of(std::string_view text, uint64_t p) { return commands::line_start(text, p); }

// The window with [a, b) removed, its inline templates moved across the removal.
parse::ParsedWindow scratch_window(const parse::ParsedWindow& w, uint64_t a, uint64_t b) {
  // Works on a copy, so the caller's window stays as it was. The range must already be valid: the
  // callers check it before coming here.
  std::string text = *w.text;
  text.erase(a, b - a);
  ParseContext ctx = w.context;
  // Done before parsing, because the parser receives this context and would otherwise get template
  // positions from before the removal.
  inline_templates::retain_outside(ctx.templates, w.identity.window_start + a, w.identity.window_start + b, 0, false);
  kova::WindowIdentity id = w.identity;
  // Only the end moves: a window from 100 to 150 that loses 4 bytes becomes 100 to 146. Positions
  // ahead of the removal therefore mean the same in both windows.
  id.window_end = id.window_start + text.size();
  auto out = parse::parse_window(id, std::make_shared<const std::string>(std::move(text)), std::move(ctx));
  // The parser is not handed the enclosing containers, so they are carried over here; the
  // placement and callout checks read them to refuse nested windows.
  out.container_prefix = w.container_prefix;
  return out;
}

// What the list option writes at c's line: nothing when the line already has that marker.
std::optional<std::string> list_prefix(std::string_view before, uint8_t variant) {
  // Skips indentation and quote marks, so "> - " is judged by its "- ".
  size_t i = before.find_first_not_of(" \t>");
  std::string_view rest = i == std::string_view::npos ? std::string_view{} : before.substr(i);
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  bool bullet = false, ordered = false;
  size_t after = 0;
  // The blank after the marker is required, so "**bold" or "-5" is not taken for a list item.
  if (rest.size() >= 2 && (rest[0] == '-' || rest[0] == '*' || rest[0] == '+') && ws(rest[1])) {
    bullet = true;
    after = 2;
  } else {
    size_t d = 0;
    while (d < rest.size() && rest[d] >= '0' && rest[d] <= '9') ++d;
    // For "12. " d stops at 2, the dot and the blank follow, and the item's content starts at 4.
    if (d > 0 && d + 1 < rest.size() && (rest[d] == '.' || rest[d] == ')') && ws(rest[d + 1])) {
      ordered = true;
      after = d + 2;
    }
  }
  const std::string_view box = (bullet || ordered) ? rest.substr(after) : std::string_view{};
  // A checkbox counts only behind a list marker and with a space after it; box is empty otherwise.
  const bool task = box.starts_with("[ ] ") || box.starts_with("[x] ") || box.starts_with("[X] ");
  switch (variant) {
    case 0:
      // A task item is also a bullet or ordered item, so this test comes first: "- [ ] " still
      // gets "- " written, while a plain "- " needs nothing.
      if (task) return "- ";
      if (bullet) return std::nullopt;
      return "- ";
    case 1:
      // An ordered task such as "1. [ ] " does not count as already ordered, so the prefix is
      // still returned for it.
      if (ordered && !task) return std::nullopt;
      return "1. ";
    default:
      if (task) return std::nullopt;
      return "- [ ] ";
  }
}

// No edit here still means a change for the user: the trigger is already gone from the scratch
// window, and as_one_replacement turns that difference into its removal.
commands::CommandOutcome unchanged(uint64_t c) { return host::EditPlan{{}, std::nullopt, c, c}; }

// Rebuilds the whole target as a callout and replaces it in one edit. An existing callout changes
// its type, a plain quote gains a header line, and other text is quoted line by line under a new
// header. c_local is a window offset, while the returned plan uses document positions.
commands::CommandOutcome callout(const parse::ParsedWindow& w, uint64_t c_local, const std::string& type) {
  const std::string_view text = *w.text;
  const uint64_t ws = w.identity.window_start;
  // A quote prefix written into a table row or an HTML block would cut it apart.
  if (in_node(w, c_local, {"table-cell"}, true) || w.node_at(c_local) != nullptr || in_node(w, c_local, {"html"}, false))
    return EditWindowError::context(std::string(kPlacement));
  // The target: the narrowest quote holding c, else the innermost paragraph, else the line.
  std::optional<size_t> quote, para;
  for (size_t i = 0; i < w.nodes.size(); ++i) {
    const auto& n = w.nodes[i];
    if (n.kind == "quote" && n.start <= c_local && c_local <= n.end &&
        (!quote || n.end - n.start < w.nodes[*quote].end - w.nodes[*quote].start))
      quote = i;
    // Equal widths go to the later node here, while the quote test above keeps the earlier one.
    if (n.kind == "paragraph" && n.start <= c_local && c_local <= n.end &&
        (!para || n.end - n.start <= w.nodes[*para].end - w.nodes[*para].start))
      para = i;
  }
  uint64_t from = 0, to = 0;
  if (quote) {
    from = w.nodes[*quote].start, to = w.nodes[*quote].end;
  } else if (para) {
    from = w.nodes[*para].start, to = w.nodes[*para].end;
  } else {
    // With no quote or paragraph around the caret, only the part of the line before it is wrapped;
    // what follows stays outside the edit.
    from = line_start_of(text, c_local), to = c_local;
  }
  // A node can begin behind indentation or markers. Starting at the line makes those part of the
  // rewritten text, so the new prefix is not written into the middle of a line.
  from = line_start_of(text, from);
  if (!w.container_prefix.empty()) return EditWindowError::context(std::string(kCallout));
  // New lines use the line ending found near the caret, so a CRLF document does not get mixed
  // endings.
  const std::string eol(commands::line_ending_near(text, c_local));
  const std::string_view target = text.substr(from, to - from);
  std::string_view body = target;
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
  // The line breaks at the target's end are set aside, otherwise they would be quoted as extra
  // empty lines.
  const std::string_view trailing = target.substr(body.size());
  const size_t lead = target.find_first_not_of(" \t");
  const std::string indent(target.substr(0, lead == std::string_view::npos ? target.size() : lead));
  std::string out;
  if (lead != std::string_view::npos && target[lead] == '>') {
    // Only the first line can hold the type marker. Without a line break find gives npos, and min
    // turns that into the whole body.
    const size_t first_end = std::min(body.find('\n'), body.size());
    const std::string_view first = body.substr(0, first_end);
    if (const size_t open = first.find("[!"); open != std::string_view::npos) {
      const size_t close = first.find(']', open);
      if (close == std::string_view::npos) return EditWindowError::range();
      // Only the type is exchanged and everything behind the bracket stays: with TIP, "> [!NOTE]
      // Title" becomes "> [!TIP] Title". An offset in first is valid in body too, since first is
      // its beginning.
      out = std::string(body.substr(0, open)) + "[!" + type + "]" + std::string(body.substr(close + 1));
    } else {
      // The quote's own lines already carry their marks, so a header line is enough: "> a" becomes
      // "> [!TIP]" followed by "> a".
      out = indent + "> [!" + type + "]" + eol + std::string(body);
    }
  } else {
    // The quote marks below go at the very start of each line and know nothing of a parent's
    // markers or indentation, so a paragraph inside another node is refused.
    if (para && w.nodes[*para].parent) return EditWindowError::context(std::string(kCallout));
    out = "> [!" + type + "]" + eol;
    if (body.empty()) {
      // An empty target still gets a quoted line, which gives the caret a place to type inside the
      // callout.
      out += "> ";
    } else {
      size_t at = 0;
      bool first = true;
      // Each line is taken without its break and CR and joined again with eol: "a\nb" becomes ">
      // a" and "> b". Blank lines in between are quoted too, which keeps the callout in one piece.
      // The loop ends at the line that has no break after it.
      while (at <= body.size()) {
        size_t nl = body.find('\n', at);
        std::string_view line = body.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!first) out += eol;
        out += "> ";
        out += line;
        first = false;
        if (nl == std::string_view::npos) break;
        at = nl + 1;
      }
    }
  }
  // Computed before the trailing breaks are put back, so the caret stands at the end of the
  // callout's text and not on a line below it.
  const uint64_t caret = ws + from + out.size();
  if (!out.ends_with(eol)) out += trailing;
  return host::EditPlan{{{std::move(out), ws + from, ws + to}}, std::nullopt, caret, caret};
}

// The outcome over the scratch window as one replacement of the unedited window text: its
// differing middle, cut back to character boundaries.
commands::CommandOutcome as_one_replacement(const parse::ParsedWindow& window, const parse::ParsedWindow& scratch,
                                            host::EditPlan out) {
  const uint64_t ws = window.identity.window_start;
  std::string final_text(*scratch.text);
  // Runs from the last edit to the first so that a replacement does not shift the offsets of those
  // still to come. This relies on the plan listing its edits in ascending order without overlap.
  for (auto it = out.edits.rbegin(); it != out.edits.rend(); ++it)
    final_text.replace(it->start - ws, it->end - it->start, it->text);
  const std::string& before = *window.text;
  // With "a\n/" before and "a\n- " after, the prefix is 2 and the suffix 0, so bytes 2 to 3 are
  // replaced by "- ". Two different characters can share their first bytes, as "é" and "è" do,
  // which is why the prefix then steps back to a boundary in both texts.
  uint64_t prefix = 0;
  while (prefix < before.size() && prefix < final_text.size() && before[prefix] == final_text[prefix]) ++prefix;
  while (prefix > 0 && !(boundary(before, prefix) && boundary(final_text, prefix))) --prefix;
  uint64_t suffix = 0;
  // The suffix may use only what the prefix left over. For "aa" turning into "aaa" the prefix
  // takes 2, the suffix stays 0, and one "a" is inserted at 2; without the limit the two would
  // overlap.
  while (suffix < before.size() - prefix && suffix < final_text.size() - prefix &&
         before[before.size() - 1 - suffix] == final_text[final_text.size() - 1 - suffix])
    ++suffix;
  while (suffix > 0 && !(boundary(before, before.size() - suffix) && boundary(final_text, final_text.size() - suffix)))
    --suffix;
  host::Replacement middle{final_text.substr(prefix, final_text.size() - prefix - suffix), ws + prefix,
                           ws + before.size() - suffix};
  // Equal texts still produce one edit, empty and at the window's end, so the plan has the same
  // shape in every case.
  if (before == final_text) middle = {std::string(), ws + before.size(), ws + before.size()};
  // The caret positions pass through unchanged because they refer to the final text, which is the
  // same whether it is reached by the command's edits or by this single one.
  return host::EditPlan{{std::move(middle)}, std::move(out.restore_marks), out.anchor, out.head};
}

bool valid_range(const std::string& text, uint64_t a, uint64_t b) {
  return b <= text.size() && a <= b && boundary(text, a) && boundary(text, b);
}

}  // namespace

const std::array<QuickInsertGroup, kGroupCount>& groups() {
  // Built on the first call and deliberately not destroyed, so references handed out by groups and
  // current_option stay valid until the program ends.
  static const auto& g = *new auto(build_groups());
  return g;
}

std::vector<QuickInsertItem> catalog(std::string_view query, std::string_view language) {
  const std::string q = lower_case(query);
  std::vector<QuickInsertItem> out;
  for (auto& row : catalogue_rows(language)) {
    // An empty query is found at position 0 of any label, so it lists the full catalogue.
    if (row.label.find(q) == std::string::npos && row.keywords.find(q) == std::string_view::npos) continue;
    out.push_back({std::move(row.label), std::move(row.command), row.keywords});
  }
  return out;
}

namespace {
// The position in this list is the diagram kind, shared with kDiagramTemplates and with the
// options of the diagram group. An entry added or moved in one must be added or moved in all
// three, and the limit of 7 in the loops and lookups must follow.
constexpr std::string_view kDiagramKeywords[] = {"flowchart", "sequenceDiagram", "classDiagram", "stateDiagram",
                                                 "pie",       "gantt",           "erDiagram"};
constexpr std::string_view kDiagramTemplates[] = {
    "flowchart TD\n  A[Start] --> B{Continue?}\n  B -- Yes --> C[Process]\n  B -- No --> D[End]\n  C --> D",
    "sequenceDiagram\n  participant User\n  participant App\n  User->>App: Request action\n  App-->>User: Return "
    "result",
    "classDiagram\n  class Document {\n    +string title\n    +save()\n  }\n  class Editor {\n    +render()\n  }\n  "
    "Document --> Editor",
    "stateDiagram-v2\n  [*] --> Draft\n  Draft --> Review\n  Review --> Published\n  Published --> [*]",
    "pie title Content share\n  \"Writing\" : 45\n  \"Editing\" : 30\n  \"Organizing\" : 25",
    "gantt\n  title Project plan\n  dateFormat  YYYY-MM-DD\n  section Phase one\n  Design :a1, 2026-06-01, 3d\n  Build "
    ":after a1, 5d",
    "erDiagram\n  USER ||--o{ DOCUMENT : owns\n  DOCUMENT ||--o{ ASSET : references\n  USER {\n    string id\n    string "
    "name\n  }\n  DOCUMENT {\n    string id\n    string title\n  }",
};
}  // namespace

// An unknown keyword gives 0, the flowchart, so the result can always be passed to
// diagram_template.
uint8_t diagram_kind(std::string_view keyword) {
  for (uint8_t k = 0; k < 7; ++k)
    if (kDiagramKeywords[k] == keyword) return k;
  return 0;
}

// A kind of 7 or more falls back to the flowchart, so the index stays inside the table.
std::string_view diagram_template(uint8_t kind) { return kDiagramTemplates[kind < 7 ? kind : 0]; }

bool is_trigger_char(std::string_view text) {
  if (text.empty()) return false;
  int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
  // The text must be exactly one well-formed character: for "//" i stops at 1 while the size is 2,
  // so it is refused.
  if (c < 0 || static_cast<size_t>(i) != text.size()) return false;
  return punctuation::is_punctuation_or_symbol(c);
}

// Decides whether a trigger typed at p may open the panel. Code, links and math refuse first, then
// places where a block or an item's content begins accept, and what remains needs a blank before
// it. The order matters: a link at the start of a paragraph must be refused before the block-start
// test could accept it.
bool allowed_at(const parse::ParsedWindow& w, uint64_t p) {
  const std::string_view text = w.text ? std::string_view(*w.text) : std::string_view{};
  if (!boundary(text, p)) return false;
  if (in_node(w, p, {"code"}, false)) return false;
  // Both outer edges of a code span or link count as inside, while the code block and math tests
  // leave out the position right at the end.
  for (const auto& m : w.marks)
    if ((m.format == InlineFormat::Code || m.format == InlineFormat::Link) && m.open_start <= p && p <= m.close_end)
      return false;
  for (const auto& e : w.events)
    if ((e.kind == md::EventKind::inline_math || e.kind == md::EventKind::display_math) && e.start <= p && p < e.end)
      return false;
  const uint64_t ls = line_start_of(text, p);
  // Directly behind "- " or "> " an item's content begins, so no further test is needed.
  if (markers_only(text.substr(ls, p - ls))) return true;
  const std::initializer_list<std::string_view> kBlocks = {"cell", "heading", "paragraph", "table-cell"};
  // The first position of a block is accepted whatever stands before it, for example a table cell
  // that begins right after its divider.
  for (const auto& n : w.nodes)
    if (n.start == p && std::find(kBlocks.begin(), kBlocks.end(), n.kind) != kBlocks.end()) return true;
  if (p > 0) {
    const std::string_view before = text.substr(0, p);
    // A trigger must start a new word: it is accepted in "a /" but not in "a/". The full-width
    // space takes three bytes in UTF-8, so it is compared as a string and not as a last byte.
    const bool blank = before.back() == '\n' || before.back() == ' ' || before.ends_with("\u3000");
    if (!blank) return false;
  }
  if (in_node(w, p, kBlocks, true)) return true;
  // Outside these blocks the position is still accepted when nothing but whitespace precedes it on
  // its line.
  return text.substr(ls, p - ls).find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

// The range is in window offsets and typed is the text it should hold; matches later tests both
// against the live window. Each group starts at its own default option.
QuickInsertPanelState open(const host::WindowIdentity& window, uint64_t start, uint64_t end, std::string typed) {
  QuickInsertPanelState s;
  s.window = window;
  s.typed = std::move(typed);
  s.trigger_start = start;
  s.trigger_end = end;
  for (size_t g = 0; g < kGroupCount; ++g) s.selected_options[g] = groups()[g].default_option;
  return s;
}

// Tells whether an open panel still belongs to what is on screen: same window, same trigger text,
// and a collapsed caret right behind it. If any of these has changed, the stored offsets can no
// longer be used for an edit.
bool matches(const QuickInsertPanelState& s, const host::WindowModel& model, uint64_t anchor, uint64_t head) {
  if (!(s.window == model.identity) || !model.text) return false;
  const std::string_view text = *model.text;
  if (s.trigger_start > s.trigger_end || s.trigger_end > text.size() || !boundary(text, s.trigger_start) ||
      !boundary(text, s.trigger_end))
    return false;
  if (text.substr(s.trigger_start, s.trigger_end - s.trigger_start) != s.typed) return false;
  // The trigger is window-local and the caret a document position: window start 200 and trigger
  // end 11 require both caret ends at 211.
  const uint64_t at = model.identity.window_start + s.trigger_end;
  return anchor == at && head == at;
}

void move_group(QuickInsertPanelState& s, bool forward) {
  // Going back adds one less than the count instead of subtracting 1, which would wrap below zero
  // in the unsigned index. From group 0 it lands on the last group.
  s.selected_group = (s.selected_group + (forward ? 1 : kGroupCount - 1)) % kGroupCount;
  s.hint.reset();
}

// Cycling also makes that group the selected one. A group index out of range leaves the state
// untouched, hint included.
void cycle_option(QuickInsertPanelState& s, size_t group, bool forward) {
  if (group >= kGroupCount) return;
  s.selected_group = group;
  // Never zero, as build_groups gives each group at least one option, so the remainder below is
  // defined. A group with a single option stays on it.
  const size_t n = groups()[group].options.size();
  s.selected_options[group] = (s.selected_options[group] + (forward ? 1 : n - 1)) % n;
  s.hint.reset();
}

const QuickInsertOption& current_option(const QuickInsertPanelState& s, size_t group) {
  const auto& options = groups()[group].options;
  // Clamps a stored option index that is too large to the last option. The group index is not
  // clamped, so callers must pass one below kGroupCount.
  return options[std::min(s.selected_options[group], options.size() - 1)];
}

// Replaces the trigger in [a, b) by the chosen item. Commands run on the scratch window with a
// collapsed caret at c, where the trigger used to be, so they never see the trigger text. Their
// edits fit only that window, which is why a successful result must pass through
// as_one_replacement before it is returned.
commands::CommandOutcome apply_item(const parse::ParsedWindow& window, uint64_t a, uint64_t b,
                                    const QuickInsertChoice& choice) {
  const std::string& text = *window.text;
  if (!valid_range(text, a, b)) return EditWindowError::range();
  const parse::ParsedWindow w = scratch_window(window, a, b);
  const std::string_view st = *w.text;
  const uint64_t ws = window.identity.window_start;
  const uint64_t c = ws + a;
  auto line_before = [&] { return st.substr(line_start_of(st, a), a - line_start_of(st, a)); };
  // Starts as the refusal, so a kind without a case below returns it unchanged.
  commands::CommandOutcome out = EditWindowError::unsupported(std::string(kUnsupported));
  switch (choice.kind) {
    case 0:
      out = commands::apply_command(w, c, c, cmd::SetHeading{choice.variant});
      break;
    case 1:
      if (auto prefix = list_prefix(line_before(), choice.variant))
        out = commands::apply_command(w, c, c, cmd::ToggleLinePrefix{*prefix});
      else
        out = unchanged(c);
      break;
    case 2:
      // Rows first, as the size popover and the size picker read their "rows × columns".
      out = table_insert::insert_table(w, c, c, choice.first, choice.second, !w.context.skip_parse);
      break;
    case 3:
      // No paragraph is forced after a code block or details, while diagrams and rules pass true
      // and end with the caret below the block.
      out = apply_with_placement(w, c, c, cmd::InsertCodeBlock{choice.text}, false);
      break;
    case 4: {
      bool quoted = false;
      // The quote may enclose the whole window, in which case no mark need show on this line, or
      // it may open on the line itself. In both cases the text is already quoted, and the prefix
      // command is not run on it again.
      for (const auto& k : w.container_prefix) quoted |= k.kind == parse::WindowContainer::Kind::Quote;
      const std::string_view before = line_before();
      const size_t lead = before.find_first_not_of(" \t\r\n\f\v");
      if (quoted || (lead != std::string_view::npos && before[lead] == '>'))
        out = unchanged(c);
      else
        out = commands::apply_command(w, c, c, cmd::ToggleLinePrefix{"> "});
      break;
    }
    case 5:
      // Takes the window offset a, while the command calls take the document position c.
      out = callout(w, a, choice.text);
      break;
    case 7:
      out = apply_with_placement(w, c, c, cmd::InsertDetails{}, false);
      break;
    case 10:
      out = apply_with_placement(w, c, c, cmd::InsertDiagram{std::string(diagram_template(static_cast<uint8_t>(choice.first)))},
                                 true);
      break;
    case 12:
      out = apply_with_placement(w, c, c, cmd::InsertRule{}, true);
      break;
    default:
      break;
  }
  if (!out) return out;
  return as_one_replacement(window, w, std::move(*out));
}

// Runs a block command only where a block can stand, then fits the inserted lines to the list item
// or quote at the caret. It works in the window it is given and returns edits against that window,
// so callers with a scratch window still have to fold them.
commands::CommandOutcome apply_with_placement(const parse::ParsedWindow& w, uint64_t anchor, uint64_t head,
                                              commands::EditCommand command, bool paragraph_after) {
  const std::string_view text = *w.text;
  auto local = inline_commands::window_local_range(text, w.identity.window_start, std::min(anchor, head), std::max(anchor, head));
  if (!local) return local.error();
  const uint64_t s = local->first;
  // These two skip the inline mark test below, but the tests for containers, table cells and HTML
  // apply to them as well.
  const bool code_or_diagram =
      std::holds_alternative<cmd::InsertCodeBlock>(command) || std::holds_alternative<cmd::InsertDiagram>(command);
  bool refuse = !w.container_prefix.empty() || in_node(w, s, {"table-cell"}, true) || in_node(w, s, {"html"}, false) ||
                w.node_at(s) != nullptr;
  if (!code_or_diagram)
    for (const auto& m : w.marks) refuse |= m.open_start < s && s < m.close_end;
  if (refuse) return EditWindowError::context(std::string(kPlacement));
  // The markers at the caret's line start, blanked: inserted lines continue that item or quote.
  const uint64_t ls = line_start_of(text, s);
  // Without a line break the subtraction yields a huge count, which substr cuts to the end of the
  // text, so the last line works too.
  const uint64_t marker_end = ls + commands::line_markers_end(text.substr(ls, text.find('\n', ls) - ls));
  const std::string prefix =
      marker_end > ls ? text_filters::blank_prefix_keep_whitespace(text.substr(ls, marker_end - ls)) : std::string();
  auto out = commands::apply_command(w, anchor, head, std::move(command));
  if (!out) return out;
  // Must come before the prefixing: the line breaks added here need the prefix as well, and the
  // caret set here is then shifted by the loop below.
  if (paragraph_after)
    if (auto st = paragraph_after_block(w, *out); !st) return st.error();
  if (!prefix.empty()) {
    // Fenced blocks and details already continue the item or quote inside their text: only the
    // lines that do not yet start with the prefix take it.
    for (auto& r : out->edits) {
      std::vector<uint64_t> added_at;  // offsets in the old text after which the prefix went
      std::string t;
      for (size_t i = 0; i < r.text.size(); ++i) {
        t += r.text[i];
        // A line that already begins with the prefix is left alone, otherwise it would be indented
        // twice.
        if (r.text[i] != '\n' || std::string_view(r.text).substr(i + 1).starts_with(prefix)) continue;
        t += prefix;
        added_at.push_back(i + 1);
      }
      // Each caret end moves by one prefix for every insertion at or before it. With "a\nb" and a
      // two-byte prefix the insertion is at 2: a caret at 3 moves to 5, one at 2 lands behind the
      // prefix at 4, and one at 1 stays.
      for (uint64_t* x : {&out->anchor, &out->head}) {
        if (*x < r.start) continue;
        // A caret beyond the inserted text, as paragraph_after_block can leave it, is counted as
        // if at its end, so all the insertions apply.
        const uint64_t upto = std::min<uint64_t>(*x - r.start, r.text.size());
        *x += prefix.size() * static_cast<uint64_t>(std::count_if(added_at.begin(), added_at.end(),
                                                                  [&](uint64_t a) { return a <= upto; }));
      }
      // Stored last, because the caret arithmetic above measures against the old text.
      r.text = std::move(t);
    }
  }
  return out;
}

// Makes sure two line breaks follow the inserted block, counting those at its end and those
// already in the document, and puts the caret behind them. The outcome is changed in place.
host::EditStatus paragraph_after_block(const parse::ParsedWindow& w, host::EditPlan& outcome) {
  // The caret is computed from one edit's start and length, which would be wrong if other edits
  // shifted the text.
  if (outcome.edits.size() != 1) return EditWindowError::context(std::string(kParagraphAfter));
  auto& r = outcome.edits.front();
  const std::string_view text = *w.text;
  const uint64_t ws = w.identity.window_start;
  uint64_t j = 0;
  // Only LF is counted, and CR is stepped over, so a CRLF counts as one break.
  for (auto it = r.text.rbegin(); it != r.text.rend() && (*it == '\n' || *it == '\r'); ++it) j += *it == '\n';
  const uint64_t needed = j > 2 ? 0 : 2 - j;
  uint64_t found = 0, n = 0;
  // Looks for the missing breaks right after the replaced range, so that existing ones are used
  // before new ones are added. n is their length in bytes, which differs from found when they are
  // CRLF.
  if (j <= 1) {
    uint64_t at = r.end - ws;
    while (found < needed && at < text.size()) {
      if (text[at] == '\n') {
        ++at;
      } else if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
        at += 2;
      } else {
        break;
      }
      ++found;
    }
    n = at - (r.end - ws);
  }
  const std::string eol(commands::line_ending_near(text, r.end - ws));
  for (uint64_t k = found; k < needed; ++k) r.text += eol;
  // For "---" put before "\nnext", j is 0, needed 2, found 1 and n 1. One LF is appended, making
  // the text 4 bytes, and the caret goes to start + 5, just before "next".
  outcome.anchor = outcome.head = r.start + r.text.size() + n;
  return {};
}

// Removes the first rule that the selection or caret touches, and otherwise inserts one. At most
// one rule is removed per call, even when the selection covers several.
commands::CommandOutcome toggle_horizontal_rule(const parse::ParsedWindow& w, uint64_t anchor, uint64_t head) {
  const std::string_view text = *w.text;
  const uint64_t ws = w.identity.window_start;
  auto local = inline_commands::window_local_range(text, ws, std::min(anchor, head), std::max(anchor, head));
  if (!local) return local.error();
  const auto [s, e] = *local;
  auto blank = [&](uint64_t from, uint64_t to) {
    return text.substr(from, to - from).find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
  };
  for (const auto& ev : w.events) {
    if (ev.kind != md::EventKind::rule) continue;
    // A selection must cover the rule completely. A caret matches inside the rule or with only
    // whitespace, line breaks included, between them: with a rule from 10 to 13 and two line
    // breaks after it, a caret at 15 removes it.
    const bool hit = s != e ? (s <= ev.start && ev.end <= e)
                            : ((ev.start < s && s < ev.end) || (ev.end <= s && blank(ev.end, s)) ||
                               (s <= ev.start && blank(s, ev.start)));
    if (hit) return host::EditPlan{{{std::string(), ws + ev.start, ws + ev.end}}, std::nullopt, ws + ev.start, ws + ev.start};
  }
  if (s == e) return commands::run_block_command(w, anchor, head, cmd::InsertTemplate{"---"});
  // A selection is kept: the rule goes in as its own block after the block the selection ends in.
  uint64_t p = e;
  // A selection that ends just after a line break belongs to the line it came from, so the break
  // is stepped over, two bytes for CRLF, without going back past the selection's start.
  if (p > s && text[p - 1] == '\n') p -= (p - 1 > s && text[p - 2] == '\r') ? 2 : 1;
  uint64_t at = text.find_first_of("\r\n", p);
  if (at == std::string_view::npos) at = text.size();
  // Extends the insertion point to the end of the top-level block around p, so a rule does not
  // split a paragraph or list of several lines. Nested nodes are skipped, and trailing breaks are
  // trimmed so the point sits right behind the block's text.
  for (const auto& n : w.nodes) {
    if (n.parent || n.start > p || p > n.end) continue;
    at = std::max<uint64_t>(at, std::min<uint64_t>(n.end, text.size()));
    while (at > p && (text[at - 1] == '\n' || text[at - 1] == '\r')) --at;
    break;
  }
  return commands::run_block_command(w, ws + at, ws + at, cmd::InsertTemplate{"---"});
}

// Replaces an object's source by removing the old range in a scratch window and placing the new
// source as a fresh block at the same spot, under the same placement rules as an insertion. With
// start equal to end nothing is removed and the source is simply inserted.
commands::CommandOutcome commit_object_source(const parse::ParsedWindow& window, uint64_t start, uint64_t end,
                                              std::string_view source, uint64_t caret) {
  if (!valid_range(*window.text, start, end) || caret > source.size()) return EditWindowError::range();
  const parse::ParsedWindow w = scratch_window(window, start, end);
  const uint64_t c = window.identity.window_start + start;
  auto out = apply_with_placement(w, c, c, cmd::InsertBlock{std::string(source), caret}, true);
  if (!out) return out;
  return as_one_replacement(window, w, std::move(*out));
}

commands::CommandOutcome insert_formula_block(const parse::ParsedWindow& window, uint64_t start, uint64_t end,
                                              uint8_t origin) {
  if (!valid_range(*window.text, start, end)) return EditWindowError::range();
  const parse::ParsedWindow w = scratch_window(window, start, end);
  const uint64_t c = window.identity.window_start + start;
  // Offset 3 lies behind "$$" and its line break, at the start of the closing line.
  const cmd::InsertBlock formula{"$$\n$$", 3};
  // Runs for a typed formula too, although its plan is then replaced: a place that cannot take the
  // block together with its following paragraph is refused for every origin.
  auto out = apply_with_placement(w, c, c, formula, true);
  if (!out) return out;
  // Typed as "$$" and Enter: placed again without the paragraph after, and that one is used.
  if (origin == kTypedFormula) {
    // Without the paragraph step the caret is not moved below the block, so typing can go on
    // inside the formula.
    out = apply_with_placement(w, c, c, formula, false);
    if (!out) return out;
  }
  return as_one_replacement(window, w, std::move(*out));
}

// Only the two kinds tested here have a starting source; any other kind returns a range error and
// changes nothing.
commands::CommandOutcome insert_object_source(const parse::ParsedWindow& window, uint64_t start, uint64_t end,
                                              ObjectKind kind) {
  if (kind == ObjectKind::NewMathBlock) return commit_object_source(window, start, end, "$$\n$$", 3);
  if (kind == ObjectKind::NewCommentBlock) return commit_object_source(window, start, end, "<!--\n\n-->", 5);
  return EditWindowError::range();
}

}  // namespace kova::quick_insert
