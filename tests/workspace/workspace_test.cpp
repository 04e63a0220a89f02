#include <gtest/gtest.h>

#include <QApplication>

#include <chrono>
#include <fstream>
#include <thread>

#include "framework/app.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "shell/update_check.h"
#include "shell/updates.h"
#include "temp_dir.h"
#include "widget_grab.h"
#include "document_session/service.h"
#include "document_host/document_sessions.h"
#include "workspace/session_root.h"
#include "workspace/workspace.h"
#include "workspace_fixture.h"

using namespace kova;
namespace fs = std::filesystem;

namespace {

std::string rendered(const LocalizedMessage& m) { return workspace::Workspace::render_message(m); }

// A layouts file of exactly `size` bytes: an empty book padded with blanks.
void write_layouts(const fs::path& file, size_t size) {
  std::string text = R"({"windows":[],"legacy_imported":true})";
  text.resize(size, ' ');
  std::ofstream(file, std::ios::binary) << text;
}

class WorkspaceRecordTest : public test::WorkspaceFixture {};

TEST_F(WorkspaceRecordTest, NoPathsShowsTheHomeScreenAndQueuesNothing) {
  auto* ws = open({});

  EXPECT_TRUE(ws->tabs_record().home_shown);
  EXPECT_TRUE(ws->tabs_record().home_shown_at_start);
  EXPECT_TRUE(ws->routing_record().open_queue.empty());
  EXPECT_TRUE(ws->routing_record().in_flight_opens.empty());
  EXPECT_EQ(ws->tabs_record().activation_generation, 0u);
  ASSERT_TRUE(ws->identity().session);
  EXPECT_FALSE(ws->notices_record().notice_secondary);
  EXPECT_EQ(ws->active_document_host(), nullptr);
  EXPECT_TRUE(ws->identity().housekeeping_task.active());
}

// The process's update check (and the clean-up of old packages before it) starts from the first
// workspace once that window's first frame is on screen, not while the window is built; a
// second window starts nothing.
TEST_F(WorkspaceRecordTest, TheFirstWindowStartsTheUpdateCheckAfterItsFirstFrame) {
  auto& app = framework::App::get();
  app.remove_global<updates::Updates>();
  use_settings({{"softwareUpdateAutoCheckEnabled", false}});
  int cleanups = 0;
  auto& screens = updates::screens();
  const auto saved = screens.cleanup_old_packages;
  screens.cleanup_old_packages = [&] { ++cleanups; };
  auto started = [&] {
    auto* u = app.try_global<updates::Updates>();
    return u && u->started;
  };
  auto* ws = open({});
  EXPECT_FALSE(started());  // built and shown, nothing painted yet
  EXPECT_EQ(cleanups, 0);
  for (int i = 0; i < 500 && !started(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(started());
  EXPECT_EQ(cleanups, 1);
  open({});
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  settle();
  EXPECT_EQ(cleanups, 1);
  EXPECT_TRUE(ws->window_handle()->isVisible());
  screens.cleanup_old_packages = saved;
  app.remove_global<updates::Updates>();
}

TEST_F(WorkspaceRecordTest, ASecondWindowReusesTheFirstOnesSessionFolder) {
  auto* first = open({});
  auto* second = open({});
  ASSERT_TRUE(first->identity().session);
  EXPECT_EQ(first->identity().session, second->identity().session);
  EXPECT_NE(first->identity().label, second->identity().label);
  const fs::path sessions = test::data_dir() / markdown_session::kSessionsFolder;
  EXPECT_EQ(test::names_in(sessions).size(), 1u);
  EXPECT_EQ(first->identity().session->folder.parent_path(), sessions);
}

// A session that ends (its windows closed, the application's record dropped) takes its
// folder along; anything left in it (a draft, a cache, an unknown entry) keeps it for the
// recovery scan, and so does a service still held elsewhere.
TEST_F(WorkspaceRecordTest, AnEndedSessionTakesItsFolderUnlessSomethingIsLeftInIt) {
  struct Case {
    const char* name;
    std::vector<std::string> leftovers;  // written into the folder before the end
    bool service_held;
    bool folder_goes;
  } cases[] = {
      {"a document opened and closed", {}, false, true},
      {"a draft", {"md-1-2-3/manifest.json"}, false, false},
      {"a structure store", {"structure-1-2-3.sqlite"}, false, false},
      {"an unknown file", {"notes.txt"}, false, false},
      {"the service still held", {}, true, false},
  };
  auto& app = framework::App::get();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir docs("kova-session-end");
    auto* ws = open({docs.write("doc.md", "# A\n\ntext\n")});
    settle();
    ASSERT_TRUE(ws->identity().session);
    ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
    const fs::path folder = ws->identity().session->folder;
    for (const auto& name : c.leftovers) {
      fs::create_directories((folder / name).parent_path());
      std::ofstream(folder / name) << "x";
    }
    std::shared_ptr<markdown_session::MarkdownSessionService> held;
    if (c.service_held) held = ws->identity().session->service;
    close_all();
    EXPECT_TRUE(fs::exists(folder / ".active"));  // the application still holds the session
    // The end of the application: its globals go, the documents' sessions before the folder's.
    app.remove_global<std::shared_ptr<host::DocumentSessions>>();
    settle();
    app.remove_global<std::shared_ptr<workspace::SessionServiceRecord>>();
    settle();
    // The structure store goes when its index's last job has ended; the end of the process
    // looks at the folder once more after that.
    for (int i = 0; i < 200 && fs::exists(folder) && test::names_in(folder).size() > 1 + c.leftovers.size(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      settle();
    }
    markdown_session::release_session_folder(folder);
    std::string left;
    if (fs::exists(folder))
      for (const auto& name : test::names_in(folder)) left += name + " ";
    EXPECT_EQ(!fs::exists(folder), c.folder_goes) << left;
    for (const auto& name : c.leftovers) EXPECT_TRUE(fs::exists(folder / name)) << name;
    held.reset();
    close_all();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
}

TEST_F(WorkspaceRecordTest, SessionRootAndFolderName) {
  EXPECT_EQ(markdown_session::session_root(fs::path("/d/com.kova.desktop/config.json")),
            fs::path("/d/com.kova.desktop/kova-sessions"));
  // No data folder: the temporary folder.
  EXPECT_EQ(markdown_session::session_root(std::nullopt), fs::temp_directory_path() / "kova-sessions");
  EXPECT_EQ(markdown_session::session_folder_name(4242, 1700000000123456789), "4242-1700000000123456789");
  EXPECT_EQ(markdown_session::session_folder_name(7, -5), "7-0");
}

TEST_F(WorkspaceRecordTest, NoDataFolderReadsNoLayouts) {
  write_layouts(test::data_dir() / comparison::kLayoutsFile, 10);  // would fail to parse
  EXPECT_FALSE(workspace::read_layouts_once(std::nullopt));
  EXPECT_EQ(framework::App::get().try_global<workspace::LayoutStore>(), nullptr);
}

TEST_F(WorkspaceRecordTest, LayoutsFileSizeLimit) {
  const std::string too_large = rendered(
      LocalizedMessage::with_cause("layout.readFailed", LocalizedMessage::make("layout.tooLarge")));
  struct Case {
    const char* name;
    std::optional<size_t> size;  // none: no file
    std::optional<std::string> notice;
  } cases[] = {
      {"missing", std::nullopt, std::nullopt},
      {"at the limit", records::kLayoutBookMaxBytes, std::nullopt},
      {"one byte over", records::kLayoutBookMaxBytes + 1, too_large},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    framework::App::get().remove_global<workspace::LayoutStore>();
    const fs::path file = test::data_dir() / comparison::kLayoutsFile;
    fs::remove(file);
    if (c.size) write_layouts(file, *c.size);
    auto* ws = open({});
    EXPECT_EQ(ws->notices_record().notice_secondary, c.notice);
    auto* store = framework::App::get().try_global<workspace::LayoutStore>();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->book.legacy_imported, c.size && !c.notice);
  }
}

TEST_F(WorkspaceRecordTest, LayoutsAreReadOncePerProcess) {
  auto* first = open({});
  write_layouts(test::data_dir() / comparison::kLayoutsFile, 3);  // unparsable, but never read again
  auto* second = open({});
  EXPECT_FALSE(first->notices_record().notice_secondary);
  EXPECT_FALSE(second->notices_record().notice_secondary);
}

TEST_F(WorkspaceRecordTest, WithTheRecoveryRootAndLayoutsFailingTheLayoutMessageShows) {
  // A file where the sessions folder should be sends recovery to a temporary folder.
  std::ofstream(test::data_dir() / markdown_session::kSessionsFolder) << "x";
  write_layouts(test::data_dir() / comparison::kLayoutsFile, records::kLayoutBookMaxBytes + 1);
  auto* ws = open({});
  EXPECT_TRUE(ws->identity().session);
  EXPECT_EQ(ws->notices_record().notice_secondary,
            rendered(LocalizedMessage::with_cause("layout.readFailed", LocalizedMessage::make("layout.tooLarge"))));
}

TEST_F(WorkspaceRecordTest, AnUnusableRecoveryRootAloneShowsTheRecoveryNotice) {
  // Recovery moves to a temporary folder and the window says so, naming the data folder.
  std::ofstream(test::data_dir() / markdown_session::kSessionsFolder) << "x";
  auto* ws = open({});
  EXPECT_TRUE(ws->identity().session);
  ASSERT_TRUE(ws->notices_record().notice_secondary);
  EXPECT_NE(ws->notices_record().notice_secondary->find(test::data_dir().string()), std::string::npos)
      << *ws->notices_record().notice_secondary;
}

TEST_F(WorkspaceRecordTest, ActiveDocumentHostIsNoneOnTheHomeScreen) {
  auto* ws = open({});
  ws->tabs_record().active_tab = 0;
  EXPECT_EQ(ws->active_document_host(), nullptr);
}

TEST_F(WorkspaceRecordTest, AClosedWindowAsksTheWorkspace) {
  use_settings({{"closeWindowBehavior", "close-window"}});  // no close-window question
  auto* ws = open({});
  settle();  // the home screen's refresh on activation: a close waits for the library
  bool allow = false;
  int asked = 0;
  ws->set_close_guard([&](workspace::Workspace&) {
    ++asked;
    return allow;
  });
  QPointer<framework::Window> window(ws->window_handle());
  window->close();
  pump();
  EXPECT_EQ(asked, 1);
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible());
  allow = true;
  window->close();
  pump();
  EXPECT_EQ(asked, 2);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(window);
}

TEST_F(WorkspaceRecordTest, TheQueueNumbersRequestsAndRefusesTheSixtyFifth) {
  auto* ws = open({});
  ws->dialogs_record().dialog_open = true;  // nothing is handed out
  for (size_t i = 0; i < document_transitions::kOpenQueueCapacity; ++i) {
    ASSERT_TRUE(ws->enqueue_open_request(document_transitions::OpenRequest{.path = fs::path("/n/" + std::to_string(i))}));
  }
  EXPECT_EQ(ws->routing_record().open_queue.waiting().back().sequence, document_transitions::kOpenQueueCapacity);
  EXPECT_EQ(ws->tabs_record().activation_generation, document_transitions::kOpenQueueCapacity);
  EXPECT_FALSE(ws->enqueue_open_request(document_transitions::OpenRequest{.path = fs::path("/n/x")}));
  EXPECT_EQ(ws->notices_record().notice_secondary, rendered(LocalizedMessage::make("open.queueFull")));
  // A refused request takes no activation number.
  EXPECT_EQ(ws->tabs_record().activation_generation, document_transitions::kOpenQueueCapacity);
  ws->routing_record().open_queue = document_transitions::OpenQueue{};
}

TEST_F(WorkspaceRecordTest, RestartIsRefusedWhileAnOpenWaits) {
  auto* ws = open({});
  EXPECT_TRUE(ws->can_restart());
  ws->dialogs_record().dialog_open = true;
  ASSERT_TRUE(ws->enqueue_open_request(document_transitions::OpenRequest{.path = fs::path("/n/a.md")}));
  EXPECT_FALSE(ws->can_restart());
  EXPECT_EQ(ws->notices_record().notice_primary, rendered(LocalizedMessage::make("workspace.restartBusy")));
  ws->routing_record().open_queue = document_transitions::OpenQueue{};
  ws->dialogs_record().dialog_open = false;
  EXPECT_TRUE(ws->can_restart());
}

}  // namespace
