// The viewport's pane driver: keeps each pane's run of structure windows in step with scrolling
// and editing. Per pane it arms one viewport timer and one idle timer, lists the document's
// windows (slots) from the session, mounts the windows near the visible band as views within
// the resident budget, records the heights the views measure and drops what scrolled away.
//
//   viewport::PaneViewport panes(std::make_shared<viewport::SessionWindowService>(), make_view);
//   host::DocumentHost host(ctx, view, status, {.session_ready = true, .panes = &panes});
//   panes.schedule_pane_viewport(host, 0, 16);    // the step runs on the host's clock
//
// Everything runs on the UI thread. Loads run on the blocking pool; their answers come back
// through the host (dropped with it) and are applied only while the pane has the `id`,
// `generation` and cancel flag they were started under. The driver outlives its hosts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "document_host/document_host.h"
#include "window_panes/window_service.h"
#include "viewport/window_pane.h"

namespace kova::viewport {

using host::DocumentHost;
using host::HostedView;

// Makes the view a loaded window is mounted in: rendered (`semantic`) or source, read-only or not.
using ViewFactory = std::function<std::unique_ptr<HostedView>(bool semantic, bool read_only)>;

// Fixed values of the pane continuations.
inline constexpr uint64_t kUserDelayMs = 16;
inline constexpr uint64_t kBusyDelayMs = 150;
inline constexpr uint64_t kPendingInputDelayMs = 300;
inline constexpr uint64_t kIdlePullInMs = 50;
inline constexpr uint64_t kPendingActivationMs = 2000;
inline constexpr float kFailedWindowHeight = 96.0f;
inline constexpr uint64_t kTailEntryBytes = 120;
inline constexpr uint64_t kTailBudgetBytes = 33'554'432;
inline constexpr const char* kBoundaryChanged = "结构窗口边界已变化";
inline constexpr const char* kTailOverBudget = "窗口元数据超过宿主缓存预算";

// A press on a pane's scroll container that no window view took (window coordinates).
struct PanePress {
  float x = 0.0f;
  float y = 0.0f;
  bool right = false;
  bool modifiers = false;  // Control, Alt, Shift or the platform key held
  // The press in a mounted view's own coordinates, from where the pane shows it; none when it
  // shows it nowhere. Without it views are taken to span the pane at their tops.
  std::function<std::optional<std::pair<float, float>>(const HostedView&)> in_view;
};

class PaneViewport : public host::PaneDriver {
 public:
  PaneViewport(std::shared_ptr<WindowService> service, ViewFactory views);

  // ---- The host's seam ----
  void reset_pane(DocumentHost& host, size_t row) override;
  void attach_primary_view(DocumentHost& host) override;
  void invalidate_pane(DocumentHost& host, size_t row) override;
  void schedule_pane_viewport(DocumentHost& host, size_t row, uint64_t delay_ms) override;
  void refresh_all_panes(DocumentHost& host) override;
  void install_pane_window(DocumentHost& host, size_t row, const std::vector<host::Replacement>& edits) override;
  void update_window_height(DocumentHost& host, size_t row, HostedView& view, const host::WindowGeometry& geometry,
                            float value) override;
  void account_pane_memory(DocumentHost& host, size_t row) override;

  // ---- Scheduling and window loading ----
  void schedule_pane_idle_check(DocumentHost& host, size_t row);
  void start_pane_viewport_update(DocumentHost& host, size_t row);
  void viewport_load_around(DocumentHost& host, size_t row, const WindowSlot& slot);
  void viewport_extend_tail(DocumentHost& host, size_t row);
  // The mounted windows whose definitions were looked up while the index was still building
  // look them up again once it is ready (a definition further down the document).
  void refresh_incomplete_definitions(DocumentHost& host, size_t row);
  void update_pane_viewport_model(DocumentHost& host, size_t row, std::vector<WindowSlot> windows,
                                  uint64_t document_length, bool end_reached);
  // Replaces the pane's slots; each height is a mounted view's measured one for exactly that
  // range, else the old model's for the same range, else the estimate.
  void apply_measured_heights(WindowPane& pane, std::vector<WindowSlot> slots) const;
  bool visible_windows_ready(DocumentHost& host, size_t row) const;
  bool activate_view(DocumentHost& host, HostedView& view);
  // A left press at (x, y) (view coordinates) on a view of pane `row`: it takes over now, or
  // the press waits (false) and lands once the edited view's edit is in and the view shows the
  // current revision, unless another press comes first or kPendingActivationMs pass.
  bool activate_or_defer(DocumentHost& host, size_t row, HostedView& view, float x, float y);
  void land_pending_activation(DocumentHost& host, size_t row);
  bool follow_editing_view(DocumentHost& host, HostedView& view) override;
  // Remounts a pane around what it must show (a stale pane, the retry of a failed pane): the
  // caret of the active pane while it follows it, else the pane's request or anchor.
  virtual void follow_caret_in_pane(DocumentHost& host, size_t row);

