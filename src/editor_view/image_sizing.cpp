// Images resized from the view: the width presets bar over the image under the pointer, the
// size and alternative-text form, and the files the image picker chose. Every write goes
// through one context edit of the window the control was drawn or opened for.
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

#include "components/motion.h"
#include "components/widgets.h"
#include "editor_view/image_controls.h"
#include "editor_view/kova_mark.h"
#include "editor_view/object_ui.h"
#include "framework/app.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "i18n/ui_qtext.h"
#include "images/image_store.h"
#include "themes/color.h"

namespace kova::editor_view {

namespace {

// The form's box: the menus' container look (surface, border, radius 8) around its padding.
class FormBox final : public QWidget {
 public:
  FormBox(Theme theme, QWidget* parent = nullptr) : QWidget(parent), theme_(std::move(theme)) {
    setObjectName("context-image-form");
    setFixedWidth(240);
    // The corners outside the rounded outline must show what lies beneath rather than a square
    // background.
    setAttribute(Qt::WA_TranslucentBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color::to_qcolor(theme_.border), 1));
    p.setBrush(color::to_qcolor(theme_.surface));
    // The half-pixel inset centres the 1-pixel border inside the widget, so its outer half is not
    // cut off at the edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  }

 private:
  Theme theme_;
};

// The unit toggle: "%" or "px" on the hover background, 36 × 30.
class UnitToggle final : public QAbstractButton {
 public:
  UnitToggle(Theme theme, QWidget* parent) : QAbstractButton(parent), theme_(std::move(theme)) {
    setObjectName("context-image-unit");
    setFixedSize(36, 30);
    setCursor(Qt::PointingHandCursor);
    // Clicking the toggle must not take the keyboard focus from the text field beside it.
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color::to_qcolor(theme_.hover_background));
    p.drawRoundedRect(QRectF(rect()), 4, 4);
    p.setPen(color::to_qcolor(theme_.foreground));
    p.drawText(rect(), Qt::AlignCenter, text());
  }

 private:
  Theme theme_;
};

// A full-window layer under the form: a left press anywhere outside the form closes it.
class Shield final : public QWidget {
 public:
  Shield(std::function<void()> press, QWidget* window) : QWidget(window), press_(std::move(press)) {
    setObjectName("context-image-shield");
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    // Every button is accepted, so a right or middle press does not travel on to the window
    // behind, though only the left one runs the callback.
    e->accept();
    if (e->button() == Qt::LeftButton && press_) press_();
  }

 private:
  std::function<void()> press_;
};

}  // namespace

// ---- The width presets bar ----

void KovaMark::leaveEvent(QEvent* event) {
  framework::Surface::leaveEvent(event);
  hide_hover_bar();
}

// Asked both on pointer moves and while painting, so an overlay that opens under a resting pointer
// removes the bar at the next paint.
bool KovaMark::image_controls_shown() const {
  if (!control_gate().block_controls() || object_editor_) return false;
  // Another overlay open keeps the bar away.
  return !image_form_ && !code_panel_ && !context_ui_ && !r_.node_menu_open && !r_.quick_insert && !r_.completion_open &&
         !r_.table_size_picker_open;
}

void KovaMark::hide_hover_bar() {
  // Leaving early when nothing is held avoids a repaint on each pointer move away from images. A
  // remembered kNoImage state is also cleared, since it is not kNoBar.
  if (image_hover_.state == image_controls::kNoBar) return;
  image_hover_ = ImageHover{};
  update();
}

