// kova-tool update fetch [latest|running] [--version V] [source flags]: fetches one release as the
//   update check does and prints the record as kept, or {"error": KEY, "text": EN_US_TEXT} and
//   exits 1 ("[Update]" lines go to standard error).
// kova-tool update check --data DIR [--automatic] [--version V] [source flags]: the update check's
//   decision on DIR/config.json without a window, writing the settings it writes; prints
//   {"fetched": "latest"|"running"|null, "outcome": ..., "tag": ...}.
// Source flags: --api ORIGIN, --web ORIGIN, --owner NAME, --mirror BASE (each over the build's
// defaults and KOVA_UPDATE_SOURCE; https, or http on 127.0.0.1 only).
#include <QWidget>

#include <cstdlib>
#include <iostream>

#include <nlohmann/json.hpp>

#include "app/settings.h"
#include "i18n/i18n_message.h"
#include "offscreen_app.h"
#include "shell/release_metadata.h"
#include "shell/update_check.h"
#include "tool.h"

namespace {

using Json = nlohmann::ordered_json;
namespace updates = kova::updates;

void print(const Json& line) { std::cout << line.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n"; }

Json optional_text(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

Json release_json(const kova::records::Release& r) {
  Json assets = Json::array();
  for (const auto& a : r.assets) {
    assets.push_back(Json{{"name", a.name}, {"browser_download_url", a.browser_download_url}, {"size", a.size},
                          {"digest", optional_text(a.digest)}});
  }
  return Json{{"tag_name", r.tag_name}, {"html_url", r.html_url}, {"body", optional_text(r.body)},
              {"published_at", optional_text(r.published_at)}, {"assets", assets}};
}

Json error_json(const kova::LocalizedMessage& m) {
  return Json{{"error", std::string(m.key())}, {"text", kova::i18n_message::render(m, "en-US")}};
}

struct Args {
  std::string which = "latest";
  std::optional<std::string> data;
  bool automatic = false;
  updates::FetchOptions options;
};

// A refused value is a usage error (exit 2).
std::optional<std::string> parse(const std::vector<std::string>& args, std::size_t from, Args& out) {
  Json source = Json::object();
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (a == "latest" || a == "running") {
      out.which = a;
    } else if (a == "--automatic") {
      out.automatic = true;
    } else if (a == "--version" || a == "--data" || a == "--api" || a == "--web" || a == "--owner" || a == "--mirror") {
      auto v = value();
      if (!v) return a + " needs a value";
      if (a == "--version") out.options.version = *v;
      else if (a == "--data") out.data = *v;
      else source[a.substr(2)] = *v;
    } else {
      return "unknown argument " + a;
    }
  }
  if (!source.empty()) {
    // The flags go over the source in effect, with the same checks as KOVA_UPDATE_SOURCE.
    const auto& base = updates::active_source();
    Json merged = {{"api", base.api}, {"web", base.web}, {"owner", base.owner}, {"mirror", base.mirror},
                   {"mirrorId", base.mirror_id}, {"assets", base.assets}};
    for (const auto& [k, v] : source.items()) merged[k] = v;
    auto parsed = updates::source_from_json(merged.dump());
    if (auto* error = std::get_if<std::string>(&parsed)) return *error;
    out.options.source = std::get<updates::UpdateSource>(parsed);
  }
  return std::nullopt;
}

int run_fetch(const Args& a) {
  const std::string url = a.which == "running" ? updates::running_release_url(a.options.source, a.options.version)
                                               : updates::latest_release_url(a.options.source);
  auto result = updates::release_fetch_task(a.options, url);
  if (auto* m = std::get_if<kova::LocalizedMessage>(&result)) {
    print(error_json(*m));
    return 1;
  }
  print(release_json(std::get<kova::records::Release>(result)));
  return 0;
}

int run_check(const Args& a) {
  if (!a.data) {
    std::cerr << "update check needs --data DIR\n";
    return 2;
  }
  setenv("KOVA_DATA_DIR", a.data->c_str(), 1);
  kova::tool::OffscreenApp offscreen;
  auto& settings = offscreen.app.set_global<kova::Settings>(kova::Settings::load());
  updates::check_config().options = a.options;
  Json line = {{"fetched", nullptr}, {"outcome", "none"}, {"tag", nullptr}};
  const kova::Json enabled = settings.value("softwareUpdateAutoCheckEnabled");
  if (a.automatic && !(enabled.is_boolean() && enabled.get<bool>())) {
    print(line);
    return 0;
  }
  const bool notes = a.automatic && updates::notes_wanted(settings.value("nativeReleaseNotesVersion"), a.options.version);
  line["fetched"] = notes ? "running" : "latest";
  auto result = updates::release_fetch_task(a.options, updates::check_address(notes));
  if (auto* release = std::get_if<kova::records::Release>(&result)) line["tag"] = release->tag_name;
  if (auto* m = std::get_if<kova::LocalizedMessage>(&result)) line.update(error_json(*m));
  QWidget window;
  line["outcome"] = std::string(updates::outcome_name(updates::handle_check_result(&window, std::move(result), a.automatic, notes)));
  print(line);
  return 0;
}

int run_update(const std::vector<std::string>& args) {
  const char* usage =
      "usage: kova-tool update fetch [latest|running] [--version V] [--api O] [--web O] [--owner N] [--mirror B]\n"
      "       kova-tool update check --data DIR [--automatic] [--version V] [--api O] [--web O] [--owner N] [--mirror B]\n";
  if (args.empty() || (args[0] != "fetch" && args[0] != "check")) {
    std::cerr << usage;
    return 2;
  }
  Args a;
  if (auto error = parse(args, 1, a)) {
    std::cerr << *error << "\n" << usage;
    return 2;
  }
  return args[0] == "fetch" ? run_fetch(a) : run_check(a);
}

const kova::tool::Registration update_reg{"update", "fetch|check: release metadata and the update check", run_update};

}  // namespace
