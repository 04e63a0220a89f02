// The veil over the document while the Mini window changes size.
#include <gtest/gtest.h>

#include "workspace_panels/mini_mode.h"

namespace kova::test {
namespace {

TEST(MiniPlaceholder, OpacityDuringTheSwitch) {
  EXPECT_FALSE(workspace_mini::placeholder_opacity(false, true, 0.4f));
  EXPECT_EQ(workspace_mini::placeholder_opacity(true, false, 0.4f), 1.0f);
  struct Case {
    float progress, opacity;
  };
  for (const Case c : {Case{0, 1}, Case{0.25f, 1}, Case{1, 1}, Case{0.4f, 0.416f}, Case{0.5f, 0}}) {
    EXPECT_NEAR(*workspace_mini::placeholder_opacity(true, true, c.progress), c.opacity, 0.002f)
        << c.progress;
  }
}

}  // namespace
}  // namespace kova::test
