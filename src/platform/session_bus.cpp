#include "platform/session_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace kova::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Fails at once in the bus library ("unknown address type") and tells a reader why.
constexpr const char* kDisabledAddress = "disabled:";

struct Endpoint {
  std::string name;
  bool abstract = false;
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Address values escape bytes as %XX.
std::string unescape(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '%' && i + 2 < v.size() && hex_digit(v[i + 1]) >= 0 && hex_digit(v[i + 2]) >= 0) {
      out.push_back(char(hex_digit(v[i + 1]) * 16 + hex_digit(v[i + 2])));
      i += 2;
    } else {
      out.push_back(v[i]);
    }
  }
  return out;
}

// One "unix:path=…" or "unix:abstract=…" entry; nothing for any other kind.
std::optional<Endpoint> unix_endpoint(const std::string& entry) {
  const auto colon = entry.find(':');
  if (colon == std::string::npos || entry.substr(0, colon) != "unix") return std::nullopt;
  size_t at = colon + 1;
  while (at <= entry.size()) {
    size_t end = entry.find(',', at);
    if (end == std::string::npos) end = entry.size();
    const std::string pair = entry.substr(at, end - at);
    const auto eq = pair.find('=');
    if (eq != std::string::npos) {
      const std::string key = pair.substr(0, eq);
      if (key == "path") return Endpoint{unescape(pair.substr(eq + 1)), false};
      if (key == "abstract") return Endpoint{unescape(pair.substr(eq + 1)), true};
    }
    at = end + 1;
  }
  return std::nullopt;
}

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? int(left) : 0;
}

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Waits for `events` on `fd`; false at the deadline.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, remaining_ms(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

enum class Step { Done, TimedOut, Closed };

Step send_all(int fd, const std::string& bytes, Clock::time_point deadline) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(fd, POLLOUT, deadline)) return Step::TimedOut;
      continue;
    }
    return Step::Closed;
  }
  return Step::Done;
}

// Reads until `enough` says the bytes so far suffice.
template <class Enough>
Step read_until(int fd, std::string& got, Clock::time_point deadline, Enough enough) {
  char buf[512];
  while (!enough(got)) {
    if (!wait_for(fd, POLLIN, deadline)) return Step::TimedOut;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      got.append(buf, size_t(n));
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    return Step::Closed;
  }
  return Step::Done;
}

// The bus's first call, Hello, as a little-endian message without a body.
std::string hello_message() {
  std::string m = {'l', 1, 0, 1};
  auto align = [&](size_t a) {
    while (m.size() % a) m.push_back('\0');
  };
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) m.push_back(char((v >> (8 * i)) & 0xff));
  };
  u32(0);  // body length
  u32(1);  // serial
  const size_t length_at = m.size();
  u32(0);  // header fields' length, filled in below
  const size_t fields_at = m.size();
  auto field = [&](char code, char type, const std::string& value) {
    align(8);
    m += {code, 1, type, 0};
    align(4);
    u32(uint32_t(value.size()));
    m += value;
    m.push_back('\0');
  };
  field(1, 'o', "/org/freedesktop/DBus");
  field(2, 's', "org.freedesktop.DBus");
  field(3, 's', "Hello");
  field(6, 's', "org.freedesktop.DBus");
  const auto length = uint32_t(m.size() - fields_at);
  for (int i = 0; i < 4; ++i) m[length_at + size_t(i)] = char((length >> (8 * i)) & 0xff);
  align(8);
  return m;
}

BusProbe probe_endpoint(const Endpoint& e, Clock::time_point deadline) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const size_t offset = e.abstract ? 1 : 0;
  if (e.name.empty() || e.name.size() + offset >= sizeof addr.sun_path) return BusProbe::Absent;
  std::memcpy(addr.sun_path + offset, e.name.data(), e.name.size());
  const auto len = socklen_t(offsetof(sockaddr_un, sun_path) + offset + e.name.size() + (e.abstract ? 0 : 1));
  Socket s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (s.fd() < 0) return BusProbe::Unknown;
  if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
    // A full backlog is a listener that takes nothing in: silent if it stays so.
    if (errno != EAGAIN && errno != EINPROGRESS) return BusProbe::Absent;
    if (!wait_for(s.fd(), POLLOUT, deadline)) return BusProbe::Silent;
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return BusProbe::Absent;
  }
  // The handshake: the credentials byte, then EXTERNAL with the user id (hex of its decimal).
  std::string auth = std::string(1, '\0') + "AUTH EXTERNAL ";
  for (char c : std::to_string(::getuid())) {
    static const char* kHex = "0123456789abcdef";
    auth += kHex[(unsigned char)c >> 4];
    auth += kHex[(unsigned char)c & 15];
  }
  auth += "\r\n";
  auto step_result = [](Step s) { return s == Step::TimedOut ? BusProbe::Silent : BusProbe::Absent; };
  if (Step st = send_all(s.fd(), auth, deadline); st != Step::Done) return step_result(st);
  std::string line;
  if (Step st = read_until(s.fd(), line, deadline, [](const std::string& g) { return g.find("\r\n") != std::string::npos; });
      st != Step::Done) {
    return step_result(st);
  }
  // A bus that refuses this mechanism still answers: the library goes on with another.
  if (line.rfind("OK ", 0) != 0) return BusProbe::Answered;
  if (Step st = send_all(s.fd(), "BEGIN\r\n" + hello_message(), deadline); st != Step::Done) return step_result(st);
  std::string reply;
  if (Step st = read_until(s.fd(), reply, deadline, [](const std::string& g) { return !g.empty(); }); st != Step::Done) {
    return step_result(st);
  }
  return BusProbe::Answered;
}

bool is_socket(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

BusProbe probe_bus_address(const std::string& address, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  bool unknown = false;
  size_t at = 0;
  while (at <= address.size()) {
    size_t end = address.find(';', at);
    if (end == std::string::npos) end = address.size();
    const std::string entry = address.substr(at, end - at);
    at = end + 1;
    if (entry.empty()) continue;
    auto endpoint = unix_endpoint(entry);
    if (!endpoint) {
      // The library may reach this one where the probe cannot: leave the choice to it.
      unknown = true;
      break;
    }
    const BusProbe probe = probe_endpoint(*endpoint, deadline);
    // The library takes the first entry it can connect to.
    if (probe != BusProbe::Absent) return probe;
  }
  return unknown ? BusProbe::Unknown : BusProbe::Absent;
}

std::string session_bus_address() {
  if (const char* v = std::getenv("DBUS_SESSION_BUS_ADDRESS")) return v;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    const std::string bus = std::string(runtime) + "/bus";
    if (is_socket(bus)) {
      std::string escaped = "unix:path=";
      for (char c : bus) {
        const bool plain = std::isalnum((unsigned char)c) || std::strchr("-_/.\\*", c);
        if (plain) {
          escaped += c;
        } else {
          static const char* kHex = "0123456789abcdef";
          escaped += '%';
          escaped += kHex[(unsigned char)c >> 4];
          escaped += kHex[(unsigned char)c & 15];
        }
      }
      return escaped;
    }
  }
  return {};
}

bool keep_silent_session_bus_away(std::chrono::milliseconds timeout) {
  const std::string address = session_bus_address();
  if (address == kDisabledAddress) return false;
  // With no bus at all the library forks a launcher from this threaded process and waits on
  // its pipe without end when the child stalls before exec; a launched bus would hold none of
  // the services asked for anyway.
  if (!address.empty() && probe_bus_address(address, timeout) != BusProbe::Silent) return false;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", kDisabledAddress, 1);
  return true;
}

}  // namespace kova::platform
