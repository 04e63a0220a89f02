// The inline comment layer: a box over every visible comment chip. Hovering shows the comment,
// a press opens it (confirming a comment being edited first), Shift+press goes on to the
// document; the comment being edited holds its nested editor inside its own box.
#include <QPainter>
#include <algorithm>

#include "editing/comments.h"
#include "editor_view/kova_mark.h"
#include "framework/margin_layer.h"
#include "i18n/interface_texts.h"

namespace kova::editor_view {

std::optional<ViewRect> KovaMark::visible_viewport() const {
  if (!r_.visible_bounds) return std::nullopt;
  // In a pane the view is as tall as its text: only the part its scroll area shows is visible.
  const QRectF shown = QRectF(r_.visible_bounds->x, r_.visible_bounds->y, r_.visible_bounds->width,
                              r_.visible_bounds->height)
                           .intersected(framework::content_mask(this));
  return ViewRect{static_cast<float>(shown.x()), static_cast<float>(shown.y()),
                  static_cast<float>(std::max(shown.width(), 0.0)), static_cast<float>(std::max(shown.height(), 0.0))};
}

std::vector<KovaMark::CommentBox> KovaMark::inline_comment_boxes() const {
  const auto& model = r_.projection.window_model;
  if (source_only() || !semantic_editing() || nested() || !r_.render_tree || !r_.bounds || !model || !model->parsed)
    return {};
  const ViewRect& b = *r_.bounds;
  std::optional<std::pair<float, float>> band;  // surface coordinates
  if (const auto v = visible_viewport()) band = std::pair{v->y - b.y, v->y + v->height - b.y};
  const ObjectEditor* ed = object_editor_.get();
  std::vector<CommentBox> out;
  for (const auto& chip : r_.render_tree->inline_chip_boxes()) {
    if (band && (chip.y > band->second || chip.y + chip.height < band->first)) continue;
    const float left = std::max(chip.visible_left, 0.0f), right = std::min(chip.visible_right, b.width);
    if (!(left < right)) continue;
    CommentBox c;
    c.start = chip.source_start;
    c.end = chip.source_end;
    c.rect = QRectF(b.x + left, b.y + chip.y, right - left, chip.height);
    c.content_x = b.x + chip.x;
    c.content_width = chip.width;
    c.editing = ed && ed->kind() == ObjectKind::InlineComment && ed->opened.draft.start == c.start &&
                ed->opened.draft.end == c.end;
    out.push_back(c);
  }
  return out;
}

std::optional<QRectF> KovaMark::comment_editor_slot() const {
  const float z = r_.layout_key ? r_.layout_key->zoom : 1.0f;
  for (const CommentBox& c : inline_comment_boxes()) {
    if (!c.editing) continue;
    const float x = static_cast<float>(c.rect.x()) + (c.content_x - static_cast<float>(c.rect.x())) + 10 * z;
    return QRectF(x, c.rect.y() + 4 * z, std::max(c.content_width - 20 * z, 1.0f),
                  std::max(static_cast<float>(c.rect.height()) - 8 * z, 1.0f));
  }
  return std::nullopt;
}

void KovaMark::render_inline_comments(QPainter&, framework::HitBoxList& boxes) {
  const auto found = inline_comment_boxes();
  if (found.empty()) return;
  const auto& model = *r_.projection.window_model;
  const uint64_t ws = model.identity.window_start;
  const host::WindowIdentity drawn = identity();
  const std::string empty(i18n::ui_text("empty_comment", i18n::Catalogue::Toolbar));
  for (const CommentBox& c : found) {
    framework::HitBox box{c.rect, "inline-comment", c.editing ? Qt::IBeamCursor : Qt::PointingHandCursor};
    box.index = c.start;
    if (c.editing) {
      // Presses inside the edited comment stay there; the outer caret does not move.
      box.on_press = [](const framework::PointerEvent&) {};
      boxes.add(std::move(box));
      continue;
    }
    std::string text;
    if (auto hit = comments::comment_at(*model.parsed, ws + c.start)) text = hit->text;
    const auto first = text.find_first_not_of(" \t\r\n"), last = text.find_last_not_of(" \t\r\n");
    text = first == std::string::npos ? empty : text.substr(first, last - first + 1);
    box.tooltip = QString::fromStdString(text);
    box.text = box.tooltip;
    const uint64_t start = c.start;
    // With Shift the press is the document's (extending the selection), drag and release too.
    box.on_press = [this, drawn, start](const framework::PointerEvent& e) {
      if (e.button != Qt::LeftButton) return;
      if (e.modifiers & Qt::ShiftModifier) return on_mouse_down(e);
      open_inline_comment_at_press(drawn, start);
    };
    box.on_move = [this](const framework::PointerEvent& e) { on_mouse_move(e); };
    box.on_release = [this](const framework::PointerEvent& e) { on_mouse_up(e); };
    box.on_context_click = [this](const framework::PointerEvent& e) {
      open_context_menu_at(static_cast<float>(e.position.x()), static_cast<float>(e.position.y()));
    };
    box.on_wheel = [this](const framework::WheelEvent& e) { return on_scroll_wheel(e); };
    boxes.add(std::move(box));
  }
}

void KovaMark::open_inline_comment_at_press(const host::WindowIdentity& drawn, uint64_t start, bool select_text) {
  if (drawn != identity()) return;
  if (object_editor_) {
    if (object_editor_->kind() == ObjectKind::InlineComment) {
      const uint64_t edited = object_editor_->opened.draft.start;
      const uint64_t before = r_.projection.window_model ? r_.projection.window_model->length() : 0;
      request_object_edit_finish(true, true);
      const uint64_t after = r_.projection.window_model ? r_.projection.window_model->length() : 0;
      // The confirmed text may have grown or shrunk the window before the pressed comment.
      if (start >= edited) start = start + after >= before ? start + after - before : 0;
    }
    if (object_editor_) return update();
  }
  setFocus(Qt::MouseFocusReason);
  if (!r_.projection.edit_history.empty()) {
    // The confirmed comment is still on its way to the host: this one opens at the caret once
    // that edit is through (the frame's deferred caret request).
    select_to_offset(start, false);
    r_.open_object_after_layout = false;
    r_.open_object_selected = select_text;
    update();
    return;
  }
  open_object_editor_at(start, false, select_text);
  update();
}

}  // namespace kova::editor_view
