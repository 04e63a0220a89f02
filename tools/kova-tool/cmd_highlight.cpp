// kova-tool tokenize / highlight: the grammar engine and the code highlighter on standard input.
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>

#include "grammar_engine/grammar_engine.h"
#include "markdown/highlight.h"
#include "tool.h"

namespace ge = kova::grammar_engine;
namespace hl = kova::highlight;

namespace {

// One output line per token. Offsets come from a counter that moves along the line, and
// scope names are escaped once each, so a long line costs what its output does.
class TokenLines {
 public:
  // Call this before the first token() of each line: it replaces the counter, so offsets restart
  // at 0, and token() reads the optional without checking it.
  void line(size_t line_no, std::string_view line) {
    line_no_ = line_no;
    offsets_.emplace(line);
  }
  // Takes byte offsets and prints UTF-16 ones: in "é=" the "=" is bytes 2 to 3 and prints as 1 to
  // 2. Tokens of a line must therefore arrive from left to right.
  void token(uint32_t start, uint32_t end, const std::vector<ge::Scope>& scopes) {
    const uint32_t from = offsets_->at(start);  // in this order: the counter only moves forward
    const uint32_t to = offsets_->at(end);
    out_ += "{\"line\":" + std::to_string(line_no_) + ",\"start\":" + std::to_string(from) +
            ",\"end\":" + std::to_string(to) + ",\"scopes\":[";
    for (size_t i = 0; i < scopes.size(); ++i) {
      if (i) out_.push_back(',');
      const std::string_view name = scopes[i].name();
      // The map's keys are views, not copies, so the characters of a scope name must outlive this
      // object.
      auto it = escaped_.find(name);
      if (it == escaped_.end()) it = escaped_.emplace(name, nlohmann::json(std::string(name)).dump()).first;
      out_ += it->second;
    }
    out_ += "]}\n";
    // Output leaves in pieces of about 1 MiB; what stays below that waits for the caller's last
    // flush().
    if (out_.size() >= (1u << 20)) flush();
  }
  void flush() {
    std::cout << out_;
    out_.clear();
  }

 private:
  std::string out_;
  size_t line_no_ = 0;
  std::optional<ge::Utf16Offsets> offsets_;
  std::unordered_map<std::string_view, std::string> escaped_;
};

int tokenize(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::cerr << "usage: kova-tool tokenize GRAMMAR < file\n";
    return 2;
  }
  const ge::GrammarSet& set = hl::grammar_set();
  const ge::Grammar* grammar = set.find(args[0]);
  // A grammar's name wins over a scope name when the argument could be either.
  if (!grammar) grammar = set.find_by_scope(args[0]);
  if (!grammar) {
    std::cerr << "unknown grammar: " << args[0] << "\n";
    return 2;
  }
  const std::string input = kova::tool::read_stdin();
  // One state serves the whole input, so lines must be fed in order for anything left open to
  // carry over.
  ge::ParseState state(*grammar);
  TokenLines out;
  int rc = 0;
  const auto lines = hl::code_lines(input);
  const ge::ParseState::TokenSink each = [&](uint32_t start, uint32_t end, const std::vector<ge::Scope>& scopes) {
    out.token(start, end, scopes);
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    out.line(i + 1, lines[i]);
    const ge::LineStatus status = state.tokenize_line(lines[i], each);
    // An error ends the run with exit code 1, but the tokens gathered so far are still printed.
    if (status.kind == ge::LineStatus::Kind::error) {
      std::cerr << "line " << i + 1 << ": " << status.error << "\n";
      rc = 1;
      break;
    }
    // A spent budget is only reported: the exit code stays and the next line is tokenized.
    if (status.kind == ge::LineStatus::Kind::budget) {
      std::cerr << "line " << i + 1 << ": budget spent, plain from byte " << status.plain_from << "\n";
      // The unread rest becomes one token without scopes: with 100 bytes and plain_from 40, it
      // spans 40 to 100. Nothing is added when no bytes remain, except on an empty line, which
      // gets a token from 0 to 0.
      if (status.plain_from < lines[i].size() || lines[i].empty()) {
        out.token(status.plain_from, static_cast<uint32_t>(lines[i].size()), {});
      }
    }
  }
  out.flush();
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
    // A line without runs still prints, with an empty list, so line numbers have no gaps.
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
