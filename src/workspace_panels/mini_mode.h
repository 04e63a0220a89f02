// Kova Mini: the window of the active document shrinks into a small note (the native layer in
// shell/mini_native.h moves and resizes it), the editor switches to one compact pane, the
// `MiniBar` floats over the document, and everything needed to give the same window back is
// kept here. Every operation that changes the shown document leaves Mini first, at once
// (`MiniController::ensure_not_in_mini`); the toggle and the bar's return button leave it animated.
//
//   MiniController mini(services, host, flags);  // the window owns it; `host` answers what Mini asks
//   mini.toggle_mini_mode();        // enter: the window animates into 460 x 560
//   mini.toggle_mini_mode();        // leave: back to the saved rectangle, layout and focus
//   mini.render_mini();             // once per frame: the rows, the veil and the bar
//
// UI thread only; the transition advances one step per animation frame.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chrome/mini_bar.h"
#include "common/result.h"
#include "document_host/records.h"
#include "framework/window_services.h"
#include "i18n/i18n_message.h"
#include "records/layout.h"
#include "shell/mini_native.h"
#include "workspace_panels/mini_presence.h"

class QWindow;

namespace kova::host {
class DocumentHost;
}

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

namespace kova::workspace_mini {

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

// What Mini mode asks of its window beyond its services (framework/window_services.h). The
// window implements it with a small adapter; every call is about the window's active tab.
class MiniHost {
 public:
  virtual ~MiniHost() = default;
  // The window's root view: the bar's parent, the one repainted and given animation frames.
  virtual QWidget* root() = 0;
  virtual QWindow* native_window() = 0;
  // The main window's placement, the one a later start-up restores.
  virtual std::optional<records::WindowPlacement> capture_placement() = 0;
  virtual QWidget* document_body() = 0;  // none before the frame is built
  virtual bool shows_pair() const = 0;
  virtual bool opening() const = 0;  // a document is still being opened
  virtual bool has_pending_external_change(const host::DocumentHost* host) const = 0;
  // Asks the user about the document's recorded change on disk, now that Mini has ended.
  virtual void prompt_pending_external_change(host::DocumentHost* host) = 0;
  virtual std::uint8_t editor_mode() const = 0;
  virtual void set_editor_mode(std::uint8_t mode) = 0;
  virtual host::EditStatus arrange_panes(host::DocumentHost& host, std::uint8_t mode) = 0;
  // The compact margins of the single pane (width, eased progress), none for the panes' own.
  virtual void set_viewport_bounds(host::DocumentHost& host,
                                   std::optional<std::pair<float, float>> bounds) = 0;
  virtual void set_mini_mode(bool active) = 0;
  // What belongs to the main layout closes as Mini begins: the open task, the popovers and the
  // toolbar popup, the find bar, the status popups; the outline settles, the explorer pauses.
  virtual void close_main_layout() = 0;
  // And comes back as it ends: the outline settles, the explorer reloads its open folders.
  virtual void resume_main_layout() = 0;
  // How much of the title bar and the tab strip shows (1 full, 0 folded away).
  virtual void set_rows_amount(float amount) = 0;
  // Brings the window's views up to date with its record (held-back paints included).
  virtual void sync_now() = 0;
};

// The window's own flags Mini reads: the record's cells, read at each step.
struct MiniWindowFlags {
  const bool& home_shown;
  const bool& window_removed;
  const bool& window_closing;
  const bool& reduced_motion;
};

// Mini mode of one window: its state and the steps that enter, switch and leave it.
class MiniController {
 public:
  MiniController(framework::WindowServices& services, MiniHost& host, MiniWindowFlags flags)
      : services_(services), host_(host), flags_(flags) {}
  MiniController(const MiniController&) = delete;
  MiniController& operator=(const MiniController&) = delete;

  void toggle_mini_mode();
  // Starts or turns the transition: toward the main window, or back toward Mini.
  void exit_mini_mode(bool toward_main);
  // Leaves Mini mode at once; false when the operation that asks must not go on.
  bool ensure_not_in_mini();
  // One step of the running transition (scheduled through the animation frames).
  void on_mini_frame();
  void report_mini_failure();
  void on_mini_bar_event(mini::MiniBarEvent event);
  // The frame's Mini part: collapsing rows, the bar and the content's veil.
  void render_mini();

  std::optional<mini::MiniBarState> mini_document_state() const;
  MiniState& mini_state();
  const MiniState* mini_state_if_any() const { return state_.get(); }
  mini::MiniBar* mini_bar() const;
  // How much of the full interface Mini leaves in this frame.
  workspace_panels::MiniPresence mini_presence() const;

 private:
  void request_mini_frame();
  host::EditStatus switch_mini_editor_layout();
  bool update_mini_editor_layout();
  void apply_mini_viewport();
  void finish_mini_exit();
  void set_mini_failure(std::string text);
  void join_mini_failure(const std::string& text);
  std::string error_text(const EditWindowError& error) const;

  framework::WindowServices& services_;
  MiniHost& host_;
  MiniWindowFlags flags_;
  std::unique_ptr<MiniState> state_;  // made on first use
};

}  // namespace kova::workspace_mini
