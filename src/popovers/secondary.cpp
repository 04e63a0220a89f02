/*
 * Opens a secondary prompt on a window and lays out and paints its panel. paint_secondary runs
 * render_panel twice: once without a painter to learn the content height, then again to draw and
 * register hit boxes. Both passes go through the same PanelPainter parts, so each part has to move
 * `y` by the same amount whether or not it paints. The Confirmation view holds what outlives a
 * frame: hover, focus, the remember choice, scroll offsets and cached note heights. Style and role
 * numbers select sizes and colors through small lookup functions.
 */
#include "popovers/secondary.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>

#include "app/fonts.h"
#include "common/utf8_char.h"
#include "components/icons.h"
#include "components/motion.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "popovers/confirmation.h"
#include "popovers/dialogs.h"
#include "popovers/secondary_panel.h"

namespace kova::secondary {

using color::Hsla;
using color::mix_hsla;
namespace paint = dialogs::paint;

namespace {

// Styles travel as raw numbers, so a number outside the enum simply matches no style here and
// falls to the defaults of the callers.
bool is_style(std::uint8_t style, PromptStyle which) { return style == static_cast<std::uint8_t>(which); }
Hsla white() {
  return color::hsla_from_hex(0xffffff);
}
Hsla transparent() {
  return Hsla{0, 0, 0, 0};
}

std::string language() {
  return std::string(i18n::interface_language());
}

// Code points of UTF-8 text.
template <class F>
void each_code_point(std::string_view s, F f) {
  // Each step reads one sequence and advances by its byte length. The length is cut to the bytes
  // left, so a sequence truncated at the end of the text never reads past it.
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len = utf8::sequence_length(c);
    len = std::min(len, s.size() - i);
    // The mask strips the length bits of the lead byte. For the two bytes C3 A9 it is 0xFF >> 3 =
    // 0x1F, giving 3, and the next line shifts in 0x29 to reach 0xE9.
    unsigned cp = len == 1 ? c : c & (0xFF >> (len + 1));
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    f(cp);
    i += len;
  }
}
}  // namespace

bool is_update_style(std::uint8_t style) {
  return is_style(style, PromptStyle::Update) || is_style(style, PromptStyle::UpdateInstalled) ||
         is_style(style, PromptStyle::UpdateFailed);
}

// Gives the resting and hovered colors of a role. Filled roles carry the same colors for both
// states and set the last field, so their hover shows as a change of opacity instead. A number
// with no case gets the neutral look.
RoleLook role_look(std::uint8_t role, const Theme& t) {
  const Hsla neutral_hover_bg = t.hover_background;
  const Hsla neutral_hover_border = mix_hsla(t.border, t.foreground, 0.18f);
  switch (static_cast<ActionRole>(role)) {
    case ActionRole::Primary:
      return {white(), t.accent, t.accent, t.accent, t.accent, true};
    case ActionRole::AccentOutline:
      return {t.accent_strong,
              mix_hsla(t.surface, t.accent, 0.1f),
              mix_hsla(t.border, t.accent, 0.42f),
              mix_hsla(t.surface, t.accent, 0.16f),
              t.accent,
              false};
    case ActionRole::AccentText:
      return {t.accent_strong, t.surface, t.border, neutral_hover_bg, neutral_hover_border, false};
    case ActionRole::Quiet:
      return {t.foreground, transparent(), t.border, neutral_hover_bg, neutral_hover_border, false};
    case ActionRole::WarningFill:
      return {white(), t.warning, t.warning, t.warning, t.warning, true};
    case ActionRole::DangerFill:
      return {white(), t.danger, t.danger, t.danger, t.danger, true};
    case ActionRole::DangerOutline:
      return {t.danger,
              mix_hsla(t.surface, t.danger, 0.1f),
              mix_hsla(t.border, t.danger, 0.42f),
              mix_hsla(t.surface, t.danger, 0.16f),
              t.danger,
              false};
    default:
      return {t.foreground, t.surface, t.border, neutral_hover_bg, neutral_hover_border, false};
  }
}

// `h` is the hover progress taken from the view. A fading role ignores the hover colors and drops
// to 0.9 opacity at h = 1, while the others stay opaque and blend background and border towards
// their hover colors.
ActionColors action_colors(std::uint8_t role, const Theme& theme, float h) {
  const RoleLook look = role_look(role, theme);
  if (look.fades_opacity) return {look.text, look.background, look.border, 1.0f - 0.1f * h};
  return {look.text, mix_hsla(look.background, look.hover_background, h),
          mix_hsla(look.border, look.hover_border, h), 1.0f};
}

// The widest the panel may get; paint_secondary narrows it to the window. The update styles, and
// unknown numbers, use the default of 640.
float panel_width(std::uint8_t style) {
  switch (static_cast<PromptStyle>(style)) {
    case PromptStyle::Alert:
      return 560;
    case PromptStyle::Choice:
      return 420;
    case PromptStyle::Question:
    case PromptStyle::Caution:
      return 392;
    default:
      return 640;
  }
}

// A cheap width guess that needs no font: 46 for the space around the text, then 6.5 per ASCII
// code point and 12.5 per other one. "OK" gives 46 + 13 = 59.
float label_estimate(std::string_view label) {
  float w = 46;
  each_code_point(label, [&](unsigned cp) { w += cp < 128 ? 6.5f : 12.5f; });
  return w;
}

