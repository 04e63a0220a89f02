// kova-tool lint FILE [--relaxed]: the lint report of a file, one JSON line per issue (column and
// length in UTF-16 units) and a last line with the status, the total and the run's milliseconds.
#include <iostream>

#include "markdown_lint/report_lines.h"
#include "tool.h"

namespace {

int run_lint_command(const std::vector<std::string>& args) {
  return kova::markdown_lint::lint_command(args, std::cout, std::cerr);
}

const kova::tool::Registration lint_reg{
    "lint", "FILE [--relaxed]  the lint issues of a Markdown file as JSON lines", run_lint_command};

}  // namespace