// Turns a pointer position into the hover state that render_image_controls later paints. A held
// button or modifier counts as another gesture, so it hides the bar instead of moving it.
void KovaMark::update_hover_bar(QPointF pointer, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  const auto& vb = r_.visible_bounds;
  const bool inside = vb && QRectF(vb->x, vb->y, vb->width, vb->height).contains(pointer);
  if (!inside || modifiers != Qt::NoModifier || buttons != Qt::NoButton || r_.projection.pointer_active ||
      !image_controls_shown())
    return hide_hover_bar();
  const auto hit = image_at_point(pointer);
  if (!hit) return hide_hover_bar();
  const auto& [range, box, bar] = *hit;
  ImageHover next = image_hover_;
  // A new range or window identity asks for the width again and restarts the fade. While the
  // pointer stays on one image, the state, lit preset and running fade are carried over in `next`.
  if (image_hover_.state == image_controls::kNoBar || image_hover_.start != range.first ||
      image_hover_.end != range.second || image_hover_.identity != identity()) {
    // Asked again only when the range changes.
    const auto& model = *r_.projection.window_model;
    std::tie(next.state, next.active) =
        image_controls::hover_state(context_image::image_width_at(*model.parsed, range.first, range.second));
    next.start = range.first;
    next.end = range.second;
    next.identity = identity();
    next.fade = {};
    next.fade.set_target(true, components::motion::reduce_motion(), framework::Millis(image_controls::kBarFadeMs));
  }
  // The geometry is refreshed even for the same image, because scrolling or a new layout can move
  // it without changing its range.
  next.box = box;
  next.bar = bar;
  const bool moved = next.state != image_hover_.state || next.bar != image_hover_.bar || next.start != image_hover_.start;
  image_hover_ = std::move(next);
  if (moved) update();
}

// Works in two spaces: the tree is relative to the origin of r_.bounds, while the pointer and the
// results are in view coordinates. With the origin at (40, 100), a pointer at (240, 130) is looked
// up at (200, 30), and both rectangles are moved back by (40, 100) at the end.
std::optional<std::tuple<std::pair<uint64_t, uint64_t>, QRectF, QRectF>> KovaMark::image_at_point(QPointF pointer) const {
  // The ranges found in the tree are used as offsets into the current model, so a layout that does
  // not match that model must not be searched.
  if (!r_.render_tree || !r_.bounds || !r_.visible_bounds || !layout_cache_matches_model()) return std::nullopt;
  const QPointF origin(r_.bounds->x, r_.bounds->y);
  const auto& v = *r_.visible_bounds;
  const QRectF bounds = QRectF(v.x, v.y, v.width, v.height).translated(-origin);
  const QPointF at = pointer - origin;
  std::optional<image_controls::ImageHit> hit;
  const bool bar_shown = image_hover_.state == image_controls::kBar || image_hover_.state == image_controls::kBarActive;
  // The stored bar is in view coordinates, hence the test against `pointer` and not `at`. A
  // 120-wide bar reaches past a 60-wide image, so a lookup by position could miss the image or hit
  // its neighbour; the range keeps the same one.
  if (bar_shown && image_hover_.identity == identity() && pointer.x() >= image_hover_.bar.left() && pointer.x() < image_hover_.bar.right() &&
      pointer.y() >= image_hover_.bar.top() && pointer.y() < image_hover_.bar.bottom()) {
    // The bar stays while the pointer moves from the image onto it.
    hit = image_controls::image_box_of_range(*r_.render_tree, image_hover_.start, image_hover_.end, bounds);
  } else {
    hit = image_controls::image_box_at(*r_.render_tree, at, bounds);
  }
  if (!hit) return std::nullopt;
  const auto bar = image_controls::clamp_size(hit->box, bounds);
  if (!bar) return std::nullopt;
  return std::tuple{std::pair{hit->start, hit->end}, hit->box.translated(origin), bar->translated(origin)};
}

