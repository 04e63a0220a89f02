// The emoji completion menu under the caret: a box of up to eight ranked rows, a waiting text
// until the host delivers the catalogue, or "no match". It is a hit box of its own, so a press
// on it never reaches the text under it; a row's click replaces the typed shortcode.
#include <QPainter>
#include <QPointer>
#include <algorithm>

#include "editor_view/kova_mark.h"
#include "framework/margin_layer.h"
#include "i18n/interface_texts.h"
#include "themes/color.h"

namespace kova::editor_view {

namespace {

constexpr float kEmojiMenuWidth = 220, kEmojiMenuMaxHeight = 350, kEmojiRowHeight = 38, kEmojiMenuRem = 16;

// The large drop shadow: two soft shadows, black at 10 %, each a few stacked rectangles.
void paint_emoji_menu_shadow(QPainter& p, const QRectF& box, float radius) {
  struct EmojiMenuShadow {
    float dy, blur, spread;
  };
  for (const EmojiMenuShadow s : {EmojiMenuShadow{10, 15, -3}, EmojiMenuShadow{4, 6, -4}}) {
    constexpr int kSteps = 5;
    for (int i = kSteps; i >= 1; --i) {
      const float reach = s.spread + s.blur * static_cast<float>(i) / kSteps / 2;
      QColor c(0, 0, 0);
      c.setAlphaF(0.10f / kSteps);
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawRoundedRect(box.translated(0, s.dy).adjusted(-reach, -reach, reach, reach), radius + std::max(reach, 0.0f),
                        radius + std::max(reach, 0.0f));
    }
  }
}

}  // namespace

std::string emoji_menu_row_text(const emoji_index::EmojiEntry& e, std::string_view language) {
  // The data holds English and Chinese labels; any other language reads the English one.
  const bool chinese = language.starts_with("zh") && !e.localized_label.empty();
  const std::string& label = chinese ? e.localized_label : e.label;
  std::string out = e.unicode();
  if (!e.aliases().empty()) out += " :" + e.aliases().front() + ":";
  if (!label.empty() && (e.aliases().empty() || label != e.aliases().front())) out += " " + label;
  return out;
}

std::optional<QRectF> KovaMark::emoji_menu_box() const {
  if (!r_.completion_open) return std::nullopt;
  return emoji_menu_box_for(emoji_completions().size());
}

std::optional<QRectF> KovaMark::emoji_menu_box_for(size_t n) const {
  const float h = std::min(static_cast<float>(std::max<size_t>(n, 1)) * kEmojiRowHeight, kEmojiMenuMaxHeight);
  // Without a layout the menu stands at the view's top-left corner.
  if (!r_.bounds) return QRectF(0, 0, kEmojiMenuWidth, h);
  // Below the caret's line, or above it when only there it fits, never over it; inside what the
  // window shows around the view, which may reach past the view's own rectangle.
  const QRectF area = framework::content_mask(this);
  constexpr float kGap = 4;
  float x = r_.bounds->x, top = r_.bounds->y, bottom = r_.bounds->y;
  if (auto c = caret_rect_for(r_.projection.head)) {
    x = c->x;
    top = c->y;
    bottom = c->y + c->height;
  }
  const float area_top = static_cast<float>(area.top()), area_bottom = static_cast<float>(area.bottom());
  float y = bottom + kGap;
  if (y + h > area_bottom && top - kGap - h >= area_top) y = top - kGap - h;
  const float left = static_cast<float>(area.left());
  x = std::clamp(x, left, std::max(left, static_cast<float>(area.right()) - kEmojiMenuWidth));
  return QRectF(x, y, kEmojiMenuWidth, h);
}

void KovaMark::apply_menu_entry(size_t row) {
  const auto entries = emoji_completions();
  if (row >= entries.size()) return;
  run_menu_command(host::cmd::InsertText{entries[row].unicode()});
  setFocus(Qt::OtherFocusReason);
  update();
}

void KovaMark::render_emoji_menu(QPainter& painter, framework::HitBoxList& boxes, bool margin) {
  if (!r_.completion_open) {
    if (!margin) emoji_menu_layer_.hide();
    return;
  }
  // Ranked once per frame: the box's height and the rows come from the same list.
  const auto entries = emoji_completions();
  const auto box = emoji_menu_box_for(entries.size());
  if (!margin) {
    // What stands past the view is painted, and takes the pointer, on the margin layer.
    const QRectF all = box->adjusted(-16, -16, 16, 26);  // with the shadow
    if (QRectF(rect()).contains(all)) {
      emoji_menu_layer_.hide();
    } else {
      QPointer<KovaMark> self(this);
      emoji_menu_layer_.set_pointer_to_owner(true);
      emoji_menu_layer_.show(all, [self, all](QPainter& p) {
        if (!self) return;
        p.setClipRegion(QRegion(all.toAlignedRect()) - QRegion(self->rect()));
        framework::HitBoxList scratch;
        self->render_emoji_menu(p, scratch, true);
      });
    }
  }
  const float radius = 0.375f * kEmojiMenuRem;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  paint_emoji_menu_shadow(painter, *box, radius);
  painter.setPen(QPen(color::to_qcolor(theme_.border), 1));
  painter.setBrush(color::to_qcolor(theme_.document_background));
  painter.drawRoundedRect(box->adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  const bool waiting = !r_.emoji_index;
  const char* notice_key = !waiting ? (entries.empty() ? "emojiNoMatch" : nullptr)
                           : r_.emoji_index_failed ? "emojiUnavailable" : "emojiWaiting";
  const QString notice =
      notice_key ? QString::fromStdString(std::string(i18n::ui_text(notice_key, i18n::Catalogue::Toolbar)))
                 : QString();
  // The whole box takes presses, so none reaches the text under it.
  framework::HitBox frame{*box, "command-menu", Qt::ArrowCursor};
  frame.on_press = [](const framework::PointerEvent&) {};
  frame.text = notice;
  boxes.add(std::move(frame));
  painter.setClipRect(*box, Qt::IntersectClip);
  const QRectF inner = box->adjusted(0.75f * kEmojiMenuRem, 0, -0.75f * kEmojiMenuRem, 0);
  if (!notice.isEmpty()) {
    painter.setPen(color::to_qcolor(waiting ? theme_.foreground : theme_.muted_foreground));
    const QString& text = notice;
    // In a row's text box, as the entries are: a box 0.75 rem in from the top and bottom left no
    // room for the descenders (the "j" of "Emoji" was cut off).
    painter.drawText(box->adjusted(0.75f * kEmojiMenuRem, 0.5f * kEmojiMenuRem, -0.75f * kEmojiMenuRem, -0.5f * kEmojiMenuRem),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter.restore();
    return;
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    const QRectF row(box->x(), box->y() + static_cast<float>(i) * kEmojiRowHeight, box->width(), kEmojiRowHeight);
    const bool hovered = hovered_id() == "command" && hovered_index() == i;
    if (i == r_.completion_index || hovered) painter.fillRect(row, color::to_qcolor(theme_.hover_background));
    const auto& e = entries[i];
    const std::string label = emoji_menu_row_text(e, i18n::interface_language());
    painter.setPen(color::to_qcolor(theme_.foreground));
    painter.drawText(QRectF(inner.x(), row.y() + 0.5f * kEmojiMenuRem, inner.width(), row.height() - kEmojiMenuRem),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromStdString(label));
    framework::HitBox hit{row, "command", Qt::PointingHandCursor};
    hit.index = i;
    hit.text = QString::fromStdString(label);
    hit.on_press = [](const framework::PointerEvent&) {};
    hit.on_click = [this, i] { apply_menu_entry(i); };
    hit.on_hover = [this](bool) { update(); };
    boxes.add(std::move(hit));
  }
  painter.restore();
}

}  // namespace kova::editor_view
