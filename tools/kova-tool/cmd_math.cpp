// kova-tool math-parse: the formula parser on standard input.
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "mathwright/parser/parse.h"
#include "tool.h"

namespace mw = kova::mathwright;

namespace {

// Switches on each named option in limits and leaves the others as they were, so several --options
// arguments add up. Names before an unknown one have already been applied when this returns false;
// the caller then stops with exit status 2 and never uses the limits.
bool parse_options(const std::string& list, mw::ParseLimits& limits) {
  std::stringstream ss(list);
  std::string item;
  while (std::getline(ss, item, ',')) {
    // Empty pieces are skipped, so "ascii-relations,,prime-symbol" sets two options and an empty
    // list sets none.
    if (item.empty()) continue;
    if (item == "ascii-relations") {
      limits.ascii_relations = true;
    } else if (item == "word-operators") {
      limits.word_operators = true;
    } else if (item == "unicode-symbols") {
      limits.unicode_symbols = true;
    } else if (item == "prime-symbol") {
      limits.prime_symbol = true;
    } else {
      std::cerr << "unknown option: " << item
                << " (known: ascii-relations, word-operators, unicode-symbols, prime-symbol)\n";
      return false;
    }
  }
  return true;
}

int run_math(const std::vector<std::string>& args) {
  mw::ParseLimits limits;
  bool jsonl = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--jsonl") {
      jsonl = true;
    } else if (args[i] == "--max-depth" && i + 1 < args.size()) {
      // stoull reports trouble by throwing, both when no number can be read and when the value is
      // too large. Without the catch the exception would leave the command instead of giving exit
      // status 2.
      try {
        limits.max_depth = std::stoull(args[++i]);
      } catch (...) {
        std::cerr << "--max-depth needs a whole number\n";
        return 2;
      }
    } else if (args[i] == "--options" && i + 1 < args.size()) {
      if (!parse_options(args[++i], limits)) return 2;
    } else {
      std::cerr << "unknown argument: " << args[i] << "\n";
      return 2;
    }
  }
  // Without --jsonl the whole of standard input is one formula, line breaks included, and a parse
  // error makes the exit status 1.
  if (!jsonl) {
    auto parsed = mw::parse::parse_with_limits(kova::tool::read_stdin(), limits);
    if (!parsed) {
      std::cout << parsed.error().display() << "\n";
      return 1;
    }
    std::cout << parsed->tree.debug_print() << "\n";
    return 0;
  }
  // Each line is a formula of its own. Empty lines are parsed too, so output line N answers input
  // line N. A parse error is reported inside its line as ok false, and the exit status stays 0.
  std::string line;
  while (std::getline(std::cin, line)) {
    // getline removes only the line feed, so input with CRLF endings would otherwise pass a
    // carriage return to the parser.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto parsed = mw::parse::parse_with_limits(line, limits);
    nlohmann::ordered_json out;
    out["ok"] = parsed.ok();
    if (parsed) {
      out["tree"] = parsed->tree.debug_print();
    } else {
      out["error"] = parsed.error().display();
    }
    // Invalid UTF-8 never reaches a tree or message, but keep the dump safe anyway.
    std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  }
  return 0;
}

const kova::tool::Registration math_reg{
    "math-parse", "math-parse [--jsonl] [--max-depth N] [--options LIST]: formula tree or error per formula", run_math};

}  // namespace
