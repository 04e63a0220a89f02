// Inputs that make naive Markdown parsers quadratic or recurse deeply. Each
// must parse in time linear in its size; the cap is generous (sanitizer
// builds on slow machines) but far below what quadratic behaviour costs at
// these sizes.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "markdown_parser/markdown_parser.h"

namespace md = kova::markdown_parser;

namespace {

// Builds large hostile inputs from short repeated patterns, runs each through the parser to the
// last event with no extensions and then with all of them, and fails when a run takes too long or
// an event's range leaves the input. A table pairs each name with a function that makes its input,
// and one timing loop walks it. A second test takes small versions of the bracket patterns and
// compares their exact HTML, so that a fast path cannot pass by giving wrong links.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out.append(s);
  return out;
}

// Holds a function instead of a string so that each input is built when its turn comes and freed
// before the next, instead of all of them being in memory at once.
struct Pathological {
  const char* name;
  std::function<std::string()> make;
};

// Large enough to expose quadratic work: the first pattern comes to 420001 bytes, and comparing
// 30000 openers with 30000 closers pairwise would take 900 million steps.
constexpr std::size_t N = 30000;

const Pathological kPathological[] = {
    {"nested strong emphasis", [] { return repeat("*a **a ", N) + "b" + repeat(" a** a*", N); }},
    {"emphasis closers without openers", [] { return repeat("a_ ", N); }},
    {"emphasis openers without closers", [] { return repeat("_a ", N); }},
    {"star run", [] { return std::string(N * 4, '*') + "a"; }},
    {"underscore run", [] { return "a" + std::string(N * 4, '_'); }},
    {"mismatched openers and closers", [] { return repeat("*a_ ", N); }},
    {"openers and closers multiple of 3", [] { return "a**b" + repeat("c* ", N); }},
    {"link closers without openers", [] { return repeat("a]", N); }},
    {"link openers without closers", [] { return repeat("[a", N); }},
    {"link openers and emphasis closers", [] { return repeat("[ a_", N); }},
    {"bracket paren pattern", [] { return repeat("[ (](", N); }},
    // each link closes inside an opener that stays open: all of them go inactive at once
    {"links inside open brackets", [] { return repeat("[[]()", 3 * N); }},
    {"links inside open images", [] { return repeat("![[]()", 3 * N); }},
    {"nested brackets", [] { return std::string(N, '[') + "a" + std::string(N, ']'); }},
    {"nested brackets with destination", [] { return std::string(N, '[') + "a" + repeat("](b)", N); }},
    {"nested block quotes", [] { return repeat("> ", N) + "a\n"; }},
    {"nested block quotes with lazy lines", [] { return repeat(">", 2000) + " a\n" + repeat("b\n", 5000); }},
    {"deeply nested lists", [] {
       std::string s;
       // Each line is indented two more columns than the last, which nests it in the item above.
       // The indentation itself grows quadratically, to about 2.2 million bytes for 1500 levels,
       // so the count stays well below N.
       for (std::size_t i = 0; i < 1500; ++i) s += std::string(i * 2, ' ') + "* a\n";
       return s;
     }},
    {"nested ordered lists on one line", [] { return repeat("1. ", N) + "a\n"; }},
    // each marker could start a thematic break that only the last byte rules out
    {"nested bullet lists on one line", [] { return repeat("- ", 5 * N) + "x"; }},
    {"nested star lists on one line", [] { return repeat("* ", 5 * N) + "x\n" + repeat("* ", 5 * N) + "\n"; }},
    {"backtick runs of growing length", [] {
       std::string s;
       // No two runs have the same length, so no code span can close, and a parser that searched
       // the rest of the text for every run would be quadratic. The lengths 1 to 1499 add up to
       // about 1.1 million bytes.
       for (std::size_t i = 1; i < 1500; ++i) s += "e" + std::string(i, '`');
       return s;
     }},
    {"unclosed angle destinations", [] { return repeat("[a](<b", N); }},
    {"unclosed destinations", [] { return repeat("[a](b", N); }},
    {"unclosed titles", [] { return repeat("[a](b \"c", N); }},
    {"unclosed comments", [] { return "</" + repeat("<!--", N); }},
    {"unclosed processing instructions", [] { return repeat("<?a ", N); }},
    {"unclosed declarations", [] { return repeat("<!A ", N); }},
    {"unclosed CDATA", [] { return repeat("<![CDATA[ ", N); }},
    {"unclosed attribute values", [] { return repeat("<a href=\"", N); }},
    {"long link reference list", [] {
       std::string s;
       for (std::size_t i = 0; i < N; ++i) s += "[l" + std::to_string(i) + "]: /u" + std::to_string(i) + "\n";
       // Every label is defined once above and used once here. Scanning the definitions in order
       // for each use would cost about 450 million label comparisons.
       for (std::size_t i = 0; i < N; ++i) s += "[l" + std::to_string(i) + "] ";
       return s;
     }},
    {"many undefined references", [] { return repeat("[x] [y][z] ", N); }},
    {"dollar runs", [] { return repeat("$a ", N); }},
    {"strikethrough and scripts", [] { return repeat("~a ^b ~~c ", N); }},
    {"footnote references without definitions", [] { return repeat("[^a", N) + repeat("] ", N); }},
    {"wiki link openers", [] { return repeat("[[a ", N); }},
    {"table with many columns", [] {
       // A header, a delimiter row and one body row, each with 5000 cells, so cost per column
       // shows up rather than cost per row.
       return repeat("|a", 5000) + "|\n" + repeat("|-", 5000) + "|\n" + repeat("|b", 5000) + "|\n";
     }},
    {"many table rows", [] { return "|a|b|\n|-|-|\n" + repeat("|c|d|\n", N); }},
    {"entity-like runs", [] { return repeat("&#x&amp", N); }},
    {"html block starts", [] { return repeat("<div>\n\n", N); }},
    {"backslashes", [] { return std::string(N * 4, '\\'); }},
};

