// End-to-end: real `kova` processes, observed through KOVA_STARTUP_TRACE
// (each window and each path list a process is asked to open, on standard error).
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "kova_process.h"
#include "subprocess.h"
#include "temp_dir.h"

namespace kova {
namespace {

namespace fs = std::filesystem;
using test::KovaProcess;

class StartupE2E : public ::testing::Test {
 protected:
  std::map<std::string, std::string> env() const {
    return {{"KOVA_STARTUP_TRACE", "1"}, {"XDG_RUNTIME_DIR", runtime_.path().string()}};
  }
  test::ProcessResult run_second(const std::vector<std::string>& args) {
    test::ProcessOptions options;
    options.env = env();
    options.cwd = work_.path();
    options.timeout = std::chrono::milliseconds(20000);
    return test::run_kova(args, data_, options);
  }
  std::unique_ptr<KovaProcess> start_primary(const std::vector<std::string>& args = {}) {
    auto p = std::make_unique<KovaProcess>(args, data_, env(), work_.path());
    EXPECT_TRUE(p->wait_for_text("[Startup] window Kova")) << joined(*p);
    return p;
  }
  static std::string joined(const KovaProcess& p) {
    std::string out;
    for (const auto& l : p.lines()) out += l + "\n";
    return out;
  }
  // The size and position a trace line reports for a window.
  static std::string window_geometry(const std::string& line) {
    std::smatch m;
    static const std::regex re(R"(\[Startup\] window Kova (\S+))");
    return std::regex_search(line, m, re) ? m[1].str() : "";
  }
  void write_placement(const std::string& text) {
    std::ofstream(data_ / "kova-window-placement-v1.json", std::ios::binary) << text;
  }

  fs::path data_ = test::data_dir();
  test::TempDir runtime_{"kova-runtime"};
  test::TempDir work_{"kova-work"};
};

TEST_F(StartupE2E, FirstStartOpensOneKovaWindowAt1280By820) {
  auto primary = start_primary();
  EXPECT_EQ(window_geometry(primary->lines_with("[Startup] window").at(0)).substr(0, 8), "1280x820");
  // A later start serves as a barrier: everything the first start printed
  // before it is in; a start without paths queued nothing.
  auto other = run_second({});
  EXPECT_TRUE(primary->wait_for_text("[Startup] request []"));
  EXPECT_TRUE(primary->lines_with("[Startup] open").empty());
  // Nothing is read or complained about without a placement file.
  EXPECT_TRUE(primary->lines_with("读取主窗口位置失败").empty());
  EXPECT_TRUE(primary->lines_with("[Startup] notice").empty());
}

// A settings file cut short: the start says so once, and the file keeps every byte.
TEST_F(StartupE2E, AnUnreadableSettingsFileIsToldAtStartAndKept) {
  const std::string cut = R"({"app":{"settings":{"themeMode":{"key":"themeMode","value_json":"\"dark\"")";
  std::ofstream(data_ / "config.json", std::ios::binary) << cut;
  auto primary = start_primary();
  EXPECT_TRUE(primary->wait_for_text("[Startup] notice settings.readFailed")) << joined(*primary);
  auto other = run_second({});  // a barrier: the first start has printed all it had to say
  EXPECT_TRUE(primary->wait_for_text("[Startup] request []"));
  EXPECT_EQ(primary->lines_with("[Startup] notice").size(), 1u);
  std::ifstream in(data_ / "config.json", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), cut);
}

TEST_F(StartupE2E, SecondStartHandsItsPathsToTheFirstAndExits) {
  auto primary = start_primary({"--kova-mark", "a.md"});
  EXPECT_TRUE(primary->wait_for_text("[Startup] open [\"a.md\"]")) << joined(*primary);
  auto second = run_second({"b.md", "/abs/c.md"});
  EXPECT_EQ(second.exit_code, 0) << second.err;
  std::string expected =
      "[\"" + (work_.path() / "b.md").string() + "\",\"/abs/c.md\"]";
  EXPECT_TRUE(primary->wait_for_text("[Startup] request " + expected)) << joined(*primary);
  EXPECT_TRUE(primary->wait_for_text("[Startup] open " + expected)) << joined(*primary);
  // Opened in the existing window, not a new one.
  EXPECT_EQ(primary->lines_with("[Startup] window").size(), 1u);
  EXPECT_TRUE(second.err.find("[Startup] window") == std::string::npos) << second.err;
}

