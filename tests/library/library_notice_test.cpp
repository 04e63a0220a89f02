// The library's errors in a window's notice: each error once, never over the home screen, told
// apart by a fingerprint of every part of the message.
#include <gtest/gtest.h>

#include "library/library_notice.h"

using namespace kova;

namespace {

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
  library::LibraryNoticeState state;
  int i = 0;
  for (const auto& s : steps) EXPECT_EQ(library::library_notice_step(state, s.error, s.home), s.shown) << i++;
}

TEST(LibraryErrorFingerprint, EqualMessagesAgreeAndEveryPartCounts) {
  using M = LocalizedMessage;
  auto base = [] { return M::with_cause("home.failed", M::raw("x")); };
  EXPECT_EQ(library::library_error_fingerprint(base()), library::library_error_fingerprint(base()));
  const M others[] = {
      M::with_cause("home.failed", M::raw("y")),
      M::with_cause("home.queueFull", M::raw("x")),
      M::make("home.failed"),
      M::make("home.failed").with_arg("cause", "x"),
      M::toolbar("home.failed"),
  };
  for (const auto& m : others) {
    EXPECT_NE(library::library_error_fingerprint(m), library::library_error_fingerprint(base()));
  }
}

}  // namespace
