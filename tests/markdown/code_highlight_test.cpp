// Code highlighting: language names, limits, the scope table, run merging and the cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "markdown/highlight.h"

namespace hl = kova::highlight;
namespace ge = kova::grammar_engine;

namespace {

uint8_t tag_at(const std::vector<hl::StyledRun>& runs, uint64_t byte) {
  for (const hl::StyledRun& r : runs) {
    if (r.start <= byte && byte < r.end) return r.style.color.tag;
  }
  return 0;  // uncovered
}

TEST(CodeHighlight, FenceNamesResolveToGrammarTokens) {
  const std::pair<const char*, const char*> cases[] = {
      {"JS", "javascript"}, {" Shell ", "bash"}, {"C++", "cpp"},   {"Docker", "dockerfile"},
      {"", "text"},         {"\u3000\t", "text"}, {"Python ", "python"}, {"JSON", "json"},
      {"c#", "cs"},         {"PowerShell", "ps1"}, {"yml", "yaml"},   {"golang", "go"},
      {"plaintext", "text"}, {"Rust", "rust"},   {"unknown-lang", "unknown-lang"},
  };
  for (const auto& [written, token] : cases) EXPECT_EQ(hl::resolve_language(written), token) << written;
}

// Every fence name of the wider set finds a grammar and colours a short sample of its language.
TEST(CodeHighlight, WiderGrammarSetColoursEachLanguage) {
  struct Case {
    const char* written;
    const char* grammar;
    const char* code;
  };
  const Case cases[] = {
      {"c", "c", "int main(void) { return 0; }"},
      {"java", "java", "public class A { int x = 1; }"},
      {"html", "html", "<p class=\"x\">hi</p>"},
      {"css", "css", "p { color: red; }"},
      {"scss", "scss", "$c: red; p { color: $c; }"},
      {"less", "less", "@c: red; p { color: @c; }"},
      {"sql", "sql", "SELECT a FROM t WHERE b = 'x';"},
      {"diff", "diff", "--- a\n+++ b\n-old\n+new"},
      {"toml", "toml", "[a]\nb = \"c\""},
      {"ini", "ini", "[a]\nb = c ; note"},
      {"properties", "ini", "# note\nb = c"},
      {"makefile", "make", "all: main.o\n\tcc -o app main.o"},
      {"make", "make", "# note\nall:"},
      {"latex", "latex", "\\section{A} % note"},
      {"tex", "tex", "\\def\\a{b} % note"},
      {"xml", "xml", "<a b=\"c\"/>"},
      {"kotlin", "kotlin", "fun main() { val x = 1 }"},
      {"kt", "kotlin", "val s = \"x\""},
      {"swift", "swift", "let x = \"s\""},
      {"php", "php", "<?php echo 'x'; ?>"},
      {"lua", "lua", "local x = 'y' -- note"},
      {"perl", "perl", "my $x = 'y'; # note"},
      {"r", "r", "x <- \"y\" # note"},
      {"scala", "scala", "object A { val x = 1 }"},
      {"haskell", "haskell", "main = putStrLn \"x\" -- note"},
      {"hs", "haskell", "-- note"},
      {"elixir", "elixir", "defmodule A do end"},
      {"erlang", "erlang", "-module(a). % note"},
      {"clojure", "clojure", "(defn f [x] \"y\")"},
      {"ocaml", "ocaml", "let x = \"y\" (* note *)"},
      {"dart", "dart", "void main() { var x = 'y'; }"},
      {"objc", "objective-c", "@interface A : NSObject @end"},
      {"groovy", "groovy", "def x = 'y' // note"},
      {"julia", "julia", "function f(x) \"y\" end"},
      {"zig", "zig", "const x = \"y\"; // note"},
      {"nim", "nim", "proc f() = echo \"x\""},
      {"d", "d", "void main() { int x = 1; }"},
      {"f90", "fortran-free-form", "program a ! note"},
      {"protobuf", "proto", "message A { string b = 1; }"},
      {"bat", "bat", "@echo off\nREM note"},
      {"vim", "viml", "let g:x = 'y' \" note"},
      {"fs", "fsharp", "let x = \"y\" // note"},
      {"cmake", "cmake", "project(a) # note"},
      {"pl", "perl", "my $x = 1;"},
  };
  for (const Case& c : cases) {
    const std::string token = hl::resolve_language(c.written);
    const ge::Grammar* grammar = hl::grammar_set().find(token);
    ASSERT_NE(grammar, nullptr) << c.written;
    EXPECT_EQ(grammar->name(), c.grammar) << c.written;
    bool coloured = false;
    for (const auto& line : hl::highlight_lines(c.code, token)) {
      for (const hl::StyledRun& r : line) coloured = coloured || r.style.color.tag != 7;
    }
    EXPECT_TRUE(coloured) << c.written;
  }
}

// The tokens the core set answered to still reach their own grammars.
TEST(CodeHighlight, CoreTokensKeepTheirGrammars) {
  const std::pair<const char*, const char*> cases[] = {
      {"javascript", "javascript"}, {"typescript", "typescript"}, {"python", "python"}, {"markdown", "markdown"},
      {"rust", "rust"},   {"ruby", "ruby"},     {"bash", "shellscript"}, {"cs", "csharp"},  {"ps1", "powershell"},
      {"yaml", "yaml"},   {"cpp", "cpp"},       {"graphql", "graphql"},  {"go", "go"},      {"dockerfile", "docker"},
      {"json", "json"},   {"sh", "shellscript"},
  };
  for (const auto& [token, grammar] : cases) {
    const ge::Grammar* g = hl::grammar_set().find(token);
    ASSERT_NE(g, nullptr) << token;
    EXPECT_EQ(g->name(), grammar) << token;
  }
}

// HTML carries CSS and JavaScript inside it; both are coloured by their own grammars.
TEST(CodeHighlight, EmbeddedLanguagesResolveInsideHtml) {
  const std::string code = "<style>p { color: red; }</style>\n<script>var x = 1;</script>";
  const auto lines = hl::highlight_lines(code, "html");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(tag_at(lines[0], code.find("color")), 12);  // CSS property name
  EXPECT_EQ(tag_at(lines[1], std::string_view("<script>var").size() - 3), 10);  // JavaScript storage word
}

// Diff lines take the inserted and deleted colours.
TEST(CodeHighlight, DiffLinesTakeTheirColours) {
  const auto lines = hl::highlight_lines("-old\n+new", "diff");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(tag_at(lines[0], 2), 19);
  EXPECT_EQ(tag_at(lines[1], 2), 18);
}

TEST(CodeHighlight, LineCountFollowsLineFeeds) {
  EXPECT_EQ(hl::highlight_lines("", "json").size(), 1u);
  const auto lines = hl::highlight_lines("a\nb\n", "text");
  ASSERT_EQ(lines.size(), 3u);
  for (const auto& l : lines) EXPECT_TRUE(l.empty());
  const auto unknown = hl::highlight_lines("x = 1\ny", "no-such-grammar");
  ASSERT_EQ(unknown.size(), 2u);
  EXPECT_TRUE(unknown[0].empty() && unknown[1].empty());
}

TEST(CodeHighlight, RunsNeverCoverTheCarriageReturn) {
  const auto lines = hl::highlight_lines("[\"s\", 1]\r\n[2]\r\n", "json");
  ASSERT_EQ(lines.size(), 3u);
  ASSERT_FALSE(lines[0].empty());
  EXPECT_EQ(lines[0].back().end, 8u);
  EXPECT_EQ(lines[1].back().end, 3u);
  EXPECT_EQ(tag_at(lines[0], 1), 11);  // the string's quote
  EXPECT_EQ(tag_at(lines[0], 6), 12);  // the number
}

TEST(CodeHighlight, CodeLengthLimitIsExact) {
  // A JSON array of numbers padded to an exact size.
  auto code_of = [](size_t size) {
    std::string s = "[1";
    while (s.size() + 2 < size) s += ",1";
    while (s.size() + 1 < size) s += " ";
    s += "]";
    return s;
  };
  // Long lines are plain on their own; use lines of 8 KiB at most.
  auto with_lines = [](std::string s) {
    for (size_t i = 4000; i < s.size(); i += 4000) {
      if (s[i] == ',') s[i] = '\n';
    }
    return s;
  };
  const std::string at = with_lines(code_of(262'144));
  const std::string over = with_lines(code_of(262'145));
  ASSERT_EQ(at.size(), 262'144u);
  ASSERT_EQ(over.size(), 262'145u);
  hl::test_hooks::clear_cache();
  const auto a = hl::highlight_code(at, "json");
  EXPECT_FALSE((*a)[0].empty());
  EXPECT_EQ(hl::test_hooks::cache_state().entries, 1u);
  const auto b = hl::highlight_code(over, "json");
  for (const auto& l : *b) EXPECT_TRUE(l.empty());
  EXPECT_EQ(hl::test_hooks::cache_state().entries, 1u);  // not cached
}

TEST(CodeHighlight, LineLengthLimitStopsAtTheFirstLongLine) {
  for (size_t len : {8'192u, 8'193u}) {
    const std::string long_line = "\"" + std::string(len - 3, 'x') + "\"";  // and its comma
    const std::string code = "[1,\n" + long_line + ",\n2]";
    const auto lines = hl::highlight_lines(code, "json");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_FALSE(lines[0].empty());
    EXPECT_EQ(lines[1].empty(), len > 8'192) << len;
    EXPECT_EQ(lines[2].empty(), len > 8'192) << len;
  }
}

TEST(CodeHighlight, RunLimitStopsWhereTheTotalWouldPassIt) {
  // Each "1," line gives runs for the number and the comma.
  std::string code = "[";
  for (int i = 0; i < 20'000; ++i) code += "1,\n";
  code += "1]";
  const auto lines = hl::highlight_lines(code, "json");
  size_t total = 0, first_plain = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    total += lines[i].size();
    if (lines[i].empty() && first_plain == lines.size()) first_plain = i;
  }
  EXPECT_LE(total, 32'768u);
  EXPECT_LT(first_plain, lines.size());
  for (size_t i = first_plain; i < lines.size(); ++i) EXPECT_TRUE(lines[i].empty());
}

TEST(CodeHighlight, ScopeTableFirstMatchWins) {
  auto tag = [](std::initializer_list<const char*> names) {
    std::vector<ge::Scope> stack;
    for (const char* n : names) stack.push_back(ge::Scope::make(n));
    return hl::style_for_scopes(stack).color.tag;
  };
  EXPECT_EQ(tag({"source.x", "storage.type.function.x"}), 10);
  EXPECT_EQ(tag({"source.x", "comment.line.double-slash.x", "punctuation.definition.comment.x"}), 13);
  EXPECT_EQ(tag({"source.x", "meta.function.x"}), 7);
  EXPECT_EQ(tag({"variable.parameter.function.x"}), 7);
  EXPECT_EQ(tag({"variable.parameter.x"}), 17);
  EXPECT_EQ(tag({"string.quoted.x", "meta.embedded.x"}), 11);  // outer scope decides when inner has no rule
  EXPECT_EQ(tag({"markup.deleted.diff"}), 19);
  EXPECT_EQ(tag({}), 7);
  const hl::TextStyle s = hl::style_for_scopes(std::vector<ge::Scope>{ge::Scope::make("keyword")});
  EXPECT_FALSE(s.bold || s.italic || s.underline || s.code || s.document_font);
}

TEST(CodeHighlight, PushRunMergesTouchingRunsOfOneStyle) {
  std::vector<hl::StyledRun> runs;
  hl::TextStyle a, b;
  a.color.tag = 10;
  b.color.tag = 11;
  hl::push_run(runs, 0, 2, a);
  hl::push_run(runs, 2, 4, a);
  hl::push_run(runs, 4, 4, b);  // empty: nothing
  hl::push_run(runs, 5, 6, a);  // not touching
  hl::push_run(runs, 6, 7, b);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].end, 4u);
  EXPECT_EQ(runs[1].start, 5u);
  EXPECT_EQ(runs[2].style.color.tag, 11);
}

TEST(CodeHighlight, CacheHitsShareTheResultAndEvictLeastRecentlyUsed) {
  hl::test_hooks::clear_cache();
  const auto first = hl::highlight_code("int x = 1;", "C++");
  const uint64_t count = hl::test_hooks::highlight_count();
  const auto again = hl::highlight_code("int x = 1;", "cpp");  // same token, one entry
  EXPECT_EQ(first.get(), again.get());
  EXPECT_EQ(hl::test_hooks::highlight_count(), count);  // no parse on a hit
  for (int i = 0; i < 120; ++i) hl::highlight_code("[" + std::to_string(i) + "]", "json");
  EXPECT_EQ(hl::test_hooks::cache_state().entries, 120u);
  const auto evicted = hl::highlight_code("int x = 1;", "cpp");
  EXPECT_NE(evicted.get(), first.get());  // the 121st distinct block pushed it out
  ASSERT_EQ((*first)[0].size(), (*evicted)[0].size());  // the old handle stays valid
  EXPECT_EQ((*first)[0][0].end, (*evicted)[0][0].end);
}

TEST(CodeHighlight, CatastrophicLineInsideALargeFileStaysWithinTheBudget) {
  // 256 KiB of C++ with a member chain that makes a pattern of the C++ grammar backtrack
  // for a very long time: that line turns plain, the lines after it keep their colours.
  // The retry limit is lowered and the time budget raised so that the sanitizer build, many
  // times slower than a release build, measures the mechanism rather than its own speed; the
  // benchmark runs the same file with the shipped limits.
  ge::Limits limits;
  limits.retry_limit_in_search = 2'000'000;
  limits.time_budget = std::chrono::seconds(10);
  hl::test_hooks::set_limits(limits);
  std::string code;
  while (code.size() < 100'000) code += "// a comment line that is one run of its own colour\n";
  std::string evil;
  for (int i = 0; i < 3000; ++i) evil += "a.";
  code += evil + "\n";
  while (code.size() < 262'000) code += "// a comment line that is one run of its own colour\n";
  code += "int x;";
  code.resize(262'144, ' ');
  const auto started = std::chrono::steady_clock::now();
  const auto lines = hl::highlight_lines(code, "cpp");
  const auto elapsed = std::chrono::steady_clock::now() - started;
  hl::test_hooks::set_limits({});
  // Only a guard against a search that never gives up: the plain line below is what shows
  // the limit worked; wall-clock figures belong to the benchmark.
  EXPECT_LT(elapsed, 6 * limits.time_budget);
  const size_t evil_line = static_cast<size_t>(std::count(code.begin(), code.begin() + static_cast<std::ptrdiff_t>(code.find("a.a.")), '\n'));
  ASSERT_FALSE(lines[evil_line].empty());
  const auto& last = lines[evil_line].back();
  EXPECT_EQ(last.end, evil.size());       // plain (the default colour) from where it was given up
  EXPECT_EQ(last.style.color.tag, 7);       // the final "." would be punctuation otherwise
  ASSERT_FALSE(lines.back().empty());
  EXPECT_EQ(lines.back()[0].style.color.tag, 10);  // "int"
  EXPECT_EQ(lines[lines.size() - 2][0].style.color.tag, 13);
}

}  // namespace

namespace {

TEST(CodeHighlight, ThreadsShareTheGrammarsAndKeepTheirOwnCaches) {
  // First use from several threads at once: the grammar set and the lazily compiled
  // rules are built once and read concurrently; every thread sees the same colours.
  const std::string code = "#include <x>\nint main() { return 0; }\n// done\n";
  std::vector<hl::HighlightedLines> results(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] {
      results[i] = *hl::highlight_code(code, i % 2 ? "c++" : "cpp");
      hl::highlight_for_export("x = [1, 2]", "python");
    });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 1; i < results.size(); ++i) {
    ASSERT_EQ(results[i].size(), results[0].size());
    for (size_t l = 0; l < results[0].size(); ++l) {
      ASSERT_EQ(results[i][l].size(), results[0][l].size()) << "line " << l;
      for (size_t r = 0; r < results[0][l].size(); ++r) {
        EXPECT_EQ(results[i][l][r].end, results[0][l][r].end);
        EXPECT_EQ(results[i][l][r].style.color, results[0][l][r].style.color);
      }
    }
  }
  EXPECT_FALSE(results[0][1].empty());
}

}  // namespace

namespace {

TEST(CodeHighlight, ScopeDepthLimitIsExact) {
  // Each JSON array level adds one scope and its bracket one more: source.json, n arrays,
  // the innermost bracket give n + 2 scopes.
  for (int n : {126, 127}) {
    const std::string code = std::string(static_cast<size_t>(n), '[') + "\n1";
    const auto lines = hl::highlight_lines(code, "json");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].empty(), n + 2 > 128) << n;
    EXPECT_EQ(lines[1].empty(), n + 2 > 128) << n;  // stopped: every later line plain
  }
}

}  // namespace
