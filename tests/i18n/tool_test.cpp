// kova-tool i18n-lookup, and the system language taken from a fresh process's locale.
#include <gtest/gtest.h>

#include "subprocess.h"

using kova::test::ProcessOptions;
using kova::test::run_process;

namespace {

// Each call starts the tool as a process of its own and compares its whole standard output, so the
// final newline is part of every expected text. The name=value arguments after the key fill the
// text: format=PDF and path=/tmp/a.pdf give "PDF exported: /tmp/a.pdf".
TEST(I18nTool, RendersTextsOfEachCatalogue) {
  auto app = run_process(kova::test::kova_tool_binary(),
                         {"i18n-lookup", "en-US", "export.complete", "format=PDF", "path=/tmp/a.pdf"});
  ASSERT_EQ(app.exit_code, 0) << app.err;
  EXPECT_EQ(app.out, "PDF exported: /tmp/a.pdf\n");

  auto toolbar = run_process(kova::test::kova_tool_binary(), {"i18n-lookup", "--toolbar", "ja-JP", "status_line_unit"});
  EXPECT_EQ(toolbar.out, " 行\n");
  auto menu = run_process(kova::test::kova_tool_binary(), {"i18n-lookup", "--context-menu", "zh-TW", "ok"});
  EXPECT_EQ(menu.out, "確定\n");
  auto lint = run_process(kova::test::kova_tool_binary(), {"i18n-lookup", "--lint", "fr-FR", "MD013"});
  EXPECT_EQ(lint.out, "Line length\n");
  // An unknown key is printed back unchanged, so a missing text stays visible.
  auto missing = run_process(kova::test::kova_tool_binary(), {"i18n-lookup", "en-US", "no.such.key"});
  EXPECT_EQ(missing.out, "no.such.key\n");

  // A language without a key is a usage error, told apart by exit code 2.
  auto bad = run_process(kova::test::kova_tool_binary(), {"i18n-lookup", "en-US"});
  EXPECT_EQ(bad.exit_code, 2);
}

TEST(I18nTool, SystemLanguageFollowsTheLocaleOfTheProcess) {
  struct Case {
    std::map<std::string, std::string> env;
    const char* expected;
  };
  // Each row sets all four variables, so none is left to the locale the tests run in. In the
  // second row "fr" is passed over and LC_MESSAGES gives Japanese before LANG is reached. Empty
  // values count as unset, and POSIX gives English.
  const Case cases[] = {
      {{{"LANGUAGE", "zh_TW.UTF-8"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "C.UTF-8"}}, "開啟…"},
      {{{"LANGUAGE", "fr"}, {"LC_ALL", ""}, {"LC_MESSAGES", "ja_JP.eucJP"}, {"LANG", "en_US.UTF-8"}}, "開く…"},
      {{{"LANGUAGE", ""}, {"LC_ALL", "zh_CN.GB18030"}, {"LC_MESSAGES", ""}, {"LANG", ""}}, "打开…"},
      {{{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "POSIX"}}, "Open…"},
  };
  for (const auto& c : cases) {
    ProcessOptions options;
    options.env = c.env;
    auto result = run_process(kova::test::kova_tool_binary(), {"i18n-lookup", "system", "menu.openFile"}, options);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, std::string(c.expected) + "\n");
  }
}

}  // namespace
