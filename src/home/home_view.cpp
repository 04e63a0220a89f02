/*
 * Draws the home screen, a sidebar list beside a grid of cards, and turns pointer, wheel and key
 * input into calls on one shared Home object. HomeView::sync is registered as a mirror of Home: it
 * passes the measured sizes to frame_upkeep, lays out the header, sidebar and grid from the
 * answer, and asks for another frame while something still moves. Both lists paint just the slots
 * near the clip and add hit boxes as they go, whose callbacks lead back into Home. HomeDragDriver
 * takes over once such a box reports a drag. Callbacks hold plain Home pointers, so Home must
 * outlive the view.
 */
#include "home/home_view.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "components/icons.h"
#include "components/widgets.h"
#include "framework/app.h"
#include "framework/focus_ring.h"
#include "framework/phrases.h"
#include "framework/window.h"
#include "home/grid_cell.h"
#include "i18n/i18n_message.h"
#include "i18n/interface_texts.h"
#include "i18n/ui_qtext.h"
#include "themes/transition.h"
#include "home/home_drag.h"
#include "tree_drag/overlays.h"
#include "tree_drag/path_drag.h"

namespace kova::home {

namespace {

// Slot i of the sidebar starts at i * 30 in content coordinates, titles included. The 28 px row
// sits 1 px down inside it, which leaves 2 px between neighbouring rows.
constexpr float kSlot = 30;
constexpr float kRowHeight = 28;
constexpr float kGridPadding = 12;
// A floating sidebar row sits below and right of the pointer, clear of the whole row under it
// (its drop badge and highlight stay in sight).
constexpr QPointF kFloatingRowOffset(16, kSlot + 4);

QString path_text(const Path& p) { return QString::fromStdString(p.string()); }

QColor color_of(const Hsla& c, float alpha = 1) { return color::to_qcolor(c, alpha); }

// The theme's border, softened: 0.9 in dark themes, 0.76 in light ones.
QColor soft_border(const Theme& t) { return color_of(t.border, t.dark ? 0.9f : 0.76f); }

// Elides at the right so that a long name stays within the box. It leaves its font and pen set on
// the painter, so callers must not count on their own surviving the call.
void draw_text(QPainter& p, const QRectF& box, const QString& text, double px, int weight, const QColor& color,
               Qt::Alignment align = Qt::AlignVCenter | Qt::AlignLeft) {
  const QFont font = components::ui_font(px, weight);
  p.setFont(font);
  p.setPen(color);
  const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, box.width());
  p.drawText(box, static_cast<int>(align), shown);
}

double text_width(const QString& text, double px, int weight) {
  return QFontMetricsF(components::ui_font(px, weight)).horizontalAdvance(text);
}

// A row or card starts a drag once the pointer has moved past the drag distance; no new drag
// starts while a drop waits. Grid cards take the home root as their folder.
void attach_row_drag(const Home& home, HomeDragDriver* driver, framework::HitBox& box, const Path& path, bool is_folder,
                     bool from_navigation, QWidget* surface, const QRectF& element) {
  if (!driver || home.drop_pending()) return;
  // A sidebar row carries the root it belongs to, or itself when no root is found. A grid card
  // passes an empty root.
  const Path root = from_navigation ? root_for_path(path, *home.library_state()).value_or(path) : Path();
  // The model is held by shared pointer, so copies of the callback share one model. The surface is
  // held weakly, so a drag reported after it is gone does nothing.
  auto model = std::make_shared<HomeRowModel>(document_row_model(path, root, is_folder));
  if (!from_navigation) model->folder.clear();
  QPointer<QWidget> weak(surface);
  box.on_drag = [driver, weak, model, from_navigation, element](const framework::PointerEvent& e) {
    if (weak) driver->drag(weak, *model, from_navigation, element, e);
  };
}

// The star button of a card: 28 x 28, the star scaled by its spring, the tooltip by kind and state.
void render_favorite_toggle(Home& home, framework::HitBoxList& boxes, QPainter& p, const QRectF& box, const Path& path,
                            bool is_folder, std::pair<bool, float> state, float opacity, size_t index,
                            bool hovered_button, const Theme& t) {
  p.save();
  // The clamp keeps a spring's overshoot inside the range QPainter takes. setOpacity replaces the
  // opacity the caller had set rather than multiplying with it; the restore below brings that one
  // back.
  p.setOpacity(std::clamp(opacity, 0.0f, 1.0f));
  if (hovered_button) components::paint_rounded(p, box, 6, color_of(t.hover_background));
  document_card::favorite_star(p, box, state.second, state.first, t);
  p.restore();
  framework::HitBox b;
  b.rect = box;
  b.id = "home-favorite-toggle";
  b.index = index;
  b.text = path_text(path);
  b.cursor = Qt::PointingHandCursor;
  b.tooltip = i18n::ui_qtext(favorite_toggle_key(is_folder, state.first));
  Home* h = &home;
  b.on_press = [](const framework::PointerEvent&) {};  // the card under it is not pressed
  b.on_click = [h, path, is_folder] { h->toggle_favorite(path, is_folder); };
  // Moving onto the star keeps its card hovered.
  b.on_hover = [h, path](bool on) {
    // Just the entering edge acts here. Clearing the hover is left to the card's own box.
    if (on) h->set_card_hovered(path, true);
  };
  // Callers add the card's box before this one, so the star's box comes after it in the list.
  boxes.add(std::move(b));
}

}  // namespace

// ---- virtual list ----------------------------------------------------------------------

VirtualListSurface::VirtualListSurface(QWidget* parent) : framework::Surface(parent) {}

// The scroll range. Offsets run from -max_offset() to 0: content of 1000 px in a 400 px view gives
// 600, so offsets lie between -600 and 0. Content shorter than the view gives 0 and cannot scroll.
float VirtualListSurface::max_offset() const {
  return std::max(0.0f, content_height_ - static_cast<float>(height()));
}

// Applies the current offset again, because content that shrank may leave it out of range. With a
// 400 px view at -600, a drop from 1000 px to 500 px pulls the offset to -100. The paint methods
// call this before they read offset().
void VirtualListSurface::set_content_height(float height) {
  content_height_ = height;
  set_offset(offset_);
}

// The offset is zero or negative: the amount added to a content position to get a view position.
// An unchanged value returns before scrolled(), which matters because the grid's scrolled()
// notifies Home, and the sync that follows sets the content height and so comes back here.
void VirtualListSurface::set_offset(float offset) {
  const float clamped = std::clamp(offset, -max_offset(), 0.0f);
  if (clamped == offset_) return;
  offset_ = clamped;
  scrolled();
}

void VirtualListSurface::wheelEvent(QWheelEvent* event) {
  // A pixel delta is used as it stands. Otherwise one wheel notch of 120 units moves 48 px, and a
  // finer step of 30 units moves 12 px.
  const QPointF delta = !event->pixelDelta().isNull() ? QPointF(event->pixelDelta())
                                                      : QPointF(event->angleDelta()) / 120.0 * 48.0;
  const float before = offset_;
  set_offset(offset_ + static_cast<float>(delta.y()));
  // At either end of the range the offset does not change, and the ignored event goes on to the
  // parent widget.
  if (offset_ != before) event->accept();
  else event->ignore();
}

void VirtualListSurface::focusInEvent(QFocusEvent* event) {
  framework::Surface::focusInEvent(event);
  // A key item kept from an earlier visit stays, so the keyboard resumes where it was. The first
  // item is asked for when there is none.
  if (!key_item_) key_item_ = first_key_item();
  update();
}

void VirtualListSurface::focusOutEvent(QFocusEvent* event) {
  framework::Surface::focusOutEvent(event);
  update();
}

// Scrolls just far enough to bring a span of content into view; `top` and `bottom` are content
// coordinates. In a 400 px view at offset 0, a span from 450 to 480 gives min(450, 80), so the
// offset becomes -80 and the span touches the lower edge. For a span taller than the view the
// minimum picks `top`, so its start is shown.
void VirtualListSurface::show_content(float top, float bottom) {
  const float view = static_cast<float>(height());
  if (top < -offset_) set_offset(-top);
  else if (bottom > -offset_ + view) set_offset(-(std::min(top, bottom - view)));
}

