// The label of an outline or folder-tree row with its search highlight.
//
//   auto row = explorer_ui::highlighted_label("Read\tme", "me", style);
//   // row.text == "Read me", row.matched, [row.match_start, row.match_end) == [5, 7)
//
// The query is looked for in the lower-cased label, so the caller passes it lower-cased. A
// label whose lower case changes its byte length gets no highlight: offsets found in the
// lower-cased text would not be the label's.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace kova::explorer_ui {

struct LabelMatch {
  bool matched = false;
  std::size_t match_start = 0, match_end = 0;  // bytes of `text`; meaningful only when matched
  std::shared_ptr<const std::string> text;     // controls shown as spaces
};

LabelMatch match_label(std::string_view label, std::string_view query);

template <class Style>
struct RowLabel : LabelMatch {
  Style style;
};

template <class Style>
RowLabel<Style> highlighted_label(std::string_view label, std::string_view query, Style style) {
  return RowLabel<Style>{match_label(label, query), std::move(style)};
}

}  // namespace kova::explorer_ui
