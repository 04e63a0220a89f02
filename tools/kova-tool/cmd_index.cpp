// kova-tool index FILE: builds the structure index of a file in a temporary
// session folder and prints one JSON line per heading (level, title, slug,
// byte), then the timings as one JSON line on standard error.
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>

#include "structure_index/index.h"
#include "tool.h"

namespace si = kova::structure_index;

namespace {

int run_index(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::cerr << "usage: kova-tool index FILE\n";
    return 2;
  }
  std::ifstream in(args[0], std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << args[0] << "\n";
    return 1;
  }
  auto text = std::make_shared<const std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::error_code ec;
  si::fs::path folder = si::fs::temp_directory_path(ec) / ("kova-index-" + std::to_string(::getpid()));
  int code = 0;
  {
    auto index = si::StructureIndex::create(folder);
    auto token = std::make_shared<int>(0);
    const auto start = std::chrono::steady_clock::now();
    auto id = index.ensure_generation("kova-tool", "file", si::snapshot_of(text, 1), nullptr, token);
    if (!id) {
      std::cerr << id.error().code << ": " << id.error().message << "\n";
      return 1;
    }
    index.wait_idle();
    const auto built = std::chrono::steady_clock::now();
    si::StructureQuery q;
    q.kind = si::StructureQuery::Kind::AllHeadings;
    for (;;) {
      auto page = index.query("kova-tool", *id, q);
      if (!page) {
        std::cerr << page.error().code << ": " << page.error().message << "\n";
        code = 1;
        break;
      }
      if (page->state != "ready") {
        std::cerr << "structure-" << page->state << ": " << page->failure.value_or("") << "\n";
        code = 1;
        break;
      }
      for (const auto& h : page->items) {
        si::Json line = si::Json::object();
        line["level"] = h["level"];
        line["title"] = h["title"];
        line["slug"] = h["id"];
        line["byte"] = h["byte"];
        std::cout << line.dump() << "\n";
      }
      if (!page->cursor) break;
      q.cursor = page->cursor;
    }
    const auto done = std::chrono::steady_clock::now();
    auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    si::Json timings = si::Json::object();
    timings["bytes"] = text->size();
    timings["buildMs"] = ms(built - start);
    timings["readMs"] = ms(done - built);
    timings["pages"] = index.shared().stats.pages_scanned.load();
    timings["steps"] = index.shared().stats.steps.load();
    timings["longestStepMs"] = index.shared().stats.longest_step_us.load() / 1000.0;
    std::cerr << timings.dump() << "\n";
  }
  si::fs::remove_all(folder, ec);
  return code;
}

const kova::tool::Registration index_reg{"index", "index FILE   structure index of a file: one JSON line per heading",
                                   run_index};

}  // namespace
