// The desktop's animation setting: how the gsettings answer reads and the test override.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/motion_setting.h"

using namespace kova;

namespace {

TEST(MotionSetting, ReadsTheGsettingsAnswer) {
  // The answer says whether animations are on, so it is inverted: "false" means reduced.
  // Surrounding whitespace is ignored, quotes are not, and text that is neither word gives no
  // value.
  struct Case {
    const char* output;
    std::optional<bool> reduced;
  } cases[] = {
      {"false\n", true}, {"true\n", false}, {"  true  ", false}, {"", std::nullopt},
      {"No such schema\n", std::nullopt}, {"'false'", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::reduced_from_gsettings(c.output), c.reduced) << c.output;
}

TEST(MotionSetting, TheEnvironmentOverridesTheDesktop) {
  // The last argument overwrites any value inherited from the test run.
  setenv(platform::kReducedMotionVariable, "1", 1);
  EXPECT_TRUE(platform::animations_reduced());
  setenv(platform::kReducedMotionVariable, "0", 1);
  EXPECT_FALSE(platform::animations_reduced());
  unsetenv(platform::kReducedMotionVariable);
}

}  // namespace
