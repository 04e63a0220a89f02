// MD053: reference definitions nothing uses, and later definitions of a label already defined
// (which the parser drops, so they are found by parsing a few lines again).
#include <algorithm>

#include "markdown_lint/advanced_state.h"
#include "markdown_lint/text.h"

namespace kova::markdown_lint {

using markdown_parser::Event;
using markdown_parser::EventKind;
using markdown_parser::LinkForm;

// Must have run over the link events before check_definitions, which reports each label that is
// neither ignored nor recorded here. Both sides go through normalize_label, so they compare alike.
void record_used_label(AdvancedState& st, size_t index) {
  const Event& e = st.ctx.events[index];
  if (e.link_form != LinkForm::full_reference && e.link_form != LinkForm::collapsed_reference &&
      e.link_form != LinkForm::shortcut_reference)
    return;
  st.used_labels.insert(normalize_label(e.id));
}

text_document::Result<void> check_definitions(AdvancedState& st) {
  const auto listed = st.ctx.config.string_list_param(53, "ignored_definitions");
  if (listed) {
    for (const auto& label : *listed) st.ignored_labels.insert(normalize_label(label));
  } else {
    // Lets the "[//]: # (note)" comment idiom pass. A configured list replaces this default, so it
    // has to name "//" itself to keep it.
    st.ignored_labels.insert(normalize_label("//"));
  }
  for (const DefinitionEntry& d : st.ctx.reference_definitions) {
    if (auto r = st.timer.check(); !r) return r.error();
    const std::string label = normalize_label(d.label);
    // The start offset lets check_duplicate_definition tell this definition from a later one with
    // the same label.
    st.defined_labels[label] = d.start;
    st.mark(st.definition_lines, d.start, d.end);
    if (!st.ignored_labels.count(label) && !st.used_labels.count(label))
      push_issue(st.sink, 53, d.start, d.end, "Unused reference: " + d.label);
    // A bare "#" names no fragment and is left out; longer ones wait for check_fragment_links.
    if (d.destination.size() >= 2 && d.destination[0] == '#')
      st.fragment_links.emplace_back(d.destination, ByteRange{d.start, d.end});
  }
  return {};
}

// Lines covered by text, code or HTML can't be dropped definitions, so check_duplicate_definition
// skips them.
void mark_content_lines(AdvancedState& st) {
  for (const Event& e : st.ctx.events) {
    if (e.kind == EventKind::text || e.kind == EventKind::code || e.kind == EventKind::html ||
        e.kind == EventKind::inline_html)
      st.mark(st.content_lines, e.start, e.end);
  }
}

void check_duplicate_definition(AdvancedState& st, size_t l) {
  const LintContext& ctx = st.ctx;
  if (st.content_lines[l] || ctx.code_block_lines[l] || ctx.html_block_lines[l]) return;
  const std::string_view line = st.line_text(l);
  if (!trim_start_unicode(line).starts_with("[")) return;
  // Takes up to three more lines, because a definition may continue its destination and title
  // below the label.
  const size_t last = std::min(l + 3, ctx.lines.size() - 1);
  const uint64_t start = ctx.lines[l].first;
  const std::string_view chunk = ctx.text.substr(start, ctx.lines[last].second - start);
  markdown_parser::Parser parser(chunk);
  for (const auto& d : parser.reference_definitions()) {
    // Offsets count from the start of line l, so this drops definitions that begin on the extra
    // lines.
    if (d.start >= line.size()) continue;
    const std::string label = normalize_label(d.label);
    if (st.ignored_labels.count(label)) continue;
    const auto found = st.defined_labels.find(label);
    // With the line at byte 200 and d.start 0, a recorded start of 40 means a duplicate, while 200
    // is the recorded definition itself.
    if (found == st.defined_labels.end() || found->second == start + d.start) continue;
    st.definition_lines[l] = 1;
    push_issue(st.sink, 53, start, ctx.lines[l].second, "Duplicate reference: " + std::string(d.label));
  }
}

}  // namespace kova::markdown_lint