// Paints the bar and registers its hit boxes in the same pass, so what can be clicked matches what
// was drawn. Clicks and drags then end in apply_width_preset.
void KovaMark::render_image_controls(QPainter& painter, framework::HitBoxList& boxes) {
  const bool bar_shown = image_hover_.state == image_controls::kBar || image_hover_.state == image_controls::kBarActive;
  if (!bar_shown) return;
  // A bar found before an edit waits for the pointer's next move.
  if (!image_controls_shown() || image_hover_.identity != identity()) {
    // No update() is needed: this already runs during painting, and the current frame simply goes
    // on without the bar.
    image_hover_ = ImageHover{};
    return;
  }
  const QRectF bar = image_hover_.bar;
  const float opacity = image_hover_.fade.value();
  // Each painted frame asks for the next one while the fade runs; without this the opacity would
  // stop at its first value.
  if (image_hover_.fade.is_running()) framework::request_animation_frame(this);
  // These values are copied into the handlers below, which run after painting. Comparing `drawn`
  // with the identity at that time rejects a click on a bar drawn for earlier text.
  const host::WindowIdentity drawn = identity();
  const uint64_t start = image_hover_.start, end = image_hover_.end;
  const bool active = image_hover_.state == image_controls::kBarActive;
  const uint8_t active_preset = image_hover_.active;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(opacity);
  painter.setPen(QPen(QColor(255, 255, 255, 56), 1));
  painter.setBrush(QColor(0x16, 0x1B, 0x24, 0xB8));
  painter.drawRoundedRect(bar.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  framework::HitBox row{bar, "image-width", Qt::ArrowCursor};
  row.index = start;
  // The empty handler gives the padding and the gaps between cells a press target of their own;
  // the cells add theirs on top.
  row.on_press = [](const framework::PointerEvent&) {};
  boxes.add(std::move(row));
  const QRectF inner = bar.adjusted(2, 2, -2, -2);
  // Three cells share what two 2-pixel gaps leave: a 120-wide bar has 116 inside, so each cell is
  // (116 - 4) / 3, about 37.3 wide, and they start about 39.3 apart.
  const double cell_w = (inner.width() - 2.0 * (image_controls::kWidthPresets.size() - 1)) /
                        static_cast<double>(image_controls::kWidthPresets.size());
  QFont font = painter.font();
  font.setPixelSize(12);
  font.setWeight(QFont::Medium);
  painter.setFont(font);
  for (size_t i = 0; i < image_controls::kWidthPresets.size(); ++i) {
    const auto& preset = image_controls::kWidthPresets[i];
    const QRectF cell(inner.left() + static_cast<double>(i) * (cell_w + 2), inner.top(), cell_w, inner.height());
    // The hit box index carries the preset's value, such as 75, and not its position in the array,
    // so the comparison must use the value too.
    const bool hovered = hovered_id() == "image-width-preset" && hovered_index() == preset.value;
    const bool lit = active && preset.value == active_preset;
    if (hovered || lit) {
      painter.setPen(Qt::NoPen);
      // Hover is brighter than the lit state and wins when a cell is both.
      painter.setBrush(QColor(255, 255, 255, hovered ? 71 : 56));
      painter.drawRoundedRect(cell, 5, 5);
    }
    painter.setPen(Qt::white);
    painter.drawText(cell, Qt::AlignCenter, QString::fromLatin1(preset.label));
    framework::HitBox box{cell, "image-width-preset", Qt::PointingHandCursor};
    box.index = preset.value;
    box.text = QString::fromLatin1(preset.label);
    box.on_press = [](const framework::PointerEvent&) {};
    box.on_hover = [this](bool) { update(); };
    box.on_click = [this, drawn, start, end, value = preset.value, active, active_preset] {
      apply_width_preset(drawn, start, end, value, active, active_preset);
    };
    boxes.add(std::move(box));
  }
  painter.restore();
  // The right edge: dragged, it sets the width as a share of the column, as the presets do.
  const QRectF image = image_hover_.box;
  if (image.width() < 16 || image.height() < 16) return;
  // The dashed outline follows the drag only on the image and window it began on. Its width is
  // held at 8 or more, so dragging past the left edge does not turn the rectangle inside out.
  if (image_resize_ && image_resize_->identity == drawn && image_resize_->start == start) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color::to_qcolor(theme_.accent), 2, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(image.left(), image.top(), std::max(static_cast<double>(image_resize_->right) - image.left(), 8.0),
                            image.height()));
    painter.restore();
  }
  // Inside the picture, so the pointer on it keeps the bar, and below the bar.
  const double edge_top = std::max(image.top(), bar.bottom());
  // Too short a strip gets no handle: an image 40 high with its top at 0 has the bar from 5 to 33,
  // which leaves 7.
  if (image.bottom() - edge_top < 8) return;
  framework::HitBox edge{QRectF(image.right() - 8, edge_top, 8, image.bottom() - edge_top), "image-resize",
                         Qt::SizeHorCursor};
  edge.index = start;
  // The box is kept as it was at the press, so the later steps of the drag measure from a fixed
  // rectangle even if the hover box is refreshed meanwhile.
  edge.on_press = [this, drawn, start, end, image](const framework::PointerEvent& e) {
    if (e.button != Qt::LeftButton || drawn != identity()) return;
    image_resize_ = ImageResize{drawn, start, end, image, static_cast<float>(image.right())};
  };
  edge.on_move = [this](const framework::PointerEvent& e) {
    if (!image_resize_) return;
    const QRectF& box = image_resize_->box;
    // Moves the edge by the pointer's travel, not to the pointer itself, so grabbing the strip
    // off-centre causes no jump: an edge at 400, pressed at 395 and moved to 345, goes to 350.
    image_resize_->right = static_cast<float>(box.right() + e.position.x() - e.press_position.x());
    update();
  };
  edge.on_release = [this](const framework::PointerEvent&) {
    if (!image_resize_) return;
    // The drag is taken out of the member first, so it is over whichever way the handler returns.
    const ImageResize done = *std::exchange(image_resize_, std::nullopt);
    // Travel under 2 pixels is treated as a click and writes nothing; the repaint removes the
    // outline.
    if (std::abs(done.right - done.box.right()) < 2) return update();
    // Passing `active` as false switches off the check for an already lit preset, which has no
    // meaning for a dragged width.
    apply_width_preset(done.identity, done.start, done.end, dragged_width_percent(done.box, done.right), false, 0);
  };
  boxes.add(std::move(edge));
}

