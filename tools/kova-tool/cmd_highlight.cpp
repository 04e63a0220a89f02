// kova-tool tokenize / highlight: the grammar engine and the code highlighter on standard input.
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "grammar_engine/grammar_engine.h"
#include "markdown/highlight.h"
#include "tool.h"

namespace ge = kova::grammar_engine;
namespace hl = kova::highlight;

namespace {

void token_line(std::string& out, size_t line_no, std::string_view line, uint32_t start, uint32_t end,
                const std::vector<ge::Scope>& scopes) {
  out += "{\"line\":" + std::to_string(line_no) + ",\"start\":" + std::to_string(ge::utf16_offset(line, start)) +
         ",\"end\":" + std::to_string(ge::utf16_offset(line, end)) + ",\"scopes\":[";
  for (size_t i = 0; i < scopes.size(); ++i) {
    if (i) out.push_back(',');
    out += nlohmann::json(std::string(scopes[i].name())).dump();
  }
  out += "]}\n";
}

int tokenize(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::cerr << "usage: kova-tool tokenize GRAMMAR < file\n";
    return 2;
  }
  const ge::GrammarSet& set = hl::grammar_set();
  const ge::Grammar* grammar = set.find(args[0]);
  if (!grammar) grammar = set.find_by_scope(args[0]);
  if (!grammar) {
    std::cerr << "unknown grammar: " << args[0] << "\n";
    return 2;
  }
  const std::string input = kova::tool::read_stdin();
  ge::ParseState state(*grammar);
  std::vector<ge::Token> tokens;
  std::string out;
  int rc = 0;
  const auto lines = hl::code_lines(input);
  for (size_t i = 0; i < lines.size(); ++i) {
    const ge::LineStatus status = state.tokenize_line(lines[i], tokens);
    for (const ge::Token& t : tokens) token_line(out, i + 1, lines[i], t.start, t.end, t.scopes);
    if (status.kind == ge::LineStatus::Kind::error) {
      std::cerr << "line " << i + 1 << ": " << status.error << "\n";
      rc = 1;
      break;
    }
    if (status.kind == ge::LineStatus::Kind::budget) {
      std::cerr << "line " << i + 1 << ": budget spent, plain from byte " << status.plain_from << "\n";
      if (status.plain_from < lines[i].size() || lines[i].empty()) {
        token_line(out, i + 1, lines[i], status.plain_from, static_cast<uint32_t>(lines[i].size()), {});
      }
    }
  }
  std::cout << out;
  return rc;
}

int highlight(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::cerr << "usage: kova-tool highlight LANGUAGE < file\n";
    return 2;
  }
  const std::string input = kova::tool::read_stdin();
  const hl::HighlightedLines lines = hl::highlight_for_export(input, args[0]);
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    out += "{\"line\":" + std::to_string(i + 1) + ",\"runs\":[";
    for (size_t k = 0; k < lines[i].size(); ++k) {
      const hl::StyledRun& r = lines[i][k];
      if (k) out.push_back(',');
      out += "[" + std::to_string(r.start) + "," + std::to_string(r.end) + "," + std::to_string(r.style.color.tag) + "]";
    }
    out += "]}\n";
  }
  std::cout << out;
  return 0;
}

const kova::tool::Registration reg_tokenize{
    "tokenize", "tokenize GRAMMAR < file: one JSON line per token (UTF-16 offsets within the line, scopes)",
    tokenize};
const kova::tool::Registration reg_highlight{
    "highlight", "highlight LANGUAGE < file: per line, the highlighted runs [start, end, colour] in bytes",
    highlight};

}  // namespace
