// The previews of an open formula or diagram editor: the render request with its pause, the
// view modes, the inline formula's preview box, the embed editor's preview pane and the full
// view with its zoom, pan and controls. The preview renders nothing itself: it asks the embed
// store through the host and reads the store's answer at every frame.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "app/settings.h"
#include "components/icons.h"
#include "editor_view/kova_mark.h"
#include "editor_view/ui_text.h"
#include "embeds/embed_store.h"
#include "embeds/request.h"
#include "framework/app.h"
#include "framework/margin_layer.h"
#include "framework/phrases.h"
#include "themes/color.h"

namespace kova::editor_view {

using object_editor::PreviewMode;

namespace {

// Null when no store is registered as a global, so the callers test the result before using it.
embeds::EmbedStore* preview_store() { return framework::App::get().try_global<embeds::EmbedStore>(); }

QColor qc(const Hsla& c) { return color::to_qcolor(c); }

// What a preview area shows for a status: the picture's key, or a text and whether it warns.
struct Shown {
  // When picture is set, size is the unscaled size and text stays empty; without it the text is
  // drawn. The size may be filled even then, for a finished render whose image the store does not
  // hold.
  std::optional<uint64_t> picture;
  QSizeF size;
  QString text;
  bool warning = false;
};

// Ready alone is not enough for a picture: the store must also hold the image, else its
// placeholder text stands in. States other than Ready and Failed all show the rendering text.
Shown shown_for(const std::pair<uint64_t, resources::EmbedStatus>& status) {
  const auto* store = preview_store();
  Shown out;
  switch (status.second.state) {
    case resources::RenderState::Ready:
      out.size = QSizeF(status.second.width, status.second.height);
      if (store && store->image(status.first))
        out.picture = status.first;
      else
        out.text = i18n::ui_qtext(store ? store->placeholder_key(status.first) : embeds::kLoadingKey);
      break;
    case resources::RenderState::Failed:
      out.text = ui_text_of(status.second.message);
      out.warning = true;
      break;
    default:
      out.text = i18n::ui_qtext(object_editor::kPreviewRenderingKey);
      break;
  }
  return out;
}

void draw_picture(QPainter& p, uint64_t key, const QRectF& at) {
  const auto* store = preview_store();
  if (!store) return;
  // The image is looked up anew at each paint, so one that has left the store draws nothing.
  if (auto image = store->image(key)) {
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(at, *image);
  }
}

QFont ui_font(float px) {
  QFont f;
  // Rounded to whole pixels and kept at 1 or more, because Qt wants a pixel size above zero.
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(px))));
  return f;
}

void rounded(QPainter& p, const QRectF& r, float radius, const QColor& fill, std::optional<QColor> border = {}) {
  QPainterPath path;
  // The half-pixel inset puts the middle of the 1 px border pen inside r; drawn on r itself, half
  // of the line would fall outside and be cut at a widget's edge.
  path.addRoundedRect(border ? r.adjusted(0.5, 0.5, -0.5, -0.5) : r, radius, radius);
  p.fillPath(path, fill);
  if (border) {
    p.setPen(QPen(*border, 1));
    p.drawPath(path);
  }
}

// The inline formula's preview box: border, background and the picture or a line of text.
class InlinePreviewBox final : public QWidget {
 public:
  InlinePreviewBox(KovaMark* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
    setObjectName("inline-math-preview");
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
  }
  // Measures the content and sizes the widget around it, so the caller only has to move it. At
  // zoom 1 a picture drawn at 100 x 30 gives a box of 120 x 50, and text wraps at 360 - 20 = 340
  // px.
  void set_content(Shown shown, float zoom, const Theme& theme) {
    shown_ = std::move(shown);
    zoom_ = zoom;
    theme_ = theme;
    const float pad = 10 * zoom;
    QSizeF inner;
    if (shown_.picture) {
      const float s = object_editor::inline_preview_scale(shown_.size, zoom);
      inner = QSizeF(shown_.size.width() * s, shown_.size.height() * s);
    } else {
      const QFontMetricsF m(ui_font(12 * zoom));
      const QRectF r = framework::wrapped_text_rect(m, QRectF(0, 0, 360 * zoom - 2 * pad, 1e6), Qt::TextWordWrap, shown_.text);
      inner = r.size();
    }
    // Rounded up so that a fraction of a pixel does not cut the content; the width, padding
    // included, stops at 360 x zoom.
    const QSize size(static_cast<int>(std::ceil(std::min<double>(inner.width() + 2 * pad, 360 * zoom))),
                     static_cast<int>(std::ceil(inner.height() + 2 * pad)));
    if (size != this->size()) resize(size);
    // Repaints even at an unchanged size, since another picture or theme may have come in.
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    rounded(p, QRectF(rect()), 6 * zoom_, qc(theme_.surface), qc(theme_.border));
    const float pad = 10 * zoom_;
    const QRectF inner = QRectF(rect()).adjusted(pad, pad, -pad, -pad);
    if (shown_.picture) {
      // This must be the scale set_content() measured with, or the picture no longer fits the box.
      const float s = object_editor::inline_preview_scale(shown_.size, zoom_);
      draw_picture(p, *shown_.picture, QRectF(inner.topLeft(), shown_.size * s));
    } else {
      p.setFont(ui_font(12 * zoom_));
      p.setPen(qc(shown_.warning ? theme_.warning : theme_.muted_foreground));
      framework::draw_wrapped_text(p, inner, Qt::TextWordWrap, shown_.text);
    }
  }
  // Presses and releases are accepted here so that they do not pass on to the parent widget and
  // act on what lies beneath the box.
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }

 private:
  QPointer<KovaMark> owner_;
  Shown shown_;
  float zoom_ = 1;
  Theme theme_;
};

