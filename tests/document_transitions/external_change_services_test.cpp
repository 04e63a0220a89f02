// The checks of a document's file against a fake window: which results it drops, what a failure
// says and how often, and what Mini mode holds back.
#include <gtest/gtest.h>

#include <QObject>

#include "document_host/harness.h"
#include "document_transitions/external_change.h"
#include "fake_window_services.h"
#include "i18n/i18n_message.h"
#include "i18n/interface_texts.h"
#include "temp_dir.h"

namespace kova::test {
namespace {

namespace dt = document_transitions;

// Stands in for a window with at most one document. Its state, flags and counters are public: a
// test sets the flags, calls the code under test and reads what that call asked of the window.
// Actions such as a reload or a hold on writes are only counted.
class StandInChangeWindow final : public dt::ExternalChangeHost {
 public:
  // Only a reference is kept, so the services must be declared before the window and outlive it.
  explicit StandInChangeWindow(FakeWindowServices& services) : services_(services) {}
  framework::WindowServices& services() override { return services_; }
  dt::ExternalChangeState& external_state() override { return state; }
  QObject* transition_owner() override { return &owner_; }
  framework::Window* window_handle() const override { return nullptr; }
  std::vector<host::DocumentHost*> document_hosts() const override { return {services_.shown}; }
  // Hosts are compared by address, so a test can make its document no longer the window's by
  // changing `shown`.
  bool holds_host(const host::DocumentHost& host) const override { return &host == services_.shown; }
  bool window_shows_prompt() const override { return false; }
  bool workspace_question_open() const override { return question_open; }
  // The flag is really stored, so the code under test reads back through workspace_question_open
  // what it wrote here.
  void set_workspace_question_open(bool open) override { question_open = open; }
  bool opens_pending() const override { return false; }
  bool mini_mode() const override { return mini; }
  void give_up_application_dialog() override { ++dialogs_given_up; }
  framework::Task<dt::ExternalCheckResult> check_file_identity(const host::DocumentHost&) override { return {}; }
  void hold_document_writes(const host::DocumentHost&) override { ++writes_held; }
  void reload_document(host::DocumentHost&, const dt::ExternalChangeRecord&) override { ++reloads; }
  void save_document_as(host::DocumentHost&) override {}
  void discard_document(host::DocumentHost&) override {}
  std::shared_ptr<host::DocumentSessions> document_sessions() const override { return nullptr; }
  void file_rewritten() override {}

  dt::ExternalChangeState state;
  bool question_open = false;
  bool mini = false;
  int dialogs_given_up = 0, writes_held = 0, reloads = 0;

 private:
  FakeWindowServices& services_;
  QObject owner_;
};

// The member order matters: the directory must exist before the file is written, the file before
// the harness receives it, and the services before the window refers to them.
struct ExternalChecks : ::testing::Test {
  TempDir dir{"kova-external-checks"};
  std::filesystem::path file = dir.write("doc.md", "# Title\n\nSome text.\n");
  host::HostHarness h{file};
  FakeWindowServices services;
  StandInChangeWindow window{services};

  void SetUp() override {
    ASSERT_TRUE(h.ok()) << h.error();
    services.shown = &h.host();
  }
  // The revision is read from the host at the time of the call, so the reported change fits the
  // document as it stands.
  dt::ExternalCheckResult changed() {
    return std::optional<markdown_session::ExternalFileChange>(
        markdown_session::ExternalFileChange{file, "fingerprint-2", h.host().revision(), false});
  }
  // The message ends up as the "error" argument of the notice, which lets a test tell one failure
  // from another.
  dt::ExternalCheckResult failed(const std::string& message) const {
    return dt::ExternalCheckResult(text_document::SessionError::make("io-error", message));
  }
  std::string id() { return h.host().session().context.document_id; }
};

// Four failures give three notices. The second "no disk" repeats the one before it and stays
// silent, "gone" is new, and the last "no disk" is told again because another failure came
// between. So a failure is compared with the latest one, not with all earlier ones.
TEST_F(ExternalChecks, AFailureIsToldOnceOnTheSecondaryLineUntilAnotherOne) {
  const std::string said =
      i18n_message::render(LocalizedMessage::make("dialog.externalCheckFailed").with_arg("error", "no disk"),
                           i18n::interface_language());
  for (const char* message : {"no disk", "no disk", "gone", "no disk"}) {
    // Set by hand as if a check were under way. The result must clear it even when its failure is
    // not told again.
    window.state.disk_check_running = true;
    dt::on_external_check_result(window, 0, &h.host(), failed(message));
    EXPECT_FALSE(window.state.disk_check_running);
  }
  ASSERT_EQ(services.notices.size(), 3u);
  EXPECT_EQ(services.notices[0].level, framework::Notice::Secondary);
  EXPECT_EQ(services.notices[0].text, said);
  EXPECT_EQ(services.notices[2].text, said);
}

TEST_F(ExternalChecks, AResultForAnotherDocumentOrAnOlderCheckIsDropped) {
  struct Case {
    const char* name;
    bool other_shown;
    uint64_t generation_now;  // the check ran as generation 0
  };
  for (const Case c : {Case{"another document shown", true, 0}, Case{"an older check", false, 1}}) {
    // These shadow the fixture's members, so each case starts without notices and with a fresh
    // state.
    FakeWindowServices services;
    StandInChangeWindow window{services};
    services.shown = c.other_shown ? nullptr : &h.host();
    // The result below is passed as generation 0. With 1 as the current generation it belongs to
    // an older check, although its document is still shown.
    window.state.external_check_generation = c.generation_now;
    dt::on_external_check_result(window, 0, &h.host(), failed("no disk"));
    EXPECT_TRUE(services.notices.empty()) << c.name;
    EXPECT_TRUE(window.state.external_changes.empty()) << c.name;
  }
}

TEST_F(ExternalChecks, InMiniTheChangeWaitsRecordedAndThePromptLeavesMiniFirst) {
  window.mini = true;
  dt::on_external_check_result(window, 0, &h.host(), changed());
  // Deferred changes are found by document id, not by host.
  EXPECT_EQ(window.state.deferred_external_changes.count(id()), 1u);
  EXPECT_TRUE(dt::has_pending_external_change(window.state, &h.host()));
  EXPECT_EQ(services.redraws, 1);
  EXPECT_EQ(services.mini_leaves, 0);  // nothing is asked while Mini shows
  EXPECT_FALSE(window.question_open);
  EXPECT_EQ(window.writes_held, 0);

  // Putting it to the user again leaves Mini first; while Mini cannot be left, nothing is asked.
  services.mini_allows = false;
  // The call returns true although no question opens, so its result does not say that the user was
  // asked.
  EXPECT_TRUE(dt::prompt_pending_external_change(window, &h.host()));
  EXPECT_EQ(services.mini_leaves, 1);
  EXPECT_FALSE(window.question_open);
  EXPECT_EQ(window.dialogs_given_up, 0);

  services.mini_allows = true;
  window.mini = false;
  EXPECT_TRUE(dt::prompt_pending_external_change(window, &h.host()));
  EXPECT_EQ(services.mini_leaves, 2);
  EXPECT_TRUE(window.question_open);
  // Giving up an application dialog and holding the writes go with a question that really opens;
  // the refused attempt above did neither.
  EXPECT_EQ(window.dialogs_given_up, 1);
  EXPECT_EQ(window.writes_held, 1);
}

}  // namespace
}  // namespace kova::test