// Takes the smaller of a per-style limit and the number of columns the longest label allows. For
// an Alert in a 600 wide window the limit is 2; a ten-letter ASCII label is estimated at 111, and
// (560 - 72) / 111 floors to 4, so the result is 2. It is at least 1, which option_footer needs
// because it steps its row loop by this value.
std::size_t grid_columns(std::uint8_t style, float window_width, const std::vector<std::string>& grid_labels,
                         std::size_t action_count) {
  const std::size_t n = std::max<std::size_t>(action_count, 1);
  std::size_t bound = n;
  if (is_style(style, PromptStyle::Alert)) bound = window_width <= 400 ? 1 : window_width <= 650 ? 2 : 4;
  if (is_style(style, PromptStyle::Question)) bound = window_width <= 460 ? 1 : n;
  // Starting at 1 keeps the division below defined when there are no labels.
  float v = 1;
  for (const auto& l : grid_labels) v = std::max(v, label_estimate(l));
  const double fit_raw = std::floor((std::min(window_width, panel_width(style)) - 72) / v);
  // A window narrower than 72 makes the quotient negative, so it is compared before the conversion
  // to an unsigned type.
  const std::size_t fit = fit_raw < 1 ? 1 : static_cast<std::size_t>(fit_raw);
  return std::min(bound, fit);
}

// Leaves 300 for the rest of the panel: a window 800 high allows 500. Below a height of 380 the
// floor of 80 applies.
float release_notes_max_height(float window_height) {
  return std::max(window_height - 300.0f, 80.0f);
}

// Builds the window's request and hands the prompt over to the dialog layer. The fallback answer
// is set before anything else, so a caller has it even when no dialog opens.
OpenedPrompt open_prompt(SecondaryPrompt prompt, framework::Window& window) {
  OpenedPrompt out;
  out.fallback = prompt.dismiss_answer;
  // A window that already shows a prompt gets no second one; the result then carries the fallback
  // and an untouched receiver.
  if (window.shows_prompt()) return out;
  const std::string lang = language();
  framework::PromptRequest request;
  request.level = framework::PromptLevel::Info;
  request.title = i18n_message::render(prompt.title, lang);
  request.unasked = prompt.unasked;
  for (std::size_t i = 0; i < prompt.actions.size(); ++i) {
    // The low 16 bits of the dismiss answer are an action index: 0x10002 marks action 2 as the
    // cancel action. If the index is past the last action, no action is marked.
    const bool cancel = i == (prompt.dismiss_answer & 0xFFFF);
    request.actions.push_back(framework::PromptAction{
        cancel ? framework::PromptActionKind::Cancel : framework::PromptActionKind::Other,
        i18n_message::render(prompt.actions[i].label, lang)});
  }
  // The prompt is moved from here on, so the title and labels have to be rendered into the request
  // before this call.
  out.receiver = dialogs::ask(window, dialogs::Secondary{std::move(prompt)}, std::move(request));
  return out;
}

// ---- the panel ----

namespace {

// Shared by measuring and drawing of action labels, so both use the same size.
double font_px(const SecondaryPrompt& p) {
  if (is_update_style(p.style)) return 12;
  return is_style(p.style, PromptStyle::Choice) ? 13 : 12.5;
}

const char* icon_path(std::uint8_t number) {
  // The returned pointer refers to this per-thread string and stays valid only until the next call
  // on the same thread. Use it at once, or copy it. A number that names no icon yields the X icon.
  static thread_local std::string path;
  auto icon = components::icon_from_number(number);
  path = std::string(components::icon_asset_path(icon.value_or(components::Icon::X)));
  return path.c_str();
}

}  // namespace

// The natural size of a button: padding on both sides, icon with its gap where the style shows
// one, the label, and 2 for the borders. A label 40 wide gives 26 + 21 + 40 + 2 = 89 by 32 in an
// update style, and 20 + 40 + 2 = 62 by 36 in Choice.
QSizeF action_size(const SecondaryPrompt& p, std::size_t index, const paint::Canvas& c) {
  const bool u = is_update_style(p.style);
  const double px = font_px(p);
  const QString label = QString::fromStdString(i18n_message::render(p.actions[index].label, language()));
  const double icon = is_style(p.style, PromptStyle::Choice) ? 0 : 15 + 6;
  const double w = 2 * (u ? 13 : 10) + icon + paint::text_width(paint::font(c, px, 500), label) + 2;
  return {w, u ? 32.0 : 36.0};
}

void on_action_hover(dialogs::Confirmation& view, std::size_t index, bool hovered) {
  view.set_hover(index, hovered);
}