namespace {

// The keys of a home list: nothing else held but Shift or the keypad flag.
bool plain_key(const QKeyEvent* event) {
  return (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) == Qt::NoModifier;
}

}  // namespace

// ---- sidebar ---------------------------------------------------------------------------

SidebarList::SidebarList(Home& home, QWidget* parent) : VirtualListSurface(parent), home_(home) {
  setFocusPolicy(Qt::TabFocus);  // a click opens the row and leaves the keyboard where it was
  framework::set_element_id(this, "home-sidebar-tree");
  // Without tracking, Qt sends moves just while a button is held, and rows would not react to a
  // hovering pointer.
  setMouseTracking(true);
}

// The key is a pair: whether the row is a favorite, and its index in its own list. Setting the
// same row again returns early, so repeated calls cause no repaint.
void SidebarList::set_hovered_row(std::optional<std::pair<bool, size_t>> row) {
  if (row == hovered_row_) return;
  hovered_row_ = row;
  update();
}

// Treats the sidebar as one flat run of equal slots. sidebar_item turns a slot number into a
// title, a favorite or a tree row, and item.index then points into the favorites or the navigation
// rows. Painting and hit boxes are made in the same pass, so what can be clicked matches what is
// drawn.
void SidebarList::paint(QPainter& p, framework::HitBoxList& boxes) {
  const Theme t = theme::current();
  p.setRenderHint(QPainter::Antialiasing);
  const auto& state = *home_.library_state();
  const auto& favorites = state.favorites;
  const auto& rows = *home_.browser().navigation_rows;
  const size_t folder_rows =
      static_cast<size_t>(std::count_if(rows.begin(), rows.end(), [](const HomeRow& r) { return r.folder; }));
  const size_t count = sidebar_item_count(favorites.size(), rows.size());
  // Must come before offset() is read below, since it may move the offset when rows have gone.
  set_content_height(static_cast<float>(count) * kSlot);
  const float w = static_cast<float>(width());
  const QRectF clip = paint_rect();
  // The first slot that reaches into the clip. With the clip at 0 and an offset of -95, 95 / 30
  // floors to 3, and slot 3 starts at -5, partly visible. The max guards the cast to an unsigned
  // type against a negative value.
  const auto first = static_cast<size_t>(std::max(0.0f, std::floor((static_cast<float>(clip.top()) - offset()) / kSlot)));
  QPointer<SidebarList> weak(this);
  for (size_t i = first; i < count; ++i) {
    const float top = offset() + static_cast<float>(i) * kSlot;
    if (top > clip.bottom()) break;
    const SidebarItem item = sidebar_item(i, favorites.size(), folder_rows);
    const QRectF slot(0, top, w, kSlot);
    using K = SidebarItem::Kind;
    if (item.kind == K::FavoritesTitle || item.kind == K::FoldersTitle || item.kind == K::RecentTitle) {
      const std::string_view key = item.kind == K::FavoritesTitle ? "home.favorites"
                                   : item.kind == K::FoldersTitle ? "home.folders"
                                                                  : "home.recentDocuments";
      draw_text(p, slot.adjusted(12, 0, -12, 0), i18n::ui_qtext(key), 12, 500, color_of(t.muted_foreground));
      continue;
    }
    const bool favorite = item.kind == K::Favorite;
    // An index outside its list draws nothing and gets no hit box, though its slot still takes up
    // height. key_slot() applies the same test, so the keyboard skips it too.
    if (favorite ? item.index >= favorites.size() : item.index >= rows.size()) continue;
    Path path = favorite ? favorites[item.index].path : rows[item.index].path;
    bool is_folder = favorite ? favorites[item.index].folder : rows[item.index].folder;
    const QRectF row(0, top + 1, w, kRowHeight);
    // During a reorder the rows stand as if the dragged one were already at its slot.
    if (!favorite) {
      // row_of_line tells which row stands at this line of the reordered list. No answer means the
      // gap, which the dragged row fills. A hover of kind Inside leaves the order alone, as does a
      // line count that differs from the number of rows.
      const auto& drag = home_.navigation_drag;
      if (drag.active() && drag.gap_shown() && drag.hover().kind != tree_drag::TreeHover::Kind::Inside &&
          drag.line_count() == drag.rows().size()) {
        if (const auto r = drag.row_of_line(item.index)) {
          path = drag.rows()[*r].path;
          is_folder = drag.rows()[*r].is_folder;
        } else if (drag.source()) {
          path = drag.source()->path;
          is_folder = drag.source()->is_folder;
        }
      }
      // The dragged row's place is drawn as a bare plate. The `continue` also skips its hit box,
      // so it cannot be hovered, clicked or dragged again. While a drop is pending the row is
      // drawn in full.
      if (drag.active() && drag.source() && drag.source()->path == path && !home_.drop_pending()) {
        components::paint_rounded(p, row.adjusted(3, 0, -3, 0), 9, color_of(t.hover_background));
        continue;
      }
    }
    const bool hovered = hovered_row_ && hovered_row_->first == favorite && hovered_row_->second == item.index;
    const bool target = !favorite && home_.navigation_drag.is_drop_target(path);
    if (target) {
      components::paint_rounded(p, row.adjusted(3, 1, -3, -1), 9, color_of(t.sidebar_active));
    } else if (hovered) {
      components::paint_rounded(p, row, 4, color_of(t.hover_background));
    }
    const QRectF icon(12, row.center().y() - 6.5, 13, 13);
    if (target) {
      tree_drag::drop_target_badge(p, QPointF(12, row.center().y() - 7), t);
    } else {
      components::paint_icon(p, is_folder ? components::Icon::Folder : components::Icon::FileText, icon,
                             color_of(favorite ? t.accent : t.muted_foreground));
    }
    const QString label = QString::fromStdString(row_label(path, is_folder));
    // The right edge of the label. The value -1, set below, means that the label has already been
    // drawn beside its parent's name.
    double label_right = w - 12;
    if (favorite) {
      label_right -= 16;
      if (auto parent = favorite_parent_label(favorites[item.index], favorites)) {
        const QString second = QString::fromStdString(*parent);
        // The parent's name takes at most 35% of the row width and the label gets what is left.
        // With both widths at 224, the label's right edge is 196, the parent's name gets up to
        // 78.4, and the label up to 196 - 31 - 6 - 78.4 = 80.6. The max below keeps a very narrow
        // row from passing a negative width.
        const double second_width = std::min(text_width(second, 11, 400), 0.35 * row_width_);
        const double name_width = std::min(text_width(label, 14, 400), label_right - 31 - 6 - second_width);
        draw_text(p, QRectF(31, row.top(), std::max(0.0, name_width), kRowHeight), label, 14, 400,
                  color_of(t.foreground));
        draw_text(p, QRectF(31 + std::max(0.0, name_width) + 6, row.top(), second_width, kRowHeight), second, 11, 400,
                  color_of(t.muted_foreground));
        label_right = -1;
      }
    }
    if (label_right >= 0)
      draw_text(p, QRectF(31, row.top(), std::max(0.0, label_right - 31), kRowHeight), label, 14, 400,
                color_of(t.foreground));

    framework::HitBox b;
    b.rect = row;
    b.id = favorite ? "home-favorite-row" : "home-tree-row";
    b.index = item.index;
    b.text = path_text(path);
    b.cursor = Qt::PointingHandCursor;
    b.tooltip = favorite ? QString::fromStdString(components::display_safe(path.string())) : label;
    const std::pair<bool, size_t> key{favorite, item.index};
    // Leaving clears the hover just when this row still holds it. If the next row's enter comes
    // before this row's leave, the new hover survives.
    b.on_hover = [weak, key](bool on) {
      if (!weak) return;
      if (on) weak->set_hovered_row(key);
      else if (weak->hovered_row_ == key) weak->set_hovered_row(std::nullopt);
    };
    Home* h = &home_;
    if (favorite) {
      // A favorite folder sends OpenRequest, while a tree row sends OpenPath whether it is a
      // folder or not. keyPressEvent repeats this choice for Enter, so the two must change
      // together.
      const HomeEvent event = is_folder ? HomeEvent(OpenRequest{path}) : HomeEvent(OpenPath{path});
      b.on_click = [h, event] { h->emit_event(event); };
    } else {
      b.on_click = [h, path] { h->emit_event(OpenPath{path}); };
      attach_row_drag(home_, drag_, b, path, is_folder, true, this, row);
    }
    boxes.add(std::move(b));
    // key_item_ is a slot number that counts the titles, not an index into favorites or rows, so
    // it is compared with `i`.
    if (hasFocus() && key_item_ == i)
      framework::paint_focus_ring(p, row.adjusted(2, 0, -2, 0), 6, color_of(t.accent));

    // The row's button: shown while the pointer is over the row.
    if (hovered) {
      // The 22 px button is centred in the 28 px row, with 3 px above and below, and ends 4 px
      // short of the right edge: in a row 224 wide it spans 198 to 220.
      const QRectF button(row.right() - 4 - 22, row.top() + 3, 22, 22);
      components::paint_rounded(p, button, 5, color_of(t.hover_background));
      components::paint_icon(p, components::Icon::X, QRectF(button.left() + 4, button.top() + 4, 14, 14),
                             color_of(t.muted_foreground));
      framework::HitBox x;
      x.rect = button;
      x.id = favorite ? "home-unfavorite" : "home-remove";
      x.index = item.index;
      x.text = path_text(path);
      x.cursor = Qt::PointingHandCursor;
      x.tooltip = favorite ? i18n::ui_qtext(is_folder ? "home.unfavoriteFolder" : "home.unfavorite")
                           : i18n::ui_qtext(is_folder ? "home.removeFolder" : "home.removeRecent");
      // As with the star on a card, the empty handler keeps the press from the row underneath.
      x.on_press = [](const framework::PointerEvent&) {};
      if (favorite) x.on_click = [h, path, is_folder] { h->unfavorite(path, is_folder); };
      else x.on_click = [h, path, is_folder] { h->remove_entry(path, is_folder); };
      // Reaching the button takes the pointer off the row's own box. Setting the row as hovered
      // again keeps the button, which is drawn just for a hovered row, from vanishing under the
      // pointer.
      x.on_hover = [weak, key](bool on) {
        if (weak && on) weak->set_hovered_row(key);
      };
      boxes.add(std::move(x));
    }
  }
  // Nothing to walk yet (no folder, no recent document): the ring goes round the list, so the
  // keyboard is seen to be here.
  if (hasFocus() && !key_item_)
    framework::paint_focus_ring(p, QRectF(rect()).adjusted(2, 2, -2, -2), 6, color_of(t.accent));
}

