// The editor's context menu in the view: opening it on a right press over what lies there, its
// keys and pointer moves, running an item, and the overlay widgets that show it (a framework
// overlay, never a platform menu).
#include "editor_view/context_menu_ui.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "app/fonts.h"
#include "app/settings.h"
#include "components/icons.h"
#include "components/motion.h"
#include "editor_view/kova_mark.h"
#include "framework/actions.h"
#include "framework/app.h"
#include "framework/dispatch.h"
#include "framework/keymap.h"
#include "framework/overlay.h"
#include "i18n/interface_texts.h"
#include "themes/color.h"

namespace kova::editor_view {

using context_menu::ContextMenuItem;
using context_menu::ContextTarget;

namespace context_menu_ui {

// The two shadows differ mostly in weight: black at 0x52 of 255 (about 32%) for a dark theme, a
// dark tint at 0x14 (about 8%) for the other. paint_shadow scales these alphas down further and
// caps the offset and blur to the margin the list leaves around its box.
ContainerStyle menu_container(const Theme& theme) {
  ContainerStyle s;
  s.background = color::to_qcolor(theme.surface);
  s.border = color::to_qcolor(theme.border);
  s.text = color::to_qcolor(theme.foreground);
  if (theme.dark) {
    s.shadow = QColor(0, 0, 0, 0x52);
    s.shadow_dy = 16;
    s.shadow_blur = 44;
  } else {
    s.shadow = QColor(0x16, 0x20, 0x2A, 0x14);
    s.shadow_dy = 14;
    s.shadow_blur = 34;
  }
  return s;
}

namespace {

// sizeHint measures with this font and paint draws with it. A size or family changed in just one
// of them would make labels elide too early or leave the list too wide.
QFont menu_font() {
  QFont font(QString::fromStdString(fonts::ui_font_family()));
  font.setPixelSize(13);
  return font;
}

// The room a row's content needs: icon, gap, label, shortcut, chevron.
int row_width(const ContextMenuItem& item, const QFontMetricsF& m) {
  // The numbers match the insets that paint uses: 9 at each end, 16 for the icon, 8 before the
  // label. The icon's room is counted even for a row without one, so labels line up. A 100 px
  // label with no shortcut or children needs 9 + 16 + 8 + 100 + 9 = 142.
  double w = 9 + 16 + 8 + m.horizontalAdvance(QString::fromStdString(item.label));
  if (!item.shortcut.empty()) w += 8 + 20 + m.horizontalAdvance(QString::fromStdString(item.shortcut));
  if (!item.children.empty()) w += 8 + 14;
  // Rounding up matters because advances are fractional: a width cut to the pixel below could
  // elide a label that should just fit.
  return static_cast<int>(std::ceil(w + 9));
}

// A soft shadow under the box: stacked rounded rectangles fading outward.
void paint_shadow(QPainter& p, const QRectF& box, const ContainerStyle& s) {
  constexpr int kSteps = 8;
  // The widget clips its painting, so the shadow must end inside the margin. With the blurs of 44
  // and 34 the halves are 22 and 17, and kShadowSide holds either to 14.
  const double reach = std::min<double>(s.shadow_blur / 2, kShadowSide);
  // Goes from the widest rectangle inward. At i = 8 the factor f is 1 and the alpha 0; at i = 1, f
  // is 0.125 and the alpha 0.4375 of the style's. The layers overlap, so the shadow darkens
  // towards the box.
  for (int i = kSteps; i >= 1; --i) {
    const double f = static_cast<double>(i) / kSteps;
    QColor c = s.shadow;
    c.setAlphaF(s.shadow.alphaF() * (1 - f) * 0.5);
    // The downward shift is min(16 or 14, 24 - 14) * 0.5 = 5, so the lowest edge lies 5 + 14 = 19
    // below the box, within kShadowBottom. The top grows by only 0.4 of the reach, 5.6, which
    // after the shift leaves 0.6 above the box.
    const QRectF r = box.translated(0, std::min<double>(s.shadow_dy, kShadowBottom - reach) * 0.5).adjusted(-reach * f, -reach * f * 0.4,
                                                                                                  reach * f, reach * f);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(r, 8 + reach * f, 8 + reach * f);
  }
}

}  // namespace

// The list takes no focus, so a click on a row leaves the keyboard with the overlay. The
// translucent background lets the window show through the shadow margin.
MenuList::MenuList(KovaMark* view, bool submenu) : view_(view), submenu_(submenu) {
  framework::set_element_id(this, submenu ? "editor-context-submenu" : "editor-context-menu");
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_TranslucentBackground);
}

// The result points into `all`, which the caller owns and must keep alive and unchanged while it
// reads the rows. Null means there is nothing to show: the view is gone, or this is the submenu
// and no valid parent row is open.
const std::vector<ContextMenuItem>* MenuList::rows(std::vector<ContextMenuItem>& all) const {
  if (!view_) return nullptr;
  all = view_->context_menu_items();
  if (!submenu_) return &all;
  const auto* state = view_->context_menu();
  if (!state || !state->submenu || *state->submenu >= all.size()) return nullptr;
  return &all[*state->submenu].children;
}

// Three rows and one separator give 2 * 4 + 3 * 32 + 9 = 113 for the box, and 113 + 8 + 24 = 145
// with the shadow margin. Without rows the size is that of an empty box of minimum width.
QSize MenuList::sizeHint() const {
  std::vector<ContextMenuItem> all;
  const auto* items = rows(all);
  int height = 2 * kPadding;
  int width = kMinWidth;
  const QFontMetricsF m(menu_font());
  if (items)
    for (const auto& item : *items) {
      height += item.separator ? kSeparatorHeight : kRowHeight;
      if (!item.separator) width = std::max(width, row_width(item, m) + 2 * kPadding);
    }
  // The cap applies to the box alone, so the widget is between 238 and 328 wide. Labels that need
  // more than the cap allows are elided in paint.
  width = std::min(width, kMaxWidth);
  return {width + 2 * kShadowSide, height + kShadowTop + kShadowBottom};
}

// Walks down the rows, as separators are shorter than items. If row 0 is an ordinary item, row 1
// starts at y = 8 + 4 + 32 = 44 and x = 14 + 4 = 18. An index past the end, or a list without
// rows, gives an empty rectangle. The width comes from sizeHint, not from the widget's present
// size.
QRectF MenuList::row_rect(size_t index) const {
  std::vector<ContextMenuItem> all;
  const auto* items = rows(all);
  double y = kShadowTop + kPadding;
  const double width = sizeHint().width() - 2 * kShadowSide - 2 * kPadding;
  if (!items) return {};
  for (size_t i = 0; i < items->size() && i <= index; ++i) {
    const double h = (*items)[i].separator ? kSeparatorHeight : kRowHeight;
    if (i == index) return {double(kShadowSide + kPadding), y, width, h};
    y += h;
  }
  return {};
}

// Draws the box and its rows and registers a hit box for each item as it goes, so what can be
// clicked matches what was last painted. The items are read once into `all`, and the references in
// the loop stay valid until the end.
void MenuList::paint(QPainter& p, framework::HitBoxList& boxes) {
  std::vector<ContextMenuItem> all;
  const auto* items = rows(all);
  const auto* state = view_ ? view_->context_menu() : nullptr;
  if (!items || !state) return;
  const ContainerStyle style = menu_container(view_->theme());
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(kShadowSide, kShadowTop, -kShadowSide, -kShadowBottom);
  paint_shadow(p, box, style);
  p.setPen(QPen(style.border, 1));
  p.setBrush(style.background);
  // Half a pixel inward centres the 1 px border on whole pixels, which keeps its straight sides
  // sharp.
  p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  // Presses on the container stop here and never reach the editor beneath.
  framework::HitBox container{box, submenu_ ? "editor-context-submenu" : "editor-context-menu", Qt::ArrowCursor};
  container.on_press = [](const framework::PointerEvent&) {};
  container.on_context_click = [](const framework::PointerEvent&) {};
  boxes.add(std::move(container));
  // The main list's highlight is worked out from the whole state by shown_highlight; the submenu
  // keeps its own index. Either one may be empty, and then no row is lit.
  const std::optional<size_t> shown = submenu_ ? state->submenu_highlighted : context_menu::shown_highlight(*state, all);
  const Theme& t = view_->theme();
  const QFont font = menu_font();
  p.setFont(font);
  const QFontMetricsF metrics(font);
  const QColor muted = color::to_qcolor(t.muted_foreground);
  for (size_t i = 0; i < items->size(); ++i) {
    const ContextMenuItem& item = (*items)[i];
    const QRectF row = row_rect(i);
    // A separator leaves the loop before save() and before any hit box is made, so the painter's
    // state stays balanced and a press there meets only the container's box.
    if (item.separator) {
      p.setPen(Qt::NoPen);
      p.setBrush(color::to_qcolor(t.border));
      p.drawRect(QRectF(row.left() + 7, row.top() + 4, row.width() - 14, 1));
      continue;
    }
    const bool lit = shown && *shown == i;
    const QColor text = item.danger ? color::to_qcolor(t.danger) : color::to_qcolor(t.foreground);
    p.save();
    // The opacity covers the background, icon, shortcut and label alike, until restore() at the
    // end of the row.
    if (!item.enabled) p.setOpacity(0.46);
    // A checked item keeps the background even when it is not highlighted. A danger item gets its
    // own colour at 9% of its alpha in place of the hover colour.
    if (lit || item.checked) {
      QColor bg = color::to_qcolor(t.hover_background);
      if (item.danger) {
        bg = color::to_qcolor(t.danger);
        bg.setAlphaF(bg.alphaF() * 0.09);
      }
      p.setPen(Qt::NoPen);
      p.setBrush(bg);
      p.drawRoundedRect(row, 4, 4);
    }
    if (lit && item.enabled && state->keyboard) {
      // The keyboard's focus ring: 2 px inside the row, so the row keeps its size.
      QColor ring = color::to_qcolor(t.accent);
      ring.setAlphaF(ring.alphaF() * 0.68);
      p.setPen(QPen(ring, 2));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(row.adjusted(1, 1, -1, -1), 4, 4);
    }
    const QRectF icon(row.left() + 9, row.center().y() - 8, 16, 16);
    // The check mark takes the place of the item's own icon, so a checked row needs no extra
    // column.
    const std::string_view name = item.checked ? std::string_view("check") : item.icon;
    if (!name.empty()) {
      const std::string path = "icons/" + std::string(name) + ".svg";
      components::paint_icon_path(p, path, icon.adjusted(0.5, 0.5, -0.5, -0.5), text);
    }
    // `right` moves leftwards as the chevron and the shortcut claim their room, and the label gets
    // the rest. For a row from 18 to 220 it starts at 211, falls to 189 after the chevron and to
    // 139 after a 30 px shortcut; the icon ends at 43, so the label runs from 51 to 139, 88 px.
    double right = row.right() - 9;
    if (!item.children.empty()) {
      components::paint_icon_path(p, "icons/chevron-right.svg", QRectF(right - 14, row.center().y() - 7, 14, 14), muted);
      right -= 14 + 8;
    }
    if (!item.shortcut.empty()) {
      const QString sc = QString::fromStdString(item.shortcut);
      const double w = metrics.horizontalAdvance(sc);
      p.setPen(muted);
      p.drawText(QRectF(right - w, row.top(), w, row.height()), Qt::AlignVCenter | Qt::AlignRight, sc);
      right -= w + 20;
    }
    p.setPen(text);
    const QRectF label(icon.right() + 8, row.top(), std::max(0.0, right - icon.right() - 8), row.height());
    p.drawText(label, Qt::AlignVCenter | Qt::AlignLeft,
               metrics.elidedText(QString::fromStdString(item.label), Qt::ElideRight, label.width()));
    p.restore();
    framework::HitBox hit{row, submenu_ ? "editor-context-child" : "editor-context-root",
                          item.enabled ? Qt::PointingHandCursor : Qt::ArrowCursor};
    // The index counts within this list, separators included, which is why the handlers also pass
    // `sub`. Disabled rows get the same handlers; run_context_menu_item decides by navigable()
    // whether a click does anything.
    hit.index = i;
    hit.text = QString::fromStdString(item.label);
    // The handlers outlive this paint call and may run after the view or the list is gone, so they
    // hold guarded pointers and copies instead of `this`.
    QPointer<KovaMark> view = view_;
    const bool sub = submenu_;
    QPointer<MenuList> self(this);
    hit.on_press = [](const framework::PointerEvent&) {};
    hit.on_context_click = [](const framework::PointerEvent&) {};
    hit.on_click = [view, i, sub] {
      if (view) view->run_context_menu_item(i, sub);
    };
    hit.on_move = [view, self, i, sub](const framework::PointerEvent& e) {
      // Window coordinates give moves over the main list and over the submenu one common origin,
      // so the menu state can compare them.
      if (view && self) view->context_menu_pointer(i, sub, self->mapTo(self->window(), e.position.toPoint()));
    };
    boxes.add(std::move(hit));
  }
}

namespace {

// The full-window layer under the menus: a press or a wheel anywhere outside them closes it.
class Shield final : public QWidget {
 public:
  Shield(KovaMark* view, QWidget* window) : QWidget(window), view_(view) {
    setObjectName("editor-context-shield");
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
  }