  // ---- The host's continuations ----
  void run_viewport_step(DocumentHost& host, size_t row, uint64_t id);
  void fire_pane_idle_timer(DocumentHost& host, size_t row, uint64_t id, uint64_t generation);

  // ---- Pane operations ----
  void relayout_panes(DocumentHost& host, std::optional<std::pair<float, float>> point);
  void relayout_panes_keeping_ends(DocumentHost& host);
  void set_viewport_bounds(DocumentHost& host, std::optional<std::pair<float, float>> bounds);
  void update_outline_clearance(DocumentHost& host, float width, float column_fraction);
  void pane_pointer_down(DocumentHost& host, size_t row, const PanePress& press);
  // The block of a mounted view under `y` (view coordinates), which a press would make the
  // editing target, when the pane and the host take pointer work on blocks now; none for the
  // view being edited.
  std::optional<host::BlockAt> activate_window_view(DocumentHost& host, size_t row, uint64_t id, uint64_t view_id,
                                                    float y);
  void retry_pane(DocumentHost& host, size_t row);
  void retry_window(DocumentHost& host, size_t row, uint64_t id, uint64_t generation, uint64_t start);
  void toggle_edit_details(DocumentHost& host);
  // Whether the scrollbar shows on this render; keeps it for 0.9 s after the offset last moved.
  bool hold_scrollbar_visible(DocumentHost& host, size_t row, float offset);

  // ---- Queries of the mounted views ----
  // The document position at `y` (pane coordinates, 0 = the pane's top edge); none unanswered.
  std::optional<uint64_t> pane_position_at(DocumentHost& host, size_t row, float y) override;
  // The caret rectangle of a document offset in pane coordinates, from the mounted views.
  std::optional<host::CaretBox> pane_caret_rect(DocumentHost& host, size_t row, uint64_t offset) override;

  WindowService& service() { return *service_; }

  // ---- Scrolling and layout by editor mode (window_panes::, pane_services.cpp) ----
  host::EditStatus set_pane_layout(DocumentHost& host, uint8_t mode) override;
  void reveal_offset(DocumentHost& host, uint64_t offset, uint64_t revision) override;
  ScrollState pane_reveal_caret(DocumentHost& host, size_t row) override;
  // The pane element's after-layout step.
  void scroll_pane(DocumentHost& host, size_t row);
  void scroll_to_fraction(DocumentHost& host, uint64_t offset, float fraction, uint64_t selection_start,
                          uint64_t selection_end);
  void drag_scrollbar_to(DocumentHost& host, size_t row, float y, const PaneRect& track, float thumb_height);
  // New panes take their views from the factory of loaded windows, and jumps their windows
  // from the same service.
  const ViewFactory& view_factory() const { return views_; }
  const std::shared_ptr<WindowService>& service_handle() const { return service_; }

 private:
  void finish_window_load(DocumentHost& host, size_t row, uint64_t id, uint64_t generation, uint64_t revision,
                          host::WindowIdentity own, uint64_t start, uint64_t end, framework::Instant requested,
                          EditResult<session_window::SessionWindow> answer);
  void finish_tail(DocumentHost& host, size_t row, uint64_t id, uint64_t generation, uint64_t revision,
                   host::WindowIdentity own, bool extend, std::optional<uint64_t> expected,
                   EditResult<TailWindows> answer);
  // Mounts a loaded window as a new view of the pane; the view's refusal otherwise.
  host::EditStatus mount_window(DocumentHost& host, WindowPane& pane, session_window::SessionWindow window);
  void mounting_pass(DocumentHost& host, size_t row);
  void after_nothing_loaded(DocumentHost& host, size_t row, size_t mounted_before);
  void schedule_after(DocumentHost& host, size_t row, uint64_t delay_ms);
  void retry_pending_activation(DocumentHost& host, size_t row, uint64_t delay_ms);
  // Makes `view` of pane `row` the primary view and that pane the active one.
  void make_primary(DocumentHost& host, size_t row, HostedView& view);

  std::shared_ptr<WindowService> service_;
  std::set<uint64_t> refreshing_;  // views whose definitions are being looked up again
  ViewFactory views_;
};

// The window a mounted entry's view shows; none without a view or a window.
const host::WindowIdentity* mounted_window(const MountedWindow& entry);
// Whether the pane's own view shows a window past what the pane has listed so far (inside the
// trailing placeholder), as after a jump while the pane lists its windows again.
bool own_window_unlisted(const WindowPane& pane);
// Milliseconds from the pane's clock start to `at`.
double pane_ms(const WindowPane& pane, framework::Instant at);
// Where each mounted view is laid out (content y, 0 = the top of the first window's padding):
// at 32 + its slot's offset, at its start's share of the slot that covers it (inside the
// unlisted rest, no lower than its height above the rest's end), or below the previous view
// when the pane lists no slot for it. The pane draws its views there.
std::vector<float> mounted_tops(const WindowPane& pane);

}  // namespace kova::viewport
