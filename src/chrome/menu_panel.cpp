/*
 * Turns menu items into rows, paints them and wires them to the pointer. menu_panel works out a
 * PanelLayout of geometry, colours and flags without touching a widget. set_panel then hands
 * MenuPanel that layout together with its items, and paint joins the two by row index, so both
 * must come from the same list. Each paint draws the rows and adds their hit boxes, whose handlers
 * pass hovers, clicks and removals to the Chrome object as long as it still exists.
 */
#include "chrome/menu_panel.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "chrome/chrome.h"
#include "components/icons.h"
#include "i18n/interface_texts.h"
#include "themes/color.h"

namespace kova::chrome {

namespace {

constexpr int kIconSize = 14;
constexpr int kCheckSize = 12;
constexpr int kChevronSize = 10;
constexpr int kRemoveSize = 18;
constexpr int kRemoveIconSize = 12;
// Room kept between the end of the label and the shortcut.
constexpr int kShortcutGap = 16;

// The length is passed along because a string_view need not end in a null byte.
QString text_of(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// Sized in pixels, not points, to keep the text in step with the row heights.
QFont panel_font(int px) {
  QFont f = QApplication::font();
  f.setPixelSize(px);
  return f;
}

void paint_asset(QPainter& p, std::string_view path, const QRectF& box, const QColor& color) {
  components::paint_icon_path(p, path, box, color);
}

}  // namespace

int menu_panel_width(std::string_view language) {
  return language == "zh-CN" || language == "zh-TW" ? 278 : 360;
}

int menu_panel_max_height(int content_height) { return std::max(0, content_height - 16); }

// Rows are stacked by a running y that starts below the top padding. Two normal rows and a
// separator give 4 + 31 + 31 + 9 + 4 = 79 for the height; an empty list gives 8. max_height is
// only reported, the rows are not cut to it.
PanelLayout menu_panel(const std::vector<ChromeMenuItem>& items, std::optional<std::size_t> highlight,
                       std::string_view language, int content_height, bool remove_available, const Theme& theme) {
  PanelLayout out;
  out.width = menu_panel_width(language);
  out.max_height = menu_panel_max_height(content_height);
  out.compact = content_height <= kCompactContentHeight;
  const int padding_y = out.compact ? 4 : 6;
  // Compact rows come to 2 * 4 + 19 = 27 and normal ones to 2 * 6 + 19 = 31, the same as the fixed
  // minimums. A larger kRowLineHeight would make the rows grow with it.
  out.row_height = std::max(out.compact ? 27 : 31, 2 * padding_y + kRowLineHeight);
  // One checkable row gives every row the slot, so the labels stay in one column.
  const bool check_column = std::any_of(items.begin(), items.end(), [](const ChromeMenuItem& i) {
    return !i.separator && i.checked != Checked::NotCheckable;
  });
  const QColor foreground = color::to_qcolor(theme.foreground);
  const QColor muted = color::to_qcolor(theme.muted_foreground);
  const QColor on_accent = color::to_qcolor(theme.on_accent);
  double y = kPanelPaddingY;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ChromeMenuItem& item = items[i];
    PanelRow row;
    // Separators use up an index too, so the index leads back to the row's own item.
    row.index = i;
    if (item.separator) {
      row.separator = true;
      row.enabled = false;
      row.rect = QRectF(0, y, out.width, kSeparatorHeight);
      // A separator has no label, so its text colour carries the colour of the line.
      row.text = color::to_qcolor(theme.border);
      y += kSeparatorHeight;
      out.rows.push_back(std::move(row));
      continue;
    }
    row.rect = QRectF(0, y, out.width, out.row_height);
    row.padding_y = padding_y;
    row.enabled = item.enabled;
    row.highlighted = highlight && *highlight == i;
    row.check_slot = check_column;
    row.checked = item.checked == Checked::Checked;
    row.icon = item.icon;
    row.label = item.label;
    row.shortcut = item.shortcut;
    if (const auto* sub = std::get_if<menu_action::Submenu>(&item.action)) row.submenu = sub->menu;
    row.remove_button = item.recent.has_value();
    row.remove_live = row.remove_button && remove_available;
    if (!item.enabled) {
      // A disabled row is highlighted like any other, but shows no background.
      row.text = muted;
      row.shortcut_color = muted;
      row.opacity = kDisabledOpacity;
      row.cursor = Qt::ArrowCursor;
      row.tooltip = std::string(i18n::app_text(language, "chrome.currentlyUnavailable"));
    } else if (row.highlighted) {
      row.background = color::to_qcolor(theme.accent_fill);
      row.text = on_accent;
      row.shortcut_color = on_accent;
      row.cursor = Qt::PointingHandCursor;
    } else {
      row.text = foreground;
      row.shortcut_color = muted;
      row.cursor = Qt::PointingHandCursor;
    }
    y += out.row_height;
    out.rows.push_back(std::move(row));
  }
  out.height = static_cast<int>(y) + kPanelPaddingY;
  return out;
}

// Measured from the right edge. At width 360 the button spans 326 to 344; a chevron takes 10 plus
// a gap of 8, which moves it to 308 to 326.
QRectF remove_button_rect(const PanelRow& row, int panel_width) {
  double right = panel_width - kRowPaddingX;
  if (row.submenu) right -= kChevronSize + kRowGap;
  return QRectF(right - kRemoveSize, row.rect.center().y() - kRemoveSize / 2.0, kRemoveSize, kRemoveSize);
}

MenuPanel::MenuPanel(Chrome* chrome, MenuLevel level, QWidget* parent)
    : framework::Surface(parent), chrome_(chrome), level_(level) {
  setObjectName(level == MenuLevel::Top ? "chrome-menu" : "chrome-submenu");
  // A click in the menu leaves the keyboard focus where it is.
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_TranslucentBackground);
}

