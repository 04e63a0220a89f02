/*
 * Builds the export tree piece by piece. Runs gather in one pending paragraph, which a flush turns
 * into a block, and push_block files that block under the body or the current footnote. Open
 * styles sit on a stack, and each new run takes a copy of the top one. Runs and blocks are charged
 * against shared node and byte totals before they are stored. Fallible steps return a message on
 * failure and nothing on success, so callers must stop at the first message.
 */
#include "document_export/model.h"

#include <algorithm>

#include "common/ascii.h"
#include "common/heading_slug.h"
#include "document_export/heading_ids.h"

namespace kova::document_export::model {

RunStyle ExportBuilder::current_style() const { return style_stack.empty() ? RunStyle{} : style_stack.back().second; }

// The new frame starts as a copy of the current style, so nested tags add up and an enclosing link
// stays in force unless a new one is given. An unlisted kind still pushes a frame, which keeps its
// closing tag from popping an outer one of the same name.
std::optional<std::string> ExportBuilder::push_style(std::string_view tag, uint8_t kind,
                                                     const std::optional<std::string>& link) {
  if (style_stack.size() >= kStyleFrames) return std::string(kStylesTooDeep);
  RunStyle style = current_style();
  switch (kind) {
    case 0: style.bold = true; break;
    case 1: style.italic = true; break;
    case 2: style.code = true; break;
    case 3: style.strike = true; break;
    case 4: style.underline = true; break;
    case 5: style.highlight = true; break;
    case 6: style.vertical = 1; break;
    case 7: style.vertical = -1; break;
    default: break;
  }
  if (link) style.link = link;
  style_stack.emplace_back(std::string(tag), std::move(style));
  return std::nullopt;
}

// Closes the innermost frame with this tag and all frames opened after it: with b, i, u open,
// popping i leaves only b. A tag that is not open changes nothing.
void ExportBuilder::pop_style(std::string_view tag) {
  for (size_t i = style_stack.size(); i > 0; --i) {
    if (style_stack[i - 1].first == tag) {
      style_stack.resize(i - 1);
      return;
    }
  }
}

// The totals keep the added amounts even when the charge is refused. Reaching a limit exactly is
// still allowed. The deadline is checked here too, so building a long document notices it.
std::optional<std::string> ExportBuilder::charge(uint64_t nodes, uint64_t bytes) {
  node_count += nodes;
  byte_count += bytes;
  if (node_count > kNodeLimit || byte_count > kByteLimit) return std::string(kStructureOverBudget);
  return check_export_deadline(deadline);
}

namespace {

uint64_t content_bytes(const RunContent& content) {
  struct {
    uint64_t operator()(const TextContent& c) const { return c.text.size(); }
    uint64_t operator()(const LineBreakContent&) const { return 1; }
    uint64_t operator()(const ImageContent& c) const { return c.src.size() + c.alt.size() + c.title.size(); }
    uint64_t operator()(const MathContent& c) const { return c.tex.size(); }
    uint64_t operator()(const FootnoteRefContent& c) const { return c.label.size(); }
    uint64_t operator()(const StagedImageContent&) const { return 0; }
  } size;
  return std::visit(size, content);
}

}  // namespace

std::optional<std::string> ExportBuilder::push_run(ExportRun run) {
  const uint64_t bytes = kNodeCharge + (run.style.link ? run.style.link->size() : 0) +
                         (run.style.font_family ? run.style.font_family->size() : 0) + content_bytes(run.content);
  // Charged before pending is touched, so a refused run leaves the paragraph as it was.
  if (auto e = charge(1, bytes)) return e;
  // The first run fixes the paragraph's list, quote and alignment state; later changes to those
  // stacks don't affect it.
  if (pending.runs.empty()) {
    pending_bytes = 0;
    pending.marker = std::move(pending_marker);
    // A moved-from optional still holds a value, so without the reset the next paragraph would get
    // a marker too.
    pending_marker.reset();
    // One open list gives level 0, three give 2, and ten or more stay at 8.
    pending.indent_level = list_stack.empty() ? 0 : std::min<uint64_t>(list_stack.size() - 1, 8);
    pending.quoted = quote_depth != 0;
    if (!align_stack.empty()) pending.align = align_stack.back().second;
  }
  if (const auto* text = std::get_if<TextContent>(&run.content)) pending_bytes += text->text.size();
  pending.runs.push_back(std::move(run));
  return std::nullopt;
}

std::optional<std::string> ExportBuilder::push_styled_run(RunContent content) {
  return push_run(ExportRun{current_style(), std::move(content)});
}

// Anchors waiting before a block that is not a paragraph go out first in an empty paragraph of
// their own. That holder is itself a Paragraph, so the nested call does not flush again.
std::optional<std::string> ExportBuilder::push_block(ExportBlock block) {
  if (!pending_anchors.empty() && !std::holds_alternative<Paragraph>(block))
    if (auto e = flush_anchors()) return e;
  if (auto e = charge(1, kNodeCharge)) return e;
  if (footnote_label) document.footnotes[*footnote_label].push_back(std::move(block));
  else document.blocks.push_back(std::move(block));
  return std::nullopt;
}

std::optional<std::string> ExportBuilder::flush_paragraph() {
  // A heading is kept even without runs; an ordinary paragraph without them is dropped, and its
  // anchors go on waiting.
  if (pending.runs.empty() && pending.heading_level == 0) return std::nullopt;
  Paragraph paragraph = std::move(pending);
  pending = Paragraph{};
  paragraph.anchors = std::move(pending_anchors);
  pending_anchors.clear();
  if (paragraph.heading_level != 0) {
    const std::string lowered = heading_ids::lowercase(runs_plain_text(paragraph.runs));
    std::string base = heading_ids::join_pieces(heading_slug::filter_chars_limited(lowered, kHeadingIdChars));
    // Text that leaves no slug is numbered from the ids in use: with four taken, the base is
    // heading-5.
    if (base.empty()) base = "heading-" + std::to_string(used_ids.size() + 1);
    paragraph.heading_id = heading_ids::issue(used_ids, slug_counts, base);
    // Links written for the hosts' slug style (underscores kept, repeats from -1) arrive too.
    if (auto alias = heading_ids::host_alias(extra_anchors, used_ids, heading_ids::host_slug_base(lowered, kHeadingIdChars),
                                             *paragraph.heading_id))
      paragraph.anchors.push_back(std::move(*alias));
  }
  return push_block(std::move(paragraph));
}

void ExportBuilder::add_anchor(std::string_view name) {
  if (auto id = heading_ids::raw_anchor(extra_anchors, used_ids, name)) pending_anchors.push_back(std::move(*id));
}

std::optional<std::string> ExportBuilder::flush_anchors() {
  if (pending_anchors.empty()) return std::nullopt;
  Paragraph holder;
  holder.anchors = std::move(pending_anchors);
  pending_anchors.clear();
  return push_block(std::move(holder));
}

std::optional<std::string> ExportBuilder::charge_code(uint64_t length) { return charge(1, kNodeCharge + length); }

// Up to three leading spaces are allowed; a fourth makes the result false. The name must end the
// block or be followed by whitespace or '>', so "<prefix" does not count as pre.
bool unclosed_raw_text_block(std::string_view block) {
  static constexpr std::string_view kNames[] = {"script", "pre", "style", "textarea"};
  size_t lead = 0;
  while (lead < block.size() && lead < 3 && block[lead] == ' ') ++lead;
  if (lead >= block.size() || block[lead] != '<') return false;
  const std::string_view head = block.substr(lead + 1);
  const bool opens = std::any_of(std::begin(kNames), std::end(kNames), [&](std::string_view name) {
    if (head.size() < name.size() || !ascii::iequal(head.substr(0, name.size()), name)) return false;
    return head.size() == name.size() || std::string_view(" \t\r\n>").find(head[name.size()]) != std::string_view::npos;
  });
  if (!opens) return false;
  // Any of the four names closes the block, not just the one that opened it, but '>' must follow
  // the name directly. The size test leaves room for that '>', keeping the index in range.
  for (size_t at = block.find("</"); at != std::string_view::npos; at = block.find("</", at + 2))
    for (std::string_view name : kNames)
      if (block.size() - at - 2 > name.size() && ascii::iequal(block.substr(at + 2, name.size()), name) &&
          block[at + 2 + name.size()] == '>')
        return false;
  return true;
}

// Supplies the text for heading ids, so formulas count by their source and images by their alt
// text. Staged images add nothing.
std::string runs_plain_text(const std::vector<ExportRun>& runs) {
  std::string out;
  for (const auto& run : runs) {
    if (const auto* t = std::get_if<TextContent>(&run.content)) out += t->text;
    else if (const auto* m = std::get_if<MathContent>(&run.content)) out += m->tex;
    else if (const auto* f = std::get_if<FootnoteRefContent>(&run.content)) out += f->label;
    else if (const auto* i = std::get_if<ImageContent>(&run.content)) out += i->alt;
    else if (std::holds_alternative<LineBreakContent>(run.content)) out += '\n';
  }
  return out;
}

std::string_view callout_title(markdown_parser::AlertKind kind) {
  using markdown_parser::AlertKind;
  switch (kind) {
    case AlertKind::note: return "Note";
    case AlertKind::tip: return "Tip";
    case AlertKind::important: return "Important";
    case AlertKind::warning: return "Warning";
    case AlertKind::caution: return "Caution";
    case AlertKind::none: break;
  }
  return "";
}

}  // namespace kova::document_export::model