TEST(MarkdownPathological, LinearTime) {
  const md::Extension all = *md::parse_extension_list("all");
  for (const auto& c : kPathological) {
    std::string input = c.make();
    for (md::Extension ext : {md::Extension::none, all}) {
      // Started after the input is built, so the time covers constructing the parser and reading
      // events, not generating the text.
      auto t0 = std::chrono::steady_clock::now();
      md::Parser parser(input, ext);
      md::Event e;
      std::size_t events = 0;
      while (parser.next(e)) {
        // A bad range ends the whole test at once, so the remaining inputs are not tried.
        ASSERT_LE(e.start, e.end) << c.name;
        ASSERT_LE(e.end, input.size()) << c.name;
        ++events;
      }
      double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      // Measured only after the last event, so a very slow parse is reported once it finishes and
      // is not cut short. The later inputs still run.
      EXPECT_LT(seconds, 10.0) << c.name << " (" << input.size() << " bytes, " << events << " events)";
      // A hint on stderr that does not fail the test.
      if (seconds > 0.5) std::fprintf(stderr, "slow: %s %.2fs\n", c.name, seconds);
    }
  }
}

// No link inside a link, however many openers wait below it; images may hold links.
TEST(MarkdownPathological, LinksInsideOpenBrackets) {
  struct Case {
    const char* markdown;
    const char* html;  // as cmark-gfm renders it
  };
  // A finished link makes the openers around it unusable for links, so in the third row the outer
  // bracket and its "](f)" stay text, while d, opened later, still links. Image openers are
  // exempt: in the fourth row the image keeps its inner link's text, giving the alt "a b".
  const Case cases[] = {
      {"[[]()[[]()[[]()", "<p>[<a href=\"\"></a>[<a href=\"\"></a>[<a href=\"\"></a></p>\n"},
      {"![[]()![[]()", "<p>![<a href=\"\"></a>![<a href=\"\"></a></p>\n"},
      {"[a [b](c) [d](e)](f)", "<p>[a <a href=\"c\">b</a> <a href=\"e\">d</a>](f)</p>\n"},
      {"![a [b](c)](d) [x](y)", "<p><img src=\"d\" alt=\"a b\" /> <a href=\"y\">x</a></p>\n"},
      {"[[a](b)](c) [d](e)", "<p>[<a href=\"b\">a</a>](c) <a href=\"e\">d</a></p>\n"},
      {"![[a](b)](c) [[d](e)](f)", "<p><img src=\"c\" alt=\"a\" /> [<a href=\"e\">d</a>](f)</p>\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(md::render_html(c.markdown), c.html) << c.markdown;
}

}  // namespace
