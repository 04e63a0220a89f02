// The "Recover unsaved documents" chooser: what it lists (the unclaimed drafts, at most 32),
// the notices in its place, and which window takes a chosen draft; and the relink of a draft
// whose folder already moved into this session.
#include <gtest/gtest.h>

#include <QApplication>

#include <set>

#include "comparison/recovery_catalog.h"
#include "document_host/document_host.h"
#include "drivers.h"
#include "framework/app.h"
#include "framework/surface.h"
#include "i18n/interface_texts.h"
#include "prompt_driver.h"
#include "temp_dir.h"
#include "workspace/workspace.h"
#include "workspace_fixture.h"

using namespace kova;
using workspace::Workspace;
namespace fs = std::filesystem;

namespace {

// Drives the chooser of unsaved drafts against a catalog that the tests plant as a global of the
// App. use_catalog installs it, recover_documents opens the chooser in a window, choices reads the
// answers back from the prompt's hit boxes, and TearDown removes the global so that it does not
// reach the next test. Listing passes through the blocking and the foreground queue, so the tests
// run both before they look. The relink test stands apart and needs only folders.
class RecoveryChooserTest : public test::WorkspaceFixture {
 protected:
  void SetUp() override {
    WorkspaceFixture::SetUp();
    framework::App::get().start();
  }
  void TearDown() override {
    framework::App::get().remove_global<workspace::RecoveryCatalog>();
    WorkspaceFixture::TearDown();
  }
  // Replaces the whole catalog with draft-0, draft-1 and so on, for d0.md, d1.md; the files
  // themselves are not written. The reference is to the App's catalog, not the moved-from local,
  // so claims made through it count for the windows.
  workspace::RecoveryCatalog& use_catalog(size_t drafts, bool loading = false) {
    workspace::RecoveryCatalog catalog;
    catalog.loading = loading;
    for (size_t i = 0; i < drafts; ++i) {
      markdown_session::RecoveryEntry e;
      e.folder_name = "draft-" + std::to_string(i);
      e.document_path = dir_.path() / ("d" + std::to_string(i) + ".md");
      e.modified = std::chrono::system_clock::now();
      catalog.entries.push_back(std::move(e));
    }
    framework::App::get().set_global<workspace::RecoveryCatalog>(std::move(catalog));
    return *framework::App::get().try_global<workspace::RecoveryCatalog>();
  }
  // The chooser's answers as the prompt shows them.
  std::vector<std::string> choices(Workspace* ws) {
    // With no prompt up the cast gives null, so an empty result means that no chooser is shown.
    auto* surface = dynamic_cast<framework::Surface*>(test::prompt_view(ws->window()));
    if (!surface) return {};
    surface->rebuild_hit_boxes();
    std::vector<std::string> out;
    for (const auto& box : surface->hit_boxes().boxes()) {
      if (box.id == "confirmation-action") out.push_back(box.text.toStdString());
    }
    return out;
  }
  void advance(int64_t ms) {
    // Settles after each 100 ms, so work released by one step runs before the next; a request of
    // 250 would round up to 300.
    for (int64_t done = 0; done < ms; done += 100) {
      foreground().advance(framework::Millis(100));
      settle();
    }
  }
  std::string text(std::string_view key) { return std::string(i18n::app_text(i18n::interface_language(), key)); }
  std::string legacy_warning(const std::string& note) {
    return Workspace::render_message(LocalizedMessage::make("recovery.legacyWarning").with_arg("error", note));
  }
  // The list's own listing of the drafts, run and applied, and no frame painted.
  void relisted() {
    // Each round runs the background work, then what it left for the foreground; repeating lets a
    // foreground step start more background work.
    for (int i = 0; i < 3; ++i) {
      blocking().run_until_idle();
      foreground().run_until_idle();
    }
  }

