// kova-tool update fetch [latest|running] [--version V] [source flags]: fetches one release as the
//   update check does and prints the record as kept, or {"error": KEY, "text": EN_US_TEXT} and
//   exits 1 ("[Update]" lines go to standard error).
// kova-tool update check --data DIR [--automatic] [--version V] [source flags]: the update check's
//   decision on DIR/config.json without a window, writing the settings it writes; prints
//   {"fetched": "latest"|"running"|null, "outcome": ..., "tag": ...}.
// kova-tool update download RELEASE.json --data DIR [--hold] [--version V] [--trust-key HEX]
//   [--stall-ms N] [source flags]: checks the release for this platform and downloads its file into
//   DIR's update cache as the app does, printing {"progress": N} per forwarded step, then
//   {"ok": PATH, "source": "official"|MIRROR_ID} or an error (exit 1). --hold keeps the verified
//   file until standard input ends, then drops it. Nothing downloaded is run.
// kova-tool update verify FILE --sha256 HEX --sig FILE --version V --name N [--trust-key HEX]:
//   the digest and signature checks of a local file; {"ok": FILE} or an error (exit 1).
// --trust-key (a raw Ed25519 public key in hex) exists in this tool only; kova always uses the
// key compiled into it.
// Source flags: --api ORIGIN, --web ORIGIN, --owner NAME, --mirror BASE (each over the build's
// defaults and KOVA_UPDATE_SOURCE; https, or http on 127.0.0.1 only).
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include <nlohmann/json.hpp>

