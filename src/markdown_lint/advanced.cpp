#include "markdown_lint/advanced.h"

namespace kova::markdown_lint {

// The advanced checks report here; each keeps its own walk and deadline checks.
text_document::Result<void> check_advanced_rules(const LintContext& ctx,
                                                 const std::vector<size_t>& matching_end, IssueSink& sink,
                                                 const LintTimer& timer) {
  return {};
}

}  // namespace kova::markdown_lint
