// kova-tool toolbar FILE OP A H [ARGS] [--apply] [--cancel-after N]: one toolbar operation over
// the whole document, as the host's background task runs it. FILE opens in a session with its
// structure index in a temporary data folder; the answer is one JSON line with the replacements
// and the selection after them, or the refusal. --apply also prints the resulting text;
// --cancel-after N sets the cancel flag after the N-th read of the document or its index.
//
//   OP: format KIND (0..7, 255 clears) | convert code LANG | convert math | convert diagram
//       [--semantic] | toc | footnote
#include <algorithm>
#include <iostream>
#include <optional>

#include <nlohmann/json.hpp>

#include "document_host/harness.h"
#include "editing/toolbar_commands.h"
#include "editing/toolbar_global.h"
#include "kova_mark/dialect.h"
#include "tool.h"

namespace {

using namespace kova;
using Json = nlohmann::ordered_json;

std::optional<uint64_t> toolbar_number(const std::string& s) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 19) return std::nullopt;
  return std::stoull(s);
}

int toolbar_usage() {
  std::cerr << "usage: kova-tool toolbar FILE OP A H [ARGS] [--apply] [--cancel-after N]\n"
               "  OP: format KIND | convert code LANG|math|diagram [--semantic] | toc | footnote\n";
  return 2;
}

int run_toolbar(const std::vector<std::string>& all) {
  std::vector<std::string> args;
  bool apply = false, semantic = false;
  std::optional<uint64_t> cancel_after;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] == "--apply") apply = true;
    else if (all[i] == "--semantic") semantic = true;
    else if (all[i] == "--cancel-after" && i + 1 < all.size() && (cancel_after = toolbar_number(all[i + 1]))) ++i;
    else args.push_back(all[i]);
  }
  if (args.size() < 4) return toolbar_usage();
  const std::string& op = args[1];
  auto a = toolbar_number(args[2]), h = toolbar_number(args[3]);
  if (!a || !h) return toolbar_usage();
  std::optional<host::EditorCommand> command;
  std::optional<uint64_t> kind;
  if (op == "format") {
    if (args.size() != 5 || !(kind = toolbar_number(args[4])) || *kind > 255) return toolbar_usage();
  } else if (op == "convert") {
    if (args.size() < 5) return toolbar_usage();
    if (args[4] == "code") command = host::cmd::InsertCodeBlock{args.size() > 5 ? args[5] : ""};
    else if (args[4] == "math" && args.size() == 5) command = host::cmd::InsertMathBlock{};
    else if (args[4] == "diagram" && args.size() == 5) command = host::cmd::InsertDiagram{};
    else return toolbar_usage();
  } else if ((op != "toc" && op != "footnote") || args.size() != 4) {
    return toolbar_usage();
  }

  host::HostHarness harness{std::filesystem::path(args[0])};
  if (!harness.ok()) {
    std::cerr << harness.error() << "\n";
    return 1;
  }
  session_calls::SessionContext ctx = harness.context();
  auto status = session_calls::snapshot(ctx);
  if (!status) {
    std::cerr << host::display_text(status.error()) << "\n";
    return 1;
  }
  framework::CancelToken token;
  uint64_t reads = 0;
  ctx.after_read = [&] {
    if (cancel_after && ++reads == *cancel_after) token.cancel();
  };
  const uint64_t revision = status->revision;
  host::EditResult<host::CommandEdit> result = EditWindowError::range();
  if (op == "format") {
    result = toolbar_global::format_across_windows(ctx, token, revision, *a, *h, static_cast<uint8_t>(*kind));
  } else if (op == "convert") {
    result = toolbar_global::convert_selection(ctx, token, revision, *a, *h, std::move(*command), semantic);
  } else {
    // The line ending in use at the selection, as the host passes it.
    const uint64_t lo = std::min({*a, *h, status->length});
    const uint64_t from = lo >= 4096 ? lo - 4096 : 0;
    auto near = toolbar_global::read_range(harness.context(), revision, from, std::min(lo + 4096, status->length));
    const std::string eol(near ? commands::line_ending_near(*near, lo - from) : "\n");
    result = toolbar_commands::update_toc_and_footnotes(ctx, token, revision, *a, *h, op == "toc" ? 1 : 0, eol);
  }
  Json out = Json::object();
  if (!result) {
    out["error"] = host::display_text(result.error());
    std::cout << out.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
    return 1;
  }
  Json edits = Json::array();
  for (const auto& r : result->edits) edits.push_back(Json{{"start", r.start}, {"end", r.end}, {"text", r.text}});
  out["replacements"] = std::move(edits);
  out["anchor"] = result->after.anchor;
  out["head"] = result->after.head;
  std::cout << out.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
  if (apply) {
    auto text = harness.source(0, UINT64_MAX);
    if (!text) return 1;
    std::string s = *text;
    for (auto it = result->edits.rbegin(); it != result->edits.rend(); ++it)
      s.replace(it->start, it->end - it->start, it->text);
    std::cout << s;
  }
  return 0;
}

const kova::tool::Registration toolbar_reg{
    "toolbar", "toolbar FILE OP A H [ARGS] [--apply] [--cancel-after N]   (whole-document toolbar operations)",
    run_toolbar};

}  // namespace
