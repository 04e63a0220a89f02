// The codec on standard input and output through kova-tool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "subprocess.h"

namespace {

// An unset variable and a path that does not exist both give an empty string, which makes the test
// skip itself instead of fail.
std::string tool() {
  const char* p = std::getenv("KOVA_TOOL_BINARY");
  return p && std::filesystem::exists(p) ? p : "";
}

TEST(CodecTool, DecodesAndEncodes) {
  if (tool().empty()) GTEST_SKIP() << "kova-tool is not built";
  kova::test::ProcessOptions in;
  // 中文 in GBK, which is not valid UTF-8, so the tool has to detect the encoding. It reports it on
  // standard error, and standard output holds only the text.
  in.stdin_data = std::string("\xD6\xD0\xCE\xC4\r\n");
  auto dec = kova::test::run_process(tool(), {"codec-decode"}, in);
  EXPECT_EQ(dec.exit_code, 0) << dec.err;
  EXPECT_EQ(dec.out, "\xE4\xB8\xAD\xE6\x96\x87\r\n");
  EXPECT_NE(dec.err.find("encoding=gbk"), std::string::npos);

  in.stdin_data = std::string("\xE4\xB8\xAD");
  auto enc = kova::test::run_process(tool(), {"codec-encode", "utf-16le-bom"}, in);
  EXPECT_EQ(enc.exit_code, 0) << enc.err;
  EXPECT_EQ(enc.out, std::string("\xFF\xFE\x2D\x4E"));

  in.stdin_data = std::string("a\xF0\x9F\x98\x80");
  auto bad = kova::test::run_process(tool(), {"codec-encode", "gbk"}, in);
  EXPECT_EQ(bad.exit_code, 1);
  // Not even the leading a, which GBK could hold, reaches standard output.
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("unrepresentable-character"), std::string::npos);
}

}  // namespace