#include "app/settings.h"
#include "i18n/i18n_message.h"
#include "offscreen_app.h"
#include "platform/files.h"
#include "records/api.h"
#include "shell/installer.h"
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
  bool hold = false;
  std::vector<std::string> positional;
  std::optional<std::string> trust_key, sha256, sig, name;
  std::optional<long> stall_ms;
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
    } else if (a == "--hold") {
      out.hold = true;
    } else if (a == "--trust-key" || a == "--sha256" || a == "--sig" || a == "--name" || a == "--stall-ms" ||
               a == "--mirror-id" || a == "--assets") {
      auto v = value();
      if (!v) return a + " needs a value";
      if (a == "--trust-key") out.trust_key = *v;
      else if (a == "--sha256") out.sha256 = *v;
      else if (a == "--sig") out.sig = *v;
      else if (a == "--name") out.name = *v;
      else if (a == "--mirror-id") source["mirrorId"] = *v;
      else if (a == "--assets") {
        Json list = Json::array();
        for (std::size_t from = 0; from <= v->size();) {
          const auto comma = std::min(v->find(',', from), v->size());
          list.push_back(v->substr(from, comma - from));
          from = comma + 1;
        }
        source["assets"] = list;
      }
      else {
        char* end = nullptr;
        const long ms = std::strtol(v->c_str(), &end, 10);
        if (!end || *end || ms < 0) return "--stall-ms needs a number";
        out.stall_ms = ms;
      }
    } else if (!a.starts_with("--")) {
      out.positional.push_back(a);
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

// The trusted key: --trust-key when given, else the build's.
std::optional<std::string> trusted_key(const Args& a) {
  if (!a.trust_key) return kova::installer::builtin_public_key();
  return kova::installer::decode_key_hex(*a.trust_key);
}

int run_download(const Args& a) {
  namespace installer = kova::installer;
  if (!a.data || a.positional.size() != 1) {
    std::cerr << "update download needs RELEASE.json and --data DIR\n";
    return 2;
  }
  const auto key = trusted_key(a);
  if (!key) {
    std::cerr << "--trust-key needs 64 hex digits\n";
    return 2;
  }
  auto text = kova::platform::read_file(a.positional[0]);
  if (!text) {
    print(error_json(kova::LocalizedMessage::raw(text.error().message)));
    return 1;
  }
  auto release = kova::records::from_json<kova::records::Release>(*text);
  if (!release) {
    print(error_json(kova::LocalizedMessage::raw(release.message())));
    return 1;
  }
  auto checked = installer::check_release(*release, a.options.source, a.options.version);
  if (auto* m = std::get_if<kova::LocalizedMessage>(&checked)) {
    print(error_json(*m));
    return 1;
  }
  installer::DownloadOptions options;
  options.source = a.options.source;
  options.version = a.options.version;
  options.public_key = *key;
  if (a.stall_ms) options.stall = std::chrono::milliseconds(*a.stall_ms);
  auto control = installer::DownloadControl::create();
  auto result = installer::download_verified(
      std::get<installer::InstallTarget>(checked), control,
      [](std::uint8_t percent) {
        print(Json{{"progress", percent}});
        std::cout.flush();
      },
      options, std::filesystem::path(*a.data));
  if (auto* m = std::get_if<kova::LocalizedMessage>(&result)) {
    print(error_json(*m));
    return 1;
  }
  auto& verified = std::get<kova::updates::VerifiedInstaller>(result);
  const bool official = verified.path().filename() == installer::cache_file_name("official");
  print(Json{{"ok", verified.path().string()}, {"source", official ? std::string("official") : options.source.mirror_id}});
  std::cout.flush();
  if (a.hold) {
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
  }
  return 0;  // the verified file goes with `result`
}

int run_verify(const Args& a) {
  namespace installer = kova::installer;
  if (a.positional.size() != 1 || !a.sha256 || !a.sig || !a.name) {
    std::cerr << "update verify needs FILE --sha256 HEX --sig FILE --version V --name N\n";
    return 2;
  }
  const auto key = trusted_key(a);
  const auto expected = installer::decode_key_hex(*a.sha256);
  if (!key || !expected) {
    std::cerr << "--sha256 and --trust-key need 64 hex digits\n";
    return 2;
  }
  std::array<std::uint8_t, 32> digest{};
  std::copy(expected->begin(), expected->end(), digest.begin());
  const auto actual = installer::sha256_file(a.positional[0]);
  if (!actual || *actual != digest) {
    print(error_json(kova::LocalizedMessage::make("installer.digestFailed")));
    return 1;
  }
  auto signature = kova::platform::read_file(*a.sig);
  if (!signature || signature->size() > installer::kMaxSignatureBytes ||
      !installer::signature_valid(*key, installer::signed_message(*a.name, a.options.version, digest), *signature)) {
    print(error_json(kova::LocalizedMessage::make("installer.signatureFailed")));
    return 1;
  }
  print(Json{{"ok", a.positional[0]}});
  return 0;
}

int run_update(const std::vector<std::string>& args) {
  const char* usage =
      "usage: kova-tool update fetch [latest|running] [--version V] [--api O] [--web O] [--owner N] [--mirror B]\n"
      "       kova-tool update check --data DIR [--automatic] [--version V] [--api O] [--web O] [--owner N] [--mirror B]\n"
      "       kova-tool update download RELEASE.json --data DIR [--hold] [--version V] [--trust-key HEX] [--stall-ms N]\n"
      "                [--api O] [--web O] [--owner N] [--mirror B] [--mirror-id ID] [--assets O,...]\n"
      "       kova-tool update verify FILE --sha256 HEX --sig FILE --version V --name N [--trust-key HEX]\n";
  static const std::vector<std::string> commands = {"fetch", "check", "download", "verify"};
  if (args.empty() || std::find(commands.begin(), commands.end(), args[0]) == commands.end()) {
    std::cerr << usage;
    return 2;
  }
  Args a;
  if (auto error = parse(args, 1, a)) {
    std::cerr << *error << "\n" << usage;
    return 2;
  }
  if (args[0] == "download") return run_download(a);
  if (args[0] == "verify") return run_verify(a);
  if (!a.positional.empty()) {
    std::cerr << "unknown argument " << a.positional[0] << "\n" << usage;
    return 2;
  }
  return args[0] == "fetch" ? run_fetch(a) : run_check(a);
}

const kova::tool::Registration update_reg{"update", "fetch|check|download|verify: release metadata, the update check and the verified download", run_update};

}  // namespace
