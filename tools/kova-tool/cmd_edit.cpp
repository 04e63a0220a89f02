// kova-tool edit FILE|- COMMAND [ARGS] [OPTIONS]: one command of the command layer over a
// window written with its selection marked, printed as the new text with the new selection
// marked and one JSON line; a refusal prints its variant and display text and exits 1.
//
//   printf '- item‸' | kova-tool edit - NewParagraph        # "- item\n- ‸" and the JSON line
//   kova-tool edit --cases tests/editing/line_breaks.tsv --crlf --base 1000
//
// COMMAND is named as in the command layer: Newline, NewParagraph, ClearFormat, Indent,
// InsertBlock TEXT and InsertTemplate TEXT CARET are the host's InsertNewline, SplitBlock,
// ClearInline, IndentList, InsertTemplate and InsertBlock.
// "format-state K" prints the format probe (0, 1 or 2) instead of a text, and
// "apply-format K MODE" runs the format edit alone (MODE 0 apply, 1 remove, 2 toggle; K 255 clears).
// "indent-selection [out]" is Tab or Shift+Tab in lists, "space-after-marker" a typed space.
// Links: "links" prints every link request of the window as JSON, "link-at" the request at the
// selection, "apply-link TEXT [DEST]" applies the popover's fields (no DEST removes the link) and
// "display-dest DEST" prints the destination's display form.
// Code blocks and editing rules: "fence-on-type [LANG]" types a backtick at the caret as the
// view does (a whole block after two backticks, else the plain backtick); "code-at" prints the
// fenced block at the caret as JSON ("none" without one); "attr-block TEXT" prints an image's
// attribute block as JSON ("none" when refused); "lang-label TAG" prints a code language label;
// "node-kind-at" marks the unit a triple click at the caret selects; "last-object" prints the
// line breaks owed after an object ending the window after "owed:" ("none" when it is no object).
// "visible-range" prints the display segments of the selection, window offsets:
// [{"start", "end", "text"}, ...], a decoded escape as its character.
// Comments: "comment-at" prints the comment under the caret as JSON (document offsets), or "none".
// Tables: "InsertRowBelow I", "InsertRowAbove I", "DeleteRow I", "InsertColumn I",
// "DeleteColumn I", "AlignColumn I left|center|right|none", "Resize R C" and
// "SetHeaderRow on|off" run on the table at the caret as the view runs them (where the view does
// nothing the text prints unchanged); "tables" prints every pipe table of the window as JSON
// (document offsets, cell texts as written). "html-elements" prints per HTML block the element
// the strict HTML reader reads at its start, within the block: {"start", "end", "tree":
// [name, {attributes}, [children]], "table": "semantic" or "not a table"}, text runs as their
// text with references decoded, comments ["#comment", {}, [text]]; {"start", "none": true} when
// it reads none.
// "InsertTable R C" inserts a table of R body rows and C columns as every caller does;
// "InsertTable R C unguarded" as an inactive view does, without the tests and the prefix.
// "paste-table TEXT [HTML]" runs the table step of a paste with that clipboard at the caret
// ("declined" when the paste would go on as text); TEXT and HTML take "@FILE" for a file's
// bytes. "--cells R1,C1,R2,C2" gives the view a cell selection in the table at the caret (two
// corners), so commands go to the selected cells first and the paste anchors at it.
// Quick insert, with the selection as the trigger range: "quick-insert KIND VARIANT [N M|TEXT]"
// applies a panel option (KIND 0..13; N M a table's columns and rows or a diagram kind and 0,
// TEXT a code language or callout type), "commit-object TEXT CARET" writes an object's source
// there and "formula-block ORIGIN" an empty display formula (ORIGIN 5: typed as "$$" and Enter).
// "scripts" prints the superscript and subscript events of the whole text, one JSON line each.
// Markers: "‸" the caret, or "«" the anchor and "»" the head (none: a caret at the start).
// Arguments take the escapes \n, \r, \t and \\. Template offsets are offsets into the marked
// text without its markers, before --crlf; the tool moves them with --crlf and --base.
#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "editing/code_block_commands.h"
#include "editing/commands.h"
#include "editing/comments.h"
#include "editing/rule_commands.h"
#include "editing/inline_format.h"
#include "editing/list_structure.h"
#include "editing/link_edit.h"
#include "editing/quick_insert.h"
#include "editing/template_projection.h"
#include "editor_view/table_clipboard.h"
#include "editor_view/view_tables.h"
#include "kova_mark/parse.h"
#include "kova_mark/table_inline.h"
#include "common/syntax.h"
#include "tables/html_element.h"
#include "case_text.h"
#include "tool.h"

