// Kova Mini: the window of the active document shrinks into a small note (the native layer in
// shell/mini_native.h moves and resizes it), the editor switches to one compact pane, the
// `MiniBar` floats over the document, and everything needed to give the same window back is
// kept here. Every operation that changes the shown document leaves Mini first, at once
// (`Workspace::ensure_not_in_mini`); the toggle and the bar's return button leave it animated.
//
//   ws->toggle_mini_mode();          // enter: the window animates into 460 x 560
//   ws->model().mini_mode;           // true while a session lives
//   ws->toggle_mini_mode();          // leave: back to the saved rectangle, layout and focus
//
// UI thread only; the transition advances one step per animation frame.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chrome/mini_bar.h"
#include "common/result.h"
#include "i18n/i18n_message.h"
#include "records/layout.h"
#include "shell/mini_native.h"

class QWindow;

namespace kova::mini {

using NativeResult = BasicResult<std::unique_ptr<mini_native::MiniNativeWindow>, LocalizedMessage>;
using Status = BasicResult<void, LocalizedMessage>;

// Why the window cannot go compact at all: full screen, no native window, a window system the
// layer does not serve. None when it can.
std::optional<LocalizedMessage> native_refusal(QWindow* window);
// The refusals above, else the native layer's switch into the compact window.
NativeResult enter_native(QWindow* window, std::optional<mini_native::MiniBounds> last_bounds, bool pinned,
                          bool animate);
// Gives the main window back; success also when it was already given back.
Status restore_native_state(mini_native::MiniNativeWindow& native);
// Stops the transition and puts the window on the rectangle this layer applied last.
Status apply_transition_rect(mini_native::MiniNativeWindow& native);
// "Mini window operation failed: …" in the interface language.
std::string operation_failed_message(const LocalizedMessage& error);

// The transition's eased progress: (3 − 2p)·p².
float eased(float progress);

}  // namespace kova::mini

namespace kova::workspace_mini {

// The content's opacity while the window changes size: unset outside Mini mode, 1 at rest, and
// during a switch faded to the background at its middle, where the window changes most.
std::optional<float> placeholder_opacity(bool mini_active, bool switch_running, float progress);

// The veil over the document that does that fade: the theme's background over the content
// with the opacity's complement, transparent to the pointer. Follows its parent's size.
class Placeholder final : public QWidget {
 public:
  explicit Placeholder(QWidget* parent);
  void set_opacity(std::optional<float> opacity);
  std::optional<float> opacity() const { return opacity_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<float> opacity_;
};
// Builds or updates the veil of `content` for this frame.
Placeholder* render_placeholder(QWidget* content, std::optional<float> opacity, Placeholder* existing);

}  // namespace kova::workspace_mini

namespace kova::workspace {

// One run of Mini mode.
struct MiniSession {
  std::unique_ptr<mini_native::MiniNativeWindow> native;
  QPointer<mini::MiniBar> bar;
  std::optional<QRect> surface_bounds;  // the document body when the session began
  bool editor_compact = false;
  // The tab's editor mode when the session began (0: it already showed one rendered pane).
  std::uint8_t layout_at_entry = 0;
  bool running() const { return native && native->transition != mini_native::TransitionState::None; }
  bool leaving() const { return running() && native->reverse; }
};

// Mini mode's part of the window's record: the session, and what outlives it.
struct MiniState {
  std::unique_ptr<MiniSession> session;
  bool remembered_pin = false;  // handed to the next session
  bool frame_requested = false;
  std::optional<mini_native::MiniBounds> last_geometry;
  std::optional<records::WindowPlacement> main_placement;
  // The pin as the bar shows it, and a refused pin's message key.
  bool pinned_shown = false;
  mini::PinState pin_state = mini::PinState::Idle;
  std::string failure_key;
  bool sync_scheduled = false;
  // The last priority notice this flow put up, so that a follow-up failure is joined to it.
  std::optional<std::string> last_failure;
  bool frame_touched = false;
  QPointer<workspace_mini::Placeholder> placeholder;
};

}  // namespace kova::workspace
