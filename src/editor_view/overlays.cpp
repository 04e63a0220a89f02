// The overlays above the document: the node controls (hit areas on links, the diagram toolbar,
// the region buttons, the callout and details buttons) painted as hit boxes from the last layout,
// their two menus on a floating surface, then the code-block controls. Every control keeps the
// window identity it was drawn for and writes nothing once the view shows another window.
#include <QPainter>
#include <QPointer>
#include <algorithm>

#include "app/settings.h"
#include "components/icons.h"
#include "document_render/paint.h"
#include "editor_view/kova_mark.h"
#include "framework/overlay.h"
#include "framework/surface.h"
#include "themes/color.h"

namespace kova::editor_view {

using node_controls::Action;
using node_controls::Control;

namespace {

void paint_text_centred(QPainter& p, const QRectF& box, const QString& text, float size, const QColor& color,
                        int flags = Qt::AlignCenter, int weight = QFont::Normal) {
  QFont font = p.font();
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
  font.setWeight(static_cast<QFont::Weight>(weight));
  p.setFont(font);
  p.setPen(color);
  p.drawText(box, flags, text);
}

// The callout type menu and the details menu: rows painted from the planned menu, one hit box
// each; a click hands the row back to the view that opened it.
class NodeMenu final : public framework::Surface {
 public:
  NodeMenu(node_controls::Menu menu, Theme theme, std::function<void(const Control&)> choose)
      : menu_(std::move(menu)), theme_(std::move(theme)), choose_(std::move(choose)) {
    setObjectName(QString::fromStdString(menu_.menu_id));
    const QRectF b = menu_.box();
    setFixedSize(static_cast<int>(std::ceil(b.width())), static_cast<int>(std::ceil(b.height())));
  }

 protected:
  void paint(QPainter& p, framework::HitBoxList& boxes) override {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(color::to_qcolor(theme_.border), 1));
    p.setBrush(color::to_qcolor(theme_.surface));
    p.drawRoundedRect(box, menu_.radius, menu_.radius);
    const bool callout = menu_.menu_id == "callout-types";
    const QColor fg = color::to_qcolor(theme_.foreground);
    for (const Control& item : menu_.items) {
      const bool hovered = hovered_id() == item.id && hovered_index() == item.index;
      QColor fill = Qt::transparent;
      if (item.highlighted) fill = color::with_alpha_factor(color::to_qcolor(theme_.accent), 0.15f);
      if (hovered) fill = color::to_qcolor(callout ? theme_.selection : theme_.hover_background);
      if (fill.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(item.rect, item.radius, item.radius);
      }
      const float s = menu_.font_size / 13.0f;
      QRectF label = item.rect.adjusted(callout ? 10 * s : 8, 0, callout ? -10 * s : -8, 0);
      if (!item.icon.empty()) {
        const QRectF icon(label.left(), item.rect.center().y() - item.icon_size / 2, item.icon_size, item.icon_size);
        components::paint_icon_path(p, item.icon, icon, fg);
        label.setLeft(icon.right() + 8 * s);
      }
      paint_text_centred(p, label, item.text, item.font_size, fg, Qt::AlignLeft | Qt::AlignVCenter,
                         item.highlighted ? QFont::DemiBold : QFont::Normal);
      framework::HitBox hit{item.rect, item.id, Qt::PointingHandCursor};
      hit.index = item.index;
      hit.text = item.text;
      hit.on_press = [](const framework::PointerEvent&) {};
      hit.on_click = [this, item] { choose_(item); };
      hit.on_hover = [this](bool) { update(); };
      boxes.add(std::move(hit));
    }
  }

 private:
  node_controls::Menu menu_;
  Theme theme_;
  std::function<void(const Control&)> choose_;
};

}  // namespace

node_controls::Gate KovaMark::control_gate() const {
  const auto& p = r_.projection;
  node_controls::Gate g;
  g.read_only = p.read_only || source_only();
  g.active = semantic_editing();
  g.nested_editor = false;  // a view is never the nested editor of a draft here
  g.draft_open = p.object_draft_open;
  g.has_layout = r_.render_tree && r_.bounds && layout_cache_matches_model() && p.window_model &&
                 p.window_model->parsed;
  g.ready = p.status == host::ProjectionStatus::Editable && !host_holds() && !p.awaiting_host;
  g.composing = r_.composition.has_value() || p.marked;
  g.dragging = p.pointer_active;
  g.draft_pending = false;
  return g;
}

std::optional<uint64_t> KovaMark::caret_code_block() const {
  const auto& m = r_.projection.window_model;
  if (!m || !m->parsed) return std::nullopt;
  return node_controls::caret_code_block(*m->parsed, local_head());
}

node_controls::Layer KovaMark::plan_node_controls() const {
  const auto gate = control_gate();
  if (!gate.shown()) return {};
  const auto& model = *r_.projection.window_model;
  node_controls::Inputs in;
  in.tree = r_.render_tree.get();
  in.parsed = &*model.parsed;
  in.text = *model.text;
  in.ox = r_.bounds->x;
  in.oy = r_.bounds->y;
  in.caret = local_head();
  in.zoom = r_.layout_key ? r_.layout_key->zoom : 1.0f;
  const auto& id = model.identity;
  in.front_matter_armed = r_.pending_front_matter_delete &&
                          *r_.pending_front_matter_delete == std::pair{id.revision, id.index_generation};
  in.menu_open = r_.node_menu_open;
  if (const auto size = cached_layout_size()) in.content_width = size->width;
  return node_controls::plan_layer(gate, in);
}