namespace {

namespace commands = kova::commands;
namespace cmd = kova::host::cmd;
using kova::EditWindowError;

constexpr std::string_view kCaretMark = "\u2038";   // ‸
constexpr std::string_view kAnchorMark = "\u00ab";  // «
constexpr std::string_view kHeadMark = "\u00bb";    // »

struct EditOptions {
  uint64_t base = 0;
  bool crlf = false;
  bool block = false;
  bool raw = false;
  bool outer = false;
  std::vector<kova::records::InlineTemplate> templates;  // local offsets until placed
  std::optional<std::array<uint64_t, 4>> cells;          // a cell selection: two corners (row, column)
};

// A TEXT or HTML argument: "@FILE" reads the file as it is.
std::optional<std::string> edit_argument_text(const std::string& word) {
  if (!word.starts_with("@")) return word;
  std::ifstream in(word.substr(1), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}



std::optional<uint64_t> edit_number(std::string_view s) {
  if (s.empty() || s.size() > 19 || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  return std::stoull(std::string(s));
}

std::optional<bool> edit_flag(std::string_view s, std::string_view yes, std::string_view no) {
  if (s == yes || s == "1" || s == "true") return true;
  if (s == no || s == "0" || s == "false") return false;
  return std::nullopt;
}

// The command from its name and arguments (already unescaped), or a usage message.
kova::BasicResult<commands::EditCommand, std::string> edit_command(const std::vector<std::string>& w) {
  if (w.empty()) return std::string("no command");
  const std::string& name = w[0];
  const size_t n = w.size() - 1;
  auto want = [&](size_t lo, size_t hi) { return n >= lo && n <= hi; };
  auto bad = [&] { return std::string("bad arguments for ") + name; };
  auto arg = [&](size_t i) -> std::string { return i <= n ? w[i] : std::string(); };
  if (name == "InsertText" && want(1, 1)) return commands::EditCommand{cmd::InsertText{arg(1)}};
  if (name == "ToggleInline" && want(1, 1)) {
    auto f = edit_number(arg(1));
    if (!f || *f > 255) return bad();
    return commands::EditCommand{cmd::ToggleInline{static_cast<uint8_t>(*f)}};
  }
  if (name == "ClearFormat" && want(0, 0)) return commands::EditCommand{cmd::ClearInline{}};
  if (name == "SetHeading" && want(1, 1)) {
    auto l = edit_number(arg(1));
    if (!l || *l > 255) return bad();
    return commands::EditCommand{cmd::SetHeading{static_cast<uint8_t>(*l)}};
  }
  if (name == "ShiftHeading" && want(1, 1)) {
    auto up = edit_flag(arg(1), "up", "down");
    if (!up) return bad();
    return commands::EditCommand{cmd::ShiftHeading{static_cast<uint8_t>(*up ? 1 : 0)}};
  }
  if (name == "InsertRule" && want(0, 0)) return commands::EditCommand{cmd::InsertRule{}};
  if (name == "IndentLines" && want(1, 2)) {
    auto out = n == 2 ? edit_flag(arg(2), "outdent", "indent") : std::optional<bool>(false);
    if (!out) return bad();
    return commands::EditCommand{cmd::IndentLines{arg(1), static_cast<uint8_t>(*out ? 1 : 0)}};
  }
  if (name == "ToggleLinePrefix" && want(1, 1)) return commands::EditCommand{cmd::ToggleLinePrefix{arg(1)}};
  if (name == "Indent" && want(0, 1)) {
    auto out = n == 1 ? edit_flag(arg(1), "outdent", "indent") : std::optional<bool>(false);
    if (!out) return bad();
    return commands::EditCommand{cmd::IndentList{static_cast<uint8_t>(*out ? 1 : 0)}};
  }
  if (name == "Newline" && want(0, 0)) return commands::EditCommand{cmd::InsertNewline{}};
  if (name == "NewParagraph" && want(0, 0)) return commands::EditCommand{cmd::SplitBlock{}};
  if (name == "SoftBreak" && want(0, 0)) return commands::EditCommand{cmd::SoftBreak{}};
  if (name == "DeleteBackward" && want(0, 0)) return commands::EditCommand{cmd::DeleteBackward{}};
  if (name == "DeleteForward" && want(0, 0)) return commands::EditCommand{cmd::DeleteForward{}};
  if (name == "InsertBlock" && want(1, 1)) return commands::EditCommand{cmd::InsertTemplate{arg(1)}};
  if (name == "InsertTemplate" && want(2, 2)) {
    auto caret = edit_number(arg(2));
    if (!caret) return bad();
    return commands::EditCommand{cmd::InsertBlock{arg(1), *caret}};
  }
  if (name == "InsertCodeBlock" && want(0, 1)) return commands::EditCommand{cmd::InsertCodeBlock{arg(1)}};
  if (name == "InsertMathBlock" && want(0, 0)) return commands::EditCommand{cmd::InsertMathBlock{}};
  if (name == "InsertDetails" && want(0, 0)) return commands::EditCommand{cmd::InsertDetails{}};
  if (name == "InsertDiagram" && want(1, 1)) return commands::EditCommand{cmd::InsertDiagram{arg(1)}};
  if (name == "InsertParagraph" && want(1, 1)) {
    auto before = edit_flag(arg(1), "before", "after");
    if (!before) return bad();
    return commands::EditCommand{cmd::InsertParagraph{static_cast<uint8_t>(*before ? 1 : 0)}};
  }
  if (name == "InsertLink" && want(2, 2)) return commands::EditCommand{cmd::InsertLink{arg(1), arg(2)}};
  if (name == "InsertTable" && want(2, 2)) {
    auto r = edit_number(arg(1)), c = edit_number(arg(2));
    if (!r || !c) return bad();
    return commands::EditCommand{cmd::InsertTable{*r, *c}};
  }
  return std::string("unknown command or wrong argument count: ") + name;
}

// A table action from its name and arguments; none when the words name no table action.
std::optional<kova::BasicResult<kova::TableAction, std::string>> edit_table_action(const std::vector<std::string>& w) {
  static constexpr std::string_view kIndexed[] = {"InsertRowBelow", "InsertRowAbove", "DeleteRow", "InsertColumn",
                                                  "DeleteColumn"};
  static constexpr std::string_view kAlignments[] = {"left", "center", "right", "none"};
  using Result = kova::BasicResult<kova::TableAction, std::string>;
  if (w.empty()) return std::nullopt;
  const std::string& name = w[0];
  const auto bad = [&] { return Result(std::string("bad arguments for ") + name); };
  const auto number = [&](size_t i) { return i < w.size() ? edit_number(w[i]) : std::nullopt; };
  for (uint8_t kind = 0; kind < std::size(kIndexed); ++kind) {
    if (name != kIndexed[kind]) continue;
    auto i = number(1);
    if (w.size() != 2 || !i) return bad();
    return Result(kova::TableAction{kind, 0, *i, 0});
  }
  if (name == "AlignColumn") {
    auto i = number(1);
    const auto* a = w.size() == 3 ? std::find(std::begin(kAlignments), std::end(kAlignments), w[2]) : std::end(kAlignments);
    if (!i || a == std::end(kAlignments)) return bad();
    return Result(kova::TableAction{5, static_cast<uint8_t>(a - std::begin(kAlignments)), *i, 0});
  }
  if (name == "Resize") {
    auto r = number(1), c = number(2);
    if (w.size() != 3 || !r || !c) return bad();
    return Result(kova::TableAction{6, 0, *r, *c});
  }
  if (name == "SetHeaderRow") {
    auto on = w.size() == 2 ? edit_flag(w[1], "on", "off") : std::nullopt;
    if (!on) return bad();
    return Result(kova::TableAction{7, static_cast<uint8_t>(*on ? 1 : 0), 0, 0});
  }
  return std::nullopt;
}

// The pipe tables of the window: range, column count, delimiter cells and rows of cell texts.
std::string edit_tables_json(const kova::parse::ParsedWindow& window, uint64_t base) {
  const std::string& text = *window.text;
  const auto cells = [&](const kova::table::TableRow& row) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& [from, to] : row.cells) out.push_back(text.substr(from, to - from));
    return out;
  };
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  for (const auto& node : window.nodes) {
    if (node.kind != "table") continue;
    auto model = kova::table::table_at(window, node.start);
    if (!model || model->start != node.start) continue;
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const auto& row : model->rows) rows.push_back(cells(row));
    all.push_back({{"start", base + model->start},
                   {"end", base + model->end},
                   {"columns", model->columns()},
                   {"delimiter", cells(model->delimiter)},
                   {"rows", std::move(rows)}});
  }
  return all.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// One node of an element tree: [name, {attributes}, [children]], a text run as its text with
// character references decoded, a comment as ["#comment", {}, [its text]].
nlohmann::ordered_json element_tree_json(const kova::html_table::HtmlElement& el, std::string_view text) {
  if (el.is_text()) return kova::syntax::decode_character_references(text.substr(el.start, el.end - el.start));
  nlohmann::ordered_json attributes = nlohmann::ordered_json::object();
  for (const auto& [name, value] : el.attributes) attributes[name] = value;
  nlohmann::ordered_json children = nlohmann::ordered_json::array();
  if (el.is_comment()) children.push_back(text.substr(el.content_start, el.content_end - el.content_start));
  for (const auto& c : el.children) children.push_back(element_tree_json(c, text));
  return nlohmann::ordered_json::array({el.name, std::move(attributes), std::move(children)});
}

// Per HTML block of the window, the element the strict reader reads at its start within the
// block (document offsets), and whether that element is a semantic table.
std::string edit_html_elements_json(const kova::parse::ParsedWindow& window, uint64_t base) {
  const std::string_view whole = *window.text;
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  for (const auto& node : window.nodes) {
    if (node.kind != "html") continue;
    const std::string_view text = whole.substr(0, node.end);
    uint64_t at = kova::html_table::skip_white_space(text, node.start, node.end);
    const uint64_t start = at;
    auto el = kova::html_table::parse_element(text, at);
    if (!el) {
      all.push_back({{"start", base + start}, {"none", true}});
      continue;
    }
    const bool semantic = kova::html_table::read_semantic_table(text, el->start, el->end).has_value();
    all.push_back({{"start", base + el->start},
                   {"end", base + el->end},
                   {"tree", element_tree_json(*el, text)},
                   {"table", semantic ? "semantic" : "not a table"}});
  }
  return all.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Options from `words` from index `i` on; the rest (FILE, COMMAND, ARGS) is returned in order.
kova::BasicResult<std::vector<std::string>, std::string> edit_parse_options(const std::vector<std::string>& words,
                                                                            EditOptions& o,
                                                                            std::optional<std::string>* cases) {
  std::vector<std::string> rest;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& a = words[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= words.size()) return std::nullopt;
      return words[++i];
    };
    if (a == "--crlf") {
      o.crlf = true;
    } else if (a == "--block") {
      o.block = true;
    } else if (a == "--raw") {
      o.raw = true;
    } else if (a == "--outer") {
      o.outer = true;
    } else if (a == "--base") {
      auto v = value();
      auto n = v ? edit_number(*v) : std::nullopt;
      if (!n) return std::string("--base needs a number");
      o.base = *n;
    } else if (a == "--template") {
      auto v = value();
      if (!v) return std::string("--template needs FMT:FROM:OPENEND:CLOSESTART:TO[:html]");
      std::vector<std::string> parts;
      std::stringstream ss(*v);
      for (std::string p; std::getline(ss, p, ':');) parts.push_back(p);
      std::vector<uint64_t> nums;
      for (size_t k = 0; k < std::min<size_t>(parts.size(), 5); ++k)
        if (auto num = edit_number(parts[k])) nums.push_back(*num);
      const bool html = parts.size() == 6 && parts[5] == "html";
      if (nums.size() != 5 || nums[0] > 8 || (parts.size() != 5 && !html))
        return std::string("--template needs FMT:FROM:OPENEND:CLOSESTART:TO[:html]");
      o.templates.push_back({static_cast<kova::records::InlineFormat>(nums[0]), nums[1], nums[2], nums[3], nums[4], html});
    } else if (a == "--cells") {
      auto v = value();
      std::vector<uint64_t> nums;
      if (v) {
        std::stringstream ss(*v);
        for (std::string p; std::getline(ss, p, ',');)
          if (auto num = edit_number(p)) nums.push_back(*num);
      }
      if (nums.size() != 4) return std::string("--cells needs R1,C1,R2,C2");
      o.cells = std::array<uint64_t, 4>{nums[0], nums[1], nums[2], nums[3]};
    } else if (a == "--cases" && cases) {
      auto v = value();
      if (!v) return std::string("--cases needs a file");
      *cases = *v;
    } else {
      rest.push_back(a);
    }
  }
  return rest;
}

