// kova-tool library: one JSON line per command, exit 1 when any failed.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "library_fixture.h"
#include "subprocess.h"

namespace kova::test {
namespace {

// Each run starts a new tool process on the same data folder, so what one run stores is there for
// the next. Commands go in on standard input, one per line.
class LibraryTool : public LibraryTest {
 protected:
  ProcessResult run(const std::string& input, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"library", "--data", data_dir().string()};
    // Extra options such as "--now" follow the data folder, after the subcommand they belong to.
    args.insert(args.end(), extra.begin(), extra.end());
    return run_process(kova_tool_binary(), args, ProcessOptions{.stdin_data = input});
  }
};

TEST_F(LibraryTool, CommandsAnswerOneLineEach) {
  const std::string png = (data_dir() / "p.png").string();
  TempDir files;
  // This is 2 MiB plus one byte, just over what one preview may take. The small file holds three
  // bytes that are no real image, so the store keeps bytes without decoding them.
  const std::string big = files.write("big.png", std::string(2'097'153, 'x')).string();
  const std::string small = files.write("small.png", "PNG").string();
  struct Case {
    std::string command, answer;
  };
  // The order matters, since each command works on what the earlier ones left. With the clock at
  // 1000, the two opens of a.md give 1000 and then 1001, a\b.md gets 1002 and "with blank.md"
  // 1003. The remap turns /n into /m everywhere, and the prune then empties the favourites. The
  // snapshot lists a.md first despite its older stamp, because the move put it before "with
  // blank.md". In tree_order, b.md appears without ever having been opened.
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
  // Four commands are meant to fail, and any failure makes the whole run exit with 1. The commands
  // after a failure are still carried out.
  EXPECT_EQ(r.exit_code, 1);
  std::istringstream lines(r.out);
  std::string line;
  for (const auto& c : cases) {
    ASSERT_TRUE(std::getline(lines, line)) << c.command;
    EXPECT_EQ(line, c.answer) << c.command;
  }
  // No output may follow the last answer.
  EXPECT_FALSE(std::getline(lines, line));
  EXPECT_EQ(run("open /a.md\nsnapshot\n").exit_code, 0);
}

// The answers of a run, one JSON value a line.
std::vector<nlohmann::json> answers(const ProcessResult& r) {
  // A line that is not JSON makes parse throw, which fails the calling test.
  std::vector<nlohmann::json> out;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) out.push_back(nlohmann::json::parse(line));
  return out;
}

std::vector<std::string> row_paths(const nlohmann::json& rows) {
  std::vector<std::string> out;
  // A row without a path throws here instead of being skipped.
  for (const auto& row : rows) out.push_back(row.at("path").get<std::string>());
  return out;
}

std::vector<std::string> damaged_copies() {
  std::vector<std::string> out;
  for (const std::string& name : names_in(data_dir())) {
    // Calling rfind with position 0 tests for a prefix only, so the database itself and its other
    // companion files do not match.
    if (name.rfind(std::string(library::kDatabaseName) + ".damaged-", 0) == 0) out.push_back(name);
  }
  return out;
}

