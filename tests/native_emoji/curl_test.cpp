// The libcurl transport against a server on the loopback interface of this test.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "fixtures.h"
#include "loopback_server.h"
#include "kova_mark/native_emoji/download.h"

namespace kova::native_emoji {
namespace {

using namespace std::chrono_literals;
using testing::data_files;

using test::send_all;

// Answers each GET with the handler of its path once started; an unknown path gets 404.
class LoopbackServer {
 public:
  using Handler = std::function<void(int fd)>;
  std::map<std::string, Handler> routes;

  // The routes are set before the first request can arrive.
  void start() {
    if (!server_) server_.emplace([this](int fd, const test::Request& r) {
      if (auto it = routes.find(r.target); it != routes.end()) it->second(fd);
      else send_all(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
  }
  std::string base() {
    start();
    return "http://127.0.0.1:" + std::to_string(server_->port()) + "/";
  }

 private:
  std::optional<test::LoopbackServer> server_;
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
