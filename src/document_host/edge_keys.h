// Keyboard steps that leave the mounted window: arrow and page moves past its first or last
// line, caret steps and deletions at its edges. The host runs each as a session action; the
// background parts below find the target through the session (never reading more than 64 KiB
// beside the caret), commit a deletion and build the window that holds the new caret.
//
//   keyboard_session::StepTask t{.revision = r, .selection = {9, 9}, .forward = false, .del = true};
//   auto out = keyboard_session::edge_step(ctx, token, t, {}, host_operation_id("keyboard-", id));
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "document_host/session_window.h"

namespace kova::keyboard_session {

using host::EditResult;
using host::Replacement;
using host::Selection;
using session_window::SessionWindow;

// A vertical move's window request: bounded when the neighbour's exact end is known.
struct VerticalTask {
  bool bounded = false;
  uint64_t bound = 0;
  uint64_t revision = 0;
  uint64_t start = 0;          // where the requested window begins
  uint64_t current_start = 0;  // start of the view's window now
  bool page = false;
  bool forward = false;
};

// Where the caret goes in the window a vertical move mounts, applied at the view's next layout.
struct CaretPlacement {
  float x = 0;
  float fraction = 0;  // of the new window's height; 1 puts it on the last line
  std::optional<uint64_t> anchor;
};

// The edit a deletion at a window edge commits.
struct WindowEdit {
  std::vector<Replacement> edits;
  std::optional<std::vector<records::InlineTemplate>> restore_marks;
  Selection selection_after;
};
// The operation a rendered window is re-projected for before its edge deletion.
inline constexpr const char* kKeyboardDeleteLabel = "keyboard-delete";
// The backspace command over [from, to) of a rendered window re-projected for
// "keyboard-delete"; the editing command functions supply it.
using DeleteCommand = std::function<EditResult<WindowEdit>(const SessionWindow& window, uint64_t from, uint64_t to)>;

struct StepTask {
  std::optional<uint64_t> edge_target;  // the neighbouring window's edge, for a rendered caret step
  uint64_t revision = 0;
  Selection selection;
  bool forward = false;
  bool del = false;
  bool extend = false;
  bool semantic = false;  // rendered presentation over a window that is no plain source range
  uint8_t unit = 0;       // navigation::CaretUnit
};

struct StepResult {
  SessionWindow window;
  std::optional<Selection> selection;  // none for a vertical move
};

// The window a vertical move lands in; an upward line move ends exactly at `current_start`.
EditResult<StepResult> vertical_window(const session_calls::SessionContext& ctx, const framework::CancelToken& token,
                                       const VerticalTask& task);
// The step or deletion: the target (edge or boundary query), the committed deletion and the
// window at the caret after it.
EditResult<StepResult> edge_step(const session_calls::SessionContext& ctx, const framework::CancelToken& token,
                                 const StepTask& task, const DeleteCommand& command, const std::string& host_label);

}  // namespace kova::keyboard_session
