#include "popovers/confirmation.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "app/fonts.h"
#include "app/settings.h"
#include "framework/actions.h"
#include "framework/app.h"
#include "framework/dispatch.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "popovers/panel_paint.h"
#include "popovers/secondary_panel.h"
#include "themes/transition.h"

namespace kova::dialogs {

namespace motion = components::motion;
using color::Hsla;
using color::mix_hsla;
using framework::Millis;

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

double ease(double x) {
  return color::solve_easing_curve(static_cast<float>(std::clamp(x, 0.0, 1.0)));
}

double elapsed_ms(framework::Instant since) {
  return std::chrono::duration<double, std::milli>(framework::App::get().clock().now() - since).count();
}

// How long a prompt the window raised on its own lets typing keys pass it by.
constexpr double kUnaskedKeyGuardMs = 500;

// A key someone writing text presses: a character (Shift allowed), Space or Enter.
bool typing_key(const framework::Keystroke& stroke) {
  if (stroke.ctrl || stroke.alt || stroke.super || stroke.fn) return false;
  if (stroke.key == "space" || stroke.key == "enter") return true;
  return QString::fromStdString(stroke.key).toUcs4().size() == 1;
}

Hsla transparent() {
  return Hsla{0, 0, 0, 0};
}
Hsla white() {
  return color::hsla_from_hex(0xffffff);
}

}  // namespace

Confirmation::Confirmation(ConfirmationKind kind, ConfirmationLevel level, std::string title,
                           std::optional<std::string> message, std::vector<ConfirmationAction> actions,
                           framework::PromptHandle handle, QWidget* parent)
    : framework::Surface(parent),
      kind_(std::move(kind)),
      level_(level),
      title_(std::move(title)),
      message_(std::move(message)),
      actions_(std::move(actions)),
      action_hover_(actions_.size()),
      opened_at_(framework::App::get().clock().now()),
      handle_(std::move(handle)) {
  setObjectName("confirmation-backdrop");
  framework::set_key_context(this, "ConfirmationDialog");
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  if (auto* s = std::get_if<Secondary>(&kind_); s && s->prompt.release_notes)
    release_note_links_ = links::collect_link_urls(*s->prompt.release_notes);
  const std::size_t n = actions_.size();
  if (auto* d = std::get_if<Delete>(&kind_); d && !d->unsaved_names.empty()) {
    for (std::size_t i = 0; i < n; ++i) {
      if (actions_[i].kind == ConfirmationActionKind::Cancel) {
        focused_ = i;
        ring_visible_ = true;
        break;
      }
    }
  }
  if (auto* s = secondary_prompt(); s && secondary::is_update_style(s->style)) focused_ = n;
  framework::on_key_down(
      this,
      [this](const framework::KeyDown& key) {
        on_key_down(key);
        return true;
      },
      framework::Phase::Capture);
  // The window's quit and settings stay shut while the question is open.
  for (const char* name : {"workspace::Quit", "workspace::OpenSettings"}) {
    framework::on_action(
        this, name,
        framework::ContextActionHandler(
            [](const framework::Action&, const framework::DispatchContext&) { return true; }),
        framework::Phase::Capture);
  }
}

const secondary::SecondaryPrompt* Confirmation::secondary_prompt() const {
  auto* s = std::get_if<Secondary>(&kind_);
  return s ? &s->prompt : nullptr;
}

std::optional<std::size_t> Confirmation::cancel_answer() const {
  if (auto* s = secondary_prompt()) return static_cast<std::size_t>(s->dismiss_answer & 0xFFFF);
  for (std::size_t i = 0; i < actions_.size(); ++i) {
    if (actions_[i].kind == ConfirmationActionKind::Cancel) return i;
  }
  if (actions_.empty()) return std::nullopt;
  return actions_.size() - 1;
}

std::optional<std::size_t> Confirmation::default_action() const {
  if (auto* s = secondary_prompt()) {
    for (std::size_t i = 0; i < s->actions.size() && i < actions_.size(); ++i)
      if (s->actions[i].role == static_cast<std::uint8_t>(secondary::ActionRole::Primary)) return i;
  }
  return std::nullopt;
}

