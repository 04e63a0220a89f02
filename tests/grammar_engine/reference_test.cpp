// The bundled grammars against the reference tokenizer: every token of every sample must
// match the fixture generated once from it (scripts/compare-grammars.mjs).
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "grammar_engine/grammar_engine.h"
#include "markdown/highlight.h"
#include "subprocess.h"

namespace ge = kova::grammar_engine;

namespace {

// Binary mode keeps the bytes as stored, so no newline translation can shift token offsets. A file
// that cannot be opened gives an empty string instead of an error, which is why the caller has to
// check the text.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The file name is used twice: as it stands under samples, and with ".tokens" added under
// expected. The grammar string is both the lookup token and the source of the test's name.
struct Sample {
  const char* file;
  const char* grammar;
};

// The grammar strings must stay distinct even after the name generator below has replaced
// punctuation with underscores, because gtest rejects two parameters of one suite with the same
// name.
constexpr Sample kSamples[] = {
    {"sample.cpp", "cpp"},       {"sample.py", "python"},      {"sample.json", "json"},
    {"sample.js", "javascript"}, {"sample.ts", "typescript"},  {"sample.md", "markdown"},
    {"sample.rs", "rust"},       {"sample.rb", "ruby"},        {"sample.sh", "bash"},
    {"sample.cs", "cs"},         {"sample.ps1", "ps1"},        {"sample.yaml", "yaml"},
    {"sample.graphql", "graphql"}, {"sample.go", "go"},        {"Dockerfile.sample", "dockerfile"},
    {"sample.c", "c"},           {"sample.java", "java"},      {"sample.html", "html"},
    {"sample.css", "css"},       {"sample.scss", "scss"},      {"sample.sql", "sql"},
    {"sample.diff", "diff"},     {"sample.toml", "toml"},      {"sample.ini", "ini"},
    {"Makefile.sample", "makefile"}, {"sample.tex", "latex"},  {"sample.xml", "xml"},
    {"sample.kt", "kotlin"},     {"sample.swift", "swift"},    {"sample.php", "php"},
    {"sample.lua", "lua"},       {"sample.pl", "perl"},        {"sample.r", "r"},
    {"sample.scala", "scala"},   {"sample.hs", "haskell"},     {"sample.ex", "elixir"},
    {"sample.erl", "erlang"},    {"sample.clj", "clojure"},    {"sample.ml", "ocaml"},
    {"sample.dart", "dart"},     {"sample.m", "objc"},         {"sample.groovy", "groovy"},
    {"sample.jl", "julia"},      {"sample.zig", "zig"},        {"sample.nim", "nim"},
    {"sample.d", "d"},           {"sample.f90", "f90"},        {"sample.proto", "proto"},
    {"sample.bat", "bat"},       {"sample.vim", "vim"},
    {"sample.less", "less"}, {"sample.sass", "sass"}, {"sample-plain.tex", "tex"},
    {"sample.bib", "bibtex"}, {"sample.fs", "fsharp"}, {"sample.jsx", "jsx"}, {"sample.tsx", "tsx"},
    {"sample.cmake", "cmake"}, {"sample.nix", "nix"}, {"sample.vb", "vb"},
    {"sample.coffee", "coffee"}, {"sample.awk", "awk"}, {"sample.fish", "fish"},
    {"sample.asm", "asm"}, {"sample.v", "verilog"}, {"sample.vhd", "vhdl"},
    {"sample.pro", "prolog"}, {"sample.scm", "scheme"}, {"sample.elm", "elm"},
    {"sample.cr", "crystal"}, {"sample.pas", "pascal"}, {"sample.sol", "solidity"},
    {"sample.tf", "terraform"}, {"sample.jsonc", "jsonc"}, {"sample.csv", "csv"},
    {"sample.http", "http"}, {"sample.hbs", "handlebars"}, {"sample.env", "dotenv"},
    {"sample.rst", "rst"}, {"sample.cpp-macro", "cpp-macro"},
};

class ReferenceTokens : public testing::TestWithParam<Sample> {};

TEST_P(ReferenceTokens, EveryTokenMatchesTheReference) {
  const Sample s = GetParam();
  const auto dir = kova::test::source_dir() / "tests" / "grammar_engine";
  const std::string text = read_file(dir / "samples" / s.file);
  // A missing fixture reads as empty too. It still fails the test, since no token gets compared
  // and the count check at the end needs more than 50.
  std::istringstream expected(read_file(dir / "expected" / (std::string(s.file) + ".tokens")));
  ASSERT_FALSE(text.empty());

  const ge::Grammar* g = kova::highlight::grammar_set().find(s.grammar);
  ASSERT_NE(g, nullptr) << s.grammar;
  // One state serves the whole sample, so a comment or string left open at the end of a line
  // carries on into the next. The lines must therefore be fed in order, each once.
  ge::ParseState state(*g);
  std::vector<ge::Token> tokens;
  std::string actual;
  const auto lines = kova::highlight::code_lines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    // The same vector goes in for each line and is read whole afterwards, so the output matches
    // only if the call replaces the previous line's tokens.
    const ge::LineStatus st = state.tokenize_line(lines[i], tokens);
    ASSERT_EQ(st.kind, ge::LineStatus::Kind::ok) << s.file << " line " << i + 1 << ": " << st.error;
    for (const ge::Token& t : tokens) {
      // Builds the fixture's line format: one-based line, start, end, then the scopes, all
      // separated by single spaces. Both offsets are converted from positions in the line's bytes
      // to UTF-16 units before they are compared.
      actual += std::to_string(i + 1) + " " + std::to_string(ge::utf16_offset(lines[i], t.start)) + " " +
                std::to_string(ge::utf16_offset(lines[i], t.end));
      for (const ge::Scope& sc : t.scopes) actual += " " + std::string(sc.name());
      actual += "\n";
    }
  }
  std::istringstream got(actual);
  std::string want_line, got_line;
  size_t compared = 0;
  while (std::getline(expected, want_line)) {
    // Blank lines and # lines carry no token and are left out of the count. A token line starts
    // with its line number, so it cannot be taken for a comment.
    if (want_line.empty() || want_line[0] == '#') continue;
    // Stops at the first difference, because one missing or additional token would shift every
    // comparison after it.
    ASSERT_TRUE(std::getline(got, got_line)) << s.file << ": kova stopped before " << want_line;
    ASSERT_EQ(got_line, want_line) << s.file << " token " << compared;
    ++compared;
  }
  // The loop ends with the fixture, so surplus output would go unnoticed without this last read.
  EXPECT_FALSE(std::getline(got, got_line)) << s.file << ": extra token " << got_line;
  // Keeps an empty or cut-off fixture from passing: a sample needs at least 51 matching tokens.
  EXPECT_GT(compared, 50u);
}

