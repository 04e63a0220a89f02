// Shared helpers of the class, state and ER diagram tests.
#pragma once

#include <map>
#include <string>

#include "mermaid/box_diagram.h"
#include "support.h"

namespace kova::mermaid::test {

struct Drawn {
  RenderResult result;
  std::map<std::string, const LayoutItem*> nodes, clusters;
  std::vector<const LayoutItem*> edges;
};

inline Drawn draw(const std::string& src) {
  Drawn d;
  d.result = render_ok(src);
  for (auto& item : d.result.layout) {
    if (item.kind == "node") d.nodes[item.id] = &item;
    if (item.kind == "cluster") d.clusters[item.id] = &item;
    if (item.kind == "edge") d.edges.push_back(&item);
  }
  return d;
}

// The render's error text of a source that must fail.
inline std::string render_error(const std::string& src) {
  RenderResult r = render(src, "", nullptr, "kova-mermaid-7");
  EXPECT_EQ(r.outcome, Outcome::Error) << src;
  return r.error;
}

inline std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (auto& x : v) s += (s.empty() ? "" : "|") + x;
  return s;
}

}  // namespace kova::mermaid::test
