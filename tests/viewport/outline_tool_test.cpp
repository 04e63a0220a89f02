// kova-tool outline: the rows as the host pages them, levels and folds, and the counts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "subprocess.h"
#include "temp_dir.h"

namespace kova::viewport_model {
namespace {

// Runs the outline command in a child process and turns its output into values the tests can
// compare. Standard output holds one JSON row per line, while the counts arrive as a JSON object
// on standard error, so the two streams are parsed separately. The tests then check titles, byte
// ranges, folding, paging and exit codes on the collected result.
struct OutlineRun {
  int exit_code = -1;
  std::vector<nlohmann::json> rows;
  nlohmann::json counts;
};

OutlineRun run_outline_tool(const std::vector<std::string>& args) {
  kova::test::ProcessOptions options;
  // A leak report at exit would change the exit code the tests compare and add text to standard
  // error.
  options.env["ASAN_OPTIONS"] = "detect_leaks=0";
  options.timeout = std::chrono::milliseconds(120000);
  const auto r = kova::test::run_process(kova::test::kova_tool_binary(), args, options);
  OutlineRun run;
  run.exit_code = r.exit_code;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) run.rows.push_back(nlohmann::json::parse(line));
  std::istringstream err(r.err);
  // Lines that do not begin with a brace are skipped, so other messages may share the stream. If
  // several objects arrive, the last one wins; with none, counts stays null.
  for (std::string line; std::getline(err, line);)
    if (!line.empty() && line.front() == '{') run.counts = nlohmann::json::parse(line);
  return run;
}

std::vector<std::string> titles(const OutlineRun& r) {
  std::vector<std::string> out;
  for (const auto& row : r.rows) out.push_back(row["title"]);
  return out;
}

TEST(OutlineTool, RowsLevelsAndFolds) {
  kova::test::TempDir dir;
  const auto file = dir.write("doc.md", "# A\n\n## A1\n\n### A1a\n\n# B\n\n## B1\n");
  auto all = run_outline_tool({"outline", file.string()});
  ASSERT_EQ(all.exit_code, 0);
  EXPECT_EQ(titles(all), (std::vector<std::string>{"A", "A1", "A1a", "B", "B1"}));
  EXPECT_EQ(all.rows[1]["position"], 1);
  EXPECT_EQ(all.rows[1]["byte"], 5);
  // A section reaches past its children to the next heading of its own level or above: A1 starts
  // at 5, its child A1a at 12, and B at 21.
  EXPECT_EQ(all.rows[1]["toByte"], 21);  // "# B"
  EXPECT_EQ(all.rows[1]["level"], 2);
  EXPECT_EQ(all.rows[0]["hasChildren"], true);
  EXPECT_EQ(all.counts["rows"], 5);
  EXPECT_EQ(all.counts["pages_cached"], 1);

  // The key is read from a first run and handed back to --fold in later ones, so it has to stay
  // the same between processes over an unchanged file.
  const std::string a1 = all.rows[1]["key"];
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> titles;
  } cases[] = {
      {{"--level", "1"}, {"A", "B"}},
      {{"--level", "2"}, {"A", "A1", "B", "B1"}},
      {{"--fold", a1}, {"A", "A1", "B", "B1"}},
      {{"--level", "2", "--fold", a1}, {"A", "A1", "A1a", "B", "B1"}},  // a folded heading opens
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"outline", file.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run_outline_tool(args);
    // The messages read args[1], so a case needs at least two arguments.
    ASSERT_EQ(r.exit_code, 0) << c.args[1];
    EXPECT_EQ(titles(r), c.titles) << c.args[0] << " " << c.args[1];
  }
}

TEST(OutlineTool, PagesThroughALongOutlineWithinTheCache) {
  kova::test::TempDir dir;
  std::string text;
  for (int i = 0; i < 2500; ++i) text += "# H" + std::to_string(i) + "\n\n";
  const auto file = dir.write("long.md", text);
  auto r = run_outline_tool({"outline", file.string()});
  ASSERT_EQ(r.exit_code, 0);
  ASSERT_EQ(r.rows.size(), 2500u);
  // Consecutive positions show that no row is lost or repeated where two pages meet.
  for (size_t i = 0; i < r.rows.size(); ++i) ASSERT_EQ(r.rows[i]["position"], i);
  EXPECT_EQ(r.counts["pages_fetched"], 10);
  // Ten pages were fetched but at most 8 were held together, so the walk must have dropped some on
  // the way.
  EXPECT_EQ(r.counts["most_pages_cached"], 8);
  EXPECT_LE(r.counts["most_bytes_cached"].get<uint64_t>(), 3145728u);
}

TEST(OutlineTool, Usage) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"outline"}, {"outline", "a.md", "--level", "7"}, {"outline", "a.md", "--fold"}}) {
    // The argument count names the failing case: 1, 4 or 3.
    EXPECT_EQ(run_outline_tool(args).exit_code, 2) << args.size();
  }
}

}  // namespace
}  // namespace kova::viewport_model