  test::TempDir dir_{"kova-recovery-chooser"};
};

TEST_F(RecoveryChooserTest, ListsTheFirst32UnclaimedDraftsAndLater) {
  use_catalog(40);
  auto* ws = open({});
  settle();
  ws->recovery().recover_documents();
  settle();
  const auto shown = choices(ws);
  // 32 of the 40 drafts, plus Later.
  ASSERT_EQ(shown.size(), 33u);
  EXPECT_EQ(shown.front().rfind("d0.md · ", 0), 0u) << shown.front();
  EXPECT_EQ(shown.back(), text("recovery.later"));
  EXPECT_TRUE(ws->dialogs_record().dialog_open);
  // A second invocation while the chooser is open does nothing.
  ws->recovery().recover_documents();
  settle();
  EXPECT_EQ(choices(ws).size(), 33u);
  // Later keeps every draft and closes the chooser.
  ASSERT_TRUE(test::click_prompt(ws->window(), "recovery.later"));
  advance(300);
  EXPECT_FALSE(ws->dialogs_record().dialog_open);
  EXPECT_EQ(framework::App::get().try_global<workspace::RecoveryCatalog>()->entries.size(), 40u);
  EXPECT_TRUE(ws->tabs_record().tabs.empty());
}

TEST_F(RecoveryChooserTest, ClaimedDraftsAreLeftOutAndNoticesStandInForAnEmptyList) {
  auto& catalog = use_catalog(10);
  QObject other;
  // A live object other than the window owns the claims, so 10 drafts less 3 leaves 7 to list.
  for (const char* key : {"draft-1", "draft-4", "draft-7"}) ASSERT_TRUE(comparison::claim_draft(catalog, key, &other));
  auto* ws = open({});
  settle();
  ws->recovery().recover_documents();
  settle();
  EXPECT_EQ(choices(ws).size(), 8u);  // 7 drafts and Later
  ASSERT_TRUE(test::click_prompt(ws->window(), "recovery.later"));
  // The chooser has to be gone before the cases below, as a request made while it is open does
  // nothing.
  advance(300);

  // Each row names either a primary or a secondary notice, and the other slot must stay empty. The
  // first row has 3 drafts yet expects the loading notice: entries found so far open no chooser
  // during a scan.
  struct Case {
    const char* name;
    size_t drafts;
    bool loading;
    std::optional<std::string> legacy;
    const char* primary;
    const char* secondary;
  } cases[] = {
      {"still scanning", 3, true, std::nullopt, "recovery.loading", nullptr},
      {"nothing left", 0, false, std::nullopt, "recovery.empty", nullptr},
      {"nothing but a legacy warning", 0, false, std::string("旧草稿目录是符号链接，原资料已保留"), nullptr,
       "recovery.legacyWarning"},
  };
  for (const auto& c : cases) {
    use_catalog(c.drafts, c.loading);
    // The list reads the drafts again first: the earlier generation's too, whose drafts
    // folder here is a link.
    const fs::path drafts = test::data_dir() / "drafts";
    if (c.legacy) fs::create_directory_symlink(dir_.path(), drafts);
    // Both slots and the toast are cleared, or the previous case's notice could pass for this one.
    ws->notices_record().notice_primary.reset();
    ws->notices_record().notice_secondary.reset();
    ws->forget_shown_notice();
    ws->recovery().recover_documents();
    relisted();
    // Removes the link itself, not the folder it points to, so dir_ stays whole.
    if (c.legacy) fs::remove(drafts);
    EXPECT_TRUE(choices(ws).empty()) << c.name;
    // Its slot, or the toast a frame has already handed it to.
    const auto& m = ws->notices_record();
    const auto slot = c.primary ? m.notice_primary : m.notice_secondary;
    const std::optional<std::string> shown = slot ? slot : ws->shown_notice() ? std::optional(ws->shown_notice()->text)
                                                                              : std::nullopt;
    EXPECT_EQ(shown, c.primary ? text(c.primary) : legacy_warning(*c.legacy)) << c.name;
    EXPECT_FALSE(c.primary ? m.notice_secondary : m.notice_primary) << c.name;
  }
}

// A window takes a draft only if it shows the draft's document: first has no tabs and declines,
// second has a.md open and accepts. A draft without a path is declined even there.
TEST_F(RecoveryChooserTest, TheWindowShowingTheDocumentTakesItsDraft) {
  const fs::path a = dir_.write("a.md", "# a\n");
  auto* first = open({});
  auto* second = open({a});
  settle();
  markdown_session::RecoveryEntry draft;
  draft.folder_name = "draft-a";
  draft.document_path = a;
  EXPECT_FALSE(first->recovery().take_recovery_offer(draft));
  EXPECT_TRUE(second->recovery().take_recovery_offer(draft));
  markdown_session::RecoveryEntry untitled;
  untitled.folder_name = "draft-u";
  EXPECT_FALSE(second->recovery().take_recovery_offer(untitled));
}

// Existence alone is not enough to relink: "linked" leads to a real folder, and "." and ".." name
// the session folder and its parent, which exist too.
TEST(RecoveryRelink, OnlyAPlainNameOfARealFolderInTheSessionIsRelinked) {
  test::TempDir session("kova-relink-session");
  test::TempDir elsewhere("kova-relink-elsewhere");
  fs::create_directories(session.path() / "moved");
  fs::create_directories(elsewhere.path() / "x");
  fs::create_directory_symlink(elsewhere.path() / "x", session.path() / "linked");
  struct Case {
    std::string name;
    bool relinked;
  } cases[] = {
      {"moved", true}, {"linked", false}, {"missing", false}, {"../x", false},
      {"a/b", false},  {"..", false},     {".", false},       {"", false},
  };
  for (const auto& c : cases) {
    markdown_session::RecoveryEntry e;
    e.folder_name = c.name;
    // Starts on the other folder, so a relinked entry can be told from a refused one.
    e.session_folder = elsewhere.path();
    recovery::relink_entry(session.path(), e);
    EXPECT_EQ(e.session_folder == session.path(), c.relinked) << c.name;
  }
}

}  // namespace
