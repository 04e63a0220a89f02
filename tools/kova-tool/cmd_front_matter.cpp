// kova-tool front-matter [FILE|-]: the properties card's reading of a document's front
// matter as one JSON object ({} when the document has none); standard input without FILE.
#include <fstream>
#include <iostream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "editing/front_matter.h"
#include "common/syntax.h"
#include "tool.h"

namespace {

int run_front_matter(const std::vector<std::string>& args) {
  if (args.size() > 1) {
    std::cerr << "usage: kova-tool front-matter [FILE|-]\n";
    return 2;
  }
  std::string text;
  if (args.empty() || args[0] == "-") {
    text = kova::tool::read_stdin();
  } else {
    std::ifstream in(args[0], std::ios::binary);
    if (!in) {
      std::cerr << "cannot read " << args[0] << "\n";
      return 2;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (auto end = kova::syntax::front_matter_end(text)) {
    const auto p = kova::front_matter::parse(std::string_view(text).substr(0, *end));
    auto field = [&](const char* name, const std::optional<std::string>& v) {
      out[name] = v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json();
    };
    field("title", p.title);
    field("status", p.status);
    field("created", p.created);
    field("updated", p.updated);
    out["tags"] = p.tags;
    out["unknown_count"] = p.unknown_count;
    out["complex"] = p.complex;
  }
  // Replacement characters rather than a throw for text that is not UTF-8.
  std::cout << out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
  return 0;
}

const kova::tool::Registration front_matter_reg{"front-matter", "[FILE|-]  the front matter's properties as one JSON object",
                                   run_front_matter};

}  // namespace
