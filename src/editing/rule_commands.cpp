#include "editing/rule_commands.h"

#include <algorithm>

#include "editing/block_commands.h"
#include "editing/edit_lists.h"
#include "document_host/projection.h"
#include "kova_mark/parse.h"
#include "objects/image_properties.h"

namespace kova::editing_rules {
namespace {

bool rule_blank_or_tab(char c) { return c == ' ' || c == '\t'; }

// The local replacements moved to document offsets, the selection mapped through them.
commands::CommandOutcome rule_mapped_outcome(const parse::ParsedWindow& w, uint64_t anchor, uint64_t head,
                                             std::vector<host::Replacement> edits) {
  const uint64_t base = w.identity.start;
  for (host::Replacement& r : edits) {
    r.start += base;
    r.end += base;
  }
  const uint64_t a = commands::map_position(edits, anchor, true);
  const uint64_t h = commands::map_position(edits, head, true);
  return host::EditPlan{std::move(edits), std::nullopt, a, h};
}

host::EditResult<std::pair<uint64_t, uint64_t>> rule_local(const parse::ParsedWindow& w, uint64_t anchor,
                                                           uint64_t head) {
  return inline_commands::window_local_range(*w.text, w.identity.start, std::min(anchor, head),
                                             std::max(anchor, head));
}

}  // namespace

commands::CommandOutcome shift_heading_levels(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head,
                                              bool up) {
  auto local = rule_local(window, anchor, head);
  if (!local) return local.error();
  const std::string_view text = *window.text;
  std::vector<host::Replacement> edits;
  for (const auto& [t, e] : commands::selection_lines(text, local->first, local->second)) {
    if (commands::line_in_opaque_block(window, t)) continue;
    // The "#" run stands after quote and list markers: "> ## a" is a heading, "- a" gets "- # a".
    const uint64_t h = t + commands::heading_text_start(text.substr(t, e - t));
    uint64_t n = 0;
    while (h + n < e && text[h + n] == '#') ++n;
    const bool heading = n >= 1 && n <= 6 &&
                         (h + n == e || text[h + n] == ' ' || text[h + n] == '\t' || text[h + n] == '\f' ||
                          text[h + n] == '\r' || text[h + n] == '\n');
    if (!heading) {
      if (up) edits.push_back({"# ", h, h});
      continue;
    }
    if ((up && n == 1) || (!up && n == 6)) continue;
    uint64_t end = h + n;
    while (end < e && rule_blank_or_tab(text[end])) ++end;
    edits.push_back({std::string(up ? n - 1 : n + 1, '#') + ' ', h, end});
  }
  return rule_mapped_outcome(window, anchor, head, std::move(edits));
}

commands::CommandOutcome indent_lines(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head, bool outdent,
                                      std::string_view unit) {
  if (unit != "\t" && unit != "  " && unit != "    ") return EditWindowError::range();
  auto local = rule_local(window, anchor, head);
  if (!local) return local.error();
  const std::string_view text = *window.text;
  std::vector<line_edits::LineRange> lines;
  for (const auto& [t, e] : commands::selection_lines(text, local->first, local->second)) lines.push_back({t, e});
  std::vector<host::Replacement> edits;
  for (auto& edit : line_indent_edits(text, lines, outdent, unit))
    edits.push_back({std::move(edit.text), edit.start, edit.end});
  return rule_mapped_outcome(window, anchor, head, std::move(edits));
}

bool range_inside_source(std::string_view text, uint64_t start, uint64_t end, const ImgTag& tag) {
  end = std::min<uint64_t>(end, text.size());
  if (tag.start < start || tag.start >= end || tag.end > end) return false;
  const auto blank = [&](uint64_t a, uint64_t b) {
    return std::all_of(text.begin() + a, text.begin() + b,
                       [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; });
  };
  return blank(start, tag.start) && blank(tag.end, end);
}

commands::CommandOutcome single_edit_outcome(uint64_t window_start, uint64_t start, uint64_t end, std::string text,
                                             uint64_t caret) {
  return commands::caret_outcome(window_start, start, end, std::move(text), caret);
}

}  // namespace kova::editing_rules
