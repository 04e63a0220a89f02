// A lint report as JSON lines, for the command-line tools and the comparison with other linters:
// one line per issue {"rule","line","column","length","start","end","detail"} (column and
// length in UTF-16 units), then {"status","total","ms"}.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "markdown_lint/lint_report.h"

namespace kova::markdown_lint {

std::string report_json_lines(const LintReport& report, std::string_view text, double ms);

// "FILE [--relaxed]": lints the file as the document host would (a file over the source budget
// gets status 0) and writes its JSON lines to `out`; a failure writes "code: message" to `err`
// and gives 1, bad arguments 2.
int lint_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kova::markdown_lint