// Draws one button into `r` and registers its hit box. The caller chooses the rectangle, which may
// be wider or narrower than action_size; the measuring pass does nothing here because heights are
// fixed by the footers.
void render_action(dialogs::Confirmation& view, const SecondaryPrompt& p, std::size_t i, const Theme& t,
                   paint::Canvas& c, const QRectF& r) {
  if (!c.painting()) return;
  const bool u = is_update_style(p.style);
  const ActionColors colors = action_colors(p.actions[i].role, t, view.hover_value(i));
  const double px = font_px(p);
  const double pad = u ? 13 : 10;
  const QString label = QString::fromStdString(i18n_message::render(p.actions[i].label, language()));
  const QFont font = paint::font(c, px, 500);
  c.painter->save();
  // Multiplies the opacity already set instead of replacing it, so the button also follows the
  // panel's own opacity.
  c.painter->setOpacity(c.painter->opacity() * colors.opacity);
  paint::box(c, r, u ? 7 : 4, colors.background, colors.border);
  // Removes padding and borders again, leaving icon plus label. That content is centred in a wide
  // button, and in a narrow one it starts at the left padding.
  const double natural = action_size(p, i, c).width() - 2 * pad - 2;
  const double content = std::min(r.width() - 2 * pad, natural);
  const double left = r.left() + (r.width() - content) / 2;
  double x = left;
  if (!is_style(p.style, PromptStyle::Choice)) {
    paint::icon(c, icon_path(p.actions[i].icon), QRectF(x, r.top() + (r.height() - 15) / 2, 15, 15),
                colors.text);
    x += 21;
  }
  paint::line(c, x, r.top(), std::max(0.0, r.right() - pad - x), r.height(), label, font, colors.text);
  c.painter->restore();
  // Drawn after the restore so that a faded button still gets a full-strength focus ring.
  if (view.focus_ring_visible() && view.focused_action() == i) paint::ring(c, r, 4, 6, t.accent);
  framework::HitBox hit;
  // The paint helpers apply the canvas offset `dy` themselves, but hit boxes are in window
  // positions and need it added by hand.
  hit.rect = r.translated(0, c.dy);
  hit.id = "confirmation-action";
  hit.index = i;
  hit.cursor = Qt::PointingHandCursor;
  hit.text = label;
  dialogs::Confirmation* v = &view;
  hit.on_click = [v, i] { v->choose_action(i); };
  hit.on_hover = [v, i](bool in) { on_action_hover(*v, i, in); };
  c.boxes->add(std::move(hit));
}

// Makes one highlight per run, in the same order, even for plain runs: release_note_block pairs
// highlights[k] with runs[k]. `hovered` counts links within this block only, not across the notes.
ReleaseNoteRichText release_note_highlights(const links::ReleaseNoteBlock& block, const Theme& t,
                                            std::optional<std::size_t> hovered) {
  ReleaseNoteRichText out;
  for (const auto& run : block.runs) {
    ReleaseNoteHighlight h;
    h.start = run.start;
    h.end = run.end;
    if (run.bold) h.weight = 600;
    h.italic = run.italic;
    if (run.code) h.background = t.code_background;
    if (run.link) {
      h.color = t.accent;
      // The target is not pushed yet, so the list's size is the number of the current link. The
      // hover tint replaces the code background of a link that is also code.
      if (hovered == out.link_targets.size()) h.background = color::with_alpha(t.accent, 0.18f);
      out.link_ranges.emplace_back(run.start, run.end);
      out.link_targets.push_back(run.link);
    }
    out.highlights.push_back(h);
  }
  return out;
}

// Lays out one block at the given width and returns its height including padding; it draws and
// adds hit boxes only when the canvas paints. `first_link_number` is the count of links in the
// blocks before this one, so links keep numbers that are unique across all the notes.
double release_note_block(dialogs::Confirmation& view, std::size_t block_index, const Theme& t,
                          paint::Canvas& c, double x, double y, double width,
                          std::optional<std::size_t> focused_link, std::size_t first_link_number) {
  const auto& block = view.release_note_links()[block_index];
  const double px = block.heading ? 16 : 13;
  QFont font = paint::font(c, px, block.heading ? 600 : 400);
  const QFont code_font = fonts::qt_font(fonts::resolve_font(fonts::FontRole(1), false, false), px);
  if (block.code) {
    font = code_font;
    font.setPixelSize(static_cast<int>(px));
  }
  const double pad = block.code ? 10 : 0;
  // A code block's last line end opens no line of its own.
  std::string_view shown_text = block.text;
  if (block.code) {
    while (!shown_text.empty() && shown_text.back() == '\n') shown_text.remove_suffix(1);
  }
  std::optional<std::size_t> hovered;
  // Turns the view's notes-wide link number into one local to this block. With 3 links before it,
  // hovered link 4 becomes 1. A number beyond this block's links matches none of them, and a
  // smaller one is dropped here.
  if (const auto h = view.hovered_note_link(); h && *h >= first_link_number) hovered = *h - first_link_number;
  const ReleaseNoteRichText rich = release_note_highlights(block, t, hovered);
  // Spans in UTF-16 positions; link spans remember their target and number.
  const QString text = QString::fromUtf8(shown_text.data(), static_cast<int>(shown_text.size()));
  std::vector<paint::Span> spans;
  struct SpanLink {
    std::size_t number;
    std::shared_ptr<const std::string> target;
  };
  // Runs parallel to `spans`: each pushed span has one entry, empty when the span is no link.
  // Skipped plain runs must push to neither, or clicks would reach the wrong target.
  std::vector<std::optional<SpanLink>> span_link;
  std::size_t link_number = first_link_number;
  for (std::size_t k = 0; k < rich.highlights.size(); ++k) {
    const ReleaseNoteHighlight& h = rich.highlights[k];
    const auto& run = block.runs[k];
    if (run.link) {
      span_link.push_back(SpanLink{link_number++, run.link});
    } else if (h.weight || h.italic || h.background) {
      span_link.push_back(std::nullopt);
    } else {
      continue;  // an empty highlight changes nothing
    }
    // Run offsets refer to the untrimmed text, so they are limited to what is left after trailing
    // line ends were removed from a code block.
    const std::size_t b = std::min(h.start, shown_text.size());
    const std::size_t e = std::min(h.end, shown_text.size());
    paint::Span span;
    // Runs count UTF-8 bytes while spans count UTF-16 units, so the prefix is converted and its
    // size taken. In "é link" the l is at byte 3 but at position 2.
    span.start = QString::fromUtf8(shown_text.data(), static_cast<int>(b)).size();
    span.length = QString::fromUtf8(shown_text.data(), static_cast<int>(e)).size() - span.start;
    span.color = h.color.value_or(t.foreground);
    span.underline = run.link != nullptr;
    span.weight = h.weight;
    span.italic = h.italic;
    if (run.code) span.family = code_font.family();
    span.background = h.background;
    spans.push_back(std::move(span));
  }
  std::vector<std::vector<QRectF>> rects;
  paint::Canvas measure = c;
  measure.painter = nullptr;
  // Measured with the same spans as the drawing, since weight, slant and the code family change
  // where lines wrap.
  const double h = paint::text(measure, 0, 0, width - 2 * pad, text, font, px * 1.65, t.foreground, spans);
  if (c.painting()) {
    if (block.code) paint::box(c, QRectF(x, y, width, h + 2 * pad), 4, t.rail, std::nullopt);
    paint::text(c, x + pad, y + pad, width - 2 * pad, text, font, px * 1.65, t.foreground, spans, &rects);
    framework::HitBox area;
    area.rect = QRectF(x, y + c.dy, width, h + 2 * pad);
    area.id = "release-note";
    area.index = block_index;
    // The box over the whole block reacts to hovering only; the links inside it add their own
    // clickable boxes afterwards.
    area.hover_only = true;
    area.text = text;
    c.boxes->add(std::move(area));
    for (std::size_t k = 0; k < rects.size() && k < span_link.size(); ++k) {
      if (!span_link[k]) continue;
      const SpanLink link_of = *span_link[k];
      // A link that wraps over several lines has one rectangle per line. Each gets its own box
      // with the same number, so hovering one part highlights the whole link.
      for (const auto& r : rects[k]) {
        if (focused_link && *focused_link == link_of.number)
          paint::ring(c, r.translated(0, -c.dy), 2, 4, t.accent);
        framework::HitBox link;
        link.rect = r;
        link.id = "release-note-link";
        link.index = link_of.number;
        link.cursor = Qt::PointingHandCursor;
        link.text = QString::fromStdString(*link_of.target);
        // The handler holds a shared reference to the target, so the string stays alive even if
        // the block it came from is gone when the click arrives.
        link.on_click = [target = link_of.target] { links::open_release_link(*target); };
        dialogs::Confirmation* v = &view;
        link.on_hover = [v, number = link_of.number](bool in) { v->set_note_link_hover(number, in); };
        c.boxes->add(std::move(link));
      }
    }
  }
  return h + 2 * pad;
}

