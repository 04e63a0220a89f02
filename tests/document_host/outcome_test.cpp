// How failed and slow session actions end: the view stays editable, every outcome repaints,
// and what was committed is reported as committed.
#include <gtest/gtest.h>

#include "host_fixture.h"

namespace kova::host {
namespace {

using testing::HostFile;
using testing::window_of;

TEST(SessionOutcome, AFailedActionAfterTypingLeavesTheViewEditable) {
  HostFile f("alpha paragraph\n\nbeta paragraph\n\n[^a]: note\n");
  ASSERT_TRUE(f->ok()) << f->error();
  ASSERT_TRUE(f->view().select(5, 5));
  ASSERT_TRUE(f->view().type("a"));
  ASSERT_TRUE(f->wait());
  // The window was cut at revision 0; typing acknowledged revision 1.
  ASSERT_EQ(window_of(*f).revision, 0u);
  ASSERT_EQ(f->view().projection().base_revision, 1u);
  struct Case {
    const char* name;
    std::function<void()> fail;
  } cases[] = {
      {"missing anchor", [&] { f.host().jump_to_link_target("no-such-anchor"); }},
      {"host error", [&] { f.host().apply_session_outcome(EditWindowError::host("x")); }},
      {"stale", [&] { f.host().apply_session_outcome(EditWindowError::stale()); }},
  };
  for (const auto& c : cases) {
    c.fail();
    ASSERT_TRUE(f->wait()) << c.name;
    EXPECT_FALSE(f.host().active_pane().stale) << c.name;
    EXPECT_FALSE(f->view().host_busy()) << c.name;
    ASSERT_TRUE(f->view().select(0, 0)) << c.name;
    EXPECT_TRUE(f->view().type("z")) << c.name;
    ASSERT_TRUE(f->wait()) << c.name;
  }
  EXPECT_EQ(f.source(), "zzzalphaa paragraph\n\nbeta paragraph\n\n[^a]: note\n");
}

}  // namespace
}  // namespace kova::host
