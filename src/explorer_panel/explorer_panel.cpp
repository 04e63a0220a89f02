/*
 * Draws the folder tree and turns mouse, wheel and keyboard input on it into calls on the
 * explorer. Each render goes through render_panel to sync, which applies the pending scroll, focus
 * and menu requests in ExplorerState, places the search and name fields, and asks for a repaint
 * only when a snapshot of the visible state has changed. Painting builds one shared frame and runs
 * the region painters from back to front; they also register the hit boxes whose callbacks change
 * that state and request the next render. Scrolling, inline editing and hit boxes share one
 * numbering: item 0 is the root and row i is item i + 1. Row drags are offered each move and
 * release before the other handlers.
 */
#include "explorer_panel/explorer_panel.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "components/icons.h"
#include "components/loading_spinner.h"
#include "framework/element_curves.h"
#include "framework/focus.h"
#include "framework/focus_ring.h"
#include "components/row_label.h"
#include "components/text_field_view.h"
#include "components/widgets.h"
#include "explorer_panel/explorer.h"
#include "framework/app.h"
#include "framework/dispatch.h"
#include "framework/menu_keys.h"
#include "framework/overlay.h"
#include "framework/task.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "i18n/ui_qtext.h"
#include "themes/color.h"
#include "themes/transition.h"
#include "tree_drag/overlays.h"
#include "tree_drag/path_drag.h"
#include "tree_drag/tree_drag.h"

namespace kova::explorer_panel {

namespace fs = std::filesystem;
using folder_tree::path_key;

namespace {

// Item n starts at kPanelTop + n × kPanelItem + scroll_offset, so item 3 of an unscrolled tree
// starts at 94. The inline field, the drag geometry and the scroll limits depend on the same two
// numbers.
constexpr float kPanelItem = 30;
constexpr float kPanelTop = 4;
const QColor kPanelHover(128, 128, 128, 20);

QColor panel_color(const Hsla& c) { return color::to_qcolor(c); }

// Control characters shown as spaces.
QString panel_label(const std::string& name) {
  QString s = QString::fromStdString(name);
  // Replacement is one for one, so "a" and "b" with a line break between them become "a b" on a
  // single line and the length stays the same.
  for (auto& c : s)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QChar(' ');
  return s;
}

// The context menu's list: one 29 px item per entry.
class ExplorerMenuSurface : public framework::Surface {
 public:
  ExplorerMenuSurface(QPointer<Explorer> ws, std::vector<TreeMenuItem> items, fs::path path, float width,
                      QWidget* parent)
      : Surface(parent), ws_(std::move(ws)), items_(std::move(items)), path_(std::move(path)) {
    framework::set_element_id(this, "tree-context-menu");
    // 29 px per item plus 5 px above and below: six items make 184 px. The rows in paint start at
    // 5 to match.
    setFixedSize(static_cast<int>(width), static_cast<int>(items_.size() * 29 + 10));
  }

 protected:
  void paint(QPainter& p, framework::HitBoxList& boxes) override {
    // The box, its border and its shadow are the popover's frame.
    const Theme t = theme::current();
    QFont f = font();
    f.setPixelSize(13);
    p.setFont(f);
    for (size_t i = 0; i < items_.size(); ++i) {
      const QRectF r(1, 5 + 29.0 * i, width() - 2, 29);
      // Once the arrow keys have set a row it alone is lit, so the pointer resting on another item
      // doesn't light a second one.
      const bool lit = keyboard_row_ ? *keyboard_row_ == i : hovered_id() == "tree-menu-item" && hovered_index() == i;
      if (lit) p.fillRect(r, panel_color(t.hover_background));
      p.setPen(panel_color(t.foreground));
      const QString label = i18n::ui_qtext(items_[i].key);
      p.drawText(r.adjusted(14, 0, -14, 0), Qt::AlignVCenter | Qt::AlignLeft, label);
      framework::HitBox box{r, "tree-menu-item", Qt::PointingHandCursor, {}, nullptr};
      // The items share one id, so the index is what tells them apart in hovered_index.
      box.index = i;
      box.text = label;
      box.on_hover = [this](bool in) {
        // The pointer takes the highlight over from the keys.
        if (in) keyboard_row_.reset();
        update();
      };
      box.on_click = [this, i] { run(i); };
      boxes.add(std::move(box));
    }
  }

 public:
  // The menu's keys while it is open: the highlight, running a row, Escape.
  void take_keys(framework::Popover* pop) {
    QPointer<framework::Popover> weak_pop(pop);
    framework::take_menu_keys(this, [this, weak_pop](const std::string& key) {
      // If no key has moved the highlight yet, stepping starts from the item under the pointer, so
      // Down goes to the one below it.
      std::optional<size_t> from = keyboard_row_;
      if (!from && hovered_id() == "tree-menu-item") from = hovered_index();
      const auto step = framework::menu_key_step(key, from, items_.size());
      using K = framework::MenuKeyStep::Kind;
      if (step.kind == K::Moved) {
        keyboard_row_ = step.row;
        update();
      } else if (step.kind == K::Run) {
        run(*step.row);
      } else if (step.kind == K::Close && weak_pop) {
        weak_pop->close_popover();
      }
      // Only keys that meant something to the menu are reported as used; the others stay available
      // to whoever handles them next.
      return step.kind != K::None;
    });
  }

 private:
  void run(size_t i) {
    if (!ws_ || i >= items_.size()) return;
    // Action, path and explorer are copied to locals first. Clearing tree_menu makes the next sync
    // close this menu, and the action may do anything, so nothing after this point reads the
    // surface's own members.
    const TreeAction action = items_[i].action;
    QPointer<Explorer> ws = ws_;
    const fs::path path = path_;
    ws->state().tree_menu.reset();
    ws->run_tree_action(action, path);
  }

