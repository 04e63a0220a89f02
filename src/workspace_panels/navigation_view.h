// The navigation sidebar's widgets: the home title row, the tab strip of "left-tabs", the files
// slot (the folder explorer's panel draws into it), the outline region, the split divider and
// the width grip. They mirror a NavigationFrame the workspace builds each render; presses, keys
// and the drags' pointer moves go back through the handlers.
//
//   sidebar->set_frame(frame);                       // lays out the children for frame.layout
//   sidebar->set_drag_tracking(true);                // window-wide moves and releases come back
#pragma once

#include <QLabel>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/settings.h"
#include "components/widgets.h"
#include "themes/theme.h"

namespace kova::workspace_panels {

class NavigationTabHeader;
class NavigationDivider;
class NavigationWidthGrip;

struct NavigationFrame {
  Theme theme;
  NavigationLayout layout = NavigationLayout::RightOutline;
  bool outline_tab = false;  // left-tabs: the outline tab is selected
  float indicator = 0;       // 0 files .. 1 outline
  float pulse = 1;           // the content's entrance after a switch
  bool split_collapsed = false;  // left-split: the explorer alone
  float split_top = 0;
  float divider_alpha = 0;  // the divider colour's alpha at its top edge
  QString files_label, outline_label, resize_tooltip;
  bool operator==(const NavigationFrame&) const = default;
};

struct NavigationHandlers {
  std::function<void()> home;
  std::function<void(bool outline)> tab;
  std::function<void()> width_press;
  std::function<void(QPointF window_pos)> divider_press;
  // True when handled.
  std::function<bool(const std::string& key, bool shift)> divider_key;
  // While drag tracking is on: every pointer move in the window, and the release.
  std::function<void(QPointF window_pos, Qt::MouseButtons buttons)> move;
  std::function<void()> release;
};

class NavigationSidebar : public QWidget {
  Q_OBJECT

 public:
  explicit NavigationSidebar(QWidget* parent);
  ~NavigationSidebar() override;
  NavigationHandlers& handlers() { return handlers_; }
  void set_frame(const NavigationFrame& frame);
  // The slot the explorer panel draws into, and the wrapper of the outline content.
  QWidget* files_slot() const { return files_slot_; }
  QWidget* outline_region() const { return outline_region_; }
  QWidget* divider() const;
  void set_drag_tracking(bool on);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  NavigationHandlers handlers_;
  components::SidebarHomeTitle* home_ = nullptr;
  NavigationTabHeader* tabs_ = nullptr;
  QWidget* files_slot_ = nullptr;
  QWidget* outline_region_ = nullptr;
  NavigationDivider* divider_ = nullptr;
  NavigationWidthGrip* grip_ = nullptr;
  Theme theme_;
  bool tracking_ = false;
  // The frame and size last laid out: a render that brings the same ones repaints nothing.
  std::optional<NavigationFrame> shown_;
  QSize shown_size_;
};

}  // namespace kova::workspace_panels
