// A text system with fixed advances for exact-number layout tests: one glyph per
// character (glyph id = the code point), no kerning, no ligatures.
//
//   FakeTextSystem fake;            // ASCII 10 px, wide characters 16 px, marks 0 px
//   fake.set_advance(U'0', 8.0f);   // per-character overrides
//
// Advances are the same at every size unless `scale_with_size` is set (then they are
// given for 16 px and scale linearly). Each distinct font (family, weight, slant) gets
// its own id, in order of first use; characters from U+1F000 use the emoji font.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "text_layout/text_system.h"

namespace kova::layout {

class FakeTextSystem : public TextSystem {
 public:
  static constexpr FontId kEmojiFont = 1000;

  float narrow_advance = 10.0f;
  float wide_advance = 16.0f;
  float ascent_ratio = 0.8f;
  float descent_ratio = 0.2f;
  bool scale_with_size = false;

  void set_advance(char32_t c, float advance) { advances_[c] = advance; }
  void set_bounds(char32_t c, GlyphBox box) { bounds_[c] = box; }
  void fail_bounds(char32_t c) { failed_bounds_.push_back(c); }

  ShapedLine shape_line(std::string_view text, float font_size, const std::vector<FontRun>& runs) override;
  std::optional<GlyphBox> glyph_bounds(FontId font, float font_size, char32_t ch) override;

  float advance(char32_t c, float font_size) const;
  // The font behind an id handed out by shape_line.
  const fonts::Font* font(FontId id) const;
  size_t shape_calls() const { return shape_calls_; }
  size_t bounds_calls() const { return bounds_calls_; }

 private:
  FontId font_id(const fonts::Font& font);
  std::map<char32_t, float> advances_;
  std::map<char32_t, GlyphBox> bounds_;
  std::vector<char32_t> failed_bounds_;
  std::vector<fonts::Font> fonts_;
  size_t shape_calls_ = 0;
  size_t bounds_calls_ = 0;
};

}  // namespace kova::layout