struct MarkedText {
  std::string text;
  uint64_t anchor = 0, head = 0;  // local
};

// Strips the markers; with `crlf` every LF not after a CR becomes CR LF, positions moving along.
kova::BasicResult<MarkedText, std::string> edit_read_marked(std::string_view marked, bool crlf,
                                                           std::vector<uint64_t*> positions) {
  MarkedText out;
  std::optional<uint64_t> caret, anchor, head;
  for (size_t i = 0; i < marked.size();) {
    auto take = [&](std::string_view mark, std::optional<uint64_t>& slot) {
      if (marked.substr(i, mark.size()) != mark) return false;
      slot = out.text.size();
      i += mark.size();
      return true;
    };
    const bool twice = (marked.substr(i, kCaretMark.size()) == kCaretMark && caret) ||
                       (marked.substr(i, kAnchorMark.size()) == kAnchorMark && anchor) ||
                       (marked.substr(i, kHeadMark.size()) == kHeadMark && head);
    if (twice) return std::string("a marker stands twice");
    if (take(kCaretMark, caret) || take(kAnchorMark, anchor) || take(kHeadMark, head)) continue;
    out.text += marked[i++];
  }
  if (caret && (anchor || head)) return std::string("mark a caret or an anchor and a head, not both");
  if (anchor.has_value() != head.has_value()) return std::string("an anchor needs a head");
  out.anchor = caret ? *caret : anchor.value_or(0);
  out.head = caret ? *caret : head.value_or(0);
  if (!crlf) return out;
  // Positions at an LF that gains a CR stay before the CR.
  std::vector<uint64_t> added_before;  // CRs added before each byte of the LF text
  std::string converted;
  uint64_t added = 0;
  for (size_t i = 0; i < out.text.size(); ++i) {
    added_before.push_back(added);
    if (out.text[i] == '\n' && (i == 0 || out.text[i - 1] != '\r')) {
      converted += '\r';
      ++added;
    }
    converted += out.text[i];
  }
  added_before.push_back(added);
  auto move = [&](uint64_t& p) { p += added_before[std::min<uint64_t>(p, out.text.size())]; };
  move(out.anchor);
  move(out.head);
  for (uint64_t* p : positions) move(*p);
  out.text = std::move(converted);
  return out;
}

