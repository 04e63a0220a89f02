/*
 * Flattens a footnote's markdown into one styled paragraph and shows it in a floating card.
 * paragraph() feeds parser events to a Builder, relayout() lays the result out and sizes the
 * widget, and paintEvent() draws that kept layout. The preview's changed callback runs the same
 * path again when the text changes. box() reads the layout, so relayout() has to set it before
 * anything asks for the box.
 */
#include "editor_view/footnote_card.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "common/utf8_char.h"
#include "document_host/footnote_preview.h"
#include "document_render/inline_text.h"
#include "document_render/paint.h"
#include "framework/element.h"
#include "i18n/interface_texts.h"
#include "markdown_parser/markdown_parser.h"
#include "themes/color.h"
#include "themes/transition.h"
#include "components/widgets.h"
#include "text_layout/text_tokens.h"

namespace kova::footnote_preview {

namespace {

namespace md = markdown_parser;

using markdown_render::RunStyle;

// The layout's colour tokens for links and inline code.
constexpr uint8_t kLinkToken = layout::token_tag(layout::TextToken::Link),
                  kInlineCodeToken = layout::token_tag(layout::TextToken::AccentStrong);

// Counts each byte that does not continue a character, so the budget is in code points rather than
// bytes.
size_t characters(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += !utf8::is_continuation(static_cast<unsigned char>(c));
  return n;
}

// The bytes of the first `count` characters.
size_t prefix_bytes(std::string_view s, size_t count) {
  size_t i = 0;
  for (size_t n = 0; i < s.size() && n < count; ++n) {
    // Searching from i + 1 steps over the current character to the start of the next, so a cut
    // never splits one.
    i = utf8::start_at_or_after(s, i + 1);
  }
  return i;
}

// Gathers the text together with style runs, which are byte ranges into it. Only what goes through
// piece() uses up the budget; the breaks and bullets added by the other methods are free and
// belong to no run.
class Builder {
 public:
  // False once the budget is used up: the walk stops.
  bool piece(std::string_view text, const RunStyle& style) {
    const size_t n = characters(text);
    // A piece that reaches the budget is cut to it and closes the text: with 5 characters left,
    // "abcdefg" becomes "abcde" and an ellipsis. The ellipsis is added after the run is recorded,
    // so it lies outside the run.
    const bool last = n >= remaining_;
    if (last) text = text.substr(0, prefix_bytes(text, remaining_));
    const uint64_t start = out_.text.size();
    out_.text += text;
    out_.runs.push_back({start, out_.text.size(), style.to_text_style()});
    if (last) {
      out_.text += "\u2026";
      return false;
    }
    remaining_ -= n;
    return true;
  }
  void line_end() {
    // Adds no break at the very start or after another one, so a paragraph ending together with
    // its list item gives a single line end.
    if (!out_.text.empty() && out_.text.back() != '\n') out_.text += '\n';
  }
  void bullet() {
    // Ends the parent item's line first, so a nested item starts on its own line.
    line_end();
    out_.text += "\u2022 ";
  }
  // Moves the text out, so the builder is finished after this call.
  layout::ParagraphInput take() { return std::move(out_); }

 private:
  layout::ParagraphInput out_;
  size_t remaining_ = kCharacterBudget;
};

bool ends_a_line(md::Tag tag) {
  return tag == md::Tag::paragraph || tag == md::Tag::heading || tag == md::Tag::code_block || tag == md::Tag::item;
}

}  // namespace

// Walks the events once, keeping the current style in `style` and the enclosing ones on a stack.
// The walk ends with the markdown or as soon as the builder's budget is used up, and whatever
// follows is dropped.
layout::ParagraphInput paragraph(std::string_view markdown) {
  md::Parser parser(markdown, md::Extension::strikethrough | md::Extension::math);
  Builder b;
  RunStyle style;
  std::vector<RunStyle> saved;
  md::Event e;
  bool going = true;
  while (going && parser.next(e)) {
    switch (e.kind) {
      case md::EventKind::start:
        // Saved for every start, even for tags that change no style, so that each end restores the
        // style from before its own start. Bold inside a link thus gives way to the link's style
        // again.
        saved.push_back(style);
        switch (e.tag) {
          case md::Tag::heading:
          case md::Tag::strong: style.bold = true; break;
          case md::Tag::emphasis: style.italic = true; break;
          case md::Tag::strikethrough: style.strikethrough = true; break;
          case md::Tag::link:
            style.color.tag = kLinkToken;
            style.underline = true;
            break;
          case md::Tag::code_block: style.monospace = true; break;
          case md::Tag::item: b.bullet(); break;
          default: break;
        }
        break;
      case md::EventKind::end:
        if (!saved.empty()) {
          style = saved.back();
          saved.pop_back();
        }
        if (ends_a_line(e.tag)) b.line_end();
        break;
      case md::EventKind::text:
      case md::EventKind::inline_math:
      // Math appears as its source text in the surrounding style.
      case md::EventKind::display_math: going = b.piece(e.text, style); break;
      case md::EventKind::soft_break:
      case md::EventKind::hard_break: going = b.piece("\n", style); break;
      case md::EventKind::code: {
        // Inline code arrives as one event without an end, so it changes a copy and leaves the
        // surrounding style alone.
        RunStyle code = style;
        code.monospace = true;
        code.color.tag = kInlineCodeToken;
        code.code = true;
        going = b.piece(e.text, code);
        break;
      }
      default: break;  // HTML, footnote references, rules and task markers show nothing
    }
  }
  layout::ParagraphInput in = b.take();
  in.font_size = kFontSize;
  in.line_height = kLineHeight;
  in.font_role = layout::FontRole::Ui;
  in.wrap_mode = layout::WrapMode::FirstFit;
  return in;
}

float text_height(const layout::ParagraphLayout& layout) {
  // An empty footnote still takes the height of one line, so the card does not collapse to its
  // padding.
  const float lines = static_cast<float>(std::max<size_t>(1, layout.lines.size()));
  return std::min(lines * layout.line_height, kMaxTextHeight);
}

}  // namespace kova::footnote_preview