// The full view's layer: the view paints it, with the hit boxes that route the pointer back.
class FullViewLayer final : public framework::Surface {
 public:
  FullViewLayer(KovaMark* owner, QWidget* parent) : Surface(parent), owner_(owner) {
    setObjectName("image-preview");
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
  }

 protected:
  void paint(QPainter& painter, framework::HitBoxList& boxes) override {
    // The owner is a weak pointer: a layer that outlives its view paints nothing and handles no
    // preview keys.
    if (owner_) owner_->render_full_view(painter, boxes, QSizeF(size()));
  }
  void keyPressEvent(QKeyEvent* event) override {
    // A key the view has used stops here; the others get the surface's usual handling.
    if (owner_ && owner_->preview_key_down(event->key())) return event->accept();
    Surface::keyPressEvent(event);
  }

 private:
  QPointer<KovaMark> owner_;
};

// The embed editor's toolbar and preview pane, painted by the view.
class EmbedPreviewPane final : public framework::Surface {
 public:
  EmbedPreviewPane(KovaMark* owner, QWidget* parent) : Surface(parent), owner_(owner) {
    setObjectName("embed-preview-pane");
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
  }

 protected:
  void paint(QPainter& painter, framework::HitBoxList& boxes) override {
    if (owner_) owner_->render_embed_preview(painter, boxes, QSizeF(size()));
  }

 private:
  QPointer<KovaMark> owner_;
};

}  // namespace

QWidget* new_embed_preview_pane(KovaMark& owner, QWidget* parent) { return new EmbedPreviewPane(&owner, parent); }

// ---- The request ----

void KovaMark::request_object_preview(bool immediate) {
  // Turns the draft into a render request and its hash, the key that the preview then looks up in
  // the store. A new key is asked for at once or after a pause of 200 ms, and a key the store
  // already knows is not asked for again.
  if (!object_editor_) return;
  (void)object_preview_status();  // a key that just finished becomes the last rendered one
  ObjectEditor& ed = *object_editor_;
  const auto source =
      object_editor::preview_source(ed.kind(), ed.opened.draft.draft_text, ed.opened.attributes.has_value());
  // A draft with nothing to render also forgets its last rendered key, so an earlier picture is
  // not kept for it.
  if (!source) {
    ed.pending_preview.stop();
    ed.preview_key.reset();
    ed.last_rendered.reset();
    return;
  }
  const Settings& s = settings_or_defaults();
  const QColor ink = qc(theme_.foreground);
  const embeds::RenderContext context{
      s.zoom * s.font_size,
      theme_.dark,
      {static_cast<uint8_t>(ink.red()), static_cast<uint8_t>(ink.green()), static_cast<uint8_t>(ink.blue())},
      embeds::MermaidThemeColors{theme_.mermaid_colors, static_cast<uint8_t>(theme_.mermaid_theme)}};
  const markdown_render::EmbedKind kind{source->formula ? markdown_render::EmbedKind::kFormula
                                                        : markdown_render::EmbedKind::kMermaid,
                                        source->display};
  const embeds::EmbedRequest request = embeds::embed_request(kind, source->text, context);
  const uint64_t key = embeds::render_key_hash(request);
  const auto* store = preview_store();
  // Known covers pending and failed renders as well as finished ones, so a failed source is not
  // requested over and over.
  const bool known = store && store->status(key).state != resources::RenderState::Unknown;
  // Repeated calls for an unchanged draft end here and do not restart the pause.
  if (ed.preview_key == key && (ed.pending_preview.active() || known)) return;
  // A changed draft cancels the request still waiting: three edits within 200 ms lead to one
  // request, for the last text.
  ed.pending_preview.stop();
  ed.preview_key = key;
  if (known) return;
  const host::ev::EmbedResourceRequest asked = embeds::host_request(request);
  if (immediate) return send(host::ev::RenderRequests{identity(), {asked}});
  // The window's identity is taken now, to be compared when the pause is over.
  const host::WindowIdentity drawn_for = identity();
  ed.pending_preview = framework::after(framework::Millis(200), this, [this, drawn_for, key, asked] {
    // During the pause the editor may have closed, the window changed or the draft moved on to
    // another key; the request is then stale and dropped.
    if (!object_editor_ || identity() != drawn_for || object_editor_->preview_key != key) return;
    // preview_renders_pending() reads this timer, so the pause is ended before the request goes
    // out.
    object_editor_->pending_preview.stop();
    send(host::ev::RenderRequests{drawn_for, {asked}});
  });
}

