#pragma once
// How a run of emphasis delimiters reads where it stands, by the rules the parser itself uses,
// so that an editor writing markers can tell whether they will open and close:
//   auto f = kova::markdown_parser::delimiter_flanking(prev, next);  // a line edge is '\n'
//   bool opens = f.left;
#include <cstdint>

namespace kova::markdown_parser {

struct Flanking {
  bool left = false;   // may open
  bool right = false;  // may close
  bool before_punct = false, after_punct = false;
};

// `before` and `after` are the code points beside the run; pass '\n' for a line edge.
Flanking delimiter_flanking(uint32_t before, uint32_t after);

}  // namespace kova::markdown_parser
