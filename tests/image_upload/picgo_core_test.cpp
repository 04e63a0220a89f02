// PicGo-Core runs against fake uploaders: shell scripts on a PATH of the test's own.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "image_upload/picgo_core.h"
#include "image_upload/picgo_server.h"
#include "image_upload/upload.h"
#include "loopback_server.h"
#include "platform/process.h"
#include "temp_dir.h"

namespace kova::image_upload {
namespace {

using namespace std::chrono_literals;
using image_import::ImageHandlingSettings;
using image_import::ImageImportControl;
namespace fs = std::filesystem;

// A bin folder first on PATH and a temporary folder of its own, both restored afterwards.
class PicgoCore : public testing::Test {
 protected:
  // The old values are copied into strings because setenv may invalidate what getenv returned. The
  // system folders stay on PATH after the bin folder, since the scripts need sleep, head, stat and
  // readlink.
  void SetUp() override {
    fs::create_directories(bin());
    fs::create_directories(tmp());
    if (const char* p = std::getenv("PATH")) old_path_ = p;
    if (const char* t = std::getenv("TMPDIR")) old_tmp_ = t;
    ::setenv("PATH", (bin().string() + ":/usr/bin:/bin").c_str(), 1);
    ::setenv("TMPDIR", tmp().c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    if (old_tmp_) ::setenv("TMPDIR", old_tmp_->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }
  fs::path bin() const { return dir_ / "bin"; }
  fs::path tmp() const { return dir_ / "tmp"; }
  fs::path script(const std::string& name, const std::string& body) const {
    const auto p = bin() / name;
    // The temporary stream is closed at the end of this statement. That has to happen before the
    // script is run, because Linux refuses to execute a file that is still open for writing.
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }
  // Output files left in the temporary folder.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp())) names.push_back(e.path().filename().string());
    return names;
  }
  // The command is the text as a user would type it, quotes included. It is split into program and
  // arguments later, during the upload or the connection test.
  ImageHandlingSettings core(std::string command, std::string config = "") const {
    auto s = ImageHandlingSettings::from_json(nlohmann::ordered_json());
    s.upload_provider = "picgo-core";
    s.picgo_core_command = std::move(command);
    s.picgo_core_config_path = std::move(config);
    return s;
  }
  // run is the time one process may take, and poll the pause between two looks at it. The other
  // limits keep their defaults.
  static UploadLimits limits(std::chrono::milliseconds run = 10s, std::chrono::milliseconds poll = 50ms) {
    UploadLimits l;
    l.run_time = run;
    l.status_poll = poll;
    return l;
  }
  // A missing file gives an empty list, so a script that did not run shows up as a mismatch in the
  // test.
  std::vector<std::string> lines(const fs::path& p) const {
    std::vector<std::string> out;
    std::ifstream in(p);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }

  test::TempDir dir_;
  std::string old_path_;
  std::optional<std::string> old_tmp_;
};

// Turns both outcomes into one text that a table can hold. The "url " in front keeps a returned
// link from being mistaken for a message.
std::string core_text(const Expected<std::string>& r) { return r ? "url " + *r : r.message(); }

TEST_F(PicgoCore, SplitsTheCommandLine) {
  // Must exist and be executable before the commands are built, because a bare name is looked up
  // on PATH and replaced by its full path.
  const auto npx = script("npx", "exit 0").string();
  // Words end at any Unicode white space, such as U+3000 or U+2028. Quotes join what they touch,
  // so /opt/a"b c"d becomes "/opt/ab cd", and a backslash is an ordinary character. Empty words
  // are dropped, which makes a lone pair of quotes an empty command. A name that is not found on
  // PATH is kept as typed.
  struct Case {
    const char* text;
    std::string program;  // empty: `error` is the text
    std::vector<std::string> args;
    const char* error = "";
  } cases[] = {
      {"npx picgo", npx, {"picgo"}},
      {" \t npx\u3000picgo\u00a0-x\u2028y ", npx, {"picgo", "-x", "y"}},
      {"\"/opt/my tools/picgo\" upload", "/opt/my tools/picgo", {"upload"}},
      {"/opt/a\"b c\"d \"e\"\"f\"", "/opt/ab cd", {"ef"}},
      {"./picgo \"\" a\\b", "./picgo", {"a\\b"}},
      {"kova-no-such-uploader x", "kova-no-such-uploader", {"x"}},
      {"\"npx", "", {}, "PicGo-Core 命令的引号未闭合"},
      {"npx \"a\" \"", "", {}, "PicGo-Core 命令的引号未闭合"},
      {"   ", "", {}, "PicGo-Core 命令不能为空"},
      {"\"\"", "", {}, "PicGo-Core 命令不能为空"},
      {"", "", {}, "PicGo-Core 命令不能为空"},
  };
  for (const auto& c : cases) {
    auto cmd = build_core_command(c.text);
    if (c.program.empty()) {
      ASSERT_FALSE(cmd) << c.text;
      EXPECT_EQ(cmd.message(), c.error) << c.text;
    } else {
      ASSERT_TRUE(cmd) << c.text << ": " << cmd.message();
      EXPECT_EQ(*cmd, (CoreCommand{c.program, c.args})) << c.text;
    }
  }
  // Only executable regular files are found: a folder or a plain file of that name is not.
  fs::create_directories(bin() / "picgo-folder");
  std::ofstream(bin() / "picgo-plain") << "x";
  EXPECT_EQ(build_core_command("picgo-folder")->program, "picgo-folder");
  EXPECT_EQ(build_core_command("picgo-plain")->program, "picgo-plain");
}

TEST_F(PicgoCore, HandsOverTheArgumentsAndFindsTheUrl) {
  const auto args = dir_ / "args";
  // Writes each argument on a line of its own, so that one with spaces can be told from two. It
  // then prints log lines and a quoted link with a comma, from which the upload must take the bare
  // URL with scheme and host in lower case and %20 left as it is.
  script("npx", "for a in \"$@\"; do echo \"$a\"; done > '" + args.string() +
                    "'\necho 'uploading...'\necho '[PicGo SUCCESS]:'\necho '\"HTTPS://IMG.Test/a%20b.png\",'");
  // The image path is handed over exactly as given, neither resolved nor split at its space. A
  // blank config path adds no option; otherwise it is trimmed at the ends only.
  struct Case {
    const char* config;
    std::vector<std::string> want;
  } cases[] = {
      {"", {"picgo", "upload", "rel dir/../a b.png"}},
      {"   ", {"picgo", "upload", "rel dir/../a b.png"}},
      {" /c/picgo config.json\t", {"picgo", "upload", "rel dir/../a b.png", "--config", "/c/picgo config.json"}},
  };
  for (const auto& c : cases) {
    ImageImportControl control;
    auto url = upload_image("rel dir/../a b.png", core("npx picgo", c.config), control, limits());
    EXPECT_EQ(core_text(url), "url https://img.test/a%20b.png") << c.config;
    EXPECT_EQ(lines(args), c.want) << c.config;
    EXPECT_TRUE(leftovers().empty());
  }
}

TEST_F(PicgoCore, FindsTheFirstHttpUrlInTheOutput) {
  // The output is searched word by word. Quotes, brackets and commas around a word are removed,
  // other schemes are passed over, and the first http or https link wins. A byte that is not valid
  // UTF-8 does not end the search.
  struct Case {
    const char* output;
    std::optional<std::string> want;
  } cases[] = {
      {"log\n\"https://x.test/a.png\",\n", "https://x.test/a.png"},
      {"ftp://x.test/a.png https://x.test/b.png", "https://x.test/b.png"},
      {"['http://x.test/a.png']", "http://x.test/a.png"},
      {"x\u3000https://x.test/c.png\u00a0y", "https://x.test/c.png"},
      {"\xff https://x.test/d.png", "https://x.test/d.png"},
      {"https://x.test/1.png https://x.test/2.png", "https://x.test/1.png"},
      {"done: no link", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_url_in_output(c.output), c.want) << c.output;
}

TEST_F(PicgoCore, EndsOfARun) {
  const auto child_pid = dir_ / "child";
  script("no-url", "echo done");
  script("fails", "echo oops >&2; exit 1");
  // The script kills itself, so there is no exit code and the message has to name the signal.
  script("killed", "kill -9 $$");
  // Stores the number of its background child, which the end of the test needs to see whether that
  // process was killed too.
  script("sleeper", "sleep 60 & echo $! > '" + child_pid.string() + "'\nsleep 60");
  // The output goes over the budget while the script is still running, so a poll has to stop it.
  // The script after it has ended by the time its size is judged, which gives the other message.
  script("floods", "head -c 300000 /dev/zero; sleep 60");
  // The run looks at once after the start, before its first poll: the flood waits past that look.
  script("floods-and-exits", "sleep 1; head -c 300000 /dev/zero");
  // \377 is the byte 0xFF, which is not valid in UTF-8. The link after it must still be found.
  script("bad-utf8", "printf '\\377 https://x.test/e.png'");
  struct Case {
    const char* command;
    std::chrono::milliseconds run;
    const char* want;
    // The exiting flood must be first seen after its exit: a poll landing between its last
    // write and its exit would rightly judge it still running (a fully loaded test machine
    // has taken over 3 s to start and end the script).
    std::chrono::milliseconds poll = 50ms;
  } cases[] = {
      {"no-url", 10s, "PicGo-Core 未返回有效图片 URL"},
      {"fails", 10s, "PicGo-Core 上传失败，退出码：exit code: 1"},
      {"killed", 10s, "PicGo-Core 上传失败，退出码：signal: 9"},
      {"sleeper", 1500ms, "PicGo-Core 超时或输出超过预算"},
      {"floods", 20s, "PicGo-Core 超时或输出超过预算"},
      {"floods-and-exits", 20s, "PicGo-Core 输出超过预算", 8s},
      {"bad-utf8", 10s, "url https://x.test/e.png"},
      {"kova-no-such-uploader", 10s, "无法启动 PicGo-Core，请检查命令及安装路径"},
      {"/nonexistent/picgo", 10s, "无法启动 PicGo-Core，请检查命令及安装路径"},
  };
  std::optional<pid_t> sleepers_child;
  for (const auto& c : cases) {
    ImageImportControl control;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(core_text(upload_image("/a.png", core(c.command), control, limits(c.run, c.poll))), c.want) << c.command;
    // The flood ends at a poll, long before its sleep or the limit.
    if (std::string_view(c.command) == "floods") {
      // 15 s is below both the run limit of 20 s and the script's sleep of 60 s, so only the size
      // of the output can have ended the run this early.
      EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    }
    EXPECT_TRUE(leftovers().empty()) << c.command;
    // The limit of 1500 ms must leave the script time to write the number, or at(0) throws.
    if (std::string_view(c.command) == "sleeper") sleepers_child = std::stoi(lines(child_pid).at(0));
  }
  // The sleeper's own child ended with it: the whole group is killed.
  ASSERT_TRUE(sleepers_child);
  const pid_t pid = *sleepers_child;
  bool gone = false;
  // The child may need a moment to disappear after the kill, so it is looked for up to 300 times,
  // 10 ms apart. These 3 s or so are far less than its sleep of 60 s, so it cannot pass by ending
  // on its own.
  for (int i = 0; i < 300 && !gone; ++i) {
    gone = !platform::process_alive(pid);
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone);
}

TEST_F(PicgoCore, ProcessesStartedByASuccessfulRunEndWithIt) {
  const auto child_pid = dir_ / "child";
  // The script exits at once, while its child sleeps on with the same output file open. The run
  // must return when the script itself ends, not when the last writer does, and then end the child
  // as well.
  script("leaves-a-child", "sleep 60 & echo $! > '" + child_pid.string() + "'\necho https://x.test/a.png");
  ImageImportControl control;
  EXPECT_EQ(core_text(upload_image("/a.png", core("leaves-a-child"), control, limits())), "url https://x.test/a.png");
  const auto pid = std::stoi(lines(child_pid).at(0));
  bool gone = false;
  // The wait of about 3 s is much shorter than the child's sleep, so a child that was left running
  // fails the test.
  for (int i = 0; i < 300 && !gone; ++i) {
    gone = !platform::process_alive(pid);
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone);
}

TEST_F(PicgoCore, CancelBeforeAndDuringTheRun) {
  script("sleeper", "sleep 60");
  ImageImportControl before;
  // A flag raised before the start gives the message of the import, and one raised during the run
  // gives that of the upload, so the two texts show which check noticed it.
  before.cancelled = true;
  EXPECT_EQ(core_text(upload_image("/a.png", core("sleeper"), before, limits())), "图片导入已取消");

  ImageImportControl during;
  // The upload blocks this thread, so the flag has to be raised from another one. The delay of 300
  // ms lets the script start first.
  std::thread canceller([&] {
    std::this_thread::sleep_for(300ms);
    during.cancelled = true;
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(core_text(upload_image("/a.png", core("sleeper"), during, limits(20s))), "图片上传已取消");
  // The thread refers to during and has to be joined before that goes out of scope.
  canceller.join();
  // Half the run limit of 20 s, so the run ended through the flag and not by running out of time.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(PicgoCore, ProvidersAndTheConnectionTest) {
  const auto args = dir_ / "args";
  script("picgo", "echo \"$@\" > '" + args.string() + "'\necho 1.9.0");
  script("broken", "exit 3");
  // Answers 405 to every request. The connection test accepts that, since an answer of any such
  // kind shows that a server is listening.
  test::LoopbackServer server([](int fd, const test::Request&) { test::send_all(fd, test::http_answer(405, "")); });

  ImageImportControl control;
  auto unknown = core("picgo");
  // The provider differs from "picgo" only in case. An upload refuses it without sending a
  // request, while the connection test still asks the server.
  unknown.upload_provider = "PicGo";
  unknown.picgo_server_url = server.url();
  EXPECT_EQ(core_text(upload_image("/a.png", unknown, control, limits())), "图片上传方式无效");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(test_connection(unknown, control, limits()).ok());
  ASSERT_EQ(server.requests().size(), 1u);
  // The test asks with GET and so sends no image.
  EXPECT_EQ(server.requests()[0].method, "GET");

  // For PicGo-Core the connection test only runs the command with --version. The config path is
  // left out, as the recorded arguments show.
  EXPECT_TRUE(test_connection(core("picgo", "/ignored.json"), control, limits()).ok());
  EXPECT_EQ(lines(args), std::vector<std::string>{"--version"});
  // A failing command and an unclosed quote give the same messages here as in an upload.
  EXPECT_EQ(test_connection(core("broken"), control, limits()).message(), "PicGo-Core 上传失败，退出码：exit code: 3");
  EXPECT_EQ(test_connection(core("\"broken"), control, limits()).message(), "PicGo-Core 命令的引号未闭合");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(PicgoCore, OutputFileIsPrivateAndNamedForTheProcess) {
  // The script reports its own standard output's file and that file's mode.
  script("report", "f=$(readlink /proc/$$/fd/1); echo \"$f\"; stat -c %a \"$f\"; readlink /proc/$$/fd/2");
  ImageImportControl control;
  // The command is run directly because upload_image would return only a link and drop the rest of
  // the output.
  auto cmd = build_core_command("report");
  auto out = run_core_command(*cmd, control, limits());
  ASSERT_TRUE(out) << out.message();
  std::istringstream in(*out);
  // One line each for the file behind standard output, its mode, and the file behind standard
  // error.
  std::string file, mode, err;
  std::getline(in, file);
  std::getline(in, mode);
  std::getline(in, err);
  EXPECT_EQ(fs::path(file).parent_path(), tmp());
  const std::string prefix = "kova-picgo-" + std::to_string(::getpid()) + "-";
  EXPECT_TRUE(fs::path(file).filename().string().starts_with(prefix)) << file;
  EXPECT_TRUE(file.ends_with(".log")) << file;
  // Only the owner may read or write the file.
  EXPECT_EQ(mode, "600");
  // Both streams go to the same file, so a link or an error text is caught whichever one the
  // uploader uses.
  EXPECT_EQ(err, file);
  // The output has been returned as a string, and its file is already deleted when the call comes
  // back.
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(core_output_file_name().starts_with(prefix));
}

}  // namespace
}  // namespace kova::image_upload
