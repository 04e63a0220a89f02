// The drop-down panel of an open title-bar menu or of its submenu: the rows as the panel lays
// them out and colours them (a plain record, built anew from the items on every render), and
// the surface that paints them and routes the pointer back into the bar.
//
//   auto panel = chrome::menu_panel(items, highlight, "en-US", window->height(), state.has(1), theme);
//   panel.width;                 // 360 (278 in zh-CN and zh-TW)
//   panel.rows[5].cursor;        // Qt::PointingHandCursor for an enabled row
//
// Hit boxes of the surface: (`chrome-menu-item`, row) and (`chrome-remove-recent`, row); the
// surface itself is `chrome-menu` or `chrome-submenu`.
#pragma once

#include <QColor>
#include <QPointer>
#include <QRectF>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chrome/menu_model.h"
#include "framework/surface.h"
#include "themes/theme.h"

namespace kova::chrome {

class Chrome;

enum class MenuLevel : std::uint8_t { Top, Sub };

inline constexpr int kPanelPaddingY = 4;
inline constexpr int kRowPaddingX = 16;
inline constexpr int kRowGap = 8;
inline constexpr int kRowLineHeight = 19;
inline constexpr int kSeparatorHeight = 1 + 4 + 4;
inline constexpr int kCompactContentHeight = 700;  // at or below it rows are compact
inline constexpr float kDisabledOpacity = 0.55f;

// 278 for "zh-CN" and "zh-TW", 360 otherwise.
int menu_panel_width(std::string_view language);
// The window's content height less 16, at least 0.
int menu_panel_max_height(int content_height);

struct PanelRow {
  std::size_t index = 0;  // the item's place in the list, separators counted
  bool separator = false;
  QRectF rect;            // in the panel's coordinates
  bool enabled = true;
  bool highlighted = false;
  bool check_slot = false;
  bool checked = false;
  std::optional<std::string> icon;
  std::string label;
  std::string shortcut;
  std::optional<MenuId> submenu;  // the chevron's menu
  bool remove_button = false;
  bool remove_live = false;
  std::optional<QColor> background;
  QColor text;
  QColor shortcut_color;
  float opacity = 1;
  Qt::CursorShape cursor = Qt::ArrowCursor;
  std::string tooltip;  // the disabled row's hint, in the language
  int padding_y = 6;
};

struct PanelLayout {
  int width = 360;
  int max_height = 0;
  bool compact = false;
  int row_height = 31;
  int height = 0;  // the rows and the two paddings
  std::vector<PanelRow> rows;
};

// The panel of `items`: the check column, compact rows, the colours by state, the remove
// buttons (live only with `remove_available`).
PanelLayout menu_panel(const std::vector<ChromeMenuItem>& items, std::optional<std::size_t> highlight,
                       std::string_view language, int content_height, bool remove_available, const Theme& theme);

// The remove button of a row, in the panel's coordinates.
QRectF remove_button_rect(const PanelRow& row, int panel_width);

// Paints a panel and hands the pointer on to its bar: hover and click of a row, the remove
// button, and presses that end here so the bar's dismiss layer never sees them.
class MenuPanel : public framework::Surface {
  Q_OBJECT

 public:
  MenuPanel(Chrome* chrome, MenuLevel level, QWidget* parent = nullptr);
  void set_panel(std::vector<ChromeMenuItem> items, PanelLayout layout, const Theme& theme);
  const PanelLayout& layout() const { return layout_; }
  QRect row_rect(std::size_t index) const;
  QSize sizeHint() const override;
  // As tall as its rows: the scroll area that holds it scrolls instead of squeezing it.
  QSize minimumSizeHint() const override { return QSize(0, layout_.height); }

 protected:
  void paint(QPainter& painter, framework::HitBoxList& boxes) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPointer<Chrome> chrome_;
  MenuLevel level_;
  std::vector<ChromeMenuItem> items_;
  PanelLayout layout_;
  Theme theme_;
};

}  // namespace kova::chrome