std::string edit_with_marks(std::string text, uint64_t anchor, uint64_t head) {
  if (anchor == head) return text.insert(std::min<uint64_t>(anchor, text.size()), kCaretMark);
  // The later marker first, so the earlier position stays valid.
  const bool anchor_first = anchor < head;
  const uint64_t late = std::min<uint64_t>(anchor_first ? head : anchor, text.size());
  const uint64_t early = std::min<uint64_t>(anchor_first ? anchor : head, text.size());
  text.insert(late, anchor_first ? kHeadMark : kAnchorMark);
  text.insert(early, anchor_first ? kAnchorMark : kHeadMark);
  return text;
}

constexpr const char* kEditErrorNames[] = {"Range", "Utf8",     "Context", "Stale",      "ReadOnly",
                                           "Busy",  "Detached", "Host",    "Unsupported"};

std::string edit_refusal_line(const EditWindowError& e) {
  std::string line = kEditErrorNames[static_cast<int>(e.kind)];
  line += ": ";
  e.fmt(line);
  return line;
}

struct EditRun {
  bool refused = false;
  std::string shown;  // the marked text, or the refusal line
  std::string json;
};

// A command line of `kova-tool edit` read: the command itself, or one of the steps that stand
// beside the commands (format probe and edit, list keys, links, tables, paste, code readers,
// quick insert) with their arguments. The fields are in the order `edit_request` fills them.
struct EditRequest {
  std::vector<std::string> unescaped;  // the command's words (a stand-in command for the steps)
  bool probe;
  bool format_edit;
  std::optional<uint64_t> format_kind, format_mode;
  bool list_indent;
  bool list_space;
  bool list_outdent;
  std::string link_verb;
  bool link_tool;
  std::vector<std::string> link_args;
  bool table_listing;
  bool element_listing;
  std::optional<kova::TableAction> table_action;
  std::optional<std::string> paste_text, paste_html;
  std::optional<std::string> code_reader, typed_fence_language;
  std::optional<kova::host::QuickInsertChoice> quick_choice;
  std::optional<std::pair<std::string, uint64_t>> object_source;
  std::optional<uint8_t> formula_origin;
  bool unguarded;
};

using EditParse = std::variant<EditRequest, EditRun>;