// The width as a percentage of the column: with a column of 800, an image from 40 to a dragged
// edge of 440 gives 400 / 800, so 50. The column counts as at least 1 wide, which rules out
// division by zero.
uint8_t KovaMark::dragged_width_percent(const QRectF& image_box, float right) const {
  const float column = r_.bounds ? std::max(r_.bounds->width, 1.0f) : std::max(static_cast<float>(width()), 1.0f);
  const float share = (right - static_cast<float>(image_box.left())) / column * 100.0f;
  // The range 5 to 100 also keeps the result within uint8_t; dragging left of the image gives a
  // negative share, which becomes 5.
  return static_cast<uint8_t>(std::clamp(std::lround(share), 5L, 100L));
}

// The shared write path of the preset cells and the edge drag. It checks everything again because
// the view may have changed since the bar was painted: the window identity, read-only state, a
// pending host answer, a composition or another open editor each end it silently.
void KovaMark::apply_width_preset(const host::WindowIdentity& drawn, uint64_t start, uint64_t end, uint8_t value,
                                  bool active, uint8_t active_preset) {
  const auto& p = r_.projection;
  if (drawn != identity() || !p.window_model || !p.window_model->parsed) return;
  if (p.read_only || p.status != host::ProjectionStatus::Editable || host_holds() || p.awaiting_host) return;
  if (r_.composition || p.marked || p.pointer_active || p.object_draft_open || object_editor_) return;
  if (image_form_ || code_panel_) return;
  if (active && value == active_preset) return;
  // There are three outcomes: an error is shown as a status, an empty result means there is
  // nothing to rewrite, and an edit is applied. The last two both hand the focus back to the
  // editor.
  auto edit = context_image::width_preset_edit(*p.window_model->parsed, start, end, value);
  if (!edit) return emit_status(edit.error());
  if (*edit) {
    // The bar asks for the width again over the rewritten range.
    image_hover_ = ImageHover{};
    replace_range((*edit)->start, (*edit)->end, std::move((*edit)->text));
  }
  setFocus(Qt::OtherFocusReason);
  update();
}

// ---- Rewriting an image ----

void KovaMark::replace_image(uint64_t start, uint64_t end, const ImageProperties& props) {
  const auto& p = r_.projection;
  if (!p.window_model || !p.window_model->parsed) return emit_status(EditWindowError::detached());
  // The whole replacement is built before the document is touched, so an error leaves the text as
  // it was.
  auto text = context_image::replacement_text(*p.window_model->parsed, start, end, props);
  if (!text) return emit_status(text.error());
  replace_range(start, end, std::move(*text));
}

// ---- The image form ----

