// What a window does with each publication of the document library: a library error reaches the
// window's notice state (the rule itself is tested in tests/library/library_notice_test.cpp).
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
    ws->identity().library->enqueue_request({.kind = library::LibraryRequest::Kind::Refresh});
    for (int i = 0; i < 5; ++i) {
      blocking().run_until_idle();
      foreground().run_until_idle();
      test::process_events();
    }
    settle();
    return generation() != before || ws->notices_record().notice_secondary.has_value();
  }
  library::RequestOutcome failure(std::string cause) {
    return library::RequestOutcome::failed(
        LocalizedMessage::with_cause("home.failed", LocalizedMessage::raw(std::move(cause))));
  }
  library::RequestOutcome next_;
};

TEST_F(LibraryListenerTest, APublishedErrorReachesTheWindowsNoticeState) {
  auto* ws = open({});
  settle();
  publish(ws, failure("disk full"));
  EXPECT_TRUE(ws->library_record().library_notice.shown);
  publish(ws, library::RequestOutcome{});
  EXPECT_FALSE(ws->library_record().library_notice.shown);
}

}  // namespace
