// Helpers shared by the math typesetter tests.
#pragma once

#include <string>

#include "mathwright/parser/parse.h"

namespace kova::mathwright::test {

// The printed tree, or "error: " and the error's display text.
inline std::string parsed(std::string_view source, ParseLimits limits = {}) {
  auto r = parse::parse_with_limits(source, limits);
  if (!r) return "error: " + r.error().display();
  return r->tree.debug_print();
}

inline std::string nested(std::string_view open, std::string_view inner, std::string_view close, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += open;
  s += inner;
  for (int i = 0; i < times; ++i) s += close;
  return s;
}

}  // namespace kova::mathwright::test
