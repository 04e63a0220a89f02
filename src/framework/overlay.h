// Floating layers of a window: popovers, menus, toasts, drag previews, each in
// its layer above the window's content and above lower layers.
//
//   auto* pop = new Popover(window, anchor_button);   // anchored below the button
//   pop->set_content(list_view);
//   auto* at_caret = new Popover(window, editor, caret_rect);   // above it when no room below
//   at_caret->set_vertical_scroll(true);                         // taller content scrolls
//   pop->on_closed([this] { picker_open = false; });
//   pop->open();                                       // Escape or a click outside closes it
#pragma once

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QPainter;
class QScrollArea;

namespace kova::framework {

// Prompt is the top layer: a window prompt covers everything, drag previews included.
enum class OverlayLayer { Popover = 100, Menu = 200, Tooltip = 250, Toast = 300, DragPreview = 400, Prompt = 500 };

// A root view's deferred layers by priority (0..99): higher priorities paint above lower ones,
// equal ones in the order they were attached; all of them sit above the plain popover layer
// and below menus.
inline constexpr int kMaxDeferredPriority = 99;
constexpr OverlayLayer deferred_layer(int priority) {
  return static_cast<OverlayLayer>(static_cast<int>(OverlayLayer::Popover) +
                                   (priority < 0 ? 0 : (priority > kMaxDeferredPriority ? kMaxDeferredPriority : priority)));
}

// The ordered overlay layers of one window.
class Overlays {
 public:
  explicit Overlays(QWidget* window) : window_(window) {}
  // Makes `overlay` a floating child of the window, stacked in its layer
  // (later additions above earlier ones of the same layer). With `fill`, it
  // covers the whole window and follows its size (a toast layer).
  void add(QWidget* overlay, OverlayLayer layer, bool fill = false);
  // Out of its layer; the widget itself stays (retire_overlay removes and deletes it).
  void remove(QWidget* overlay);
  // Live overlays, bottom to top.
  std::vector<QWidget*> stacked() const;
  // The window changed size: the filling overlays follow, and all stay on top.
  void window_resized();

 private:
  void restack();
  struct Entry {
    QPointer<QWidget> widget;
    OverlayLayer layer;
    bool fill = false;
  };
  QWidget* window_;
  std::vector<Entry> entries_;
};

// Where a popover goes beside its anchor: below or above with the left or the
// right edges aligned, or beside it (to its right, else to its left).
enum class Placement : std::uint8_t { BelowLeft = 0, BelowRight = 1, AboveLeft = 2, AboveRight = 3, Beside = 4 };

// Gap between anchor and popover, and the margin it keeps from the window's edges.
inline constexpr int kPopoverGap = 6;
inline constexpr int kRaisedPopoverGap = 10;
inline constexpr int kWindowMargin = 8;

// The largest box a popover may take beside `anchor` in a window of `window`
// size (both in window coordinates).
QSize popover_limits(const QRect& anchor, QSize window, Placement placement, int gap, int margin = kWindowMargin);
// The top-left of a box of `size` beside `anchor`: below or above as the room
// allows, then kept `margin` inside the window's edges.
QPoint popover_position(const QRect& anchor, QSize size, QSize window, Placement placement, int gap,
                        int margin = kWindowMargin);

// A bound on a popover's content: none, pixels, rems of the window, or a fraction of the room.
struct PopoverMaximum {
  enum class Unit : std::uint8_t { None, Pixels, Rems, Fraction };
  Unit unit = Unit::None;
  double value = 0;
  // The bound in pixels, never above `limit`.
  int resolve(int limit, double rem_px) const;
};

// What a popover is placed against in one frame: the layer's own bounds (the window), fixed
// bounds, or the live bounds of the element that opened it, which that element writes while it
// paints, with a point to use until it has.
struct PopoverAnchor {
  enum class Kind : std::uint8_t { Unanchored, Fixed, Tracked };
  Kind kind = Kind::Unanchored;
  QRect bounds;                    // Fixed
  std::optional<QRect> tracked;    // Tracked: the cell's bounds, none until painted
  QPoint fallback;                 // Tracked without bounds: a point (zero size)
  QRect resolve(const QRect& layer) const;
};

// Everything one frame of an anchored popover is placed from; sizes in window pixels.
struct PopoverRequest {
  QSize window;
  PopoverAnchor anchor;
  Placement placement = Placement::BelowLeft;
  QSize content;  // the box's natural size
  PopoverMaximum max_width, max_height;
  bool reduce_motion = false;
  bool raised = false;
  int inset = 0;  // the window's own inset, added to the margin
  double rem_px = 16;
};

struct PopoverGeometry {
  QRect box;
  int room_above = 0, room_below = 0;
  bool above = false;    // opened above the anchor
  int entrance_ms = 0;   // 0: shown at once
};

// Limits, places and times one frame of a popover: the room beside the anchor, the content
// bounded by it and by its own maximum, then kept inside the window's margin.
PopoverGeometry popover_geometry(const PopoverRequest& request);

// What a popover draws around its content: the box (painted behind the content),
// the room outside the box its drawing needs (a shadow) and the box's padding.
struct PopoverFrame {
  QMargins outset;
  QMargins padding;
  std::function<void(QPainter&, const QRectF& box)> paint;
};

// A floating panel anchored to a widget of a window, or to a rectangle in it
// (a caret, a text range). It closes (and deletes itself) on Escape, on a press
// outside it, when its anchor dies, or by close_popover(). The press outside
// still reaches its target unless set_swallow_outside_press is set. Its key
// contexts and action handlers continue into the anchor's: a binding of the
// view that opened it fires inside it.
class Popover : public QWidget {
  Q_OBJECT

