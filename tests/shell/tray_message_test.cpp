// The tray failure notice in the interface language.
#include <gtest/gtest.h>

#include "language_scope.h"
#include "shell/tray_message.h"

namespace {

// The "{x}" row checks that braces inside the error stay literal text and are not taken for a
// placeholder. The language is set first, as the call itself takes just the error.
TEST(TrayFailureMessage, CarriesTheErrorInTheInterfaceLanguage) {
  struct Case {
    const char* language;
    const char* error;
    const char* text;
  } cases[] = {
      {"en-US", "no tray", "Tray operation failed: no tray"},
      {"zh-CN", "没有托盘", "托盘操作失败：没有托盘"},
      {"ja-JP", "{x}", "トレイの操作に失敗しました：{x}"},
  };
  for (const auto& c : cases) {
    kova::test::LanguageScope scope(c.language);
    EXPECT_EQ(kova::shell::tray_failure_message(c.error), c.text) << c.language;
  }
}

}  // namespace
