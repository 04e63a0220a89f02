// Paragraph layout: one paragraph of styled runs and inline boxes, shaped once as a
// single line, then divided into lines for a width (literal, character wrap, first
// fit, total fit with hyphenation and CJK punctuation rules, or Unicode breaks).
//
//   layout::ParagraphInput in{.text = "Hello world", .font_size = 16, .line_height = 24,
//                             .wrap_mode = layout::WrapMode::TotalFit};
//   layout::ParagraphLayout p = layout::layout_paragraph(in, 300.0f, text_system);
//   float x = p.point_for_offset(0, 5);          // caret after "Hello"
//   uint64_t at = p.offset_at_point(40.0f, 3.0f);
//
// The result is immutable and answers geometry, hit tests and painting; the layout
// cache (ParagraphLayoutCache) shares results between frames. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "text_layout/kp.h"
#include "text_layout/text_system.h"

namespace kova::layout {

// A colour token: a theme slot (tag 0..28), a highlight palette index (tag 29, payload
// 0..6) or a custom 0xRRGGBBAA colour (tag 30). Tag 3 marks text that is never hyphenated.
struct TextColor {
  uint8_t tag = 0;
  uint32_t payload = 0;
  bool operator==(const TextColor&) const = default;
};

struct TextStyle {
  uint32_t background_tag = 0;  // 1 = `background` is present
  uint32_t background = 0;      // 0xRRGGBBAA
  std::optional<std::shared_ptr<const std::string>> family;
  TextColor color;
  uint16_t size_permille = 0;  // 0 = the paragraph size
  bool bold = false;
  bool heavy = false;
  bool italic = false;
  bool document_font = false;
  bool strikethrough = false;
  bool underline = false;
  bool code = false;
  bool key = false;
  uint8_t highlight = 0;  // 0 none, 1 theme highlight, 2..8 palette 0..6
  int8_t script = 0;      // 1 superscript, -1 subscript

  bool has_background() const { return background_tag == 1; }
  const std::string* family_name() const { return family && *family ? family->get() : nullptr; }
  bool operator==(const TextStyle& o) const;
};

struct StyledRun {
  uint64_t start = 0;
  uint64_t end = 0;
  TextStyle style;
};

struct ParagraphLayout;

// The renderer's kinds of inline objects; only Text (counts its text, left out of the
// minimum content width) and Nested (a laid-out text block) matter to the layout.
enum class InlineBoxKind : uint8_t { Object = 0, Image = 1, Text = 2, Nested = 3 };

struct InlineBox {
  InlineBoxKind kind = InlineBoxKind::Object;
  std::string text;      // Text kind: its payload
  uint8_t flag = 0;      // Text kind: its flag byte
  std::shared_ptr<const ParagraphLayout> nested;  // Nested kind
  std::optional<float> percent_width;
  uint64_t offset = 0;   // byte offset of the U+FFFC placeholder
  float width = 0;
  float ascent = 0;
  float descent = 0;
};

enum class FontRole : uint8_t { Ui = 0, Document = 1, Mono = 2 };
enum class WrapMode : uint8_t { Literal = 0, LiteralWrap = 1, FirstFit = 2, TotalFit = 3, UnicodeBreaks = 4 };

struct ParagraphInput {
  std::string text;
  std::vector<StyledRun> runs;
  std::vector<InlineBox> boxes;
  TextStyle style;
  float font_size = 16;
  float line_height = 0;
  FontRole font_role = FontRole::Ui;
  WrapMode wrap_mode = WrapMode::Literal;
  // Under the breaking modes, a run with no break opportunity that is wider than the line (an
  // address, a long word, a code span) breaks between its characters at the line's edge instead
  // of running past it.
  bool break_overwide_runs = false;
};

struct PlacedGlyph {
  uint64_t offset = 0;
  FontId font_id = 0;
  float x = 0;
  float lead = 0;
  float font_size = 0;
  uint32_t glyph_id = 0;
  bool emoji = false;
  bool hidden = false;
};

struct GlyphShift {
  uint64_t offset = 0;
  float dx = 0;
};

// The hyphen drawn at the end of a line broken inside a word.
struct HyphenGlyph {
  TextColor color;
  FontId font_id = 0;
  uint32_t glyph_id = 0;
  float font_size = 0;
  float width = 0;
  float baseline_shift = 0;  // positive = down
  uint64_t offset = 0;       // the line ends before this byte
};

// A stretch of a line in one direction, for lines that do not read wholly left to right.
struct VisualRun {
  uint64_t start = 0;
  uint64_t end = 0;
  uint8_t level = 0;  // bidi embedding level; odd = right to left
  float x = 0;        // left edge on the line
  bool rtl() const { return (level & 1) != 0; }
};

struct LayoutLine {
  std::vector<GlyphShift> shifts;
  std::optional<HyphenGlyph> hyphen;
  uint64_t start = 0;
  uint64_t end = 0;
  float x_start = 0;
  float end_trim = 0;
  float end_hang = 0;
  float ratio = 0;  // the breaker's adjustment ratio (0 for unjustified lines)
  // The line's runs in visual order, left to right; empty when it reads left to right.
  std::vector<VisualRun> visual_runs;
};

struct SelectionSpan {
  uint64_t line = 0;
  float x0 = 0;
  float x1 = 0;
};

// The theme colours painting reads: the text colour slots plus the decoration colours.
struct ThemeColors {
  std::array<uint32_t, 29> colors{};  // 0xRRGGBBAA for tags 0..28; slot 0 is the text colour
  uint32_t key_cap_background = 0xEEEEEEFF;
  uint32_t key_cap_border = 0xBBBBBBFF;
  uint32_t inline_code_background = 0xF0F0F0FF;
  uint32_t highlight = 0xFFF59DFF;
  std::array<uint32_t, 7> palette{};
};

// A colour token against a theme: tag 0 and unknown tags give the text colour, 1..28 the
// theme's slots (8 and 9: slot 8 at 0.82 and 0.42 opacity), 29 a palette entry, 30 the payload.
Color resolve_text_color(TextColor color, const ThemeColors& theme);

struct ParagraphLayout {
  std::string text;
  std::vector<PlacedGlyph> glyphs;
  std::vector<LayoutLine> lines;
  std::vector<StyledRun> runs;
  std::vector<InlineBox> boxes;
  uint64_t key = 0;
  float shaped_width = 0;
  float content_width = 0;
  float outer_width = 0;
  float min_content_width = 0;
  float line_height = 0;
  float font_size = 0;
  float baseline = 0;

