// The view's resident memory estimate: buffer capacities and record sizes of what it holds.
#include "editor_view/kova_mark.h"

namespace kova::editor_view {

// Capacity is counted rather than size, so space a string or vector has reserved but not filled is
// in the figure too.
uint64_t edit_group_heap_bytes(const host::EditGroup& group) {
  uint64_t n = group.host_label.capacity() + group.group_label.capacity() +
               group.edits.capacity() * sizeof(host::Replacement);
  // The capacity product above covers the Replacement records themselves; this adds the text
  // buffer each one owns.
  for (const auto& e : group.edits) n += e.text.capacity();
  if (group.restore_marks) n += group.restore_marks->capacity() * sizeof(records::InlineTemplate);
  return n;
}

uint64_t window_model_heap_bytes(const host::WindowModel& model) {
  // A parsed model is measured by the parser's own count; without a parse, the text length stands
  // in for it.
  return model.parsed ? parse::model_heap_bytes(*model.parsed) : model.length();
}

uint64_t KovaMark::history_heap_bytes() const {
  uint64_t n = 0;
  for (const auto& g : r_.projection.edit_history) n += edit_group_heap_bytes(g);
  return n;
}

// Absent parts add nothing. The history is walked again on each call, so the cost grows with the
// recorded groups and their edits.
uint64_t KovaMark::resident_bytes() const {
  const auto& p = r_.projection;
  uint64_t n = 0;
  if (p.window_model) n += window_model_heap_bytes(*p.window_model);
  n += history_heap_bytes();
  n += r_.resource_bytes;
  if (p.mark_snapshot) n += p.mark_snapshot->marks.capacity() * sizeof(records::InlineTemplate);
  if (r_.composition) {
    n += r_.composition->text.capacity();
    if (r_.composition_layout) n += r_.composition_layout->heap_bytes();
  }
  if (r_.render_tree) n += r_.render_tree->heap_size();
  // Entries times record size: three 16-byte entries add 48, without container overhead.
  n += p.code_scroll.size() * sizeof(decltype(p.code_scroll)::value_type);
  n += p.wrapped_code_blocks.size() * sizeof(decltype(p.wrapped_code_blocks)::value_type);
  // An open object editor: its nested editor's and its form's recorded bytes.
  if (object_editor_) n += object_editor_->nested_bytes + object_editor_->form_bytes;
  return n;
}

}  // namespace kova::editor_view
