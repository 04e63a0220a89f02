// The basic pass's checks of links, images, inline HTML and emphasis: MD054, MD042, MD039,
// MD045 and MD059 at each Start link or image; MD011 at text; MD033 and MD045 at HTML; MD049
// and MD050 at emphasis and strong; MD052 at the end of the document.
//
//   LinkChecks links(ctx, ends, sink);       // `ends` from matching_end, filled before the walk
//   links.link(i);                           // at a Start link or Start image event
//   links.text(i, code_depth, link_depth);   // at a text event
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "markdown_lint/context.h"

namespace kova::markdown_lint {

// The words of the text joined by one space, ASCII letters lower-cased.
std::string normalize_link_text(std::string_view text);

class LinkChecks {
 public:
  LinkChecks(const LintContext& ctx, const std::vector<size_t>& ends, IssueSink& sink);

  void link(size_t index);
  void text(size_t index, size_t code_depth, size_t link_depth);
  void html(size_t index);
  void emphasis(size_t index);
  void undefined_references();

 private:
  // Start and end byte of the bracketed text of a link or image, if it has one.
  std::optional<ByteRange> link_text_range(const markdown_parser::Event& e) const;
  bool holds_code_or_html(size_t index) const;
  void check_marker(uint16_t rule, uint64_t start, uint64_t end, size_t marker_length,
                    std::optional<char>& first);

  const LintContext& ctx_;
  const std::vector<size_t>& ends_;
  IssueSink& sink_;
  std::unordered_set<std::string> prohibited_;
  std::optional<char> first_emphasis_;
  std::optional<char> first_strong_;
};

}  // namespace kova::markdown_lint
