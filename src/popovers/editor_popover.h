// The link and table-size popovers the workspace opens over the editing surface. The popover
// only collects the choice and reports it as an event; it never closes itself.
//
//   auto* pop = EditorPopover::new_link_popover("word", "", false, workspace);
//   pop->set_anchor(PopoverAnchor::fixed(caret));
//   pop->events.subscribe(workspace, [](const EditorPopoverEvent& e) { ... }).detach();
//   framework::Popover* frame = pop->open_in(workspace);   // "editor-popover-enter"
//   pop->set_error("Invalid link");                        // red under the row, URL field marked
#pragma once

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/events.h"
#include "framework/observable.h"
#include "framework/overlay.h"

class QLabel;
class QVBoxLayout;

namespace kova::components::text_field {
class TextFieldView;
}

namespace kova::editor_popovers {

enum class PopoverKind : uint8_t { Link, Table };

// A cell another element (a toolbar button) writes its last painted bounds into.
using BoundsCell = std::shared_ptr<std::optional<QRectF>>;

// What the popover is placed against, in window pixels.
struct PopoverAnchor {
  enum class Variant : uint8_t { Element, Fixed, Tracked };
  Variant variant = Variant::Fixed;
  QRectF bounds;     // Fixed
  QPointF fallback;  // Tracked, while the cell is empty
  BoundsCell cell;   // Tracked
  static PopoverAnchor fixed(const QRectF& r) { return {Variant::Fixed, r, {}, nullptr}; }
  static PopoverAnchor tracked(QPointF fallback, BoundsCell cell) {
    return {Variant::Tracked, {}, fallback, std::move(cell)};
  }
  // The rectangle it stands for; `element` is the wrapping element's bounds.
  QRectF resolve(const QRectF& element) const;
};

struct ApplyLink {
  std::string text;  // both as typed, not trimmed
  std::string url;
  bool operator==(const ApplyLink&) const = default;
};
struct RemoveLink {
  bool operator==(const RemoveLink&) const = default;
};
struct InsertTable {
  uint64_t rows = 0, columns = 0;
  bool operator==(const InsertTable&) const = default;
};
struct Dismiss {
  bool operator==(const Dismiss&) const = default;
};
using EditorPopoverEvent = std::variant<ApplyLink, RemoveLink, InsertTable, Dismiss>;

inline constexpr int kTableRows = 5, kTableColumns = 6;
inline constexpr double kTablePopoverWidth = 236;
inline constexpr double kLinkPopoverMaxWidth = 392;

// The link popover's width in a window viewport this wide.
double link_popover_width(double viewport_width);

struct TableState {
  uint64_t rows = 3, columns = 4;
  bool keyboard_ring = false;
  uint64_t ring_index = 0;  // (rows - 1) * 6 + (columns - 1), while the ring shows
  bool operator==(const TableState&) const = default;
};

// One key of the table popover's key table ("up", "tab", "enter", ...): whether it took the key,
// and the event it sends.
struct KeyOutcome {
  bool handled = false;
  std::optional<EditorPopoverEvent> event;
};
KeyOutcome table_key_down(TableState& state, std::string_view key, bool shift);

// Whether a press at `point` (window pixels) outside the popover dismisses it: not on the
// tracked element that opened it, which toggles the popover itself.
bool press_dismisses(const PopoverAnchor& anchor, QPointF point);

class EditorPopover : public QWidget {
  Q_OBJECT

 public:
  static EditorPopover* new_link_popover(const std::string& text, const std::string& url, bool editing_existing,
                                         QWidget* parent = nullptr);
  static EditorPopover* new_table_popover(QWidget* parent = nullptr);
  ~EditorPopover() override;

  PopoverKind kind() const { return kind_; }
  const PopoverAnchor& anchor() const { return anchor_; }
  void set_anchor(PopoverAnchor anchor) { anchor_ = std::move(anchor); }
  const std::optional<std::string>& error() const { return error_; }
  // Shows `text` under the controls (none hides it); a link popover marks its URL field with it.
  void set_error(std::optional<std::string> text);

  // Link popovers.
  components::text_field::TextFieldView* link_text_field() const { return link_text_; }
  components::text_field::TextFieldView* url_field() const { return url_; }
  bool editing_existing() const { return editing_existing_; }
  bool fields_composing() const;
  void submit_link();
  // Table popovers.
  const TableState& table() const { return table_; }
  void on_cell_hover(uint64_t row, uint64_t column);

  // The popover's key-down listener; true when it took the key.
  bool on_key_down(std::string_view key, bool shift);
  void on_mouse_down_outside(QPointF window_point);

  // Opens it in a framework popover over `host` (the workspace), placed from its anchor: side
  // 0, 6 px from the anchor, 8 px inside the window, its entrance over 160 ms (90 reduced).
  framework::Popover* open_in(QWidget* host, bool reduce_motion);
  // Sizes and places it again (after the anchor cell or the window changed).
  void place();
  framework::Popover* frame() const { return frame_; }

  framework::Events<EditorPopoverEvent> events;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  explicit EditorPopover(PopoverKind kind, QWidget* parent);
  void build_link(const std::string& text, const std::string& url);
  void build_table();
  void sync_table();
  void sync_error();
  void refresh_texts();
  void send(EditorPopoverEvent event);
  QRectF anchor_in_window() const;

  PopoverKind kind_;
  PopoverAnchor anchor_ = PopoverAnchor::fixed({});
  std::optional<std::string> error_;
  bool editing_existing_ = false;
  // Set once the user presses inside the popover: from then on it keeps the typed letters.
  bool chosen_by_pointer_ = false;
  TableState table_;
  std::vector<framework::Subscription> subscriptions_;
  components::text_field::TextFieldView* link_text_ = nullptr;
  components::text_field::TextFieldView* url_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* size_label_ = nullptr;
  std::vector<QWidget*> cells_;
  QLabel* error_label_ = nullptr;
  QWidget* error_box_ = nullptr;
  QPointer<framework::Popover> frame_;
  QPointer<QWidget> host_;
};

// The sample address the URL field shows while empty (a documentation domain, never translated).
inline constexpr const char* kUrlPlaceholder = "https://example.com/";

}  // namespace kova::editor_popovers
