// The end of a load: an unused session is closed before the load counts as ended (a failed close
// is reported and drops the request held back for its path), and drafts are opened by one window
// at a time, only while the draft list still holds them.
#include <gtest/gtest.h>

#include "document_host/document_host.h"
#include "framework/app.h"
#include "session_stand_in.h"
#include "temp_dir.h"
#include "comparison/recovery_catalog.h"
#include "workspace/workspace.h"
#include "counting_fixture.h"

using namespace kova;
namespace fs = std::filesystem;
using workspace::OpenTarget;
using workspace::OpenTargetKind;

namespace {

std::string cleanup_text(const LocalizedMessage& m) { return workspace::Workspace::render_message(m); }

class OpenCleanupTest : public test::CountingFixture {
 protected:
  // Fetches the draft list all windows share from the application's globals. Call it only after a
  // window has been opened: the lookup test below shows that before the first one the list is not
  // ready. EXPECT_NE records a failure without leaving the function.
  workspace::RecoveryCatalog& catalog() {
    auto* c = framework::App::get().try_global<workspace::RecoveryCatalog>();
    EXPECT_NE(c, nullptr);
    return *c;
  }
  // Fills in just the two fields these tests depend on: the key, under which the busy marks are
  // kept, and the document's path.
  static markdown_session::RecoveryEntry draft(const std::string& key, const fs::path& path) {
    return markdown_session::RecoveryEntry{.folder_name = key, .document_path = path};
  }
};

TEST_F(OpenCleanupTest, AnUnusedSessionClosesBeforeTheRequestHeldForItsPathGoesOn) {
  struct Case {
    const char* name;
    std::optional<std::string> close_error;
    bool reopened;
  } cases[] = {
      {"closed", std::nullopt, true},
      {"close failed", "disk gone", false},
  };
  use_settings({{"filePreviewEnabled", true}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own file, a-y.md for the clean close and a-x.md for the failing one, so
    // what is scripted for one path cannot reach the other case.
    const fs::path a = file(std::string("a-") + (c.close_error ? "x" : "y") + ".md");
    sessions_->script(a, {.close_error = c.close_error});
    auto* ws = open({});
    settle();
    // The second argument makes this a preview, the kind of load that choosing another file gives
    // up.
    ws->open_document(a, true, std::nullopt, OpenTarget{}, ws->tabs_record().activation_generation);
    blocking().run_until_idle();  // the open
    ws->opens().cancel_pending_opens(dir_ / "b.md");
    // Taken after the open ran but before its result is delivered, so a close made too early
    // during pump() would show as a higher count.
    const int closes = sessions_->closes();
    pump();  // the result is dropped; its session's close waits on the pool
    // The load has not ended yet: the queue stays held until the close is done.
    EXPECT_EQ(sessions_->closes(), closes);
    ASSERT_EQ(ws->routing_record().in_flight_opens.size(), 1u);
    EXPECT_TRUE(ws->routing_record().in_flight_opens[0].cancelled->load());
    // Asks for the same path while the cancelled load is still in flight. The end of that load
    // decides its fate: after a clean close it goes on and gives one tab, after a failed close it
    // is dropped and no tab appears.
    ws->transition_host().hold_back(document_transitions::PathOpen{a, false, std::nullopt, ws->tabs_record().activation_generation,
                                      document_transitions::OpenRequest{.path = a}});
    settle();
    EXPECT_TRUE(ws->routing_record().in_flight_opens.empty());
    EXPECT_EQ(ws->tabs_record().tabs.size(), c.reopened ? 1u : 0u);
    // The expected text is built through the same rendering as the window's own, with the scripted
    // error wrapped as a host error, so a change of wording does not break the comparison.
    if (c.close_error) {
      EXPECT_EQ(secondary_notice(ws),
                cleanup_text(LocalizedMessage::make("workspace.sessionCleanupFailed")
                                 .with_arg("error", workspace::Workspace::error_text(EditWindowError::host(*c.close_error)))));
    } else {
      EXPECT_FALSE(secondary_notice(ws));
    }
    close_all();
  }
}

TEST_F(OpenCleanupTest, AClosedWindowStillClosesTheSessionOfItsDroppedLoad) {
  auto* ws = open({});
  settle();
  ws->open_document(file("a.md"), false, std::nullopt, OpenTarget{}, ws->tabs_record().activation_generation);
  blocking().run_until_idle();
  // The flag is set by hand because this load is an ordinary open and not a preview. From here on
  // its result counts as unwanted.
  ws->routing_record().in_flight_opens[0].cancelled->store(true);
  pump();  // the close is on the pool now
  close_all();
  // Exactly one: the close already handed to the pool is neither lost with the window nor done
  // again by it.
  EXPECT_EQ(sessions_->closes(), 1);
}

TEST_F(OpenCleanupTest, ADraftIsOpenedOnlyWhileListedAndNotHandledElsewhere) {
  const fs::path a = file("a.md");
  // A case opens exactly when the draft is listed and no other window has it; the kind of target
  // makes no difference to that rule.
  struct Case {
    const char* name;
    OpenTargetKind kind;
    bool listed;
    bool busy_elsewhere;
    bool opens;
  } cases[] = {
      {"restore", OpenTargetKind::Draft, true, false, true},
      {"disk version", OpenTargetKind::DiskVersion, true, false, true},
      {"layout member with its draft", OpenTargetKind::LayoutMember, true, false, true},
      {"restored meanwhile", OpenTargetKind::Draft, false, false, false},
      {"handled by another window", OpenTargetKind::Draft, true, true, false},
      {"layout member handled elsewhere", OpenTargetKind::LayoutMember, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This window opens nothing itself. It only stands as the holder of the draft in the cases
    // where another window is busy with it.
    auto* other = open({});
    auto* ws = open({});
    settle();  // the draft list is read
    auto& list = catalog();
    EXPECT_FALSE(list.loading);
    // Both windows share this list and it is not tied to one case. "handled by another window",
    // for example, ends its checks with draft-1 still marked busy, so each case sets up its own
    // state from empty.
    list.entries.clear();
    list.busy.clear();
    if (c.listed) list.entries.push_back(draft("draft-1", a));
    if (c.busy_elsewhere) list.busy["draft-1"] = other;
    OpenTarget target{.kind = c.kind};
    target.recovery = draft("draft-1", a);
    if (c.kind == OpenTargetKind::LayoutMember) target.member_id = 77;
    const int opens = sessions_->opens();
    ws->open_document(a, false, std::nullopt, target, ws->tabs_record().activation_generation);
    // The refusal comes within the open_document call itself: the notice is there before anything
    // is pumped. The settle() further down then proves that no open was left waiting to run later.
    if (!c.opens) {
      EXPECT_EQ(primary_notice(ws), cleanup_text(LocalizedMessage::make("recovery.handled")));
      EXPECT_TRUE(ws->routing_record().in_flight_opens.empty());
      EXPECT_FALSE(ws->layout_restore_state().restore_member);
      settle();
      EXPECT_EQ(sessions_->opens(), opens);
      // A refused open must not touch the marks: another window's mark stays, and a draft that is
      // no longer listed gets none.
      EXPECT_EQ(list.busy.count("draft-1"), c.busy_elsewhere ? 1u : 0u);
    } else {
      // While it loads, the draft is this window's.
      EXPECT_EQ(list.busy.at("draft-1"), QPointer<QObject>(ws));
      settle();
      EXPECT_EQ(ws->tabs_record().tabs.size(), 1u);
      EXPECT_TRUE(list.busy.empty());
      EXPECT_TRUE(list.entries.empty());  // consumed
    }
    close_all();
  }
}

// The failure gives back the busy mark but keeps the entry, so the draft can still be restored
// later. Only a successful open consumes it.
TEST_F(OpenCleanupTest, AFailedDraftOpenLeavesTheDraftListed) {
  const fs::path a = file("a.md");
  sessions_->script(a, {.open_error = "unreadable"});
  auto* ws = open({});
  settle();
  // Added after the list has been read, so the final count of one is this entry.
  catalog().entries.push_back(draft("draft-1", a));
  OpenTarget target{.kind = OpenTargetKind::Draft};
  target.recovery = draft("draft-1", a);
  ws->open_document(a, false, std::nullopt, target, ws->tabs_record().activation_generation);
  settle();
  EXPECT_TRUE(ws->tabs_record().tabs.empty());
  EXPECT_TRUE(catalog().busy.empty());
  EXPECT_EQ(catalog().entries.size(), 1u);
}

TEST_F(OpenCleanupTest, TheDraftListIsReadOncePerProcess) {
  open({});
  open({});
  settle();
  const auto calls = sessions_->calls();
  // Two windows, one scan: the second finds the list the first has already asked for.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "list_recovery"), 1);
  EXPECT_FALSE(catalog().loading);
}

TEST_F(OpenCleanupTest, LookupsAnswerByTheStateOfTheList) {
  const auto text = [](const char* key) { return cleanup_text(LocalizedMessage::make(key)); };
  // The refusal text, or "found <key>" / "none".
  const auto answer = [](const std::string& key) -> std::string {
    // The lookup gives either a refusal text or an optional entry. An empty optional is a proper
    // answer, meaning the list is readable but has no such key.
    auto lookup = workspace::find_recovery_entry(key);
    if (auto* refusal = std::get_if<std::string>(&lookup)) return *refusal;
    const auto& entry = std::get<1>(lookup);
    return entry ? "found " + entry->folder_name : "none";
  };
  // The steps build on each other and cannot be reordered: no list yet, then a list still being
  // read, then one that is read and empty.
  EXPECT_EQ(answer(""), text("recovery.notReady"));
  open({});
  EXPECT_EQ(answer(""), text("recovery.waitLayout"));
  settle();
  EXPECT_EQ(answer(""), "none");
  // Two entries under one key are not an error; the lookup still finds one.
  catalog().entries.push_back(draft("k", "/d/a.md"));
  catalog().entries.push_back(draft("k", "/d/b.md"));
  EXPECT_EQ(answer("k"), "found k");
  // The mark counts by its key being present, even though the window it points to is null.
  catalog().busy["k"] = QPointer<QObject>();
  EXPECT_EQ(answer("k"), text("recovery.busy"));
  // The mark on "k" is still set here, so this also shows that a failed scan is answered before a
  // busy draft.
  catalog().error = "scan failed";
  EXPECT_EQ(answer("k"), "scan failed");
  EXPECT_EQ(answer(""), "scan failed");
}

}  // namespace

TEST_F(OpenCleanupTest, ACopyBehindTheOpenThatFailsClosesItsTabAndIsToldAsAFailedOpen) {
  const std::string why = "文件在读取期间发生变化，请重新打开";
  const fs::path a = file("big.md");
  // What an open that fails with the same error tells.
  sessions_->script(a, {.open_error = why});
  auto* ws = open({a});
  settle();
  ASSERT_TRUE(ws->tabs_record().tabs.empty());
  ASSERT_TRUE(secondary_notice(ws).has_value());
  // Kept as the yardstick: a copy that fails later has to be told in these very words.
  const std::string told = *secondary_notice(ws);
  struct Case {
    const char* name;
    std::optional<std::string> copy_error;
    size_t tabs;
  } cases[] = {{"copy fails", why, 0}, {"copy ends well", std::nullopt, 1}};
  long awaited = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the text left from an earlier failure could satisfy the comparison below.
    forget_notices(ws);
    sessions_->script(a, {.copy_behind = true, .copy_error = c.copy_error});
    ws->open_paths({a});
    settle();
    EXPECT_EQ(ws->tabs_record().tabs.size(), c.tabs);
    const auto calls = sessions_->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "await_source_copy"), ++awaited);
    if (c.copy_error) {
      EXPECT_EQ(secondary_notice(ws).value_or(""), told);
      // The last call of all is the discard, so nothing more is asked of the session once its tab
      // is gone.
      EXPECT_EQ(calls.back(), "discard_document");
    } else {
      EXPECT_NE(secondary_notice(ws).value_or(""), told);
    }
  }
}
