// The explorer's small step that runs in its window: the end of an entry operation.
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