// Turns the stored key item into a slot that really holds a row, without changing it. The list may
// have changed since it was stored, so callers go through here before they use it. Empty when
// there is no row at all.
std::optional<size_t> SidebarList::key_slot() const {
  const auto& state = *home_.library_state();
  const auto& rows = *home_.browser().navigation_rows;
  const size_t folder_rows =
      static_cast<size_t>(std::count_if(rows.begin(), rows.end(), [](const HomeRow& r) { return r.folder; }));
  const size_t count = sidebar_item_count(state.favorites.size(), rows.size());
  // Titles and slots with an index outside their list do not count as rows.
  const auto row_at = [&](size_t i) {
    const SidebarItem item = sidebar_item(i, state.favorites.size(), folder_rows);
    using K = SidebarItem::Kind;
    return item.kind == K::Favorite ? item.index < state.favorites.size()
                                    : item.kind == K::TreeRow && item.index < rows.size();
  };
  if (key_item_ && *key_item_ < count && row_at(*key_item_)) return key_item_;
  // The row it was on is gone: the nearest row before it, else the first.
  for (size_t i = std::min(key_item_.value_or(0), count); i-- > 0;)
    if (row_at(i)) return i;
  for (size_t i = 0; i < count; ++i)
    if (row_at(i)) return i;
  return std::nullopt;
}

// Just the sign of `step` counts: one row up, one row down, or for 0 no move, only settling on a
// valid row and scrolling to it.
void SidebarList::move_key(int step) {
  const auto& state = *home_.library_state();
  const auto& rows = *home_.browser().navigation_rows;
  const size_t folder_rows =
      static_cast<size_t>(std::count_if(rows.begin(), rows.end(), [](const HomeRow& r) { return r.folder; }));
  const size_t count = sidebar_item_count(state.favorites.size(), rows.size());
  auto at = key_slot();
  if (!at) return;
  // Steps over titles until it meets a row. If none lies in that direction, `at` keeps its value:
  // from slot 1 under a title at 0, Up looks at slot 0, finds the title and stops, so the ring
  // stays on slot 1.
  for (size_t i = *at; step != 0 && (step < 0 ? i-- > 0 : ++i < count);) {
    const SidebarItem item = sidebar_item(i, state.favorites.size(), folder_rows);
    if (item.kind == SidebarItem::Kind::Favorite || item.kind == SidebarItem::Kind::TreeRow) {
      at = i;
      break;
    }
  }
  key_item_ = at;
  show_content(static_cast<float>(*at) * kSlot, static_cast<float>(*at + 1) * kSlot);
  update();
}

void SidebarList::keyPressEvent(QKeyEvent* event) {
  const auto slot = key_slot();
  // With no row to act on, a modifier held or a drag under way, the key is handed on untouched.
  if (!slot || !plain_key(event) || home_.drag_source) {
    VirtualListSurface::keyPressEvent(event);
    return;
  }
  // Stores the resolved slot first, so that the moves below start from a row that exists.
  key_item_ = slot;
  const auto& state = *home_.library_state();
  const auto& rows = *home_.browser().navigation_rows;
  const size_t folder_rows =
      static_cast<size_t>(std::count_if(rows.begin(), rows.end(), [](const HomeRow& r) { return r.folder; }));
  const SidebarItem item = sidebar_item(*slot, state.favorites.size(), folder_rows);
  const bool favorite = item.kind == SidebarItem::Kind::Favorite;
  // The path is copied because the calls below may replace the library state that `state` and
  // `rows` refer into.
  const Path path = favorite ? state.favorites[item.index].path : rows[item.index].path;
  const bool is_folder = favorite ? state.favorites[item.index].folder : rows[item.index].folder;
  switch (event->key()) {
    case Qt::Key_Up: move_key(-1); break;
    case Qt::Key_Down: move_key(1); break;
    // Slot 0 is normally a title, so key_slot() searches forward to the first row. move_key(0)
    // then scrolls it into view.
    case Qt::Key_Home: key_item_ = 0; key_item_ = key_slot(); move_key(0); break;
    // SIZE_MAX is cut to the item count inside key_slot(), whose backward search then stops at the
    // last row.
    case Qt::Key_End: key_item_ = SIZE_MAX; key_item_ = key_slot(); move_key(0); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // As a click on the row.
      if (favorite) home_.emit_event(is_folder ? HomeEvent(OpenRequest{path}) : HomeEvent(OpenPath{path}));
      else home_.emit_event(OpenPath{path});
      break;
    // The stored slot number is left as it is. If another row moves up into it, that row is the
    // next to get the keys; if none does, key_slot() falls back to the nearest row before it.
    case Qt::Key_Delete:
      // As the row's button.
      if (favorite) home_.unfavorite(path, is_folder);
      else home_.remove_entry(path, is_folder);
      break;
    // Returns before the accept below, so the base class decides what becomes of a key this list
    // does not use.
    default: VirtualListSurface::keyPressEvent(event); return;
  }
  event->accept();
}

// ---- grid ------------------------------------------------------------------------------

GridList::GridList(Home& home, QWidget* parent) : VirtualListSurface(parent), home_(home) {
  setFocusPolicy(Qt::TabFocus);
  framework::set_element_id(this, "home-document-grid");
  setMouseTracking(true);
}

void GridList::scrolled() {
  update();
  home_.notify();  // what is on screen changed
}

