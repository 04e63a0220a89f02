// Random sequence and Gantt sources: each renders or fails with a message, and
// a rendered document stays balanced. Lines are built from statement pieces, so
// most sources get past the first words and reach the layouts.
#include "support.h"

namespace kova::mermaid::timeline_fuzz_test {

// Counts the places where the text occurs. The search resumes one character further on, so
// overlapping matches would count too, but neither of the tags counted below can overlap itself.
size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// Most lines are whole statements (some of them wrong in the details); one in
// eight is a soup of fragments.
void soup(const char* header, const std::vector<const char*>& statements, const std::vector<const char*>& pieces,
          uint32_t seed, int* drawn) {
  // A linear congruential generator that wraps modulo 2^32 through unsigned arithmetic. The low
  // bits of such a generator repeat after very few steps, so the lowest eight are dropped before
  // the callers take small remainders. A fixed seed gives the same sources on every run, so a
  // failure can be repeated.
  auto next = [&] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
  for (int round = 0; round < 700; ++round) {
    std::string src = header;
    int lines = 1 + next() % 14;
    for (int l = 0; l < lines; ++l) {
      if (next() % 8) {
        src += statements[next() % statements.size()];
      } else {
        // One to four pieces are joined with nothing between them, so "A", "->>", "B" and ": text"
        // can still make a valid message.
        int n = 1 + next() % 4;
        for (int k = 0; k < n; ++k) src += pieces[next() % pieces.size()];
      }
      src += "\n";
    }
    RenderResult r = render(src, "", nullptr, "kova-mermaid-7");
    if (r.outcome == Outcome::Svg) {
      ++*drawn;
      // The trailing space matches opening tags that carry attributes. A failed ASSERT returns
      // from soup() only; the calling test then still checks its count.
      ASSERT_EQ(count(r.svg, "<g "), count(r.svg, "</g>")) << src;
      ASSERT_EQ(r.svg.find("href"), std::string::npos) << src;
      // The closing tag and its newline are seven characters. On a shorter text the subtraction
      // would wrap around and substr would throw.
      ASSERT_EQ(r.svg.substr(r.svg.size() - 7), "</svg>\n") << src;
      ASSERT_GT(r.width, 0) << src;
    } else {
      ASSERT_EQ(r.outcome, Outcome::Error) << src;
      ASSERT_FALSE(r.error.empty()) << src;
    }
  }
}

TEST(MermaidTimelineFuzz, RandomSequences) {
  int drawn = 0;
  // "end" is listed twice among the statements so that opened blocks are closed more often. The
  // pieces also hold a three-byte UTF-8 character and a lone 0xFF, which is never valid UTF-8.
  soup("sequenceDiagram\n",
       {"A->>B: hi", "B-->>A: back", "A->>+B: open", "B-->>-A: close", "A-)A: self<br>two", "C-xA: x",
        "Note over A,C: wide", "Note left of A: l", "Note right of C: r", "loop again", "alt yes", "else no",
        "opt maybe", "par one", "and two", "critical c", "option o", "break stop", "rect rgba(0,0,255,0.1)", "end",
        "end", "activate A", "deactivate A", "autonumber", "actor D as Dee", "participant E", "title T"},
       {"A", "B", "C", " ", "->>", "-->>", "->", "-x", "--)", "+", "-", ": text", ":", "<br>", "loop l", "alt a",
        "else e", "opt o", "par p", "and q", "critical c", "option d", "break b", "rect red", "rect rgb(1,2,3)", "end",
        "Note over A,B: n", "Note left of ", "Note right of B: r", "activate A", "deactivate A", "participant ",
        "actor ", " as ", "autonumber", "title t", "create participant C", "destroy C", "\xE4\xB8\xAD", "\xFF", "%%"},
       11, &drawn);
  // Keeps the test from passing on error results alone: more than 40 of the 700 sources have to
  // reach the SVG checks.
  EXPECT_GT(drawn, 40);
}

TEST(MermaidTimelineFuzz, RandomGanttCharts) {
  int drawn = 0;
  // The statements include a task placed after zz, an id that no line defines, and the pieces hold
  // dates before 1970 and at both ends of the four-digit years.
  soup("gantt\n",
       {"A :a, 2026-06-01, 3d", "B :b, after a, 2d", "C :after a b, 12h", "D :1w", "M :milestone, m, after b, 0d",
        "E :crit, done, e, 2026-06-05, 2026-06-09", "F :active, 2026-06-03, 90m", "section One", "section Two",
        "excludes weekends", "excludes 2026-06-08", "axisFormat %b %d", "title Plan", "todayMarker off",
        "G :g, after zz, 1d", "H :h, 2026-06-10, 1d"},
       {"T", " :", ":", "a", "b", ", ", "2026-06-01", "1969-12-31", "9999-12-31", "0000-01-01", "3d", "1.5h", "0ms",
        "7w", "after a", " b", "done, ", "crit, ", "milestone, ", "active, ", "section S", "title X",
        "dateFormat YYYY-MM-DD", "dateFormat HH:mm", "axisFormat %b %d", "axisFormat %Y", "excludes weekends",
        "excludes 2026-06-02", "todayMarker off", "10:30", "\xE4\xB8\xAD", "%%"},
       23, &drawn);
  EXPECT_GT(drawn, 40);
}

}  // namespace kova::mermaid::timeline_fuzz_test