  // Index of the first glyph whose offset is at or after p (glyphs.size() when none).
  size_t glyph_at_or_after(uint64_t p) const;
  // X of the first glyph at or after p, shaped_width when none.
  float x_at(uint64_t p) const;
  // The x of a byte offset on a line (clamped into the line). On a line with
  // right-to-left runs an offset between two runs goes with the deeper embedded one.
  float point_for_offset(size_t line, uint64_t offset) const;
  // The x of a byte offset as if the line were not reordered (text order), never raised
  // to 0; point_for_offset of left-to-right lines apart from that.
  float logical_x(size_t line, uint64_t offset) const;
  // The left edge of the cluster at `offset` as drawn (its caret x in left-to-right
  // text, its other edge in right-to-left runs): where an inline box is drawn.
  float cluster_left(size_t line, uint64_t offset) const;
  // Where a line ends on the right: the x of its end for left-to-right lines.
  float line_width(size_t line) const;
  // The byte offset under a point; ties go to the earlier offset.
  uint64_t offset_at_point(float x, float y) const;
  std::vector<SelectionSpan> selection_spans(uint64_t a, uint64_t b, size_t first_line, size_t end_line) const;
  // The offset of the inline box under a point.
  std::optional<uint64_t> object_at_point(float x, float y) const;
  size_t heap_bytes() const;
  void paint_decorations(float origin_x, float origin_y, float clip_top, float clip_bottom, const ThemeColors& theme,
                         PaintTarget& target) const;
  void paint_runs(float origin_x, float origin_y, float clip_top, float clip_bottom, const ThemeColors& theme,
                  PaintTarget& target) const;
};

// Whether line `i` of `a` paints the same pixels as line `j` of `b` at the same place: the
// same glyphs at the same x, styles, decorations and inline boxes, byte offsets taken from
// each line's start (text typed on an earlier line moves them all). Both paragraphs must share
// their font size, line height and baseline, which the caller checks.
bool line_paints_same(const ParagraphLayout& a, size_t i, const ParagraphLayout& b, size_t j);

// The run of sorted, non-overlapping runs that holds a byte, or null.
const StyledRun* run_at(const std::vector<StyledRun>& runs, uint64_t byte);

// Lays out a paragraph at a width; never fails.
ParagraphLayout layout_paragraph(const ParagraphInput& input, float width, TextSystem& text_system);
// The font of a run: the role's font with the style's family, weight and slant.
fonts::Font font_for_style(const TextStyle& style, FontRole role);
// The face a curly quotation mark (U+2018, U+2019, U+201C, U+201D) standing alone in the
// cluster [start, end) takes: Latin beside Latin, Greek or Cyrillic letters, Cjk beside CJK
// ones, List for any other cluster or neighbour. The nearest letter inside the quotation
// decides (after an opening mark, before a closing one or an apostrophe), else the one
// outside; spaces, digits and punctuation are passed over, within the hard line.
FacePreference quote_face_preference(std::string_view text, uint64_t start, uint64_t end);
// 64-bit key of an input at a width and the application's render style generation
// (settings::render_style_generation), so a style change gives every paragraph a new key.
uint64_t cache_key(const ParagraphInput& input, float width);

// Layouts by key, held weakly; at most 1,024 entries.
class ParagraphLayoutCache {
 public:
  static constexpr size_t kCapacity = 1024;
  std::shared_ptr<const ParagraphLayout> get_or_layout(const ParagraphInput& input, float width,
                                                       TextSystem& text_system);
  void insert(const std::shared_ptr<const ParagraphLayout>& layout);
  size_t size() const { return entries_.size(); }

 private:
  std::unordered_map<uint64_t, std::weak_ptr<const ParagraphLayout>> entries_;
};

// Break items and line assembly for one hard line [s, e) (first fit, total fit and
// Unicode breaks); appends to `paragraph.lines`.
struct BreakContext {
  ParagraphLayout& paragraph;
  FontRole font_role;
  WrapMode wrap_mode;
  TextSystem& text_system;
  bool break_overwide_runs = false;
};
void break_hard_line(BreakContext& ctx, uint64_t s, uint64_t e, float width);
// Appends the lines of the breaker's spans with their shifts, trims and hyphens.
void lines_from_spans(ParagraphLayout& paragraph, const std::vector<kp::BreakItem>& items,
                      const std::vector<kp::PunctuationAdjust>& adjustments, const std::vector<HyphenGlyph>& hyphens,
                      const std::vector<kp::LineSpan>& spans);
// Items of a hard line [s, e) with paragraph offsets.
std::vector<kp::BreakItem> build_break_items(const ParagraphLayout& paragraph, uint64_t s, uint64_t e);
std::vector<kp::BreakItem> build_unicode_break_items(const ParagraphLayout& paragraph, uint64_t s, uint64_t e);

}  // namespace kova::layout