void KovaMark::render_overlays(QPainter& painter, framework::HitBoxList& boxes) {
  // Copy feedback made for an older window goes with its timer.
  if (r_.code_copy_feedback && r_.code_copy_feedback->identity != identity()) {
    r_.code_copy_feedback.reset();
    code_copy_timer_.stop();
  }
  // A menu flag set for an older window (an edit since, or another window) no longer holds.
  if (r_.node_menu_open && r_.node_menu_identity != identity()) r_.node_menu_open = false;
  // A language panel opened on an older window goes, and the editor takes the focus back.
  if (code_panel_ && code_panel_->identity != identity()) {
    code_panel_.reset();
    setFocus(Qt::OtherFocusReason);
  }
  if (code_panel_ && code_panel_->popup) {
    if (const auto area = language_area(code_panel_->block_offset)) {
      code_panel_->popup->set_anchor_rect(*area);
      code_panel_->popup->place();
    }
  }
  // The context menu stays only while the window and the selection are those it opened on.
  if (context_ui_) {
    const auto& t = context_ui_->state.target;
    const auto& p = r_.projection;
    if (t.identity != identity() || t.anchor != p.anchor || t.head != p.head)
      QMetaObject::invokeMethod(this, [this] {
        const auto& p = r_.projection;
        if (context_ui_ && (context_ui_->state.target.identity != identity() ||
                            context_ui_->state.target.anchor != p.anchor || context_ui_->state.target.head != p.head))
          close_context_menu();
      }, Qt::QueuedConnection);
  }
  render_emoji_menu(painter, boxes);
  render_table_controls(painter, boxes);
  render_node_controls(painter, boxes);
  add_code_control_boxes(painter, boxes);
  render_inline_comments(painter, boxes);
  render_image_controls(painter, boxes);
}

void KovaMark::render_node_controls(QPainter& painter, framework::HitBoxList& boxes) {
  const node_controls::Layer layer = plan_node_controls();
  if (layer.footnotes && r_.visible_bounds) add_footnote_boxes(boxes);
  const host::WindowIdentity drawn = identity();
  const paint::Palette palette = paint::Palette::from_theme(theme_);
  const QColor muted = color::to_qcolor(theme_.muted_foreground);
  const QColor hover = color::to_qcolor(theme_.hover_background);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  for (const Control& c : layer.controls) {
    const bool hovered = hovered_id() == c.id && hovered_index() == c.index;
    framework::HitBox box{c.rect, c.id, Qt::PointingHandCursor, c.tooltip};
    box.index = c.index;
    box.text = c.text;
    painter.setOpacity(c.opacity);
    painter.setPen(Qt::NoPen);
    switch (c.action) {
      case Action::FollowLink:
        if (hovered) {
          painter.setBrush(color::with_alpha_factor(hover, 0.4f));
          painter.drawRoundedRect(c.rect, c.radius, c.radius);
        }
        break;
      case Action::DiagramStrip:
        box.cursor = Qt::ArrowCursor;
        box.hover_only = true;  // the strip only lays its button out; presses reach the picture
        break;
      case Action::CalloutButton: {
        const uint8_t role = c.color_role;
        const QColor accent = role >= 22 && role <= 26 ? palette.accents[role - 22] : palette.icon;
        if (c.highlighted) {
          painter.setBrush(color::with_alpha_factor(accent, 0.12f));
          painter.drawRoundedRect(c.rect, c.radius, c.radius);
        }
        paint_text_centred(painter, c.rect, c.text, c.font_size, accent);
        break;
      }
      case Action::DetailsButton:
        paint_text_centred(painter, c.rect, c.text, c.font_size, muted);
        break;
      case Action::LoadRemoteImages:
      case Action::AlwaysLoadRemoteImages: {
        painter.setPen(QPen(color::to_qcolor(theme_.border), 1));
        painter.setBrush(hovered ? hover : color::to_qcolor(theme_.document_background));
        painter.drawRoundedRect(c.rect.adjusted(0.5, 0.5, -0.5, -0.5), c.radius, c.radius);
        painter.setPen(Qt::NoPen);
        paint_text_centred(painter, c.rect, c.text, c.font_size, color::to_qcolor(theme_.foreground));
        break;
      }
      default: {
        QColor fill = Qt::transparent;
        if (c.armed) fill = color::to_qcolor(theme_.selection);
        else if (hovered) fill = hover;
        if (fill.alpha() > 0) {
          painter.setBrush(fill);
          painter.drawRoundedRect(c.rect, c.radius, c.radius);
        }
        const QRectF icon(c.rect.center().x() - c.icon_size / 2, c.rect.center().y() - c.icon_size / 2, c.icon_size,
                          c.icon_size);
        components::paint_icon_path(painter, c.icon, icon, c.armed ? color::to_qcolor(theme_.accent) : muted);
        break;
      }
    }
    if (!box.hover_only) {
      box.on_press = [](const framework::PointerEvent&) {};
      box.on_click = [this, c, drawn] { click_node_control(c, drawn); };
    }
    box.on_hover = [this](bool) { update(); };
    boxes.add(std::move(box));
  }
  painter.restore();
  // One menu at a time on the surface: the callout's when both would open.
  show_node_menu(layer.callout_menu ? layer.callout_menu : layer.details_menu);
}

