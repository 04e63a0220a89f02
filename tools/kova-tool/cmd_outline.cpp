// kova-tool outline FILE [--level N] [--fold KEY]...: the outline of FILE as a document host
// pages it, one JSON line per row on standard output, then the page and cache counts on
// standard error. Each --fold KEY (block id ":" heading index) toggles that heading's fold.
#include <iostream>

#include <nlohmann/json.hpp>

#include "document_host/harness.h"
#include "tool.h"

namespace {

using kova::host::OutlineHeading;
using kova::host::OutlineState;

nlohmann::ordered_json outline_row_json(const OutlineHeading& h) {
  nlohmann::ordered_json j;
  j["position"] = h.position;
  j["key"] = kova::host::heading_key(h);
  j["byte"] = h.byte;
  j["toByte"] = h.to_byte;
  j["line"] = h.line;
  j["level"] = h.level;
  j["title"] = h.title;
  j["collapsed"] = h.collapsed;
  j["hasChildren"] = h.has_children;
  return j;
}

// The heading a --fold names: the cached row when there is one, else a heading with only its key.
OutlineHeading fold_target(const OutlineState& o, const std::string& key) {
  for (const auto& p : o.pages)
    for (const auto& r : *p.rows)
      if (kova::host::heading_key(r) == key) return r;
  OutlineHeading h;
  const auto colon = key.rfind(':');
  h.block_id = key.substr(0, colon);
  if (colon != std::string::npos) h.block_heading_index = std::strtoull(key.c_str() + colon + 1, nullptr, 10);
  h.level = 2;
  return h;
}

int run_outline(const std::vector<std::string>& args) {
  const char* usage = "usage: kova-tool outline FILE [--level N] [--fold KEY]...\n";
  std::optional<std::string> file;
  unsigned level = 6;
  std::vector<std::string> folds;
  for (size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "--level" || args[i] == "--fold") && i + 1 < args.size()) {
      if (args[i] == "--level") {
        char* end = nullptr;
        level = static_cast<unsigned>(std::strtoul(args[i + 1].c_str(), &end, 10));
        if (*end || level < 1 || level > 6) {
          std::cerr << usage;
          return 2;
        }
      } else {
        folds.push_back(args[i + 1]);
      }
      ++i;
    } else if (!file && args[i].rfind("--", 0) != 0) {
      file = args[i];
    } else {
      std::cerr << usage;
      return 2;
    }
  }
  if (!file) {
    std::cerr << usage;
    return 2;
  }
  kova::host::HostHarness harness{std::filesystem::path(*file)};
  if (!harness.ok()) {
    std::cerr << harness.error() << "\n";
    return 1;
  }
  kova::host::DocumentHost& host = harness.host();
  const OutlineState& o = host.outline_state();
  const auto settle = [&]() -> bool {
    if (!harness.wait()) {
      std::cerr << "the outline did not answer\n";
      return false;
    }
    if (o.error) {
      std::cerr << *o.error << "\n";
      return false;
    }
    return true;
  };
  host.set_outline_visible(true, static_cast<uint8_t>(level));
  if (!settle()) return 1;
  for (const auto& key : folds) {
    host.toggle_outline_fold(fold_target(o, key));
    if (!settle()) return 1;
  }
  uint64_t fetched = 1 + folds.size(), most_pages = o.pages.size(), most_bytes = o.cached_bytes;
  for (uint64_t row = 0;;) {
    if (const OutlineHeading* h = o.cached_row(row)) {
      std::cout << outline_row_json(*h).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                << "\n";
      ++row;
      continue;
    }
    if (o.projection_complete && row >= o.visible_count) break;
    const size_t before = o.pages.size();
    const uint64_t known = o.visible_count;
    host.outline_scrolled_to(row);
    if (!settle()) return 1;
    ++fetched;
    most_pages = std::max<uint64_t>(most_pages, o.pages.size());
    most_bytes = std::max(most_bytes, o.cached_bytes);
    // A fetch that brought nothing new ends the listing (rows left out by the index).
    if (!o.cached_row(row) && o.pages.size() == before && o.visible_count == known) break;
  }
  nlohmann::ordered_json counts;
  counts["rows"] = o.visible_count;
  counts["pages_fetched"] = fetched;
  counts["pages_cached"] = o.pages.size();
  counts["bytes_cached"] = o.cached_bytes;
  counts["most_pages_cached"] = most_pages;
  counts["most_bytes_cached"] = most_bytes;
  std::cerr << counts.dump() << "\n";
  return 0;
}

const kova::tool::Registration outline_reg{"outline", "outline FILE [--level N] [--fold KEY]...   (outline rows as the host pages them)",
                                           run_outline};

}  // namespace