namespace kova::editor_view {

namespace {

namespace fp = footnote_preview;

// Two soft shadows in black at 10 %: (0, 4) blur 6 spread -1 and (0, 2) blur 4 spread -2.
std::array<color::BoxShadow, 2> card_shadows() {
  const color::Hsla black{0, 0, 0, 0.1f};
  return {color::BoxShadow{black, 0, 4, 6, -1}, color::BoxShadow{black, 0, 2, 4, -2}};
}

// Takes the larger need of the two shadows on each side; the widget is larger than its box by this
// margin, which leaves room to paint them.
QMargins card_outset() {
  QMargins m;
  for (const auto& s : card_shadows()) {
    const QMargins o = components::shadow_outset(s);
    m = QMargins(std::max(m.left(), o.left()), std::max(m.top(), o.top()), std::max(m.right(), o.right()),
                 std::max(m.bottom(), o.bottom()));
  }
  return m;
}

// Cards come and go with the pointer; one text system keeps their faces open (UI thread only).
layout::HbTextSystem& card_text_system() {
  // Created on first use and never destroyed. Layout and painting both use this one instance.
  static auto* system = new layout::HbTextSystem;
  return *system;
}

}  // namespace

FootnoteCard::FootnoteCard(std::shared_ptr<host::FootnotePreview> preview, QWidget* parent)
    : QWidget(parent), preview_(std::move(preview)) {
  framework::set_element_id(this, fp::kElementId);
  setAttribute(Qt::WA_TranslucentBackground);
  // The preview is shared and may outlive the card, so the callback holds a guarded pointer and
  // does nothing once the card is gone. The parameter has been moved from by now, hence the
  // member.
  preview_->changed = [card = QPointer<FootnoteCard>(this)] {
    if (!card) return;
    card->relayout();
    card->update();
  };
  relayout();
}

QRectF FootnoteCard::box() const {
  const QMargins o = card_outset();
  return QRectF(o.left(), o.top(), fp::kBoxWidth, fp::text_height(*layout_) + 2 * fp::kPadding);
}

void FootnoteCard::relayout() {
  // Must come before box(), whose height is taken from this layout.
  layout_ = std::make_shared<const layout::ParagraphLayout>(
      layout::layout_paragraph(fp::paragraph(preview_->text()), fp::kTextWidth, card_text_system()));
  const QMargins o = card_outset();
  const QRectF b = box();
  // Rounds up, so a fractional box height does not lose its last pixel row.
  setFixedSize(o.left() + static_cast<int>(std::ceil(b.width())) + o.right(),
               o.top() + static_cast<int>(std::ceil(b.height())) + o.bottom());
  // A longer text grows the card downwards; it stays inside the window it floats over.
  if (QWidget* window = parentWidget(); window && isVisible()) {
    const int bottom_limit = window->height() - 8;
    // In a window 600 high the limit is 592: a card 100 high at y 520 moves up to 492. A card too
    // tall for the window keeps its top at 8. Before the card is shown, its position is left
    // alone.
    if (geometry().bottom() > bottom_limit) move(x(), std::max(8, bottom_limit - height()));
  }
}

void FootnoteCard::paintEvent(QPaintEvent*) {
  const Theme theme = theme::current();
  QPainter p(this);
  const QRectF b = box();
  const QColor surface = color::to_qcolor(theme.surface);
  // The shadows are painted before the clip is set, since they lie outside the box. The bordered
  // box goes on last, over both.
  for (const auto& shadow : card_shadows()) components::paint_box(p, b, fp::kRadius, surface, std::nullopt, &shadow);
  components::paint_box(p, b, fp::kRadius, surface, color::to_qcolor(theme.border));
  // Overflow is hidden: a long text ends at the box's padding.
  QPainterPath clip;
  clip.addRoundedRect(b, fp::kRadius, fp::kRadius);
  p.setClipPath(clip);
  // Narrows the rounded clip to the height of the text area, so lines beyond the maximum height do
  // not run into the bottom padding.
  p.setClipRect(QRectF(b.x(), b.y() + fp::kPadding, b.width(), fp::text_height(*layout_)), Qt::IntersectClip);
  markdown_render::RenderTree tree;
  // The tree holds just this text box at its origin; x and y below place it inside the padding.
  tree.nodes.emplace_back(markdown_render::TextBox{0, 0, layout_, {}});
  tree.height = fp::text_height(*layout_);
  const paint::Palette palette = paint::Palette::from_theme(theme);
  paint::PaintContext ctx{p, card_text_system(), palette, {}, {}};
  ctx.language = i18n::interface_language();
  ctx.theme = &theme;
  const float x = static_cast<float>(b.x()) + fp::kPadding, y = static_cast<float>(b.y()) + fp::kPadding;
  // Backgrounds go down first, so the foreground pass draws over them.
  paint::paint_ops(ctx, tree, x, y, 0, tree.height, paint::Pass::Background);
  paint::paint_ops(ctx, tree, x, y, 0, tree.height, paint::Pass::Foreground);
}

}  // namespace kova::editor_view
