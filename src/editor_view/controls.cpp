// The code-block header buttons as hit boxes over the painted controls: copy ("code-copy"),
// wrap ("code-wrap"), fold ("code-expand") and the language label ("code-language"), each
// indexed by the block's window offset. A click captures the window it was drawn for and is
// ignored once that window is gone.
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "document_host/session_calls.h"
#include "editor_view/kova_mark.h"
#include "framework/app.h"
#include "i18n/interface_texts.h"
#include "i18n/ui_qtext.h"
#include "platform/clipboard.h"
#include "themes/color.h"

namespace kova::editor_view {

namespace {

// The button of a header drawn at `slot` takes the press so that the caret stays put; the
// action runs on the click (press and release inside it).
framework::HitBox code_control_box(const QRectF& slot, const char* id, uint64_t block, QString tip,
                                   std::function<void()> click) {
  framework::HitBox box{slot, id, Qt::PointingHandCursor, std::move(tip)};
  box.index = block;
  box.on_press = [](const framework::PointerEvent&) {};
  box.on_click = std::move(click);
  return box;
}

}  // namespace

void KovaMark::add_code_control_boxes(QPainter& painter, framework::HitBoxList& boxes) {
  if (!r_.bounds || !semantic_editing() || !layout_cache_matches_model()) return;
  const float ox = r_.bounds->x, oy = r_.bounds->y;
  const host::WindowIdentity drawn = identity();
  for (const auto& node : r_.render_tree->nodes) {
    if (const auto* label = std::get_if<markdown_render::LanguageLabel>(&node)) {
      const QRectF area(ox + label->box.x, oy + label->box.y, label->box.width, label->box.height);
      // A shortened label (a diagram's long failure) shows its whole text on hover.
      if (!label->chooser) {
        framework::HitBox box{area, "code-label", Qt::ArrowCursor, QString::fromStdString(label->whole)};
        box.index = label->offset;
        boxes.add(std::move(box));
        continue;
      }
      if (!control_gate().block_controls()) continue;
      // The label keeps the press from the text; its click opens or closes the language panel.
      QString tip = i18n::ui_qtext("code_language_choose", i18n::Catalogue::Toolbar);
      if (!label->whole.empty()) tip = QString::fromStdString(label->whole) + "\n" + tip;
      boxes.add(code_control_box(area, "code-language", label->offset, std::move(tip),
                                 [this, drawn, block = label->offset] {
                                   if (drawn == identity()) open_code_language_panel(block);
                                 }));
      continue;
    }
    const auto* button = std::get_if<markdown_render::CodeButton>(&node);
    if (!button) continue;
    // The painter draws copy in the button's slot, wrap one slot left and fold two slots left.
    const float z = button->box.height / 28.0f;
    const QRectF copy(ox + button->box.x, oy + button->box.y, button->box.width, button->box.height);
    const uint64_t block = button->offset;
    const auto& feedback = r_.code_copy_feedback;
    const bool copied = feedback && feedback->block == block;
    if (copied) {
      const QColor toward = color::to_qcolor(feedback->success ? theme_.accent : theme_.danger);
      const QColor tint = color::to_qcolor(
          color::mix_hsla(theme_.code_background, feedback->success ? theme_.accent : theme_.danger, 0.16f));
      painter.save();
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(feedback->success ? tint : QColor(tint.red(), tint.green(), tint.blue(), 110));
      painter.drawRoundedRect(copy, 4 * z, 4 * z);
      if (feedback->success) {
        const double s = 14.0 * z;
        const QRectF icon(copy.center().x() - s / 2, copy.center().y() - s / 2, s, s);
        painter.setPen(QPen(toward, std::max(1.0, 1.6 * z), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(QPolygonF{QPointF(icon.left() + s * 0.1, icon.top() + s * 0.55),
                                       QPointF(icon.left() + s * 0.4, icon.top() + s * 0.85),
                                       QPointF(icon.right() - s * 0.05, icon.top() + s * 0.2)});
      }
      painter.restore();
    }
    const char* copy_tip = !copied ? "code_copy" : feedback->success ? "code_copied" : "code_copy_failed";
    boxes.add(code_control_box(copy, "code-copy", block, i18n::ui_qtext(copy_tip, i18n::Catalogue::Toolbar),
                               [this, drawn, text = button->text, block] {
                                 copy_code_block(drawn, text ? *text : std::string(), block);
                               }));
    const bool wrapped = button->wrap != 0;
    boxes.add(code_control_box(copy.translated(-38.0f * z, 0), "code-wrap", block,
                               i18n::ui_qtext(wrapped ? "code_wrap_off" : "code_wrap_on", i18n::Catalogue::Toolbar),
                               [this, drawn, block, wrapped] { toggle_code_block_state(drawn, block, wrapped, true); }));
    if (button->fold_state != 2) {
      const bool open = button->fold_state == 1;
      boxes.add(code_control_box(copy.translated(-76.0f * z, 0), "code-expand", block,
                                 i18n::ui_qtext(open ? "code_collapse" : "code_expand", i18n::Catalogue::Toolbar),
                                 [this, drawn, block, open] { toggle_code_block_state(drawn, block, open, false); }));
    }
  }
}

void KovaMark::copy_code_block(const host::WindowIdentity& drawn_for, std::string code, uint64_t block) {
  if (drawn_for != identity()) return;
  code_copy_timer_.stop();
  r_.code_copy_feedback.reset();
  const auto error = platform::clipboard().write_plain_text(code);
  const framework::Instant at = framework::App::get().clock().now();
  r_.code_copy_feedback = CodeCopyFeedback{drawn_for, at, block, !error};
  // A newer copy keeps its own state: the timer clears only the copy it was started for.
  code_copy_timer_ = framework::after(framework::Millis(error ? 1500 : 1200), this, [this, at] {
    if (!r_.code_copy_feedback || r_.code_copy_feedback->at != at) return;
    r_.code_copy_feedback.reset();
    update();
  });
  if (error) send(host::ev::StatusError{*error});
  setFocus(Qt::OtherFocusReason);
  update();
}

void KovaMark::toggle_code_block_state(const host::WindowIdentity& drawn_for, uint64_t block, bool current,
                                       bool wrap) {
  const auto& p = r_.projection;
  if (drawn_for != identity() || r_.composition || p.marked) return;
  if (p.pointer_active || p.object_draft_open) return;
  if (!p.edit_history.empty()) return emit_status(EditWindowError::busy());
  const uint64_t offset = drawn_for.window_start + block;
  if (!r_.session) {
    apply_code_block_state(offset, !current, wrap);
    return;
  }
  // The session keeps the state for the document's other views; the UI thread does not wait.
  auto task = framework::spawn_blocking(
      [ctx = *r_.session, revision = drawn_for.revision, offset, value = !current, wrap](framework::CancelToken) {
        return wrap ? session_calls::set_code_block_view_state(ctx, revision, offset, value)
                    : session_calls::set_code_block_view_state_other(ctx, revision, offset, value);
      });
  task.then_on(this, [this, drawn_for, offset, value = !current, wrap](host::EditStatus st) {
    if (drawn_for != identity()) return;
    if (!st) return emit_status(st.error());
    apply_code_block_state(offset, value, wrap);
  });
  task.detach();
}

void KovaMark::apply_code_block_state(uint64_t document_offset, bool value, bool wrap) {
  auto& p = r_.projection;
  if (wrap) {
    if (value)
      p.wrapped_code_blocks.insert(document_offset);
    else
      p.wrapped_code_blocks.erase(document_offset);
    p.code_scroll.erase(document_offset);
    r_.goal_x.reset();
    r_.caret_affinity.reset();
  } else {
    if (value)
      p.block_open_states[document_offset] = 1;
    else
      p.block_open_states.erase(document_offset);
    p.code_scroll[document_offset].second = 0;
  }
  r_.invalidate_layout_cache();
  send(host::ev::BlockStatesChanged{});
  setFocus(Qt::OtherFocusReason);
  update();
}

}  // namespace kova::editor_view
