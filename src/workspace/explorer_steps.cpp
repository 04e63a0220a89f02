// The explorer's small steps that run in its window: the end of an entry operation, and the
// scrollbar's pointer listener.
#include "framework/app.h"
#include "workspace/workspace.h"

namespace kova::explorer_actions {

void await_entry_operation(workspace::Workspace& ws, framework::Task<workspace::EntryOperationOutcome> operation) {
  QPointer<workspace::Workspace> weak(&ws);
  operation.then_on(&ws, [weak](workspace::EntryOperationOutcome outcome) {
    if (weak) weak->on_entry_operation_done(std::move(outcome));
  });
  operation.detach();
}

}  // namespace kova::explorer_actions

namespace kova::explorer_ui {

void scrollbar_drag_listener(workspace::Workspace& ws, float y, bool left_held) {
  auto& bar = ws.model().explorer.scrollbar;
  if (left_held) {
    if (bar.thumb_drag) ws.drag_tree_scrollbar(y);
  } else if (bar.thumb_drag) {
    bar.thumb_drag = false;
    ws.show_tree_scrollbar(kScrollbarFadeDelay);
  }
  ws.model().notify();
}

}  // namespace kova::explorer_ui
