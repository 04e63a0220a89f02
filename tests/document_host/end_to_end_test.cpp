/*
 * Runs the kova tool's host command as a child process on a generated document of about 10 MB and
 * checks the JSON it prints. The whole command script goes in through stdin, and each output line
 * is parsed as one JSON object. The checks then read those objects by position, so the order of
 * the commands and the indexes in the assertions must change together. Expected offsets and counts
 * are computed from the generated text in memory, not written out by hand.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "document_host/records.h"
#include "subprocess.h"
#include "temp_dir.h"

namespace kova::host {
namespace {

using Json = nlohmann::ordered_json;

// About 10 MB of CR LF lines: a heading every 1000 lines, "needle" on every 97th line.
std::string big_crlf_document(uint64_t& needles) {
  std::string out;
  needles = 0;
  // The heading test comes first, so a line number divisible by both 1000 and 97, such as 0, gives
  // a heading and is not counted as a needle.
  for (uint64_t i = 0; out.size() < 10 * 1024 * 1024; ++i) {
    if (i % 1000 == 0) {
      out += "# Section " + std::to_string(i / 1000) + "\r\n\r\n";
    } else if (i % 97 == 0) {
      out += "A needle line " + std::to_string(i) + ", text.\r\n";
      ++needles;
    } else {
      out += "Plain words in line " + std::to_string(i) + " of the long document, nothing more.\r\n";
    }
  }
  return out;
}

TEST(KovaToolHost, ATenMegabyteCrLfDocumentEndToEnd) {
  test::TempDir dir;
  uint64_t needles = 0;
  const std::string text = big_crlf_document(needles);
  const auto path = dir.write("big.md", text);
  test::ProcessOptions opts;
  opts.timeout = std::chrono::minutes(5);  // the index and searches of 10 MB under the sanitizers
  // Seventeen commands, one answer each: lines[n] answers command n, counting from zero. A command
  // added in the middle shifts every later index.
  opts.stdin_data =
      "find needle\nstep next\nstep next\nstep prev wrap\nreplace-all pin\nfind needle\nfind pin case\n"
      "lint\nstats\nwait 300\nstats\ntoc force\nmode source\nmode semantic\nsave-as-name\nreset\nstep next\n";
  auto r = test::run_process(test::kova_tool_binary(), {"host", path.string()}, opts);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<Json> lines;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);) lines.push_back(Json::parse(l));
  ASSERT_EQ(lines.size(), 17u) << r.out;
  for (const auto& l : lines) EXPECT_EQ(l["ok"], true) << l.dump();

  const uint64_t first = text.find("needle"), second = text.find("needle", first + 1);
  EXPECT_EQ(lines[0]["find"]["matches"], needles);
  EXPECT_EQ(lines[0]["find"]["page"], 128u);
  EXPECT_EQ(lines[1]["find"]["current"], 0u);
  EXPECT_EQ(lines[1]["selection"], Json::array({first, first + 6}));
  EXPECT_EQ(lines[2]["selection"], Json::array({second, second + 6}));
  EXPECT_EQ(lines[3]["find"]["current"], 0u);
  EXPECT_EQ(lines[4]["status"], "已替换 " + std::to_string(needles) + " 处");
  // The replacement is expected to arrive as revision 1, however many matches it covers.
  EXPECT_EQ(lines[4]["window"]["revision"], 1u);
  EXPECT_EQ(lines[5]["find"]["matches"], 0u);
  EXPECT_EQ(lines[6]["find"]["matches"], needles);
  // Above 500,000 bytes: the empty report with status 0.
  EXPECT_EQ(lines[7]["lint"]["status"], 0);
  EXPECT_EQ(lines[7]["lint"]["issues"], 0);
  // Counted after the 300 ms delay, for the replaced text.
  EXPECT_FALSE(lines[8]["stats"].contains("document"));
  uint64_t breaks = 0;
  for (size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p + 2)) ++breaks;
  EXPECT_EQ(lines[10]["stats"]["revision"], 1u);
  // Each "needle" becomes "pin", three bytes shorter. The text is ASCII, so bytes equal
  // characters, and CR and LF count as one each.
  EXPECT_EQ(lines[10]["stats"]["document"]["chars"], text.size() - 3 * needles);
  // The text ends with a line break, and the empty line after it counts too.
  EXPECT_EQ(lines[10]["stats"]["document"]["lines"], breaks + 1);
  EXPECT_EQ(lines[11]["toc"]["settled"], 1u);
  EXPECT_EQ(lines[12]["source_mode"], true);
  EXPECT_EQ(lines[13]["source_mode"], false);
  EXPECT_EQ(lines[14]["name"], "Section 0.md");
  EXPECT_EQ(lines[15]["resetting"], true);
  // A reset host is inert.
  EXPECT_EQ(lines[16]["find"]["current"], Json());
}

}  // namespace
}  // namespace kova::host
