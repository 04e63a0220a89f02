// The link and table-size popovers the workspace opens over the active document, anchored at
// the toolbar button that was clicked or at the document's caret, and applied through the
// document's host with the request identity captured when they opened.
//
//   ws->show_editor_popover(false, std::nullopt);    // the Link key: at the caret
//   ws->show_editor_popover(true, QPointF(300, 40)); // the toolbar's table button
#pragma once

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "document_host/document_host.h"
#include "editing/link_edit.h"
#include "framework/events.h"
#include "framework/observable.h"

namespace kova::components::text_field {
class TextFieldView;
}
namespace kova::components {
class TruncatedLabel;
}

namespace kova::workspace {

enum class PopoverKind : uint8_t { Link, Table };

// A shared cell the toolbar records a button's bounds in, read by the popover as it lays out.
using AnchorCell = std::shared_ptr<std::optional<QRectF>>;
inline constexpr size_t kToolbarTableSlot = 3, kToolbarLinkSlot = 4, kToolbarMoreSlot = 5;
inline constexpr size_t kToolbarAnchorSlots = 6;
// Toolbar entries shown inline from which the link (index 8) and table (index 15) buttons show.
inline constexpr size_t kLinkInlineCount = 9, kTableInlineCount = 16;
// Where a popover opens when the host reports no caret.
inline constexpr QPointF kPopoverFallbackPoint{24, 110};

struct PointAnchor {
  QPointF point;
};
struct ToolbarAnchor {
  QPointF click;
  AnchorCell cell;
};
using PopoverAnchor = std::variant<PointAnchor, ToolbarAnchor>;

// The toolbar slot a popover opened from the toolbar anchors at.
size_t toolbar_anchor_slot(PopoverKind kind, size_t inline_count);

struct PopoverDismiss {};
struct PopoverApplyLink {
  std::string text;
  std::optional<std::string> url;  // none removes the link
};
struct PopoverApplyTable {
  uint32_t rows = 3;
  uint32_t columns = 3;
};
using PopoverEvent = std::variant<PopoverDismiss, PopoverApplyLink, PopoverApplyTable>;

// The popover's view: the link's text and address fields, or the table size; it shows the
// error text the workspace gives it.
class EditorPopover : public QWidget {
  Q_OBJECT

 public:
  EditorPopover(PopoverKind kind, PopoverAnchor anchor, QWidget* parent);
  static std::unique_ptr<EditorPopover> new_link_popover(PopoverAnchor anchor, const std::string& text,
                                                          const std::string& url, QWidget* parent);
  PopoverKind kind() const { return kind_; }
  const PopoverAnchor& anchor() const { return anchor_; }
  const std::string& error() const { return error_; }
  void set_error(std::string text);
  // Link fields (none for a table).
  components::text_field::TextFieldView* text_field() const { return text_field_; }
  components::text_field::TextFieldView* url_field() const { return url_field_; }
  PopoverApplyTable table_size() const { return size_; }
  void set_table_size(PopoverApplyTable size) { size_ = size; }
  // Sends the apply event with the popover's values.
  void apply();

  framework::Events<PopoverEvent> events;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  PopoverKind kind_;
  PopoverAnchor anchor_;
  std::string error_;
  components::text_field::TextFieldView* text_field_ = nullptr;
  components::text_field::TextFieldView* url_field_ = nullptr;
  components::TruncatedLabel* error_label_ = nullptr;
  PopoverApplyTable size_;
  std::vector<framework::Subscription> field_events_;
};

// The open popover and what it captured from its document.
struct EditorPopoverState {
  ~EditorPopoverState();
  std::unique_ptr<EditorPopover> popover;
  PopoverKind kind = PopoverKind::Link;
  QPointer<host::DocumentHost> target;
  host::RequestIdentity identity;
  std::optional<link_edit::LinkSelection> link;
  // Opened by the quick-insert Link option: what it replaces, checked on every render.
  std::optional<host::QuickInsertRequest> quick_insert;
  framework::Subscription subscription;
};

// The host operations a popover needs, replaceable as the host's own arrive.
struct PopoverSteps {
  std::function<host::EditResult<link_edit::LinkSelection>(host::DocumentHost&)> link_at_selection;
  std::function<std::optional<QPointF>(host::DocumentHost&, QWidget* window)> caret_anchor;
  std::function<host::EditStatus(host::DocumentHost&, const host::RequestIdentity&,
                                 const std::optional<link_edit::LinkSelection>&, const PopoverApplyLink&)>
      apply_link;
  std::function<host::EditStatus(host::DocumentHost&, const host::RequestIdentity&, const PopoverApplyTable&)>
      insert_table;
};
PopoverSteps default_popover_steps();

}  // namespace kova::workspace
