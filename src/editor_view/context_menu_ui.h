// The open context menu's widgets: the overlay that holds the keyboard focus (key context
// "EditorContextMenu"), the shield over the window that closes the menu on a press or a wheel,
// and the main list and the submenu, each a painted list in an overlay frame. They mirror the
// view's ContextMenuState; the lists paint the catalogue as the view builds it at that moment.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstddef>
#include <optional>

#include "editor_view/context_menu.h"
#include "editor_view/object_ui.h"
#include "framework/surface.h"
#include "themes/theme.h"

namespace kova::editor_view {

class KovaMark;

namespace context_menu_ui {

// Row and container metrics.
inline constexpr int kMinWidth = 210, kMaxWidth = 300, kPadding = 4, kRowHeight = 32, kSeparatorHeight = 9;
// Room around the container for its shadow.
inline constexpr int kShadowSide = 14, kShadowTop = 8, kShadowBottom = 24;

// The container's look: surface, border, radius 8, and the shadow of the theme's kind.
struct ContainerStyle {
  QColor background, border, text;
  QColor shadow;
  float shadow_dy = 0, shadow_blur = 0;
};
ContainerStyle menu_container(const Theme& theme);

// One list (the main list or the submenu) painted from the view's items.
class MenuList final : public framework::Surface {
 public:
  MenuList(KovaMark* view, bool submenu);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  // The rectangle of row `index` in this widget's coordinates.
  QRectF row_rect(size_t index) const;

 protected:
  void paint(QPainter& painter, framework::HitBoxList& boxes) override;

 private:
  const std::vector<context_menu::ContextMenuItem>* rows(std::vector<context_menu::ContextMenuItem>& all) const;
  QPointer<KovaMark> view_;
  bool submenu_ = false;
};

// The overlay that holds the keys (key context set by the caller) and the shield.
QWidget* make_overlay(KovaMark* view, QWidget* window);
QWidget* make_shield(KovaMark* view, QWidget* window);

}  // namespace context_menu_ui

// What the view holds while its menu is open.
struct ContextMenuUi {
  context_menu::ContextMenuState state;
  QPointer<QWidget> overlay, shield;
  QPointer<context_menu_ui::MenuList> list, sub;
  QPointer<object_ui::OverlayFrame> frame, sub_frame;
  object_ui::AnchorCell cell;
  std::optional<size_t> sub_for;  // the parent the shown submenu belongs to
  ~ContextMenuUi();
};

}  // namespace kova::editor_view
