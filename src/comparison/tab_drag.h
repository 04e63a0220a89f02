// Tabs and pairs dragged by the user: within the strip (reordered, paired with a single, a pair
// member taken out), onto another window of the program, or out into a new window. The window
// owns one `TabDrags` over its `TabDragState` and answers through its pair steps' host and
// `TabDragHost`; a move between windows goes from one window's `TabDrags` to the other's.
//
//   drags.start_tab_drag(group, std::nullopt, press_point);   // follows the pointer until release
//   drags.move_tab_to_window(group, std::nullopt, nullptr, TabDropSlot::append());  // a new window
//
// UI thread only. A step that must wait (a member still to be restored, input still settling)
// runs again from the start once it may.
#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comparison/comparison.h"
#include "comparison/comparison_drag.h"
#include "comparison/pair_steps.h"
#include "comparison/tab_drag_task.h"
#include "comparison/tab_drop.h"
#include "i18n/i18n_message.h"
#include "framework/clock.h"
#include "framework/window_services.h"
#include "records/layout.h"

class QWidget;
class QWindow;

namespace kova::framework {
class Window;
}

namespace kova::comparison {

class TabDrags;

// The window's record of its tab drag: the task that follows it and its release record, where
// the dragged tab would land and the pointer the drag last reported.
struct TabDragState {
  std::unique_ptr<TabDragTask> tab_drag;
  std::shared_ptr<TabDragRecord> tab_drag_record;
  std::optional<TabDropSlot> tab_drop_target;
  std::optional<TabDragPointer> tab_drag_pointer;
};

// The documents of a moved group as the source window read them (sessions, saved state, the
// window of their text), for the target window to take over; only windows read inside.
struct HandedDocuments {
  virtual ~HandedDocuments() = default;
  // In member order, left first; none for an untitled document.
  virtual std::vector<std::optional<std::filesystem::path>> paths() const = 0;
};

// What a source window asks of the window it moves a group to.
struct TabHandoff {
  ComparisonGroup moved;  // the taken group (a single, or the pair)
  TabDropSlot slot;
  std::unique_ptr<HandedDocuments> documents;
  bool new_window = false;      // the target was opened for this move
  std::function<void()> rerun;  // the move again, for a target that waits first
};
enum class HandoffOutcome : uint8_t { Accepted, Deferred, Refused };
struct HandoffResult {
  HandoffOutcome outcome = HandoffOutcome::Refused;
  std::string message;  // a refusal's text; empty: refused without one
};

// What the tab drag asks of its window beyond its pair steps' host.
class TabDragHost {
 public:
  virtual ~TabDragHost() = default;
  // The top-level widget (window coordinates), its native window and its frame.
  virtual QWidget* top_level() const = 0;
  virtual QWindow* native_window() const = 0;
  virtual framework::Window* frame_window() const = 0;
  // The drags of every workspace window, this one's included.
  virtual std::vector<QPointer<TabDrags>> window_drags() const = 0;
  // A saved member being restored, or a document still loading.
  virtual bool opening() const = 0;
  virtual bool folder_open_pending() const = 0;
  // A tab's document or a pending restore entry holds this path.
  virtual bool shows_path(const std::filesystem::path& path) const = 0;
  virtual comparison_drag::StripGeometry strip_geometry() const = 0;
  virtual void switch_to_tab(const ComparisonGroup& group) = 0;
  // False when input must settle first (`request` runs again then).
  virtual bool prepare_tabs_for_drop(const std::vector<uint64_t>& tab_ids, std::function<void()> request) = 0;
  virtual std::string_view language() const = 0;
  virtual records::SavedLayout capture_saved_layout() = 0;
  virtual void save_layout_now() = 0;
  virtual void register_with_layout_store() = 0;
  // The moved tabs' documents read for the target; none (the reason in the notice) when one
  // cannot go.
  virtual std::unique_ptr<HandedDocuments> hand_over(const std::vector<uint64_t>& tab_ids,
                                                     const records::SavedLayout& captured) = 0;
  // The target's side: the documents become this window's tabs under `groups` (in `mode` when
  // given); a refusal's text (maybe empty) when nothing changed.
  virtual std::optional<std::string> adopt(HandedDocuments& documents, std::optional<uint8_t> mode,
                                           GroupList groups) = 0;
  // The source's side once the target took them: the tabs go, `active` (when still here) stays
  // active.
  virtual void release_tabs(const std::vector<uint64_t>& tab_ids, std::optional<uint64_t> active) = 0;
  // The open requests still waiting here go to the window `target`.
  virtual void pass_open_requests(QObject* target) = 0;
  // A window left (or opened) without anything of the user's closes without the close question.
  virtual void close_empty_window() = 0;
  // Brings the window to the front unless it is the active one.
  virtual void come_forward() = 0;
  // No new window could be opened (`reason`): the notice says so.
  virtual void window_open_failed(const LocalizedMessage& reason) = 0;
};

// The window's notices and frames come through its services, its groups, tabs and guard
// through its `PairStepsHost`, pairing and modes through its `PairSteps`.
// The window's cells the drag reads besides its own state: whether the home screen shows and the
// window is going, and the instant before which clicks on tabs do nothing (a drag just ended).
struct TabDragWindowCells {
  const bool& home_shown;
  const bool& window_removed;
  std::optional<framework::Instant>& tab_click_hold;
};

class TabDrags : public QObject {
 public:
  TabDrags(framework::WindowServices& services, PairStepsHost& window, PairSteps& pairs, TabDragHost& host,
           TabDragState& state, TabDragWindowCells cells)
      : services_(services), window_(window), pairs_(pairs), host_(host), state_(state), cells_(cells) {}