  std::optional<size_t> keyboard_row_;
  QPointer<Explorer> ws_;
  std::vector<TreeMenuItem> items_;
  fs::path path_;
};

}  // namespace

ExplorerPanel* Explorer::render_panel(float width, QWidget* parent) {
  // The panel is built on the first render and reused afterwards, so `parent` matters only the
  // first time.
  if (!panel_) panel_ = new ExplorerPanel(*this, parent);
  panel_->sync(width);
  return panel_;
}

ExplorerPanel* Explorer::panel() const { return panel_; }

tree_drag::TreeDrag& Explorer::tree_drag() {
  // Created on first use and then kept, so the panel's ListDrag and the row painters work on the
  // same drag state.
  if (!tree_drag_) tree_drag_ = std::make_shared<tree_drag::TreeDrag>(framework::App::get().clock());
  return *tree_drag_;
}

ExplorerPanel::ExplorerPanel(Explorer& explorer, QWidget* parent) : Surface(parent), explorer_(&explorer) {
  framework::set_element_id(this, "tree-viewport");
  setMouseTracking(true);
  // ListDrag knows nothing of the explorer: it asks for rows, geometry and permission through
  // these callbacks. Those that touch the explorer test it first, because the panel can outlast
  // it.
  tree_drag::ListDrag::Owner owner;
  owner.rows = [this] { return explorer_ ? explorer_->tree_drag_rows() : std::vector<tree_drag::TreeDragRow>{}; };
  owner.generation = [this]() -> std::uint64_t { return explorer_ ? explorer_->tree_drag_generation() : 0; };
  // The window owns the drag's start: it takes the rows shown when the drag begins.
  owner.started = [this](const tree_drag::PathDragPayload& entry) {
    if (explorer_) explorer_->host().refresh_tree_rows(entry);
  };
  owner.content_point = [this](QPointF at) { return drag_content_point(at); };
  // The drop's answer is move_tree_entry's, so true only says that the move was accepted. Without
  // a tree the drop is refused.
  owner.drop = [this](const tree_drag::PathDragPayload& source, const tree_drag::DropPlan& plan) {
    if (!explorer_ || !explorer_->state().tree) return false;
    return explorer_->move_tree_entry(source.path, plan);
  };
  // While a rename or move of this window runs, drops are ignored.
  owner.busy = [this] { return explorer_ && !explorer_->state().busy_paths.empty(); };
  owner.changed = [this] {
    if (explorer_) explorer_->services().redraw();
  };
  list_drag_ = std::make_unique<tree_drag::ListDrag>(this, explorer.tree_drag(), std::move(owner));
  setMinimumHeight(0);
  // The ring follows the keyboard in and out.
  framework::on_focus_within(this, [this](bool) { update(); });
  // The tree's keyboard focus is the speed-search field, collapsed to 1 px while idle.
  search_field_ = new components::text_field::TextFieldView({}, this);
  framework::set_element_id(search_field_, "tree-search-field");
  search_field_->field().style().bare = true;
  QPointer<Explorer> weak(&explorer);
  auto* field = search_field_;
  field->field().events
      .subscribe(this,
                 [weak, field](const components::text_field::TextFieldEvent& ev) {
                   // While the field has a marked range, its events are ignored here and its keys
                   // are ignored below, so unfinished input doesn't reach the search.
                   if (!weak || field->field().marked_range()) return;
                   using K = components::text_field::TextFieldEvent;
                   if (ev.kind == K::Changed) {
                     // sync_search_field writes the explorer's text into this field, which can
                     // come back as a change. Comparing first keeps that echo from starting the
                     // search again.
                     if (field->field().text() != weak->state().tree_search_text) {
                       weak->set_tree_search_text(field->field().text());
                     }
                   } else if (ev.kind == K::Submit) {
                     weak->activate_tree_cursor();
                   } else {
                     weak->clear_tree_search();
                   }
                 })
      .detach();
  // The tree's keys come before the field's own bindings.
  framework::on_key_down(
      field,
      [weak, field](const framework::KeyDown& k) {
        // Only keys that come from the search field itself count, so typing in the inline name
        // field, another child of the panel, never drives the tree.
        if (!weak || k.candidates.empty() || k.origin != field || field->field().marked_range()) return false;
        const auto& stroke = k.candidates[0];
        // Combinations with Ctrl, Alt or Super are left to other bindings; Shift is passed on as a
        // modifier.
        if (stroke.ctrl || stroke.alt || stroke.super) return false;
        Qt::KeyboardModifiers mods = stroke.shift ? Qt::ShiftModifier : Qt::NoModifier;
        if (stroke.key == "tab") {
          weak->clear_tree_search();
          field->nextInFocusChain()->setFocus(Qt::TabFocusReason);
          return true;
        }
        // A key the tree has no use for returns false and goes on to the field, which is how
        // ordinary letters become search text.
        const bool consumed = weak->handle_tree_search_key(stroke.key, mods);
        if (consumed) weak->services().redraw();
        return consumed;
      },
      framework::Phase::Capture);
}

void ExplorerPanel::sync_search_field(float width) {
  auto& e = explorer_->state();
  // Written only when the two differ, so the field isn't reset on every render while the user
  // types in it.
  if (search_field_->field().text() != e.tree_search_text) search_field_->field().set_text(e.tree_search_text);
  // This is the same condition paint_speed_search uses for the frame. The two must agree, or the
  // field would show without its box or the box without its field.
  const bool open = e.tree && (!e.tree_search_query.empty() || e.speed_search_engaged);
  if (open) {
    const float fw = std::min(std::max(width - 24, 0.0f), 220.0f);
    // The frame starts at x 12; 26 px on the left go to the icon and 40 on the right to the
    // counter. In a 300 px panel the frame is 220 wide and the field 154. In a 60 px panel the sum
    // is negative and the field stays at 1 px.
    search_field_->setGeometry(12 + 26, 9, std::max(static_cast<int>(fw) - 26 - 40, 1), 24);
  } else {
    search_field_->setGeometry(20, 14, 1, 26);
  }
  // Collapsed, the field stays focusable and takes the first typed character, unseen.
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(search_field_->graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(search_field_);
    search_field_->setGraphicsEffect(effect);
  }
  effect->setOpacity(open ? 1.0 : 0.0);
  // Without a tree the field is hidden, so it can't hold the keyboard.
  search_field_->setVisible(e.tree.has_value());
}

void ExplorerPanel::abandon_drop() { list_drag_->abandon_drop(); }

void ExplorerPanel::finish_drop() {
  // Same check as in paint, made here because a drop may finish before the next paint. The list
  // has to know the new rows before its drop is let go.
  if (explorer_ && explorer_->state().tree && explorer_->state().tree->rows.get() != drag_snapshot_) {
    drag_snapshot_ = explorer_->state().tree->rows.get();
    list_drag_->rows_changed();
  }
  list_drag_->abandon_drop();
}

std::optional<QRectF> ExplorerPanel::inline_field_rect(float width) const {
  const auto& e = explorer_->state();
  if (!e.inline_edit || !e.tree) return std::nullopt;
  const std::string key = path_key(e.inline_edit->target);
  const auto& rows = *e.tree->rows;
  std::optional<size_t> item;
  uint64_t depth = 1;
  if (e.inline_edit->kind == explorer_actions::InlineEditKind::Rename) {
    for (size_t i = 0; i < rows.size(); ++i) {
      if (path_key(rows[i].node->path) != key) continue;
      // Row i is item i + 1, since the root row comes first.
      item = i + 1;
      depth = rows[i].depth;
      break;
    }
  } else if (auto create = explorer_->inline_create_row()) {
    item = *create;
    // The create row's item is its folder's row index + 2, so subtracting 2 gives the folder
    // itself, and the new entry sits one level deeper. Item 1 belongs to the root and has depth 1.
    depth = *create == 1 ? 1 : rows[*create - 2].depth + 1;
  }
  if (!item) return std::nullopt;
  const float top = kPanelTop + kPanelItem * static_cast<float>(*item) + e.scroll_offset;
  // Left inset, indent, icon offset, icon width and a small gap. At depth 1 that is 79; in a 260
  // px panel the field is then 169 wide, and it never gets narrower than 40.
  const float left = 8 + 12 * static_cast<float>(depth) + 42 + 13 + 4;
  return QRectF(left, top + 3, std::max(width - 12 - left, 40.0f), 24);
}

void ExplorerPanel::sync_inline_field(float width) {
  auto& e = explorer_->state();
  if (!e.inline_edit || !e.inline_edit->field) return;
  auto* field = e.inline_edit->field.get();
  // Every frame: a language switched while the editor is open reaches its placeholder too.
  field->field().set_placeholder(i18n::ui_text("tree.name"));
  // A field opened before the panel existed has another parent. Qt hides a widget when its parent
  // changes, so it has to be shown and focused again.
  if (field->parentWidget() != this) {
    field->setParent(this);
    field->show();
    field->setFocus(Qt::OtherFocusReason);
  }
  if (auto r = inline_field_rect(width)) {
    field->setGeometry(r->toRect());
    field->show();
    field->raise();
  } else {
    // With its row collapsed or gone there is no position for the field, so it is hidden rather
    // than left over some other row.
    field->hide();
  }
}

void ExplorerPanel::mousePressEvent(QMouseEvent* event) {
  // A press beside the inline field leaves it: the tree takes the keyboard back.
  if (explorer_) {
    auto& e = explorer_->state();
    // Moving the focus fires the field's focus handler, which cancels the edit. This happens
    // before the press is passed on, so the click acts on a tree without an open editor.
    if (e.inline_edit && e.inline_edit->field && e.inline_edit->field->hasFocus()) {
      search_field_->setFocus(Qt::MouseFocusReason);
    }
  }
  Surface::mousePressEvent(event);
}

ExplorerPanel::~ExplorerPanel() {
  // The open menu goes with the panel. deleteLater leaves its destruction to the event loop, so a
  // handler of the menu that is still running can finish.
  if (menu_) menu_->deleteLater();
}

float ExplorerPanel::viewport_height() const { return static_cast<float>(height()); }

float ExplorerPanel::rows_origin_y() const {
  // The top of row 0, one item below the root row: 34 when unscrolled, 4 after scrolling down by
  // one item.
  return kPanelTop + kPanelItem + (explorer_ ? explorer_->state().scroll_offset : 0);
}

std::vector<tree_drag::TreeDragRow> Explorer::tree_drag_rows() const {
  std::vector<tree_drag::TreeDragRow> out;
  if (!state().tree) return out;
  const auto& rows = *state().tree->rows;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back({r.node->path, r.node->path, r.depth, r.node->is_folder});
  return out;
}

std::uint64_t Explorer::tree_drag_generation() const {
  if (!state().tree) return 0;
  // The address of the row list serves as its generation: a new list means new rows. This relies
  // on the tree replacing the list instead of editing it in place, which would go unseen.
  return reinterpret_cast<std::uintptr_t>(state().tree->rows.get());
}

std::optional<QPointF> ExplorerPanel::drag_content_point(QPointF at) const {
  if (!rect().contains(at.toPoint())) return std::nullopt;
  // The result is measured from row 0 without the 8 px inset. With a scroll offset of -30 the rows
  // begin at y 4, so a pointer at (20, 100) gives (12, 96), which lies in row 3.
  return QPointF(at.x() - 8, at.y() - rows_origin_y());
}

void ExplorerPanel::resizeEvent(QResizeEvent* event) {
  Surface::resizeEvent(event);
  // The explorer keeps its own copy of the height, so it is renewed on each resize as well as on
  // each sync.
  if (explorer_) explorer_->state().viewport_height = viewport_height();
}

void ExplorerPanel::scroll_to_item(size_t item) {
  auto& e = explorer_->state();
  const float h = viewport_height();
  const float top = kPanelTop + kPanelItem * static_cast<float>(item);
  // An item above the view is brought to 4 px below the top edge: item 5 starts at 154, so its
  // offset becomes -150.
  if (top + e.scroll_offset < 0) e.scroll_offset = -top + kPanelTop;
  // An item below the view ends 9 px above the bottom edge. In a 400 px view item 20 starts at
  // 604, so the offset becomes -243 and the item ends at 391.
  if (top + kPanelItem + e.scroll_offset > h) e.scroll_offset = h - top - kPanelItem - 9;
  const size_t items = 1 + (e.tree ? e.tree->rows->size() : 0) + (explorer_->inline_create_row() ? 1 : 0);
  // 26 px of free space follow the last item. Twenty-one items in a 400 px view make 656 px of
  // content, so the offset stays between -256 and 0. wheelEvent and paint_scrollbar use the same
  // sum and have to change together with this one.
  const float m = std::max(static_cast<float>(items) * kPanelItem + 26 - h, 0.0f);
  e.scroll_offset = std::clamp(e.scroll_offset, -m, 0.0f);
}

void ExplorerPanel::sync(float width) {
  if (!explorer_) return;
  setFixedWidth(static_cast<int>(width));
  auto& e = explorer_->state();
  e.viewport_height = viewport_height();
  // Scrolling comes first, because the inline field's position is computed from the scroll offset.
  // The request is cleared so that it acts once and doesn't fight the user's own scrolling.
  if (e.scroll_request) {
    scroll_to_item(*e.scroll_request);
    e.scroll_request.reset();
  }
  sync_search_field(width);
  sync_inline_field(width);
  // This comes after sync_search_field, which makes the field visible; a hidden widget couldn't
  // take the keyboard now. The flag is cleared first, so one request moves the focus once.
  if (e.focus_requested) {
    e.focus_requested = false;
    search_field_->setFocus(Qt::OtherFocusReason);
  }
  sync_menu();
  // Every render of the window comes here; the tree repaints only when what it shows changed,
  // and on every frame while a motion of its own runs (a drag follows the pointer).
  if (animating_ || !painted_ || drag_running() || view() != *painted_) update();
}

bool ExplorerPanel::drag_running() {
  auto& drag = explorer_->tree_drag();
  // The drag can still be animating after it has stopped being active, for instance while rows
  // settle, so both are asked.
  return drag.active() || drag.is_animating();
}

ExplorerPanel::View ExplorerPanel::view() {
  // This snapshot is what sync compares to decide on a repaint. If paint starts to read another
  // piece of state, it belongs here too, or a change to it alone may leave the old picture on
  // screen.
  View v;
  v.size = size();
  // The position in the window counts because paint_rows hands it to the row layer: the panel can
  // move without changing size.
  v.in_window = window() ? mapTo(window(), QPoint()) : QPoint();
  v.theme = theme::current();
  v.language = std::string(i18n::interface_language());
  v.font = font();
  v.hovered_id = hovered_id();
  v.hovered_index = hovered_index();
  v.reduce_motion = components::motion::reduce_motion();
  if (!explorer_) return v;
  auto& e = explorer_->state();
  auto& host = explorer_->host();
  v.host_reduced_motion = explorer_->reduced_motion();
  v.has_tree = e.tree.has_value();
  if (!e.tree) return v;
  v.rows = e.tree->rows;
  v.root_label = e.tree->root_label();
  v.root_loading = e.tree->is_loading(e.tree->root);
  v.scroll_offset = e.scroll_offset;
  v.hover = e.tree_hover;
  v.cursor = e.tree_cursor;
  v.cursor_shown = e.tree_cursor_shown;
  v.keyboard = framework::has_focus_within(this);
  v.active = host.active_document_path();
  v.preview = host.preview_document_path();
  v.search_index = e.tree_search_index;
  v.matches = e.tree_search_matches;
  v.reveal = static_cast<int>(e.reveal.kind);
  v.reveal_target = e.reveal.target;
  v.search_query = e.tree_search_query;
  v.search_text = e.tree_search_text;
  v.search_engaged = e.speed_search_engaged;
  // The opacity depends on the current time, so a fading scrollbar makes the snapshot differ from
  // one render to the next.
  v.scrollbar_opacity = tree_scrollbar_opacity(e.scrollbar, framework::App::get().clock().now());
  if (e.inline_edit) {
    v.inline_target = e.inline_edit->target;
    v.inline_kind = static_cast<int>(e.inline_edit->kind);
    // The create row pushes the rows below it down, so its position is part of the picture along
    // with the edit's target and kind.
    v.create_row = explorer_->inline_create_row();
  }
  return v;
}

void ExplorerPanel::paintEvent(QPaintEvent* event) {
  Surface::paintEvent(event);
  // Taken after the paint: it may settle a finished motion.
  painted_ = view();
}

void ExplorerPanel::sync_menu() {
  auto& e = explorer_->state();
  // e.tree_menu decides and the popover follows it: a set value opens one, a cleared value closes
  // it.
  if (!e.tree_menu) {
    if (menu_) {
      auto* m = menu_.data();
      // Cleared before close(), so the on_closed callback finds that menu_ is no longer its
      // popover and leaves state and focus to this branch.
      menu_ = nullptr;
      // The keyboard goes back where it was unless the row run took it (a rename's field).
      const QWidget* focus = QApplication::focusWidget();
      // Read before closing, because afterwards the focus would no longer tell whether the menu
      // had held it.
      const bool had_focus = focus && (focus == m || m->isAncestorOf(focus));
      m->close();
      m->deleteLater();
      if (had_focus && menu_focus_before_) menu_focus_before_->setFocus(Qt::PopupFocusReason);
    }
    return;
  }
  if (menu_) return;
  const TreeMenu& tm = *e.tree_menu;
  const bool favorite = tm.is_folder && explorer_->host().is_favorite_folder(tm.path);
  auto items = tree_menu_items(tm.is_folder, tm.is_root, favorite);
  QWidget* window = this->window();
  // The stored point is in window coordinates, as context_menu_handler recorded it, and is mapped
  // back to the panel, which the popover takes as its anchor widget. A 1 × 1 rectangle there
  // stands for the pointer.
  const QPointF at = mapFrom(window, QPointF(tm.x, tm.y).toPoint());
  auto* pop = new framework::Popover(window, this, QRectF(at, QSizeF(1, 1)));
  menu_content_ = new ExplorerMenuSurface(explorer_, std::move(items), tm.path,
                                          tree_menu_width(i18n::interface_language()), pop);
  framework::set_element_id(pop, "tree-menu-enter");
  pop->set_frame(components::floating_menu_frame());
  pop->set_entrance(explorer_->reduced_motion());
  pop->set_content(menu_content_);
  QPointer<Explorer> ws = explorer_;
  QPointer<framework::Popover> weak_pop(pop);
  // Remembered before open(), which may move the focus into the menu.
  menu_focus_before_ = QApplication::focusWidget();
  pop->on_closed([ws, weak_pop, this] {
    // This handles a popover that closes by itself, for example on Escape. Then the state must be
    // cleared here, or the next sync would open the menu again.
    if (ws && menu_ == weak_pop) {
      if (weak_pop->closed_with_focus() && menu_focus_before_) menu_focus_before_->setFocus(Qt::PopupFocusReason);
      ws->state().tree_menu.reset();
      ws->host().set_tree_menu_target(std::nullopt);
      menu_ = nullptr;
      ws->services().redraw();
    }
  });
  menu_ = pop;
  pop->open();
  // The hit boxes are built right after opening, so the items can be hit without waiting for the
  // menu's first paint.
  static_cast<framework::Surface*>(menu_content_)->rebuild_hit_boxes();
  static_cast<ExplorerMenuSurface*>(menu_content_)->take_keys(pop);
}

// What one paint of the tree reads once and what its region painters share; the rows' deferred
// draws hold it by reference, so it lives until the row layer has finished.
struct ExplorerPanel::PaintFrame {
  QPainter& p;
  framework::HitBoxList& boxes;
  Explorer& ws;
  ExplorerState& e;
  // Theme and time are taken once, so all parts of one paint agree on colours and on the progress
  // of their motions.
  const Theme t;
  const framework::Instant now;
  const float w;
  const float h;
  QPointer<Explorer> weak;
  QFont base;
  const folder_tree::FolderTree* tree = nullptr;
  std::optional<size_t> create_item;  // the create row of an inline editor sits under its folder's row
  std::optional<fs::path> active_path;
  std::optional<fs::path> preview_path;
  // `focus` and `hovered` hold path_key strings, not paths. Compare them only with other keys; an
  // empty one equals no row.
  std::optional<std::string> focus;
  std::optional<std::string> hovered;
  bool keyboard = false;  // the panel holds the keyboard
  // Any painter may set this and none clears it. At the end paint turns it into a request for
  // another frame.
  bool animating = false;
};

namespace {

bool matches_node(const std::optional<fs::path>& doc, const folder_snapshot::TreeNode& n) {
  if (!doc) return false;
  const std::string k = path_key(*doc);
  // A document counts as this row's if it was opened by the row's own path or by the node's target
  // path, so either way of opening it marks the row.
  return k == path_key(n.path) || (n.target && k == path_key(*n.target));
}

// A row's hover: entering marks its path, leaving clears the mark only while it is still the row's.
std::function<void(bool)> row_hover(QPointer<Explorer> weak, const fs::path& path) {
  return [weak, key = path_key(path), path](bool in) {
    if (!weak) return;
    auto& hv = weak->state().tree_hover;
    if (in) {
      hv = path;
    } else if (hv && path_key(*hv) == key) {
      // If row B is entered before row A's leave arrives, the mark already names B, and A's late
      // leave must not wipe it.
      hv.reset();
    }
    weak->services().redraw();
  };
}

}  // namespace

// A right press opens the entry's menu at the pointer, in window coordinates.
framework::PointerHandler ExplorerPanel::context_menu_handler(QPointer<Explorer> weak, fs::path path, bool folder,
                                                              bool is_root) {
  return [weak, this, path = std::move(path), folder, is_root](const framework::PointerEvent& ev) {
    if (!weak) return;
    const QPointF at = mapTo(window(), ev.position.toPoint());
    weak->open_tree_context_menu(path, folder, is_root, static_cast<float>(at.x()), static_cast<float>(at.y()));
  };
}

void ExplorerPanel::paint(QPainter& p, framework::HitBoxList& boxes) {
  animating_ = false;
  if (!explorer_) return;
  Explorer& ws = *explorer_;
  PaintFrame f{p, boxes, ws, ws.state(), theme::current(), framework::App::get().clock().now(),
               static_cast<float>(width()), static_cast<float>(height()), QPointer<Explorer>(&ws), font()};
  p.fillRect(rect(), panel_color(f.t.rail));
  p.setRenderHint(QPainter::Antialiasing);

  // Without a tree only the button for opening a folder is drawn, and everything below may rely on
  // f.tree being set.
  if (!f.e.tree) {
    paint_open_folder(f);
    return;
  }
  f.tree = &*f.e.tree;
  // The drag list is told about a new row list before any row is painted, so the drag lines read
  // in paint_rows belong to the rows on screen.
  if (f.tree->rows.get() != drag_snapshot_) {
    drag_snapshot_ = f.tree->rows.get();
    if (list_drag_) list_drag_->rows_changed();
  }
  f.create_item = ws.inline_create_row();
  // The whole-panel hit box goes in first, so the boxes of rows, controls and scrollbar added
  // later lie above it.
  paint_tree_space(f);
  read_row_context(f);

  // Every spinner of the panel turns from the first frame that showed one.
  if (f.tree->pending.empty()) spinner_since_.reset();
  if (!spinner_since_) spinner_since_ = f.now;

  f.keyboard = framework::has_focus_within(this);
  paint_root_row(f);
  paint_rows(f);
  // With the keyboard here and no row under the cursor the ring goes round the whole tree, so
  // F6 or a click on the empty space shows where the keys go.
  if (f.keyboard && !f.focus)
    framework::paint_focus_ring(p, QRectF(rect()).adjusted(2, 2, -2, -2), 6, panel_color(f.t.accent));
  paint_scrollbar(f);
  paint_speed_search(f);
  animating_ = f.animating;
  if (f.animating) {
    // The redraw comes back through sync, which sees animating_ set and repaints, so the loop runs
    // until a paint finds no motion left.
    framework::request_animation_frame(this, [weak = f.weak] {
      if (weak) weak->services().redraw();
    });
  }
}

void ExplorerPanel::paint_open_folder(PaintFrame& f) {
  QPainter& p = f.p;
  // The width is held at zero or more, so a panel narrower than its margins doesn't produce an
  // inverted rectangle.
  const QRectF r(10, 10, std::max(f.w - 20, 0.0f), 32);
  const bool hover = hovered_id() == "navigation-open-folder";
  QPainterPath path;
  path.addRoundedRect(r, 6, 6);
  if (hover) p.fillPath(path, panel_color(f.t.hover_background));
  components::paint_icon(p, components::Icon::FolderOpen, QRectF(r.left() + 10, r.center().y() - 7, 14, 14),
                         panel_color(f.t.foreground));
  QFont font = f.base;
  font.setPixelSize(14);
  p.setFont(font);
  p.setPen(panel_color(f.t.foreground));
  const QString label = i18n::ui_qtext("home.openFolder");
  p.drawText(r.adjusted(32, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, label);
  framework::HitBox box{r, "navigation-open-folder", Qt::PointingHandCursor, {}, [weak = f.weak] {
                          if (weak) weak->host().prompt_open_folder();
                        }};
  box.text = label;
  // Hovering changes no explorer state here, so a repaint of the panel is enough.
  box.on_hover = [this](bool) { update(); };
  f.boxes.add(std::move(box));
}

// The empty space: clears the cursor, opens the root's menu, follows the edge strip.
void ExplorerPanel::paint_tree_space(PaintFrame& f) {
  framework::HitBox back{QRectF(rect()), "tree-space", Qt::ArrowCursor, {}, [weak = f.weak] {
                           // A click on the empty space removes the cursor altogether instead of
                           // moving it to some row.
                           if (weak) weak->set_tree_cursor(std::nullopt);
                         }};
  back.on_context_click = context_menu_handler(f.weak, f.tree->root, true, true);
  f.boxes.add(std::move(back));
}

// The row context, once per frame: the open documents, the focused and the hovered row.
void ExplorerPanel::read_row_context(PaintFrame& f) {
  auto& e = f.e;
  const auto& rows = *f.tree->rows;
  f.active_path = f.ws.host().active_document_path();
  f.preview_path = f.ws.host().preview_document_path();
  // A finished chevron turn is dropped before the rows are drawn, so they show the resting angle
  // and stop asking for frames.
  if (e.chevron_motion && f.now - e.chevron_motion->start >= kChevronDuration) e.chevron_motion.reset();
  // One row at most is focused: the current search match comes first, then the shown cursor, then
  // a revealed entry. Both indexes are checked, since the matches may have been collected from a
  // longer row list than the one now shown.
  if (e.tree_search_index < e.tree_search_matches.size() && e.tree_search_matches[e.tree_search_index] < rows.size()) {
    f.focus = path_key(rows[e.tree_search_matches[e.tree_search_index]].node->path);
  } else if (e.tree_cursor_shown && e.tree_cursor) {
    f.focus = path_key(*e.tree_cursor);
  } else if (e.reveal.kind == TreeReveal::Kind::Shown) {
    f.focus = path_key(e.reveal.target);
  }
  f.hovered = e.tree_hover ? std::optional(path_key(*e.tree_hover)) : std::nullopt;
}

void ExplorerPanel::paint_spinner(PaintFrame& f, const QRectF& slot, const QColor& colour) {
  explorer_ui::paint_loading_spinner(
      f.p, slot, colour, explorer_ui::loading_spinner_angle(*spinner_since_, f.now, f.ws.reduced_motion()));
}

// The hovered folder's buttons, right-aligned at `right`: new file, new folder, and on the root
// refresh and collapse-all.
void ExplorerPanel::paint_row_controls(PaintFrame& f, const fs::path& path, bool is_root, float right, float cy) {
  struct Control {
    const char* key;
    components::Icon icon;
    TreeAction action;
  };
  // Order matters here: the position in this list is also the hit box index and the slot from left
  // to right.
  std::vector<Control> list = {{"tree.newFile", components::Icon::FilePlus, TreeAction::NewFile},
                               {"tree.newFolder", components::Icon::FolderPlus, TreeAction::NewFolder}};
  if (is_root) {
    list.push_back({"tree.refresh", components::Icon::RefreshCw, TreeAction::Refresh});
    list.push_back({"tree.collapseAll", components::Icon::ChevronsUp, TreeAction::CollapseAll});
  }
  const QPointer<Explorer> weak = f.weak;
  // Each control takes 20 px plus a 1 px gap. With four controls and `right` at 288, they start at
  // 205 and the last one ends exactly at 288.
  float x = right - static_cast<float>(list.size()) * 21 + 1;
  for (size_t n = 0; n < list.size(); ++n, x += 21) {
    const QRectF r(x, cy - 10, 20, 20);
    if (hovered_id() == "tree-control" && hovered_index() == n) {
      QPainterPath bg;
      bg.addRoundedRect(r, 5, 5);
      f.p.fillPath(bg, panel_color(f.t.hover_background));
    }
    components::paint_icon(f.p, list[n].icon, QRectF(r.center().x() - 6, r.center().y() - 6, 12, 12),
                           panel_color(f.t.muted_foreground));
    framework::HitBox box{r, "tree-control", Qt::PointingHandCursor, i18n::ui_qtext(list[n].key),
                          [weak, action = list[n].action, path] {
                            if (weak) weak->run_tree_action(action, path);
                          }};
    box.index = n;
    // The pointer on a control is still on its row: the row keeps its hover, and so its controls.
    box.on_hover = [this, weak, path](bool in) {
      if (weak && in) weak->state().tree_hover = path;
      update();
    };
    f.boxes.add(std::move(box));
  }
}

// Item 0: the root row.
void ExplorerPanel::paint_root_row(PaintFrame& f) {
  QPainter& p = f.p;
  const folder_tree::FolderTree& tree = *f.tree;
  const fs::path root = tree.root;
  // The root is item 0 and scrolls with the rows; it isn't pinned to the top.
  const float y = kPanelTop + f.e.scroll_offset;
  const QRectF r(8, y + 1, std::max(f.w - 16, 0.0f), 28);
  QPainterPath path;
  path.addRoundedRect(r, 4, 4);
  const std::string root_key = path_key(root);
  // An empty optional never equals a string, so with nothing hovered or focused these tests simply
  // fail.
  if (f.hovered == root_key) p.fillPath(path, kPanelHover);
  if (f.focus == root_key) p.fillPath(path, panel_color(f.t.sidebar_active));
  if (f.keyboard && f.focus == root_key) framework::paint_focus_ring(p, r, 4, panel_color(f.t.accent));
  QFont font = f.base;
  font.setPixelSize(15);
  font.setWeight(QFont::DemiBold);
  p.setFont(font);
  p.setPen(panel_color(f.t.foreground));
  float right = static_cast<float>(r.right()) - 4;
  const bool root_loading = tree.is_loading(root);
  const bool show_controls = f.hovered == root_key;
  // Space is kept for a spinner (22) and the root's four controls (4 × 21 = 84). In a 300 px panel
  // `right` is 288; loading and hovered, the label ends at 182, the spinner takes 185 to 201 and
  // the controls begin at 205.
  float label_right = right - (root_loading ? 22 : 0) - (show_controls ? 84 : 0);
  const QString label = panel_label(tree.root_label());
  p.drawText(QRectF(r.left() + 12, r.top(), std::max(label_right - static_cast<float>(r.left()) - 12, 0.0f), 28),
             Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(label, Qt::ElideRight, 10000));
  if (root_loading) {
    paint_spinner(f, QRectF(label_right + 3, r.top() + 6, 16, 16), panel_color(f.t.accent));
    f.animating = true;
  }
  framework::HitBox box{r, "tree-root", Qt::PointingHandCursor, {}, [weak = f.weak, root] {
                          // A click on the root only places the cursor on it; folding it isn't
                          // done here.
                          if (weak) weak->set_tree_cursor(root);
                        }};
  box.text = label;
  box.on_hover = row_hover(f.weak, root);
  box.on_context_click = context_menu_handler(f.weak, root, true, true);
  f.boxes.add(std::move(box));
  // Added after the root row's own box, so a click on a control isn't taken as a click on the row.
  if (show_controls) paint_row_controls(f, root, true, right, static_cast<float>(r.center().y()));
}

// The visible rows, then the create row, the drag's overlays and whether the motion goes on.
// While a row is dragged the lines come from the drag: its block leaves them, the gap line stays empty.
void ExplorerPanel::paint_rows(PaintFrame& f) {
  const auto& rows = *f.tree->rows;
  tree_drag::TreeDrag& drag = f.ws.tree_drag();
  const bool reduce = components::motion::reduce_motion();
  // The motion is advanced before anything is read from the drag, so all lines below come from one
  // moment of it.
  drag.update_drag_motion(reduce);
  const bool dragging = drag.active();
  std::unordered_map<std::string, size_t> row_index;
  // The drag holds its own list of rows, so its entries are matched to the tree's rows by path
  // key. The map is built only during a drag, which saves the work on ordinary paints.
  if (dragging)
    for (size_t i = 0; i < rows.size(); ++i) row_index.emplace(path_key(rows[i].node->path), i);
  const size_t lines = dragging ? drag.line_count() : rows.size();
  path_drag::RowLayer layer(f.p, f.t, reduce, mapTo(window(), QPoint()));
  const size_t first = static_cast<size_t>(std::max(0.0f, (-f.e.scroll_offset - kPanelTop) / kPanelItem));
  for (size_t line = first > 0 ? first - 1 : 0; line < lines; ++line) {
    const float shift = f.create_item && line + 1 >= *f.create_item ? kPanelItem : 0;
    const float y = kPanelTop + kPanelItem * static_cast<float>(line + 1) + f.e.scroll_offset + shift;
    if (y > f.h) break;
    size_t index = line;
    if (dragging) {
      const auto of_line = drag.row_of_line(line);
      // A line without a row is the gap, which stays empty but keeps its height. A dragged row
      // that is no longer in the tree is skipped the same way.
      if (!of_line || *of_line >= drag.rows().size()) continue;
      const auto found = row_index.find(path_key(drag.rows()[*of_line].path));
      if (found == row_index.end()) continue;
      index = found->second;
    }
    paint_row(f, layer, line, index, y);
  }

  // The deferred row draws must be done before the create row and the overlays go on top, and
  // while f and the rows they refer to are still alive.
  layer.finish();
  if (f.create_item) paint_create_row(f);
  if (dragging) {
    const QRectF list_rect(0, 0, f.w, f.h);
    tree_drag::render_drop_overlay(f.p, drag, list_rect, rows_origin_y(), 8, f.t);
    tree_drag::render_drag_overlay(f.p, drag, list_rect, rows_origin_y(), 8, f.t);
  }
  // Asked after finish(), because sliding rows need further frames even when the drag itself has
  // come to rest.
  if (drag.is_animating() || layer.needs_frame()) f.animating = true;
}

// One listed row: its draw goes to the row layer (which moves it while lines slide), its hit
// boxes, its chevron's box and, when hovered, its folder controls.
void ExplorerPanel::paint_row(PaintFrame& f, path_drag::RowLayer& layer, size_t line, size_t index, float y) {
  const auto& rows = *f.tree->rows;
  tree_drag::TreeDrag& drag = f.ws.tree_drag();
  const bool dragging = drag.active();
  const size_t item = index + 1;
  const folder_tree::TreeRow& row = rows[index];
  const auto& n = *row.node;
  const std::string key = path_key(n.path);
  const float d = static_cast<float>(row.depth);
  const bool folder = n.is_folder;
  // An expanded folder stays expandable even if it has no children, or it could no longer be
  // folded after it was emptied.
  const bool expandable = row.expanded || n.has_children;
  const bool selected = !folder && matches_node(f.active_path, n);
  const bool preview = matches_node(f.preview_path, n);
  const QRectF r(8, y + 1, std::max(f.w - 16, 0.0f), 28);
  // The chevron slot for depth 1 starts at 32 and is 16 px wide, which ends before the icon at 62.
  const float left = static_cast<float>(r.left()) + 12 * (d + 1);
  const float cy = static_cast<float>(r.center().y());
  // The chevron slot (folders only).
  const std::optional<QRectF> chevron = folder ? std::optional(QRectF(left, r.top(), 16, 28)) : std::nullopt;
  const bool show_controls = folder && f.hovered == key;
  const QString label = panel_label(n.name);
  const bool drop_target = dragging && drag.is_drop_target(n.path);
  const RowLook look{r, y, d, cy, folder, expandable, selected, preview, show_controls, drop_target, label, key};
  // The row is drawn where its motion puts it: at rest in its slot, sliding while lines move.
  layer.add(drag.track_row(n.path, dragging ? line : index), r,
            [this, &f, &row, look, chevron](QPainter&, const QRectF& at) { draw_row(f, row, look, chevron, at); });

  // The hit box stays in the row's resting slot, even while its pixels are sliding elsewhere.
  framework::HitBox box{r, "tree", Qt::PointingHandCursor, {}, nullptr};
  box.index = item;
  box.text = label;
  const fs::path entry = n.path;
  const QPointer<Explorer> weak = f.weak;
  // Clicks and double clicks share this. On a folder one click folds or unfolds it and two start a
  // rename; on a file the count is passed to the host, which decides how to open it.
  auto click = [weak, entry, folder, expandable](int count) {
    if (!weak) return;
    // A file the click opens takes the keys, as an open does: none are left in the tree.
    weak->set_tree_cursor(entry, folder);
    if (!folder) weak->leave_keyboard_for_open();
    if (folder) {
      if (count >= 2) {
        weak->run_tree_action(TreeAction::Rename, entry);
      } else if (expandable) {
        weak->toggle_tree_folder(entry);
      }
    } else {
      weak->host().open_clicked_file(entry, static_cast<uint32_t>(std::max(count, 1)));
    }
    weak->services().redraw();
  };
  // A press may start a drag; the click acts once the button comes up without one.
  box.on_click = [click] { click(1); };
  box.on_press = [this, entry, folder, label, r, d](const framework::PointerEvent& ev) {
    if (ev.button != Qt::LeftButton || !list_drag_) return;
    tree_drag::PathDragPayload payload{entry, entry, std::make_shared<const std::string>(label.toStdString()), nullptr,
                                       folder};
    // The dragged row's preview and landing start are 16 px narrower than the row.
    const QRectF dragged(r.topLeft(), QSizeF(std::max(0.0, r.width() - 16), r.height()));
    // 12 × d + 42 is the icon's distance from the row's left edge, the same sum that draw_row
    // uses, so the dragged preview lines up with the row it came from.
    list_drag_->press(ev.position, {std::move(payload), dragged, 12 * d + 42,
                                    folder ? components::Icon::Folder : components::Icon::FileText});
  };
  box.on_double_click = [click](const framework::PointerEvent& ev) {
    if (ev.button == Qt::LeftButton) click(2);
  };
  box.on_hover = row_hover(weak, entry);
  box.on_context_click = context_menu_handler(weak, entry, folder, false);
  f.boxes.add(std::move(box));
  if (chevron) {
    framework::HitBox cbox{*chevron, "tree-chevron", Qt::PointingHandCursor, {}, [weak, entry, expandable] {
                             if (!weak) return;
                             weak->set_tree_cursor(entry);
                             // The cursor moves to the folder even when there is nothing to
                             // unfold.
                             if (expandable) weak->toggle_tree_folder(entry);
                           }};
    cbox.index = item;
    cbox.on_hover = [weak, entry](bool in) {
      // Only entering counts. The chevron lies inside its row, so clearing the mark on leaving
      // would make the row's hover flicker.
      if (weak && in) weak->state().tree_hover = entry;
    };
    f.boxes.add(std::move(cbox));
  }
  if (show_controls) paint_row_controls(f, entry, false, static_cast<float>(r.right()) - 4, cy);
}

// A row's pixels at `at`: background, chevron, icon (or drop badge, or spinner), the active
// document's marker and the name with its search match.
void ExplorerPanel::draw_row(PaintFrame& f, const folder_tree::TreeRow& row, const RowLook& look,
                             const std::optional<QRectF>& chevron, const QRectF& at) {
  QPainter& p = f.p;
  const Theme& t = f.t;
  auto& e = f.e;
  const auto& n = *row.node;
  const QRectF& r = look.r;
  const float d = look.d;
  const float cy = look.cy;
  // Shifts the painter by the distance between the row's slot and its present place, so the code
  // below can use resting coordinates. With a slot at y 95 and `at` at 65, all of it is drawn 30
  // px higher.
  p.translate(at.topLeft() - r.topLeft());
  QPainterPath path;
  path.addRoundedRect(r, 4, 4);
  if (f.hovered == look.key) p.fillPath(path, kPanelHover);
  // A row that is both selected and focused is filled once, so its colour doesn't build up. Hover
  // is drawn beneath this fill.
  if (look.selected || f.focus == look.key) p.fillPath(path, panel_color(t.sidebar_active));
  if (f.keyboard && f.focus == look.key) framework::paint_focus_ring(p, r, 4, panel_color(t.accent));
  // The chevron slot (folders only), then the icon at 12 × d + 42 from the slot's left.
  if (look.folder) {
    if (look.expandable) {
      // The icon points down when the folder is open; a quarter turn back makes it point right
      // when closed.
      float angle = row.expanded ? 0.0f : static_cast<float>(-std::numbers::pi / 2);
      if (e.chevron_motion && path_key(e.chevron_motion->path) == look.key) {
        const double tt = std::chrono::duration<double>(f.now - e.chevron_motion->start).count() / 0.2;
        // Slow at both ends: a quarter of the way through the time the turn is at 0.125, halfway
        // at 0.5, and at three quarters at 0.875.
        const double eased = tt < 0.5 ? 2 * tt * tt : 1 - (2 - 2 * tt) * (2 - 2 * tt) / 2;
        angle = static_cast<float>(
            *framework::curves::tree_chevron(eased, e.chevron_motion->from, e.chevron_motion->to).rotation);
        f.animating = true;
      }
      p.save();
      p.translate(chevron->center());
      p.rotate(angle * 180.0 / std::numbers::pi);
      components::paint_icon(p, components::Icon::ChevronDown, QRectF(-6, -6, 12, 12), panel_color(t.muted_foreground));
      p.restore();
    }
  }
  const float icon_x = 8 + 12 * d + 42;
  const QRectF icon(icon_x, cy - 6.5f, 13, 13);
  // One slot, three uses: a drop badge hides the spinner, and the spinner hides the plain icon.
  if (look.drop_target) {
    tree_drag::drop_target_badge(p, QPointF(icon_x - 0.5f, cy - 7), t);
  } else if (row.loading) {
    paint_spinner(f, QRectF(icon_x - 1.5f, cy - 8, 16, 16), panel_color(t.muted_foreground));
    f.animating = true;
  } else {
    const auto kind = !look.folder ? components::Icon::FileText
                                   : (row.expanded ? components::Icon::FolderOpen : components::Icon::Folder);
    components::paint_icon(p, kind, icon, panel_color(look.selected ? t.accent : t.muted_foreground));
  }
  // The selection marker of the active document.
  if (look.selected) {
    // It slides from the previously selected row for 180 ms after the selection moved.
    QPointF marker(12 * d + 32, look.y + 8);
    if (const auto moving = f.ws.host().sliding_tree_marker(f.now)) {
      // The host's y doesn't include the top margin or the scroll offset, so both are added here
      // and the marker keeps up when the tree scrolls during the slide. Its x is used as it comes.
      marker = QPointF(moving->x(), kPanelTop + e.scroll_offset + moving->y());
      f.animating = true;
    }
    QPainterPath bar;
    bar.addRoundedRect(QRectF(marker, QSizeF(2, 14)), 1, 1);
    QColor accent = panel_color(t.accent);
    accent.setAlphaF(accent.alphaF() * 0.88f);
    p.fillPath(bar, accent);
  }
  const float name_left = icon_x + 13 + 6;
  // A hovered folder gives up 42 px for its two 21 px controls, so a long name is cut before it
  // runs beneath them.
  const float name_right = static_cast<float>(r.right()) - 4 - (look.show_controls ? 42 : 0);
  QFont font = f.base;
  font.setPixelSize(14);
  font.setItalic(look.preview);
  if (look.selected) font.setWeight(QFont::DemiBold);
  p.setFont(font);
  const QRectF name_box(name_left, r.top(), std::max(name_right - name_left, 0.0f), 28);
  // Opacity and clipping apply to the name alone and are undone at the end of the row.
  p.save();
  if (look.preview) p.setOpacity(0.85);
  p.setClipRect(name_box);
  const auto match = explorer_ui::match_label(n.name, e.tree_search_query);
  if (match.matched && match.text) {
    const QFontMetricsF fm(font);
    // The offsets belong to match.text, not to the node's name, and count its bytes. So the pieces
    // are cut from that string before they are turned into QString and measured.
    const QString before = QString::fromStdString(match.text->substr(0, match.match_start));
    const QString hit = QString::fromStdString(match.text->substr(match.match_start, match.match_end - match.match_start));
    const float hx = name_left + static_cast<float>(fm.horizontalAdvance(before));
    p.fillRect(QRectF(hx, cy - 9, fm.horizontalAdvance(hit), 18), panel_color(t.highlight_color(0)));
  }
  p.setPen(panel_color(look.selected ? t.accent : t.foreground));
  p.drawText(name_box, Qt::AlignVCenter | Qt::AlignLeft,
             QFontMetricsF(font).elidedText(look.label, Qt::ElideRight, name_box.width()));
  p.restore();
}

// The create row's icon under its folder, and the box the inline field covers.
void ExplorerPanel::paint_create_row(PaintFrame& f) {
  const auto& rows = *f.tree->rows;
  const size_t create_item = *f.create_item;
  const float y = kPanelTop + kPanelItem * static_cast<float>(create_item) + f.e.scroll_offset;
  // The same rule as in inline_field_rect, so that the icon stands just left of the field: at
  // depth 1 the icon is at 62 and the field begins at 79.
  const uint64_t depth = create_item == 1 ? 1 : rows[create_item - 2].depth + 1;
  const QRectF r(8, y + 1, std::max(f.w - 16, 0.0f), 28);
  const float icon_x = 8 + 12 * static_cast<float>(depth) + 42;
  // inline_edit can be read without a test, because create_item is set only while a creation is
  // being edited.
  const bool folder = f.e.inline_edit->kind == explorer_actions::InlineEditKind::NewFolder;
  components::paint_icon(f.p, folder ? components::Icon::Folder : components::Icon::FileText,
                         QRectF(icon_x, r.center().y() - 6.5, 13, 13), panel_color(f.t.muted_foreground));
  f.boxes.add(framework::HitBox{r, "tree-create-row", Qt::IBeamCursor, {}, nullptr});
}

// The scrollbar: only with a scrollable range, drawn while shown or fading.
void ExplorerPanel::paint_scrollbar(PaintFrame& f) {
  auto& e = f.e;
  const size_t items = 1 + f.tree->rows->size() + (f.create_item ? 1 : 0);
  // This must match the height used for the scroll limits, or the thumb would reach its end before
  // or after the content does.
  const float content = static_cast<float>(items) * kPanelItem + 26;
  const auto thumb = tree_thumb(f.h, content, e.scroll_offset);
  if (!thumb) return;
  const float opacity = tree_scrollbar_opacity(e.scrollbar, f.now);
  // Frames are requested before the opacity is tested, because a fade that is just starting may
  // still be at zero and would otherwise never get going.
  if (e.scrollbar.start && f.now - *e.scrollbar.start < framework::Millis(120)) f.animating = true;
  if (opacity <= 0) return;
  f.p.save();
  f.p.setOpacity(opacity);
  QPainterPath bar;
  const QRectF tr(f.w - 8 + 2, thumb->top, 4, thumb->length);
  bar.addRoundedRect(tr, 2, 2);
  f.p.fillPath(bar, panel_color(f.t.scrollbar_thumb_idle));
  f.p.restore();
  framework::HitBox track{QRectF(f.w - 8, 0, 8, f.h), "tree-scrollbar", Qt::OpenHandCursor, {}, nullptr};
  const float top = thumb->top, length = thumb->length;
  track.on_press = [weak = f.weak, top, length](const framework::PointerEvent& ev) {
    if (!weak || ev.button != Qt::LeftButton) return;
    auto& ex = weak->state();
    const float y = static_cast<float>(ev.position.y());
    ex.scrollbar.thumb_drag = true;
    // A press on the thumb keeps the pointer where it took hold; a press beside it puts the
    // thumb's middle there. With a thumb from 100 to 140, pressing at 110 holds it at 10, pressing
    // at 300 holds it at 20.
    ex.thumb_grab = (y >= top && y <= top + length) ? y - top : length / 2;
    weak->drag_tree_scrollbar(y);
  };
  track.on_drag = [weak = f.weak](const framework::PointerEvent& ev) {
    if (weak) weak->drag_tree_scrollbar(static_cast<float>(ev.position.y()));
  };
  track.on_release = [weak = f.weak](const framework::PointerEvent&) {
    if (!weak) return;
    weak->state().scrollbar.thumb_drag = false;
    weak->show_tree_scrollbar(framework::Millis(900));
  };
  f.boxes.add(std::move(track));
}

// The speed-search field: open with a query or once engaged, else a 1 px stand-in.
void ExplorerPanel::paint_speed_search(PaintFrame& f) {
  auto& e = f.e;
  if (e.tree_search_query.empty() && !e.speed_search_engaged) return;
  QPainter& p = f.p;
  const QRectF fr(12, 8, std::min(std::max(f.w - 24, 0.0f), 220.0f), 26);
  QPainterPath field;
  field.addRoundedRect(fr, 6, 6);
  p.fillPath(field, panel_color(f.t.surface));
  p.setPen(panel_color(f.t.border));
  p.drawPath(field);
  components::paint_icon(p, components::Icon::Search, QRectF(fr.left() + 7, fr.center().y() - 6.5, 13, 13),
                         panel_color(f.t.muted_foreground));
  QString counter;
  if (!e.tree_search_query.empty()) {
    // The number shown counts from 1, and a query without matches shows 0/0.
    const size_t current = e.tree_search_matches.empty() ? 0 : e.tree_search_index + 1;
    counter = QString("%1/%2").arg(current).arg(e.tree_search_matches.size());
  }
  QFont cf = f.base;
  cf.setPixelSize(11);
  p.setFont(cf);
  // The counter's width follows its text, so the hit box for it below grows with the number of
  // matches.
  const float counter_width = static_cast<float>(QFontMetricsF(cf).horizontalAdvance(counter)) + 10;
  p.setPen(panel_color(f.t.muted_foreground));
  p.drawText(QRectF(fr.right() - counter_width, fr.top(), counter_width, fr.height()), Qt::AlignCenter, counter);
  // The frame gets a box of its own with a click handler that does nothing, so a click on it isn't
  // meant for the row beneath.
  framework::HitBox sbox{fr, "tree-speed-search", Qt::IBeamCursor, {}, [] {}};
  sbox.text = QString::fromStdString(e.tree_search_text);
  f.boxes.add(std::move(sbox));
  framework::HitBox cbox{QRectF(fr.right() - counter_width, fr.top(), counter_width, fr.height()),
                         "tree-search-counter", Qt::IBeamCursor, {}, [] {}};
  cbox.text = counter;
  f.boxes.add(std::move(cbox));
}

void ExplorerPanel::wheelEvent(QWheelEvent* event) {
  if (!explorer_ || !explorer_->state().tree) return Surface::wheelEvent(event);
  auto& e = explorer_->state();
  const float h = viewport_height();
  const size_t items = 1 + e.tree->rows->size() + (explorer_->inline_create_row() ? 1 : 0);
  const float m = std::max(static_cast<float>(items) * kPanelItem + 26 - h, 0.0f);
  // Qt reports 120 for one notch of an ordinary wheel, so a notch moves the tree by 60 px, two
  // rows. The clamp stops it at both ends.
  e.scroll_offset = std::clamp(e.scroll_offset + static_cast<float>(event->angleDelta().y()) / 2, -m, 0.0f);
  explorer_->show_tree_scrollbar(framework::Millis(900));
  event->accept();
}

void ExplorerPanel::mouseMoveEvent(QMouseEvent* event) {
  // A row drag in progress takes the move for itself, so hover and scrollbar don't react to the
  // pointer meanwhile.
  if (list_drag_ && list_drag_->move(event->position())) return;
  Surface::mouseMoveEvent(event);
  if (!explorer_ || !explorer_->state().tree) return;
  auto& bar = explorer_->state().scrollbar;
  if (bar.thumb_drag) {
    // A release outside the window never reaches us: the first move without the button ends the drag.
    explorer_ui::scrollbar_drag_listener(*explorer_, static_cast<float>(event->position().y()),
                                         (event->buttons() & Qt::LeftButton) != 0);
    return;
  }
  const bool near = event->position().x() >= width() - 20;
  // Only crossing the 20 px strip at the right edge counts. Acting on every move inside it would
  // restart the scrollbar's timer each time.
  if (near != bar.pointer_over) {
    bar.pointer_over = near;
    explorer_->show_tree_scrollbar(framework::Millis(near ? 900 : 240));
  }
}

void ExplorerPanel::mouseReleaseEvent(QMouseEvent* event) {
  if (list_drag_ && list_drag_->release(event->position())) return;
  Surface::mouseReleaseEvent(event);
  if (!explorer_) return;
  auto& bar = explorer_->state().scrollbar;
  // The track's own release handler normally clears this flag first. This covers a release that
  // didn't reach it, so the thumb never stays stuck to the pointer.
  if (bar.thumb_drag) {
    bar.thumb_drag = false;
    explorer_->show_tree_scrollbar(framework::Millis(900));
  }
}

void ExplorerPanel::leaveEvent(QEvent* event) {
  Surface::leaveEvent(event);
  if (!explorer_) return;
  auto& bar = explorer_->state().scrollbar;
  bar.pointer_over = false;
  // Shortens the stay of a scrollbar that is showing; without the test, leaving the panel would
  // bring up a hidden one.
  if (bar.visible) explorer_->show_tree_scrollbar(framework::Millis(240));
}

}  // namespace kova::explorer_panel
