// workspace FILE... --script: an offscreen workspace window over the files (a throw-away data
// folder, the blocking pool and the clock run by hand), driven by one command a line on
// standard input; each command answers one JSON line:
//   tab N               activates the N-th tab (from 0)
//   type TEXT           types TEXT into the active document
//   save                saves the active document in place
//   rename OLD NEW      moves OLD to NEW on disk (never over an existing entry), the open
//                       documents following, then the window's rename upkeep
//   remove PATH         deletes PATH on disk, then the window's removal upkeep
//   delete-check PATH   the document check of a delete of PATH, asked every 32 ms of the clock
//                       until it answers ready or refuses (it refuses once 30 s passed)
//   tabs                each tab's path, title and modified flag, and the window title
//   combine MOVED TARGET  puts tab MOVED (index from 0) beside tab TARGET
//   swap N / ungroup N  swaps or splits the pair of tab N
//   lock                toggles the edit lock of the active document
//   pair N M            tabs N and M become one side-by-side pair in place of their groups, as a
//                       restored layout makes them (no combine motion)
//   groups              the groups only; these six answer {"command":…,"groups":[…]}, a group
//                       {"Single":"a.md"} or {"Pair":{"left":…,"right":…,"focused":…,"ratio":…}}
//   strip               the tab strip's entries in strip order: {"entries":[{"title","changed",
//                       "in_library","open"},…]}
//   mini                Kova Mini's toggle, then 800 ms of frames: {"mini":…, "x","y","width",
//                       "height" (the window's frame, logical px), "notice": the text it showed}
//   mini-pin            the Mini bar's pin button: {"pinned":…, "notice":…}
//   mini-hover          the pointer over the Mini bar: {"shown": the bar shows}
//   mini-hold P         Kova Mini's toggle, then the clock a millisecond at a time until the
//                       transition has come P of its way (0 < P < 1), and no further until the
//                       next command: {"progress": the transition's progress (0 main, 1 Mini),
//                       "running", "x","y","width","height", "notice"}
//   shot PATH           the window's picture as a PNG (right after mini-hold, the held frame)
// Options: --language L (interface language, default zh-CN), --theme light|dark, --window-ops
// recording (an X11-like stand-in for the window system, where the offscreen one has none).
#include <QApplication>
#include <QInputMethodEvent>
#include <QMouseEvent>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/app_data.h"
#include "app/settings.h"
#include "i18n/interface_texts.h"
#include "platform/window_ops.h"
#include "themes/catalog.h"
#include "themes/resolve.h"
#include "document_host/document_host.h"
#include "document_session/rename.h"
#include "framework/app.h"
#include "framework/executor.h"
#include "framework/window.h"
#include "popovers/dialogs.h"
#include "explorer_panel/explorer_steps.h"
#include "workspace_panels/mini_mode.h"
#include "workspace/workspace.h"
#include "offscreen_app.h"
#include "tool.h"