std::vector<std::size_t> Confirmation::focus_order() const {
  const std::size_t n = actions_.size();
  std::vector<std::size_t> order;
  if (auto* s = secondary_prompt()) {
    if (secondary::is_update_style(s->style)) {
      order.push_back(n);
      const std::size_t links = links::link_runs(release_note_links_).size();
      for (std::size_t i = 0; i < links; ++i) order.push_back(n + 1 + i);
    }
    for (std::size_t i = 0; i < n; ++i) order.push_back(i);
    if (s->remember_label && !secondary::is_update_style(s->style)) order.push_back(n);
    return order;
  }
  for (std::size_t i = 0; i < n; ++i) order.push_back(i);
  if (std::holds_alternative<Delete>(kind_) && n > 1) std::reverse(order.begin(), order.end());
  return order;
}

void Confirmation::move_focus(bool forward, bool tab) {
  const auto order = focus_order();
  if (order.empty()) return;
  std::size_t at = kNone;
  if (focused_) {
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (order[i] == *focused_) at = i;
    }
  }
  std::size_t next;
  if (at == kNone) {
    // The first Tab enters at the button shown as the default, so Tab, Return gives what it shows.
    next = forward ? 0 : order.size() - 1;
    if (const auto d = default_action(); forward && tab && d) {
      for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] == *d) next = i;
    }
  } else {
    next = forward ? (at + 1) % order.size() : (at + order.size() - 1) % order.size();
  }
  focused_ = order[next];
  ring_visible_ = true;
  // Onto a release-note link: its block comes into view.
  const std::size_t n = actions_.size();
  if (secondary_prompt() && *focused_ > n) {
    const auto runs = links::link_runs(release_note_links_);
    const std::size_t k = *focused_ - n - 1;
    if (k < runs.size()) scroll_notes_to_block(runs[k].first);
  }
  update();
}

void Confirmation::scroll_notes_to_block(std::size_t block) {
  if (block >= notes_block_tops.size()) return;
  const double top = notes_block_tops[block];
  const double limit = std::max(0.0, notes_content - notes_viewport);
  notes_scroll_ = std::clamp(top, 0.0, limit);
  update();
}

void Confirmation::toggle_remember() {
  if (closing()) return;
  remember_ = !remember_;
  update();
}

void Confirmation::activate(std::size_t position) {
  const std::size_t n = actions_.size();
  if (auto* s = secondary_prompt()) {
    if (position == n && s->remember_label && !secondary::is_update_style(s->style)) {
      toggle_remember();
      return;
    }
    if (position == n && secondary::is_update_style(s->style)) {
      if (auto cancel = cancel_answer()) choose_action(*cancel);
      return;
    }
    if (position > n) {
      const auto runs = links::link_runs(release_note_links_);
      const std::size_t k = position - n - 1;
      if (k < runs.size())
        links::open_release_link(*release_note_links_[runs[k].first].runs[runs[k].second].link);
      return;
    }
  }
  choose_action(position);
}

void Confirmation::set_unasked(bool unasked) {
  unasked_ = unasked;
  engaged_ = !unasked || hasFocus();
}

void Confirmation::focusInEvent(QFocusEvent* event) {
  engaged_ = true;
  framework::Surface::focusInEvent(event);
}

void Confirmation::on_key_down(const framework::KeyDown& key) {
  if (key.is_repeat || closing() || key.candidates.empty()) return;
  const auto& stroke = key.candidates.front();
  const std::string& name = stroke.key;
  if (unasked_ && elapsed_ms(opened_at_) < kUnaskedKeyGuardMs && typing_key(stroke)) return;
  if (name == "tab" || name == "right" || name == "down") {
    // Shift turns every forward key around; "left" and "up" go back either way.
    move_focus(!stroke.shift, name == "tab");
  } else if (name == "left" || name == "up") {
    move_focus(false);
  } else if (name == "enter" || name == "space") {
    activate(focused_.value_or(default_action().value_or(0)));
  } else if (name == "escape") {
    if (auto cancel = cancel_answer()) choose_action(*cancel);
  }
}

void Confirmation::choose_action(std::size_t index) {
  if (closing()) return;
  if (index >= actions_.size() && cancel_answer() != index) return;
  closing_since_ = framework::App::get().clock().now();
  const int answer = static_cast<int>(index + (remember_ ? secondary::PromptAnswer::kRememberBit : 0));
  const Millis wait = motion::reduce_motion() ? Millis(90) : Millis(120);
  close_task_ = framework::after(wait, this, [this, answer] { respond(answer); });
  update();
}

