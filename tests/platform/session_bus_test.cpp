// The session bus probe against stand-in buses on local sockets: one that answers like a bus,
// and ones that take the connection and then stall at each step.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/session_bus.h"
#include "temp_dir.h"

namespace {

using kova::platform::BusProbe;
using namespace std::chrono_literals;

enum class Bus {
  Silent,         // takes the connection, reads nothing, says nothing
  AuthOnly,       // answers the handshake, never the first call
  Answers,        // answers the handshake and the first call
  HangsUp,        // closes every connection at once
  RefusesAuth,    // refuses the mechanism: still a bus that talks
};

// A stand-in bus on a path or an abstract name, serving until it goes away.
class FakeBus {
 public:
  FakeBus(Bus kind, const std::string& name, bool abstract) : kind_(kind) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    std::memcpy(addr.sun_path + offset, name.data(), name.size());
    const auto len = socklen_t(offsetof(sockaddr_un, sun_path) + offset + name.size() + (abstract ? 0 : 1));
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len), 0) << std::strerror(errno);
    EXPECT_EQ(::listen(fd_, 8), 0);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeBus() {
    stop_ = true;
    thread_.join();
    for (int c : held_) ::close(c);
    ::close(fd_);
  }
  // Bytes the bus got after the handshake (the first call).
  size_t call_bytes() const { return call_bytes_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      if (kind_ == Bus::HangsUp) {
        ::close(c);
        continue;
      }
      held_.push_back(c);
      if (kind_ == Bus::Silent) continue;
      std::string got = read_until(c, "\r\n");
      if (got.empty() || got[0] != '\0' || got.find("AUTH EXTERNAL ") != 1) continue;
      if (kind_ == Bus::RefusesAuth) {
        write(c, "REJECTED DBUS_COOKIE_SHA1\r\n");
        continue;
      }
      write(c, "OK 0123456789abcdef0123456789abcdef\r\n");
      got = read_until(c, "BEGIN\r\n");
      // The Hello call: a little-endian method call whose header names its member.
      std::string call = got.substr(got.find("BEGIN\r\n") + 7);
      while (call.find("Hello") == std::string::npos) {
        const std::string more = read_some(c);
        if (more.empty()) break;
        call += more;
      }
      call_bytes_ = call.size();
      if (kind_ == Bus::Answers && call.size() >= 16 && call[0] == 'l' && call[1] == 1) write(c, std::string(32, 'r'));
    }
  }
  std::string read_some(int c) {
    pollfd p{c, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) return {};
    char buf[256];
    const ssize_t n = ::recv(c, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
  }
  std::string read_until(int c, const std::string& end) {
    std::string got;
    while (got.find(end) == std::string::npos) {
      const std::string more = read_some(c);
      if (more.empty()) break;
      got += more;
    }
    return got;
  }
  static void write(int c, const std::string& s) { (void)!::send(c, s.data(), s.size(), MSG_NOSIGNAL); }

  Bus kind_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> call_bytes_{0};
  std::vector<int> held_;
  std::thread thread_;
};

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SessionBusProbe, TellsASilentBusFromOneThatAnswers) {
  kova::test::TempDir dir("kova-bus");
  struct Case {
    Bus bus;
    bool abstract;
    BusProbe expected;
  } cases[] = {
      {Bus::Silent, false, BusProbe::Silent},   {Bus::Silent, true, BusProbe::Silent},
      {Bus::AuthOnly, false, BusProbe::Silent}, {Bus::Answers, false, BusProbe::Answered},
      {Bus::Answers, true, BusProbe::Answered}, {Bus::RefusesAuth, false, BusProbe::Answered},
      {Bus::HangsUp, false, BusProbe::Absent},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = c.abstract ? "kova-bus-test-" + std::to_string(::getpid()) + "-" + std::to_string(n)
                                        : (dir.path() / ("bus" + std::to_string(n))).string();
    ++n;
    FakeBus bus(c.bus, name, c.abstract);
    const std::string address = std::string(c.abstract ? "unix:abstract=" : "unix:path=") + name + ",guid=00";
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(kova::platform::probe_bus_address(address, 300ms), c.expected) << address;
    // The deadline holds whatever the bus does.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s) << address;
    if (c.bus == Bus::AuthOnly || c.bus == Bus::Answers) EXPECT_GT(bus.call_bytes(), 16u) << address;
  }
}

