// The advanced rule pass, run first by the basic pass: list, block-quote, line-length, bare-URL,
// emphasis-spacing, fragment, definition and table-style checks that need their own walks.
#pragma once

#include <vector>

#include "markdown_lint/context.h"

namespace kova::markdown_lint {

text_document::Result<void> check_advanced_rules(const LintContext& ctx,
                                                 const std::vector<size_t>& matching_end, IssueSink& sink,
                                                 const LintTimer& timer);

}  // namespace kova::markdown_lint