// Paints the parts of a panel: the prompt, its theme and canvas, and the panel's columns
// (`inner_*` lie inside the root's padding of style 1). Each part moves `y` past itself.
struct PanelPainter {
  dialogs::Confirmation& view;
  const SecondaryPrompt& p;
  const Theme& t;
  paint::Canvas& c;
  std::string lang;
  bool u;
  // The number of actions, and the base of the focus numbering: 0 to n - 1 are the actions, n is
  // the update dialog's close button or the remember row, and n + 1 onwards are the note links.
  std::size_t n;
  double x0, w, inner_x, inner_w;
  float window_width, window_height;

  void plain_header(double& y);
  void header_row(double& y);
  void note_box(double& y);
  void release_notes(double& y);
  void remember_row(double& y, double left, double width);
  void update_footer(double& y);
  void option_footer(double& y);
};

// The title and message of style 1, set in the root's padding.
void PanelPainter::plain_header(double& y) {
  const QString title = QString::fromStdString(i18n_message::render(p.title, lang));
  const QString message = QString::fromStdString(i18n_message::render(p.message, lang));
  y += 24;
  y += paint::text(c, inner_x, y, inner_w, title, paint::font(c, 15, 600), 15 * 1.35, t.heading);
  y += 8;
  QFont mf = fonts::qt_font(fonts::resolve_font(fonts::FontRole(1), false, false), 12);
  mf.setPixelSize(12);
  y += paint::text(c, inner_x, y, inner_w, message, mf, 12 * 1.5, t.muted_foreground);
  y += 20;
}