// The folders and the documents in view, each in grid order. It measures by the whole widget
// height and the real grid rows, not by a paint clip or the order shown during a reorder. With a
// pitch of 200, an offset of -500 and a height of 600, `top` is 488, so rows 2 to 5 count. At
// offset 0 `top` is -12 and the max brings the first row to 0.
std::pair<std::vector<Path>, std::vector<Path>> GridList::visible_items() const {
  std::pair<std::vector<Path>, std::vector<Path>> out;
  const auto& rows = *home_.browser().grid_rows;
  if (grid_.row_pitch <= 0 || rows.empty()) return out;
  const float top = -offset() - kGridPadding;
  const auto first = static_cast<size_t>(std::max(0.0f, std::floor(top / grid_.row_pitch)));
  const auto last = static_cast<size_t>(std::max(0.0f, std::floor((top + static_cast<float>(height())) / grid_.row_pitch)));
  for (size_t r = first; r <= last; ++r) {
    for (size_t c = 0; c < grid_.columns; ++c) {
      const size_t i = r * grid_.columns + c;
      if (i >= rows.size()) return out;
      (rows[i].folder ? out.first : out.second).push_back(rows[i].path);
    }
  }
  return out;
}

void GridList::paint(QPainter& p, framework::HitBoxList& boxes) {
  const Theme t = theme::current();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const auto& rows = *home_.browser().grid_rows;
  // Comes before offset() is used, since a shorter grid may move it. The padding counts twice,
  // above the first row and below the last.
  set_content_height(static_cast<float>(grid_.rows) * grid_.row_pitch + 2 * kGridPadding);
  // Without a positive pitch there is no layout to paint, and the divisions below depend on one.
  if (grid_.row_pitch <= 0) return;
  const bool reduced = home_.reduced_motion();
  const framework::Instant now = framework::App::get().clock().now();
  // Reading the flag also clears it, so a layout change starts movement in one paint and a later
  // repaint does not start it again.
  const bool move_animation = std::exchange(move_animation_, false);  // one frame's
  const QRectF clip = paint_rect();
  const float card_w = grid_.card_width;
  const float card_h = card_height(card_w);
  const std::string language(i18n::interface_language());
  const auto first = static_cast<size_t>(
      std::max(0.0f, std::floor((static_cast<float>(clip.top()) - offset() - kGridPadding) / grid_.row_pitch)));
  Home* h = &home_;
  // During a reorder the cards stand as if the dragged one were already at its slot.
  std::vector<HomeRow> shown_rows;
  const std::vector<HomeRow>* display = &rows;
  const auto& drag = home_.grid_drag;
  if (drag.active() && drag.source() && drag.gap_shown() && drag.line_count() == drag.rows().size()) {
    shown_rows.reserve(drag.line_count());
    for (size_t k = 0; k < drag.line_count(); ++k) {
      if (const auto at = drag.row_of_line(k)) shown_rows.push_back({drag.rows()[*at].path, drag.rows()[*at].is_folder});
      else shown_rows.push_back({drag.source()->path, drag.source()->is_folder});
    }
    display = &shown_rows;
  }
  const bool marker = drag.active() && drag.gap_shown() && !drag.frozen();
  // A card that took a new slot in this paint travels there; the upkeep ran before it did.
  bool travelling = false;
  // Cards may have been removed since the key item was stored. It falls back to the last card, or
  // to none in an empty grid.
  if (key_item_ && *key_item_ >= display->size())
    key_item_ = display->empty() ? std::nullopt : std::optional<size_t>(display->size() - 1);
  // The key item indexes the displayed order, which a reorder changes, so no ring is drawn during
  // one.
  const bool keyed = hasFocus() && key_item_ && !drag.active();
  for (size_t r = first; r < grid_.rows; ++r) {
    const float row_top = offset() + kGridPadding + static_cast<float>(r) * grid_.row_pitch;
    if (row_top > clip.bottom()) break;
    for (size_t c = 0; c < grid_.columns; ++c) {
      const size_t i = r * grid_.columns + c;
      if (i >= display->size()) break;
      const HomeRow& row = (*display)[i];
      const Path path = row.path;
      const float column_pitch = card_w + kCardGap;
      const float slot_x = 12 + static_cast<float>(c) * column_pitch;
      const float slot_y = static_cast<float>(r) * grid_.row_pitch;
      // Must be asked before the next line, because operator[] creates the missing entry.
      // place_cell uses the answer to tell a new card from one that already has a position.
      const bool known = home_.card_positions.count(path) > 0;
      auto& position = home_.card_positions[path];
      // Marks the position as used in this frame; entries of cards not visited here keep an older
      // stamp.
      position.stamp = home_.frame_counter;
      // A dropped or cancelled card flies from where its preview was.
      if (position.landing) {
        // The landing point is in window coordinates, while positions are kept in content
        // coordinates. With the grid 100 px down the window and an offset of -200, a landing at y
        // 500 becomes 500 - 100 + 200 - 12 = 588, which is drawn at 400 in the grid, the same spot
        // on screen. The velocity is cleared so that the flight starts from rest.
        if (position.landing->folder == row.folder) {
          const QPointF origin(mapTo(window(), QPoint(0, 0)));
          position.x = position.landing->x - static_cast<float>(origin.x());
          position.y = position.landing->y - static_cast<float>(origin.y()) - offset() - kGridPadding;
          position.velocity_x = position.velocity_y = 0;
        }
        // A landing applies once. One of the other kind, folder against document, is dropped
        // without moving the card.
        position.landing.reset();
      }
      const bool animations = !home_.drag_source && !reduced;
      const CellPlacement placed =
          place_cell(position, known, {slot_x, slot_y, column_pitch, move_animation, animations, reduced}, now);
      travelling = travelling || cell_animating(position, now);
      const float x = placed.x;
      const float top = offset() + kGridPadding + placed.y + placed.drop;
      // The extra 3 px cover both kinds of card: a folder is drawn 3 px lower in its cell than a
      // document.
      const QRectF cell(x, top, card_w, card_h + 3);
      // The test looks at where the card is now, not at its slot, since a travelling card may be
      // elsewhere. It comes after place_cell, so a card out of sight still has its position
      // updated; it just gets no drawing and no hit box.
      if (cell.bottom() < clip.top() - 40 || cell.top() > clip.bottom() + 40) continue;

      const bool dragged = home_.drag_source && *home_.drag_source == path && !home_.grid_drag.frozen() &&
                           !home_.navigation_drag.frozen();
      const auto fav = home_.favorite_state(path, row.folder);
      const bool on_star = hovered_id() == "home-favorite-toggle" && hovered_index() == i;

      framework::HitBox b;
      b.rect = cell;
      b.id = row.folder ? "home-folder-card" : "home-card";
      b.index = i;
      b.text = path_text(path);
      b.cursor = Qt::PointingHandCursor;
      b.on_hover = [h, path](bool on) { h->set_card_hovered(path, on); };
      // Just the left button sets the pressed state, while a release of whichever button clears
      // it.
      b.on_press = [h, path](const framework::PointerEvent& e) {
        if (e.button == Qt::LeftButton) h->set_card_pressed(path, true);
      };
      b.on_release = [h, path](const framework::PointerEvent&) { h->set_card_pressed(path, false); };
      // keyPressEvent makes the same two calls for Enter, so the pointer and the keyboard must be
      // changed together.
      if (row.folder) {
        b.on_click = [h, path] { h->emit_event(OpenPath{path}); };
      } else {
        b.on_click = [h, path] { h->activate_document_card(path); };
      }
      attach_row_drag(home_, drag_, b, path, row.folder, false, this, QRectF(cell.topLeft(), QSizeF(card_w, card_h)));

      p.save();
      p.setOpacity(placed.opacity);
      if (dragged) {
        components::paint_rounded(p, cell, 14, color_of(t.hover_background));
        // The drop marker: the slot the card goes to is ringed in the accent colour.
        if (marker) {
          p.setPen(QPen(color_of(t.accent, 0.7f), 1.5));
          p.setBrush(Qt::NoBrush);
          p.drawRoundedRect(cell.adjusted(0.75, 0.75, -0.75, -0.75), 13.5, 13.5);
        }
      }
      if (row.folder) {
        // Folder cards create their state on first paint, and with it the hover springs. The
        // reference stays in use for the rest of this branch.
        HomeCardState& state = home_.card_states[path];
        if (!state.hover_style)
          state.hover_style = std::make_shared<components::motion::SpringSet>(folder_hover_style());
        const float target = !reduced && !home_.drag_source && state.hovered ? 1.0f : 0.0f;
        // All five springs get the same target, 1 while hovered and 0 otherwise, so differences
        // between them come from their own settings. A drag or reduced motion sends them all to 0.
        for (size_t k = 0; k < 5; ++k) state.hover_style->springs[k].target = target;
        const auto values = components::motion::step_spring_set(*state.hover_style, home_.last_frame_at, reduced);
        const folder_card::FolderCardInfo info = folder_card_info(home_, path, language);
        b.tooltip = QString::fromStdString(info.name);
        // The card's box goes in before folder_card::render runs the star painter, which adds the
        // star's box. `b` has been moved from after this line and must not be used again.
        boxes.add(std::move(b));
        const float visibility = star_visibility(fav.first, state.hovered, reduced, values[0]);
        const bool hovered = state.hovered;
        folder_card::StarPainter star;
        // An empty painter means no star. The lambda captures locals by reference, so it is valid
        // just within this pass of the loop.
        if (!dragged && (hovered || visibility > 0))
          star = [&](QPainter& q, const QRectF& box) {
            render_favorite_toggle(home_, boxes, q, box, path, true, fav, visibility, i, on_star, t);
          };
        if (!dragged)
          folder_card::render(p, QPointF(x, top + 3), info, card_w, card_h, folder_card::FolderCardMotion::from(values),
                              star, t);
      } else {
        // Looked up without inserting: a document with no state yet is drawn as not hovered and
        // with no motion.
        const auto found = home_.card_states.find(path);
        const HomeCardState* state = found == home_.card_states.end() ? nullptr : &found->second;
        const bool hovered = state && state->hovered;
        const float hover = state && state->motion ? state->motion->hover.value(now) : 0;
        const float emphasis = state && state->motion ? std::clamp(state->motion->emphasis().position, 0.0f, 1.0f) : 0;
        const document_card::DocumentCardModel model = document_card_model(home_, path, now, reduced, language);
        b.tooltip = QString::fromStdString(model.label);
        boxes.add(std::move(b));
        if (!dragged) document_card::render(p, QPointF(x, top), model, card_w, card_h, emphasis, hover, reduced, t);
        const float visibility = star_visibility(fav.first, hovered, reduced, hover);
        if (!dragged && (visibility > 0 || hovered)) {
          // The star rises with the card, by up to 3 px: an emphasis of 0.5 puts it 13.5 px below
          // the card's top instead of 15. Its right edge stays 10.5 px inside the card's.
          const float star_top = reduced ? 15 : 15 - 3 * emphasis;
          const QRectF star(x + card_w - 10.5 - 28, top + star_top, 28, 28);
          render_favorite_toggle(home_, boxes, p, star, path, false, fav, visibility, i, on_star, t);
        }
      }
      if (keyed && *key_item_ == i)
        framework::paint_focus_ring(p, QRectF(x, row.folder ? top + 3 : top, card_w, card_h), 14, color_of(t.accent));
      p.restore();
    }
  }
  if (travelling) {
    QPointer<GridList> weak(this);
    // The notification leads through HomeView::sync to another paint, which asks for the next
    // frame in turn, until no card is travelling.
    framework::request_animation_frame(this, [weak] {
      if (weak) weak->home_.notify();
    });
  }
}

