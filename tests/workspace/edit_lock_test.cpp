// The edit lock on documents opened in the session service itself (so the read-only flag is
// really set): what a lock resumed after a composition still acts on, and what locking ends.
#include <gtest/gtest.h>

#include <functional>

#include "document_host/document_host.h"
#include "drivers.h"
#include "editor_view/kova_mark.h"
#include "framework/dispatch.h"
#include "framework/window.h"
#include "temp_dir.h"
#include "workspace/workspace.h"
#include "workspace_fixture.h"

using namespace kova;
using workspace::Workspace;

namespace {

class EditLockTest : public test::WorkspaceFixture {
 protected:
  void SetUp() override {
    WorkspaceFixture::SetUp();
    framework::App::get().start();  // the key dispatcher tracks compositions
  }
  Workspace* window_with(std::initializer_list<const char*> names) {
    std::vector<std::filesystem::path> paths;
    for (const char* n : names) paths.push_back(dir_.write(n, std::string("# ") + n + "\n\ntext\n"));
    auto* ws = open(paths);
    settle();
    EXPECT_EQ(ws->tabs_record().tabs.size(), names.size());
    return ws;
  }
  // A composition that no commit ends, in the active document's view.
  editor_view::KovaMark* hold_composition(Workspace* ws) {
    auto* view = ws->tabs_record().tabs[ws->tabs_record().active_tab].view.get();
    ws->window_handle()->activateWindow();
    view->setFocus();
    pump();
    view->projection().marked = true;
    framework::set_composing(view, true);
    return view;
  }
  void end_held_composition(editor_view::KovaMark* view) {
    framework::set_composing(view, false);
    view->projection().marked = false;
  }

  test::TempDir dir_{"kova-edit-lock"};
};

// A lock waiting for a composition locks only while its document is still the active tab's.
TEST_F(EditLockTest, AResumedLockActsOnlyWhileItsDocumentIsTheActiveTabs) {
  struct Case {
    const char* name;
    std::function<void(Workspace*)> meanwhile;
    bool locked;
  } cases[] = {
      {"still shown", [](Workspace*) {}, true},
      {"the home screen came up", [](Workspace* ws) { ws->show_home(); }, false},
      {"another tab came up", [](Workspace* ws) { ws->activate_tab_by_id(ws->tabs_record().tabs[1].tab_id); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* ws = window_with({"a.md", "b.md"});
    ws->activate_tab_by_id(ws->tabs_record().tabs[0].tab_id);
    settle();
    ASSERT_EQ(ws->tabs_record().active_tab, 0u);
    auto* host = ws->tabs_record().tabs[0].host.get();
    auto* view = hold_composition(ws);
    ws->toggle_edit_lock();
    ASSERT_TRUE(ws->dialogs_record().pending_transition.pending());
    auto parked = ws->dialogs_record().pending_transition.take();
    end_held_composition(view);
    c.meanwhile(ws);
    settle();
    parked->request();
    settle();
    EXPECT_EQ(host->status().read_only, c.locked);
    EXPECT_FALSE(ws->tabs_record().tabs[1].host->status().read_only);
    close_all();
  }
}

// Locking ends what could still edit the document: the status popups, an outline drag with its
// menu and the document's find; unlocking closes the popups too.
TEST_F(EditLockTest, LockingEndsWhatCouldEditTheDocument) {
  auto* ws = window_with({"a.md"});

  auto* host = ws->tabs_record().tabs[0].host.get();
  for (bool locking : {true, false}) {
    SCOPED_TRACE(locking ? "locking" : "unlocking");
    ws->status_bar_view().toggle_popup(workspace_panels::kStatusZoom);
    ASSERT_EQ(ws->panels_record().status_bar.popup, workspace_panels::kStatusZoom);
    ws->panels_record().outline_drag = workspace_panels::OutlineDrag{};
    ws->panels_record().outline_menu_open = true;
    if (locking) {
      host->start_find("text", false, false);
      settle();
      ASSERT_EQ(host->find_state().find_query, "text");
    }
    ws->toggle_edit_lock();
    settle();
    ASSERT_EQ(host->status().read_only, locking);
    EXPECT_EQ(ws->panels_record().status_bar.popup, workspace_panels::kStatusNone);
    if (locking) {
      EXPECT_FALSE(ws->panels_record().outline_drag);
      EXPECT_FALSE(ws->panels_record().outline_menu_open);
    }
    EXPECT_TRUE(host->find_state().find_query.empty());
    EXPECT_FALSE(ws->notices_record().notice_secondary);
  }
}

}  // namespace