// The words of a command line read into a request; a reader that needs no window answers at once.
kova::BasicResult<EditParse, std::string> edit_request(
    const std::vector<std::string>& command_words) {
  std::vector<std::string> unescaped;
  for (const auto& w : command_words) unescaped.push_back(kova::tool::case_unescape(w));
  // The format probe and the format edit with its mode stand beside the commands.
  const bool probe = !unescaped.empty() && unescaped[0] == "format-state";
  const bool format_edit = !unescaped.empty() && unescaped[0] == "apply-format";
  std::optional<uint64_t> format_kind, format_mode;
  if (probe || format_edit) {
    if (unescaped.size() != (probe ? 2u : 3u)) return std::string("bad arguments for ") + unescaped[0];
    format_kind = edit_number(unescaped[1]);
    format_mode = probe ? std::optional<uint64_t>(0) : edit_number(unescaped[2]);
    if (!format_kind || !format_mode || (*format_kind > 8 && *format_kind != 255) || *format_mode > 2)
      return std::string("bad arguments for ") + unescaped[0];
    unescaped = {"InsertText", ""};
  }
  // The list keys beside the commands: "indent-selection [out]" (Tab, Shift+Tab) and
  // "space-after-marker"; an answer that leaves the key to the view shows as "NotHandled".
  const bool list_indent = !unescaped.empty() && unescaped[0] == "indent-selection";
  const bool list_space = !unescaped.empty() && unescaped[0] == "space-after-marker";
  bool list_outdent = false;
  if (list_indent || list_space) {
    const bool fits = list_space ? unescaped.size() == 1
                                 : unescaped.size() == 1 || (unescaped.size() == 2 && unescaped[1] == "out");
    if (!fits) return std::string("bad arguments for ") + unescaped[0];
    list_outdent = unescaped.size() == 2;
    unescaped = {"InsertText", ""};
  }
  // Link requests and the popover's link edit stand beside the commands as well.
  const std::string link_verb = !unescaped.empty() ? unescaped[0] : std::string();
  const bool link_tool = link_verb == "links" || link_verb == "link-at" || link_verb == "apply-link" ||
                         link_verb == "display-dest";
  std::vector<std::string> link_args;
  if (link_tool) {
    link_args.assign(unescaped.begin() + 1, unescaped.end());
    const size_t n = link_args.size();
    const bool fits = link_verb == "apply-link" ? (n == 1 || n == 2) : link_verb == "display-dest" ? n == 1 : n == 0;
    if (!fits) return std::string("bad arguments for ") + link_verb;
    unescaped = {"InsertText", ""};
  }
  // Table actions and the table listing.
  const bool table_listing = !unescaped.empty() && unescaped[0] == "tables";
  const bool element_listing = !unescaped.empty() && unescaped[0] == "html-elements";
  std::optional<kova::TableAction> table_action;
  if (table_listing || element_listing) {
    if (unescaped.size() != 1) return "bad arguments for " + unescaped[0];
    unescaped = {"InsertText", ""};
  } else if (auto action = edit_table_action(unescaped)) {
    if (!*action) return action->error();
    table_action = **action;
    unescaped = {"InsertText", ""};
  }
  // The table step of a paste with that clipboard.
  std::optional<std::string> paste_text, paste_html;
  if (!unescaped.empty() && unescaped[0] == "paste-table") {
    if (unescaped.size() < 2 || unescaped.size() > 3) return std::string("bad arguments for paste-table");
    auto t = edit_argument_text(unescaped[1]);
    if (!t) return "cannot read " + unescaped[1].substr(1);
    paste_text = std::move(*t);
    if (unescaped.size() == 3) {
      auto h = edit_argument_text(unescaped[2]);
      if (!h) return "cannot read " + unescaped[2].substr(1);
      paste_html = std::move(*h);
    }
    unescaped = {"InsertText", ""};
  }
  // Code blocks and editing rules: the typed fence and the readers stand beside the commands.
  std::optional<std::string> code_reader, typed_fence_language;
  if (!unescaped.empty() && unescaped[0] == "fence-on-type") {
    if (unescaped.size() > 2) return std::string("bad arguments for fence-on-type");
    typed_fence_language = unescaped.size() == 2 ? unescaped[1] : std::string();
    unescaped = {"InsertText", "`"};
  } else if (!unescaped.empty() && (unescaped[0] == "code-at" || unescaped[0] == "attr-block" ||
                                    unescaped[0] == "lang-label" || unescaped[0] == "node-kind-at" ||
                                    unescaped[0] == "last-object" || unescaped[0] == "comment-at" ||
                                    unescaped[0] == "visible-range")) {
    const bool on_window = unescaped[0] == "code-at" || unescaped[0] == "node-kind-at" ||
                           unescaped[0] == "last-object" || unescaped[0] == "comment-at" ||
                           unescaped[0] == "visible-range";
    if (unescaped.size() != (on_window ? 1u : 2u)) return "bad arguments for " + unescaped[0];
    code_reader = unescaped[0];
    unescaped.erase(unescaped.begin());
    if (!on_window) {
      EditRun run;
      if (*code_reader == "lang-label") {
        run.shown = std::string(kova::code_blocks::language_label(unescaped[0]));
      } else if (auto block = kova::editing_rules::parse_attribute_block(unescaped[0])) {
        run.shown = nlohmann::ordered_json({{"width", block->width},
                                            {"align", block->align},
                                            {"consumed", block->consumed}})
                        .dump();
      } else {
        run.shown = "none";
      }
      return EditParse(std::move(run));
    }
    unescaped = {"InsertText", ""};
  }
  // Quick insert over the selection as its trigger range: an option, an object's source, an
  // empty display formula.
  std::optional<kova::host::QuickInsertChoice> quick_choice;
  std::optional<std::pair<std::string, uint64_t>> object_source;
  std::optional<uint8_t> formula_origin;
  if (!unescaped.empty() && unescaped[0] == "quick-insert") {
    const auto kind = unescaped.size() >= 3 ? edit_number(unescaped[1]) : std::nullopt;
    const auto variant = unescaped.size() >= 3 ? edit_number(unescaped[2]) : std::nullopt;
    if (!kind || !variant || *kind > 13 || *variant > 255 || unescaped.size() > 5)
      return std::string("bad arguments for quick-insert");
    kova::host::QuickInsertChoice c{static_cast<uint8_t>(*kind), static_cast<uint8_t>(*variant), 0, 0, {}};
    if (unescaped.size() == 5) {
      const auto n = edit_number(unescaped[3]), m = edit_number(unescaped[4]);
      if (!n || !m) return std::string("bad arguments for quick-insert");
      c.first = *n;
      c.second = *m;
    } else if (unescaped.size() == 4) {
      c.text = unescaped[3];
    }
    quick_choice = std::move(c);
    unescaped = {"InsertText", ""};
  } else if (!unescaped.empty() && unescaped[0] == "commit-object") {
    const auto caret = unescaped.size() == 3 ? edit_number(unescaped[2]) : std::nullopt;
    if (!caret) return std::string("bad arguments for commit-object");
    object_source = std::pair{unescaped[1], *caret};
    unescaped = {"InsertText", ""};
  } else if (!unescaped.empty() && unescaped[0] == "formula-block") {
    const auto origin = unescaped.size() == 2 ? edit_number(unescaped[1]) : std::nullopt;
    if (!origin || *origin > 255) return std::string("bad arguments for formula-block");
    formula_origin = static_cast<uint8_t>(*origin);
    unescaped = {"InsertText", ""};
  }
  // An unguarded table goes in as the plain block: the block path of the command layer.
  bool unguarded = false;
  if (unescaped.size() == 4 && unescaped[0] == "InsertTable" && unescaped[3] == "unguarded") {
    unguarded = true;
    unescaped.pop_back();
  }
  return EditParse(EditRequest{std::move(unescaped), probe, format_edit, format_kind, format_mode, list_indent, list_space,
                     list_outdent, link_verb, link_tool, std::move(link_args), table_listing, element_listing,
                     table_action, std::move(paste_text), std::move(paste_html), std::move(code_reader),
                     std::move(typed_fence_language), std::move(quick_choice), std::move(object_source),
                     formula_origin, unguarded});
}