void GridList::keyPressEvent(QKeyEvent* event) {
  const auto& rows = *home_.browser().grid_rows;
  if (rows.empty() || grid_.columns == 0 || !plain_key(event) || home_.drag_source) {
    VirtualListSurface::keyPressEvent(event);
    return;
  }
  const size_t count = rows.size(), columns = grid_.columns;
  // The list may have shrunk since the last paint, so the index is brought into range before it is
  // used. `rows` is not empty here, so count - 1 cannot wrap.
  size_t at = std::min(key_item_.value_or(0), count - 1);
  // A copy, because the calls below may change the rows it came from.
  const HomeRow row = rows[at];
  switch (event->key()) {
    case Qt::Key_Left: at = at > 0 ? at - 1 : at; break;
    case Qt::Key_Right: at = std::min(at + 1, count - 1); break;
    case Qt::Key_Up: at = at >= columns ? at - columns : at; break;
    // Goes down one row, or to the last card when the next row exists but is too short. With 4
    // columns and 10 cards, 5 goes to 9; 6 would reach 10, but row 2 starts at 8, so it also goes
    // to 9; 9 is already in the last row and stays.
    case Qt::Key_Down: at = at + columns < count ? at + columns : (at / columns + 1) * columns < count ? count - 1 : at; break;
    case Qt::Key_Home: at = 0; break;
    case Qt::Key_End: at = count - 1; break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // As a click on the card.
      if (row.folder) home_.emit_event(OpenPath{row.path});
      else home_.activate_document_card(row.path);
      break;
    case Qt::Key_Space:
    case Qt::Key_F: home_.toggle_favorite(row.path, row.folder); break;
    // After a removal `at` may lie one past the new end. paint() brings the stored index back into
    // range.
    case Qt::Key_Delete: home_.remove_entry(row.path, row.folder); break;
    default: VirtualListSurface::keyPressEvent(event); return;
  }
  event->accept();
  key_item_ = at;
  if (grid_.row_pitch > 0) {
    // Shows the whole card with 12 px of padding on either side. At a pitch of 200, a card in row
    // 2 starts at 412, and the span shown begins at 400.
    const float top = kGridPadding + static_cast<float>(at / columns) * grid_.row_pitch;
    show_content(top - kGridPadding, top + card_height(grid_.card_width) + 3 + kGridPadding);
  }
  update();
}

// ---- the drag ---------------------------------------------------------------------------

HomeDragDriver::HomeDragDriver(Home& home, SidebarList* sidebar, GridList* grid)
    : home_(home), sidebar_(sidebar), grid_(grid) {}

// The event filter and the window tracking reach beyond this object, so both are undone here even
// if a drag is still running.
HomeDragDriver::~HomeDragDriver() {
  qApp->removeEventFilter(this);
  finish();
}

void HomeDragDriver::drag(QWidget* surface, const HomeRowModel& row, bool from_navigation, const QRectF& element,
                          const framework::PointerEvent& event) {
  // The hit box may report the same drag many times, and just the first report starts it.
  // `cancelled_` keeps a drag ended by Escape from starting again while the button is still held.
  if (running_ || cancelled_ || !surface || home_.drop_pending()) return;
  QWidget* window = surface->window();
  surface_ = surface;
  row_ = row;
  from_navigation_ = from_navigation;
  // Where in the row or card the pointer took hold, measured from the press and not from the point
  // where the drag began. A press at (50, 40) on an element at (30, 20) gives (20, 20).
  grab_ = event.press_position - element.topLeft();
  const QPointF pointer = QPointF(surface->mapTo(window, QPoint(0, 0))) + event.position;
  auto start = home_navigation::start_path_drag(&home_, *row_, from_navigation, pointer, grab_, element.size());
  preview_ = new path_drag::PathDragPreview(window, std::move(start.spec));
  preview_->place_at(start.origin);
  running_ = true;
  // The window's root listeners follow the pointer across other windows from now on.
  path_drag::begin_drop_window_tracking(window);
  // The filter sits on the application so that Escape is seen whichever widget has the focus.
  qApp->installEventFilter(this);
  // Runs the first move at once, so both lists know the pointer's place before the next mouse
  // event.
  move_to(surface->mapToGlobal(event.position));
}

namespace {

// The pointer as one list sees it: local coordinates, with the scroll offset given separately. A
// missing or hidden list, such as the grid behind the empty page, gives a default pointer. The
// left and top edges count as inside, the right and bottom ones do not.
Home::DragPointer pointer_over(VirtualListSurface* list, QPointF global) {
  Home::DragPointer p;
  if (!list || !list->isVisible()) return p;
  const QPointF local = list->mapFromGlobal(global);
  p.x = static_cast<float>(local.x());
  p.y = static_cast<float>(local.y());
  p.inside = local.x() >= 0 && local.y() >= 0 && local.x() < list->width() && local.y() < list->height();
  p.scroll = list->offset();
  return p;
}

}  // namespace

