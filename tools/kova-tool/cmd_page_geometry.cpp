// kova-tool page-geometry [--keep S:E]... < blocks.jsonl: the paging groups of a window's
// block summaries (one BlockSummary JSON object a line, in document order), one JSON line a
// group: {"id","start","end","count","height","mergeable"}. Each --keep S:E is a range whose
// blocks stay in one group. A refused window prints {"error":"range"|"context","detail":...}
// and exits 1; a line that is no BlockSummary prints {"line":n,"error":...} and exits 2.
#include <charconv>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "document_host/geometry.h"
#include "tool.h"

namespace {

using Json = nlohmann::ordered_json;
namespace sw = kova::session_window;

bool page_geometry_number(std::string_view text, uint64_t& out) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size() && !text.empty();
}

// "S:E" with S <= E.
bool page_geometry_keep(const std::string& text, sw::MountedRange& out) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  const std::string_view all(text);
  return page_geometry_number(all.substr(0, colon), out.from) && page_geometry_number(all.substr(colon + 1), out.to) &&
         out.from <= out.to;
}

int run_page_geometry(const std::vector<std::string>& args) {
  std::vector<sw::MountedRange> keep;
  for (size_t i = 0; i < args.size(); ++i) {
    sw::MountedRange r;
    if (args[i] != "--keep" || i + 1 == args.size() || !page_geometry_keep(args[i + 1], r)) {
      std::cerr << "usage: kova-tool page-geometry [--keep S:E]... < blocks.jsonl\n";
      return 2;
    }
    keep.push_back(r);
    ++i;
  }
  std::vector<kova::records::BlockSummary> blocks;
  std::istringstream input(kova::tool::read_stdin());
  std::string line;
  for (uint64_t number = 1; std::getline(input, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    auto block = kova::records::from_json<kova::records::BlockSummary>(line);
    if (!block) {
      std::cout << Json{{"line", number}, {"error", block.message()}}.dump() << "\n";
      return 2;
    }
    blocks.push_back(std::move(*block));
  }
  auto groups = sw::page_geometry_for_window(blocks, keep);
  if (!groups) {
    const bool range = groups.error().kind == kova::EditWindowError::Kind::Range;
    std::cout << Json{{"error", range ? "range" : "context"}, {"detail", groups.error().detail}}.dump() << "\n";
    return 1;
  }
  for (const auto& g : *groups) {
    std::cout << Json{{"id", g.id},         {"start", g.start},    {"end", g.end},
                      {"count", g.summaries}, {"height", g.height}, {"mergeable", g.mergeable}}
                     .dump()
              << "\n";
  }
  return 0;
}

const kova::tool::Registration page_geometry_reg{"page-geometry", "[--keep S:E]... < blocks.jsonl", run_page_geometry};

}  // namespace
