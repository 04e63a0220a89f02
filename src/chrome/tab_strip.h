// The window's tab strip: a painted row of tabs (icon, title, dirty dot, close button) under
// the title bar, scrolled sideways when the tabs do not fit, with the new-tab button after the
// last visible tab, or the hidden-tabs button once the strip overflows.
//
//   strip->set_entries(entries, /*overflow_button=*/m.strip_overflowed);
//   strip->handlers().click = [steps](size_t n, int clicks) { steps->on_tab_click(n, clicks); };
//   find_element(window, "tab", 2).hit_box->tooltip;     // the third tab's title
//   find_element(window, "tab-dirty", 2);                 // present while it is dirty
//
// Hit boxes: ("tab", n) and ("close", n) with n the entry's place in the strip, "tab-dirty" (n)
// over a dirty dot, "new-tab" or "tab-overflow", and "tab-drop" (n) over a drop indicator. The strip paints from the entries it is given;
// its owner keeps every motion and flag. Whether the tabs overflow is measured while
// painting and reported to the owner, which switches the button on its next frame.
#pragma once

#include <QRectF>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/surface.h"

namespace kova::chrome {

// One tab as a frame shows it.
struct TabStripEntry {
  std::string title;
  bool active = false;
  bool preview = false;  // a single preview tab: italic title at 85 %
  bool dirty = false;
  bool favourite = false;
  bool single = true;  // pair entries have no motions
  float hover = 0;         // 0..1
  float close_hover = 0;   // 0..1
  float active_progress = 0;
  float title_opacity = 1;  // the home-switch fade, on the active tab
  float enter = 1;          // enter opacity, 1 at rest
  float enter_offset = 0;   // px the entering tab still sits below its place
  float dirty_dot = 1;      // dirty animation progress, 1 at rest
  uint8_t drop = 0;         // a dragged tab's slot here: 1 bar left, 2 bar right, 3 combine frame
  bool operator==(const TabStripEntry&) const = default;
};

class TabStrip : public framework::Surface {
  Q_OBJECT

 public:
  static constexpr int kHeight = 30;
  static constexpr int kLeftPadding = 18;
  static constexpr int kMinTabWidth = 120;
  static constexpr int kMaxTabWidth = 180;
  static constexpr int kButtonSize = 28;

  struct Handlers {
    std::function<void(size_t entry, bool inside)> hover;
    std::function<void(size_t entry, bool inside)> close_hover;
    std::function<void(size_t entry, const framework::PointerEvent&)> press;    // may start a drag
    std::function<void(size_t entry, const framework::PointerEvent&)> release;  // ends that press
    std::function<void(size_t entry, const framework::PointerEvent&)> context;  // the tab menu
    std::function<void(size_t entry, int click_count)> click;
    std::function<void(size_t entry)> close;
    std::function<void()> new_tab;
    std::function<void()> overflow;
    // The measured overflow differs from the one the strip was drawn with.
    std::function<void(bool overflowed)> overflow_changed;
  };

  explicit TabStrip(QWidget* parent = nullptr);
  Handlers& handlers() { return handlers_; }

  // The frame's tabs, and whether the button beside them is the hidden-tabs button.
  void set_entries(std::vector<TabStripEntry> entries, bool overflow_button);
  const std::vector<TabStripEntry>& entries() const { return entries_; }
  void set_new_tab_tooltip(const QString& text) { new_tab_tooltip_ = text; }
  void set_overflow_tooltip(const QString& text) { overflow_tooltip_ = text; }

  // What the last paint measured: the tabs are wider than their room; the button's bounds (in
  // the strip); the tabs of the strip that lie out of sight.
  bool measured_overflow() const { return measured_overflow_; }
  QRectF button_bounds() const { return button_bounds_; }
  std::vector<size_t> hidden_entries() const;
  double scroll_offset() const { return scroll_; }
  // Where the entry's tab lies now (in the strip, scroll applied) and the part of the strip
  // tabs show in; the window's surface raises its top edge under the active tab.
  QRectF tab_bounds(size_t entry) const;
  QRectF viewport_bounds() const;
  // Scrolls so that the entry is in sight.
  void reveal(size_t entry);
  QSize sizeHint() const override { return {400, kHeight}; }

 protected:
  void paint(QPainter& painter, framework::HitBoxList& boxes) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  double tab_width(size_t entry) const;
  double content_width() const;
  double room() const;  // the scroll area's width
  void set_hovered_tab(std::optional<size_t> entry);

  Handlers handlers_;
  std::vector<TabStripEntry> entries_;
  std::vector<QRectF> tab_rects_;  // in the strip, scroll applied
  std::optional<size_t> hovered_tab_;
  bool overflow_button_ = false;
  bool measured_overflow_ = false;
  QRectF button_bounds_;
  double scroll_ = 0;
  int last_press_clicks_ = 1;
  QString new_tab_tooltip_;
  QString overflow_tooltip_;
};

}  // namespace kova::chrome