void HomeDragDriver::move_to(QPointF global) {
  if (!running_ || !surface_ || !row_) return;
  QWidget* window = surface_->window();
  const QPointF at = window->mapFromGlobal(global);
  // A sidebar row floats at a fixed distance from the pointer, while a card stays under the point
  // where it was taken.
  if (preview_) preview_->place_at(from_navigation_ ? at + kFloatingRowOffset : at - grab_);
  // Both lists hear of each move, including the one the pointer is not over, which gets `inside`
  // as false.
  home_.on_navigation_drag_move(*row_, pointer_over(sidebar_, global));
  home_.on_grid_drag_move(*row_, pointer_over(grid_, global));
}

// Turns a release into a drop. The final move comes first, so that the drop counts from the
// release point and not from the last mouse move.
void HomeDragDriver::release_at(QPointF global) {
  if (!running_ || !row_) return;
  move_to(global);
  const auto over_list = pointer_over(sidebar_, global);
  const auto over_grid = pointer_over(grid_, global);
  // Copied because finish() resets row_, and the drop below still needs the model.
  const HomeRowModel row = *row_;
  // A release over another window is no drop here.
  const bool elsewhere = path_drag::drop_window_elsewhere();
  finish();
  bool dropped = false;
  if (!elsewhere && over_list.inside) dropped = home_.on_navigation_drop(row);
  else if (!elsewhere && over_grid.inside) dropped = home_.on_grid_drop(row);
  // A release outside both lists, over another window or refused by Home ends up here, so the drag
  // state in Home is cleared either way.
  if (!dropped) home_.cancel_drags();
  home_.notify();
}

// Ends the preview and the tracking, and may run when no drag is on. It leaves `cancelled_` and
// the event filter alone, because both must last until the button is released. The preview goes
// through deleteLater, since this can run in the middle of event delivery.
void HomeDragDriver::finish() {
  if (preview_) {
    preview_->hide();
    preview_->deleteLater();
  }
  preview_ = nullptr;
  running_ = false;
  row_.reset();
  path_drag::end_drop_window_tracking();
}

bool HomeDragDriver::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
      if (running_ && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        home_.cancel_drags();
        finish();
        // The button is still down, so the filter stays installed to catch the release that clears
        // this flag. Returning true consumes the Escape, so HomeView::keyPressEvent does not see
        // it.
        cancelled_ = true;
        home_.notify();
        return true;
      }
      break;
    case QEvent::MouseMove:
      // Qt keeps sending moves to the widget that was pressed while the button is held, so
      // watching the surface is enough even when the pointer is far outside it.
      if (running_ && watched == surface_) move_to(static_cast<QMouseEvent*>(event)->globalPosition());
      break;
    case QEvent::MouseButtonRelease:
      // Also runs after Escape: release_at then returns at once, and the flag and the filter are
      // still cleared. The event is not consumed, so the surface gets its own release too.
      if (watched == surface_ && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        release_at(static_cast<QMouseEvent*>(event)->globalPosition());
        cancelled_ = false;
        qApp->removeEventFilter(this);
      }
      break;
    default: break;
  }
  return QObject::eventFilter(watched, event);
}

// ---- the view --------------------------------------------------------------------------

void paint_home_panel(QPainter& p, QSize size, const QColor& surface, const QColor& border) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The half pixel puts the middle of a 1 px line at 0.5, so it covers exactly the first column or
  // row. The fill runs 1 px past the right and bottom edges, which keeps antialiasing from
  // softening them.
  const QRectF r = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, 0, 0);
  QPainterPath fill;
  fill.moveTo(r.left(), r.bottom() + 1);
  fill.lineTo(r.left(), r.top() + 12);
  fill.quadTo(r.left(), r.top(), r.left() + 12, r.top());
  fill.lineTo(r.right() + 1, r.top());
  fill.lineTo(r.right() + 1, r.bottom() + 1);
  fill.closeSubpath();
  p.fillPath(fill, surface);
  // The edge: a 1 px line down the left and along the top, rounded where they meet. Its straight
  // runs cover whole pixels of the first column and row, so they go in as rectangles; only the
  // corner is stroked, by a short piece of the same path (the stroker took a millisecond or more
  // of the first frame over the whole edge).
  constexpr int kCorner = 14;  // past the curve and the joins at its ends
  QPainterPath corner;
  corner.moveTo(r.left(), r.top() + 2 * kCorner);
  corner.lineTo(r.left(), r.top() + 12);
  corner.quadTo(r.left(), r.top(), r.left() + 12, r.top());
  corner.lineTo(r.left() + 2 * kCorner, r.top());
  // The path runs 28 px along each side but the clip keeps 14, so the stroke's ends fall outside
  // it. The straight runs start at exactly 14: an overlap would show, because a border with some
  // transparency would be blended twice there.
  p.setClipRect(QRect(0, 0, kCorner, kCorner), Qt::IntersectClip);
  p.setPen(QPen(border, 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(corner);
  p.restore();
  // Down the left in pieces: Qt blends a fill of a hundred rows or more on its GUI thread pool,
  // whose start and hand-offs cost the first frame far more than these few pixels.
  constexpr int kRowsAPiece = 64;
  // For a height of 200 the pieces start at 14, 78 and 142 and are 64, 64 and 58 rows high. A
  // panel no higher than 14 px gets none.
  for (int y = kCorner; y < size.height(); y += kRowsAPiece)
    p.fillRect(QRect(0, y, 1, std::min(kRowsAPiece, size.height() - y)), border);
  p.fillRect(QRect(kCorner, 0, std::max(0, size.width() - kCorner), 1), border);
}

namespace {

// The main panel: `surface` with a rounded top-left corner and a soft border on top and left.
class HomePanel : public QWidget {
 public:
  explicit HomePanel(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme t = theme::current();
    QPainter p(this);
    paint_home_panel(p, size(), color_of(t.surface), soft_border(t));
  }
};

class EmptyTile : public QWidget {
 public:
  explicit EmptyTile(QWidget* parent) : QWidget(parent) { setFixedSize(58, 58); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme t = theme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    components::paint_rounded(p, QRectF(rect()), 16, color_of(t.sidebar_active));
    // 15 px on either side of the 28 px icon make up the 58 px tile, so the icon is centred.
    components::paint_icon(p, components::Icon::BookOpenText, QRectF(15, 15, 28, 28), color_of(t.accent));
  }
};

// Changes just the role that a QLabel draws its text in and keeps the rest of the label's palette.
void set_label_color(QLabel* label, const QColor& color) {
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, color);
  label->setPalette(pal);
}

}  // namespace

HomeView::HomeView(Home& home, QWidget* parent) : QWidget(parent), home_(home) {
  framework::set_element_id(this, "document-home");
  // Clicks give it the keys; Tab goes on to its controls, which draw where the keys are.
  setFocusPolicy(Qt::ClickFocus);
  // The widgets must exist before the mirror is registered, because sync() uses them without
  // checking for null.
  build();
  follow_rail_opacity();
  QPointer<HomeView> weak(this);
  home_.add_mirror(this, [weak] {
    if (weak) weak->sync();
  });
  // A theme change begins with nothing else moving here: one sync starts the frames that
  // carry the sidebar, the grid and the background through it. The opacity follows at once,
  // before any frame of the new colours.
  const auto restyle = [weak] {
    if (!weak) return;
    weak->follow_rail_opacity();
    weak->home_.notify();
  };
  framework::App::get().observe_global<ThemeTransition>(this, restyle).detach();
  framework::App::get().observe_global<Theme>(this, restyle).detach();
}

HomeView::~HomeView() = default;