void Confirmation::respond(int answer) {
  auto done = response_;
  handle_.respond(answer);
  if (done) done(answer);
}

float Confirmation::hover_value(std::size_t index) const {
  return index < action_hover_.size() ? action_hover_[index].value() : 0.0f;
}

void Confirmation::set_hover(std::size_t index, bool hovered) {
  if (closing() || index >= action_hover_.size()) return;
  const bool short_fade = secondary_prompt() || std::holds_alternative<UnsavedChanges>(kind_);
  action_hover_[index].set_target(hovered, motion::reduce_motion(), short_fade ? Millis(140) : Millis(150));
  update();
}

void Confirmation::set_note_link_hover(std::size_t number, bool hovered) {
  if (hovered) {
    hovered_note_link_ = number;
  } else if (hovered_note_link_ == number) {
    hovered_note_link_.reset();
  } else {
    return;
  }
  update();
}

double Confirmation::panel_opacity() const {
  const bool reduced = motion::reduce_motion();
  if (closing_since_) return 1 - ease(elapsed_ms(*closing_since_) / (reduced ? 90.0 : 120.0));
  return ease(elapsed_ms(opened_at_) / (reduced ? 90.0 : 160.0));
}

double Confirmation::backdrop_strength() const {
  const bool reduced = motion::reduce_motion();
  if (closing_since_) return 1 - ease(elapsed_ms(*closing_since_) / (reduced ? 90.0 : 120.0));
  return ease(elapsed_ms(opened_at_) / (reduced ? 90.0 : 120.0));
}

bool Confirmation::stacked() const {
  if (!std::holds_alternative<UnsavedChanges>(kind_)) return false;
  const std::string_view lang = i18n::interface_language();
  return !(width() > 460 && (lang == "zh-CN" || lang == "zh-TW"));
}

void Confirmation::paint(QPainter& p, framework::HitBoxList& boxes) {
  if (engaged_ && isVisible() && QApplication::focusWidget() != this && !closing()) setFocus(Qt::OtherFocusReason);
  const Theme theme = theme::current();
  const QRectF area = rect();
  const double strength = backdrop_strength();
  // The backdrop.
  QColor dim(0, 0, 0);
  double alpha = std::holds_alternative<Delete>(kind_) ? 0.40 : 0.34;
  if (auto* s = secondary_prompt()) {
    if (s->style == 1) alpha = 0.45;
    if (secondary::is_update_style(s->style)) {
      dim = QColor(0x11, 0x18, 0x27);
      alpha = 0.32;
    }
  }
  dim.setAlphaF(std::clamp(alpha * strength, 0.0, 1.0));
  p.fillRect(area, dim);
  framework::HitBox backdrop;
  backdrop.rect = area;
  backdrop.id = "confirmation-backdrop";
  backdrop.on_click = [this] {
    if (auto cancel = cancel_answer()) choose_action(*cancel);
  };
  backdrop.on_wheel = [](const framework::WheelEvent&) { return true; };
  backdrop.on_context_click = [](const framework::PointerEvent&) {};
  boxes.add(std::move(backdrop));
  if (auto* s = secondary_prompt()) {
    secondary::paint_secondary(*this, *s, theme, p, boxes, area);
  } else {
    paint_own(p, boxes, theme, area);
  }
  const bool reduced = motion::reduce_motion();
  bool moving = ThemeTransition::is_animating();
  if (closing_since_)
    moving = moving || elapsed_ms(*closing_since_) < (reduced ? 90.0 : 120.0);
  else
    moving = moving || elapsed_ms(opened_at_) < (reduced ? 90.0 : 160.0);
  for (const auto& f : action_hover_) moving = moving || f.is_running();
  if (moving) framework::request_animation_frame(this);
}

// ---- the three own kinds ----

namespace {

enum class Style { Destructive, Accent, Cancel, Neutral };

struct OwnButton {
  std::size_t index;
  QString label;
  const char* icon;
  Style style;
};

}  // namespace

