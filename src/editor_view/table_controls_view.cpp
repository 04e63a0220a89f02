// The table controls of a view: planned from the last layout on every paint, painted with their
// hit boxes (the toolbar over the edge buttons), the size picker on a floating surface. Every
// control keeps the window it was drawn for and does nothing once the view shows another one.
#include <QPainter>
#include <QPointer>

#include <algorithm>

#include "app/fonts.h"
#include "components/motion.h"
#include "editor_view/kova_mark.h"
#include "editor_view/table_controls.h"
#include "framework/app.h"
#include "framework/overlay.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "themes/color.h"

namespace kova::editor_view {

using table_controls::Button;
using table_controls::TableControlAction;

namespace {

// Four theme colors go out twice, as QColor and as the theme's own value, so a change to which
// theme color feeds one of them has to be made on both lines.
table_controls::Colors colors_of(const Theme& t) {
  table_controls::Colors c;
  c.surface = color::to_qcolor(t.surface);
  c.foreground = color::to_qcolor(t.foreground);
  c.muted = color::to_qcolor(t.muted_foreground);
  c.accent = color::to_qcolor(t.accent);
  c.accent_strong = color::to_qcolor(t.accent_strong);
  c.danger = color::to_qcolor(t.danger);
  c.border = color::to_qcolor(t.border);
  c.selection = color::to_qcolor(t.selection);
  c.table_border = color::to_qcolor(t.table_border);
  c.muted_hsla = t.muted_foreground;
  c.accent_strong_hsla = t.accent_strong;
  c.accent_hsla = t.accent;
  c.table_border_hsla = t.table_border;
  return c;
}

// The text boxes of a tree drawn at (ox, oy), those in scrolled regions where they show.
void collect_text_rects(const markdown_render::RenderTree& tree, float ox, float oy, std::vector<QRectF>& out) {
  for (const auto& node : tree.nodes) {
    if (const auto* text = std::get_if<markdown_render::TextBox>(&node)) {
      out.emplace_back(ox + text->x, oy + text->y, text->width(), text->height());
    } else if (const auto* scroll = std::get_if<markdown_render::HorizontalScroll>(&node); scroll && scroll->content) {
      // The inner call gets an origin already moved left by the scroll, and its boxes are gathered
      // apart so that only they are cut to the region. With ox 100, box.x 10 and scroll_x 30 the
      // content starts at 80 and the clip at 110: a text box from 80 to 105 is dropped, one from
      // 80 to 150 is kept as 110 to 150.
      std::vector<QRectF> inner;
      collect_text_rects(*scroll->content, ox + scroll->box.x - scroll->scroll_x, oy + scroll->box.y, inner);
      const QRectF clip(ox + scroll->box.x, oy + scroll->box.y, scroll->box.width, scroll->box.height);
      for (const QRectF& r : inner)
        if (r.intersects(clip)) out.push_back(r.intersected(clip));
    }
  }
}

}  // namespace

// Changes no state, so both passes of a paint can call it. An empty answer means that no controls
// belong on screen now: the gate is shut, the caret is in no table, or the layout cannot be used.
std::optional<table_controls::Plan> KovaMark::plan_table_controls() const {
  const auto& p = r_.projection;
  const auto& model = p.window_model;
  table_controls::Inputs in;
  in.gate.read_only = p.read_only || source_only();
  in.gate.active = semantic_editing();
  in.gate.editable = p.status == host::ProjectionStatus::Editable && !host_holds() && !p.awaiting_host;
  in.gate.composing = r_.composition.has_value() || p.marked;
  in.gate.dragging = p.pointer_active;
  in.gate.draft_or_editor = p.object_draft_open;
  if (!in.gate.open() || !model || !model->parsed) return std::nullopt;
  in.caret_cell = table_block_at();
  if (!in.caret_cell) return std::nullopt;
  in.facts = table_controls::table_facts(*model->parsed, caret_window_offset());
  // The facts come from the current parse and the cell boxes from the last layout, joined only by
  // the table's start offset. A layout made for another model could give boxes of some other
  // place, hence the match test before they are read.
  if (!in.facts || !r_.render_tree || !r_.bounds || !layout_cache_matches_model()) return std::nullopt;
  const auto cells = r_.render_tree->table_cell_boxes(in.facts->start);
  // The inputs only borrow this local list, which ends with the function; a plan that kept the
  // pointer would be left dangling.
  in.boxes = &cells;
  in.ox = r_.bounds->x;
  in.oy = r_.bounds->y;
  in.zoom = r_.layout_key ? r_.layout_key->zoom : 1.0f;
  in.view_width = static_cast<float>(width());
  const QRect seen = isVisible() ? visibleRegion().boundingRect() : QRect();
  if (!seen.isEmpty()) in.visible = QRectF(seen);
  for (const auto& node : r_.render_tree->nodes) {
    const auto* scroll = std::get_if<markdown_render::HorizontalScroll>(&node);
    // Only a region whose content is wider than its box counts. Both ends of its range are
    // included: for 40 to 90, a table starting at 40 or at 90 matches. If several regions match,
    // the last one sets the bottom.
    if (scroll && scroll->range_start <= in.facts->start && in.facts->start <= scroll->range_end &&
        scroll->content_width > scroll->box.width)
      in.scroll_bottom = in.oy + scroll->box.y + scroll->box.height;
  }
  collect_text_rects(*r_.render_tree, in.ox, in.oy, in.text);
  in.picker_open = r_.table_size_picker_open;
  in.hover = r_.table_size_hover;
  in.language = i18n::interface_language();
  return table_controls::plan_controls(in);
}

// Runs in two passes over the same r_.table_motion. The main pass (margin false) fills the view's
// hit boxes, sweeps the fades, keeps the picker and the margin layer up to date and asks for
// further frames. The margin pass is called from the margin layer's painting and only draws, so
// work with side effects belongs in the main pass.
void KovaMark::render_table_controls(QPainter& painter, framework::HitBoxList& boxes, bool margin) {
  auto plan = plan_table_controls();
  auto& motion = r_.table_motion;
  // This pass runs inside the margin layer's own painting, so hiding that layer and resetting the
  // state is left to the main pass.
  if (margin && !plan) return;
  if (!plan) {
    table_margin_layer_.hide();
    // With root cleared, even the same table counts as another one when its controls come back,
    // and its entrance plays again.
    motion.root.reset();
    motion.fades.clear();
    show_table_size_picker(std::nullopt);
    return;
  }
  const float z = r_.layout_key ? r_.layout_key->zoom : 1.0f;
  const bool reduce = components::motion::reduce_motion();
  const framework::Instant now = framework::App::get().clock().now();
  // Another table (or this one at a new start) plays the entrance again with fresh hover states.
  if (motion.root != plan->facts.start) {
    motion.root = plan->facts.start;
    motion.entered = now;
    motion.fades.clear();
    motion.toolbar_scroll = 0;
  }
  // The hover states of buttons the last frame no longer drew go.
  if (!margin) motion.fades.sweep();
  table_controls::ControlContext context;
  context.identity = identity();
  context.table_range = {plan->facts.start, plan->facts.end};
  context.zoom = z;
  context.colors = colors_of(theme_);
  context.font_family = QString::fromStdString(fonts::ui_font_family());
  const table_controls::Colors& colors = context.colors;
  // The callbacks made below can run after this paint, even after the view is gone. QPointer turns
  // null when the view is destroyed, so each callback that uses the view tests it first.
  QPointer<KovaMark> self(this);
  table_controls::ButtonHost lend;
  lend.click = [self](const host::WindowIdentity& drawn, std::pair<uint64_t, uint64_t> range,
                      const TableControlAction& action) {
    if (self) self->click_table_control(drawn, range, action);
  };
  lend.refresh = [self] {
    if (self) self->update();
  };
  lend.fades = &motion.fades;
  lend.hovered = hovered_id();
  lend.now = now;
  lend.reduce_motion = reduce;

  framework::HitBox root{QRectF(0, 0, width(), 0), "table-controls"};
  root.index = plan->facts.start;
  root.hover_only = true;
  boxes.add(std::move(root));

  if (!margin) {
    show_table_size_picker(plan);
    // What stands beside the view (a table at the column's left edge puts its row buttons there)
    // is painted, and takes the pointer, on the margin layer.
    QRectF all = plan->toolbar.box;
    for (const auto* list : {&plan->inserts, &plan->deletes})
      for (const Button& b : *list) all = all.united(b.rect);
    // One control outside is enough: a row button at x -20 in a view 600 wide makes the union
    // start at -20, and the layer is shown over the whole union.
    if (QRectF(rect()).contains(all)) {
      table_margin_layer_.hide();
    } else {
      table_margin_layer_.set_pointer_to_owner(true);
      table_margin_layer_.show(all, [self, all](QPainter& p) {
        if (!self) return;
        // The view paints its own area itself, so only the strip outside it is left open here;
        // without the clip the translucent parts would be laid on twice.
        p.setClipRegion(QRegion(all.toAlignedRect()) - QRegion(self->rect()));
        // The main pass has already put these controls into the view's list, the parts beyond its
        // edge included, so the boxes of this pass are thrown away.
        framework::HitBoxList scratch;
        self->render_table_controls(p, scratch, true);
      });
    }
  }

  // Edge buttons: inserts, then deletes, each an invisible hit area with its fading badge.
  for (const auto* list : {&plan->inserts, &plan->deletes})
    for (const Button& b : *list) {
      auto box =
          table_controls::utility_button(painter, context, b.id, b.label, std::nullopt, b.action, b.rect, lend, b.hit);
      box.tooltip_above = b.tooltip_above;
      boxes.add(std::move(box));
    }

  // The toolbar, fading in (and rising 4 z unless motion is reduced).
  const auto& bar = plan->toolbar;
  // Opacity and drop follow from the milliseconds since motion.entered alone, so skipped or late
  // frames do not slow the entrance down.
  const auto enter = table_controls::toolbar_entrance(
      std::chrono::duration<double, std::milli>(now - motion.entered).count(), reduce, z);
  const float drop = enter.drop;
  const QRectF box = bar.box.translated(0, drop);
  // Content 300 wide in a bar of 240 gives an overflow of 60. A remembered scroll of 80, left from
  // a narrower bar, is then drawn as 60 without being written back.
  const float overflow = std::max(0.0f, bar.content_width - static_cast<float>(bar.box.width()));
  const float scroll = std::clamp(motion.toolbar_scroll, 0.0f, overflow);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(enter.opacity);
  if (box.width() > 0) {
    painter.setPen(Qt::NoPen);
    // Three overlapping shapes make a soft shadow. For i of 3, 2 and 1 the box grows by 9 z, 6 z
    // and 3 z with alpha 20/4 = 5, 20/3 = 6 (whole numbers) and 20/2 = 10, so the shade is deepest
    // next to the bar.
    for (int i = 3; i >= 1; --i) {
      const float grow = static_cast<float>(i) * 3 * z;
      painter.setBrush(QColor(15, 23, 42, 20 / (i + 1)));
      painter.drawRoundedRect(box.translated(0, 3 * z).adjusted(-grow, -grow, grow, grow), 8 * z + grow, 8 * z + grow);
    }
    painter.setBrush(color::with_alpha_factor(colors.surface, 0.98f));
    painter.setPen(QPen(color::with_alpha_factor(colors.table_border, 0.58f), z));
    // A pen is centred on its path, so the inset of half its width keeps the whole outline inside
    // the box.
    painter.drawRoundedRect(box.adjusted(z / 2, z / 2, -z / 2, -z / 2), 8 * z, 8 * z);
  }
  framework::HitBox toolbar{box, "table-toolbar"};
  toolbar.on_press = [](const framework::PointerEvent&) {};
  // A toolbar narrower than its items scrolls them sideways.
  toolbar.on_wheel = [self, overflow](const framework::WheelEvent& e) {
    if (!self || overflow <= 0) return false;
    const QPointF d = e.pixels(20.0);
    // A sideways delta wins, and a plain vertical wheel scrolls the bar too. With overflow 60,
    // position 50 and delta -20 the clamp gives 60; the same turn again changes nothing and
    // returns false.
    const float delta = static_cast<float>(d.x() != 0 ? d.x() : d.y());
    auto& s = self->r_.table_motion.toolbar_scroll;
    const float next = std::clamp(s - delta, 0.0f, overflow);
    if (next == s) return false;
    s = next;
    self->update();
    return true;
  };
  // Boxes are added in painting order: edge buttons, the bar, then the items lying on it. Keep the
  // two orders alike.
  boxes.add(std::move(toolbar));
  painter.setClipRect(box.adjusted(z, z, -z, -z));
  painter.setPen(Qt::NoPen);
  painter.setBrush(color::with_alpha_factor(colors.table_border, 0.54f));
  painter.drawRect(bar.separator.translated(-scroll, drop));
  for (const Button& b : bar.items) {
    const QRectF item = b.rect.translated(-scroll, drop);
    auto hit = table_controls::utility_button(painter, context, b.id, b.label, b.glyph, b.action, item, lend);
    // The painter's clip does not bound hit boxes, so each is cut to the bar here. An item
    // scrolled fully out gets none and cannot be pressed beyond the bar's edge.
    hit.rect = item.intersected(box);
    if (!hit.rect.isEmpty()) boxes.add(std::move(hit));
  }
  painter.restore();
  // Asked last, when the buttons have been drawn with lend. Once neither a fade nor the entrance
  // is running, no more frames are requested.
  if (!margin && (lend.running || enter.running)) framework::request_animation_frame(this);
}

void KovaMark::click_table_control(const host::WindowIdentity& drawn, std::pair<uint64_t, uint64_t> range,
                                   const TableControlAction& action) {
  const auto& p = r_.projection;
  if (drawn != identity() || !p.window_model) return;
  // These states may have begun after the button was painted, so the plan's gate alone does not
  // cover the moment of the click.
  if (r_.composition || p.marked || p.pointer_active || p.object_draft_open) return;
  const uint64_t caret = caret_window_offset();
  // The end is excluded: for a table from 40 to 90 a caret at 89 passes and one at 90 does not.
  if (!(range.first <= caret && caret < range.second)) return;
  // Any kind that is neither up to 7 nor the picker toggle reaches the last branch, which removes
  // the whole table. A new kind needs its own branch before that one.
  if (action.kind <= 7) {
    run_table_action(table_controls::as_table_action(action));
  } else if (action.kind == table_controls::kToggleSizePicker) {
    r_.table_size_picker_open = !r_.table_size_picker_open;
    r_.table_size_hover.reset();
    update();
  } else {
    const uint64_t ws = drawn.window_start;
    // The range is relative to the window: with window_start 1000, a table at 40 to 90 is selected
    // as 1040 to 1090, and the empty text then replaces it.
    set_selection(ws + range.first, ws + range.second, true);
    run_edit_command(host::cmd::InsertText{""});
  }
  setFocus(Qt::OtherFocusReason);
}

void KovaMark::choose_table_size(const host::WindowIdentity& drawn, uint64_t rows, uint64_t columns) {
  if (drawn != identity()) return;
  // The surface is not closed here. The update brings a paint that plans with picker_open false,
  // and show_table_size_picker closes what the plan no longer holds.
  r_.table_size_picker_open = false;
  run_table_action(TableAction{6, 0, rows, columns});
  setFocus(Qt::OtherFocusReason);
  update();
}

void KovaMark::hover_table_size(uint64_t rows, uint64_t columns) {
  const std::pair<uint64_t, uint64_t> at{rows, columns};
  // Moves within one grid cell stop here, so picker and view are repainted only when the size
  // changes.
  if (r_.table_size_hover == at) return;
  r_.table_size_hover = at;
  if (table_picker_) table_picker_->refresh();
  update();
}

// Called on each main paint. The key tells whether the open surface still fits: if so it is only
// moved, otherwise it is closed and a new one is queued. An empty key means that no picker is
// wanted.
void KovaMark::show_table_size_picker(const std::optional<table_controls::Plan>& plan) {
  std::string key;
  if (plan && plan->picker) {
    const auto& id = identity();
    // Holds what the content is built from and cannot change later, the drawn window and the
    // theme's darkness among it. Table 40, revision 3, local version 2, window 1000 in a light
    // theme give 40:3:2:1000:0. A mere move of the table keeps the key.
    key = std::to_string(plan->facts.start) + ":" + std::to_string(id.revision) + ":" +
          std::to_string(id.local_version) + ":" + std::to_string(id.window_start) + ":" + std::to_string(theme_.dark);
  }
  if (table_picker_surface_ && table_picker_key_ == key) {
    table_picker_surface_->set_anchor_rect(plan->picker->keep_clear);
    table_picker_surface_->place();
    return;
  }
  if (table_picker_surface_) {
    // While the flag is set, on_closed returns at once. Otherwise replacing the surface after an
    // edit would count as a dismissal and clear r_.table_size_picker_open.
    closing_table_picker_ = true;
    table_picker_surface_->close_popover();
    closing_table_picker_ = false;
  }
  table_picker_key_ = key;
  if (key.empty() || !isVisible()) return;
  // Opened after this paint: a widget shown while the window paints would paint late.
  const host::WindowIdentity drawn = identity();
  QPointer<KovaMark> self(this);
  // The plan belongs to this paint and is gone when the queued call runs, so the call takes its
  // own copy of the picker and plain numbers.
  auto planned = std::make_shared<table_controls::Picker>(*plan->picker);
  const uint64_t rows = plan->facts.rows, columns = plan->facts.columns;
  QMetaObject::invokeMethod(
      this,
      [self, planned, drawn, key, rows, columns] {
        // Several paints can queue an opening before the first call runs: the first sets the
        // surface, the others return here. A key changed in between cancels the opening too.
        if (!self || self->table_picker_surface_ || self->table_picker_key_ != key) return;
        table_controls::SizePickerGrid::Hooks hooks;
        hooks.preview = [self, rows, columns]() -> std::optional<std::pair<uint64_t, uint64_t>> {
          if (!self) return std::nullopt;
          // Until a cell is hovered the preview is the table's present size, so a 3 by 4 table
          // starts out showing 3 by 4.
          return self->r_.table_size_hover ? *self->r_.table_size_hover : std::pair{rows, columns};
        };
        hooks.hover = [self](uint64_t r, uint64_t c) {
          if (self) self->hover_table_size(r, c);
        };
        hooks.choose = [self, drawn](uint64_t r, uint64_t c) {
          if (self) self->choose_table_size(drawn, r, c);
        };
        auto* content = new table_controls::SizePicker(*planned, rows, columns,
                                                       QString::fromUtf8(i18n::interface_language().data(),
                                                                         i18n::interface_language().size()),
                                                       colors_of(self->theme_), std::move(hooks));
        auto* pop = node_controls::control_surface("table-size-open", self, planned->at, content, 0, 4);
        // Below the table, or above its toolbar when the room is there: the table stays in sight.
        pop->set_anchor_rect(planned->keep_clear);
        pop->on_closed([self] {
          if (!self || self->closing_table_picker_) return;
          self->table_picker_key_.clear();
          // A press on the picker's own toolbar button closes it through that button's click.
          if (self->hovered_id() == "table-util-8") return;
          // Escape or a press elsewhere closes the picker as the dismiss action does.
          self->r_.table_size_picker_open = false;
          self->table_picker_key_.clear();
          self->update();
        });
        self->table_picker_surface_ = pop;
        self->table_picker_ = content;
        pop->open();
      },
      Qt::QueuedConnection);
}

}  // namespace kova::editor_view
