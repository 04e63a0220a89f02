// Shared helpers of the Mermaid tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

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

}  // namespace kova::mermaid::test