void KovaMark::open_image_form(uint8_t kind, std::pair<uint64_t, uint64_t> range, QPointF point,
                               std::optional<uint32_t> natural_width) {
  const auto& p = r_.projection;
  if (!p.window_model || !p.window_model->parsed) return;
  // Read before the old form is dropped: a range that holds no image leaves an open form in place.
  const auto props = context_image::read_image_at(*p.window_model->parsed, range.first, range.second);
  if (!props) return;
  // Only block images at the top level of the tree are searched. For one inside text or a scrolled
  // block, the natural width stays unknown unless the caller passed it.
  if (!natural_width && r_.render_tree) {
    // The decoded width, when the picture is in the image store.
    if (auto* store = framework::App::get().try_global<ImageStore>())
      for (const auto& node : r_.render_tree->nodes)
        if (const auto* img = std::get_if<markdown_render::ImageBox>(&node);
            img && img->source && img->range_start == range.first && img->range_end == range.second)
          if (auto size = store->image_size(*img->source)) natural_width = size->first;
  }
  image_form_.reset();
  hide_hover_bar();
  auto form = std::make_unique<ContextImageForm>();
  // Identity and range are a snapshot; apply_size_form compares the identity before it uses the
  // range, since offsets from another window state could point at other text.
  form->identity = identity();
  form->has_natural_size = natural_width.has_value();
  form->natural_width = natural_width.value_or(0);
  form->image_start = range.first;
  form->image_end = range.second;
  form->position = point;
  // Kind 1 edits the width; every other value edits the alternative text.
  form->is_size = kind == 1;
  std::string initial = props->alt;
  if (form->is_size) std::tie(initial, form->percent) = context_image::size_form_initial(*props, natural_width);

  QWidget* top = window();
  // The widgets below belong to the top-level window and not to this view, so their callbacks
  // check a guarded pointer in case the view is gone first.
  QPointer<KovaMark> self(this);
  auto* shield = new Shield([self] { if (self) self->apply_size_form(false, false); }, top);
  framework::overlays_of(top).add(shield, framework::deferred_layer(8), true);
  shield->show();
  auto* box = new FormBox(theme_);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  auto* input = new QHBoxLayout();
  input->setSpacing(8);
  auto* field = new components::text_field::TextFieldView(
      i18n::ui_qtext(form->is_size ? "width" : "imageAlt", i18n::Catalogue::ContextMenu).toStdString(), box);
  field->setMinimumWidth(0);
  input->addWidget(field, 1);
  if (form->is_size) {
    auto* unit = new UnitToggle(theme_, box);
    unit->setText(form->percent ? "%" : "px");
    QObject::connect(unit, &QAbstractButton::clicked, this, [self] { if (self) self->toggle_image_form_unit(); });
    input->addWidget(unit);
  }
  column->addLayout(input);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(8);
  buttons->addStretch(1);
  auto* second = new components::Button("context-image-reset", i18n::ui_qtext(form->is_size ? "reset" : "cancel", i18n::Catalogue::ContextMenu),
                                        std::nullopt, components::ButtonVariant::Ghost, box);
  auto* confirm = new components::Button("context-image-confirm", i18n::ui_qtext("ok", i18n::Catalogue::ContextMenu), std::nullopt,
                                         components::ButtonVariant::Primary, box);
  // The second button has two roles. For a width it commits with reset, (true, true); for
  // alternative text it cancels, (false, false).
  const bool width_mode = form->is_size;
  QObject::connect(second, &QAbstractButton::clicked, this,
                   [self, width_mode] { if (self) self->apply_size_form(width_mode, width_mode); });
  QObject::connect(confirm, &QAbstractButton::clicked, this, [self] { if (self) self->apply_size_form(true, false); });
  buttons->addWidget(second);
  buttons->addWidget(confirm);
  column->addLayout(buttons);
  form->field = field;
  form->shield = shield;
  // While this flag is set, apply_size_form refuses to commit, so filling in the field from code
  // cannot be taken for the user's submit.
  form->updating = true;
  field->field().set_text(initial);
  form->updating = false;
  // A change clears the invalid mark left by a rejected width, Submit commits, and any other event
  // kind closes the form without writing.
  form->subscription = field->field().events.subscribe(this, [self](const components::text_field::TextFieldEvent& e) {
    if (!self || !self->image_form_) return;
    using Kind = components::text_field::TextFieldEvent::Kind;
    if (e.kind == Kind::Changed) {
      ++self->image_form_->focus_id;
      if (auto* f = self->image_form_->field.data()) f->field().set_invalid(false);
    } else if (e.kind == Kind::Submit) {
      self->apply_size_form(true, false);
    } else {
      self->apply_size_form(false, false);
    }
  });
  // The point is in view coordinates and the overlay in window coordinates. Taking off 120, half
  // the form's fixed 240, centres it: a view at x 200 and a point at 300 give an anchor of 380, so
  // the form spans 380 to 620 around 500.
  const QPointF anchor = mapTo(top, QPoint(0, 0)) + point - QPointF(120, 0);
  form->frame = object_ui::overlay_frame("context-image-enter", anchor, nullptr, box,
                                         components::motion::reduce_motion(), top);
  // The callbacks above do nothing until image_form_ is set, so the form is stored only once it is
  // fully built.
  image_form_ = std::move(form);
  field->setFocus(Qt::OtherFocusReason);
  update();
}

