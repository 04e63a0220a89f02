/*
 * Resolves the reading direction of mixed text with ICU, which works on UTF-16, and hands the
 * answers back as UTF-8 byte offsets. The constructor converts the text, notes the source byte of
 * each unit and resolves the levels once; level_runs and visual_runs read that stored result. Each
 * visual_runs query that reaches ICU overwrites the one shared line object, so its runs are copied
 * out before returning. place_visual_runs needs the paragraph's lines to be in place already,
 * because it measures the runs through them.
 */
#include "text_layout/bidi.h"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include <algorithm>

#include "text_layout/utf8_steps.h"

namespace kova::layout {

bool has_right_to_left(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t len = 1;
    const char32_t c = utf8::decode(text, i, &len);
    i += len;
    switch (u_charDirection(static_cast<UChar32>(c))) {
      case U_RIGHT_TO_LEFT:
      case U_RIGHT_TO_LEFT_ARABIC:
      case U_RIGHT_TO_LEFT_EMBEDDING:
      case U_RIGHT_TO_LEFT_OVERRIDE:
      case U_RIGHT_TO_LEFT_ISOLATE:
        return true;
      default:
        break;
    }
  }
  return false;
}

BidiText::BidiText(std::string_view text) {
  // A character gives no more UTF-16 units than it has UTF-8 bytes, so this limit also keeps the
  // unit count within the int32_t lengths ICU takes.
  if (!has_right_to_left(text) || text.size() > static_cast<size_t>(INT32_MAX / 2)) return;
  units_.reserve(text.size());
  byte_of_unit_.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size();) {
    size_t len = 1;
    char32_t c = utf8::decode(text, i, &len);
    // Line feeds end the bidi paragraphs, as they end the hard lines; other paragraph
    // separators sit inside a line and must not split it, so they count as spaces.
    if (c != '\n' && u_charDirection(static_cast<UChar32>(c)) == U_BLOCK_SEPARATOR) c = ' ';
    if (c >= 0x10000) {
      // Surrogate pair: 0xD7C0 is 0xD800 less 0x10000 >> 10. U+1F600 gives 0xD7C0 + 0x7D = 0xD83D
      // and 0xDC00 | 0x200 = 0xDE00. Both units map to the character's first byte.
      units_.push_back(static_cast<char16_t>(0xD7C0 + (c >> 10)));
      units_.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
      byte_of_unit_.push_back(i);
      byte_of_unit_.push_back(i);
    } else {
      units_.push_back(static_cast<char16_t>(c));
      byte_of_unit_.push_back(i);
    }
    i += len;
  }
  byte_of_unit_.push_back(text.size());
  UErrorCode status = U_ZERO_ERROR;
  // ICU keeps a pointer to units_ instead of copying it, so the string must not change while para_
  // is open.
  para_ = ubidi_openSized(static_cast<int32_t>(units_.size()), 0, &status);
  line_ = ubidi_open();
  if (U_SUCCESS(status) && para_ && line_)
    ubidi_setPara(para_, reinterpret_cast<const UChar*>(units_.data()), static_cast<int32_t>(units_.size()),
                  UBIDI_DEFAULT_LTR, nullptr, &status);
  // A failure at any step leaves both pointers null, which makes the object inactive, the same
  // state as for text without right-to-left characters.
  if (U_FAILURE(status) || !para_ || !line_) {
    if (para_) ubidi_close(para_);
    if (line_) ubidi_close(line_);
    para_ = line_ = nullptr;
  }
}

BidiText::~BidiText() {
  // The line object refers to the paragraph object: close it first.
  if (line_) ubidi_close(line_);
  if (para_) ubidi_close(para_);
}

size_t BidiText::unit_at(uint64_t byte) const {
  // Finds the first unit at or after the byte: a surrogate pair is entered at its high half, and
  // an offset inside a character moves on to the next one.
  return static_cast<size_t>(std::lower_bound(byte_of_unit_.begin(), byte_of_unit_.end(), byte) -
                             byte_of_unit_.begin());
}

std::vector<LevelRun> BidiText::level_runs() const {
  std::vector<LevelRun> out;
  if (!para_) return out;
  UErrorCode status = U_ZERO_ERROR;
  const UBiDiLevel* levels = ubidi_getLevels(para_, &status);
  if (U_FAILURE(status) || !levels) return out;
  // A run stays open until the level changes. Three Latin letters, a space and three two-byte
  // Hebrew letters give [0, 4) at level 0 and [4, 10) at level 1.
  for (size_t u = 0; u < units_.size(); ++u) {
    const uint64_t byte = byte_of_unit_[u];
    if (!out.empty() && out.back().level == levels[u]) continue;
    if (!out.empty()) out.back().end = byte;
    out.push_back({byte, byte, levels[u]});
  }
  if (!out.empty()) out.back().end = byte_of_unit_.back();
  return out;
}

std::vector<VisualRun> BidiText::visual_runs(uint64_t s, uint64_t e) const {
  std::vector<VisualRun> out;
  if (!para_ || s >= e) return out;
  const size_t s16 = unit_at(s), e16 = unit_at(e);
  if (s16 >= e16 || e16 > units_.size()) return out;
  UErrorCode status = U_ZERO_ERROR;
  // ICU refuses a range that crosses a paragraph boundary; the result is then empty, as for a line
  // that needs no reordering.
  ubidi_setLine(para_, static_cast<int32_t>(s16), static_cast<int32_t>(e16), line_, &status);
  if (U_FAILURE(status) || ubidi_getDirection(line_) == UBIDI_LTR) return out;
  const int32_t count = ubidi_countRuns(line_, &status);
  if (U_FAILURE(status)) return out;
  for (int32_t i = 0; i < count; ++i) {
    int32_t start = 0, length = 0;
    ubidi_getVisualRun(line_, i, &start, &length);
    // ICU counts start from the beginning of the line, so s16 is added before looking up bytes. b
    // can equal units_.size(), where the closing entry of byte_of_unit_ answers.
    const size_t a = s16 + static_cast<size_t>(start), b = a + static_cast<size_t>(length);
    out.push_back({byte_of_unit_[a], byte_of_unit_[b], ubidi_getLevelAt(line_, start), 0.0f});
  }
  return out;
}

void place_visual_runs(ParagraphLayout& p, const BidiText& bidi) {
  if (!bidi.active()) return;
  for (size_t i = 0; i < p.lines.size(); ++i) {
    LayoutLine& line = p.lines[i];
    line.visual_runs = bidi.visual_runs(line.start, line.end);
    // Each run is as wide as its text in text order; they follow one another from the
    // line's left edge in visual order.
    float x = p.logical_x(i, line.start);
    // Runs 30 and 20 wide on a line starting at x = 0 are placed at 0 and 30, whichever comes
    // first in the text.
    for (VisualRun& run : line.visual_runs) {
      run.x = x;
      x += p.logical_x(i, run.end) - p.logical_x(i, run.start);
    }
  }
}

}  // namespace kova::layout