void HomeView::build() {
  auto* root = new QHBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  // The sidebar's widgets are nested without layouts and placed by hand in sync_sidebar. The outer
  // one clips, so the column inside can keep its full width while the visible part opens or
  // closes.
  sidebar_clip_ = new QWidget(this);
  sidebar_clip_->setObjectName("home-sidebar-clip");
  root->addWidget(sidebar_clip_);
  sidebar_column_ = new QWidget(sidebar_clip_);
  sidebar_region_ = new QWidget(sidebar_column_);
  framework::set_element_id(sidebar_region_, "home-sidebar-list-region");
  drop_area_ = new QWidget(sidebar_region_);
  framework::set_element_id(drop_area_, "home-tree-drop-area");
  sidebar_list_ = new SidebarList(home_, drop_area_);

  auto* column = new QWidget(this);
  auto* column_layout = new QVBoxLayout(column);
  column_layout->setContentsMargins(0, 0, 0, 0);
  root->addWidget(column, 1);
  panel_ = new HomePanel(column);
  column_layout->addWidget(panel_);
  auto* panel_layout = new QVBoxLayout(panel_);
  panel_layout->setSpacing(12);

  auto* header = new QHBoxLayout();
  header->setSpacing(12);
  auto* title_group = new QHBoxLayout();
  title_group->setSpacing(6);
  title_ = new QLabel(panel_);
  title_->setFont(components::ui_font(18, 700));
  title_->setContentsMargins(0, 0, 4, 0);
  framework::set_element_id(title_, "home-title");
  title_group->addWidget(title_);
  auto* refresh = new components::IconButton("home-refresh", components::Icon::RefreshCw, false, panel_);
  refresh->setFixedSize(30, 30);
  refresh_ = refresh;
  auto* clear = new components::IconButton("home-clear", components::Icon::Trash2, false, panel_);
  clear->setFixedSize(30, 30);
  clear_ = clear;
  title_group->addWidget(refresh_);
  title_group->addWidget(clear_);
  header->addLayout(title_group);
  auto* actions = new QHBoxLayout();
  actions->setSpacing(6);
  actions->addStretch(1);
  using V = components::ButtonVariant;
  using I = components::Icon;
  restore_ = new components::Button("home-restore-layout", {}, I::Columns2, V::Ghost, panel_);
  resume_ = new components::Button("home-resume", {}, I::SquarePen, V::Ghost, panel_);
  open_folder_ = new components::Button("home-open-folder", {}, I::FolderOpen, V::Ghost, panel_);
  open_ = new components::Button("home-open", {}, I::FileText, V::Ghost, panel_);
  new_ = new components::Button("home-new", {}, I::Plus, V::Primary, panel_);
  for (auto* b : {restore_, resume_, open_folder_, open_, new_}) {
    b->setMinimumWidth(30);  // never holds the window wider: a narrow header shows the icons
    actions->addWidget(b);
  }
  header->addLayout(actions, 1);
  panel_layout->addLayout(header);

  status_ = new QLabel(panel_);
  status_->setFont(components::ui_font(12));
  framework::set_element_id(status_, "home-status");
  status_->setWordWrap(true);
  panel_layout->addWidget(status_);

  auto* body = new QWidget(panel_);
  body->setMinimumHeight(0);
  body_pages_ = new QStackedLayout(body);
  panel_layout->addWidget(body, 1);
  grid_sort_ = new QWidget(body);
  framework::set_element_id(grid_sort_, "home-grid-sort");
  grid_ = new GridList(home_, grid_sort_);
  body_pages_->addWidget(grid_sort_);
  // Made after both lists, since it keeps pointers to them, and then handed back to each so that
  // their hit boxes can start drags. The view owns it as its parent.
  drag_driver_ = new HomeDragDriver(home_, sidebar_list_, grid_);
  drag_driver_->setParent(this);
  sidebar_list_->set_drag_driver(drag_driver_);
  grid_->set_drag_driver(drag_driver_);

  empty_ = new QWidget(body);
  framework::set_element_id(empty_, "home-empty");
  auto* empty_layout = new QVBoxLayout(empty_);
  empty_layout->setSpacing(14);
  empty_layout->addStretch(1);
  empty_layout->addWidget(new EmptyTile(empty_), 0, Qt::AlignHCenter);
  empty_title_ = new QLabel(empty_);
  empty_title_->setFont(components::ui_font(20, 700));
  empty_title_->setAlignment(Qt::AlignCenter);
  framework::set_element_id(empty_title_, "home-empty-title");
  empty_layout->addWidget(empty_title_);
  empty_text_ = new QLabel(empty_);
  framework::set_element_id(empty_text_, "home-empty-text");
  empty_text_->setFont(components::ui_font(13));
  empty_text_->setAlignment(Qt::AlignCenter);
  empty_layout->addWidget(empty_text_);
  first_open_ = new components::Button("home-first-open", {}, I::FileText, V::Secondary, empty_);
  empty_layout->addWidget(first_open_, 0, Qt::AlignHCenter);
  empty_layout->addStretch(1);
  body_pages_->addWidget(empty_);

  // The connections use the view as their context and end with it. The lambdas hold the plain Home
  // pointer.
  Home* h = &home_;
  connect(refresh_, &QAbstractButton::clicked, this, [h] { h->refresh(); });
  connect(clear_, &QAbstractButton::clicked, this, [h] { h->clear_entries(); });
  connect(restore_, &QAbstractButton::clicked, this, [h] { h->emit_event(RestoreLayout{}); });
  connect(resume_, &QAbstractButton::clicked, this, [h] { h->emit_event(Resume{}); });
  connect(open_folder_, &QAbstractButton::clicked, this, [h] { h->emit_event(OpenFolder{}); });
  connect(open_, &QAbstractButton::clicked, this, [h] { h->emit_event(OpenFile{}); });
  connect(new_, &QAbstractButton::clicked, this, [h] { h->emit_event(NewFile{}); });
  connect(first_open_, &QAbstractButton::clicked, this, [h] { h->emit_event(OpenFile{}); });
}

void HomeView::sync_header(const HeaderState& header) {
  const std::string language(i18n::interface_language());
  // Texts and tooltips are set again just when the language has changed, since this runs on each
  // sync. Colours and visibility below are set each time, because the theme and the library change
  // on their own.
  if (language != language_) {
    language_ = language;
    title_->setText(i18n::ui_qtext("home.title"));
    framework::set_widget_tooltip(refresh_, i18n::ui_qtext("home.refresh"));
    framework::set_widget_tooltip(clear_, i18n::ui_qtext("home.clearEntries"));
    restore_->setText(QString::fromStdString(
        std::string(i18n::ui_text("tab_restore_layout", i18n::Catalogue::Toolbar))));
    resume_->setText(i18n::ui_qtext("home.resume"));
    open_folder_->setText(i18n::ui_qtext("home.openFolder"));
    open_->setText(i18n::ui_qtext("home.openFile"));
    new_->setText(i18n::ui_qtext("home.new"));
    first_open_->setText(i18n::ui_qtext("home.openFile"));
    empty_text_->setText(i18n::ui_qtext("home.empty"));
    // New texts change the buttons' size hints, so the layout has to ask for them again.
    for (auto* b : {restore_, resume_, open_folder_, open_, new_, first_open_}) b->updateGeometry();
  }
  const Theme t = theme::current();
  set_label_color(title_, color_of(t.foreground, std::clamp(home_.workspace_inputs().title_opacity, 0.0f, 1.0f)));
  set_label_color(status_, color_of(t.danger));
  set_label_color(empty_text_, color_of(t.muted_foreground));
  set_label_color(empty_title_, color_of(t.foreground));
  clear_->setVisible(header.clear);
  restore_->setVisible(header.restore_layout);
  resume_->setVisible(header.resume);
}

// The header's actions keep their labels while the row has room for all of them beside the
// title; else they all drop to their icons, each label in its tooltip.
void HomeView::fit_header() {
  const QMargins margins = panel_->layout()->contentsMargins();
  int title = title_->sizeHint().width() + 6 + refresh_->width();
  // isVisibleTo tells whether the button would show if the panel did, so the fit also works before
  // the window is on screen.
  if (clear_->isVisibleTo(panel_)) title += 6 + clear_->width();
  // The 12 is the header's own spacing. A panel of 700 px with 24 px margins and a title group of
  // 160 leaves 700 - 48 - 160 - 12 = 480.
  const int room = panel_->width() - margins.left() - margins.right() - title - 12;
  int needed = 0, shown = 0;
  const std::array<QAbstractButton*, 5> actions{restore_, resume_, open_folder_, open_, new_};
  for (auto* b : actions) {
    if (!b->isVisibleTo(panel_)) continue;
    // Adds 6 px of spacing before each shown button but the first, so three labels of 100 px need
    // 312. It sums the labelled widths rather than the current ones; otherwise dropping to icons
    // would free the room that brings the labels straight back.
    needed += static_cast<components::Button*>(b)->labelled_width() + (shown++ ? 6 : 0);
  }
  for (auto* b : actions) static_cast<components::Button*>(b)->set_icon_only(needed > room);
}