  // A press on a strip item (its whole group, no member) or on a pair member's handle (that
  // member) at a window point. Nothing unless the group still stands as pressed, the tab
  // operations are allowed and every member is a Markdown tab; the pointer is then followed
  // (the application's own probe when none is given).
  void start_tab_drag(const ComparisonGroup& group, std::optional<uint64_t> member, QPointF at,
                      std::shared_ptr<PointerProbe> probe = nullptr);
  // Follows a tab drag until `continuation` answers that it is over, or the release or a cancel
  // was reported; the drag state is cleared then. The application's own probe when none.
  void start_tab_drag_tracking(std::shared_ptr<PointerProbe> probe, std::shared_ptr<TabDragRecord> record,
                               TabDragTask::Continuation continuation);
  // Stores where a dragged tab would land; redraws only when something changed.
  void update_tab_drag_target(std::optional<TabDropSlot> target, std::optional<QPointF> pointer,
                              std::string_view text);
  // A drop in this window: reorders, pairs with a single, or takes a pair member out.
  void drop_dragged_tab(const ComparisonGroup& group, std::optional<uint64_t> member, TabDropSlot slot);
  // Moves the group (or the member) to `target`, or to a new window when none. The documents
  // keep their sessions, unsaved text and history; this window changes only once the target
  // accepted.
  void move_tab_to_window(const ComparisonGroup& group, std::optional<uint64_t> member, QPointer<TabDrags> target,
                          TabDropSlot slot);

 private:
  struct DropPlace;
  struct DragProgress;
  // Another window's drag asks whether the pointer is over this window: none when not; a place
  // without a slot while this window cannot take a drop; else the point in this window and its slot.
  struct RemoteHit {
    bool over = false;
    bool takes = false;
    std::optional<QPointF> at;
    std::optional<TabDropSlot> slot;
  };
  RemoteHit remote_drop_hit(const DragPointer& pointer, bool may_combine) const;
  // The slot under a window point; none off the strip.
  std::optional<TabDropSlot> tab_drop_index_at(QPointF at, bool may_combine) const;
  // One tick of a tab drag of this window.
  TabDragAnswer on_tab_drag_move(const TabDragTick& tick, DragProgress& progress);
  // The target's side of a move: refuses (nothing changed) or takes the documents over.
  HandoffResult accept_tab_handoff(TabHandoff& handoff);
  TabDrags* drags_of(QWindow* window) const;
  void close_if_empty();

  framework::WindowServices& services_;
  PairStepsHost& window_;
  PairSteps& pairs_;
  TabDragHost& host_;
  TabDragState& state_;
  TabDragWindowCells cells_;
};

}  // namespace kova::comparison