void Confirmation::paint_own(QPainter& painter, framework::HitBoxList& boxes, const Theme& t,
                             const QRectF& area) {
  const std::string_view lang = i18n::interface_language();
  const bool unsaved = std::holds_alternative<UnsavedChanges>(kind_);
  const auto* del = std::get_if<Delete>(&kind_);
  const bool lists_unsaved = del && !del->unsaved_names.empty();
  const bool critical = level_ == ConfirmationLevel::Critical;
  const Hsla tone = (critical || del) ? t.danger : (level_ == ConfirmationLevel::Info ? t.accent : t.warning);
  const Hsla tint = (critical || del) ? t.danger : t.warning;

  // Texts, looked up anew every frame for the two built-in questions.
  std::string title = title_, message = message_.value_or("");
  if (auto* u = std::get_if<UnsavedChanges>(&kind_)) {
    title = i18n_message::render(u->title, lang);
    message = std::string(i18n::ui_text("dialog_unsaved_message", i18n::Catalogue::Toolbar));
  } else if (del) {
    title = std::string(i18n::ui_text("dialog_delete_title", i18n::Catalogue::Toolbar));
    message = delete_message(del->target, del->unsaved_names, lang);
  }
  const bool has_message = unsaved || del || message_.has_value();
  const std::string title_text = title;

  std::vector<OwnButton> buttons;
  for (std::size_t i = 0; i < actions_.size(); ++i) {
    const auto kind = actions_[i].kind;
    std::string label = actions_[i].label;
    if (unsaved) label = std::string(i18n::ui_text(i == 0 ? "dialog_save" : i == 1 ? "dialog_discard" : "cancel", i18n::Catalogue::Toolbar));
    if (del) {
      if (i == 0)
        label = std::string(i18n::ui_text(lists_unsaved ? "dialog_delete_discard" : "dialog_delete", i18n::Catalogue::Toolbar));
      else if (i == 1)
        label = std::string(i18n::ui_text(lists_unsaved ? "dialog_delete_save_copies" : "cancel", i18n::Catalogue::Toolbar));
      else
        label = std::string(i18n::ui_text("cancel", i18n::Catalogue::Toolbar));
    }
    Style style = Style::Neutral;
    if (kind == ConfirmationActionKind::Cancel) {
      style = (unsaved && i == 0) ? Style::Accent : Style::Cancel;
    } else if (critical || (unsaved && i == 1) || (del && i == 0)) {
      style = Style::Destructive;
    } else if ((unsaved && i == 0) || (del && i == 1)) {
      style = Style::Accent;
    }
    const char* icon = "icons/check.svg";
    if (kind == ConfirmationActionKind::Cancel)
      icon = "icons/x.svg";
    else if ((unsaved && i == 0) || (del && i == 1))
      icon = "icons/save.svg";
    else if (del)
      icon = "icons/trash-2.svg";
    else if (style == Style::Destructive)
      icon = "icons/alert-triangle.svg";
    buttons.push_back({i, QString::fromStdString(label), icon, style});
  }
  if (del) std::reverse(buttons.begin(), buttons.end());

  const double inset = client_inset_;
  const double max_w = std::max(0.0, area.width() - 2 * inset - 32);
  const double max_h = std::max(0.0, area.height() - 2 * inset - 32);
  const double panel_w = std::min(unsaved ? 392.0 : 380.0, max_w);
  const double opacity = panel_opacity();
  const bool stack = stacked();

  paint::Canvas c;
  c.family = paint::dialog_family();
  c.boxes = &boxes;

  const double btn_h = unsaved ? 36 : 32;
  const double pad_x = unsaved ? 12 : 14;
  const double icon_px = unsaved ? 15 : 14;
  const double gap = unsaved ? 7 : 6;
  const QFont label_font = paint::font(c, 12.5, 500);
  auto natural_width = [&](const OwnButton& b) {
    return 2 * pad_x + icon_px + gap + paint::text_width(label_font, b.label) + 2;
  };
  auto paint_button = [&](const OwnButton& b, const QRectF& r) {
    const float h = hover_value(b.index);
    Hsla text = t.foreground, bg = t.surface, border = t.border;
    double alpha = 1;
    switch (b.style) {
      case Style::Destructive:
        text = white();
        bg = tint;
        border = tint;
        alpha = 1 - 0.12 * h;
        break;
      case Style::Accent:
        text = t.accent_strong;
        bg = mix_hsla(mix_hsla(t.surface, t.accent, 0.10f), mix_hsla(t.surface, t.accent, 0.16f), h);
        border = mix_hsla(mix_hsla(t.border, t.accent, 0.42f), t.accent, h);
        break;
      case Style::Cancel:
        bg = mix_hsla(transparent(), mix_hsla(transparent(), t.foreground, 0.06f), h);
        border = mix_hsla(t.border, mix_hsla(t.border, t.foreground, 0.2f), h);
        break;
      case Style::Neutral:
        bg = mix_hsla(t.surface, mix_hsla(t.surface, t.foreground, 0.06f), h);
        border = mix_hsla(t.border, mix_hsla(t.border, t.foreground, 0.2f), h);
        break;
    }
    if (c.painting()) {
      c.painter->save();
      c.painter->setOpacity(c.painter->opacity() * alpha);
      paint::box(c, r, 4, bg, border);
      const double content = std::min(r.width() - 2 * pad_x, natural_width(b) - 2 * pad_x - 2);
      const double left = r.left() + (r.width() - content) / 2;
      paint::icon(c, b.icon, QRectF(left, r.top() + (btn_h - icon_px) / 2, icon_px, icon_px), text);
      const double label_x = left + icon_px + gap;
      paint::line(c, label_x, r.top(), std::max(0.0, r.right() - pad_x - label_x), btn_h, b.label, label_font,
                  text);
      c.painter->restore();
      if (focused_ == b.index && ring_visible_) paint::ring(c, r, 4, 6, t.accent);
      framework::HitBox hit;
      hit.rect = r.translated(0, c.dy);
      hit.id = "confirmation-action";
      hit.index = b.index;
      hit.cursor = Qt::PointingHandCursor;
      hit.text = b.label;
      const std::size_t index = b.index;
      hit.on_click = [this, index] { choose_action(index); };
      hit.on_hover = [this, index](bool in) { set_hover(index, in); };
      boxes.add(std::move(hit));
    }
  };
  auto badge = [&](double x, double y) {
    const double s = unsaved ? 34 : 32;
    paint::box(c, QRectF(x, y, s, s), 4, color::with_alpha_factor(tone, unsaved ? 0.12f : 0.10f),
               std::nullopt);
    const double i = unsaved ? 18 : 20;
    paint::icon(c, level_ == ConfirmationLevel::Info ? "icons/info.svg" : "icons/alert-triangle.svg",
                QRectF(x + (s - i) / 2, y + (s - i) / 2, i, i), tone);
    return s;
  };

  // One pass lays out at (x0, y0) and returns the content height; painting when c.painter.
  auto lay = [&](double x0, double y0) -> double {
    double y = y0;
    const QString qtitle = QString::fromStdString(title), qmessage = QString::fromStdString(message);
    if (unsaved) {
      const double pad = 18;
      const double s = badge(x0 + pad, y + pad);
      const double tx = x0 + pad + s + 12, tw = std::max(0.0, panel_w - 2 * pad - s - 12);
      double ty = y + pad + 1;
      ty += paint::text(c, tx, ty, tw, qtitle, paint::font(c, 15, 700), 15 * 1.35, t.heading);
      ty += 4;
      ty += paint::text(c, tx, ty, tw, qmessage, paint::font(c, 12.5, 400), 12.5 * 1.5, t.muted_foreground);
      y = std::max(y + pad + s, ty) + 18;
      const double bw = panel_w - 2 * pad;
      const std::size_t n = buttons.size();
      if (stack) {
        for (std::size_t i = 0; i < n; ++i) {
          paint_button(buttons[i], QRectF(x0 + pad, y, bw, btn_h));
          y += btn_h + (i + 1 < n ? 10 : 0);
        }
      } else if (n > 0) {
        const double each = (bw - 10.0 * (n - 1)) / n;
        for (std::size_t i = 0; i < n; ++i)
          paint_button(buttons[i], QRectF(x0 + pad + i * (each + 10), y, each, btn_h));
        y += btn_h;
      }
      return y + pad - y0;
    }
    // Header.
    const double s = 32;
    const double title_w = std::max(0.0, panel_w - 40 - s - 10);
    const QFont title_font = paint::font(c, 14.5, 600);
    paint::Canvas measure_title = c;
    measure_title.painter = nullptr;
    const double title_h =
        paint::text(measure_title, 0, 0, title_w, qtitle, title_font, 14.5 * 1.35, t.heading);
    const double header_h = 16 + std::max(s, title_h) + 12;
    badge(x0 + 20, y + 16 + (std::max(s, title_h) - s) / 2);
    if (c.painting())
      paint::text(c, x0 + 20 + s + 10, y + 16 + (std::max(s, title_h) - title_h) / 2, title_w, qtitle,
                  title_font, 14.5 * 1.35, t.heading);
    y += header_h;
    paint::box(c, QRectF(x0, y - 1, panel_w, 1), 0, del ? mix_hsla(t.border, t.danger, 0.25f) : t.border,
               std::nullopt);
    // Body.
    if (has_message && !message.empty()) {
      y += 16;
      y +=
          paint::text(c, x0 + 20, y, panel_w - 40, qmessage, paint::font(c, 13, 400), 13 * 1.6, t.foreground);
      if (del) {
        y += 8;
        const QFont doc = fonts::qt_font(fonts::resolve_font(fonts::FontRole::Document, false, false), 12);
        QFont f = doc;
        f.setPixelSize(12);
        paint::Canvas measure = c;
        measure.painter = nullptr;
        const QString target = QString::fromStdString(del->target);
        const double th =
            paint::text(measure, 0, 0, panel_w - 40 - 22, target, f, 12 * 1.5, t.muted_foreground);
        paint::box(c, QRectF(x0 + 20, y, panel_w - 40, th + 16 + 2), 4, t.surface, t.border);
        paint::text(c, x0 + 20 + 11, y + 9, panel_w - 40 - 22, target, f, 12 * 1.5, t.muted_foreground);
        y += th + 18;
      }
      y += 16;
    } else if (has_message) {
      y += 32;
    }
    // Buttons: right-aligned, wrapping.
    paint::box(c, QRectF(x0, y, panel_w, 1), 0, t.border, std::nullopt);
    y += 12;
    const double row_w = panel_w - 40;
    std::vector<std::vector<std::pair<const OwnButton*, double>>> rows(1);
    double used = 0;
    for (const auto& b : buttons) {
      const double w = std::min(natural_width(b), row_w);
      if (!rows.back().empty() && used + 10 + w > row_w) {
        rows.emplace_back();
        used = 0;
      }
      used += (rows.back().empty() ? 0 : 10) + w;
      rows.back().push_back({&b, w});
    }
    for (const auto& row : rows) {
      if (row.empty()) continue;
      double total = 0;
      for (const auto& [b, w] : row) total += w;
      total += 10.0 * (row.size() - 1);
      double x = x0 + 20 + row_w - total;
      for (const auto& [b, w] : row) {
        paint_button(*b, QRectF(x, y, w, btn_h));
        x += w + 10;
      }
      y += btn_h + 10;
    }
    y -= buttons.empty() ? 0 : 10;
    return y + 16 - y0;
  };

  paint::Canvas measure = c;
  measure.painter = nullptr;
  std::swap(c, measure);
  const double content_h = lay(0, 0);
  std::swap(c, measure);
  const double panel_h = std::min(content_h, max_h);
  panel_content = content_h;
  panel_visible = panel_h;
  panel_scroll = std::clamp(panel_scroll, 0.0, std::max(0.0, content_h - panel_h));
  const QRectF panel(area.left() + (area.width() - panel_w) / 2, area.top() + (area.height() - panel_h) / 2,
                     panel_w, panel_h);
  panel_rect_ = panel;
  painter.save();
  painter.setOpacity(opacity);
  c.painter = &painter;
  paint::shadow(c, panel, 8, t.dark ? 0.42 : 0.22);
  paint::box(c, panel, 8, t.background, std::nullopt);
  framework::HitBox panel_box;
  panel_box.rect = panel;
  panel_box.id = "confirmation-panel";
  panel_box.text = QString::fromStdString(title_text);
  panel_box.on_click = [] {};
  panel_box.on_wheel = [this](const framework::WheelEvent& e) {
    panel_scroll -= e.pixels(20).y();
    update();
    return true;
  };
  boxes.add(std::move(panel_box));
  painter.save();
  QPainterPath clip;
  clip.addRoundedRect(panel, 8, 8);
  painter.setClipPath(clip);
  c.dy = -panel_scroll;
  lay(panel.left(), panel.top());
  painter.restore();
  c.dy = 0;
  paint::box(c, panel, 8, transparent(), t.border);
  painter.restore();
}

}  // namespace kova::dialogs