void HomeView::sync_sidebar(float extent) {
  const WorkspaceInputs& in = home_.workspace_inputs();
  // A closed sidebar is hidden altogether and its geometry is left as it was.
  if (extent <= 0) {
    sidebar_clip_->hide();
    return;
  }
  const auto presence = components::motion::scaled_presence(in.sidebar_width, in.sidebar_presence);
  const int clip_width = static_cast<int>(std::lround(presence.clip_width));
  // The fixed width is set only when it differs, which spares the layout a pass on frames where
  // nothing moved.
  if (sidebar_clip_->width() != clip_width || sidebar_clip_->minimumWidth() != clip_width)
    sidebar_clip_->setFixedWidth(clip_width);
  const int h = height();
  const int w = static_cast<int>(std::lround(in.sidebar_width));
  // The column keeps the full sidebar width and slides by child_left, so its rows are not laid out
  // again while the clip changes width.
  sidebar_column_->setGeometry(static_cast<int>(std::lround(presence.child_left)), 0, w, h);
  sidebar_region_->setGeometry(0, 0, w, h);
  drop_area_->setGeometry(8, 0, std::max(0, w - 16), std::max(0, h - 10));
  sidebar_list_->setGeometry(0, 0, drop_area_->width(), drop_area_->height());
  // The list is 8 px in from either side: a sidebar of 240 gives rows of 224. This value comes
  // from the unrounded width and feeds the width limit for a favorite's parent name.
  sidebar_list_->set_row_width(in.sidebar_width - 16);
  sidebar_clip_->show();
  sidebar_list_->update();
}

// The view fills its whole rectangle with the rail colour. While that colour is opaque (both
// ends of a theme change included) nothing under the view shows, and the workspace leaves out
// its own two fills of the area (a third of a millisecond of the first frame).
void HomeView::follow_rail_opacity() {
  const auto opaque = [](const Theme& t) { return color_of(t.rail).alpha() == 255; };
  const auto* change = framework::App::get().try_global<ThemeTransition>();
  const bool covers = change && ThemeTransition::is_animating() ? opaque(change->from) && opaque(change->to)
                                                                : opaque(theme::current());
  if (testAttribute(Qt::WA_OpaquePaintEvent) != covers) setAttribute(Qt::WA_OpaquePaintEvent, covers);
}

// Brings the widgets in line with Home. Sizes and scroll are read first, frame_upkeep works out
// the frame from them, and the rest applies it. It runs on each notification, so steps that cost
// something compare before they act.
void HomeView::sync() {
  follow_rail_opacity();
  FrameInput input;
  input.framework_drag = drag_driver_ && drag_driver_->running();
  input.viewport_width = static_cast<float>(window() ? window()->width() : width());
  // With the empty page showing, the grid's scroll and height stay at the input's defaults.
  if (grid_->isVisible()) {
    input.grid_scroll = grid_->offset();
    input.grid_viewport_height = static_cast<float>(grid_->height());
  }
  const FrameOutput frame = home_.frame_upkeep(input);
  // The sidebar, the grid and the background paint blended colours while a theme change runs:
  // frames go on until the one after it ends, whether or not the pointer moves.
  bool animate = frame.animate || ThemeTransition::is_animating();
  const auto& state = *home_.library_state();
  sync_header(header_state(state, home_.workspace_inputs()));
  sync_sidebar(frame.sidebar_extent);

  auto* panel_layout = static_cast<QVBoxLayout*>(panel_->layout());
  panel_layout->setContentsMargins(static_cast<int>(frame.grid.side_padding), 14,
                                   static_cast<int>(frame.grid.side_padding), 0);
  // Needs the margins set just above and the button visibility set by sync_header, since it
  // measures both.
  fit_header();
  const auto status = status_message(home_.browser().tree_notice, home_.library()->message());
  status_->setVisible(status.has_value());
  if (status)
    framework::set_wrapped_text(status_,
                                QString::fromStdString(i18n_message::render(*status, i18n::interface_language())));

  if (frame.grid.rows > 0) {
    body_pages_->setCurrentWidget(grid_sort_);
    grid_->setGeometry(0, 0, grid_sort_->width(), grid_sort_->height());
    grid_->set_geometry_of_frame(frame.grid, frame.move_animation);
    // The new height goes in before the scroll target, because set_offset clamps to the current
    // content. In the other order, a target that needs the longer content would be cut short.
    grid_->set_content_height(static_cast<float>(frame.grid.rows) * frame.grid.row_pitch + 2 * kGridPadding);
    if (frame.scroll_to) grid_->set_offset(*frame.scroll_to);
    // The cards on screen decide which folders are read and which previews load: after a
    // layout that shows other cards, or once the library, the listings or the cache changed.
    if (home_.active()) {
      auto items = grid_->visible_items();
      // The library state is compared by address, so a new state object counts as a change even
      // when the same cards are in view.
      VisibleKey key{items.first,
                     items.second,
                     home_.library_state().get(),
                     home_.browser().listing_revision,
                     home_.refresh_count(),
                     home_.previews().size()};
      if (key != visible_key_) {
        // Stored before the call below: if that call notifies Home and so comes back to sync(),
        // the key already matches and the work is not repeated.
        visible_key_ = key;
        home_.apply_visible_items(std::move(items.first), items.second);
      }
      // A preview that came in fades in.
      const framework::Instant now = framework::App::get().clock().now();
      for (const auto& d : visible_key_.documents) {
        auto it = home_.previews().find(d);
        // One preview in view that is still fading is enough to keep the frames coming, so the
        // search stops at the first.
        if (it != home_.previews().end() && it->second.fade_start && now - *it->second.fade_start < kPreviewFade &&
            !home_.reduced_motion()) {
          animate = true;
          break;
        }
      }
    }
    grid_->update();
  } else {
    home_.enter_empty_state();
    // Cleared so that the cards count as newly visible when the grid comes back.
    visible_key_ = {};
    body_pages_->setCurrentWidget(empty_);
    empty_title_->setText(i18n::ui_qtext(empty_title_key(home_.library()->loaded())));
    const bool invites = empty_state_invites(home_.library()->message());
    empty_title_->setVisible(invites);
    empty_text_->setVisible(invites);
  }
  // Keeps at most one frame pending, however often sync() runs before it. The flag is cleared
  // before the notification, because the sync that follows may need to ask for the next frame.
  if (animate && !frame_requested_) {
    frame_requested_ = true;
    QPointer<HomeView> weak(this);
    framework::request_animation_frame(this, [weak] {
      if (!weak) return;
      weak->frame_requested_ = false;
      weak->home_.notify();
    });
  }
  update();
}

void HomeView::rebuild_hit_boxes() {
  sidebar_list_->rebuild_hit_boxes();
  grid_->rebuild_hit_boxes();
}

// Searches the hit boxes, the sidebar's before the grid's, so a row scrolled out of sight may have
// none and give no result. The number is the box's own index: for the sidebar a place in the
// favorites or the navigation rows, not a slot.
std::optional<size_t> HomeView::index_of(const std::string& id, const Path& path) const {
  const QString text = path_text(path);
  for (const framework::Surface* s : {static_cast<framework::Surface*>(sidebar_list_), static_cast<framework::Surface*>(grid_)})
    for (const auto& box : s->hit_boxes().boxes())
      if (box.id == id && box.text == text) return box.index;
  return std::nullopt;
}

void HomeView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Fills the whole rectangle, as WA_OpaquePaintEvent requires while follow_rail_opacity has it
  // set.
  p.fillRect(rect(), color_of(theme::current().rail));
  // The painter is ended first, so none is active on this widget when the callback runs.
  p.end();
  if (after_paint_) after_paint_(isVisible());
}

// Accepts Escape only when Home had a drag to cancel; otherwise the key goes on to the parent.
// While the drag driver runs, its event filter takes Escape before it gets here.
void HomeView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && home_.cancel_drag_on_escape()) {
    event->accept();
    return;
  }
  event->ignore();
}

void HomeView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A new size can change the grid's layout, so the work goes through Home and back to sync()
  // rather than being done here.
  home_.notify();
}

void HomeView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // sync() reads the grid's scroll and height only while it is visible, so a sync is needed once
  // the view is shown.
  home_.notify();
}

}  // namespace kova::home
