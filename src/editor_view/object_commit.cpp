/*
 * Finds the object at an offset, captures it as a draft to edit, and turns the edited text back
 * into a plan of document edits. Control runs from object_at or double_click_object, which give a
 * range and a kind, through open_draft to plan_commit; none of them changes the window. The Opened
 * value is what links the last two: what open_draft takes off the source (a wrapper, a cell's
 * markup) is what plan_by_kind puts back, so a change to one side needs the matching change on the
 * other. Draft ranges count from the start of the window, so window_start is added before
 * comments, commands and carets are addressed in the document. The size functions at the end are
 * plain arithmetic whose constants the panel's placement relies on.
 */
#include "editor_view/object_commit.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/syntax.h"
#include "common/utf8_char.h"
#include "common/white_space.h"
#include "editing/comments.h"
#include "editing/commands.h"
#include "editing/html_guards.h"
#include "editing/quick_insert.h"
#include "editor_view/view_tables.h"
#include "i18n/interface_texts.h"
#include "kova_mark/dialect.h"
#include "kova_mark/table_inline.h"
#include "objects/link_display.h"

namespace kova::object_editor {
namespace md = markdown_parser;
using host::EditPlan;
using host::EditResult;

// plan_commit sets the caret of these two kinds itself, at one edge of the written object; other
// kinds keep the caret their plan carries.
bool inline_in_document(ObjectKind kind) {
  return kind == ObjectKind::InlineMath || kind == ObjectKind::InlineComment;
}

// HtmlBlock is not in the list, so a range opened under that kind sits between the blocks only if
// open_draft has turned it into FrontMatter or CommentBlock.
bool block_in_document(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::CodeBlock:
    case ObjectKind::MathBlock:
    case ObjectKind::CommentBlock:
    case ObjectKind::FrontMatter:
    case ObjectKind::MermaidDiagram:
      return true;
    default:
      return false;
  }
}

// The cell object is asked before the kind because it can be more exact: double_click_object opens
// a cell's footnote reference as HtmlBlock, and without this step the title would say HTML.
std::string object_name(ObjectKind kind, const std::optional<InlineObject>& cell_object, std::string_view language) {
  const auto text = [&](std::string_view key) { return std::string(i18n::toolbar_text(language, key)); };
  if (cell_object) {
    switch (kind_of(*cell_object)) {
      case InlineObjectKind::MathInline: return text("formula");
      case InlineObjectKind::Comment: return text("comment");
      case InlineObjectKind::FootnoteRef: return text("object_footnote");
      default: break;
    }
  }
  switch (kind) {
    case ObjectKind::CodeBlock: return text("object_code");
    case ObjectKind::InlineMath:
    case ObjectKind::NewInlineMath:
    case ObjectKind::NewMathBlock:
    case ObjectKind::MathBlock: return text("formula");
    case ObjectKind::NewInlineComment:
    case ObjectKind::InlineComment:
    case ObjectKind::NewCommentBlock: return text("comment_insert");
    case ObjectKind::CommentBlock: return text("comment");
    case ObjectKind::FrontMatter: return "Front Matter";
    case ObjectKind::MermaidDiagram: return "Mermaid";
    case ObjectKind::Image: return text("object_image");
    case ObjectKind::Link: return text("object_link");
    case ObjectKind::Details: return text("object_details");
    case ObjectKind::HtmlBlock: return "HTML";
    case ObjectKind::Table: return text("object_table");
  }
  // A kind without a case gives an empty name, not an error.
  return {};
}

std::string title(ObjectKind kind, const std::optional<InlineObject>& cell_object, std::string_view language) {
  std::string line(i18n::toolbar_text(language, "edit_object"));
  const std::string name = object_name(kind, cell_object, language);
  // The 6 is the length of "{name}". A text may put the placeholder anywhere; only the first is
  // filled, and a text without one is shown as it is.
  if (const size_t at = line.find("{name}"); at != std::string::npos) line.replace(at, 6, name);
  return line;
}