// The readers that answer from the parsed window without editing it (links, code blocks,
// comments, visible ranges); none for every other request.
std::optional<EditRun> edit_read(const EditRequest& r, const kova::parse::ParsedWindow& parsed, const MarkedText& marked,
                                 uint64_t anchor, uint64_t head) {
  const auto& [unescaped, probe, format_edit, format_kind, format_mode, list_indent, list_space, list_outdent,
               link_verb, link_tool, link_args, table_listing, element_listing, table_action, paste_text, paste_html,
               code_reader, typed_fence_language, quick_choice, object_source, formula_origin, unguarded] = r;
  const MarkedText* window = &marked;
  EditRun run;
  if (link_tool && link_verb != "apply-link") {
    namespace le = kova::link_edit;
    const auto link_json = [](const le::LinkSelection& l) {
      return nlohmann::ordered_json{{"spansSelection", l.spans_selection}, {"text", l.text},
                                    {"destination", l.destination}, {"title", l.title},
                                    {"nodeRange", {l.node_range.first, l.node_range.second}},
                                    {"textRange", {l.text_range.first, l.text_range.second}},
                                    {"attributes", l.attributes}, {"isLink", l.is_link}, {"isHtml", l.is_html},
                                    {"reversed", l.reversed}};
    };
    nlohmann::ordered_json j;
    if (link_verb == "display-dest") {
      le::LinkSelection l;
      l.destination = link_args[0];
      j = kova::link_display::display_destination(l);
    } else if (link_verb == "links") {
      auto links = le::window_links(parsed);
      if (!links) {
        run.refused = true;
        run.shown = edit_refusal_line(links.error());
        return run;
      }
      j = nlohmann::ordered_json::array();
      for (const auto& l : *links) j.push_back(link_json(l));
    } else {
      auto found = le::link_at_selection(parsed, anchor, head);
      if (!found) {
        run.refused = true;
        run.shown = edit_refusal_line(found.error());
        return run;
      }
      j = link_json(*found);
    }
    run.shown = j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return run;
  }
  if (code_reader && *code_reader == "node-kind-at") {
    const auto [from, to] = kova::editing_rules::node_kind_at(parsed, window->head);
    run.shown = edit_with_marks(window->text, from, to);
    return run;
  }
  if (code_reader && *code_reader == "last-object") {
    const auto owed = kova::editing_rules::last_block_object(parsed);
    run.shown = owed ? "owed:" + *owed : std::string("none");
    return run;
  }
  if (code_reader && *code_reader == "comment-at") {
    const auto hit = kova::comments::comment_at(parsed, head);
    run.shown = !hit ? std::string("none")
                     : nlohmann::ordered_json({{"start", hit->start}, {"end", hit->end}, {"text", hit->text}})
                           .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return run;
  }
  if (code_reader && *code_reader == "visible-range") {
    auto shown = nlohmann::ordered_json::array();
    const auto [from, to] = std::minmax(window->anchor, window->head);
    for (const auto& piece : kova::link_display::visible_range(window->text, from, to))
      shown.push_back({{"start", piece.start}, {"end", piece.end}, {"text", piece.text}});
    run.shown = shown.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return run;
  }
  if (code_reader) {  // code-at
    auto f = kova::code_blocks::fence_info_at(parsed, window->head);
    run.shown = !f ? std::string("none")
                   : nlohmann::ordered_json({{"closed", f->closed},
                                             {"closingStart", f->closing_start},
                                             {"closingEnd", f->closing_end},
                                             {"blockStart", f->block_start},
                                             {"openingStart", f->opening_start},
                                             {"openingEnd", f->opening_end},
                                             {"languageStart", f->language_start},
                                             {"languageEnd", f->language_end},
                                             {"contentStart", f->content_start},
                                             {"contentEnd", f->content_end},
                                             {"prefixStart", f->prefix_start},
                                             {"prefixEnd", f->prefix_end},
                                             {"singleLine", f->single_line}})
                         .dump();
    return run;
  }
  return std::nullopt;
}