void KovaMark::click_node_control(const Control& c, const host::WindowIdentity& drawn) {
  switch (c.action) {
    case Action::FollowLink:
      send(host::ev::LinkActivated{c.target});
      return;
    case Action::DiagramStrip:
      return;
    case Action::DiagramFullWindow:
      if (drawn != identity()) return emit_status(EditWindowError::stale());
      return open_full_view(c.start, c.end);
    case Action::RegionEdit:
      if (drawn != identity()) return emit_status(EditWindowError::stale());
      if (c.action == Action::RegionEdit) {
        r_.pending_front_matter_delete.reset();
        // The region's source opens in the object editor, which tells its kind from the text.
        open_object_draft(c.start, c.end, ObjectKind::HtmlBlock);
        if (object_editor_) return;
      }
      // A diagram's source is shown for editing in place: it is selected, which reveals it.
      set_selection(drawn.window_start + c.start, drawn.window_start + c.end, true);
      r_.invalidate_layout_cache();
      setFocus(Qt::OtherFocusReason);
      update();
      return;
    case Action::RegionDelete:
      if (drawn != identity()) return emit_status(EditWindowError::stale());
      if (c.confirm && !c.armed) {
        r_.pending_front_matter_delete = std::pair{drawn.revision, drawn.index_generation};
        update();
        return;
      }
      r_.pending_front_matter_delete.reset();
      apply_replacement_if_current(drawn, c.start, c.end, "");
      return;
    case Action::CalloutButton: {
      if (drawn != identity()) return;
      const uint64_t caret = local_head();
      if (!(c.start <= caret && caret <= c.end)) select_to_offset(c.target_offset, false);
      r_.node_menu_open = !c.open;
      r_.node_menu_identity = identity();
      setFocus(Qt::OtherFocusReason);
      update();
      return;
    }
    case Action::DetailsButton:
      if (drawn != identity()) return;
      r_.node_menu_open = !c.open;
      r_.node_menu_identity = identity();
      update();
      return;
    case Action::LoadRemoteImages:
    case Action::AlwaysLoadRemoteImages:
      // Consent only widens what the layout asks the image store for; private addresses stay refused.
      r_.remote_images_consented = true;
      if (c.action == Action::AlwaysLoadRemoteImages)
        if (auto* s = installed_settings()) s->set_value("loadRemoteImages", true, true);
      r_.invalidate_layout_cache();
      update();
      return;
    case Action::CalloutType:
    case Action::DetailsOption:
      r_.node_menu_open = false;
      apply_replacement_if_current(drawn, c.start, c.end, c.replacement);
      setFocus(Qt::OtherFocusReason);
      update();
      return;
  }
}

void KovaMark::show_node_menu(const std::optional<node_controls::Menu>& menu) {
  std::string key;
  if (menu) {
    const auto& id = identity();
    key = menu->menu_id + ":" + std::to_string(menu->block) + ":" + std::to_string(id.revision) + ":" +
          std::to_string(id.local_version) + ":" + std::to_string(id.window_start) + ":" + std::to_string(theme_.dark);
  }
  if (node_menu_ && node_menu_key_ == key) {
    // The same menu where the layout now puts it (the document scrolled, say).
    node_menu_->set_anchor_rect(QRectF(menu->at.x(), menu->at.y(), 1, 0));
    node_menu_->place();
    return;
  }
  if (node_menu_) {
    closing_node_menu_ = true;
    node_menu_->close_popover();
    closing_node_menu_ = false;
  }
  node_menu_key_ = key;
  if (!menu || !isVisible()) return;
  // Opened after this paint: a widget shown while the window paints would paint late.
  const host::WindowIdentity drawn = identity();
  QPointer<KovaMark> self(this);
  auto planned = std::make_shared<node_controls::Menu>(*menu);
  QMetaObject::invokeMethod(
      this,
      [self, planned, drawn, key] {
        if (!self || self->node_menu_ || self->node_menu_key_ != key) return;
        auto* content = new NodeMenu(*planned, self->theme_, [self, drawn](const Control& item) {
          if (self) self->click_node_control(item, drawn);
        });
        auto* pop = node_controls::control_surface(planned->surface_id, self, planned->at, content, 0, 4);
        pop->on_closed([self] {
          if (!self || self->closing_node_menu_) return;
          // Escape or a press outside closes the menu as the dismiss action does.
          self->r_.node_menu_open = false;
          self->node_menu_key_.clear();
          self->update();
        });
        self->node_menu_ = pop;
        pop->open();
      },
      Qt::QueuedConnection);
}

}  // namespace kova::editor_view
