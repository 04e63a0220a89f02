// The workspace's side of the link and table-size popovers: which one is open, the context it
// captured from its document, and the host operations its events run. The view itself is
// editor_popovers::EditorPopover.
//
//   ws->show_editor_popover(false, std::nullopt);    // the Link key: at the caret
//   ws->show_editor_popover(true, QPointF(300, 40)); // the toolbar's table button (toggles)
#pragma once

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "document_host/document_host.h"
#include "framework/observable.h"
#include "popovers/editor_popover.h"

namespace kova::framework {
class Popover;
}

namespace kova::workspace {

using editor_popovers::EditorPopover;
using editor_popovers::EditorPopoverEvent;
using editor_popovers::PopoverKind;

// A shared cell the toolbar records a button's bounds in, read by the popover as it lays out.
using AnchorCell = editor_popovers::BoundsCell;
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

}  // namespace kova::workspace