TEST(SessionBusProbe, TakesTheFirstEntryThatCanBeReached) {
  kova::test::TempDir dir("kova-bus");
  const std::string none = (dir.path() / "none").string();
  const std::string silent = (dir.path() / "silent").string();
  const std::string answers = (dir.path() / "answers").string();
  FakeBus a(Bus::Silent, silent, false);
  FakeBus b(Bus::Answers, answers, false);
  struct Case {
    std::string address;
    BusProbe expected;
  } cases[] = {
      {"unix:path=" + none + ";unix:path=" + answers, BusProbe::Answered},
      {"unix:path=" + none + ";unix:path=" + silent + ";unix:path=" + answers, BusProbe::Silent},
      {"unix:path=" + none, BusProbe::Absent},
      // Escaped bytes in a value.
      {"unix:path=" + none + ";unix:guid=1,path=" + answers.substr(0, answers.size() - 1) + "%73", BusProbe::Answered},
      // Kinds the probe does not speak are left to the bus library.
      {"tcp:host=127.0.0.1,port=1", BusProbe::Unknown},
      {"unix:path=" + none + ";autolaunch:", BusProbe::Unknown},
      {"", BusProbe::Absent},
  };
  for (const auto& c : cases) EXPECT_EQ(kova::platform::probe_bus_address(c.address, 300ms), c.expected) << c.address;
}

TEST(SessionBusProbe, OnlyASilentBusIsSetAside) {
  kova::test::TempDir dir("kova-bus");
  const std::string silent = (dir.path() / "silent").string();
  const std::string answers = (dir.path() / "answers").string();
  FakeBus a(Bus::Silent, silent, false);
  FakeBus b(Bus::Answers, answers, false);
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().c_str());
  {
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + silent).c_str());
    EXPECT_TRUE(kova::platform::keep_silent_session_bus_away(300ms));
    const char* now = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(now, nullptr);
    EXPECT_NE(std::string(now), "unix:path=" + silent);
    EXPECT_EQ(kova::platform::probe_bus_address(now, 300ms), BusProbe::Unknown);
    // Once set aside, later starts in its environment do not ask again.
    EXPECT_FALSE(kova::platform::keep_silent_session_bus_away(300ms));
  }
  {
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + answers).c_str());
    EXPECT_FALSE(kova::platform::keep_silent_session_bus_away(300ms));
    EXPECT_EQ(std::string(std::getenv("DBUS_SESSION_BUS_ADDRESS")), "unix:path=" + answers);
  }
  {
    // No address: the runtime folder's "bus" socket is the one the library would use.
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    EXPECT_EQ(kova::platform::session_bus_address(), "");
    FakeBus c(Bus::Silent, (dir.path() / "bus").string(), false);
    EXPECT_EQ(kova::platform::session_bus_address(), "unix:path=" + (dir.path() / "bus").string());
    EXPECT_TRUE(kova::platform::keep_silent_session_bus_away(300ms));
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
  }
}

TEST(SessionBusProbe, NoBusAtAllIsSetAsideBeforeTheLibraryTriesToLaunchOne) {
  // Neither an address nor a runtime folder's socket: the library would fork a launcher.
  kova::test::TempDir dir("kova-bus");
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().c_str());
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
  ASSERT_EQ(kova::platform::session_bus_address(), "");
  EXPECT_TRUE(kova::platform::keep_silent_session_bus_away(300ms));
  const char* now = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(kova::platform::probe_bus_address(now, 300ms), BusProbe::Unknown);
  EXPECT_FALSE(kova::platform::keep_silent_session_bus_away(300ms));
}

}  // namespace
