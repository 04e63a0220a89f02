// kova-tool quick-insert [QUERY]: the quick insert catalogue's items that match the query (all
// of them without one), in catalogue order, one JSON object a line: label, command, keywords.
#include <iostream>

#include <nlohmann/json.hpp>

#include "editing/quick_insert.h"
#include "i18n/interface_texts.h"
#include "tool.h"

namespace {

int run_quick_insert(const std::vector<std::string>& args) {
  if (args.size() > 1) {
    std::cerr << "usage: kova-tool quick-insert [QUERY]\n";
    return 2;
  }
  const std::string_view query = args.empty() ? std::string_view{} : std::string_view(args[0]);
  for (const auto& item : kova::quick_insert::catalog(query, kova::i18n::interface_language())) {
    nlohmann::ordered_json line{{"label", item.label},
                                {"command", std::string(kova::commands::command_name(item.command))},
                                {"keywords", std::string(item.keywords)}};
    std::cout << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
  }
  return 0;
}

const kova::tool::Registration quick_insert_reg{"quick-insert", "[QUERY]  the quick insert items the query matches",
                                                run_quick_insert};

}  // namespace