TEST_F(StartupE2E, SecondStartWithoutPathsOpensANewEmptyWindowInTheFirst) {
  write_placement(
      R"({"bounds":{"origin":{"x":10.0,"y":20.0},"size":{"width":700.0,"height":500.0}},"display":null,"maximized":false})");
  auto primary = start_primary();
  // The first window of the start uses the saved size (centred: no display recorded).
  EXPECT_EQ(window_geometry(primary->lines_with("[Startup] window").at(0)).substr(0, 7), "700x500");
  auto second = run_second({});
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_TRUE(primary->wait_for_text("[Startup] request []"));
  ASSERT_TRUE(primary->wait_for_text("[Startup] window Kova")) << joined(*primary);
  // A second window does not use the saved placement.
  auto windows = primary->lines_with("[Startup] window");
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(window_geometry(windows[1]).substr(0, 8), "1280x820");
}

TEST_F(StartupE2E, SixtyFivePathsAreRefusedEvenAsFirstStart) {
  std::vector<std::string> paths;
  for (int i = 0; i < 65; ++i) paths.push_back("f" + std::to_string(i) + ".md");
  auto result = run_second(paths);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.err.find("[Kova 打开失败] 一次最多打开 64 个文件，请分批打开。"), std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find("[Startup] window"), std::string::npos);
  paths.pop_back();
  auto primary = start_primary();
  auto second = run_second(paths);
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_TRUE(primary->wait_for_text("f63.md\"]"));
}

TEST_F(StartupE2E, PlacementFileOfMoreThan1KiBIsRefused) {
  std::string record =
      R"({"bounds":{"origin":{"x":0,"y":0},"size":{"width":640,"height":480}},"maximized":false})";
  write_placement(record + std::string(1025 - record.size(), ' '));
  auto primary = start_primary();
  EXPECT_EQ(window_geometry(primary->lines_with("[Startup] window").at(0)).substr(0, 8), "1280x820");
  EXPECT_EQ(primary->lines_with("读取主窗口位置失败：记录超过 1 KiB").size(), 1u) << joined(*primary);
}

TEST_F(StartupE2E, PlacementFileOfExactly1KiBIsRead) {
  std::string record =
      R"({"bounds":{"origin":{"x":0,"y":0},"size":{"width":640,"height":480}},"maximized":false})";
  write_placement(record + std::string(1024 - record.size(), ' '));
  auto primary = start_primary();
  EXPECT_EQ(window_geometry(primary->lines_with("[Startup] window").at(0)).substr(0, 7), "640x480");
  EXPECT_TRUE(primary->lines_with("读取主窗口位置失败").empty()) << joined(*primary);
}

TEST_F(StartupE2E, APlatformThatCannotStartIsFatal) {
  test::ProcessOptions options;
  options.env = env();
  options.env["QT_QPA_PLATFORM"] = "no-such-platform";
  options.env["DISPLAY"] = ":97";
  options.env["LANGUAGE"] = "en_US";
  auto result = test::run_kova({}, data_, options);
  EXPECT_EQ(result.exit_code, 101) << result.err;
  // Said in the interface language, naming the display; the toolkit's text after it.
  EXPECT_NE(result.err.find("Kova could not start: the display :97 could not be opened."), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("\n[Qt] "), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("[Startup] window"), std::string::npos);
}

TEST_F(StartupE2E, ADifferentDataFolderIsAnotherInstance) {
  auto primary = start_primary();
  test::TempDir other("kova-data");
  // Its own primary: it opens a window of its own instead of handing over.
  KovaProcess second({"x.md"}, other.path() / "com.kova.desktop", env(), work_.path());
  EXPECT_TRUE(second.wait_for_text("[Startup] window Kova")) << joined(second);
  EXPECT_TRUE(primary->lines_with("[Startup] request").empty());
}

// A session bus that takes every connection and never says a word.
class SilentBus {
 public:
  explicit SilentBus(const fs::path& path) : address_("unix:path=" + path.string()) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 16), 0);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
          const int c = ::accept(fd_, nullptr, nullptr);
          if (c >= 0) held_.push_back(c);
        }
      }
    });
  }
  ~SilentBus() {
    stop_ = true;
    thread_.join();
    for (int c : held_) ::close(c);
    ::close(fd_);
  }
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::vector<int> held_;
  std::thread thread_;
};

// Such a bus would hold every call to it, the window's own among them: the window opens all the
// same and its event loop runs (a second start's request reaches it).
TEST_F(StartupE2E, ASilentSessionBusKeepsNoWindowFromOpening) {
  SilentBus bus(runtime_.path() / "silent-bus");
  auto e = env();
  e["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  KovaProcess primary({}, data_, e, work_.path());
  ASSERT_TRUE(primary.wait_for_text("[Startup] window Kova")) << joined(primary);
  EXPECT_FALSE(primary.lines_with("[Startup] session bus silent").empty()) << joined(primary);
  test::ProcessOptions options;
  options.env = e;
  options.cwd = work_.path();
  options.timeout = std::chrono::milliseconds(20000);
  auto second = test::run_kova({}, data_, options);
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_TRUE(primary.wait_for_text("[Startup] request []")) << joined(primary);
}

}  // namespace
}  // namespace kova
