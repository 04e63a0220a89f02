// The export front against a fake window: which request reaches the job, what waits for the
// document to settle, and which notice line each outcome uses.
#include <gtest/gtest.h>

#include <QWidget>

#include "document_host/harness.h"
#include "fake_window_services.h"
#include "temp_dir.h"
#include "export_flow/export_run.h"

namespace kova::test {
namespace {


// Runs start_export and finish_export_job against an ExportHost that only records the job start,
// so nothing is exported. A request has to get past a refusal, a running job, an unsettled
// document and the leaving of Mini before its document and kind are handed over. finish_export_job
// then empties the slot, chooses the notice line and redraws, but only for the job that still
// holds the slot.
class StandInExportWindow final : public export_flow::ExportHost {
 public:
  explicit StandInExportWindow(FakeWindowServices& services) : services_(services) {}
  framework::WindowServices& services() override { return services_; }
  std::shared_ptr<export_flow::ExportJob>& export_slot() override { return slot; }
  QWidget* export_window() override { return nullptr; }
  bool holds_host(const host::DocumentHost* host) const override { return host == held; }
  bool export_refused() const override { return refused; }
  void start_export_job(host::DocumentHost& host, uint8_t kind) override { started.emplace_back(&host, kind); }
  void set_notice_failure(std::string text) override { failures.push_back(std::move(text)); }
  void clear_primary_notice() override { ++primary_clears; }

  std::shared_ptr<export_flow::ExportJob> slot;
  // Compared by address in holds_host; setting it to null plays the closing of the document's tab.
  const host::DocumentHost* held = nullptr;
  bool refused = false;
  std::vector<std::pair<host::DocumentHost*, uint8_t>> started;
  std::vector<std::string> failures;
  int primary_clears = 0;

 private:
  FakeWindowServices& services_;
};

struct ExportFront : ::testing::Test {
  TempDir dir{"kova-export-front"};
  // Declaration order matters: dir comes first because the harness opens the file written here,
  // and services comes before window, which keeps a reference to it.
  host::HostHarness h{dir.write("doc.md", "# Title\n\nSome text.\n")};
  FakeWindowServices services;
  StandInExportWindow window{services};
  QWidget context;

  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test uses a host that
    // didn't open.
    ASSERT_TRUE(h.ok()) << h.error();
    window.held = &h.host();
  }
};

TEST_F(ExportFront, AReadyRequestOutsideMiniReachesTheJob) {
  export_flow::start_export(window, &context, &h.host(), 1);
  ASSERT_EQ(window.started.size(), 1u);
  EXPECT_EQ(window.started[0].first, &h.host());
  EXPECT_EQ(window.started[0].second, 1);
  EXPECT_EQ(services.readiness_checks, 1);
  EXPECT_EQ(services.mini_leaves, 1);
  EXPECT_TRUE(services.notices.empty());
}

TEST_F(ExportFront, WhatStopsARequestBeforeTheJob) {
  struct Case {
    const char* name;
    // The last flag becomes mini_allows, the services' answer about leaving Mini. False stops the
    // request without a notice, as a refusal does; a running job is the one case here that tells
    // the user.
    bool refused, busy, leaves_mini;
    bool busy_notice;
  };
  for (const Case c : {Case{"prompt or close", true, false, true, false}, Case{"a job runs", false, true, true, true},
                       Case{"Mini stays", false, false, false, false}}) {
    // These hide the fixture's objects of the same names, so each case starts with no notices, no
    // started jobs and an empty slot.
    FakeWindowServices services;
    StandInExportWindow window{services};
    window.held = &h.host();
    window.refused = c.refused;
    services.mini_allows = c.leaves_mini;
    if (c.busy) window.slot = std::make_shared<export_flow::ExportJob>(nullptr, nullptr, "other", nullptr, nullptr);
    export_flow::start_export(window, &context, &h.host(), 0);
    EXPECT_TRUE(window.started.empty()) << c.name;
    if (c.busy_notice) {
      EXPECT_EQ(services.primary(), export_flow::notice_text(LocalizedMessage::make("export.busy"))) << c.name;
    } else {
      EXPECT_TRUE(services.notices.empty()) << c.name;
    }
  }
}

TEST_F(ExportFront, AWaitingDocumentRunsTheRequestOnceSettledWhileATabHoldsIt) {
  // With this off the request is parked in the services rather than dropped. run_parked resumes
  // it, and the kind 2 given at the start must survive the wait.
  services.ready_now = false;
  export_flow::start_export(window, &context, &h.host(), 2);
  EXPECT_TRUE(window.started.empty());
  EXPECT_EQ(services.mini_leaves, 0);  // nothing leaves Mini before the document settled
  services.ready_now = true;
  services.run_parked();
  ASSERT_EQ(window.started.size(), 1u);
  EXPECT_EQ(window.started[0].second, 2);

  // Once no tab holds the document, the parked request ends there.
  services.ready_now = false;
  export_flow::start_export(window, &context, &h.host(), 2);
  window.held = nullptr;
  services.ready_now = true;
  // Whether a tab holds the document is checked again on resuming: it did when the request was
  // made and doesn't now, so the count stays at the 1 from the first half.
  services.run_parked();
  EXPECT_EQ(window.started.size(), 1u);
}

TEST_F(ExportFront, AnOutcomeUsesOneNoticeLineAndRedraws) {
  struct Case {
    const char* name;
    export_flow::ExportOutcome outcome;
    // Empty for a failure, which goes through set_notice_failure instead of the services' notices.
    // A note attached to a completed export moves the line from Primary to Secondary.
    std::optional<framework::Notice> line;
    bool failure;
  };
  const std::vector<Case> cases = {
      {"completed", export_flow::ExportOutcome::completed(LocalizedMessage::make("app.raw")), framework::Notice::Primary,
       false},
      {"completed with notes",
       export_flow::ExportOutcome::completed(LocalizedMessage::make("app.raw"), {"export.note.placeholder"}),
       framework::Notice::Secondary, false},
      {"failed", export_flow::ExportOutcome::failed_raw("disk full"), std::nullopt, true},
  };
  for (const auto& c : cases) {
    FakeWindowServices services;
    StandInExportWindow window{services};
    window.slot = std::make_shared<export_flow::ExportJob>(nullptr, nullptr, "doc", nullptr, nullptr);
    export_flow::finish_export_job(window, c.outcome, "doc", 0);
    EXPECT_FALSE(window.slot) << c.name;
    EXPECT_GE(services.redraws, 1) << c.name;
    if (c.line) {
      ASSERT_EQ(services.notices.size(), 1u) << c.name;
      EXPECT_EQ(services.notices[0].level, *c.line) << c.name;
    } else {
      EXPECT_TRUE(services.notices.empty()) << c.name;
    }
    EXPECT_EQ(window.failures.size(), c.failure ? 1u : 0u) << c.name;
  }
  // A job that is no longer the slot's says nothing.
  FakeWindowServices services;
  StandInExportWindow window{services};
  window.slot = std::make_shared<export_flow::ExportJob>(nullptr, nullptr, "newer", nullptr, nullptr);
  // The finished job is "doc" while the slot holds "newer", so the late result must leave the
  // slot, the notices and the redraw count alone.
  export_flow::finish_export_job(window, export_flow::ExportOutcome::completed(LocalizedMessage::make("app.raw")), "doc", 0);
  EXPECT_TRUE(window.slot);
  EXPECT_TRUE(services.notices.empty());
  EXPECT_EQ(services.redraws, 0);
}

}  // namespace
}  // namespace kova::test