bool KovaMark::preview_renders_pending() const {
  if (!object_editor_) return false;
  // The pause counts as pending too, although the store has not heard of the key yet.
  if (object_editor_->pending_preview.active()) return true;
  const auto* store = preview_store();
  return store && object_editor_->preview_key &&
         store->status(*object_editor_->preview_key).state == resources::RenderState::Pending;
}

// ---- View modes ----

void KovaMark::toggle_preview_mode_menu() {
  if (!object_editor_) return;
  object_editor_->mode_menu_open = !object_editor_->mode_menu_open;
  update();
}

void KovaMark::choose_preview_mode(PreviewMode mode) {
  if (!object_editor_) return;
  object_editor_->view_mode = static_cast<uint8_t>(mode);
  object_editor_->mode_menu_open = false;
  update();
}

void KovaMark::choose_full_view_mode(PreviewMode mode) {
  if (!object_editor_) return;
  object_editor_->view_mode = static_cast<uint8_t>(mode);
  object_editor_->mode_menu_open = false;
  // The pan belongs to the old scale; kept, it could leave the picture off centre or out of sight
  // in the new mode. choose_preview_mode() leaves it alone.
  object_editor_->pan_x = object_editor_->pan_y = 0;
  update();
}

// ---- The full view ----

std::optional<QSizeF> KovaMark::full_view_picture_size() const {
  // Gives the unscaled size, and only when there is both an image and a finished status;
  // render_full_view() draws text in the other cases.
  if (!object_editor_ || !object_preview_image()) return std::nullopt;
  const auto status = object_preview_status();
  if (!status || status->second.state != resources::RenderState::Ready) return std::nullopt;
  return QSizeF(status->second.width, status->second.height);
}

QSizeF KovaMark::full_view_viewport() const {
  // The full view covers the whole top-level window, so its size counts here and not that of the
  // view.
  const QWidget* top = window();
  return QSizeF(top->width(), top->height());
}

float KovaMark::full_view_scale() const {
  if (!object_editor_) return 1.0f;
  return object_editor::full_view_scale(object_editor_->mode(), object_editor_->preview_zoom, full_view_picture_size(),
                                        full_view_viewport());
}

void KovaMark::zoom_preview(float step, std::optional<QPointF> anchor) {
  if (!object_editor_) return;
  ObjectEditor& ed = *object_editor_;
  // The step starts from the scale on screen, not from the stored zoom. A picture fitted at 0.6 is
  // therefore zoomed from 0.6, without a jump to an older value.
  const auto z =
      object_editor::zoom_step(full_view_scale(), step, anchor, full_view_viewport(), QPointF(ed.pan_x, ed.pan_y));
  ed.preview_zoom = z.zoom;
  ed.pan_x = static_cast<float>(z.pan.x());
  ed.pan_y = static_cast<float>(z.pan.y());
  // The mode changes along with the stored zoom, because the scale depends on both.
  ed.view_mode = static_cast<uint8_t>(PreviewMode::Custom);
  update();
}

void KovaMark::on_preview_control(int index) {
  if (!object_editor_) return;
  // The indexes follow the controls array in render_full_view(): 0 zooms out, 1 resets, 2 zooms in
  // and 3 closes. A change of order there has to be made here too.
  switch (index) {
    case 0: return zoom_preview(-0.1f, std::nullopt);
    case 2: return zoom_preview(0.1f, std::nullopt);
    // Reset goes back to the default mode of the object's kind, so the scale after it depends on
    // that mode and need not be 100 %.
    case 1:
      object_editor_->view_mode = static_cast<uint8_t>(object_editor::default_preview_mode(object_editor_->kind()));
      object_editor_->pan_x = object_editor_->pan_y = 0;
      update();
      return;
    case 3: dismiss_object_editor(); return;
    default: return;
  }
}

