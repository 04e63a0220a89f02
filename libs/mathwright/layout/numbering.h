// Equation numbers of the numbered environments (align, gather, multline, equation).
//
//   EquationNumbers state;            // counter 1, decimal, parentheses
//   size_t first = engine_walk::number_equations(state, tree);
//   // state.numbers[first..] holds "(1)", nothing, "(2)" ...; state.labels maps \label names
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "parser/node.h"

namespace kova::mathwright {

struct EquationNumbers {
  std::vector<std::optional<std::string>> numbers;
  uint64_t counter = 1;
  uint8_t counter_style = 0;  // 0 decimal, 1 lower-case roman, 2 lower-case letters
  uint8_t bracket_style = 0;  // 0 parentheses, 1 square brackets, other: none
  std::unordered_map<std::string, std::string> labels;
};

namespace engine_walk {

size_t number_equations(EquationNumbers& state, const MathNode& root);
std::optional<std::string> tag_text(const RowNumbering& numbering, EquationNumbers& state);

}  // namespace engine_walk
}  // namespace kova::mathwright
