// kova-tool library [--data DIR] [--now MS]: one command a line on standard input, each run
// as one library request job (its own connection and transaction) on
// DIR/document-library.sqlite3; DIR is also the folder of the legacy config.json:
//   open P | saved P | folder P | fav P on|off [folder] | remove P doc|folder | clear |
//   clear-recent | refresh | normalize (a refresh) | remap FROM TO | prune P [all] |
//   move PARENT ITEM [before A|after A] [visible a,b] | thumb-put P FP FILE | thumb-get P FP |
//   snapshot
// A word that starts with a double quote is a JSON string ("" is the empty path, the home
// root of move); after open, saved and folder the rest of the line is the path as it stands.
// One JSON line per command: {"ok":true,...} or {"error":KEY,"text":zh-CN text}; a refresh
// whose legacy import failed answers {"ok":true,"warning":"home.legacyFailed","text":...}; a
// request that found the file damaged answers {"ok":true,"warning":"home.setAside","text":...,
// "kept":PATH}; a failed request whose file can still be read adds "readable":[rows], and
// snapshot on such a file answers its rows with "read_only":true and "notice".
// snapshot reads the whole library in one transaction and writes nothing. Exit 1 when any
// command failed.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "library/library.h"
#include "tool.h"

namespace {

namespace lib = kova::library;
using nlohmann::json;

std::string lib_json_line(const json& j) {
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The words of a command line: blank-separated, or JSON strings.
std::optional<std::vector<std::string>> lib_words(std::string_view line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    if (line[i] == '"') {
      // The shortest prefix that parses as a JSON string.
      std::size_t j = i + 1;
      for (; j < line.size(); ++j) {
        if (line[j] == '\\') {
          ++j;
        } else if (line[j] == '"') {
          break;
        }
      }
      if (j >= line.size()) return std::nullopt;
      try {
        out.push_back(json::parse(line.substr(i, j - i + 1)).get<std::string>());
      } catch (const json::exception&) {
        return std::nullopt;
      }
      i = j + 1;
    } else {
      std::size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
      out.emplace_back(line.substr(i, j - i));
      i = j;
    }
  }
  return out;
}

std::vector<std::filesystem::path> lib_list(const std::string& word) {
  std::vector<std::filesystem::path> out;
  if (!word.empty() && word[0] == '[') {
    for (const auto& s : json::parse(word).get<std::vector<std::string>>()) out.emplace_back(s);
    return out;
  }
  std::size_t i = 0;
  while (i <= word.size()) {
    const std::size_t j = std::min(word.find(',', i), word.size());
    if (j > i) out.emplace_back(word.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

json lib_failure(const kova::LocalizedMessage& m) {
  return json{{"error", std::string(m.key())}, {"text", m.to_zh_cn_text()}};
}

json lib_snapshot_json(const lib::LibrarySnapshot& snap) {
  json rows = json::array();
  for (const auto& [entry, folder] : lib::ordered_entries(snap)) {
    rows.push_back({{"path", entry->path.native()}, {"folder", folder}, {"opened", entry->opened}});
  }
  json favorites = json::array();
  for (const auto& f : snap.favorites) {
    favorites.push_back({{"path", f.path.native()}, {"added", f.added}, {"folder", f.folder}});
  }
  json order = json::object();
  for (const auto& [parent, children] : snap.order()) {
    json list = json::array();
    for (const auto& c : children) list.push_back(c.native());
    order[parent] = list;
  }
  return json{{"ok", true},
              {"home_order_saved", snap.home_order_saved()},
              {"home_order_stamp", snap.home_order_stamp()},
              {"rows", rows},
              {"favorites", favorites},
              {"tree_order", order}};
}

json lib_usage(std::string_view text) {
  return json{{"error", "usage"}, {"text", std::string(text)}};
}

// One command line as one request.
json lib_run_line(const std::string& line) {
  const std::size_t blank = line.find(' ');
  const std::string verb = line.substr(0, blank);
  const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
  if (verb == "thumb-put" || verb == "thumb-get") {
    auto w = lib_words(rest);
    if (!w || w->size() != (verb == "thumb-put" ? 3u : 2u))
      return lib_usage(verb + " P FP" + (verb == "thumb-put" ? " FILE" : ""));
    if (verb == "thumb-put") {
      std::ifstream in((*w)[2], std::ios::binary);
      if (!in) return lib_usage("cannot read " + (*w)[2]);
      const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      auto stored = lib::store_thumbnail((*w)[0], (*w)[1], png);
      if (!stored) return json{{"error", "app.raw"}, {"text", stored.error()}};
      return json{{"ok", true}};
    }
    auto loaded = lib::load_thumbnail((*w)[0], (*w)[1]);
    if (!loaded) return json{{"error", "app.raw"}, {"text", loaded.error()}};
    if (!*loaded) return json{{"ok", true}, {"found", false}};
    return json{{"ok", true}, {"found", true}, {"bytes", (*loaded)->size()}};
  }

  using Kind = lib::LibraryRequest::Kind;
  lib::LibraryRequest request;
  auto single_path = [&]() -> std::string {
    if (!rest.empty() && rest[0] == '"') {
      if (auto w = lib_words(rest); w && w->size() == 1) return (*w)[0];
    }
    return rest;
  };
  auto w = lib_words(rest);
  if (!w) return lib_usage("unclosed or invalid JSON string");
  const auto& a = *w;
  if (verb == "open" || verb == "saved" || verb == "folder") {
    request.path = single_path();
    request.kind = verb == "open"    ? Kind::RecordOpened
                   : verb == "saved" ? Kind::RecordSaved
                                     : Kind::AddFolderShortcut;
  } else if (verb == "fav") {
    if (a.size() < 2 || a.size() > 3 || (a[1] != "on" && a[1] != "off") ||
        (a.size() == 3 && a[2] != "folder"))
      return lib_usage("fav P on|off [folder]");
    request = {.kind = a.size() == 3 ? Kind::SetFolderFavorite : Kind::SetDocumentFavorite,
               .path = a[0],
               .favorite = a[1] == "on"};
  } else if (verb == "remove") {
    if (a.size() != 2 || (a[1] != "doc" && a[1] != "folder")) return lib_usage("remove P doc|folder");
    request = {.kind = Kind::RemoveEntry, .path = a[0], .folder = a[1] == "folder"};
  } else if (verb == "clear" && a.empty()) {
    request.kind = Kind::ClearEntries;
  } else if (verb == "clear-recent" && a.empty()) {
    request.kind = Kind::ClearRecentDocuments;
  } else if (verb == "snapshot" && a.empty()) {
    // A read, not a request: it writes nothing, so readers in several processes never wait
    // for each other's write lock.
    auto snap = lib::run_in_request([](lib::Db&) { return lib::LibResult<void>(); });
    if (!snap) {
      // A file that cannot be written is still read.
      if (auto readable = lib::read_snapshot()) {
        json out = lib_snapshot_json(*readable);
        out["read_only"] = true;
        out["notice"] = snap.error().to_zh_cn_text();
        return out;
      }
      return lib_failure(snap.error());
    }
    return lib_snapshot_json(*snap);
  } else if ((verb == "normalize" || verb == "refresh") && a.empty()) {
    // A Refresh changes nothing but path forms and the one-off legacy import.
    request.kind = Kind::Refresh;
  } else if (verb == "remap") {
    if (a.size() != 2) return lib_usage("remap FROM TO");
    request = {.kind = Kind::RemapMovedPaths, .moves = {lib::PathMove{a[0], a[1]}}};
  } else if (verb == "prune") {
    if (a.empty() || a.size() > 2 || (a.size() == 2 && a[1] != "all")) return lib_usage("prune P [all]");
    request = {.kind = Kind::PruneFavorites, .path = a[0], .remove_all = a.size() == 2};
  } else if (verb == "move") {
    if (a.size() < 2) return lib_usage("move PARENT ITEM [before A|after A] [visible a,b]");
    lib::OrderMove move;
    move.parent = a[0];
    move.item = a[1];
    for (std::size_t i = 2; i < a.size(); i += 2) {
      if (i + 1 >= a.size()) return lib_usage("move PARENT ITEM [before A|after A] [visible a,b]");
      if (a[i] == "before") {
        move.before = a[i + 1];
      } else if (a[i] == "after") {
        move.after = a[i + 1];
      } else if (a[i] == "visible") {
        try {
          move.visible = lib_list(a[i + 1]);
        } catch (const json::exception& e) {
          return lib_usage(e.what());
        }
      } else {
        return lib_usage("move PARENT ITEM [before A|after A] [visible a,b]");
      }
    }
    request = {.kind = Kind::MoveInOrder, .order = std::move(move)};
  } else {
    return lib_usage("unknown command: " + line);
  }
  auto done = lib::run_request(std::move(request));
  if (!done.ok()) {
    json out = lib_failure(*done.failure);
    if (done.readable) out["readable"] = lib_snapshot_json(*done.readable)["rows"];
    return out;
  }
  json out{{"ok", true}};
  if (done.warning) {
    out["warning"] = std::string(done.warning->key());
    out["text"] = done.warning->to_zh_cn_text();
  }
  if (done.set_aside) out["kept"] = done.set_aside->native();
  return out;
}

int run_library(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--data" && i + 1 < args.size()) {
      setenv("KOVA_DATA_DIR", args[++i].c_str(), 1);
    } else if (args[i] == "--now" && i + 1 < args.size()) {
      char* end = nullptr;
      const long long ms = std::strtoll(args[++i].c_str(), &end, 10);
      if (!end || *end != '\0') {
        std::cerr << "--now takes milliseconds\n";
        return 2;
      }
      lib::set_fixed_clock(ms);
    } else {
      std::cerr << "usage: kova-tool library [--data DIR] [--now MS] < commands\n";
      return 2;
    }
  }
  bool failed = false;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const json out = lib_run_line(line);
    failed = failed || out.contains("error");
    if (out.contains("warning") && out.size() == (out.contains("kept") ? 4u : 3u)) {
      // The warning line keeps its fields in reading order.
      nlohmann::ordered_json warned{{"ok", true}, {"warning", out["warning"]}, {"text", out["text"]}};
      if (out.contains("kept")) warned["kept"] = out["kept"];
      std::cout << warned.dump(-1, ' ', false, json::error_handler_t::replace) << '\n' << std::flush;
    } else {
      std::cout << lib_json_line(out) << '\n' << std::flush;
    }
  }
  return failed ? 1 : 0;
}

const kova::tool::Registration library_reg{
    "library",
    "library [--data DIR] [--now MS]   document library commands from standard input, one JSON line each",
    run_library};

}  // namespace
