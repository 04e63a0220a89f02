// kova-tool library: one JSON line per command, exit 1 when any failed.
#include <fstream>

#include "library_fixture.h"
#include "subprocess.h"

namespace kova::test {
namespace {

class LibraryTool : public LibraryTest {
 protected:
  ProcessResult run(const std::string& input, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"library", "--data", data_dir().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_process(kova_tool_binary(), args, ProcessOptions{.stdin_data = input});
  }
};

TEST_F(LibraryTool, CommandsAnswerOneLineEach) {
  const std::string png = (data_dir() / "p.png").string();
  TempDir files;
  const std::string big = files.write("big.png", std::string(2'097'153, 'x')).string();
  const std::string small = files.write("small.png", "PNG").string();
  struct Case {
    std::string command, answer;
  };
  const Case cases[] = {
      {"open /n/a.md", R"({"ok":true})"},
      {"open /n//a.md", R"({"ok":true})"},
      {"open /n/a\\b.md", R"({"ok":true})"},
      {"open \"/n/with blank.md\"", R"({"ok":true})"},
      {"open /n/\xFF.md", R"({"error":"home.pathEncoding","text":"文件路径不能转换为 UTF-8。"})"},
      {"folder /n", R"({"ok":true})"},
      {"fav /n/a.md on", R"({"ok":true})"},
      {"fav /n on folder", R"({"ok":true})"},
      {"fav /n maybe", R"({"error":"usage","text":"fav P on|off [folder]"})"},
      {"thumb-put /n/a.md fp " + small, R"({"ok":true})"},
      {"thumb-put /n/a.md fp " + big, R"({"error":"app.raw","text":"缩略图超过单项缓存预算。"})"},
      {"thumb-get /n/a.md fp", R"({"bytes":3,"found":true,"ok":true})"},
      {"thumb-get /n/a.md other", R"({"found":false,"ok":true})"},
      {"move \"\" /n/a.md before \"/n/with blank.md\"", R"({"ok":true})"},
      {"move /n /n/b.md visible /n/a.md,/n/c.md after /n/a.md", R"({"ok":true})"},
      {"saved /n/c.md", R"({"ok":true})"},
      {"remap /n /m", R"({"ok":true})"},
      {"prune /m all", R"({"ok":true})"},
      {"remove /m folder", R"({"ok":true})"},
      {"remove /m/c.md doc", R"({"ok":true})"},
      {"nothing", R"({"error":"usage","text":"unknown command: nothing"})"},
      {"snapshot",
       R"({"favorites":[],"home_order_saved":true,"home_order_stamp":1004,"ok":true,"rows":[{"folder":false,"opened":1001,"path":"/m/a.md"},{"folder":false,"opened":1003,"path":"/m/with blank.md"},{"folder":false,"opened":1002,"path":"/m/a\\b.md"}],"tree_order":{"":["/m","/m/a.md","/m/with blank.md","/m/a\\b.md"],"/m":["/m/a.md","/m/b.md","/m/c.md"]}})"},
      {"clear-recent", R"({"ok":true})"},
      {"clear", R"({"ok":true})"},
      {"normalize", R"({"ok":true})"},
  };
  std::string input;
  for (const auto& c : cases) input += c.command + "\n";
  auto r = run(input, {"--now", "1000"});
  EXPECT_EQ(r.exit_code, 1);
  std::istringstream lines(r.out);
  std::string line;
  for (const auto& c : cases) {
    ASSERT_TRUE(std::getline(lines, line)) << c.command;
    EXPECT_EQ(line, c.answer) << c.command;
  }
  EXPECT_FALSE(std::getline(lines, line));
  EXPECT_EQ(run("open /a.md\nsnapshot\n").exit_code, 0);
}

TEST_F(LibraryTool, RefreshImportsTheLegacyListFromTheDataFolder) {
  {
    std::ofstream out(data_dir() / "config.json");
    out << "{\"recent\":";
  }
  auto r = run("refresh\n");
  EXPECT_EQ(r.exit_code, 0);
  const std::string warned = R"({"ok":true,"warning":"home.legacyFailed","text":"旧版最近记录导入失败，原记录已保留：旧版配置无效：)";
  EXPECT_EQ(r.out.rfind(warned, 0), 0u) << r.out;
  {
    std::ofstream out(data_dir() / "config.json");
    out << R"({"recent":{"entries":[{"entry_type":"file","path":"/legacy/a.md","opened_at":1700000000}]}})";
  }
  r = run("refresh\nrefresh\nsnapshot\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find(R"({"ok":true}
{"ok":true}
)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(R"("opened":1700000000000,"path":"/legacy/a.md")"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kova::test