 public:
  Popover(QWidget* window, QWidget* anchor);
  // Anchored to `rect` in `anchor`'s coordinates.
  Popover(QWidget* window, QWidget* anchor, const QRectF& rect);
  ~Popover() override;
  void set_content(QWidget* content);
  void on_closed(std::function<void()> fn) { closed_ = std::move(fn); }
  // Inside the closed handler: whether the keyboard was in the popover when it closed (its
  // owner then gives it back; hiding it has moved it elsewhere, or nowhere).
  bool closed_with_focus() const { return closed_with_focus_; }
  // Inside the closed handler: whether Escape closed it (the keyboard goes back to what opened
  // it, where a press elsewhere leaves it to the press).
  bool closed_by_escape() const { return closed_by_escape_; }
  // With `swallow` set, the press outside that closes it goes no further (the menu of a select:
  // the press only dismisses it, so pressing the trigger does not open it again at once).
  void set_swallow_outside_press(bool swallow) { swallow_outside_press_ = swallow; }
  // A press outside it at a point (window coordinates) for which `keep` answers true leaves it
  // open: the control that opened it toggles it on its own click.
  void set_keep_open_on_press(std::function<bool(QPoint)> keep) { keep_open_ = std::move(keep); }
  void set_placement(Placement placement) { placement_ = placement; }
  // The raised look keeps 10 px from the anchor instead of 6.
  void set_raised(bool raised) { raised_ = raised; }
  // Content taller than the room scrolls vertically inside the box; without it, it is cut.
  void set_vertical_scroll(bool scroll);
  // The thumb colour of that scroll bar (thin, no arrows, no track).
  void set_scrollbar_color(const QColor& thumb);
  void set_frame(PopoverFrame frame);
  // A box of this width whatever the content asks (a select's menu is as wide as the select).
  void set_box_width(std::optional<int> width) { box_width_ = width; }
  // A box never taller than this, whatever room the window leaves.
  void set_box_max_height(std::optional<int> height) {
    max_height_ = height ? PopoverMaximum{PopoverMaximum::Unit::Pixels, static_cast<double>(std::max(0, *height))}
                         : PopoverMaximum{};
  }
  // Closed only by its owner: Escape and presses outside leave it open (a menu bar's panels,
  // which their bar opens, switches and dismisses).
  void set_owner_dismissed(bool owned) { owner_dismissed_ = owned; }
  // Told of each press outside it (window coordinates), once per press, whatever else happens:
  // an owner-dismissed panel decides there whether the press closes it.
  void on_press_outside(std::function<void(QPoint)> fn) { press_outside_ = std::move(fn); }
  // With vertical scrolling: the content scrolled so that `rect` (content coordinates) shows,
  // back to the top, and where it stands.
  void scroll_to_visible(const QRect& rect);
  void scroll_to_top();
  int scroll_value() const;
  void set_anchor_rect(const QRectF& rect);
  // Where it opens (window coordinates) while its anchor has no bounds yet (an empty rectangle,
  // or a hidden anchor widget).
  void set_fallback_point(QPoint window_point) { fallback_ = window_point; }
  // Bounds of its own on the box, each resolved against the room the window leaves.
  void set_content_maximum(PopoverMaximum width, PopoverMaximum height) {
    max_width_ = width;
    max_height_ = height;
  }
  // Plays the entrance when it opens: over 160 ms (90 ms with reduced motion,
  // 140 ms raised) eased 1 - (1 - t)^3, fading in while settling 3 px down (raised:
  // rising 4 px); with reduced motion only the opacity rises, from 0.78 (raised: none).
  void set_entrance(bool reduce_motion) { entrance_ = reduce_motion ? Entrance::Reduced : Entrance::Full; }
  // The overlay layer it opens in (the plain popover layer unless set; a deferred layer of the
  // root view puts it above other popovers of lower priority).
  void set_layer(OverlayLayer layer) { layer_ = layer; }
  // Shows it where its placement puts it (above when there is no room below).
  void open();
  void close_popover();
  // The box in window coordinates (the widget without the frame's outset).
  QRect box_geometry() const;
  // The anchor's rectangle in window coordinates as it is now; none while it has no bounds
  // (an empty rectangle, a hidden anchor widget) and the fallback point stands in.
  std::optional<QRect> anchor_in_window() const;
  // Sizes and places it again (after its content or the anchor moved).
  void place();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* content_widget() const;
  QPointer<QWidget> anchor_;
  std::optional<QRectF> anchor_rect_;
  QPointer<QWidget> content_;
  QScrollArea* scroll_ = nullptr;
  PopoverFrame frame_;
  std::optional<int> box_width_;
  std::optional<QPoint> fallback_;
  PopoverMaximum max_width_, max_height_;
  bool owner_dismissed_ = false;
  enum class Entrance : std::uint8_t { None, Full, Reduced };
  Entrance entrance_ = Entrance::None;
  void play_entrance();
  Placement placement_ = Placement::BelowLeft;
  OverlayLayer layer_ = OverlayLayer::Popover;
  bool raised_ = false;
  std::function<void()> closed_;
  bool closing_ = false;
  bool closed_with_focus_ = false;
  bool closed_by_escape_ = false;
  bool swallow_outside_press_ = false;
  std::function<bool(QPoint)> keep_open_;
  std::function<void(QPoint)> press_outside_;
  // The last press told, to know it again as it propagates to the parents.
  QPointer<QWidget> last_outside_receiver_;
  ulong last_outside_stamp_ = 0;
  QPoint last_outside_global_;
};

// The overlays of the window that `widget` sits in (the framework's Window,
// or any top-level widget).
Overlays& overlays_of(QWidget* widget);

// Takes a view off its window's overlays at once (hidden, out of its layer) and deletes it once
// the event being delivered has ended. Qt may be walking the window's children right now, to
// hide them while the window closes or to paint them, and would step on a child deleted there;
// every view in an overlay goes this way.
void retire_overlay(QWidget* overlay);

}  // namespace kova::framework