// One command over one marked window: projected as the host would, then run.
kova::BasicResult<EditRun, std::string> edit_run(std::string_view marked, const std::vector<std::string>& command_words,
                                                 EditOptions o) {
  auto request = edit_request(command_words);
  if (!request) return request.error();
  if (auto* answered = std::get_if<EditRun>(&*request)) return std::move(*answered);
  auto& [unescaped, probe, format_edit, format_kind, format_mode, list_indent, list_space, list_outdent, link_verb,
         link_tool, link_args, table_listing, element_listing, table_action, paste_text, paste_html, code_reader,
         typed_fence_language, quick_choice, object_source, formula_origin, unguarded] = std::get<EditRequest>(*request);
  auto command = edit_command(unescaped);
  if (!command) return command.error();
  std::vector<uint64_t*> positions;
  for (auto& t : o.templates)
    for (uint64_t* p : {&t.from_byte, &t.open_end_byte, &t.close_start_byte, &t.to_byte}) positions.push_back(p);
  auto window = edit_read_marked(marked, o.crlf, positions);
  if (!window) return window.error();
  for (auto& t : o.templates)
    for (uint64_t* p : {&t.from_byte, &t.open_end_byte, &t.close_start_byte, &t.to_byte}) *p += o.base;
  kova::markdown_session::SourceWindow source;
  source.document_id = "doc";
  source.revision = 1;
  source.from = o.base;
  source.to = o.base + window->text.size();
  source.text = window->text;
  source.inline_templates = o.templates;
  namespace tp = kova::template_projection;
  tp::ProjectionTemplate context;
  if (o.raw || o.outer) context = {tp::ProjectionTemplate::State::Present, !o.outer, o.raw, ""};
  EditRun run;
  auto model = tp::reparse_window(std::move(source), "kova-tool-edit", 0, context, {});
  if (!model) {
    run.refused = true;
    run.shown = edit_refusal_line(model.error());
    return run;
  }
  kova::parse::ParsedWindow parsed = *(*model)->parsed;
  if (o.raw) {
    kova::ParseContext raw_context;
    raw_context.templates = o.templates;
    raw_context.skip_parse = true;
    parsed = kova::parse::parse_window(parsed.identity, parsed.text, std::move(raw_context));
  }
  if (o.outer) parsed.container_prefix.push_back({kova::parse::WindowContainer::Kind::Quote, false, 0});
  const uint64_t anchor = o.base + window->anchor, head = o.base + window->head;
  if (probe) {
    auto state = kova::inline_commands::format_state(parsed, anchor, head, static_cast<uint8_t>(*format_kind));
    run.refused = !state;
    run.shown = state ? std::to_string(*state) : edit_refusal_line(state.error());
    if (state) run.json = nlohmann::json({{"state", *state}}).dump();
    return run;
  }
  if (table_listing || element_listing) {
    run.shown = table_listing ? edit_tables_json(parsed, o.base) : edit_html_elements_json(parsed, o.base);
    return run;
  }
  kova::host::WindowModel cell_model = **model;
  cell_model.parsed = std::make_shared<const kova::parse::ParsedWindow>(parsed);
  std::optional<kova::view_tables::CellSelection> cell_selection;
  if (o.cells) {
    if (auto grid = kova::table::table_cells_at(parsed, head - o.base))
      cell_selection = kova::view_tables::CellSelection{cell_model.identity, grid->start, (*o.cells)[0], (*o.cells)[1],
                                                        (*o.cells)[2], (*o.cells)[3]};
  }
  std::optional<commands::CommandOutcome> paste_out;
  if (paste_text) {
    auto step = kova::table_clipboard::plan_table_paste(cell_model, head - o.base, cell_selection, *paste_text,
                                                        paste_html);
    if (!step.taken) {
      run.shown = "declined";
      return run;
    }
    paste_out = std::move(step.result);
  }
  // With a cell selection a command goes to the selected cells first.
  std::optional<commands::CommandOutcome> cell_out;
  if (cell_selection && !paste_text && !table_action && !probe && !format_edit && !list_indent && !list_space &&
      !link_tool && !code_reader && !typed_fence_language) {
    if (auto answer = kova::table_clipboard::apply_cell_command(cell_model, cell_selection, *command))
      cell_out = std::move(*answer);
  }
  std::optional<commands::CommandOutcome> table_out;
  if (table_action) {
    kova::host::WindowModel shown = **model;
    shown.parsed = std::make_shared<const kova::parse::ParsedWindow>(parsed);
    auto planned = kova::view_tables::plan_table_action(shown, anchor, head, *table_action);
    if (!planned) {  // the view does nothing
      run.shown = edit_with_marks(window->text, window->anchor, window->head);
      return run;
    }
    table_out = std::move(*planned);
  }
  std::optional<commands::CommandOutcome> list_out;
  if (list_indent || list_space) {
    auto answer = list_space ? kova::list_commands::space_after_marker(parsed, anchor, head)
                             : kova::list_commands::indent_selection(parsed, anchor, head, list_outdent);
    if (std::holds_alternative<commands::NotHandled>(answer)) {
      run.refused = true;
      run.shown = "NotHandled";
      return run;
    }
    list_out = std::get<commands::CommandOutcome>(std::move(answer));
  }
  if (auto answer = edit_read(std::get<EditRequest>(*request), parsed, *window, anchor, head)) return std::move(*answer);
  const auto link_edit_run = [&parsed, anchor, head, &link_args = link_args]() -> commands::CommandOutcome {
    auto found = kova::link_edit::link_at_selection(parsed, anchor, head);
    if (!found) return found.error();
    std::optional<std::string_view> dest;
    if (link_args.size() == 2) dest = link_args[1];
    return kova::link_edit::apply_link(*found, parsed, link_args[0], dest);
  };
  std::optional<commands::CommandOutcome> typed_fence;
  if (typed_fence_language && anchor == head)
    typed_fence = kova::code_blocks::complete_fence_on_type(parsed, window->head, *typed_fence_language);
  std::optional<commands::CommandOutcome> quick_out;
  if (quick_choice || object_source || formula_origin) {
    const auto [from, to] = std::minmax(window->anchor, window->head);
    quick_out = quick_choice    ? kova::quick_insert::apply_item(parsed, from, to, *quick_choice)
                : object_source ? kova::quick_insert::commit_object_source(parsed, from, to, object_source->first,
                                                                            object_source->second)
                                : kova::quick_insert::insert_formula_block(parsed, from, to, *formula_origin);
  }
  auto out = quick_out     ? std::move(*quick_out)
             : paste_out   ? std::move(*paste_out)
             : cell_out    ? std::move(*cell_out)
             : table_out   ? std::move(*table_out)
             : typed_fence ? std::move(*typed_fence)
             : list_out    ? std::move(*list_out)
             : link_tool   ? link_edit_run()
             : format_edit ? kova::inline_commands::apply_inline_format(parsed, anchor, head,
                                                                      static_cast<uint8_t>(*format_kind),
                                                                      static_cast<uint8_t>(*format_mode))
             : o.block || unguarded ? commands::run_block_command(parsed, anchor, head, std::move(*command))
                         : commands::apply_command(parsed, anchor, head, std::move(*command));
  if (!out) {
    run.refused = true;
    run.shown = edit_refusal_line(out.error());
    return run;
  }
  std::string text = window->text;
  nlohmann::ordered_json replacements = nlohmann::ordered_json::array();
  for (auto it = out->edits.rbegin(); it != out->edits.rend(); ++it)
    text.replace(it->start - o.base, it->end - it->start, it->text);
  for (const auto& r : out->edits)
    replacements.push_back({{"start", r.start}, {"end", r.end}, {"text", r.text}});
  nlohmann::ordered_json templates;  // null when absent
  if (out->restore_marks) {
    templates = nlohmann::ordered_json::array();
    for (const auto& t : *out->restore_marks)
      templates.push_back({{"format", static_cast<int>(t.format)}, {"from", t.from_byte}, {"openEnd", t.open_end_byte},
                           {"closeStart", t.close_start_byte}, {"to", t.to_byte}, {"html", t.html}});
  }
  nlohmann::ordered_json j = {
      {"replacements", replacements}, {"templates", templates}, {"anchor", out->anchor}, {"head", out->head}};
  run.shown = edit_with_marks(std::move(text), out->anchor - o.base, out->head - o.base);
  run.json = j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return run;
}