TEST_F(LibraryTool, ADamagedLibraryIsKeptAsideAndANewOneStarts) {
  using Damage = void (*)(const std::filesystem::path&);
  // An SQLite file begins with a 100-byte header, so the first damage leaves the header and no
  // page content. The second destroys the header and keeps the file's length.
  const std::pair<const char*, Damage> damages[] = {
      {"cut to 100 bytes", [](const std::filesystem::path& f) { std::filesystem::resize_file(f, 100); }},
      {"garbage in the first 4 KiB",
       [](const std::filesystem::path& f) {
         // Opening for both input and output keeps the rest of the file. Output alone would
         // truncate it.
         std::fstream out(f, std::ios::in | std::ios::out | std::ios::binary);
         std::string garbage(4096, '\0');
         // A fixed formula gives the same bytes in every run, starting 7, 138, 18, which is not
         // how an SQLite file begins.
         for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 131 + 7) % 251);
         out.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
       }},
  };
  for (const auto& [what, damage] : damages) {
    SCOPED_TRACE(what);
    // Each round starts from an empty folder, otherwise the copy kept in the first round would be
    // counted in the second.
    for (const std::string& name : names_in(data_dir())) std::filesystem::remove(data_dir() / name);
    {
      std::ofstream out(data_dir() / "config.json");
      out << R"({"recent":{"entries":[{"entry_type":"file","path":"/legacy/a.md","opened_at":1700000000}]}})";
    }
    ASSERT_EQ(run("refresh\nopen /n/a.md\nopen /n/b.md\n").exit_code, 0);
    const auto file = data_dir() / library::kDatabaseName;
    damage(file);
    // The damaged bytes are read before the tool runs again, because the tool moves the file
    // aside.
    const std::string damaged = read_file(file);

    auto r = run("open /n/c.md\nopen /n/d.md\nsnapshot\n");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const auto said = answers(r);
    ASSERT_EQ(said.size(), 3u) << r.out;
    // One notice, naming the kept copy; the next request works on the new file without one.
    EXPECT_EQ(said[0].value("warning", ""), "home.setAside") << r.out;
    const auto kept = damaged_copies();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(said[0].value("kept", ""), (data_dir() / kept[0]).string());
    EXPECT_NE(said[0].value("text", "").find((data_dir() / kept[0]).string()), std::string::npos);
    EXPECT_EQ(said[1], nlohmann::json::parse(R"({"ok":true})"));
    // Kept byte for byte; the earlier generation's list came in again with the new file.
    EXPECT_EQ(read_file(data_dir() / kept[0]), damaged);
    // Only c and d, opened after the damage, and the entry from config.json are listed. The
    // earlier a and b now exist in the kept copy alone.
    EXPECT_EQ(row_paths(said[2].at("rows")), (std::vector<std::string>{"/n/d.md", "/n/c.md", "/legacy/a.md"}));
  }
}

TEST_F(LibraryTool, AReadOnlyLibraryAnswersWithItsStoredRows) {
  ASSERT_EQ(run("open /n/a.md\nopen /n/b.md\n").exit_code, 0);
  // The folder loses its write permission as well as the file, because SQLite creates its journal
  // beside the database.
  const auto file = data_dir() / library::kDatabaseName;
  ::chmod(file.c_str(), 0444);
  ::chmod(data_dir().c_str(), 0555);
  const std::string before = read_file(file);
  std::vector<std::string> args{"library", "--data", data_dir().string()};
  std::string program = kova_tool_binary();
  std::vector<std::pair<std::filesystem::path, mode_t>> opened_up;
  if (::geteuid() == 0) {
    // Permissions do not bind root: the tool runs as nobody, through folders it may enter.
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", program});
    program = "/usr/bin/setpriv";
    // Each folder above the data folder needs the execute bit for others before nobody can reach
    // the file. The walk ends at the root, which has no relative part.
    for (auto up = data_dir().parent_path(); up.has_relative_path(); up = up.parent_path()) {
      struct stat st {};
      if (::stat(up.c_str(), &st) != 0 || (st.st_mode & S_IXOTH)) continue;
      // The old mode is noted before it is changed. Masking with 07777 drops the file type bits,
      // which chmod does not take.
      opened_up.emplace_back(up, st.st_mode & 07777);
      ::chmod(up.c_str(), (st.st_mode & 07777) | S_IXOTH);
    }
  }
  auto r = run_process(program, args, ProcessOptions{.stdin_data = "refresh\nopen /n/c.md\nsnapshot\n"});
  // Permissions go back before the first assertion, so a failed check cannot leave the folders
  // opened up or the temporary folder impossible to remove.
  for (const auto& [folder, mode] : opened_up) ::chmod(folder.c_str(), mode);
  ::chmod(data_dir().c_str(), 0755);
  ::chmod(file.c_str(), 0644);
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  const auto said = answers(r);
  ASSERT_EQ(said.size(), 3u) << r.out << r.err;
  const std::vector<std::string> stored{"/n/b.md", "/n/a.md"};
  // Refresh and open both need to write, so both fail with SQLite's own message. Each still
  // carries the stored rows under "readable", newest first, so a caller has something to show.
  for (const auto& failed : {said[0], said[1]}) {
    EXPECT_EQ(failed.value("text", ""), "attempt to write a readonly database") << failed;
    EXPECT_EQ(row_paths(failed.value("readable", nlohmann::json::array())), stored) << failed;
  }
  // A snapshot only reads, so it succeeds and marks its answer as read-only.
  EXPECT_TRUE(said[2].value("read_only", false)) << said[2];
  EXPECT_EQ(row_paths(said[2].at("rows")), stored);
  EXPECT_EQ(read_file(file), before);
  // A file that cannot be written must not be taken for a damaged one and set aside.
  EXPECT_TRUE(damaged_copies().empty());
}