// The header row of the other styles: the badge, title and message, and the update dialog's close.
void PanelPainter::header_row(double& y) {
  const QString title = QString::fromStdString(i18n_message::render(p.title, lang));
  const QString message = QString::fromStdString(i18n_message::render(p.message, lang));
  const double pt = u ? 20 : 18, pr = u ? 22 : 18, pb = 18, pl = u ? 22 : 18;
  const double gap = u ? 14 : 12;
  const double badge = u ? 48 : 34;
  // Keeps the text clear of the close button. At a width of 640 an update panel leaves 640 - 44 -
  // 48 - 14 - 44 = 490 for title and message.
  const double close = u ? 30 + gap : 0;
  const double tx = x0 + pl + badge + gap;
  const double tw = std::max(0.0, w - pl - pr - badge - gap - close);
  const bool failed_update = is_style(p.style, PromptStyle::UpdateFailed);
  const bool warns =
      is_style(p.style, PromptStyle::Alert) || is_style(p.style, PromptStyle::Caution) || failed_update;
  const Hsla kind = warns ? t.warning : t.accent;
  if (c.painting()) {
    const QRectF b(x0 + pl, y + pt, badge, badge);
    paint::box(c, b, u ? 11 : 4, color::with_alpha_factor(kind, 0.12f), std::nullopt);
    if (failed_update) {
      paint::icon(c, "icons/alert-triangle.svg", b.adjusted(12, 12, -12, -12), kind);
    } else if (u) {
      // The application's mark: a rounded tile with a pen stroke, lighter on a dark theme.
      const QRectF tile = b.adjusted(8, 8, -8, -8);
      paint::box(c, tile, 8, t.dark ? mix_hsla(t.accent, white(), 0.2f) : t.accent, std::nullopt);
      paint::icon(c, "icons/square-pen.svg", tile.adjusted(7, 7, -7, -7), white());
    } else {
      paint::icon(c, is_style(p.style, PromptStyle::Question) ? "icons/info.svg" : "icons/alert-triangle.svg",
                  QRectF(b.left() + 8, b.top() + 8, 18, 18), kind);
    }
  }
  double ty = y + pt;
  const double title_px = u ? 19 : 15;
  ty += paint::text(c, tx, ty, tw, title, paint::font(c, title_px, 600), title_px * 1.35, t.heading);
  ty += 4;
  const double msg_px = u ? 11 : 12.5;
  ty += paint::text(c, tx, ty, tw, message, paint::font(c, msg_px, 400), msg_px * 1.5, t.muted_foreground);
  if (u && c.painting()) {
    const QRectF r(x0 + w - pr - 30, y + pt, 30, 30);
    paint::box(c, r, 7, t.hover_background, std::nullopt);
    if (view.focus_ring_visible() && view.focused_action() == n)
      paint::box(c, r, 7, transparent(), t.accent, 2);
    paint::icon(c, "icons/x.svg", QRectF(r.left() + 7, r.top() + 7, 16, 16), t.muted_foreground);
    framework::HitBox hit;
    hit.rect = r.translated(0, c.dy);
    hit.id = "application-dialog-close";
    hit.cursor = Qt::PointingHandCursor;
    dialogs::Confirmation* v = &view;
    hit.on_click = [v] {
      // Closing counts as choosing the cancel answer; without one the click does nothing.
      if (auto cancel = v->cancel_answer()) v->choose_action(*cancel);
    };
    c.boxes->add(std::move(hit));
  }
  // The row is as tall as the taller of badge and text, so a short message cannot pull the next
  // part up into the badge.
  y = std::max(y + pt + badge, ty) + pb;
  if (u) paint::box(c, QRectF(x0, y - 1, w, 1), 0, t.border, std::nullopt);
}

// The note box under the header (not in the update dialog, whose note stands in its footer).
void PanelPainter::note_box(double& y) {
  if (p.note && !u) {
    const QString note = QString::fromStdString(i18n_message::render(*p.note, lang));
    // A canvas copy without a painter measures the text first, because the box behind it has to be
    // drawn before the text and needs its height.
    paint::Canvas measure = c;
    measure.painter = nullptr;
    const QFont f = paint::font(c, 12, 400);
    const double bw = std::max(0.0, inner_w - 36);
    const double h = paint::text(measure, 0, 0, bw - 20, note, f, 12 * 1.5, t.muted_foreground);
    paint::box(c, QRectF(inner_x + 18, y, bw, h + 20), 4, t.surface, std::nullopt);
    paint::text(c, inner_x + 28, y + 10, bw - 20, note, f, 12 * 1.5, t.muted_foreground);
    y += h + 20 + 12;
  }
}

