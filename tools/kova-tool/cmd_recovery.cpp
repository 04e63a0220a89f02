// recovery scan --root DIR --own NAME: the drafts that ended sessions under DIR left behind
// (DIR/NAME, the caller's own session folder, is left out), claimed and their caches swept as at
// start; with DIR named "kova-sessions" the earlier generation's drafts of its parent too. One
// JSON line per entry, newest first:
//   {"session":KEY,"root":DIR,"path":FILE|null,"verified":B,"conflict":B,"legacy":TITLE|null,"modified_ms":N}
// recovery discard --root DIR --session KEY: lists as scan does, then discards the entry KEY and
// prints {"discarded":KEY}.
// A failure prints {"error":{"code":C,"message":M}} and ends with exit status 1.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "document_session/recovery_catalogue.h"
#include "tool.h"

namespace kova::tool::recovery_command {

namespace fs = std::filesystem;
namespace ms = kova::markdown_session;
using Json = nlohmann::ordered_json;

int fail(const std::string& code, const std::string& message) {
  std::cout << Json{{"error", {{"code", code}, {"message", message}}}}.dump() << "\n";
  return 1;
}

Json entry_line(const ms::RecoveryEntry& e) {
  const auto ms_since_epoch =
      std::chrono::duration_cast<std::chrono::milliseconds>(e.modified.time_since_epoch()).count();
  return Json{{"session", e.folder_name},
              {"root", e.session_folder.string()},
              {"path", e.document_path ? Json(e.document_path->string()) : Json(nullptr)},
              {"verified", e.verified},
              {"conflict", e.disk_known},
              {"legacy", e.legacy_draft ? Json(e.legacy_draft->title) : Json(nullptr)},
              {"modified_ms", ms_since_epoch}};
}

// --name value pairs; false on anything else.
bool parse_options(const std::vector<std::string>& args, size_t from, std::map<std::string, std::string>& out) {
  for (size_t i = from; i < args.size(); i += 2) {
    if (i + 1 >= args.size() || !args[i].starts_with("--")) return false;
    out[args[i].substr(2)] = args[i + 1];
  }
  return true;
}

int run(const std::vector<std::string>& args) {
  std::map<std::string, std::string> opt;
  if (args.empty() || !parse_options(args, 1, opt) || !opt.count("root")) {
    return fail("usage", "recovery scan --root DIR --own NAME | recovery discard --root DIR --session KEY");
  }
  const fs::path root = opt["root"];
  // The own folder only names what the scan leaves out; it is never made.
  const fs::path own = root / (opt.count("own") ? opt["own"] : std::string("0-0"));
  std::atomic<bool> cancel{false};
  auto listing = ms::list_recovery_root(root, own, cancel);
  if (!listing) return fail(listing.error().code, listing.error().message);
  if (args[0] == "scan") {
    for (const auto& e : listing->found) std::cout << entry_line(e).dump() << "\n";
    if (listing->legacy_note) std::cerr << "[Recovery] " << *listing->legacy_note << "\n";
    return 0;
  }
  if (args[0] == "discard" && opt.count("session")) {
    const std::string& key = opt["session"];
    for (const auto& e : listing->found) {
      if (e.folder_name != key) continue;
      if (auto r = kova::legacy_records::discard_entry(e); !r) return fail("recovery-dismiss", r.message());
      std::cout << Json{{"discarded", key}}.dump() << "\n";
      return 0;
    }
    return fail("recovery-missing", "no listed draft " + key);
  }
  return fail("usage", "recovery scan --root DIR --own NAME | recovery discard --root DIR --session KEY");
}

const kova::tool::Registration recovery_reg{"recovery",
                                   "recovery scan --root DIR --own NAME | recovery discard --root DIR --session KEY",
                                   run};

}  // namespace kova::tool::recovery_command