namespace commit_rules {

// True when a cut at this offset does not split a UTF-8 character. In "é", stored as two bytes, 0
// and 2 pass and 1 fails; an offset past the end fails without the text being read.
bool on_boundary(std::string_view text, uint64_t at) {
  return at == text.size() || (at < text.size() && !utf8::is_continuation(static_cast<unsigned char>(text[at])));
}

// The first word of a fence's info string is exactly "mermaid".
bool mermaid_info(std::string_view info) {
  const std::string_view trimmed = white_space::trim(info);
  const size_t blank = trimmed.find_first_of(" \t");
  // With no blank in the info string, substr runs to its end. So "mermaid" and "mermaid wide"
  // pass, while "mermaidx" and "Mermaid" do not.
  return trimmed.substr(0, blank) == "mermaid";
}

// Only ASCII letters change, so the length and the bytes of other characters stay as they were,
// whatever the locale.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Any other object of a cell, such as an image, gives none, and object_at then goes on to the
// window's events.
std::optional<Found> inline_math_in_cell(const parse::ParsedWindow& window, uint64_t offset) {
  auto node = table_inline::find_object_at(window, offset);
  if (!node || !node->object || kind_of(*node->object) != InlineObjectKind::MathInline) return std::nullopt;
  return Found{node->source_start, node->source_end, ObjectKind::InlineMath};
}

// The range is half-open: an event over 0 to 3 holds 0, 1 and 2, and offset 3 belongs to what
// follows it.
bool holds(const WindowEvent& e, uint64_t offset) { return e.start <= offset && offset < e.end; }

// Inside one pipe-table cell or one cell of a semantic HTML table.
bool in_table_cell(const parse::ParsedWindow& window, uint64_t start, uint64_t end) {
  if (table_inline::range_in_cell(window, start, end)) return true;
  // Both ends must lie in the same cell, so a range that crosses from one cell into the next does
  // not count. An end equal to content_end is still inside.
  for (const auto& table : window.html_grids)
    for (const auto& cell : table.cells)
      if (cell.content_start <= start && end <= cell.content_end) return true;
  return false;
}

// Keeps a dollar sign in the formula from closing the "$" pair written around it: a$b becomes
// a\$b, and a\$b stays as it is.
std::string escape_dollars(std::string_view text) {
  std::string out;
  size_t backslashes = 0;
  for (char c : text) {
    // An even number of backslashes pair up and leave the dollar bare, so it needs one more; after
    // an odd number it is already escaped.
    if (c == '$' && backslashes % 2 == 0) out += '\\';
    out += c;
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  return out;
}

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty: it would match at each position and the loop would not
// end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

// The object's source as the window holds it now, used to write an unchanged object back byte for
// byte. The test comes first because substr throws for a start past the end.
std::string range_text(const host::WindowModel& window, uint64_t start, uint64_t end) {
  const std::string& text = *window.text;
  if (end > text.size() || start > end) return {};
  return text.substr(start, end - start);
}

// Compares the characters directly, so the bytes of a multi-byte character, negative where char is
// signed, are simply not blank.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Whole numbers separated by white space, an optional "+" before each.
std::optional<std::vector<uint64_t>> size_numbers(std::string_view text) {
  std::vector<uint64_t> out;
  size_t i = 0;
  while (true) {
    while (i < text.size() && is_blank(text[i])) ++i;
    // Blank text ends here with an empty list, not with a refusal; the caller has to check how
    // many numbers it got. "3 +4" gives 3 and 4.
    if (i == text.size()) break;
    if (text[i] == '+') ++i;
    const size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    // No digit where a number must begin: this refuses "-3", "x" and a "+" standing alone.
    if (i == from) return std::nullopt;
    uint64_t value = 0;
    // A number too large for 64 bits is refused, not wrapped.
    if (std::from_chars(text.data() + from, text.data() + i, value).ec != std::errc()) return std::nullopt;
    // Digits must end at a blank or at the end of the text, so "3x4" is refused and not read as 3.
    if (i < text.size() && !is_blank(text[i])) return std::nullopt;
    out.push_back(value);
  }
  return out;
}

// The part of a cell object that a person edits. An object without such text gives none;
// open_draft then leaves cell_object unset and the source itself is edited.
std::optional<std::string> cell_object_text(const InlineObject& object) {
  if (auto* m = std::get_if<inline_object::MathInline>(&object)) return m->tex;
  if (auto* c = std::get_if<inline_object::Comment>(&object)) return c->text;
  if (auto* f = std::get_if<inline_object::FootnoteRef>(&object)) return f->id;
  return std::nullopt;
}

// The object's plan by its kind (confirm).
EditResult<EditPlan> plan_by_kind(const host::WindowModel& window, const Opened& opened, const std::string& edited) {
  const ObjectDraft& d = opened.draft;
  const parse::ParsedWindow& parsed = *window.parsed;
  const bool in_cell = in_table_cell(parsed, d.start, d.end);
  // Turns the edited text into the object's HTML, fits that to the cell the draft lies in, and
  // plans the result. Text that has no HTML form is a Range error; a refusal by the cell is passed
  // on.
  const auto in_cell_html = [&](InlineObjectKind k, const std::string& text) -> EditResult<EditPlan> {
    auto html = link_display::inline_object_html(k, text);
    if (!html) return EditWindowError::range();
    auto placed = table_inline::cell_object_replacement(parsed, d.start, d.end, *html);
    if (!placed) return placed.error();
    return ObjectDraft::plan_commit(d, window, *placed);
  };
  switch (d.kind) {
    case ObjectKind::NewInlineMath: {
      // Tested before the cell branch, so a formula in a cell has to be one non-blank line too.
      if (white_space::trim(edited).empty() || edited.find_first_of("\r\n") != std::string::npos)
        return EditWindowError::unsupported(kNewFormulaRefused);
      if (in_cell) return in_cell_html(InlineObjectKind::MathInline, edited);
      return ObjectDraft::plan_commit(d, window, "$" + escape_dollars(edited) + "$");
    }
    case ObjectKind::NewInlineComment:
      // The cell branch comes first because a cell gets other markup. Outside a cell the text
      // stands between the comment marks, where a "-->" inside it would end the comment early and
      // leave the rest as document text.
      if (in_cell) return in_cell_html(InlineObjectKind::Comment, edited);
      if (edited.find("-->") != std::string::npos) return EditWindowError::unsupported(kCommentCloseRefused);
      return ObjectDraft::plan_commit(d, window, "<!-- " + edited + " -->");
    case ObjectKind::InlineComment: {
      std::string text = edited;
      // An existing comment is rewritten where a new one is refused: "a-->b" is stored as "a--
      // >b".
      replace_all(text, "-->", "-- >");
      const auto hit = comments::comment_at(parsed, window.identity.window_start + d.start);
      if (!hit) return EditWindowError::stale();
      // Unchanged text puts the old source back, so "<!--x-->" does not become "<!-- x -->"
      // through a confirm that changed nothing.
      if (hit->text == text) return ObjectDraft::plan_commit(d, window, range_text(window, d.start, d.end));
      if (opened.cell_object) return in_cell_html(InlineObjectKind::Comment, text);
      std::string source;
      // A text with a line break, or a place where parse_span_atom finds a match, gets the form
      // built by comment_html_for_cell; the one-line comment is for the rest.
      if (text.find_first_of("\r\n") != std::string::npos || comments::parse_span_atom(*window.text, d.start))
        source = comments::comment_html_for_cell(text);
      else
        source = "<!-- " + text + " -->";
      return ObjectDraft::plan_commit(d, window, source);
    }
    case ObjectKind::NewMathBlock:
    case ObjectKind::NewCommentBlock: {
      // This branch does not go through ObjectDraft::plan_commit, so it compares the identities
      // itself. Offsets captured from another window would point at other text.
      if (d.identity != window.identity) return EditWindowError::stale();
      const bool math = d.kind == ObjectKind::NewMathBlock;
      // The closing fence or mark inside the text would end the block before its end.
      if (math && edited.find("$$") != std::string::npos) return EditWindowError::unsupported(kBlockFenceRefused);
      if (!math && edited.find("-->") != std::string::npos) return EditWindowError::unsupported(kCommentCloseRefused);
      const std::string source = math ? "$$\n" + edited + "\n$$" : "<!--\n" + edited + "\n-->";
      // 3 and 5 are the byte lengths of the opening "$$\n" and "<!--\n", which is where the edited
      // text begins inside the source.
      return quick_insert::commit_object_source(parsed, d.start, d.end, source, math ? 3 : 5);
    }
    case ObjectKind::Table: {
      if (d.identity != window.identity) return EditWindowError::stale();
      // Reads back the text that open_draft wrote for a table, rows first and then columns: "3 4"
      // is three rows and four columns. Anything but two numbers is a Range error.
      const auto numbers = size_numbers(edited);
      if (!numbers || numbers->size() != 2) return EditWindowError::range();
      const uint64_t at = window.identity.window_start + d.start;
      auto plan = view_tables::plan_table_action(window, at, at, TableAction{6, 0, (*numbers)[0], (*numbers)[1]});
      if (!plan) return EditWindowError::range();
      return std::move(*plan);
    }
    default:
      break;
  }
  if (opened.cell_object && opened.cell_object->object) {
    const auto stored = cell_object_text(*opened.cell_object->object);
    // As with comments, unchanged text returns the old source, so opening and confirming does not
    // reformat the cell.
    if (stored && *stored == edited) return ObjectDraft::plan_commit(d, window, range_text(window, d.start, d.end));
    auto html = link_display::inline_object_html(kind_of(*opened.cell_object->object), edited);
    if (!html) return EditWindowError::range();
    // The escape is for pipe-table cells; in a cell of an HTML table the markup goes in as it is.
    const std::string text = table_inline::range_in_cell(parsed, d.start, d.end) ? table_inline::escape_cell_html(*html) : *html;
    return ObjectDraft::plan_commit(d, window, text);
  }
  if (opened.attributes) {
    // Puts the wrapper that open_draft split off back around the edited inner text.
    auto source = widgets::compose_object_source(*opened.attributes, edited);
    if (!source) return source.error();
    return ObjectDraft::plan_commit(d, window, *source);
  }
  // Without a wrapper the edited text is the object's whole source.
  return ObjectDraft::plan_commit(d, window, edited);
}

// The paragraph beside a block object merged into its plan.
EditResult<EditPlan> with_paragraph(const host::WindowModel& window, const Opened& opened, EditPlan plan,
                                    ParagraphSide side) {
  const ObjectDraft& d = opened.draft;
  const uint64_t ws = window.identity.window_start, at = ws + d.start;
  // The command runs on the document as it is before the object's edit, so its positions are old
  // ones and have to be fitted to the object's plan below.
  auto para = commands::run_block_command(*window.parsed, at, at,
                                          host::cmd::InsertParagraph{static_cast<uint8_t>(side == ParagraphSide::Before)});
  if (!para) return para.error();
  if (para->edits.empty()) return plan;
  if (plan.edits.empty()) return std::move(*para);
  const host::Replacement p = para->edits.front();
  host::Replacement& e = plan.edits.front();
  // How much the object's edit lengthens the text, negative when it shrinks. Replacing bytes 10 to
  // 19 with 14 bytes gives 5, so a caret planned at 20 behind the object ends at 25.
  const int64_t growth = static_cast<int64_t>(e.text.size()) - static_cast<int64_t>(e.end - e.start);
  const bool after = p.start >= e.end;
  uint64_t caret = para->head;
  if (after) caret = static_cast<uint64_t>(static_cast<int64_t>(caret) + growth);
  // An insertion exactly at an edge of the object's edit is joined to its text. As two edits at
  // one position, their order would be open.
  if (p.start == p.end && p.start == e.end) {
    e.text += p.text;
  } else if (p.start == p.end && p.start == e.start) {
    e.text = p.text + e.text;
  } else {
    // Apart from the edges the two edits stay separate, and the list is kept in order of position.
    plan.edits.push_back(p);
    std::sort(plan.edits.begin(), plan.edits.end(),
              [](const host::Replacement& a, const host::Replacement& b) { return a.start < b.start; });
  }
  plan.anchor = plan.head = caret;
  return plan;
}

}  // namespace commit_rules


std::optional<Found> object_at(const parse::ParsedWindow& window, uint64_t offset) {
  const uint64_t ws = window.identity.window_start;
  // comment_at works in document offsets. With the window starting at 1000, offset 5 asks for
  // 1005, and a hit from 1003 to 1012 comes back as 3 to 12.
  if (auto hit = comments::comment_at(window, ws + offset))
    return Found{hit->start - ws, hit->end - ws, ObjectKind::InlineComment};
  if (auto math = commit_rules::inline_math_in_cell(window, offset)) return math;
  for (const WindowEvent& e : window.events) {
    if (!commit_rules::holds(e, offset)) continue;
    if (e.is_start(md::Tag::code_block)) {
      if (e.flag && commit_rules::mermaid_info(e.text)) return Found{e.start, e.end, ObjectKind::MermaidDiagram};
      // Another code block does not end the search; a later event may still hold the offset.
      continue;
    }
    if (e.kind == md::EventKind::inline_math) return Found{e.start, e.end, ObjectKind::InlineMath};
    if (e.kind == md::EventKind::display_math) return Found{e.start, e.end, ObjectKind::MathBlock};
  }
  return std::nullopt;
}

std::optional<Found> double_click_object(const parse::ParsedWindow& window, uint64_t offset) {
  // A press on a link whose target is not resolved yet opens nothing at all, whatever else lies
  // under it.
  for (const auto& [from, to] : window.context.unresolved_links)
    if (from <= offset && offset < to) return std::nullopt;
  if (auto node = table_inline::find_object_at(window, offset); node && node->object) {
    ObjectKind kind = ObjectKind::HtmlBlock;
    switch (kind_of(*node->object)) {
      case InlineObjectKind::Image: kind = ObjectKind::Image; break;
      case InlineObjectKind::MathInline: kind = ObjectKind::InlineMath; break;
      case InlineObjectKind::Comment: kind = ObjectKind::InlineComment; break;
      // The kind is only a carrier here: open_draft finds the same node by its exact range and
      // offers the footnote's id for editing.
      case InlineObjectKind::FootnoteRef: kind = ObjectKind::HtmlBlock; break;
    }
    return Found{node->source_start, node->source_end, kind};
  }
  const std::string_view text = *window.text;
  for (const WindowEvent& e : window.events) {
    // An event that runs past the text is skipped, which keeps the substr below in range.
    if (!commit_rules::holds(e, offset) || e.end > text.size()) continue;
    if (e.is_start(md::Tag::code_block)) {
      if (e.flag && commit_rules::mermaid_info(e.text)) return Found{e.start, e.end, ObjectKind::MermaidDiagram};
      continue;
    }
    if (e.is_start(md::Tag::link)) return Found{e.start, e.end, ObjectKind::Link};
    if (e.is_start(md::Tag::image)) return Found{e.start, e.end, ObjectKind::Image};
    if (e.kind == md::EventKind::inline_math) return Found{e.start, e.end, ObjectKind::InlineMath};
    if (e.kind == md::EventKind::display_math) return Found{e.start, e.end, ObjectKind::MathBlock};
    if (e.is_start(md::Tag::html_block) || e.kind == md::EventKind::inline_html) {
      const std::string_view source = text.substr(e.start, e.end - e.start);
      // Tested before the comment test, so HTML with an image tag in any letter case opens the
      // image form.
      if (commit_rules::ascii_lower(source).find("<img") != std::string::npos) return Found{e.start, e.end, ObjectKind::Image};
      // Front matter counts only at the very start of the document, hence both zeros. Other HTML
      // opens nothing and the search goes on.
      if (source.starts_with("<!--") ||
          (e.start == 0 && window.identity.window_start == 0 && syntax::front_matter_end(source)))
        return Found{e.start, e.end, ObjectKind::HtmlBlock};
    }
  }
  return std::nullopt;
}

EditResult<std::optional<Opened>> open_draft(const host::WindowModel& window, uint64_t start, uint64_t end,
                                             ObjectKind kind, const std::optional<std::string>& initial,
                                             std::string_view language, bool busy) {
  if (!window.text || !window.parsed) return EditWindowError::detached();
  const std::string_view text = *window.text;
  const parse::ParsedWindow& parsed = *window.parsed;
  const uint64_t ws = window.identity.window_start;
  // Comes before any substr or capture, so the later steps can rely on start <= end <=
  // text.size().
  if (start > end || end > text.size()) return EditWindowError::range();
  std::optional<std::string> comment_text;
  if (kind == ObjectKind::HtmlBlock) {
    if (!commit_rules::on_boundary(text, start) || !commit_rules::on_boundary(text, end)) return EditWindowError::utf8();
    const std::string_view source = text.substr(start, end - start);
    const std::string_view trimmed = white_space::trim(source);
    // The range may stop before the closing fence's line break.
    const auto fm = start == 0 && ws == 0 ? syntax::front_matter_end(text) : std::nullopt;
    // The 2 leaves room for "\r\n": front matter that ends at 20 is still recognised in a range
    // ending at 18. A comment on one line gets no kind here and is picked up as an InlineComment
    // below.
    if (fm && *fm <= end + 2)
      kind = ObjectKind::FrontMatter;
    else if (trimmed.starts_with("<!--") && trimmed.ends_with("-->") && trimmed.find('\n') != std::string_view::npos)
      kind = ObjectKind::CommentBlock;
  }
  if (kind == ObjectKind::InlineComment || kind == ObjectKind::HtmlBlock) {
    const auto hit = comments::comment_at(parsed, ws + start);
    // The comment must begin exactly at the range's start. The end then shrinks to the comment's
    // own: for a range 4 to 20 and a comment 4 to 15, the draft covers 4 to 15 and a commit leaves
    // the rest alone.
    if (hit && hit->start == ws + start && hit->end <= ws + end) {
      end = hit->end - ws;
      comment_text = hit->text;
      kind = ObjectKind::InlineComment;
    } else if (kind == ObjectKind::InlineComment) {
      // An empty optional is a success in which nothing opens, so the caller reports no error.
      return std::optional<Opened>{};
    }
  }
  if (kind == ObjectKind::CodeBlock) return std::optional<Opened>{};
  if (kind == ObjectKind::Image || kind == ObjectKind::Link) {
    for (const auto& [from, to] : parsed.context.unresolved_links) {
      // An empty range also touches at either edge, a real one must overlap. For a link over 5 to
      // 9, the caret at 9 touches it and the range 9 to 12 does not.
      const bool touches = start == end ? (from <= start && start <= to) : (from < end && start < to);
      if (touches) return EditWindowError::context(kReferencePending);
    }
  }
  if (busy) return EditWindowError::busy();
  // A "{...}" directly behind the image is taken into the range, so the commit replaces image and
  // attributes together. Without a closing brace the range stays as it was.
  if (kind == ObjectKind::Image && end < text.size() && text[end] == '{') {
    if (const size_t close = text.find('}', end); close != std::string_view::npos) end = close + 1;
  }
  auto draft = ObjectDraft::capture(window, start, end, kind);
  if (!draft) return EditWindowError::range();
  Opened o;
  o.draft = std::move(*draft);
  // The steps below settle the text to edit, and a later one overrides an earlier one: captured
  // source, initial text, a cell object's text, a comment's text, a table's size, the inside of a
  // wrapper.
  std::string& editable = o.draft.draft_text;
  if (kind == ObjectKind::NewInlineComment && editable.empty())
    editable = std::string(i18n::toolbar_text(language, "comment"));
  if (initial) editable = *initial;
  // The node must cover the range exactly, since the commit replaces the whole range with one
  // object.
  if (auto node = table_inline::find_object_at(parsed, start);
      node && node->object && node->source_start == start && node->source_end == end) {
    if (auto inner = commit_rules::cell_object_text(*node->object)) {
      o.cell_object = std::move(*node);
      editable = *inner;
    }
  }
  if (comment_text) editable = *comment_text;
  if (kind == ObjectKind::Table) {
    const auto around = view_tables::table_around(parsed, start);
    editable = std::to_string(around.rows()) + " " + std::to_string(around.columns());
  }
  // Cell objects and inline comments have their own way back in plan_by_kind, so no wrapper is
  // split off for them.
  if (!o.cell_object && kind != ObjectKind::InlineComment) {
    if (auto parts = widgets::split_object_source(o.draft.captured_text, kind);
        parts && kind != ObjectKind::CodeBlock) {
      editable = parts->content;
      o.attributes = std::move(*parts);
    }
  }
  if (kind == ObjectKind::MermaidDiagram) {
    const std::string_view source = o.draft.captured_text;
    std::string_view line = source.substr(0, source.find('\n'));
    // A line made of fence characters alone gives npos, which min turns into the line's length,
    // leaving an empty string. "```mermaid" leaves "mermaid".
    line.remove_prefix(std::min(line.find_first_not_of("`~"), line.size()));
    o.code_language = std::string(white_space::trim(line));
  }
  if (kind == ObjectKind::Image) {
    o.image = image_properties::parse_markup(o.draft.captured_text);
    // Markup in a pipe cell may not parse on its own; the table is then asked for the image it
    // found there.
    if (!o.image && table_inline::range_in_cell(parsed, start, end))
      if (auto span = table_inline::cell_image_at(parsed, start, end)) o.image = span->properties;
    o.image_inline = !white_space::trim(o.draft.captured_text).starts_with("<p");
  }
  return std::optional<Opened>{std::move(o)};
}

EditResult<std::string> image_text(const host::WindowModel& window, const Opened& opened,
                                   const std::array<std::string, 5>& fields) {
  // Starts from what open_draft read, or from blank properties if the markup could not be read,
  // and then takes the form's five values in their fixed order.
  ImageProperties props = opened.image.value_or(ImageProperties{});
  props.src = fields[0];
  props.alt = fields[1];
  props.title = fields[2];
  props.width = fields[3];
  props.align = fields[4];
  const ObjectDraft& d = opened.draft;
  // Line breaks in new markup follow those near the object.
  const std::string ending(commands::line_ending_near(*window.text, d.start));
  auto markup = image_properties::to_markup(props, d.draft_text, opened.image_inline, ending);
  if (!markup) return markup.error();
  // The comparison lets an untouched image in a pipe cell keep its markup; a changed one is
  // written as an escaped image tag.
  if (*markup != d.draft_text && window.parsed && table_inline::range_in_cell(*window.parsed, d.start, d.end))
    return table_inline::escape_cell_html(image_properties::img_tag(props, !props.align.empty()));
  return std::move(*markup);
}

EditResult<EditPlan> plan_commit(const host::WindowModel& window, const Opened& opened, const CommitInput& input) {
  if (!window.text || !window.parsed) return EditWindowError::detached();
  const ObjectDraft& d = opened.draft;
  EditPlan plan;
  // A cancel carries no edits, only the view's selection.
  if (!input.confirm) {
    plan.anchor = input.selection.anchor;
    plan.head = input.selection.head;
  } else {
    auto planned = commit_rules::plan_by_kind(window, opened, input.edited);
    if (!planned) return planned.error();
    plan = std::move(*planned);
  }
  if (inline_in_document(d.kind)) {
    const uint64_t start = window.identity.window_start + d.start;
    // With no edit the object keeps its length. If "$x$" at 100 becomes "$x+1$", the caret goes to
    // 105, or to 100 when the finish asks for the place before it.
    const uint64_t length = plan.edits.empty() ? d.end - d.start : plan.edits.front().text.size();
    const bool before = input.finish && !input.finish->caret_after;
    plan.anchor = plan.head = before ? start : start + length;
  }
  // Merged after the caret step because with_paragraph brings its own caret, in the new paragraph.
  if (input.confirm && input.side != ParagraphSide::None) {
    auto merged = commit_rules::with_paragraph(window, opened, std::move(plan), input.side);
    if (!merged) return merged.error();
    plan = std::move(*merged);
  }
  // Checks the final list of edits, the merged paragraph included; a refusal leaves no plan to
  // apply.
  if (auto st = commands::check_html_integrity(*window.parsed, plan.edits); !st) return st.error();
  return plan;
}

float reserved_height(ObjectKind kind, std::string_view text, const Metrics& m, bool preview_key,
                      std::optional<std::pair<float, float>> areas) {
  if (kind == ObjectKind::MathBlock || kind == ObjectKind::MermaidDiagram) {
    const float header = (kind == ObjectKind::MathBlock ? 12.0f : 58.0f) * m.zoom;
    const auto a = areas.value_or(std::pair<float, float>{0, 0});
    // At zoom 1, a formula with areas of 57 and 40 takes 12 + 57 + 40 + 2 = 111.
    return header + a.first + a.second + 2;
  }
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  const float n = static_cast<float>(std::clamp<size_t>(lines, 2, 8));
  // At zoom 1, font size 16 and line height 1.6 a line takes 1.55 * 14 = 21.7, so three lines take
  // 65.1 and two are raised to 64. place_object_panel subtracts the same 112 and 190 again, so
  // they must change together.
  const float h = std::clamp(std::max(m.line_height - 0.05f, 1.3f) * m.zoom * (m.font_size / 16.0f) * 14.0f * n, 64.0f, 220.0f);
  return h + 112.0f + (preview_key ? 190.0f : 0.0f);
}

std::pair<float, float> preview_areas(ObjectKind kind, std::string_view text, float viewport, float zoom,
                                      PreviewState state, float image_height) {
  const bool diagram = kind == ObjectKind::MermaidDiagram;
  const float z = zoom;
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  const float n = static_cast<float>(std::clamp<size_t>(std::min<size_t>(lines, 16), diagram ? 4 : 2, 16));
  const float base = (diagram ? 22.0f : 18.0f) * z, minimum = (diagram ? 96.0f : 48.0f) * z;
  // The inner max keeps the upper bound from falling below the lower one in a low viewport, which
  // std::clamp requires. A one-line formula at zoom 1 counts as two lines: 18 + 39 = 57.
  const float source =
      std::clamp(base + n * 19.5f * z, minimum, std::max(minimum, std::min(260.0f * z, 0.34f * viewport)));
  const float preview_min = (diagram ? 96.0f : 40.0f) * z, allowance = (diagram ? 24.0f : 16.0f) * z;
  float wanted = preview_min;
  if (state == PreviewState::Rendered) wanted = allowance + image_height;
  if (state == PreviewState::Failed) wanted = 96.0f * z;
  // At zoom 1 and a viewport 800 high the limit is 416: a formula image 100 high gets 116, one 900
  // high gets 416.
  const float preview = std::clamp(wanted, preview_min, std::max(160.0f * z, std::min(420.0f * z, 0.52f * viewport)));
  return {source, preview};
}

}  // namespace kova::object_editor