void KovaMark::on_preview_press(const framework::PointerEvent& event) {
  if (!object_editor_ || event.button != Qt::LeftButton) return;
  object_editor_->dragging = true;
  object_editor_->last_drag = event.position;
  update();
}

void KovaMark::on_preview_drag(const framework::PointerEvent& event) {
  if (!object_editor_ || !object_editor_->dragging) return;
  ObjectEditor& ed = *object_editor_;
  // Cleared first and set again only while the left button is down, so a drag whose release never
  // arrived ends at the next move.
  ed.dragging = false;
  if (event.buttons & Qt::LeftButton) {
    // Moves add up step by step: from (100, 100) to (110, 95) the pan grows by (10, -5). last_drag
    // then advances, so the next event adds only its own distance.
    const QPointF moved = event.position - ed.last_drag.value_or(event.position);
    ed.pan_x += static_cast<float>(moved.x());
    ed.pan_y += static_cast<float>(moved.y());
    ed.last_drag = event.position;
    ed.dragging = true;
  }
  update();
}

void KovaMark::on_preview_release() {
  if (!object_editor_ || !object_editor_->dragging) return;
  object_editor_->dragging = false;
  update();
}

void KovaMark::on_preview_wheel(const framework::WheelEvent& event) {
  if (!object_editor_) return;
  // With Ctrl or Meta the wheel zooms by one step of 0.1 around the pointer, whatever the size of
  // the delta; without them it pans by the delta.
  if (event.modifiers & (Qt::ControlModifier | Qt::MetaModifier)) {
    const QPointF d = event.pixels(object_editor::kWheelLine);
    return zoom_preview(d.y() > 0 ? 0.1f : -0.1f, event.position);
  }
  const QPointF d = event.pixels(object_editor::kWheelLine);
  object_editor_->pan_x += static_cast<float>(d.x());
  object_editor_->pan_y += static_cast<float>(d.y());
  update();
}

void KovaMark::open_full_view(uint64_t start, uint64_t end) {
  // Read before the draft is opened, since afterwards an editor exists in both cases. Only without
  // an open editor do start and end matter.
  const bool over_editor = object_editor_ != nullptr;
  if (!over_editor) open_object_draft(start, end, ObjectKind::MermaidDiagram);
  // Opening the draft can leave no editor behind, so this is tested again.
  if (!object_editor_) return;
  ObjectEditor& ed = *object_editor_;
  ed.preview_shown = true;
  ed.preview_over_editor = over_editor;
  ed.view_mode = static_cast<uint8_t>(PreviewMode::Readable);
  ed.mode_menu_open = false;
  ed.pan_x = ed.pan_y = 0;
  // The layer has to exist before it can take the focus, which brings key presses to
  // preview_key_down().
  sync_full_view();
  if (ed.full_view) ed.full_view->setFocus(Qt::OtherFocusReason);
  update();
}