void MenuPanel::set_panel(std::vector<ChromeMenuItem> items, PanelLayout layout, const Theme& theme) {
  // Compared before layout_ is overwritten. A change of colours or highlight alone then asks for
  // no new geometry.
  const bool resized = layout.height != layout_.height || layout.width != layout_.width;
  items_ = std::move(items);
  layout_ = std::move(layout);
  theme_ = theme;
  if (resized) updateGeometry();
  // Has to follow the assignments above, or the boxes would still describe the old rows.
  rebuild_hit_boxes();
  update();
}

QRect MenuPanel::row_rect(std::size_t index) const {
  // Separators are found as well; an index without a row gives a null rect.
  for (const auto& row : layout_.rows) {
    if (row.index == index) return row.rect.toAlignedRect();
  }
  return {};
}

QSize MenuPanel::sizeHint() const { return QSize(layout_.width - 2, layout_.height); }

void MenuPanel::mousePressEvent(QMouseEvent* event) {
  // The base class goes first, so that accept has the last word on the event.
  framework::Surface::mousePressEvent(event);
  // Left and right presses end in the panel, also between the rows.
  event->accept();
}

void MenuPanel::mouseReleaseEvent(QMouseEvent* event) {
  framework::Surface::mouseReleaseEvent(event);
  event->accept();
}

