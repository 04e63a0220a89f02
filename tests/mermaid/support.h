// Shared helpers of the Mermaid tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mermaid/budget.h"
#include "mermaid/detect.h"
#include "mermaid/flowchart.h"
#include "mermaid/mermaid.h"

namespace kova::mermaid::test {

inline Flowchart parse(const std::string& src) {
  auto d = detect(src);
  EXPECT_TRUE(d.has_value()) << src;
  StepBudget budget;
  return parse_flowchart(src, *d, budget);
}

// The error text of a source that must fail.
inline std::string parse_error(const std::string& src) {
  try {
    parse(src);
  } catch (const Abort& a) {
    return a.message;
  }
  return "(parsed)";
}

inline RenderResult render_ok(const std::string& src, const std::string& config = "") {
  RenderResult r = render(src, config, nullptr, "kova-mermaid-7");
  EXPECT_EQ(r.outcome, Outcome::Svg) << r.error << "\n" << src;
  return r;
}

inline size_t count_of(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// Renders `rounds` random sources after `header`: most lines are whole statements (some of
// them wrong in the details), one in eight a soup of fragments. Each must render to a
// balanced document or fail with a message; `drawn` counts the rendered ones.
inline void render_source_soup(const char* header, const std::vector<const char*>& statements,
                               const std::vector<const char*>& pieces, uint32_t seed, int rounds, int max_lines,
                               int* drawn) {
  auto next = [&] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
  for (int round = 0; round < rounds; ++round) {
    std::string src = header;
    int lines = 1 + next() % max_lines;
    for (int l = 0; l < lines; ++l) {
      if (next() % 8) {
        src += statements[next() % statements.size()];
      } else {
        int n = 1 + next() % 4;
        for (int k = 0; k < n; ++k) src += pieces[next() % pieces.size()];
      }
      src += "\n";
    }
    RenderResult r = render(src, "", nullptr, "kova-mermaid-7");
    if (r.outcome == Outcome::Svg) {
      ++*drawn;
      ASSERT_EQ(count_of(r.svg, "<g "), count_of(r.svg, "</g>")) << src;
      ASSERT_EQ(r.svg.find("href"), std::string::npos) << src;
      ASSERT_EQ(r.svg.substr(r.svg.size() - 7), "</svg>\n") << src;
      ASSERT_GT(r.width, 0) << src;
    } else {
      ASSERT_EQ(r.outcome, Outcome::Error) << src;
      ASSERT_FALSE(r.error.empty()) << src;
    }
  }
}

}  // namespace kova::mermaid::test