// The release notes, scrolled and clipped within their cap.
void PanelPainter::release_notes(double& y) {
  if (p.release_notes) {
    const double cap = release_notes_max_height(window_height);
    const double pad = 22;
    const double bw = std::max(0.0, inner_w - 2 * pad);
    const auto& blocks = view.release_note_links();
    const auto runs = links::link_runs(blocks);
    std::optional<std::size_t> focused_link;
    // Focus numbers above n belong to links: with 2 actions, focus 3 is link 0. The test has to be
    // strict, since n itself is the close button or remember row and would wrap around in the
    // subtraction.
    if (view.focus_ring_visible() && view.focused_action() && *view.focused_action() > n)
      focused_link = *view.focused_action() - n - 1;
    // Measure the content, then paint inside the scrolled, clipped area.
    paint::Canvas measure = c;
    measure.painter = nullptr;
    // Block heights only change with the width and the font: measured once for them.
    auto& cache = view.notes_heights;
    // Hover and focus change colors only, so they do not invalidate the heights. The measuring
    // pass fills the cache and the painting pass of the same frame, which has the same width,
    // reuses it.
    if (cache.width != bw || cache.family != c.family || cache.heights.size() != blocks.size()) {
      cache.width = bw;
      cache.family = c.family;
      cache.heights.clear();
      for (std::size_t i = 0; i < blocks.size(); ++i)
        cache.heights.push_back(release_note_block(view, i, t, measure, 0, 0, bw, std::nullopt, 0));
    }
    std::vector<double> tops;
    double content = 0;
    std::size_t first_link = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      tops.push_back(content);
      // Each block is followed by a gap of 10, the last one included.
      content += cache.heights[i] + 10;
    }
    if (blocks.empty()) content = 13 * 1.5;
    // The cap includes the padding: a window 800 high gives 500 - 44 = 456 of visible text at
    // most. Shorter content shrinks the area to fit.
    const double visible = std::min(content, std::max(0.0, cap - 2 * pad));
    const double area_h = visible + 2 * pad;
    if (c.painting()) {
      // Kept in the view because the wheel handler runs after this function has returned and needs
      // the sizes of the last painted frame.
      view.notes_block_tops = tops;
      view.notes_viewport = visible;
      view.notes_content = content;
      const QRectF area(inner_x, y, inner_w, area_h);
      framework::HitBox scroll;
      scroll.rect = area.translated(0, c.dy);
      scroll.id = "release-notes-scroll";
      if (blocks.empty())
        scroll.text = QString::fromStdString(
            std::string(i18n::toolbar_text(lang, "softwareUpdateReleaseFallback")));
      dialogs::Confirmation* v = &view;
      scroll.on_wheel = [v](const framework::WheelEvent& e) {
        const double limit = std::max(0.0, v->notes_content - v->notes_viewport);
        // The wanted offset is held between 0 and the content that does not fit, so notes that fit
        // entirely do not scroll.
        const double at = std::clamp(v->notes_scroll() - e.pixels(20).y(), 0.0, limit);
        v->notes_block_tops.push_back(at);  // a pseudo block at the wanted offset
        v->scroll_notes_to_block(v->notes_block_tops.size() - 1);
        // The extra entry has to go again at once, so that the list's indices match the real
        // blocks.
        v->notes_block_tops.pop_back();
        return true;
      };
      c.boxes->add(std::move(scroll));
      c.painter->save();
      // The painter itself is not translated, so the clip has to include the panel's offset
      // explicitly. Intersecting keeps the panel's rounded clip in force as well.
      c.painter->setClipRect(QRectF(inner_x, y + pad + c.dy, inner_w, visible), Qt::IntersectClip);
      paint::Canvas inner = c;
      // Adds the notes' scrolling to the panel's, so text and link boxes inside the area follow
      // both.
      inner.dy = c.dy - view.notes_scroll();
      if (blocks.empty()) {
        paint::line(inner, inner_x + pad, y + pad, bw, 13 * 1.5,
                    QString::fromStdString(
                        std::string(i18n::toolbar_text(lang, "softwareUpdateReleaseFallback"))),
                    paint::font(c, 13, 400), t.muted_foreground);
      }
      const double offset = view.notes_scroll();
      for (std::size_t i = 0; i < blocks.size(); ++i) {
        // Only the blocks in view are drawn (and give their links' boxes).
        const bool shown = tops[i] + cache.heights[i] >= offset && tops[i] <= offset + visible;
        if (shown)
          release_note_block(view, i, t, inner, inner_x + pad, y + pad + tops[i], bw, focused_link,
                             first_link);
        // Links are counted for hidden blocks too. Otherwise the numbers would shift while
        // scrolling, and focus and hover would jump to other links.
        for (const auto& r : blocks[i].runs) first_link += r.link ? 1 : 0;
      }
      c.painter->restore();
    }
    y += area_h;
    (void)runs;
  }
}

// The "remember" check row, when the prompt has one.
void PanelPainter::remember_row(double& y, double left, double width) {
  // Without a label the row takes no height at all. With one it takes 16 above and 18 for the row,
  // in both passes.
  if (!p.remember_label) return;
  y += 16;
  const QFont font = paint::font(c, 12, 400);
  const QString label = QString::fromStdString(i18n_message::render(*p.remember_label, lang));
  const double row_h = std::max(16.0, 12 * 1.5);
  if (c.painting()) {
    const QRectF box(left, y + (row_h - 16) / 2, 16, 16);
    if (view.remember()) {
      paint::box(c, box, 4, t.accent, t.accent);
      paint::icon(c, "icons/check.svg", box.adjusted(2, 2, -2, -2), white());
    } else {
      paint::box(c, box, 4, t.background, t.border);
    }
    if (view.focus_ring_visible() && view.focused_action() == n) paint::ring(c, box, 4, 6, t.accent);
    paint::line(c, left + 24, y, std::max(0.0, width - 24), row_h, label, font, t.muted_foreground);
    framework::HitBox hit;
    // Covers the check box and the label text, not the empty rest of the row.
    hit.rect = QRectF(left, y + c.dy, std::min(width, 24 + paint::text_width(font, label)), row_h);
    hit.id = "dialog-remember";
    hit.cursor = Qt::PointingHandCursor;
    hit.text = label;
    dialogs::Confirmation* v = &view;
    hit.on_click = [v] { v->toggle_remember(); };
    c.boxes->add(std::move(hit));
  }
  y += row_h;
}

