// kova-tool viewport: model, margin, shift and budget commands from standard input.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "subprocess.h"

namespace kova::viewport_model {
namespace {

// Leak checking is off because a leak found at exit would turn the exit code nonzero, and both
// tests below assert that code.
kova::test::ProcessResult run_viewport_tool(const std::string& script) {
  kova::test::ProcessOptions options;
  options.env["ASAN_OPTIONS"] = "detect_leaks=0";
  options.stdin_data = script;
  return kova::test::run_process(kova::test::kova_tool_binary(), {"viewport"}, options);
}

// A line break at the end of the output adds no entry, but a blank line in the middle does, so
// stray output shows up in the size checks of the tests.
std::vector<std::string> output_lines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The steps run in order against one model and one budget, so a result depends on the steps before
// it. The first two pushes are stored as 1.0 each, which is why offset 2 is 2.0 and why push 100
// makes the total 102.0. The refused charge for b leaves source_bytes at 1048576; the forced one
// adds its byte, giving 1048577 and an over budget.
TEST(ViewportTool, OneJsonLinePerCommand) {
  struct Step {
    const char* command;
    const char* result;
  } steps[] = {
      {"push 0.4", R"({"window":0,"height":1.0,"total":1.0})"},
      {"push -3", R"({"window":1,"height":1.0,"total":2.0})"},
      {"offset 2", R"({"offset":2.0})"},
      {"push 100", R"({"window":2,"height":100.0,"total":102.0})"},
      {"at 2", R"({"window":2})"},
      {"at 1.5", R"({"window":1})"},
      {"set 2 nan", R"({"window":2,"height":100.0,"total":102.0})"},
      {"set 2 60", R"({"window":2,"height":60.0,"total":62.0})"},
      {"set 7 60", R"({"window":7,"height":null,"total":62.0})"},
      {"margins 500 2", R"({"load_before":1500.0,"load_after":1500.0,"retain_before":3000.0,"retain_after":3000.0,"scrolling":true,"velocity":2.0})"},
      {"margins 500 10", R"({"load_before":1500.0,"load_after":3000.0,"retain_before":3000.0,"retain_after":4500.0,"scrolling":true,"velocity":10.0})"},
      {"margins 500 10 300", R"({"load_before":1500.0,"load_after":1500.0,"retain_before":3000.0,"retain_after":3000.0,"scrolling":false,"velocity":0.0})"},
      {"latency 10", R"({"latencies":1})"},
      {"shift 100 200 100 100 5", R"({"from":105,"to":205})"},
      {"shift 100 200 100 100 5 owns", R"({"from":100,"to":205})"},
      {"shift 100 200 150 160 0", R"({"from":100,"to":190})"},
      {"shift 100 200 90 120 0", R"({"from":90,"to":170})"},
      {"shift 100 200 150 250 0", R"({"from":100,"to":150})"},
      {"charge a 32 1048576 67108864", R"({"charged":true})"},
      {"over", R"({"over":false,"views":32,"source_bytes":1048576,"resident_bytes":67108864})"},
      {"charge b 0 1 0", R"({"charged":false})"},
      {"charge b 0 1 0 force", R"({"charged":true})"},
      {"charge a 0 0 0", R"({"charged":false})"},
      {"over", R"({"over":true,"views":32,"source_bytes":1048577,"resident_bytes":67108864})"},
  };
  // One process gets the whole script; a process for each step would lose the heights and charges
  // carried between steps.
  std::string script;
  for (const Step& s : steps) script += std::string(s.command) + "\n";
  const auto r = run_viewport_tool(script);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto lines = output_lines(r.out);
  // The sizes must agree before the loop, which indexes steps by output line. Whole strings are
  // compared, so key order and number format are part of the expected output.
  ASSERT_EQ(lines.size(), std::size(steps)) << r.out;
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], steps[i].result) << steps[i].command;
}

// A bad line yields an error line and the run goes on: at 0 is still answered, and the failure
// shows in the exit code at the end. The bad push adds no window, and an empty model answers 0.
TEST(ViewportTool, MalformedLinesAreReportedAndFailTheRun) {
  const auto r = run_viewport_tool("shift 200 100 0 0 1\nshift 1 2 5 4 0\npush\ncharge a 1 1\nscroll 3\nat 0\n");
  EXPECT_EQ(r.exit_code, 1);
  const auto lines = output_lines(r.out);
  ASSERT_EQ(lines.size(), 6u) << r.out;
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the rest of the usage text free.
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(lines[i].rfind(R"({"error":"usage: )", 0), 0u) << lines[i];
  EXPECT_EQ(lines[5], R"({"window":0})");
}

}  // namespace
}  // namespace kova::viewport_model
