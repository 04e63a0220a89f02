// A window's link and table-size popovers: which one is open, the context it captured from its
// document, and the host operations its events run, behind the window's EditorPopoverHost. The
// view itself is EditorPopover.
//
//   show_editor_popover(host, false, std::nullopt);    // the Link key: at the caret
//   show_editor_popover(host, true, QPointF(300, 40)); // the toolbar's table button (toggles)
#pragma once

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "document_host/document_host.h"
#include "framework/observable.h"
#include "framework/window_services.h"
#include "popovers/editor_popover.h"

namespace kova::framework {
class Popover;
}

namespace kova::editor_popovers {

inline constexpr size_t kToolbarTableSlot = 3, kToolbarLinkSlot = 4, kToolbarMoreSlot = 5;
inline constexpr size_t kToolbarAnchorSlots = 6;
// Toolbar entries shown inline from which the link (index 8) and table (index 15) buttons show.
inline constexpr size_t kLinkInlineCount = 9, kTableInlineCount = 16;
// Where a popover opens when the host reports no caret.
inline constexpr QPointF kPopoverFallbackPoint{24, 110};

// The toolbar slot a popover opened from the toolbar anchors at.
size_t toolbar_anchor_slot(PopoverKind kind, size_t inline_count);

// The open popover and what it captured from its document.
struct EditorPopoverState {
  ~EditorPopoverState();
  QPointer<EditorPopover> popover;
  QPointer<framework::Popover> frame;
  PopoverKind kind = PopoverKind::Link;
  QPointer<host::DocumentHost> target;
  host::RequestIdentity identity;
  std::optional<host::LinkContext> link;
  // Opened by the quick-insert Link option: what it replaces, checked on every render.
  std::optional<host::QuickInsertRequest> quick_insert;
  framework::Subscription subscription;
};

// The host operations a popover needs; tests replace them.
struct PopoverSteps {
  std::function<host::EditResult<host::LinkContext>(host::DocumentHost&)> link_at_selection;
  // The caret rectangle in window coordinates.
  std::function<std::optional<QRectF>(host::DocumentHost&, QWidget* window)> caret_anchor;
  std::function<host::EditStatus(host::DocumentHost&, const host::LinkContext&, const std::optional<host::LinkEdit>&)>
      apply_link;
  std::function<host::EditStatus(host::DocumentHost&, const host::RequestIdentity&, uint64_t rows, uint64_t columns)>
      insert_table;
};
PopoverSteps default_popover_steps();

// What the popovers need of their window.
class EditorPopoverHost {
 public:
  virtual ~EditorPopoverHost() = default;
  // The window's record of the open popover, and the steps its events run.
  virtual std::unique_ptr<EditorPopoverState>& popover_state() = 0;
  virtual const PopoverSteps& popover_steps() = 0;
  // The window's services: the active document, and a new frame when the record changed.
  virtual framework::WindowServices& services() = 0;
  // The widget the popover opens in and hears through; it outlives the host.
  virtual QWidget* popover_owner() = 0;
  // Whether a document (not the home screen) shows, and the keys back to its editor view.
  virtual bool document_shown() = 0;
  virtual void focus_document() = 0;
  // A popover that could not open: the window's notice says why.
  virtual void show_refusal(const EditWindowError& error) = 0;
  // The cell the popover tracks, and the toolbar's cell of a popover's button.
  virtual BoundsCell popover_anchor() = 0;
  virtual BoundsCell toolbar_anchor(PopoverKind kind) = 0;
  // A popover was shown: the progress notice gives way.
  virtual void popover_shown() = 0;
};

// Opens the link (or table) popover, at the toolbar's button when `toolbar_point` is given
// (a second click of the same button closes it), else at the caret.
void show_editor_popover(EditorPopoverHost& host, bool table, std::optional<QPointF> toolbar_point);
void close_editor_popover(EditorPopoverHost& host, bool refocus);
// The quick-insert Link option: the link popover over `context`, at the caret; false without one.
bool open_quick_insert_link(EditorPopoverHost& host, host::DocumentHost& document,
                            const host::QuickInsertRequest& request, const link_edit::LinkSelection& context);
// Closes a quick-insert popover whose trigger is gone from `document`.
void check_quick_insert_popover(EditorPopoverHost& host, host::DocumentHost& document);

}  // namespace kova::editor_popovers