void KovaMark::close_image_form(bool focus_editor) {
  image_form_.reset();
  if (focus_editor) setFocus(Qt::OtherFocusReason);
  update();
}

// The one way out for every button, key and outside press. `commit` false cancels; `reset` counts
// only together with `commit` on the width form.
void KovaMark::apply_size_form(bool commit, bool reset) {
  if (!image_form_) return;
  ContextImageForm& form = *image_form_;
  auto* field = form.field.data();
  // Marked text is an unfinished input-method composition, so a commit waits until it is settled.
  // Cancelling is still allowed.
  if (commit && (form.updating || (field && field->field().marked_range()))) return;
  const auto& p = r_.projection;
  const bool ready = p.status == host::ProjectionStatus::Editable && !host_holds() && !p.awaiting_host;
  // Tested before the plain cancel, so even a cancelled form does not pull the focus back once the
  // window has changed.
  if (form.identity != identity() || !ready || !p.window_model || !p.window_model->parsed) {
    // A stale form closes without a word; the focus stays where it is.
    return close_image_form(false);
  }
  if (!commit) return close_image_form(true);
  const std::string input = field ? field->field().text() : std::string();
  // Read afresh from the source so that only the edited property changes and the image's other
  // properties are written back as they stand.
  auto props = context_image::read_image_at(*p.window_model->parsed, form.image_start, form.image_end);
  if (!props) return;
  if (form.is_size) {
    auto width = context_image::size_form_width(input, form.percent, reset);
    if (!width) {
      // A width that cannot be used keeps the form open with its text, and the next change in the
      // field clears the mark.
      if (field) field->field().set_invalid(true);
      return;
    }
    props->width = std::move(*width);
  } else {
    // Only spaces and tabs are trimmed, and an empty result is accepted, which clears the
    // alternative text.
    std::string_view t = input;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    props->alt = std::string(t);
  }
  // Copied out because the next line destroys the form that `form` refers to; neither `form` nor
  // `field` may be used after it.
  const uint64_t start = form.image_start, end = form.image_end;
  image_form_.reset();
  replace_image(start, end, *props);
  setFocus(Qt::OtherFocusReason);
  update();
}

void KovaMark::toggle_image_form_unit() {
  if (!image_form_) return;
  ContextImageForm& form = *image_form_;
  form.percent = !form.percent;
  auto* field = form.field.data();
  if (field) {
    // The natural width links pixels and percent. If no converted text comes back, the field keeps
    // its number and only the unit changes.
    const std::optional<uint32_t> natural =
        form.has_natural_size ? std::optional<uint32_t>(form.natural_width) : std::nullopt;
    if (auto text = context_image::toggled_unit_text(field->field().text(), form.percent, natural)) {
      form.updating = true;
      field->field().set_text(*text);
      form.updating = false;
    }
    // The button is found by the object name set in UnitToggle's constructor, among the children
    // of the form box, so the two names must stay equal.
    if (auto* unit = field->parentWidget()->findChild<QAbstractButton*>("context-image-unit"))
      unit->setText(form.percent ? "%" : "px");
    field->setFocus(Qt::OtherFocusReason);
  }
  update();
}

// ---- Files the image picker chose ----

void KovaMark::insert_chosen_images(const ImagePick& captured, const ImagePickResult& result) {
  // A picker that failed to open is reported, while one closed without a choice ends quietly on
  // the next line.
  if (result.failed) return emit_status(EditWindowError::host("无法打开图片选择窗口"));
  if (!result.paths || result.paths->empty()) return;
  const auto& p = r_.projection;
  const bool ready = p.status == host::ProjectionStatus::Editable && !host_holds() && !p.awaiting_host;
  const bool editable_now = !p.read_only;
  // The picker can stay open while the document changes, so the files go in only if window,
  // selection and editability are as captured. A caret moved from 120 to 121 in the meantime is
  // enough to answer stale.
  if (captured.identity != identity() || captured.anchor != p.anchor || captured.head != p.head ||
      captured.editable != editable_now || !ready)
    return emit_status(EditWindowError::stale());
  send(host::ev::ImagesChosen{captured.identity, *result.paths, host::Selection{captured.anchor, captured.head}});
}

}  // namespace kova::editor_view