INSTANTIATE_TEST_SUITE_P(Bundled, ReferenceTokens, testing::ValuesIn(kSamples),
                         [](const testing::TestParamInfo<Sample>& info) {
                           std::string n = info.param.grammar;
                           // gtest accepts only letters, digits and underscores here, so
                           // "cpp-macro" becomes "cpp_macro". The cast matters because isalnum is
                           // undefined for negative char values.
                           for (char& c : n) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return n;
                         });

TEST(BundledGrammars, EveryPatternCompiles) {
  for (const ge::Grammar* g : kova::highlight::grammar_set().grammars()) {
    // An empty result means success; otherwise the error text shows up in the failure, next to the
    // grammar's name.
    EXPECT_EQ(g->compile_all(), "") << g->name();
  }
}

TEST(BundledGrammars, LookupByExtensionThenNameIgnoringCase) {
  const auto& set = kova::highlight::grammar_set();
  struct Case {
    const char* token;
    const char* scope;  // empty: no grammar
  };
  const Case cases[] = {
      {"cpp", "source.cpp"},       {"C++", "source.cpp"},       {"bash", "source.shell"},
      {"cs", "source.cs"},         {"ps1", "source.powershell"}, {"dockerfile", "source.dockerfile"},
      {"JSON", "source.json"},     {"yml", "source.yaml"},      {"markdown", "text.html.markdown"},
      {"golang", ""},              {"text", ""},                {"", ""},
  };
  for (const Case& c : cases) {
    const ge::Grammar* g = set.find(c.token);
    // An empty scope marks a token that must find nothing, such as "golang", although "go" is a
    // known grammar.
    if (*c.scope == 0) {
      EXPECT_EQ(g, nullptr) << c.token;
    } else {
      ASSERT_NE(g, nullptr) << c.token;
      EXPECT_EQ(g->scope_name(), c.scope) << c.token;
    }
  }
}

TEST(TokenizeTool, PrintsUtf16OffsetsPerToken) {
  kova::test::ProcessOptions o;
  // The closing quote shows the conversion: it starts at byte 7 (1 + 2 + 4) but at UTF-16 unit 4
  // (1 + 1 + 2), as the emoji takes two units.
  o.stdin_data = "\"é😀\"";
  auto r = kova::test::run_process(kova::test::kova_tool_binary(), {"tokenize", "json"}, o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"line\":1,\"start\":0,\"end\":1,\"scopes\":[\"source.json\",\"string.quoted.double.json\","
            "\"punctuation.definition.string.begin.json\"]}\n"
            "{\"line\":1,\"start\":1,\"end\":4,\"scopes\":[\"source.json\",\"string.quoted.double.json\"]}\n"
            "{\"line\":1,\"start\":4,\"end\":5,\"scopes\":[\"source.json\",\"string.quoted.double.json\","
            "\"punctuation.definition.string.end.json\"]}\n");
  // The input is the same as before, so the exit code 2 comes from the unknown grammar name alone.
  auto bad = kova::test::run_process(kova::test::kova_tool_binary(), {"tokenize", "nonsense"}, o);
  EXPECT_EQ(bad.exit_code, 2);
}

}  // namespace
