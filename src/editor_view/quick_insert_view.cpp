// The view's side of quick insert: typing the trigger opens the panel's state, the arrow keys
// move its selection, Enter hands the chosen option to the host, Escape closes it.
#include <QFocusEvent>

#include "app/settings.h"
#include "editing/quick_insert.h"
#include "editor_view/kova_mark.h"

namespace kova::editor_view {

// Only decides and changes nothing; opening is left to open_quick_insert_at. A parsed window is
// required because allowed_at judges the position by the parse.
bool KovaMark::quick_insert_trigger_typed(uint64_t start, uint64_t end, const std::string& text, bool mark) const {
  const auto& p = r_.projection;
  if (mark || p.read_only || !editable() || !semantic_editing() || !p.window_model || !p.window_model->parsed)
    return false;
  const Settings& s = settings_or_defaults();
  if (!s.bool_value("quickInsertEnabled")) return false;
  // The text must equal the configured trigger and also be an accepted trigger character, so a
  // setting that is not one never opens the panel.
  if (text != s.string_value("quickInsertTrigger") || !quick_insert::is_trigger_char(text)) return false;
  // Nothing selected, or an input method committing the trigger over its own marked text.
  const bool over_marked = p.marked_range && *p.marked_range == std::pair{start, end};
  // With no marked text, a caret at 5 passes for start = end = 5. With marked text {5, 6},
  // replacing 5 to 6 passes although the range is not empty; replacing an ordinary selection does
  // not.
  if (!(p.anchor == p.head && start == end) && !over_marked) return false;
  return quick_insert::allowed_at(*p.window_model->parsed, start);
}

void KovaMark::open_quick_insert_at(uint64_t start, uint64_t end, std::string trigger) {
  const auto& p = r_.projection;
  // The position is tested against the current parse before anything changes, so a refused call
  // leaves the completion and any open state alone.
  if (!p.window_model || !p.window_model->parsed || !quick_insert::allowed_at(*p.window_model->parsed, start)) return;
  close_completion();
  auto state = quick_insert::open(p.window_model->identity, start, end, std::move(trigger));
  // The diagram group starts on the kind named in the settings.
  state.selected_options[quick_insert::kDiagramGroup] =
      quick_insert::diagram_kind(settings_or_defaults().string_value("defaultDiagramType"));
  r_.quick_insert = std::move(state);
  send(host::ev::QuickInsertChanged{});
  update();
}

void KovaMark::quick_insert_navigate(bool within_group, size_t group, bool forward) {
  if (!r_.quick_insert) return;
  const auto& p = r_.projection;
  // State that no longer matches the window and selection is dropped instead of moved.
  if (!p.window_model || !quick_insert::matches(*r_.quick_insert, *p.window_model, p.anchor, p.head))
    return drop_quick_insert();
  if (within_group)
    quick_insert::cycle_option(*r_.quick_insert, group, forward);
  else
    quick_insert::move_group(*r_.quick_insert, forward);
  send(host::ev::QuickInsertChanged{});
  update();
}

void KovaMark::set_quick_insert_error(std::string text) {
  if (!r_.quick_insert) return;  // closed meanwhile
  r_.quick_insert->hint = std::move(text);
  send(host::ev::QuickInsertChanged{});
}

void KovaMark::focusOutEvent(QFocusEvent* event) {
  framework::Surface::focusOutEvent(event);
  drop_quick_insert();
}

bool KovaMark::quick_insert_key(int key) {
  if (!r_.quick_insert) return false;
  auto& state = *r_.quick_insert;
  switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
      // The group argument is ignored when moving between groups, hence the 0.
      quick_insert_navigate(false, 0, key == Qt::Key_Down);
      return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
      quick_insert_navigate(true, state.selected_group, key == Qt::Key_Right);
      return true;
    case Qt::Key_Enter:
    case Qt::Key_Return: {
      const auto& p = r_.projection;
      // A stale state sends no choice, yet the key still counts as handled.
      if (!p.window_model || !quick_insert::matches(state, *p.window_model, p.anchor, p.head)) {
        drop_quick_insert();
        return true;
      }
      // The state is not dropped here, so set_quick_insert_error can still put a hint on it.
      send(host::ev::QuickInsertChosen{quick_insert::current_option(state, state.selected_group).choice});
      return true;
    }
    default:
      return false;
  }
}

}  // namespace kova::editor_view
