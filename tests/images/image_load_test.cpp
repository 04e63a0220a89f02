/*
 * Checks how image bytes are read from disk and over HTTP, and which error kind each failure
 * gives. The network tests start a small HTTP server on its own thread, which picks its reply by
 * request path, and fetch from it with loopback admitted through the fetch limits. Other tests
 * leave the limits at their defaults and expect the same server to be refused without being
 * contacted. The size cap is tested from both sides, at exactly the limit and one byte over.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "images/image_load.h"

namespace kova {
namespace {

using images::BytesResult;
using images::kMaxImageBytes;

// The tests rely on this picture being 3 pixels wide: a decoded width of 3 shows that this image
// arrived.
QByteArray small_png() {
  QImage image(3, 2, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "png");
  return out;
}

// Success maps to nullopt, so one comparison with an optional error covers both the rows that must
// load and those that must fail.
std::optional<ImageLoadError> failure(const BytesResult& r) {
  if (const auto* e = std::get_if<ImageLoadError>(&r)) return *e;
  return std::nullopt;
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a write to a closed
// connection into an error return; without it SIGPIPE would end the whole test process when a
// client hangs up early, as it may on an oversized body.
bool send_all(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t k = ::send(fd, data, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    data += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

bool send_all(int fd, const std::string& s) { return send_all(fd, s.data(), s.size()); }

// One connection at a time on 127.0.0.1, answering by request path; counts requests.
class LoopbackServer {
 public:
  LoopbackServer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_, 8);
    // The port in addr was left at 0, so the kernel chose a free one at bind; it has to be read
    // back before url() can name it.
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, since run() uses listen_. The socket is already listening here, so a client
    // can connect as soon as the constructor returns.
    thread_ = std::thread([this] { run(); });
  }
  ~LoopbackServer() {
    // run() sees the flag after at most one 50 ms poll when idle. The join comes before the close
    // so that the thread never polls a closed descriptor.
    stop_ = true;
    thread_.join();
    ::close(listen_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int requests() const { return requests_; }
  int port() const { return port_; }

 private:
  bool wait_readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
  }

  void run() {
    while (!stop_) {
      if (!wait_readable(listen_, 50)) continue;
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string request;
      char buf[4096];
      // Reads up to the blank line that ends the request headers, and gives up after 2 s without
      // data.
      while (request.find("\r\n\r\n") == std::string::npos && wait_readable(fd, 2000)) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      // Counted before the answer is sent, so a client that holds a full response finds its
      // request in the count. A connection that sent nothing is counted too.
      ++requests_;
      const size_t sp = request.find(' ');
      // Takes the text between the first two spaces: in "GET /png HTTP/1.1" they are at 3 and 8,
      // so 4 characters from index 4 give "/png".
      const std::string path = request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
      answer(fd, path);
      ::close(fd);
    }
  }

  void answer(int fd, const std::string& path) {
    static const QByteArray png = small_png();
    if (path == "/png") {
      send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(png.size()) + "\r\n\r\n");
      send_all(fd, png.constData(), static_cast<size_t>(png.size()));
    } else if (path == "/announced") {
      // Announces 32 MiB plus one byte but sends only 1000 bytes, so a Budget error must come from
      // the header and not from counting the body.
      send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 33554433\r\n\r\n");
      send_all(fd, std::string(1000, 'x'));
    } else if (path == "/streamed" || path == "/exact") {
      // With no Content-Length the body ends when run() closes the connection. The 32 blocks of 1
      // MiB make 33554432 bytes, exactly the cap, and "/streamed" adds the one byte that passes
      // it.
      send_all(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
      const std::string block(1 << 20, 'x');
      for (int i = 0; i < 32; ++i)
        if (!send_all(fd, block)) return;
      if (path == "/streamed") send_all(fd, "x");
    } else if (path == "/404" || path == "/500") {
      const std::string code = path.substr(1);
      send_all(fd, "HTTP/1.1 " + code + " No\r\nContent-Length: 3\r\n\r\nerr");
    } else if (path.rfind("/redirect/", 0) == 0) {
      const int n = std::stoi(path.substr(10));
      // The number is the count of redirects still to follow: "/redirect/3" goes through 2 and 1
      // to 0, which serves the picture after three hops.
      if (n == 0) return answer(fd, "/png");
      send_all(fd, "HTTP/1.1 302 Found\r\nLocation: /redirect/" + std::to_string(n - 1) +
                       "\r\nContent-Length: 0\r\n\r\n");
    } else if (path == "/204") {
      send_all(fd, "HTTP/1.1 204 No Content\r\n\r\n");
    } else if (path == "/silent") {
      // Hold the connection without a word until the client gives up.
      while (!stop_) {
        // Bytes that arrive are dropped; a recv result of 0 means the client has closed, which
        // frees the server for its next connection.
        if (wait_readable(fd, 50)) {
          char c;
          if (::recv(fd, &c, 1, 0) <= 0) return;
        }
      }
    }
  }

  int listen_ = -1;
  int port_ = 0;
  // Atomic because the test thread and the server thread both use them.
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

TEST(ImageLoad, LocalFiles) {
  QTemporaryDir dir;
  const std::string base = dir.path().toStdString();
  // truncate extends the empty file to the wanted size, so files around the 32 MiB cap need no
  // data written.
  auto sized = [&](const std::string& name, off_t size) {
    const std::string p = base + "/" + name;
    std::ofstream(p).close();
    EXPECT_EQ(::truncate(p.c_str(), size), 0);
    return p;
  };
  EXPECT_EQ(failure(images::read_local(sized("over.bin", kMaxImageBytes + 1))), ImageLoadError::Budget);
  const BytesResult exact = images::read_local(sized("exact.bin", kMaxImageBytes));
  ASSERT_FALSE(failure(exact).has_value());
  EXPECT_EQ(std::get<QByteArray>(exact).size(), kMaxImageBytes);
  EXPECT_EQ(failure(images::read_local(base + "/missing.png")), ImageLoadError::Unreadable);
  // A directory exists and can be opened, but must fail just as a missing file does.
  EXPECT_EQ(failure(images::read_local(base)), ImageLoadError::Unreadable);
  EXPECT_EQ(failure(images::load_job(ImageSource(base + "/missing.png"), false)), ImageLoadError::Unreadable);
}

TEST(ImageLoad, FifosFailAtOnceAndTheNextImageLoads) {
  QTemporaryDir dir;
  const std::string base = dir.path().toStdString();
  const QByteArray png = small_png();
  std::ofstream(base + "/a.png", std::ios::binary).write(png.constData(), png.size());
  ASSERT_EQ(::mkfifo((base + "/f1.png").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((base + "/f2.png").c_str(), 0600), 0);
  // A plain open of a FIFO for reading waits for a writer, and none comes here. The real picture
  // is loaded last, to show that two failed loads do not hold up the next one.
  auto job = std::async(std::launch::async, [&] {
    std::vector<images::LoadResult> out;
    for (const char* name : {"/f1.png", "/f2.png", "/a.png"})
      out.push_back(images::load_job(ImageSource(base + name), false));
    return out;
  });
  ASSERT_EQ(job.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "a FIFO blocked the job";
  const auto out = job.get();
  EXPECT_EQ(std::get<ImageLoadError>(out[0]), ImageLoadError::Unreadable);
  EXPECT_EQ(std::get<ImageLoadError>(out[1]), ImageLoadError::Unreadable);
  ASSERT_TRUE(std::holds_alternative<images::DecodedImage>(out[2]));
  EXPECT_EQ(std::get<images::DecodedImage>(out[2]).width, 3u);
}

TEST(ImageLoad, DownloadsOnALoopbackServer) {
  LoopbackServer server;
  struct Case {
    const char* path;
    std::optional<ImageLoadError> want;
    qsizetype size;
  };
  // A wanted nullopt means success, and only then is size compared. Three redirects are followed
  // and a fourth is not; an empty 204 reply counts as a successful fetch of 0 bytes.
  const Case cases[] = {
      {"/png", std::nullopt, small_png().size()},
      {"/exact", std::nullopt, kMaxImageBytes},
      {"/announced", ImageLoadError::Budget, 0},
      {"/streamed", ImageLoadError::Budget, 0},
      {"/404", ImageLoadError::Unreadable, 0},
      {"/500", ImageLoadError::Unreadable, 0},
      {"/redirect/3", std::nullopt, small_png().size()},
      {"/redirect/4", ImageLoadError::Unreadable, 0},
      {"/204", std::nullopt, 0},
  };
  images::FetchLimits loopback;
  loopback.admit_loopback = true;
  for (const Case& c : cases) {
    const BytesResult r = images::fetch_remote(server.url(c.path), loopback);
    EXPECT_EQ(failure(r), c.want) << c.path;
    if (!c.want) {
      EXPECT_EQ(std::get<QByteArray>(r).size(), c.size) << c.path;
    }
  }
  // The silence case with a shortened total time-out; the default is 15 s.
  images::FetchLimits quick = loopback;
  quick.total_timeout = std::chrono::milliseconds(500);
  EXPECT_EQ(failure(images::fetch_remote(server.url("/silent"), quick)), ImageLoadError::Unreadable);
  // The scheme fails as Unreadable, not Refused, although the host is a loopback address.
  EXPECT_EQ(failure(images::fetch_remote("ftp://127.0.0.1/a.png")), ImageLoadError::Unreadable);
}

// This machine and the local networks are never reached, with consent too: the check is on the
// address connected to, so a name for this machine is refused as its number is. The failure
// says so, not that a file cannot be read.
TEST(ImageLoad, LocalAddressesAreRefused) {
  LoopbackServer server;
  const std::string port = std::to_string(server.port());
  for (const std::string& url : {server.url("/png"), "http://localhost:" + port + "/png",
                                 std::string("http://10.0.0.1:9/a.png"), std::string("http://[::1]:9/a.png")}) {
    EXPECT_EQ(failure(images::fetch_remote(url)), ImageLoadError::Refused) << url;
    EXPECT_EQ(failure(images::load_job(ImageSource(url), true)), ImageLoadError::Refused) << url;
  }
  // run() counts every connection it accepts, even one without a request, so zero means that
  // nothing was accepted.
  EXPECT_EQ(server.requests(), 0);
  EXPECT_EQ(images::image_load_error_key(ImageLoadError::Refused), "image.addressRefused");
  EXPECT_EQ(images::image_load_error_name(ImageLoadError::Refused), "Refused");
}

TEST(ImageLoad, RemoteKeysConnectOnlyWithConsent) {
  LoopbackServer server;
  const ImageSource key(server.url("/png"));
  images::FetchLimits loopback;
  loopback.admit_loopback = true;
  // Loopback is admitted here, so the missing consent alone stops this load.
  EXPECT_EQ(failure(images::load_job(key, false, loopback)), ImageLoadError::Unreadable);
  EXPECT_EQ(server.requests(), 0);
  const images::LoadResult r = images::load_job(key, true, loopback);
  ASSERT_TRUE(std::holds_alternative<images::DecodedImage>(r));
  EXPECT_EQ(std::get<images::DecodedImage>(r).width, 3u);
  EXPECT_EQ(server.requests(), 1);
}

}  // namespace
}  // namespace kova
