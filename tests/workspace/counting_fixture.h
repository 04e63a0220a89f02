// Workspace windows whose documents open through counting stand-in sessions: each test ends
// with every session it opened closed again.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "session_stand_in.h"
#include "temp_dir.h"
#include "workspace_fixture.h"

namespace kova::test {

class CountingFixture : public WorkspaceFixture {
 protected:
  void SetUp() override {
    WorkspaceFixture::SetUp();
    sessions_ = std::make_shared<workspace::stand_in::CountingSessions>();
    use_sessions(sessions_);
  }
  void TearDown() override {
    close_all();
    // Dropped, cancelled, failed and replaced opens included: nothing stays open.
    EXPECT_EQ(sessions_->opens(), sessions_->closes());
    EXPECT_TRUE(sessions_->open_documents().empty());
    WorkspaceFixture::TearDown();
  }

  // The stand-in's documents are not in the session service, so a host's own reads of its
  // document fail and its notice says so: a test of what a later step shows starts without it.
  static void forget_notices(workspace::Workspace* ws) {
    ws->notices_record().notice_secondary.reset();
    ws->forget_shown_notice();
  }

  // A document whose text is its name as a heading.
  std::filesystem::path file(const std::string& name) { return dir_.write(name, "# " + name + "\n"); }

  // A window with the named documents open, the last one active.
  workspace::Workspace* window_with(const std::vector<std::string>& names) {
    std::vector<std::filesystem::path> paths;
    for (const auto& n : names) paths.push_back(file(n));
    auto* ws = open(paths);
    settle();
    EXPECT_EQ(ws->tabs_record().tabs.size(), names.size());
    return ws;
  }

  std::shared_ptr<workspace::stand_in::CountingSessions> sessions_;
  TempDir dir_{"kova-workspace"};
};

// Tab titles in strip order, the active one marked with a star.
inline std::vector<std::string> strip_of(workspace::Workspace* ws) {
  std::vector<std::string> out;

  for (const auto& group : ws->tabs_record().groups) {
    for (size_t i = 0; i < ws->tabs_record().tabs.size(); ++i) {
      if (ws->tabs_record().tabs[i].tab_id != group.current_tab()) continue;
      out.push_back(ws->tabs_record().tabs[i].host->display_title() + (!ws->tabs_record().home_shown && i == ws->tabs_record().active_tab ? "*" : ""));
    }
    // A group restored from a layout and not opened yet, by its saved name.
    if (auto it = ws->layout_restore_state().restore_pending.find(group.current_tab()); it != ws->layout_restore_state().restore_pending.end())
      out.push_back((it->second.path ? it->second.path->filename().string() : std::string("untitled")) + " (pending)");
  }
  return out;
}

}  // namespace kova::test
