// What a window does with each publication of the document library: a library error shows
// once per error and never over the home screen; the folder order reaches the explorer's tree.
#include <gtest/gtest.h>

#include "components/toast.h"
#include "drivers.h"
#include "framework/app.h"
#include "library/library.h"
#include "temp_dir.h"
#include "workspace/workspace.h"
#include "workspace_fixture.h"

using namespace kova;
using workspace::Workspace;
namespace fs = std::filesystem;

namespace {

class LibraryListenerTest : public test::WorkspaceFixture {
 protected:
  void SetUp() override {
    WorkspaceFixture::SetUp();
    framework::App::get().start();
    framework::App::get().set_global<std::shared_ptr<library::Library>>(std::make_shared<library::Library>(
        [this](const library::LibraryRequest&) { return next_; }, blocking(), foreground()));
  }
  // The next request's outcome is `outcome`; runs it and returns what the window put up.
  // Whether the window put up a notice: the toast took a new message.
  bool publish(Workspace* ws, library::RequestOutcome outcome) {
    next_ = std::move(outcome);
    auto generation = [ws]() -> uint64_t { return ws->toast() ? ws->toast()->state().generation : 0; };
    const uint64_t before = generation();
    ws->model().library->enqueue_request({.kind = library::LibraryRequest::Kind::Refresh});
    for (int i = 0; i < 5; ++i) {
      blocking().run_until_idle();
      foreground().run_until_idle();
      test::process_events();
    }
    settle();
    return generation() != before || ws->model().notice_secondary.has_value();
  }
  library::RequestOutcome failure(std::string cause) {
    return library::RequestOutcome::failed(
        LocalizedMessage::with_cause("home.failed", LocalizedMessage::raw(std::move(cause))));
  }
  library::RequestOutcome next_;
};

TEST(LibraryNotice, AnErrorIsShownOncePerErrorAndNeverOverTheHomeScreen) {
  using M = LocalizedMessage;
  auto err = [](const char* cause) { return std::optional(M::with_cause("home.failed", M::raw(cause))); };
  const std::optional<M> none;
  struct Step {
    std::optional<M> error;
    bool home;
    bool shown;
  };
  const Step steps[] = {
      {err("disk full"), false, true},
      {err("disk full"), false, false},  // the same error again
      {err("locked"), false, true},      // another one
      {none, false, false},
      {err("locked"), false, true},  // the same one after a good change
      {err("read only"), true, false},  // over the home screen
      {err("read only"), false, false},  // and not later either
  };
  workspace::LibraryNoticeState state;
  int i = 0;
  for (const auto& s : steps) EXPECT_EQ(workspace::library_notice_step(state, s.error, s.home), s.shown) << i++;
}

TEST_F(LibraryListenerTest, APublishedErrorReachesTheWindowsNoticeState) {
  auto* ws = open({});
  settle();
  publish(ws, failure("disk full"));
  EXPECT_TRUE(ws->model().library_notice.shown);
  publish(ws, library::RequestOutcome{});
  EXPECT_FALSE(ws->model().library_notice.shown);
}

TEST(LibraryErrorFingerprint, EqualMessagesAgreeAndEveryPartCounts) {
  using M = LocalizedMessage;
  auto base = [] { return M::with_cause("home.failed", M::raw("x")); };
  EXPECT_EQ(workspace::library_error_fingerprint(base()), workspace::library_error_fingerprint(base()));
  const M others[] = {
      M::with_cause("home.failed", M::raw("y")),
      M::with_cause("home.queueFull", M::raw("x")),
      M::make("home.failed"),
      M::make("home.failed").with_arg("cause", "x"),
      M::toolbar("home.failed"),
  };
  for (const auto& m : others) {
    EXPECT_NE(workspace::library_error_fingerprint(m), workspace::library_error_fingerprint(base()));
  }
}

}  // namespace