// The update dialog's footer: its note beside (or above) the buttons, which wrap at its end.
void PanelPainter::update_footer(double& y) {
  paint::box(c, QRectF(x0, y, w, 1), 0, t.border, std::nullopt);
  const double pad_x = 22, pad_y = 14;
  // In a narrow window the note stands above the buttons and both get the full row; otherwise they
  // share it.
  const bool column = window_width <= 520;
  const double row_w = w - 2 * pad_x;
  // Buttons, wrapping, at the end of their row.
  std::vector<double> widths;
  double total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // A button wider than the whole row is cut to it, and render_action then shortens the space
    // for its label.
    widths.push_back(std::min(action_size(p, i, c).width(), row_w));
    total += widths.back() + (i ? 8 : 0);
  }
  const QString note = p.note ? QString::fromStdString(i18n_message::render(*p.note, lang)) : QString();
  const QFont nf = paint::font(c, 11, 400);
  double top = y + pad_y;
  // The buttons take what they need up to 70 percent of the row. With a row of 596 and buttons of
  // 100 and 90 they take 198, and the note gets 596 - 198 - 16 = 382.
  const double buttons_w = column ? row_w : std::min(total, row_w * 0.7);
  const double note_w = column ? row_w : std::max(0.0, row_w - buttons_w - 16);
  paint::Canvas measure = c;
  measure.painter = nullptr;
  const double note_h =
      note.isEmpty() ? 0 : paint::text(measure, 0, 0, note_w, note, nf, 11 * 1.5, t.muted_foreground);
  // Wrap the buttons into lines of buttons_w.
  std::vector<std::vector<std::size_t>> lines(1);
  double used = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // The first button of a line is placed whatever its width, so no line stays empty and the loop
    // cannot keep opening new ones.
    if (!lines.back().empty() && used + 8 + widths[i] > buttons_w) {
      lines.emplace_back();
      used = 0;
    }
    used += (lines.back().empty() ? 0 : 8) + widths[i];
    lines.back().push_back(i);
  }
  // Two lines give 2 * 32 + 8 = 72. Without actions the list still holds one empty line, hence the
  // test of `n`.
  const double buttons_h = n ? lines.size() * 32 + (lines.size() - 1) * 8 : 0;
  double note_top = top, buttons_top = top;
  double block_h;
  if (column) {
    buttons_top = top + note_h + (note_h > 0 ? 16 : 0);
    block_h = note_h + (note_h > 0 && n ? 16 : 0) + buttons_h;
  } else {
    // The shorter side is centred against the taller: a note 16 high beside buttons 72 high starts
    // 28 lower.
    block_h = std::max(note_h, buttons_h);
    note_top = top + (block_h - note_h) / 2;
    buttons_top = top + (block_h - buttons_h) / 2;
  }
  if (!note.isEmpty()) paint::text(c, x0 + pad_x, note_top, note_w, note, nf, 11 * 1.5, t.muted_foreground);
  double ly = buttons_top;
  for (const auto& line : lines) {
    double lw = 0;
    for (std::size_t i : line) lw += widths[i];
    // The size is unsigned, so the empty line of a prompt without actions must not reach the
    // subtraction.
    lw += 8.0 * (line.empty() ? 0 : line.size() - 1);
    double x = x0 + w - pad_x - lw;
    for (std::size_t i : line) {
      render_action(view, p, i, t, c, QRectF(x, ly, widths[i], 32));
      x += widths[i] + 8;
    }
    ly += 40;
  }
  // Taken from the block's height and not from `ly`, which already includes the gap after the last
  // line.
  y = top + block_h;
  remember_row(y, x0 + pad_x, row_w);
  y += pad_y;
}

// The other footers: an option card per described action, then the grid of the others.
void PanelPainter::option_footer(double& y) {
  // The first `k` actions become cards with a description and the rest go to the grid. Surplus
  // descriptions are ignored.
  const std::size_t k = std::min(p.descriptions.size(), n);
  const double pad = is_style(p.style, PromptStyle::Choice) ? 0 : 18;
  const double fx = inner_x + pad, fw = std::max(0.0, inner_w - 2 * pad);
  // Option cards.
  for (std::size_t i = 0; i < k; ++i) {
    const QString desc = QString::fromStdString(i18n_message::render(p.descriptions[i], lang));
    const QFont df = paint::font(c, 12, 400);
    const double hp = 10;
    paint::Canvas measure = c;
    measure.painter = nullptr;
    const double dh = paint::text(measure, 0, 0, fw - 2 * hp - 2, desc, df, 12 * 1.5, t.muted_foreground);
    const double lh = font_px(p) * 1.35;
    // Adds the label line, the description, 8 of padding above and below, and 2 for the borders.
    // At a font size of 12.5 with an 18 high description that is 16.875 + 18 + 18 = 52.875.
    const double h = std::max(36.0, 8 + lh + dh + 8 + 2);
    if (c.painting()) {
      const QRectF r(fx, y, fw, h);
      const ActionColors colors = action_colors(p.actions[i].role, t, view.hover_value(i));
      c.painter->save();
      c.painter->setOpacity(c.painter->opacity() * colors.opacity);
      paint::box(c, r, 4, colors.background, colors.border);
      double x = fx + hp + 1;
      if (!is_style(p.style, PromptStyle::Choice)) {
        paint::icon(c, icon_path(p.actions[i].icon), QRectF(x, y + 9 + (lh - 15) / 2, 15, 15), colors.text);
        x += 21;
      }
      paint::line(c, x, y + 9, std::max(0.0, fx + fw - hp - x), lh,
                  QString::fromStdString(i18n_message::render(p.actions[i].label, lang)),
                  paint::font(c, font_px(p), 500), colors.text);
      paint::text(c, fx + hp + 1, y + 9 + lh, fw - 2 * hp - 2, desc, df, 12 * 1.5, t.muted_foreground);
      c.painter->restore();
      if (view.focus_ring_visible() && view.focused_action() == i) paint::ring(c, r, 4, 6, t.accent);
      framework::HitBox hit;
      hit.rect = r.translated(0, c.dy);
      hit.id = "confirmation-action";
      // Cards and grid buttons share one numbering, the position in p.actions, so hover, focus and
      // choice work the same for both.
      hit.index = i;
      hit.cursor = Qt::PointingHandCursor;
      hit.text = QString::fromStdString(i18n_message::render(p.actions[i].label, lang));
      dialogs::Confirmation* v = &view;
      hit.on_click = [v, i] { v->choose_action(i); };
      hit.on_hover = [v, i](bool in) { on_action_hover(*v, i, in); };
      c.boxes->add(std::move(hit));
    }
    y += h + 10;
  }
  // The grid.
  std::vector<std::string> labels;
  for (std::size_t i = k; i < n; ++i) labels.push_back(i18n_message::render(p.actions[i].label, lang));
  // The limit is given all the actions, not just those in the grid. A result larger than the grid
  // does no harm because each row is cut to the buttons left.
  const std::size_t cols = grid_columns(p.style, window_width, labels, n);
  const double bh = 36;
  for (std::size_t i = k; i < n; i += cols) {
    const std::size_t in_row = std::min(cols, n - i);
    // A row fills the whole width, including a last row with fewer buttons. Three buttons in 524
    // get (524 - 20) / 3 = 168 each.
    const double each = (fw - 10.0 * (in_row - 1)) / in_row;
    for (std::size_t j = 0; j < in_row; ++j)
      render_action(view, p, i + j, t, c, QRectF(fx + j * (each + 10), y, each, bh));
    // The gap is added only between rows, so the last row ends exactly at its buttons.
    y += bh + (i + cols < n ? 10 : 0);
  }
  remember_row(y, fx, fw);
  y += is_style(p.style, PromptStyle::Choice) ? 24 : 18;
}

