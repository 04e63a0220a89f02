/*
 * Shapes text without font files: each decoded character becomes one glyph, its advance taken from
 * a per-character override or from its Unicode class, and the pen sums these advances. shape_line
 * registers fonts as it meets them, so font() knows an id only after a line using that font was
 * shaped. Both shape_line and glyph_bounds count their calls.
 */
#include "text_layout/fake_text_system.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "text_layout/utf8_steps.h"

namespace kova::layout {

float FakeTextSystem::advance(char32_t c, float font_size) const {
  float a;
  if (auto it = advances_.find(c); it != advances_.end()) {
    a = it->second;
  } else {
    const auto type = u_charType(static_cast<UChar32>(c));
    if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F)) a = 0;
    else if (c < 0x1100) a = narrow_advance;
    else a = wide_advance;
  }
  // Overrides scale as well: an advance of 10 becomes 15 at 24 px.
  return scale_with_size ? a * font_size / 16.0f : a;
}

FontId FakeTextSystem::font_id(const fonts::Font& font) {
  auto it = std::find(fonts_.begin(), fonts_.end(), font);
  if (it == fonts_.end()) {
    fonts_.push_back(font);
    return fonts_.size();
  }
  // Ids start at 1, which leaves 0 free to mean no font in shape_line's `last`.
  return static_cast<FontId>(it - fonts_.begin()) + 1;
}

const fonts::Font* FakeTextSystem::font(FontId id) const {
  return id >= 1 && id <= fonts_.size() ? &fonts_[id - 1] : nullptr;
}

ShapedLine FakeTextSystem::shape_line(std::string_view text, float font_size, const std::vector<FontRun>& runs) {
  ++shape_calls_;
  ShapedLine line;
  line.ascent = ascent_ratio * font_size;
  line.descent = descent_ratio * font_size;
  size_t run = 0;
  size_t run_end = runs.empty() ? text.size() : runs[0].length;
  FontId last = 0;
  float x = 0;
  for (size_t i = 0; i < text.size();) {
    while (run + 1 < runs.size() && i >= run_end) run_end += runs[++run].length;
    size_t len = 1;
    const char32_t c = utf8::decode(text, i, &len);
    const bool emoji = c >= 0x1F000;
    const FontId id = emoji ? kEmojiFont : runs.empty() ? 1 : font_id(runs[run].font);
    if (id != last) ++line.run_count;
    last = id;
    line.glyphs.push_back({id, static_cast<uint32_t>(c), x, i, emoji});
    x += advance(c, font_size);
    i += len;
  }
  line.width = x;
  return line;
}

std::optional<GlyphBox> FakeTextSystem::glyph_bounds(FontId, float font_size, char32_t ch) {
  ++bounds_calls_;
  if (std::find(failed_bounds_.begin(), failed_bounds_.end(), ch) != failed_bounds_.end()) return std::nullopt;
  if (auto it = bounds_.find(ch); it != bounds_.end()) return it->second;
  // The default box reaches from the ascent down one font size: at 10 px its top is -8 and its
  // height 10.
  return GlyphBox{0, -ascent_ratio * font_size, advance(ch, font_size), font_size};
}

}  // namespace kova::layout