std::string edit_crlf(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) out += '\r';
    out += s[i];
  }
  return out;
}

// Each line: before, command, expected (the marked text after, "\!" for a leading "!"; or "!"
// and the refusal line or its variant alone), optional extra options. "#" lines and blank lines are skipped,
// so a text that starts with "#" is written "\#".
int edit_cases(const std::string& path, const EditOptions& options) {
  return kova::tool::run_case_table(path, [&](const std::vector<std::string>& cols) -> std::optional<std::string> {
    if (cols.size() < 3 || cols.size() > 4)
      return "want before, command, expected and optional options separated by tabs";
    auto words = kova::tool::case_words(cols[1]);
    auto extra = kova::tool::case_words(cols.size() == 4 ? cols[3] : "");
    if (!words || !extra) return "unterminated quote";
    EditOptions o = options;
    auto rest = edit_parse_options(*extra, o, nullptr);
    if (!rest || !rest->empty()) return rest ? "unknown option " + rest->front() : rest.error();
    auto run = edit_run(kova::tool::case_unescape(cols[0]), *words, o);
    if (!run) return run.error();
    const std::string& want = cols[2];
    bool ok;
    std::string expected;
    if (want.starts_with("!")) {
      expected = want.substr(1);
      const std::string got_kind = run->shown.substr(0, run->shown.find(':'));
      ok = run->refused && (run->shown == expected || got_kind == expected);
    } else {
      // "\!" starts an expected text that begins with "!".
      expected = want.starts_with("\\!") ? kova::tool::case_unescape(want.substr(1)) : kova::tool::case_unescape(want);
      if (o.crlf) expected = edit_crlf(expected);
      ok = !run->refused && run->shown == expected;
    }
    if (ok) return std::nullopt;
    nlohmann::json got = run->shown, wanted = expected;
    return "got " + got.dump() + ", want " + wanted.dump();
  });
}

// The superscript and subscript scanner over the whole text (no markers read): one JSON line
// per event.
int edit_scripts(const std::string& text) {
  std::vector<kova::WindowEvent> events;
  kova::parse::scan_super_sub_scripts(text, 0, text.size(), events);
  for (const auto& e : events) {
    nlohmann::ordered_json line;
    line["kind"] = std::string(kova::markdown_parser::to_string(e.kind));
    if (e.kind != kova::markdown_parser::EventKind::text) line["tag"] = std::string(kova::markdown_parser::to_string(e.tag));
    line["start"] = e.start;
    line["end"] = e.end;
    if (e.kind == kova::markdown_parser::EventKind::text) line["text"] = e.text;
    std::cout << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
  }
  return 0;
}

constexpr const char* kEditUsage =
    "usage: kova-tool edit FILE|- COMMAND [ARGS] [--base N] [--crlf] [--block] [--raw] [--outer] [--cells R1,C1,R2,C2]\n"
    "                      [--template FMT:FROM:OPENEND:CLOSESTART:TO[:html]]...\n"
    "       kova-tool edit --cases F.tsv [same options]\n"
    "       kova-tool edit FILE|- scripts\n";

int run_edit(const std::vector<std::string>& args) {
  EditOptions options;
  std::optional<std::string> cases;
  auto rest = edit_parse_options(args, options, &cases);
  if (!rest) {
    std::cerr << rest.error() << "\n" << kEditUsage;
    return 2;
  }
  if (cases) {
    if (!rest->empty()) {
      std::cerr << kEditUsage;
      return 2;
    }
    return edit_cases(*cases, options);
  }
  if (rest->size() < 2) {
    std::cerr << kEditUsage;
    return 2;
  }
  std::string marked;
  if ((*rest)[0] == "-") {
    marked = kova::tool::read_stdin();
  } else {
    std::ifstream in((*rest)[0], std::ios::binary);
    if (!in) {
      std::cerr << "cannot read " << (*rest)[0] << "\n";
      return 2;
    }
    marked.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (rest->size() == 2 && (*rest)[1] == "scripts") return edit_scripts(marked);
  auto run = edit_run(marked, std::vector<std::string>(rest->begin() + 1, rest->end()), options);
  if (!run) {
    std::cerr << run.error() << "\n" << kEditUsage;
    return 2;
  }
  std::cout << run->shown << "\n";
  if (run->refused) return 1;
  if (!run->json.empty()) std::cout << run->json << "\n";  // a link listing is its own JSON
  return 0;
}

const kova::tool::Registration edit_reg{
    "edit", "FILE|- COMMAND [ARGS] [--base N] [--crlf] [--block] [--raw] [--outer] [--template ...] | --cases F.tsv | FILE|- scripts",
    run_edit};

}  // namespace