TEST_F(LibraryTool, ALockedLibraryIsTriedAgainBeforeItIsReadAsItStands) {
  ASSERT_EQ(run("open /n/a.md\n").exit_code, 0);
  {
    // Held past the busy window: the request gives up, and shows what can be read.
    RawDb other;
    // The lock is held with an uncommitted row. A reader sees only committed data, so "/other.md"
    // must be missing from the rows the refused request returns.
    other.exec("BEGIN IMMEDIATE; INSERT INTO entries(path,folder,opened) VALUES ('/other.md',0,1)");
    auto r = run("open /n/b.md\n");
    // The rollback frees the lock and removes the row, so the second half can insert the same path
    // again.
    other.exec("ROLLBACK");
    EXPECT_EQ(r.exit_code, 1);
    const auto said = answers(r);
    ASSERT_EQ(said.size(), 1u) << r.out;
    EXPECT_EQ(said[0].value("text", ""), "database is locked");
    EXPECT_EQ(row_paths(said[0].value("readable", nlohmann::json::array())), std::vector<std::string>{"/n/a.md"});
  }
  {
    // Released within it: the request goes through.
    RawDb other;
    other.exec("BEGIN IMMEDIATE; INSERT INTO entries(path,folder,opened) VALUES ('/other.md',0,1)");
    // While this thread sleeps and commits, the main thread is waiting for the tool, so only one
    // of them uses the connection. The 400 ms must stay within the time the tool keeps trying.
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      other.exec("COMMIT");
    });
    auto r = run("open /n/b.md\n");
    // The thread refers to the connection, so it has to end before this block destroys it.
    release.join();
    EXPECT_EQ(r.out, "{\"ok\":true}\n") << r.err;
  }
  EXPECT_TRUE(damaged_copies().empty());
}

TEST_F(LibraryTool, RefreshImportsTheLegacyListFromTheDataFolder) {
  {
    std::ofstream out(data_dir() / "config.json");
    // The text stops in the middle of the JSON, so the import fails. Refresh still answers ok with
    // a warning and exits with 0, because the library itself works.
    out << "{\"recent\":";
  }
  auto r = run("refresh\n");
  EXPECT_EQ(r.exit_code, 0);
  // Only the start of the line is compared, since the parser's own wording follows the last colon.
  const std::string warned = R"({"ok":true,"warning":"home.legacyFailed","text":"旧版最近记录导入失败，原记录已保留：旧版配置无效：)";
  EXPECT_EQ(r.out.rfind(warned, 0), 0u) << r.out;
  {
    std::ofstream out(data_dir() / "config.json");
    out << R"({"recent":{"entries":[{"entry_type":"file","path":"/legacy/a.md","opened_at":1700000000}]}})";
  }
  // The failed import was not marked as done, so a refresh with a repaired file tries it again.
  // The second refresh shows that repeating it gives no warning.
  r = run("refresh\nrefresh\nsnapshot\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find(R"({"ok":true}
{"ok":true}
)"),
            std::string::npos)
      << r.out;
  // The old list counts in seconds and the library in milliseconds, so 1700000000 becomes
  // 1700000000000.
  EXPECT_NE(r.out.find(R"("opened":1700000000000,"path":"/legacy/a.md")"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kova::test
