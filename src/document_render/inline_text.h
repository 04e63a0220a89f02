// The inline content of one paragraph while it is being rendered: its text, styled
// runs, inline objects and the spans that tie the text back to the window text; and
// the state of the inline HTML tags open in it.
//
//   InlineHtmlState html;
//   html.apply_tag("<b>");
//   InlineText t;
//   t.push_text("bold", html.run_style(base), /*source offset=*/12, /*verbatim=*/true);
//
// Every object takes one U+FFFC character of the text. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document_render/options.h"
#include "editing/comments.h"
#include "objects/inline_object.h"
#include "document_render/render_tree.h"

namespace kova::markdown_render {

inline constexpr std::string_view kObjectReplacement = "\xEF\xBF\xBC";

// The style of one run. Colours are text colour tokens (tag 0..28), palette entries
// (29) or explicit colours (30), as the layout takes them.
struct RunStyle {
  uint32_t background_explicit = 0;
  uint32_t background_color = 0;
  std::shared_ptr<const std::string> font_family;
  layout::TextColor color;
  uint16_t size_scale = 0;
  uint8_t bold = 0;
  uint8_t heavy = 0;  // the base style's extra weight, carried unchanged
  uint8_t italic = 0;
  uint8_t monospace = 0;
  uint8_t strikethrough = 0;
  uint8_t underline = 0;
  uint8_t code = 0;
  uint8_t reference = 0;
  uint8_t no_hyphens = 0;
  uint8_t highlight = 0;  // 0 none, 1 marked, n + 2 background token n
  int8_t baseline_shift = 0;

  static RunStyle with_token(uint8_t token) {
    RunStyle s;
    s.color.tag = token;
    return s;
  }
  bool operator==(const RunStyle& o) const;
  layout::TextStyle to_text_style() const;
};

struct SpanStyle {
  std::optional<std::string> font_family;
  std::optional<layout::TextColor> color;
  // none, a background token (palette index) or an explicit colour
  enum class Background : uint8_t { None, Token, Explicit } background_kind = Background::None;
  uint32_t background = 0;
  std::string element;
  uint16_t size_scale = 0;
};

struct LangScope {
  std::string element;
  uint8_t not_english = 0;
};

struct InlineHtmlState {
  static constexpr size_t kMaxOpen = 64;
  std::vector<SpanStyle> span_styles;
  std::vector<LangScope> lang_scopes;
  uint64_t lang_overflow = 0;
  uint64_t span_overflow = 0;
  uint8_t strong = 0, code = 0, emphasis = 0, strike = 0, link = 0, underline = 0, mark = 0, superscript = 0,
          subscript = 0;

  // 0 a line break, 1 a style tag handled here, 2 any other tag.
  uint8_t apply_tag(std::string_view tag);
  RunStyle run_style(const RunStyle& base) const;
  // Applies every tag of [position, end), skipping comments; position ends at end.
  void consume_markup(std::string_view text, uint64_t& position, uint64_t end);
};

struct InlineObject {
  InlineObjectFlag kind = InlineObjectFlag::EditorSlot;
  uint64_t render_key = 0;       // embed
  std::optional<ImageSource> source;  // image
  SharedLayout chip_layout;      // comment chip
  float font_size = 0, zoom = 1;  // comment chip
  uint8_t percent = 0;           // image: size_value is a percentage of the width
  float size_value = 0;
  uint64_t text_offset = 0;
  float width = 0, ascent = 0, descent = 0;
};

struct InlineText {
  struct Run {
    uint64_t start = 0, end = 0;
    RunStyle style;
  };
  std::string text;
  std::vector<Run> runs;
  std::vector<OffsetSpan> spans;
  std::vector<InlineObject> object_list;

  bool empty() const { return text.empty() && spans.empty(); }
  void push_text(std::string_view piece, const RunStyle& style, uint64_t source, bool verbatim);
  // Drawn text that maps to no source: no caret stops inside it.
  void push_unmapped(std::string_view piece, const RunStyle& style);
  void push_object(InlineObject object, RunStyle style, uint64_t source);
  bool push_formula_draft(uint64_t start, uint64_t end, float font_size, float available, const RenderOptions& options);
  void push_inline_atom(const kova::InlineObject& atom, uint64_t start, uint64_t end, const RunStyle& style,
                        const RenderOptions& options, RenderWindow& window);
  // A comment in running text as a chip over [start, end): the draft while it is edited.
  void push_comment_chip(const std::string& comment, uint64_t start, uint64_t end, float font_size,
                         const RenderOptions& options, RenderWindow& window);
  // Sets the last span's source end (a piece that is not verbatim then maps over it all).
  void widen_last_span(uint64_t source_end);
};

// A ready formula's object, scaled.
InlineObject embed_object(const EmbedLookup& ready, float scale);
// The inline object of a laid-out comment box (one line while it is being edited).
InlineObject chip_object(const comments::CommentBlockLayout& box);
// A chip's font size and scale as its layout box carries them, and back.
std::string chip_payload(float font_size, float scale);
std::pair<float, float> chip_sizes(const std::string& payload);
// The chip of a comment, its width limit taken from the viewport and the body size.
InlineObject comment_chip(const std::string& text, const std::string& placeholder, bool editing, float font_size,
                          float zoom, RenderWindow& window);

}  // namespace kova::markdown_render
