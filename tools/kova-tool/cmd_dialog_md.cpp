// dialog-md: a dialog body's Markdown on standard input; prints its paragraphs as one JSON
// array: {"text", "heading", "code", "runs": [{"start", "end", "bold", "italic", "code",
// "link"}]}, offsets in bytes of "text", "link" null when the run has none.
#include <nlohmann/json.hpp>

#include <iostream>

#include "popovers/message_markdown.h"
#include "tool.h"

namespace {

using json = nlohmann::ordered_json;

int run_dialog_md(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::cerr << "usage: kova-tool dialog-md < message.md\n";
    return 2;
  }
  json out = json::array();
  for (const auto& p : kova::dialogs::parse_message_markdown(kova::tool::read_stdin())) {
    json runs = json::array();
    for (const auto& r : p.runs) {
      runs.push_back(json{{"start", r.start},
                          {"end", r.end},
                          {"bold", r.bold},
                          {"italic", r.italic},
                          {"code", r.code},
                          {"link", r.link ? json(*r.link) : json(nullptr)}});
    }
    out.push_back(json{{"text", p.text}, {"heading", p.heading}, {"code", p.code}, {"runs", std::move(runs)}});
  }
  // Invalid UTF-8 of the input is kept visible, not refused.
  std::cout << out.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
  return 0;
}

const kova::tool::Registration dialog_md_reg{"dialog-md", "dialog-md < MARKDOWN", run_dialog_md};

}  // namespace