void MenuPanel::paint(QPainter& p, framework::HitBoxList& boxes) {
  p.setRenderHint(QPainter::Antialiasing);
  // The widget's real width counts here, not layout_.width, so the rows fill the room the panel
  // was given.
  const double w = width();
  const QFont label_font = panel_font(13);
  const QFont shortcut_font = panel_font(12);
  const QFontMetricsF label_metrics(label_font);
  const QFontMetricsF shortcut_metrics(shortcut_font);
  // The handlers below outlive this call, so they capture a guarded pointer and copies instead of
  // the panel's members.
  QPointer<Chrome> chrome = chrome_;
  const MenuLevel level = level_;
  const std::string remove_tip =
      std::string(i18n::ui_text("chrome.removeRecent"));
  for (const PanelRow& row : layout_.rows) {
    const QRectF r(0, row.rect.y(), w, row.rect.height());
    if (row.separator) {
      // The line has 4 px above and below it in the 9 px row. No hit box is added, so a separator
      // takes no hover or click.
      p.fillRect(QRectF(0, r.y() + 4, w, 1), row.text);
      continue;
    }
    // Paired with the restore below, so a disabled row's opacity does not carry over to the next
    // row.
    p.save();
    p.setOpacity(row.opacity);
    if (row.background) p.fillRect(r, *row.background);
    double x = kRowPaddingX;
    double right = w - kRowPaddingX;
    const double cy = r.center().y();
    if (row.icon) {
      paint_asset(p, *row.icon, QRectF(x, cy - kIconSize / 2.0, kIconSize, kIconSize), row.text);
      x += kIconSize + kRowGap;
    }
    if (row.check_slot) {
      if (row.checked) {
        paint_asset(p, "icons/check.svg", QRectF(x, cy - kCheckSize / 2.0, kCheckSize, kCheckSize), row.text);
      }
      // The slot is used up even without a tick, which keeps checked and unchecked labels in line.
      x += kCheckSize + kRowGap;
    }
    // From the right: the remove button, the chevron, the shortcut.
    std::optional<QRectF> remove;
    if (row.remove_button) {
      remove = remove_button_rect(row, static_cast<int>(w));
      paint_asset(p, "icons/x.svg",
                  QRectF(remove->center().x() - kRemoveIconSize / 2.0, remove->center().y() - kRemoveIconSize / 2.0,
                         kRemoveIconSize, kRemoveIconSize),
                  row.text);
      right = remove->left() - kRowGap;
    }
    if (row.submenu) {
      const QRectF chevron(w - kRowPaddingX - kChevronSize, cy - kChevronSize / 2.0, kChevronSize, kChevronSize);
      paint_asset(p, "icons/chevron-right.svg", chevron, row.text);
      // With a remove button, right already lies left of both controls. Setting it from the
      // chevron would let the text run under the button.
      if (!row.remove_button) right = chevron.left() - kRowGap;
    }
    if (!row.shortcut.empty()) {
      const QString text = text_of(row.shortcut);
      const double sw = shortcut_metrics.horizontalAdvance(text);
      p.setFont(shortcut_font);
      p.setPen(row.shortcut_color);
      p.drawText(QRectF(right - sw, r.y(), sw + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
      right -= sw + kShortcutGap;
    }
    // The label gets what is left. At width 360 with an icon and a 40 px shortcut, x is 16 + 14 +
    // 8 = 38 and right is 344 - 40 - 16 = 288, so it is cut to 250 px.
    const QString label = label_metrics.elidedText(text_of(row.label), Qt::ElideRight, std::max(0.0, right - x));
    p.setFont(label_font);
    p.setPen(row.text);
    p.drawText(QRectF(x, cy - kRowLineHeight / 2.0, std::max(0.0, right - x), kRowLineHeight),
               Qt::AlignVCenter | Qt::AlignLeft, label);
    p.restore();

    const std::size_t index = row.index;
    // Copied, so a click runs the item that was painted even if items_ has changed since. An index
    // past the end falls back to a default item.
    const ChromeMenuItem item = index < items_.size() ? items_[index] : ChromeMenuItem{};
    framework::HitBox box{r, "chrome-menu-item", row.cursor, text_of(row.tooltip)};
    box.index = index;
    box.text = text_of(row.label);
    box.on_press = [](const framework::PointerEvent&) {};
    box.on_context_click = [](const framework::PointerEvent&) {};
    const std::optional<MenuId> submenu = row.submenu;
    box.on_hover = [chrome, index, submenu, level](bool inside) {
      // Only entering a row is reported; leaving one tells the bar nothing.
      if (chrome && inside) chrome->hover_menu_item(index, submenu, level);
    };
    box.on_click = [chrome, item] {
      if (chrome) chrome->activate_item(item);
    };
    boxes.add(std::move(box));
    if (remove && item.recent) {
      // Lies over part of the row's box and is added after it. Without remove_live it keeps its
      // tooltip but shows an arrow, and its click does nothing.
      framework::HitBox rb{*remove, "chrome-remove-recent", row.remove_live ? Qt::PointingHandCursor : Qt::ArrowCursor,
                           text_of(remove_tip)};
      rb.index = index;
      rb.on_press = [](const framework::PointerEvent&) {};
      rb.on_context_click = [](const framework::PointerEvent&) {};
      const bool live = row.remove_live;
      const auto recent = *item.recent;
      rb.on_click = [chrome, live, recent] {
        // The row beneath is not run; the menu stays open and shows the shorter list once the
        // workspace has removed the entry.
        if (chrome && live) chrome->emit_command(command::ForgetRecent{recent.first, recent.second});
      };
      boxes.add(std::move(rb));
    }
  }
}

}  // namespace kova::chrome
