// The code block and code span checks of the basic pass's event walk: block style, blank lines
// around fences, fence languages and characters, shell prompts without output, and spaces inside
// code spans.
//
//   CodeChecks code(ctx, sink);
//   code.read_parameters();
//   code.check_code_block(matching_end, index, list_open);  // each Start code block
//   code.check_code_span(event);                            // each inline code event
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "markdown_lint/context.h"

namespace kova::markdown_lint {

class CodeChecks {
 public:
  CodeChecks(const LintContext& ctx, IssueSink& sink) : ctx_(ctx), sink_(sink) {}

  void read_parameters();
  void check_code_block(const std::vector<size_t>& matching_end, size_t index, bool list_open);
  void check_code_span(const markdown_parser::Event& e);

 private:
  void check_language(const markdown_parser::Event& e, ByteRange opening_line);
  void check_commands(const std::vector<size_t>& matching_end, size_t index);

  const LintContext& ctx_;
  IssueSink& sink_;
  std::optional<bool> expected_fenced_;  // MD046
  std::optional<char> expected_fence_;   // MD048
  bool fences_in_lists_ = true;
  std::optional<std::vector<std::string>> allowed_languages_;
  bool language_only_ = false;
};

}  // namespace kova::markdown_lint
