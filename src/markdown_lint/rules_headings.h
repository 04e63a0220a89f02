// The heading checks of the basic pass's event walk and the document's first block: heading
// levels, styles, spacing, blank lines, duplicates, trailing punctuation, emphasis used as a
// heading and the first line's heading.
//
//   HeadingChecks headings(ctx, sink);
//   headings.read_parameters();
//   headings.note_first_block(event);            // every Start event and thematic break
//   headings.check_heading(event, list_open);     // each Start heading
//   headings.check_first_line_heading();         // at the end
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "markdown_lint/context.h"

namespace kova::markdown_lint {

enum class HeadingStyle : uint8_t { atx, atx_closed, setext };

// What the heading checks read of one Start heading event.
struct HeadingFacts {
  size_t hashes = 0;  // opening "#" bytes; 0 for a setext heading
  HeadingStyle style = HeadingStyle::setext;
  uint64_t content_start = 0;  // the trimmed heading text
  uint64_t content_end = 0;
};

HeadingFacts heading_facts(const LintContext& ctx, const markdown_parser::Event& heading);

class HeadingChecks {
 public:
  HeadingChecks(const LintContext& ctx, IssueSink& sink) : ctx_(ctx), sink_(sink) {}

  void read_parameters();
  void note_first_block(const markdown_parser::Event& e);
  void check_heading(const markdown_parser::Event& e, bool list_open);
  // A paragraph of one emphasis or strong span holding one text event, on one line.
  void check_paragraph(const std::vector<size_t>& matching_end, size_t index, bool list_open,
                       size_t blockquote_depth);
  void check_first_line_heading();

 private:
  enum class FirstBlock : uint8_t { undetermined, top_level, other };

  void decide_first_block(FirstBlock kind, const markdown_parser::Event& e);
  void check_style(const markdown_parser::Event& e, HeadingStyle style);
  void check_indent(const markdown_parser::Event& e);
  void check_trailing_punctuation(const HeadingFacts& f);
  void check_hash_spacing(const markdown_parser::Event& e);

  const LintContext& ctx_;
  IssueSink& sink_;
  std::string style_param_;
  std::optional<HeadingStyle> expected_style_;
  std::string heading_punctuation_;
  std::string emphasis_punctuation_;
  uint8_t previous_level_ = 6;
  uint64_t top_level_count_ = 0;
  std::unordered_set<std::string> texts_;
  FirstBlock first_block_ = FirstBlock::undetermined;
  ByteRange first_block_range_{0, 0};
};

}  // namespace kova::markdown_lint
