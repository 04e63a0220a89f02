// The libcurl transport against a server on the loopback interface of this test.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "fixtures.h"
#include "kova_mark/native_emoji/download.h"

namespace kova::native_emoji {
namespace {

using namespace std::chrono_literals;
using testing::data_files;

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Answers each GET with the handler of its path; an unknown path gets 404.
class LoopbackServer {
 public:
  using Handler = std::function<void(int fd)>;
  std::map<std::string, Handler> routes;

  LoopbackServer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(listen_, 16);
  }
  ~LoopbackServer() {
    stop_ = true;
    ::shutdown(listen_, SHUT_RDWR);
    ::close(listen_);
    if (acceptor_.joinable()) acceptor_.join();
    for (auto& t : workers_) t.join();
  }
  void start() {
    acceptor_ = std::thread([this] {
      while (!stop_) {
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::lock_guard lock(m_);
        workers_.emplace_back([this, fd] { serve(fd); });
      }
    });
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  void serve(int fd) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    const auto sp = request.find(' ');
    const auto sp2 = request.find(' ', sp + 1);
    const std::string path = sp == std::string::npos ? "" : request.substr(sp + 1, sp2 - sp - 1);
    if (auto it = routes.find(path); it != routes.end()) it->second(fd);
    else send_all(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    ::close(fd);
  }

  int listen_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::mutex m_;
  std::vector<std::thread> workers_;
};

LoopbackServer::Handler respond(std::string body, bool declare = true) {
  return [body = std::move(body), declare](int fd) {
    std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
    if (declare) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    send_all(fd, head + "\r\n");
    send_all(fd, body);
  };
}

struct Fetch {
  LoopbackServer server;
  framework::SystemClock clock;
  // Time-outs with room for a loaded, sanitized build; the silent server outwaits the request's.
  DownloadTimings timings{1500ms, 2000ms, 20ms, 10s};
  Expected<std::array<std::string, 3>> go(std::vector<std::string> mirrors = {}) {
    server.start();
    if (mirrors.empty()) mirrors = {server.base()};
    auto transport = make_curl_transport(timings);
    if (!transport) return Expected<std::array<std::string, 3>>::fail(transport.message());
    Download d(**transport, clock, mirrors, timings);
    return d.run(Instant::max());
  }
  void serve_all() {
    for (std::size_t f = 0; f < 3; ++f) server.routes["/" + std::string(kDataFiles[f].path)] = respond(data_files()[f]);
  }
};

TEST(EmojiCurl, DownloadsTheThreeFiles) {
  Fetch f;
  f.serve_all();
  // The first file comes without a declared length.
  f.server.routes["/en/compact.json"] = respond(data_files()[0], false);
  auto files = f.go();
  ASSERT_TRUE(files.ok()) << files.message();
  for (int i = 0; i < 3; ++i) EXPECT_EQ((*files)[i], data_files()[i]);
}

TEST(EmojiCurl, FailuresOfOneAttempt) {
  struct Case {
    const char* name;
    LoopbackServer::Handler handler;  // for zh/compact.json
    std::string error;                // what the error text starts with after the path
  } cases[] = {
      {"declared over budget",
       [](int fd) { send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2097153\r\nConnection: close\r\n\r\nxxxx"); },
       "Emoji response exceeds budget"},
      {"streamed over budget", respond(std::string(2'097'153, 'x'), false), "Emoji response exceeds budget"},
      {"error status",
       [](int fd) { send_all(fd, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n"); },
       "HTTP status 503 for url ("},
      {"wrong bytes", respond("[]"), "Emoji data integrity check failed"},
      {"no answer within the request time-out", [](int) { std::this_thread::sleep_for(2500ms); }, ""},
  };
  for (const auto& c : cases) {
    Fetch f;
    f.serve_all();
    f.server.routes["/zh/compact.json"] = c.handler;
    auto files = f.go();
    ASSERT_FALSE(files.ok()) << c.name;
    const std::string prefix = "Cannot load zh/compact.json: ";
    ASSERT_TRUE(files.message().starts_with(prefix)) << c.name << ": " << files.message();
    const std::string rest = files.message().substr(prefix.size());
    EXPECT_TRUE(rest.starts_with(c.error)) << c.name << ": " << rest;
    EXPECT_FALSE(rest.empty()) << c.name;
  }
}

TEST(EmojiCurl, ARefusedConnectionFallsToTheNextMirror) {
  Fetch f;
  f.serve_all();
  // A port nothing listens on: the listening socket of a server already gone.
  std::string dead;
  {
    LoopbackServer gone;
    dead = gone.base();
  }
  auto files = f.go({dead, f.server.base()});
  ASSERT_TRUE(files.ok()) << files.message();
}

}  // namespace
}  // namespace kova::native_emoji