 protected:
  // The press is accepted whatever the button, so the one that closes the menu does not also move
  // the caret beneath. Other buttons than left and right are swallowed and leave the menu open.
  void mousePressEvent(QMouseEvent* e) override {
    e->accept();
    if ((e->button() == Qt::LeftButton || e->button() == Qt::RightButton) && view_) view_->close_context_menu();
  }
  void wheelEvent(QWheelEvent* e) override {
    e->accept();
    if (view_) view_->close_context_menu();
  }

 private:
  QPointer<KovaMark> view_;
};

// The overlay that holds the menu's keyboard focus. With the application's dispatcher in front,
// keys arrive as actions and key-down listeners; without it (a bare window) its own key events
// take the same road through the keymap, so each press reaches the menu once either way.
class Overlay final : public QWidget {
 public:
  // The overlay is transparent to the mouse, so although it spans the window, presses go to the
  // lists and the shield. StrongFocus is what allows it to hold the keyboard.
  Overlay(KovaMark* view, QWidget* window) : QWidget(window), view_(view) {
    setObjectName("editor-context-overlay");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  // Tab belongs to the menu, never to the focus chain.
  bool focusNextPrevChild(bool) override { return false; }
  void keyPressEvent(QKeyEvent* event) override {
    event->accept();
    const auto candidates = framework::candidate_keystrokes(event);
    if (candidates.empty() || !view_) return;
    // Without a dispatcher the candidates are tried in order and the first one with a binding
    // decides. A stroke bound to editor::MoveDown runs the handler set in open_context_menu_at,
    // which calls context_menu_key("down"). If nothing is bound, or the action is not handled, the
    // plain key name is passed on below.
    if (!framework::App::get().key_dispatcher()) {
      const framework::ContextStack stack = framework::context_stack(this);
      for (const auto& stroke : candidates) {
        const framework::KeyMatch m = framework::App::get().keymap().match({stroke}, stack);
        if (!m.binding) continue;
        if (framework::dispatch_action(this, framework::Action{m.binding->action, nullptr})) return;
        break;
      }
    }
    view_->context_menu_key(candidates.front().key);
  }

 private:
  QPointer<KovaMark> view_;
};

}  // namespace

QWidget* make_overlay(KovaMark* view, QWidget* window) { return new Overlay(view, window); }
QWidget* make_shield(KovaMark* view, QWidget* window) { return new Shield(view, window); }

}  // namespace context_menu_ui

ContextMenuUi::~ContextMenuUi() {
  // The frames own the lists; the overlay and the shield stand alone in the window's layers.
  for (QWidget* w : {static_cast<QWidget*>(sub_frame.data()), static_cast<QWidget*>(frame.data()), shield.data(),
                     overlay.data()})
    if (w) {
      // deleteLater waits for the event loop, so hiding makes the menu vanish at once. Deleting
      // directly would be wrong here: this can run inside an event handler of one of these very
      // widgets, such as a row's click or a press on the shield.
      w->hide();
      w->deleteLater();
    }
}

// ---- The view's side ----

bool KovaMark::accepts_edits() const {
  const auto& p = r_.projection;
  // Passing states count as well as the read-only setting: during a composition, a pointer drag or
  // a wait for the host, the catalogue is built with `editable` false.
  return editable() && !r_.composition && !p.marked && !p.pointer_active && !p.awaiting_host;
}

QPointF KovaMark::context_menu_position() const {
  // One pixel in from the caret's left and up from its bottom keeps the point inside the caret's
  // line, not on the edge of the next.
  if (auto c = caret_rectangle()) return QPointF(c->x() + 1, c->bottom() - 1);
  return framework::Surface::context_menu_position();
}

// The catalogue is rebuilt on each call, so painting, keys and clicks see the present undo state
// and settings. It needs context_ui_ to be set and is empty otherwise. `in` holds raw pointers
// into the menu state and the parsed window, so it must not outlive this call.
std::vector<ContextMenuItem> KovaMark::context_menu_items() const {
  if (!context_ui_) return {};
  const auto& p = r_.projection;
  context_menu::CatalogueInput in;
  in.target = &context_ui_->state.target;
  in.window = p.window_model ? p.window_model->parsed.get() : nullptr;
  in.editable = accepts_edits();
  in.objects = !p.read_only && primary_;
  in.hosted = !nested() && static_cast<bool>(sink_);
  in.can_undo = can_undo_;
  in.can_redo = can_redo_;
  in.language = std::string(i18n::interface_language());
  if (const auto* s = installed_settings()) {
    in.code_language = s->string_value("defaultCodeBlockLanguage");
    in.diagram_type = s->string_value("defaultDiagramType");
  } else {
    in.diagram_type = "flowchart";
  }
  if (const auto* labels = framework::App::get().try_global<context_menu::ShortcutLabels>()) in.shortcut_label = labels->label;
  return context_menu::editor_command_catalogue(in);
}

void KovaMark::open_context_menu_at(float x, float y) {
  auto& p = r_.projection;
  // The menu does not open in the middle of a composition, a drag or a wait for the host, when the
  // selection it would record is still in motion.
  if (r_.composition || p.marked || p.pointer_active || host_holds() || p.awaiting_host) return;
  if (!p.window_model || !p.window_model->text) return;
  const auto model = p.window_model;
  const std::string& text = *model->text;
  const uint64_t ws = model->identity.window_start;
  if (!layout_cache_matches_model()) prepaint();
  // What lies under the press: an embedded object, else the text, else the caret.
  std::optional<uint64_t> u;
  // Checked again because prepaint may not have produced a matching layout. object_at takes
  // coordinates relative to the text bounds, point_to_offset the view's own.
  if (layout_cache_matches_model() && r_.render_tree && r_.bounds)
    u = r_.render_tree->object_at(x - r_.bounds->x, y - r_.bounds->y);
  if (!u) u = point_to_offset(x, y);
  // `u` is relative to the window, while head is a document offset. With a window of 500 bytes
  // starting at 1000, a head of 1200 gives 200, and one of 1800 is clamped to 1500 and gives 500.
  if (!u) u = std::clamp<uint64_t>(p.head, ws, ws + text.size()) - ws;
  *u = std::min<uint64_t>(*u, text.size());
  // The caret rule.
  if (!context_menu::keeps_selection(p.anchor, p.head, ws + *u)) select_to_offset(*u, false);
  if (r_.quick_insert) drop_quick_insert();
  close_completion();
  if (r_.node_menu_open) r_.node_menu_open = false;
  if (r_.table_size_picker_open) r_.close_table_size_picker();
  if (image_form_) close_image_form(false);
  if (code_panel_) close_code_language_panel();
  ContextTarget target;
  target.identity = identity();
  // Recorded after the caret rule has possibly moved the selection. run_context_menu_item compares
  // these values with the live ones, so taking them earlier would make a fresh menu look stale.
  target.anchor = p.anchor;
  target.head = p.head;
  target.x = x;
  target.y = y;
  target.hit = *u;
  const bool selection = p.anchor != p.head;
  if (!p.read_only && primary_ && model->parsed)
    context_menu::detect_target(*model->parsed, *u, ws + *u, selection, target);
  else
    target.kind = selection ? ContextTarget::Kind::Selection : ContextTarget::Kind::Caret;
  // A menu that is still open is torn down first, through the destructor of ContextMenuUi.
  context_ui_.reset();
  auto ui = std::make_unique<ContextMenuUi>();
  ui->state.target = std::move(target);
  ui->state.last_x = x;
  ui->state.last_y = y;
  ui->cell = std::make_shared<std::optional<QRectF>>();
  // Must come before the lists are made: a MenuList asks the view for its items as soon as it is
  // measured, and the view returns none without context_ui_.
  context_ui_ = std::move(ui);
  QWidget* top = window();
  QPointer<KovaMark> self(this);
  // The overlay: keys and focus, over the whole window, passing the pointer through.
  QWidget* overlay = context_menu_ui::make_overlay(this, top);
  framework::set_key_context(overlay, "EditorContextMenu");
  static constexpr std::pair<const char*, const char*> kKeys[] = {
      {"editor::MoveUp", "up"},          {"editor::MoveDown", "down"},    {"editor::MoveLeft", "left"},
      {"editor::MoveRight", "right"},    {"editor::MoveLineStart", "home"}, {"editor::MoveLineEnd", "end"},
      {"editor::Newline", "enter"},      {"editor::Indent", "tab"},       {"kova_mark::Dismiss", "escape"},
  };
  // Turns editor actions back into the key names that menu_key knows, so rebound keys work in the
  // menu too. Returning true keeps the action from going on to the editor.
  for (const auto& [action, key] : kKeys)
    framework::on_action(overlay, action, [self, key = std::string(key)](const framework::Action&) {
      if (self) self->context_menu_key(key);
      return true;
    });
  // Every other key reaches the menu by its name and goes no further.
  framework::on_key_down(overlay, [self](const framework::KeyDown& k) {
    if (self && !k.candidates.empty()) self->context_menu_key(k.candidates.front().key);
    return true;
  });
  framework::overlays_of(top).add(overlay, framework::deferred_layer(8), true);
  overlay->show();
  // Added before the list's frame, since the shield covers the whole window and has to lie under
  // the menu for the rows to get their presses.
  QWidget* shield = context_menu_ui::make_shield(this, top);
  framework::overlays_of(top).add(shield, framework::deferred_layer(8), true);
  shield->show();
  auto* list = new context_menu_ui::MenuList(this, false);
  // Moves the widget out by its shadow margin so that the visible corner, not the widget's, meets
  // the press. A press at (200, 120) in the window gives an anchor of (186, 112).
  const QPointF anchor = QPointF(mapTo(top, QPoint(0, 0))) + QPointF(x, y) -
                         QPointF(context_menu_ui::kShadowSide, context_menu_ui::kShadowTop);
  context_ui_->overlay = overlay;
  context_ui_->shield = shield;
  context_ui_->list = list;
  context_ui_->frame = object_ui::overlay_frame("editor-context-enter", anchor, nullptr, list,
                                               components::motion::reduce_motion(), top);
  overlay->setFocus(Qt::OtherFocusReason);
  send(host::ev::ContextMenuOpened{});
  update();
}

void KovaMark::close_context_menu() {
  if (!context_ui_) return;
  // Read before the reset, because hiding the overlay takes its focus away. The view takes the
  // focus back only if the menu had it, so closing does not pull it from another widget.
  const bool had_focus = context_ui_->overlay && context_ui_->overlay->hasFocus();
  context_ui_.reset();
  if (had_focus) setFocus(Qt::OtherFocusReason);
  update();
}

// Brings the widgets into line with the state after a key, a move or a click. If the open parent
// changes from row 2 to row 5, the old submenu frame goes and the new one is made in the same
// call; with no change the lists are only repainted.
void KovaMark::sync_context_menu() {
  if (!context_ui_) return;
  ContextMenuUi& ui = *context_ui_;
  const auto items = context_menu_items();
  const auto& s = ui.state;
  const bool want_sub = s.submenu && *s.submenu < items.size() && !items[*s.submenu].children.empty();
  if (!want_sub || ui.sub_for != s.submenu) {
    if (ui.sub_frame) {
      ui.sub_frame->hide();
      ui.sub_frame->deleteLater();
    }
    // Cleared by hand, because the frame still exists until deleteLater takes effect. A guarded
    // pointer would stay set, and the check below would not build the new submenu.
    ui.sub_frame = nullptr;
    ui.sub = nullptr;
    ui.sub_for.reset();
    *ui.cell = std::nullopt;
  }
  if (want_sub && !ui.sub_frame && ui.list) {
    QWidget* top = window();
    // The parent row's rectangle in the window: the submenu goes beside it.
    const QRectF row = ui.list->row_rect(*s.submenu);
    // row_rect is relative to the list. A row at (18, 44) in a list whose origin is (186, 112)
    // lies at (204, 156) in the window, and the cell handed to the frame is shifted by the margin
    // to (190, 148).
    const QPoint origin = ui.list->mapTo(top, QPoint(0, 0));
    *ui.cell = row.translated(origin);
    auto* sub = new context_menu_ui::MenuList(this, true);
    const QPointF anchor = QPointF(mapTo(top, QPoint(0, 0))) + QPointF(s.target.x, s.target.y);
    // The frame puts the list's own edge beside the row; its shadow margin is inside the list.
    auto cell = std::make_shared<std::optional<QRectF>>(
        QRectF(row.translated(origin)).adjusted(-context_menu_ui::kShadowSide, -context_menu_ui::kShadowTop,
                                                 -context_menu_ui::kShadowSide, -context_menu_ui::kShadowTop));
    ui.sub = sub;
    ui.sub_frame = object_ui::overlay_frame("editor-context-sub-enter", anchor, cell, sub,
                                            components::motion::reduce_motion(), top);
    ui.sub_for = s.submenu;
  }
  if (ui.list) ui.list->update();
  if (ui.sub) ui.sub->update();
}

void KovaMark::context_menu_key(const std::string& key) {
  if (!context_ui_) return;
  const auto items = context_menu_items();
  // menu_key updates the state and reports what is left to do. Closing and running return at once,
  // as they can destroy context_ui_, which the rest of this method reads.
  const auto step = context_menu::menu_key(context_ui_->state, items, key);
  if (step.close) return close_context_menu();
  if (step.run) return run_context_menu_item(step.run->index, step.run->in_submenu);
  sync_context_menu();
  // A list taller than the window scrolls inside its frame: the highlighted row comes into sight.
  auto reveal = [](context_menu_ui::MenuList* list, std::optional<size_t> row) {
    if (!list || !row) return;
    for (QWidget* w = list->parentWidget(); w; w = w->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(w)) {
        const QRect r = list->row_rect(*row).toAlignedRect();
        // The margin is counted from the row's centre: 32 / 2 + 4 = 20 px up and down shows the
        // whole row and the list's padding.
        area->ensureVisible(r.center().x(), r.center().y(), 0, r.height() / 2 + context_menu_ui::kPadding);
        return;
      }
  };
  const auto& s = context_ui_->state;
  // Comes after sync_context_menu, since a submenu opened by this key has no list to scroll until
  // then.
  if (step.scroll_main) reveal(context_ui_->list, s.highlighted);
  if (step.scroll_sub) reveal(context_ui_->sub, s.submenu_highlighted);
  update();
}

void KovaMark::context_menu_pointer(size_t row, bool in_submenu, QPointF at) {
  if (!context_ui_) return;
  const auto items = context_menu_items();
  // False means the move changed nothing, so the lists are not synced or repainted for each pixel
  // the pointer travels.
  if (!context_menu::pointer_over(context_ui_->state, items, row, in_submenu, static_cast<float>(at.x()),
                                  static_cast<float>(at.y())))
    return;
  sync_context_menu();
  update();
}

void KovaMark::run_context_menu_item(size_t index, bool in_submenu) {
  if (!context_ui_) return;
  const auto items = context_menu_items();
  const ContextMenuItem* item = context_menu::item_at(context_ui_->state, items, index, in_submenu);
  if (!item || !context_menu::navigable(*item)) return;
  // A parent row opens its submenu and the menu stays. From the keyboard the first navigable child
  // is highlighted, so index 1 if child 0 is not navigable; with the pointer no child is lit until
  // it moves there.
  if (!item->children.empty()) {
    auto& s = context_ui_->state;
    s.submenu = index;
    s.highlighted = index;
    s.submenu_highlighted.reset();
    if (s.keyboard)
      for (size_t i = 0; i < item->children.size(); ++i)
        if (context_menu::navigable(item->children[i])) {
          s.submenu_highlighted = i;
          break;
        }
    if (context_ui_->overlay) context_ui_->overlay->setFocus(Qt::OtherFocusReason);
    sync_context_menu();
    update();
    return;
  }
  context_menu::ContextMenuAction action = item->action;
  // Copied because the target lives in context_ui_, which the next line destroys. The menu is gone
  // and the view focused before the action runs, so an action that takes the focus itself can keep
  // it.
  context_menu::ContextTarget target = context_ui_->state.target;
  context_ui_.reset();
  setFocus(Qt::OtherFocusReason);
  update();
  const auto& p = r_.projection;
  // The action applies only to the window and selection the menu was opened on. If it opened with
  // the head at 135 and the head is now 140, the user gets the stale status and nothing runs.
  if (target.identity != identity() || target.anchor != p.anchor || target.head != p.head)
    return emit_status(EditWindowError::stale());
  run_context_action(std::move(action), std::move(target));
}

}  // namespace kova::editor_view
