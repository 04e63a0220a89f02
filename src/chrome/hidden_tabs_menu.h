// The tab strip's menu of the tabs out of sight: one row per hidden tab (the star or file icon,
// the title, semibold when active and italic at 85 % for a preview tab, the modified dot) in a
// popover below the strip's button. The rows hand the pointer back through their callbacks and
// the menu's hooks; the window builds the rows from its record.
//
//   auto* menu = chrome::make_hidden_tabs_menu(window, strip, strip->button_bounds(), rows, hooks, reduced);
//   menu->open();
//   chrome::refresh_hidden_tabs_menu(*menu);  // each frame: the rows follow their tabs' highlights
//
// Elements: the content `hidden-tabs-menu`, its rows (`hidden-tab`, entry) with the properties
// `kova-favorite` and `kova-modified`.
#pragma once

#include <QPoint>
#include <QRectF>
#include <QString>

#include <cstddef>
#include <functional>
#include <vector>

class QWidget;

namespace kova::framework {
class Popover;
}

namespace kova::chrome {

struct HiddenTab {
  std::size_t entry = 0;  // the strip entry the row stands for
  QString title;
  bool favorite = false;
  bool active = false;
  bool preview = false;
  bool modified = false;
  // The open tab's own hover highlight (0..1), which the row's background follows; empty when
  // the entry has no open tab, and the row shows its own hover instead.
  std::function<float()> highlight;
  // The pointer entered (true) or left the row.
  std::function<void(bool inside)> hover;
};

struct HiddenTabsHooks {
  // A left click (1) or double click (2) on a row.
  std::function<void(std::size_t entry, int clicks)> activate;
  // A right press on a row, at this point of `window`.
  std::function<void(std::size_t entry, QPoint window_point)> context;
  std::function<void()> closed;
};

// The menu below the right end of `button` (in `anchor`'s coordinates), 240 px wide and at most
// 320 px tall, scrolling beyond; not yet open.
framework::Popover* make_hidden_tabs_menu(QWidget* window, QWidget* anchor, const QRectF& button,
                                          std::vector<HiddenTab> rows, HiddenTabsHooks hooks, bool reduced_motion);
// Repaints the rows, whose backgrounds follow their tabs' highlight motions.
void refresh_hidden_tabs_menu(framework::Popover& menu);

}  // namespace kova::chrome
