// kova-tool view --script over a file, offscreen at 1000 px: one JSON value per output line.
//
//   auto lines = run_view_script(file, "type x\nsave\n");
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "subprocess.h"

namespace kova::window_panes {

inline std::vector<nlohmann::json> run_view_script(const std::string& file, const std::string& script,
                                                   std::vector<std::string> extra = {},
                                                   std::chrono::seconds timeout = std::chrono::seconds(120)) {
  kova::test::ProcessOptions options;
  options.env["ASAN_OPTIONS"] = "detect_leaks=0";
  options.env["QT_QPA_PLATFORM"] = "offscreen";
  // The interface follows the system's language: the scripts' tests assert the zh-CN texts.
  options.env["LANGUAGE"] = "zh_CN";
  options.stdin_data = script;
  options.timeout = timeout;
  std::vector<std::string> args{"view", file, "--script", "--width", "1000"};
  args.insert(args.end(), extra.begin(), extra.end());
  auto r = kova::test::run_process(kova::test::kova_tool_binary(), args, options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<nlohmann::json> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

}  // namespace kova::window_panes