namespace {

using namespace kova;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

std::string workspace_json_line(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

class ScriptedWorkspaceWindow {
 public:
  ScriptedWorkspaceWindow(tool::OffscreenApp& offscreen, std::vector<fs::path> files) : offscreen_(offscreen) {
    offscreen_.app.set_blocking(&blocking_);
    dialogs::install_prompt_builder();
    window_ = framework::open_window(framework::WindowOptions{}, [&](framework::Window& w) {
      ws_ = new workspace::Workspace(std::move(files), w);
      return ws_;
    });
    run_for(framework::Millis(1000));
  }
  ~ScriptedWorkspaceWindow() {
    delete window_.data();
    settle();
    offscreen_.app.set_blocking(nullptr);
  }

  workspace::Workspace& ws() { return *ws_; }
  // Set by mini-hold: the next shot takes the frame as it stands, the clock left alone.
  bool transition_held = false;

  void settle() {
    for (int i = 0; i < 10000; ++i) {
      QApplication::processEvents();
      if (blocking_.run_until_idle() + offscreen_.foreground.run_until_idle() == 0) return;
    }
  }
  void run_for(framework::Millis total) {
    settle();
    for (framework::Millis done{0}; done < total; done += framework::Millis(16)) {
      offscreen_.foreground.advance(framework::Millis(16));
      settle();
    }
  }

  // A member by its file name; "Untitled" without a path.
  std::string member_name(uint64_t tab_id) const {
    for (const auto& tab : ws_->tabs_record().tabs) {
      if (tab.tab_id != tab_id || !tab.host) continue;
      const auto& path = tab.host->status().path;
      return path ? fs::path(*path).filename().string() : std::string("Untitled");
    }
    return std::string();
  }
  Json groups() const {
    Json list = Json::array();
    for (const auto& g : ws_->tabs_record().groups) {
      if (g.kind == comparison::ComparisonGroup::Kind::Single) {
        list.push_back({{"Single", member_name(g.left)}});
      } else {
        list.push_back({{"Pair",
                         {{"left", member_name(g.left)},
                          {"right", member_name(g.right)},
                          {"focused", member_name(g.focused)},
                          {"ratio", g.ratio}}}});
      }
    }
    return list;
  }

  Json tabs() const {
    Json list = Json::array();
    for (const auto& tab : ws_->tabs_record().tabs) {
      if (!tab.host) continue;
      const auto& st = tab.host->status();
      list.push_back({{"path", st.path ? Json(*st.path) : Json()},
                      {"title", tab.host->display_title()},
                      {"modified", st.dirty}});
    }
    return list;
  }

 private:
  tool::OffscreenApp& offscreen_;
  framework::ManualExecutor blocking_;
  QPointer<framework::Window> window_;
  workspace::Workspace* ws_ = nullptr;
};

std::string delete_answer_name(explorer_panel::DeleteCheck::Kind kind) {
  switch (kind) {
    case explorer_panel::DeleteCheck::Kind::Ready:
      return "ready";
    case explorer_panel::DeleteCheck::Kind::NotYet:
      return "not-yet";
    case explorer_panel::DeleteCheck::Kind::Refused:
      return "refused";
  }
  return "";
}

Json run_workspace_command(ScriptedWorkspaceWindow& w, tool::OffscreenApp& offscreen, const std::string& line) {
  std::istringstream in(line);
  std::string name;
  in >> name;
  std::string rest;
  std::getline(in, rest);
  if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  Json out{{"command", name}};
  const bool held = std::exchange(w.transition_held, false);
  auto& ws = w.ws();

  auto tab_id_at = [&](const std::string& text) -> std::optional<uint64_t> {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const size_t index = std::stoul(text);
    if (index >= ws.tabs_record().tabs.size()) return std::nullopt;
    return ws.tabs_record().tabs[index].tab_id;
  };
  if (name == "combine" || name == "swap" || name == "ungroup" || name == "lock" || name == "groups" ||
      name == "pair") {
    std::istringstream args(rest);
    std::string first, second;
    args >> first >> second;
    if (name == "combine") {
      const auto moved = tab_id_at(first), target = tab_id_at(second);
      if (!moved || !target) return {{"command", name}, {"error", "usage: combine MOVED TARGET"}};
      ws.pairs().combine_tabs_side_by_side(*moved, *target);
    } else if (name == "swap" || name == "ungroup") {
      const auto tab = tab_id_at(first);
      if (!tab) return {{"command", name}, {"error", "usage: " + name + " N"}};
      ws.pairs().ungroup_comparison(*tab, name == "swap");
    } else if (name == "lock") {
      ws.toggle_edit_lock();
    } else if (name == "pair") {
      const auto left = tab_id_at(first), right = tab_id_at(second);
      if (!left || !right || *left == *right) return {{"command", name}, {"error", "usage: pair N M"}};
      auto& groups = ws.tabs_record().groups;
      size_t at = groups.size();
      for (size_t i = 0; i < groups.size(); ++i)
        if (groups[i].holds(*left) || groups[i].holds(*right)) at = std::min(at, i);
      comparison::detach_tab(groups, *left);
      comparison::detach_tab(groups, *right);
      at = std::min(at, groups.size());
      groups.insert(groups.begin() + static_cast<std::ptrdiff_t>(at),
                    comparison::ComparisonGroup{comparison::ComparisonGroup::Kind::Pair, *left, *right, *left, 0.5f});
      ws.redraw();
    }
    w.run_for(framework::Millis(200));
    out["groups"] = w.groups();
    return out;
  }
  // The notice a step put up, before the next frame hands it to the toast.
  auto notice = [&ws] { return ws.notices_record().notice_secondary ? *ws.notices_record().notice_secondary : ws.notices_record().notice_primary.value_or(""); };
  auto frame_of = [&](Json& j) {
    QWindow* handle = ws.window_handle() ? ws.window_handle()->windowHandle() : nullptr;
    const auto rect = platform::window_ops().frame_rect(handle);
    const double scale = std::max(platform::window_ops().scale(handle), 0.1);
    const platform::PixelRect r = rect.value_or(platform::PixelRect{});
    j["x"] = std::lround(r.left / scale);
    j["y"] = std::lround(r.top / scale);
    j["width"] = std::lround(r.width() / scale);
    j["height"] = std::lround(r.height() / scale);
  };
  if (name == "mini") {
    ws.notices_record().notice_primary.reset();
    ws.notices_record().notice_secondary.reset();
    ws.mini().toggle_mini_mode();
    out["notice"] = notice();
    w.run_for(framework::Millis(800));
    out["mini"] = ws.dialogs_record().mini_mode;
    frame_of(out);
    return out;
  }
  if (name == "mini-hold") {
    char* end = nullptr;
    const double target = std::strtod(rest.c_str(), &end);
    if (rest.empty() || *end != '\0' || !(target > 0 && target < 1))
      return {{"command", name}, {"error", "usage: mini-hold P (0 < P < 1)"}};
    auto session = [&ws]() -> const workspace_mini::MiniSession* {
      const workspace_mini::MiniState* state = ws.mini().mini_state_if_any();
      return state && state->session && state->session->running() ? state->session.get() : nullptr;
    };
    // How far the transition has come: entering runs its progress up, leaving down.
    auto come = [](const workspace_mini::MiniSession& s) {
      return s.native->reverse ? 1.0 - s.native->progress : double(s.native->progress);
    };
    ws.notices_record().notice_primary.reset();
    ws.notices_record().notice_secondary.reset();
    ws.mini().toggle_mini_mode();
    out["notice"] = notice();
    w.settle();
    for (int ms = 0; ms < 2000; ++ms) {
      const auto* s = session();
      if (!s || come(*s) >= target - 1e-6) break;
      offscreen.foreground.advance(framework::Millis(1));
      w.settle();
    }
    const auto* s = session();
    out["running"] = s != nullptr;
    out["progress"] = s ? Json(s->native->progress) : Json();
    out["mini"] = ws.dialogs_record().mini_mode;
    frame_of(out);
    w.transition_held = s != nullptr;
    return out;
  }
  if (name == "mini-pin") {
    if (!ws.mini().mini_bar()) return {{"command", name}, {"error", "not in Mini"}};
    ws.notices_record().notice_primary.reset();
    ws.notices_record().notice_secondary.reset();
    ws.mini().on_mini_bar_event(mini::MiniBarEvent::TogglePin);
    out["notice"] = notice();
    w.run_for(framework::Millis(300));
    out["pinned"] = ws.mini().mini_bar() && ws.mini().mini_bar()->document_state().pinned;
    return out;
  }
  if (name == "mini-hover") {
    // The pointer over the bar's middle: the bar shows.
    auto* bar = ws.mini().mini_bar();
    if (!bar) return {{"command", name}, {"error", "not in Mini"}};
    const QPointF at(bar->width() / 3.0, bar->height() / 2.0);
    QMouseEvent move(QEvent::MouseMove, at, bar->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    w.run_for(framework::Millis(300));
    out["shown"] = bar->controls_visible();
    return out;
  }
  if (name == "shot") {
    if (rest.empty() || !ws.window_handle()) return {{"command", name}, {"error", "usage: shot PATH"}};
    if (held) {
      w.settle();
      w.transition_held = true;  // a second shot holds the same frame
    } else {
      w.run_for(framework::Millis(100));
    }
    if (!ws.window_handle()->grab().save(QString::fromStdString(rest), "PNG"))
      return {{"command", name}, {"error", "cannot write " + rest}};
    out["path"] = rest;
    return out;
  }
  if (name == "tab") {
    const size_t index = std::stoul(rest.empty() ? "0" : rest);
    if (index >= ws.tabs_record().tabs.size()) return {{"command", name}, {"error", "no such tab"}};
    ws.activate_tab(index, ++ws.tabs_record().activation_generation, workspace::ActivateOptions{});
    w.run_for(framework::Millis(200));
    out["active"] = ws.tabs_record().active_tab;
  } else if (name == "type") {
    auto* host = ws.active_document_host();
    if (!host) return {{"command", name}, {"error", "no active document"}};
    QWidget* view = &dynamic_cast<QWidget&>(host->primary());
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromStdString(rest));
    QApplication::sendEvent(view, &commit);
    w.run_for(framework::Millis(400));
    out["revision"] = host->revision();
    out["modified"] = host->status().dirty;
  } else if (name == "save") {
    auto* host = ws.active_document_host();
    if (!host) return {{"command", name}, {"error", "no active document"}};
    ws.save_active_document(host, false);
    w.run_for(framework::Millis(2000));
    out["path"] = host->status().path ? Json(*host->status().path) : Json();
    out["modified"] = host->status().dirty;
  } else if (name == "rename") {
    std::istringstream args(rest);
    std::string from, to;
    args >> from >> to;
    if (from.empty() || to.empty() || !ws.identity().session) return {{"command", name}, {"error", "usage: rename OLD NEW"}};
    const fs::path a = fs::absolute(from), b = fs::absolute(to);
    auto moved = markdown_session::rename_file(*ws.identity().session->service, a, b);
    if (!moved) return {{"command", name}, {"error", moved.message()}};
    ws.upkeep().on_tree_rename_finished({{a, b}}, *moved);
    w.run_for(framework::Millis(200));
    // The session's own record of what to check: its Chinese texts joined as it keeps them.
    std::string warning;
    for (const auto& notice : *moved) warning += (warning.empty() ? "" : "；") + notice.to_zh_cn_text();
    out["warning"] = moved->empty() ? Json() : Json(warning);
    out["notice"] = ws.notices_record().notice_primary ? Json(*ws.notices_record().notice_primary) : Json();
  } else if (name == "remove") {
    const fs::path p = fs::absolute(rest);
    std::error_code ec;
    const bool folder = fs::is_directory(fs::symlink_status(p, ec));
    fs::remove_all(p, ec);
    if (ec) return {{"command", name}, {"error", ec.message()}};
    ws.upkeep().forget_removed_paths(explorer_panel::RemovedPaths{p, {p}, folder});
    w.run_for(framework::Millis(200));
  } else if (name == "delete-check") {
    const fs::path target = fs::absolute(rest);
    explorer_panel::DeleteContext ctx;
    ctx.generation = ws.dialogs_record().generation;
    ctx.target = target;
    if (ws.folder_record().explorer_root) ctx.root = *ws.folder_record().explorer_root;
    const auto started = offscreen.clock.now();
    size_t rounds = 0;
    explorer_panel::DeleteCheck answer;
    for (;;) {
      ++rounds;
      answer = ws.folder_record().explorer_root ? explorer_delete::check_window_documents(ws.explorer_window(), ctx)
                               : ws.explorer_window().check_documents_before_delete(target, *ctx.forced_restores);
      answer = explorer_delete::settle_round_answer(std::move(answer), started, offscreen.clock.now());
      if (answer.kind != explorer_panel::DeleteCheck::Kind::NotYet) break;
      w.run_for(explorer_panel::kDeleteCheckRound);
    }
    out["answer"] = delete_answer_name(answer.kind);
    if (answer.refusal) {
      out["message"] = std::string(answer.refusal->key());
      out["text"] = workspace::Workspace::render_message(*answer.refusal);
    }
    out["rounds"] = rounds;
    out["elapsed_ms"] =
        std::chrono::duration_cast<std::chrono::milliseconds>(offscreen.clock.now() - started).count();
  } else if (name == "strip") {
    Json entries = Json::array();
    for (const auto& entry : ws.tab_strip_steps().group_entries())
      entries.push_back({{"title", entry.title},
                         {"changed", entry.modified},
                         {"in_library", entry.favorite},
                         {"open", entry.first_index.has_value()}});
    return {{"command", name}, {"entries", std::move(entries)}};
  } else if (name == "tabs") {
    out["tabs"] = w.tabs();
    out["active"] = ws.tabs_record().tabs.empty() ? Json() : Json(ws.tabs_record().active_tab);
  } else {
    return {{"command", name}, {"error", "unknown command"}};
  }
  if (name != "tabs") out["tabs"] = w.tabs();
  out["title"] = ws.window_handle() ? ws.window_handle()->windowTitle().toStdString() : std::string();
  return out;
}

int run_workspace_script(const std::vector<std::string>& args) {
  std::vector<fs::path> files;
  bool script = false, styled = false;
  std::string language = "zh-CN", theme_mode = "light", window_ops = "system";
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--script") {
      script = true;
    } else if ((a == "--language" || a == "--theme") && i + 1 < args.size()) {
      (a == "--language" ? language : theme_mode) = args[++i];
      styled = true;
    } else if (a == "--window-ops" && i + 1 < args.size()) {
      window_ops = args[++i];
    } else {
      files.push_back(fs::absolute(a));
    }
  }
  if (!script || (window_ops != "system" && window_ops != "recording")) {
    std::cerr << "usage: kova-tool workspace FILE... --script [--window-ops recording] < commands\n";
    return 2;
  }
  // Never the user's data folder.
  std::string tmpl = (fs::temp_directory_path() / "kova-tool-workspace-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) {
    std::cerr << "cannot create a data folder\n";
    return 1;
  }
  const fs::path data(tmpl);
  ::setenv("KOVA_DATA_DIR", data.c_str(), 1);
  int status = 0;
  {
    tool::OffscreenApp offscreen;
    // Only when asked: the offscreen app's own settings otherwise.
    if (styled) {
      offscreen.app.set_global<Settings>(Settings::from_document(std::nullopt));
      offscreen.app.global<Settings>().set_value("interfaceLanguage", Json(language), false);
      offscreen.app.global<Settings>().set_value("themeMode", Json(theme_mode), false);
      i18n::set_interface_language(language);
      offscreen.app.set_global<Theme>(Theme::builtin_default());
      ThemeCatalog catalog;
      catalog.themes = ThemeCatalog::builtin_themes();
      offscreen.app.set_global<ThemeCatalog>(std::move(catalog));
      theme::resolve_theme(theme_mode == "dark" ? theme::Appearance::Dark : theme::Appearance::Light);
    }
    platform::RecordingWindowOps recording;
    recording.window_kind = platform::WindowKind::Xcb;
    if (window_ops == "recording") platform::set_window_ops(&recording);
    ScriptedWorkspaceWindow window(offscreen, files);
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.empty()) continue;
      Json out;
      try {
        out = run_workspace_command(window, offscreen, line);
      } catch (const std::exception& e) {
        out = {{"command", line}, {"error", e.what()}};
      }
      if (out.contains("error")) status = 1;
      std::cout << workspace_json_line(out) << std::endl;
    }
  }
  platform::set_window_ops(nullptr);
  (void)app_data::remove_tree(data);
  return status;
}

const kova::tool::Registration workspace_reg{"workspace", "FILE... --script  (commands on stdin: tab N, type TEXT, save, "
                                                "rename OLD NEW, remove PATH, delete-check PATH, tabs, combine MOVED TARGET, "
                                                "swap N, ungroup N, lock, pair N M, groups, strip, mini, mini-hold P, mini-pin, "
                                                "mini-hover, "
                                                "shot PATH) [--language L] [--theme light|dark] [--window-ops recording]",
                                             run_workspace_script};

}  // namespace
