// The hover card of a footnote reference: its definition's Markdown shown as one small box of
// styled text (bold, italic, struck, links, code), at most 360 characters and 320 px of text.
//
//   auto preview = std::make_shared<host::FootnotePreview>("A **bold** note.");
//   auto* card = new FootnoteCard(preview);      // "footnote-preview"; repaints on set_text
//   layout::ParagraphInput in = footnote_preview::paragraph("*a*");   // "a\n", one italic run
#pragma once

#include <QWidget>

#include <memory>
#include <string_view>

#include "text_layout/layout.h"

namespace kova::host {
class FootnotePreview;
}

namespace kova::footnote_preview {

inline constexpr size_t kCharacterBudget = 360;
inline constexpr float kFontSize = 13, kLineHeight = 21;
inline constexpr float kTextWidth = 320, kMaxTextHeight = 320;
inline constexpr float kBoxWidth = 344, kPadding = 12, kRadius = 6;
inline constexpr const char* kElementId = "footnote-preview";

// The card's paragraph: the text with block ends as line feeds, list items as "• ", the
// Markdown marks turned into runs, cut with "…" once the character budget is used up.
layout::ParagraphInput paragraph(std::string_view markdown);
// One line high at least, 320 px at most.
float text_height(const layout::ParagraphLayout& layout);

}  // namespace kova::footnote_preview

namespace kova::editor_view {

class FootnoteCard final : public QWidget {
  Q_OBJECT

 public:
  explicit FootnoteCard(std::shared_ptr<host::FootnotePreview> preview, QWidget* parent = nullptr);
  const std::shared_ptr<host::FootnotePreview>& preview() const { return preview_; }
  // The laid-out text as last painted or measured.
  const layout::ParagraphLayout& text_layout() const { return *layout_; }
  // The card's box inside the widget (the rest is room for its shadow).
  QRectF box() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Lays the text out again and takes the size it needs, kept inside the window.
  void relayout();

  std::shared_ptr<host::FootnotePreview> preview_;
  std::shared_ptr<const layout::ParagraphLayout> layout_;
};

}  // namespace kova::editor_view
