/*
 * Exercises the small steps that outside code runs on a document host: locking edits, returning to
 * the editor surface, and running a step on a host that may be gone. Each test builds a host on a
 * temporary document, sets session flags directly to imitate work in progress, and reads the
 * outcome from the host's status or session. Flags set by hand are cleared again before the
 * harness is waited on.
 */
#include <gtest/gtest.h>

#include "document_host/harness.h"
#include "temp_dir.h"
#include "document_host/host_steps.h"

using namespace kova;
namespace steps = host_steps;

namespace {

// The folder is declared first because the harness is built from a file written into it, and
// members are destroyed in reverse order, so the harness goes before its folder.
struct StepsHost {
  test::TempDir dir{"kova-steps"};
  host::HostHarness h{dir.write("doc.md", "# Title\n\nSome text.\n")};
};

TEST(HostSteps, EditLock) {
  struct Case {
    const char* name;
    bool host_locked;     // locked by a workspace operation holding the document
    bool start_read_only;
    bool wanted;
    std::optional<EditWindowError::Kind> refused;
    bool read_only_after;
  } cases[] = {
      {"lock a free document", false, false, true, std::nullopt, true},
      {"unlock a read-only document", false, true, false, std::nullopt, false},
      {"lock what is locked already", false, true, true, std::nullopt, true},
      {"lock a host-locked document", true, false, true, EditWindowError::Kind::Busy, false},
      {"unlock a host-locked document", true, true, false, EditWindowError::Kind::Busy, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StepsHost s;
    ASSERT_TRUE(s.h.ok()) << s.h.error();
    auto& host = s.h.host();
    // The starting state is set through the real step, and before the host lock is raised: under
    // that lock the step would be refused as Busy.
    if (c.start_read_only) ASSERT_TRUE(steps::set_edit_lock(host, true));
    host.session().locked = c.host_locked;
    auto r = steps::set_edit_lock(host, c.wanted);
    if (c.refused) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, *c.refused);
    } else {
      EXPECT_TRUE(r) << host::display_text(r.error());
    }
    // A refused step must leave the earlier state alone, so the last two cases expect the value
    // they started with.
    EXPECT_EQ(host.status().read_only, c.read_only_after);
    host.session().locked = false;
    s.h.wait();
  }
}

TEST(HostSteps, LockingAsksTheBlockerUnlockingNever) {
  StepsHost s;
  ASSERT_TRUE(s.h.ok()) << s.h.error();
  auto& host = s.h.host();
  ASSERT_TRUE(steps::set_edit_lock(host, true));
  // A session action in flight blocks a lock but not an unlock.
  host.session().session_busy = true;
  // Unlocking succeeds while the session is busy; the lock attempted right after it, under the
  // same flag, is refused and leaves the document editable.
  EXPECT_TRUE(steps::set_edit_lock(host, false));
  auto r = steps::set_edit_lock(host, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, EditWindowError::Kind::Busy);
  EXPECT_FALSE(host.status().read_only);
  host.session().session_busy = false;
}

TEST(HostSteps, AFinishedOpenShowsTheEditorSurface) {
  StepsHost s;
  ASSERT_TRUE(s.h.ok()) << s.h.error();
  auto& host = s.h.host();
  // A host on its normal surface stays there.
  ASSERT_FALSE(host.session().source_mode);
  EXPECT_TRUE(steps::show_editor_surface(host));
  EXPECT_FALSE(host.session().source_mode);
  // One on the plain-source surface leaves it.
  ASSERT_TRUE(host.set_source_mode(0));
  ASSERT_TRUE(host.session().source_mode);
  EXPECT_TRUE(steps::show_editor_surface(host));
  EXPECT_FALSE(host.session().source_mode);
  s.h.wait();
}

TEST(HostSteps, StepsOnAHostThatIsGoneDoNothing) {
  // A null host gives an empty optional and the step is not run. With a live host the optional
  // holds the step's own result, which is why that result is checked separately below.
  auto none = steps::in_host_update(nullptr, steps::show_editor_surface);
  EXPECT_FALSE(none);
  StepsHost s;
  ASSERT_TRUE(s.h.ok()) << s.h.error();
  auto some = steps::in_host_update(&s.h.host(), steps::show_editor_surface);
  ASSERT_TRUE(some);
  EXPECT_TRUE(*some);
  s.h.wait();
}

}  // namespace
