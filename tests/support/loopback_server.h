// An HTTP server on the loopback interface of the test: each request (head and a body of its
// Content-Length) is recorded and answered by the handler, which writes raw bytes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kova::test {

// The head holds the request line and headers, including the final line break but not the blank
// line. The body is shorter than announced if the client stops early.
struct Request {
  std::string method;
  std::string target;
  std::string head;
  std::string body;
};

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a closed peer into an
// error instead of a fatal SIGPIPE, and an error silently drops the rest.
inline void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Each line in extra_head must end with its own CRLF, since the blank line that closes the head
// follows directly.
inline std::string http_answer(int status, std::string_view body, std::string_view extra_head = "") {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + std::string(extra_head) + "\r\n" + std::string(body);
}

// One thread accepts and each connection gets its own worker, which serves a single request.
// Handlers can therefore run concurrently and must guard state they share; they leave closing fd
// to serve.
class LoopbackServer {
 public:
  using Handler = std::function<void(int fd, const Request&)>;

  explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the kernel picks a free one and getsockname reads it back before the
    // constructor returns.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(listen_, 16);
    acceptor_ = std::thread([this] {
      for (;;) {
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        // Shutting down the listening socket makes accept fail, which ends this loop; a connection
        // that slipped in meanwhile is closed unserved.
        if (fd < 0 || stop_) {
          if (fd >= 0) ::close(fd);
          return;
        }
        std::lock_guard lock(m_);
        workers_.emplace_back([this, fd] { serve(fd); });
      }
    });
  }
  ~LoopbackServer() {
    stop_ = true;
    ::shutdown(listen_, SHUT_RDWR);
    ::close(listen_);
    // The acceptor is joined first because it alone adds workers, so the list can then be walked
    // without the lock. Workers still need that lock to record requests, and waiting handlers must
    // return for the joins to finish.
    acceptor_.join();
    for (auto& t : workers_) t.join();
  }

  uint16_t port() const { return port_; }
  std::string url(std::string_view path = "/upload") const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  std::vector<Request> requests() const {
    std::lock_guard lock(m_);
    return requests_;
  }
  // Handlers that wait watch this to end early when the test is over.
  const std::atomic<bool>& stopping() const { return stop_; }

 private:
  void serve(int fd) {
    Request r;
    std::string data;
    char buf[4096];
    size_t head_end = std::string::npos;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      data.append(buf, static_cast<std::size_t>(n));
    }
    if (head_end != std::string::npos) {
      r.head = data.substr(0, head_end + 2);
      data.erase(0, head_end + 4);
      r.method = r.head.substr(0, r.head.find(' '));
      const auto sp = r.head.find(' ');
      // For "POST /upload HTTP/1.1" the spaces are at 4 and 12, giving 7 characters from offset 5.
      r.target = r.head.substr(sp + 1, r.head.find(' ', sp + 1) - sp - 1);
      size_t length = 0;
      for (std::string_view key : {"Content-Length: ", "content-length: "}) {
        // stoul stops at the line break, so the headers after the number do no harm.
        if (auto at = r.head.find(key); at != std::string::npos) length = std::stoul(r.head.substr(at + key.size()));
      }
      while (data.size() < length) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        data.append(buf, static_cast<std::size_t>(n));
      }
      r.body = data;
      {
        // Recorded before the handler answers, so a client that has its response finds the request
        // in requests().
        std::lock_guard lock(m_);
        requests_.push_back(r);
      }
      handler_(fd, r);
    }
    ::close(fd);
  }

  Handler handler_;
  int listen_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  mutable std::mutex m_;
  std::vector<std::thread> workers_;
  std::vector<Request> requests_;
};

// A port nothing listens on: that of a listening socket already closed.
inline uint16_t closed_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

}  // namespace kova::test