void KovaMark::sync_full_view() {
  if (!object_editor_) return;
  ObjectEditor& ed = *object_editor_;
  if (!ed.preview_shown) {
    // Deletion is deferred because the call may come from one of the layer's own event handlers,
    // which must still return into a live widget.
    if (ed.full_view) {
      ed.full_view->hide();
      ed.full_view->deleteLater();
    }
    return;
  }
  // The layer is created once and reused; the lines below adjust its size, cursor and stacking at
  // every call.
  if (!ed.full_view) {
    ed.full_view = new FullViewLayer(this, window());
    ed.full_view->show();
  }
  ed.full_view->setGeometry(QRect(QPoint(0, 0), window()->size()));
  ed.full_view->setCursor(ed.dragging ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
  // Raised at each sync so that panels raised in the meantime, as place_inline_preview() does,
  // stay beneath it.
  ed.full_view->raise();
  ed.full_view->update();
}

void KovaMark::render_full_view(QPainter& p, framework::HitBoxList& boxes, QSizeF size) {
  if (!object_editor_ || !object_editor_->preview_shown) return;
  const ObjectEditor& ed = *object_editor_;
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(QRectF(QPointF(0, 0), size), qc(theme_.surface));
  // The callbacks hold the view weakly, so one that runs after the view is gone does nothing.
  QPointer<KovaMark> self(this);
  // The root box fills the layer and is added first; the boxes of the toolbar and the mode list
  // follow and lie over it, and the rest of the area pans and zooms.
  framework::HitBox root;
  root.rect = QRectF(QPointF(0, 0), size);
  root.id = "image-preview";
  root.cursor = ed.dragging ? Qt::ClosedHandCursor : Qt::OpenHandCursor;
  root.on_press = [self](const framework::PointerEvent& e) { if (self) self->on_preview_press(e); };
  root.on_move = [self](const framework::PointerEvent& e) { if (self) self->on_preview_drag(e); };
  root.on_release = [self](const framework::PointerEvent&) { if (self) self->on_preview_release(); };
  root.on_wheel = [self](const framework::WheelEvent& e) {
    if (self) self->on_preview_wheel(e);
    return true;
  };
  boxes.add(std::move(root));

  // The picture, centred and moved by the pan, or one line of text.
  const float s = full_view_scale();
  // A pan of zero centres the picture. In a layer of 800 x 600, a pan of (20, -10) moves the
  // centre to (420, 290).
  const QPointF centre(size.width() / 2 + ed.pan_x, size.height() / 2 + ed.pan_y);
  const auto picture = full_view_picture_size();
  const auto status = object_preview_status();
  if (picture && status) {
    const QSizeF shown(picture->width() * s, picture->height() * s);
    p.save();
    p.setClipRect(QRectF(QPointF(0, 0), size));
    draw_picture(p, status->first, QRectF(centre - QPointF(shown.width() / 2, shown.height() / 2), shown));
    p.restore();
  } else {
    // The loading text is the fallback; a failure's own message comes first, then the store's
    // placeholder for the current key.
    QString text = i18n::ui_qtext(object_editor::kFullViewLoadingKey);
    if (status && status->second.state == resources::RenderState::Failed)
      text = ui_text_of(status->second.message);
    else if (ed.preview_key && preview_store())
      text = i18n::ui_qtext(preview_store()->placeholder_key(*ed.preview_key));
    p.setFont(ui_font(14));
    p.setPen(qc(theme_.foreground));
    p.drawText(QRectF(centre.x() - size.width() / 2, centre.y() - 20, size.width(), 40), Qt::AlignCenter, text);
  }

  // The toolbar: 16 px from the top and the right, the percentage, the mode control, four controls.
  const bool diagram = ed.kind() == ObjectKind::MermaidDiagram;
  const QFont font = ui_font(13);
  const QFontMetricsF m(font);
  const QString percent = QString::fromStdString(object_editor::scale_percent(s));
  const QString label = QString::fromUtf8(
      object_editor::full_view_mode_label(ed.mode(), i18n::interface_language()).data(),
      static_cast<int>(object_editor::full_view_mode_label(ed.mode(), i18n::interface_language()).size()));
  const float percent_w = static_cast<float>(m.horizontalAdvance(percent));
  const float mode_w = diagram ? static_cast<float>(m.horizontalAdvance(label)) + 16 : 0;
  // Each of the four controls takes 30 px and the 6 px gap before it. A 40 px percentage and a 76
  // px mode control give 40 + 82 + 144 = 266, and the bar adds 5 px on each side for 276. The
  // steps of x below must add up to the same width.
  const float inner_w = percent_w + (diagram ? 6 + mode_w : 0) + 4 * (6 + 30);
  const QRectF bar(size.width() - 16 - (inner_w + 10), 16, inner_w + 10, 40);
  rounded(p, bar, 8, qc(theme_.surface), qc(theme_.border));
  p.setFont(font);
  p.setPen(qc(theme_.foreground));
  float x = static_cast<float>(bar.left()) + 5;
  p.drawText(QRectF(x, bar.top() + 5, percent_w, 30), Qt::AlignVCenter | Qt::AlignLeft, percent);
  x += percent_w + 6;
  if (diagram) {
    const QRectF control(x, bar.top() + 5, mode_w, 30);
    p.drawText(control, Qt::AlignCenter, label);
    framework::HitBox b;
    b.rect = control;
    b.id = "diagram-view-mode";
    b.cursor = Qt::PointingHandCursor;
    b.text = label;
    b.on_click = [self] { if (self) self->toggle_preview_mode_menu(); };
    boxes.add(std::move(b));
    x += mode_w + 6;
  }
  struct ControlSpec {
    std::string_view tooltip;  // an application key
    components::Icon icon;
  };
  const ControlSpec controls[4] = {{"editor.zoomOut", components::Icon::ZoomOut},
                                   {"editor.zoomReset", components::Icon::RotateCcw},
                                   {"editor.zoomIn", components::Icon::ZoomIn},
                                   {"editor.close", components::Icon::X}};
  // Hover is compared as "id:index", for instance "image-preview-control:2" for zooming in.
  const std::string hovered = hovered_full_view_box();
  for (int i = 0; i < 4; ++i) {
    const QRectF r(x, bar.top() + 5, 30, 30);
    if (hovered == "image-preview-control:" + std::to_string(i)) rounded(p, r, 4, qc(theme_.hover_background));
    components::paint_icon(p, controls[i].icon, QRectF(r.center() - QPointF(8, 8), QSizeF(16, 16)), qc(theme_.foreground));
    framework::HitBox b;
    b.rect = r;
    b.id = "image-preview-control";
    // The four controls share one id, so the index tells them apart for hovering.
    b.index = static_cast<size_t>(i);
    b.cursor = Qt::PointingHandCursor;
    b.tooltip = i18n::ui_qtext(controls[i].tooltip);
    b.on_click = [self, i] { if (self) self->on_preview_control(i); };
    boxes.add(std::move(b));
    x += 36;
  }
  if (diagram && ed.mode_menu_open) {
    // The mode control ends 5 + 4 * 30 + 4 * 6 = 149 px left of the bar's right edge, so the
    // list's right edge lies within a pixel of it. Its top is 3 px below the control, and the
    // extra 2 px of height leave room for the border.
    const QRectF list(bar.right() - 148 - 120, bar.top() + 38, 120, 3 * (m.height() + 16) + 2);
    rounded(p, list, 6, qc(theme_.surface), qc(theme_.border));
    framework::HitBox shield;  // presses beside the list's items stay on it
    shield.rect = list;
    shield.id = "diagram-view-modes";
    boxes.add(std::move(shield));
    // Custom has no row, as it is reached by zooming.
    const PreviewMode order[3] = {PreviewMode::Readable, PreviewMode::FitWindow, PreviewMode::OriginalSize};
    for (int i = 0; i < 3; ++i) {
      const QRectF item(list.left() + 1, list.top() + 1 + i * (m.height() + 16), 118, m.height() + 16);
      const auto text = object_editor::full_view_mode_label(order[i], i18n::interface_language());
      const QString t = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
      // The index is the mode's enum value and not its row, matching the one given to the hit box
      // below.
      if (hovered == "diagram-mode:" + std::to_string(static_cast<int>(order[i])))
        p.fillRect(item, qc(theme_.hover_background));
      p.setPen(qc(theme_.foreground));
      p.drawText(item.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, t);
      framework::HitBox b;
      b.rect = item;
      b.id = "diagram-mode";
      b.index = static_cast<size_t>(order[i]);
      b.cursor = Qt::PointingHandCursor;
      b.text = t;
      b.on_click = [self, mode = order[i]] { if (self) self->choose_full_view_mode(mode); };
      boxes.add(std::move(b));
    }
  }
}

std::string KovaMark::hovered_full_view_box() const {
  // The empty string without a layer equals none of the "id:index" names it is compared with.
  if (!object_editor_ || !object_editor_->full_view) return {};
  // The cast relies on full_view holding the FullViewLayer that sync_full_view() creates, which is
  // a Surface.
  const auto* layer = static_cast<const framework::Surface*>(object_editor_->full_view.data());
  return layer->hovered_id() + ":" + std::to_string(layer->hovered_index());
}

// ---- The inline formula's preview ----

void KovaMark::place_inline_preview() {
  if (!object_editor_) return;
  if (!layout_cache_matches_model()) ensure_layout();
  // The layout pass may have closed the editor, so it is tested again before a reference is taken.
  if (!object_editor_) return;
  ObjectEditor& ed = *object_editor_;
  std::optional<markdown_render::Rect> slot;
  // The layout is checked once more because ensure_layout() need not have produced one that
  // matches the model.
  if (ed.kind() == ObjectKind::InlineMath && r_.render_tree && r_.bounds && layout_cache_matches_model())
    slot = r_.render_tree->editor_slot_box();
  // Without a slot there is no status either, so the next test hides the box in both cases.
  const auto status = slot ? object_preview_status() : std::nullopt;
  if (ed.preview_box && !status) ed.preview_box->hide();
  // Without its slot the editor keeps its place: hiding it would take the nested editor's focus,
  // which ends the edit.
  if (!slot) return;
  const float z = settings_or_defaults().zoom;
  // The slot is in tree coordinates; adding the canvas origin gives the view's own.
  const QRectF in_view(r_.bounds->x + slot->x, r_.bounds->y + slot->y, slot->width, slot->height);
  QWidget* holder = ed.panel ? ed.panel->parentWidget() : window();
  // mapTo() needs an ancestor of the view, so the mapping is left out when the holder is the view
  // itself or there is none.
  auto to_holder = [&](QPointF at) { return holder && holder != this ? QPointF(mapTo(holder, at.toPoint())) : at; };
  if (ed.panel) {
    const QRectF box = object_editor::inline_editor_box(in_view, z);
    const QRect placed = QRectF(to_holder(box.topLeft()), box.size()).toRect();
    ed.panel->setGeometry(placed);
    ed.panel->raise();
    if (ed.nested) {
      const Settings& s = settings_or_defaults();
      const int line = static_cast<int>(std::ceil(s.font_size * s.line_height * s.zoom));
      // The nested editor is one line high and centred in the panel: a 16 px font with line height
      // 1.5 at zoom 1 gives 24 px, so a 32 px panel places it at y 4.
      ed.nested->setGeometry(QRect(0, (placed.height() - line) / 2, placed.width(), line));
    }
  }
  if (!status) return;
  // Made at the first status and then reused. It shares the panel's parent, so it can reach past
  // the view's edges.
  if (!ed.preview_box) ed.preview_box = new InlinePreviewBox(this, holder);
  auto* box = static_cast<InlinePreviewBox*>(ed.preview_box.data());
  box->set_content(shown_for(*status), z, theme_);
  object_editor::ViewExtent extent;
  extent.width = static_cast<float>(width());
  // The visible area: the viewport the view shows in (a pane's views are only as tall as their text).
  extent.visible_bottom = static_cast<float>(framework::content_mask(this).bottom());
  const QPointF at = object_editor::inline_preview_origin(in_view, z, extent);
  box->move(to_holder(at).toPoint());
  box->show();
  // Raised after the panel, so it stays on top where the two overlap.
  box->raise();
}

// ---- The embed editor's preview pane ----

void KovaMark::render_embed_preview(QPainter& p, framework::HitBoxList& boxes, QSizeF size) {
  if (!object_editor_) return;
  ObjectEditor& ed = *object_editor_;
  const float z = settings_or_defaults().zoom;
  const bool diagram = ed.kind() == ObjectKind::MermaidDiagram;
  QPointer<KovaMark> self(this);
  p.setRenderHint(QPainter::Antialiasing);
  float top = 0;
  const QString label = QString::fromUtf8(
      object_editor::embed_mode_label(ed.mode(), i18n::interface_language()).data(),
      static_cast<int>(object_editor::embed_mode_label(ed.mode(), i18n::interface_language()).size()));
  QRectF mode_control;
  if (diagram) {
    // The toolbar row: 14z below the source pane, 40z high, the mode control and the full-view button.
    top = 14 * z;
    const QFont font = ui_font(12 * z);
    const QFontMetricsF m(font);
    // Right-aligned, so that the mode list hangs from the control into the pane.
    const float w = static_cast<float>(m.horizontalAdvance(label)) + 16 * z + 4 * z + 14 * z;
    // 32 for the full-view button and 8 of gap stay free on the right, so that button ends flush
    // with the pane.
    mode_control = QRectF(size.width() - 32 * z - 8 * z - w, top + 4 * z, w, 32 * z);
    p.setFont(font);
    p.setPen(qc(theme_.foreground));
    p.drawText(mode_control.adjusted(8 * z, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, label);
    components::paint_icon(p, components::Icon::ChevronDown,
                           QRectF(mode_control.right() - 8 * z - 14 * z, mode_control.center().y() - 7 * z, 14 * z, 14 * z),
                           qc(theme_.muted_foreground));
    framework::HitBox b;
    b.rect = mode_control;
    b.id = "embed-preview-mode";
    b.cursor = Qt::PointingHandCursor;
    b.text = label;
    b.on_click = [self] { if (self) self->toggle_preview_mode_menu(); };
    boxes.add(std::move(b));
    const QRectF full(mode_control.right() + 8 * z, top + 4 * z, 32 * z, 32 * z);
    components::paint_icon_path(p, "icons/maximize.svg", QRectF(full.center() - QPointF(8 * z, 8 * z), QSizeF(16 * z, 16 * z)),
                                qc(theme_.muted_foreground));
    framework::HitBox f;
    f.rect = full;
    f.id = "draft-diagram-fullscreen";
    f.cursor = Qt::PointingHandCursor;
    f.tooltip = i18n::ui_qtext("editor.viewLarger");
    // The range is copied into the callback, which may run after the draft has changed.
    f.on_click = [self, range = std::pair{ed.opened.draft.start, ed.opened.draft.end}] {
      if (self) self->open_full_view(range.first, range.second);
    };
    boxes.add(std::move(f));
    top += 40 * z;
  } else {
    top = 8 * z;
  }
  // The preview pane: the picture scaled by the mode, centred, scrolling when larger.
  const QRectF pane(0, top, size.width(), std::max(size.height() - top, 1.0));
  rounded(p, pane, 3 * z, qc(theme_.document_background));
  const float pad = (diagram ? 12 : 8) * z;
  const QSizeF inner(std::max(pane.width() - 2 * pad, 1.0), std::max(pane.height() - 2 * pad, 1.0));
  framework::HitBox scroll;
  // This box is added whether or not there is a picture; only a picture gives it a wheel handler.
  scroll.rect = pane;
  scroll.id = "embed-preview-scroll";
  if (const auto status = object_preview_status()) {
    const Shown shown = shown_for(*status);
    if (shown.picture) {
      const float t = object_editor::embed_preview_scale(diagram, ed.mode(), shown.size, inner);
      const QSizeF drawn(shown.size.width() * t, shown.size.height() * t);
      // The content is never smaller than the visible area, so the limits cannot be negative and
      // the clamps stay valid. A picture of 500 x 100 in an area of 300 x 200 gives the limits
      // (200, 0): it scrolls sideways only and is centred with 50 px above it.
      const QSizeF content(std::max(inner.width(), drawn.width()), std::max(inner.height(), drawn.height()));
      const QPointF limit(content.width() - inner.width(), content.height() - inner.height());
      // Clamped at every paint, since a new mode, picture or pane size can shrink the range below
      // the stored offset.
      ed.preview_scroll = QPointF(std::clamp(ed.preview_scroll.x(), 0.0, limit.x()), std::clamp(ed.preview_scroll.y(), 0.0, limit.y()));
      const QPointF origin = pane.topLeft() + QPointF(pad, pad) - ed.preview_scroll +
                             QPointF((content.width() - drawn.width()) / 2, (content.height() - drawn.height()) / 2);
      p.save();
      // Clipped to the inner area so that a scrolled picture does not run over the padding.
      p.setClipRect(pane.adjusted(pad, pad, -pad, -pad));
      draw_picture(p, *shown.picture, QRectF(origin, drawn));
      p.restore();
      scroll.on_wheel = [self, limit](const framework::WheelEvent& e) {
        // Once the view or the editor is gone, the event is reported as not handled.
        if (!self || !self->object_editor_) return false;
        const QPointF d = e.pixels(20);
        QPointF& at = self->object_editor_->preview_scroll;
        // The delta is subtracted, so a negative one raises the offset and brings up the lower or
        // right part. The limits are those of the frame that made this box.
        at = QPointF(std::clamp(at.x() - d.x(), 0.0, limit.x()), std::clamp(at.y() - d.y(), 0.0, limit.y()));
        self->update();
        return true;
      };
    } else {
      p.setFont(ui_font(12 * z));
      p.setPen(qc(shown.warning ? theme_.warning : theme_.muted_foreground));
      framework::draw_wrapped_text(p, pane.adjusted(pad, pad, -pad, -pad), Qt::TextWordWrap | Qt::AlignCenter, shown.text);
    }
  }
  // Added before the mode list's boxes, because the open list hangs over the pane and has to get
  // the presses there.
  boxes.add(std::move(scroll));
  if (diagram && ed.mode_menu_open) {
    const float item_h = static_cast<float>(QFontMetricsF(ui_font(12 * z)).height()) + 16 * z;
    // The list is right-aligned with the mode control and starts 2 x zoom below it, the control
    // being 32 x zoom high.
    const QRectF list(mode_control.right() - 120 * z, mode_control.top() + 34 * z, 120 * z, 3 * item_h + 2);
    rounded(p, list, 3 * z, qc(theme_.surface), qc(theme_.border));
    framework::HitBox shield;
    shield.rect = list;
    shield.id = "embed-preview-modes";
    boxes.add(std::move(shield));
    const PreviewMode order[3] = {PreviewMode::Readable, PreviewMode::FitWindow, PreviewMode::OriginalSize};
    for (int i = 0; i < 3; ++i) {
      const QRectF item(list.left() + 1, list.top() + 1 + i * item_h, list.width() - 2, item_h);
      const auto text = object_editor::full_view_mode_label(order[i], i18n::interface_language());
      const QString t = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
      p.setPen(qc(theme_.foreground));
      p.drawText(item.adjusted(8 * z, 0, -8 * z, 0), Qt::AlignVCenter | Qt::AlignLeft, t);
      framework::HitBox b;
      b.rect = item;
      b.id = "embed-preview-mode-item";
      b.index = static_cast<size_t>(order[i]);
      b.cursor = Qt::PointingHandCursor;
      b.text = t;
      // The pane's rows call choose_preview_mode(), which leaves the full view's pan as it is.
      b.on_click = [self, mode = order[i]] { if (self) self->choose_preview_mode(mode); };
      boxes.add(std::move(b));
    }
  }
}

}  // namespace kova::editor_view
