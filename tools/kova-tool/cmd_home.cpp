// kova-tool home --data DIR [--visible PATH]...: reads the library of DIR (its first refresh),
// shows an active home screen over it with the PATHs on screen in that order (folder
// shortcuts among them are the visible folders, the others the visible documents), reports
// them after every applied result as the layout pass would, until no read or preview is
// left, and prints one JSON line:
//   {"navigation":[{"path","folder"}...],"grid":[...],"listings":[paths],
//    "previews":[{"path","state":"ready"|"failed","title"}],"targets":[paths],
//    "preview_bytes":N,"listing_bytes":N}
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>

#include "embeds/mermaid_renderer.h"
#include "home/home.h"
#include "library/library.h"
#include "offscreen_app.h"
#include "tool.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using kova::framework::ManualExecutor;

// Starting from array() makes an empty list print as [] rather than null. Each row's two key and
// value pairs become one JSON object.
ordered_json home_rows_json(const std::vector<kova::home::HomeRow>& rows) {
  ordered_json out = ordered_json::array();
  for (const auto& row : rows) out.push_back({{"path", row.path.string()}, {"folder", row.folder}});
  return out;
}

// Exits with 2 for bad arguments, 1 when the library reports a message after its refresh, and 0
// once the home screen's state is printed.
int run_home(const std::vector<std::string>& args) {
  std::vector<fs::path> visible;
  bool data = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--data" && i + 1 < args.size()) {
      // The folder reaches the library only through the environment, so this must run before the
      // application and the library are constructed below. A repeated --data overwrites the
      // earlier one.
      setenv("KOVA_DATA_DIR", args[++i].c_str(), 1);
      data = true;
    } else if (args[i] == "--visible" && i + 1 < args.size()) {
      visible.emplace_back(args[++i]);
    } else {
      // Clearing the flag sends an unknown argument, or an option without its value, to the usage
      // text even when --data was already read: "--data D --visible" ends here.
      data = false;
      break;
    }
  }
  if (!data) {
    std::cerr << "usage: kova-tool home --data DIR [--visible PATH]...\n";
    return 2;
  }
  kova::tool::OffscreenApp offscreen;
  kova::embeds::install_mermaid_renderer();
  ManualExecutor pool(&offscreen.clock);
  ManualExecutor& fg = offscreen.foreground;
  // Work on either executor may queue more on the other, so the two are run in turn until a whole
  // round runs nothing.
  const auto drain = [&] {
    size_t ran = 0;
    for (;;) {
      size_t step = fg.run_until_idle();
      step += pool.run_until_idle();
      if (step == 0) return ran;
      ran += step;
    }
  };

  auto library = std::make_shared<kova::library::Library>(&kova::library::run_request, pool, fg);
  library->enqueue_request({.kind = kova::library::LibraryRequest::Kind::Refresh});
  drain();
  // The refresh has to be drained before this check and before the snapshot is used below, since
  // its jobs run only when the executors are pumped.
  if (library->message()) {
    // The error goes to standard output as JSON, like a normal result. The replace handler matters
    // for text that is not valid UTF-8, on which dump() would otherwise throw.
    std::cout << ordered_json{{"error", std::string(library->message()->key())},
                              {"text", library->message()->to_zh_cn_text()}}
                     .dump(-1, ' ', false, ordered_json::error_handler_t::replace)
              << "\n";
    return 1;
  }

  kova::home::Home home(library, true, pool, fg);
  home.set_reduce_motion_override(true);
  std::vector<fs::path> folders, documents;
  for (const auto& path : visible) {
    const auto& shortcuts = library->snapshot()->folders;
    // The match is on the path as spelled: with a shortcut "/a/b", the argument "/a/b/" is not
    // equal and counts as a document. Each list keeps the order of the arguments.
    const bool folder = std::any_of(shortcuts.begin(), shortcuts.end(), [&](const auto& e) { return e.path == path; });
    (folder ? folders : documents).push_back(path);
  }
  // One layout pass after every applied result, one job at a time.
  for (int round = 0; round < 100000; ++round) {
    // The visible items are reported again in every round, because results applied in the previous
    // one may have changed what the home screen shows or wants to read.
    home.apply_visible_items(folders, documents);
    size_t ran = fg.run_until_idle();
    if (pool.pending()) {
      pool.run_until_idle();
      ran += fg.run_until_idle();
      // Counts the pool's turn itself, so a round whose pool work queued nothing on the foreground
      // still has ran at 1 and is followed by another layout pass.
      ++ran;
    }
    // Stopping needs both a round that ran nothing and a home screen with no work outstanding. If
    // that never happens, the round limit ends the loop and the state reached so far is printed.
    if (ran == 0 && home.idle()) break;
  }

  ordered_json out;
  out["navigation"] = home_rows_json(*home.browser().navigation_rows);
  out["grid"] = home_rows_json(*home.browser().grid_rows);
  std::vector<std::string> listings;
  for (const auto& [path, listing] : home.browser().listings) listings.push_back(path.string());
  // Listings and previews are sorted by path so that the output does not depend on the container's
  // iteration order. Rows and targets keep the order the home screen gives them.
  std::sort(listings.begin(), listings.end());
  out["listings"] = listings;
  // Holds pointers to the entries instead of copies, so nothing may run on the executors until the
  // loop below has used them.
  std::vector<std::pair<std::string, const kova::home::PreviewEntry*>> previews;
  for (const auto& [path, entry] : home.previews()) previews.emplace_back(path.string(), &entry);
  std::sort(previews.begin(), previews.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  ordered_json shown = ordered_json::array();
  for (const auto& [path, entry] : previews) {
    ordered_json p{{"path", path}};
    if (const auto* ready = std::get_if<kova::home::PreviewEntry::Ready>(&entry->state)) {
      p["state"] = "ready";
      p["title"] = *ready->title;
    } else {
      p["state"] = "failed";
      p["title"] = "";
      // Every state other than Ready is taken to hold a message; std::get throws if the entry
      // holds anything else.
      p["error"] = std::string(std::get<kova::LocalizedMessage>(entry->state).key());
    }
    shown.push_back(std::move(p));
  }
  out["previews"] = std::move(shown);
  ordered_json targets = ordered_json::array();
  for (const auto& t : home.preview_targets()) targets.push_back(t.string());
  out["targets"] = std::move(targets);
  out["preview_bytes"] = home.preview_bytes();
  out["listing_bytes"] = home.browser().listing_bytes;
  std::cout << out.dump(-1, ' ', false, ordered_json::error_handler_t::replace) << "\n";
  return 0;
}

const kova::tool::Registration home_reg{"home",
                                   "home --data DIR [--visible PATH]...   the home screen's rows, listings and previews",
                                   run_home};

}  // namespace
