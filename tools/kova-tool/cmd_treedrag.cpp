// kova-tool treedrag < SCRIPT: runs a drag script over one TreeDrag (lines `row DEPTH f|d PATH`,
// `sections K H`, `drag PATH`, `end`, `hover X Y`, `drop`) and prints one JSON line for each
// hover and drop; a bad line is reported on standard error with exit code 2.
#include <iostream>

#include "tool.h"
#include "tree_drag/script.h"

namespace {

int run_treedrag(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::cerr << "usage: kova-tool treedrag < SCRIPT\n";
    return 2;
  }
  const auto result = kova::tree_drag::run_script(kova::tool::read_stdin());
  std::cout << result.output;
  if (result.error) {
    std::cerr << *result.error << "\n";
    return 2;
  }
  return 0;
}

const kova::tool::Registration treedrag_reg{"treedrag", "treedrag < SCRIPT (row/sections/drag/end/hover/drop lines)",
                                            run_treedrag};

}  // namespace
