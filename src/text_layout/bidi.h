// Bidirectional text (UAX #9, through ICU's ubidi) for paragraph layout: the embedding
// levels that shaping splits its runs at, and the visual order of one laid-out line.
// Each hard line is one bidi paragraph whose direction is that of its first strong
// character (left to right when it has none).
//
//   BidiText bidi(text);                       // inactive for text without RTL characters
//   for (const LevelRun& r : bidi.level_runs()) ...   // shape [r.start, r.end) in r.level's direction
//   line.visual_runs = bidi.visual_runs(line.start, line.end);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text_layout/layout.h"

struct UBiDi;

namespace kova::layout {

// Whether the text holds a character that can make anything read right to left
// (a right-to-left letter or a right-to-left embedding, override or isolate).
bool has_right_to_left(std::string_view text);

// Bytes [start, end) of one embedding level (odd = right to left).
struct LevelRun {
  uint64_t start = 0;
  uint64_t end = 0;
  uint8_t level = 0;
};

class BidiText {
 public:
  // Resolves the levels of a UTF-8 paragraph text; does nothing (inactive) when the
  // text has no right-to-left character, so left-to-right text costs one scan.
  explicit BidiText(std::string_view text);
  ~BidiText();
  BidiText(const BidiText&) = delete;
  BidiText& operator=(const BidiText&) = delete;

  bool active() const { return para_ != nullptr; }
  // The text in runs of one level, in text order (empty when inactive).
  std::vector<LevelRun> level_runs() const;
  // The runs of the line [s, e) in visual order, left to right, with x = 0; empty when
  // the line reads wholly left to right or the bidi object is inactive.
  std::vector<VisualRun> visual_runs(uint64_t s, uint64_t e) const;

 private:
  size_t unit_at(uint64_t byte) const;
  std::u16string units_;
  std::vector<uint64_t> byte_of_unit_;  // one entry per UTF-16 unit, then the text length
  ::UBiDi* para_ = nullptr;
  ::UBiDi* line_ = nullptr;
};

// The visual runs of every line of a laid-out paragraph, placed left to right by their
// widths in text order.
void place_visual_runs(ParagraphLayout& paragraph, const BidiText& bidi);

}  // namespace kova::layout