// Runs the parts from top to bottom and returns the height they used. It serves both passes, so no
// part may depend on painting for its height.
double render_panel(dialogs::Confirmation& view, const SecondaryPrompt& p, const Theme& t, float window_width,
                    float window_height, paint::Canvas& c, double x0, double y0, double w) {
  // The values are matched by position, so they have to follow the order of the struct's fields.
  // The inner column starts equal to the full panel, and only Choice narrows it, by 24 on each
  // side.
  PanelPainter panel{view, p, t, c, language(), is_update_style(p.style), p.actions.size(), x0, w, x0, w,
                     window_width, window_height};
  if (is_style(p.style, PromptStyle::Choice)) {
    panel.inner_x = x0 + 24;
    panel.inner_w = std::max(0.0, w - 48);
  }
  double y = y0;
  if (is_style(p.style, PromptStyle::Choice)) panel.plain_header(y);
  else panel.header_row(y);
  panel.note_box(y);
  panel.release_notes(y);
  if (panel.u) panel.update_footer(y);
  else panel.option_footer(y);
  return y - y0;
}

void paint_secondary(dialogs::Confirmation& view, const SecondaryPrompt& p, const Theme& t, QPainter& painter,
                     framework::HitBoxList& boxes, const QRectF& area) {
  const bool u = is_update_style(p.style);
  const double inset = view.client_inset();
  // Leaves at least 16 on each side inside the client inset: an area 500 wide without inset limits
  // an Alert to 468 instead of 560.
  const double max_w = std::max(0.0, area.width() - 2 * inset - 32);
  const double max_h = std::max(0.0, area.height() - 2 * inset - 32);
  const double w = std::min<double>(panel_width(p.style), max_w);
  paint::Canvas c;
  c.family = paint::dialog_family();
  c.boxes = &boxes;
  // The measuring pass: the canvas has no painter yet, and the origin does not matter because only
  // the height is used.
  const double content = render_panel(view, p, t, area.width(), area.height(), c, 0, 0, w);
  const double h = std::min(content, max_h);
  view.panel_content = content;
  view.panel_visible = h;
  // Clamped on every paint, so the offset stays valid after the window grows or the content
  // shrinks, and after a wheel step that went too far.
  view.panel_scroll = std::clamp(view.panel_scroll, 0.0, std::max(0.0, content - h));
  const QRectF panel(area.left() + (area.width() - w) / 2, area.top() + (area.height() - h) / 2, w, h);
  const double radius = u ? 14 : 8;
  painter.save();
  painter.setOpacity(view.panel_opacity());
  c.painter = &painter;
  paint::shadow(c, panel, radius, t.dark ? 0.42 : 0.22);
  paint::box(c, panel, radius, u ? t.surface : t.background, std::nullopt);
  framework::HitBox panel_box;
  panel_box.rect = panel;
  panel_box.id = "confirmation-panel";
  panel_box.text =
      QString::fromStdString(i18n_message::render(p.title, std::string(i18n::interface_language())));
  panel_box.on_click = [] {};
  dialogs::Confirmation* v = &view;
  panel_box.on_wheel = [v](const framework::WheelEvent& e) {
    // Changes the offset without limits; the requested repaint clamps it before anything is drawn
    // with it.
    v->panel_scroll -= e.pixels(20).y();
    v->update();
    return true;
  };
  // Added before the second pass, so the boxes of the buttons, links and notes come after the
  // panel's own in the list.
  boxes.add(std::move(panel_box));
  painter.save();
  QPainterPath clip;
  clip.addRoundedRect(panel, radius, radius);
  painter.setClipPath(clip);
  // Moves the content up by the scroll offset while the panel's frame and clip stay in place.
  c.dy = -view.panel_scroll;
  render_panel(view, p, t, area.width(), area.height(), c, panel.left(), panel.top(), w);
  painter.restore();
  c.dy = 0;
  // The border is drawn last, outside the clip and with the offset reset, so scrolled content
  // cannot cover it or carry it along.
  paint::box(c, panel, radius, transparent(), t.border);
  painter.restore();
}

}  // namespace kova::secondary
