#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "document_export/remote_images.h"
#include "loopback_server.h"

namespace kova::test {
namespace {

namespace de = document_export;
namespace rm = remote;
using namespace std::chrono_literals;

// The state of one export that may reach the test's server on 127.0.0.1 and nothing else: the
// hook records every socket the policy lets through and refuses all but loopback.
struct Fetcher {
  rm::RemoteImageState state;
  de::ExportNotes notes;
  // Shared with state.test, so a test can still change a field after construction, as long as it
  // does so before the get it is meant for.
  std::shared_ptr<rm::RemoteTestOptions> options = std::make_shared<rm::RemoteTestOptions>();
  // The hook holds its own reference to this list and so does not depend on the Fetcher's address.
  std::shared_ptr<std::vector<std::string>> connected = std::make_shared<std::vector<std::string>>();
  // Atomic because the cancel test sets it from a second thread while get is running.
  std::atomic<bool> cancelled{false};

  Fetcher() {
    options->admit_loopback = true;
    auto seen = connected;
    options->on_connect = [seen](const sockaddr* a) {
      char text[INET6_ADDRSTRLEN] = {};
      if (a->sa_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, text, sizeof text);
      else if (a->sa_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr, text, sizeof text);
      // Recorded before the verdict, so a refused address shows up in the list as well. A family
      // other than the two above leaves an empty string, which is recorded and refused.
      seen->push_back(text);
      return std::string(text) == "127.0.0.1";
    };
    state.test = options;
  }
  Expected<std::string> get(const std::string& address) {
    auto url = url::parse(address);
    EXPECT_TRUE(url) << address;
    // The guard passed here returns a message to stop the download or nullopt to go on. Its
    // message becomes the failure of the download.
    return rm::download_image(state, *url, [this]() -> std::optional<std::string> {
      if (cancelled) return std::string("cancelled by the test");
      return std::nullopt;
    }, notes);
  }
};

// Success maps to a fixed text, so a table can hold one expected string for good and bad outcomes
// alike.
std::string failure_of(const Expected<std::string>& r) { return r ? std::string("<ok>") : r.message(); }
std::vector<std::string> note_texts(const de::ExportNotes& notes) { return {notes.begin(), notes.end()}; }
using NoteTexts = std::vector<std::string>;

// Answers the path table: "/r<n>" redirect to "/r<n+1>" up to the last, then a small body.
LoopbackServer::Handler redirect_chain(int last) {
  return [last](int fd, const Request& r) {
    // Skips "/r" and reads the number: "/r1" gives 1. With last = 2, "/r1" is answered by a
    // redirect to "/r2", and "/r2" by the body.
    const int n = std::atoi(r.target.c_str() + 2);
    if (n < last) send_all(fd, http_answer(302, "", "Location: /r" + std::to_string(n + 1) + "#frag\r\n"));
    else send_all(fd, http_answer(200, "GIF89a-bytes"));
  };
}

TEST(RemoteImages, RequestsCarryTheThreeHeadersAndNoReferer) {
  LoopbackServer server(redirect_chain(2));
  Fetcher f;
  EXPECT_EQ(failure_of(f.get(server.url("/r1"))), "<ok>");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The second request comes from following the redirect, so the loop also shows that a later hop
  // sends the same headers.
  for (const auto& r : requests) {
    EXPECT_NE(r.head.find("\r\nUser-Agent: Kova/0.7.3\r\n"), std::string::npos) << r.head;
    EXPECT_NE(r.head.find("\r\nAccept: image/*\r\n"), std::string::npos) << r.head;
    EXPECT_NE(r.head.find("\r\nAccept-Encoding: identity\r\n"), std::string::npos) << r.head;
    EXPECT_EQ(r.head.find("Referer"), std::string::npos) << r.head;
  }
  EXPECT_TRUE(f.notes.empty());
}

TEST(RemoteImages, AtMostThreeRedirectsAreFollowed) {
  struct Case {
    int redirects;
    std::string want;
    size_t requests;
  } cases[] = {
      {3, "<ok>", 4},
      {4, rm::kConnectFailed, 4},
  };
  for (const auto& c : cases) {
    // The chain starts at /r1, so last = redirects + 1 gives exactly that many hops. With 3, the
    // requests are /r1 to /r4 and the last one gets the body. With 4, /r4 answers with one more
    // redirect, which is not followed, so the server again sees 4 requests.
    LoopbackServer server(redirect_chain(c.redirects + 1));
    Fetcher f;
    EXPECT_EQ(failure_of(f.get(server.url("/r1"))), c.want) << c.redirects;
    EXPECT_EQ(server.requests().size(), c.requests) << c.redirects;
  }
}

TEST(RemoteImages, UnfetchableAddressesAreRefusedWithoutARequestAndNotedOnce) {
  LoopbackServer server([](int fd, const Request&) { send_all(fd, http_answer(200, "GIF89a")); });
  Fetcher f;
  const std::string port = std::to_string(server.port());
  // User information in the address, even a password with an empty name, makes it unfetchable. The
  // third address repeats the first, and all three refusals together leave a single note.
  for (const std::string& address : {"http://user@127.0.0.1:" + port + "/a.png", "http://:pw@127.0.0.1:" + port + "/a",
                                     "http://user@127.0.0.1:" + port + "/a.png"}) {
    EXPECT_EQ(failure_of(f.get(address)), rm::kNotFetchable) << address;
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(note_texts(f.notes), (NoteTexts{rm::kNotFetchable}));
  // A refusal of this kind is not entered among the remembered failures.
  EXPECT_TRUE(f.state.failures.empty());
}

TEST(RemoteImages, AFailingAddressIsFetchedOnceAndAFragmentMakesNoDifference) {
  LoopbackServer server([](int fd, const Request&) { send_all(fd, http_answer(404, "no")); });
  Fetcher f;
  // The three addresses differ only in the fragment. The first is requested and gets the 404; the
  // other two are answered from the remembered failure, hence one request, one note and one entry.
  for (const char* path : {"/a.png", "/a.png#one", "/a.png#two"})
    EXPECT_EQ(failure_of(f.get(server.url(path))), rm::kNot200) << path;
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(note_texts(f.notes), (NoteTexts{rm::kNot200}));
  EXPECT_EQ(f.state.failures.size(), 1u);
}

TEST(RemoteImages, SizesAreCheckedAsBytesArrive) {
  // Without an announced length the body ends when the server closes the connection.
  auto unannounced = [](size_t size) {
    return [size](int fd, const Request&) {
      send_all(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
      send_all(fd, std::string(size, 'x'));
    };
  };
  // The limit is 8 × 1024 × 1024 = 8388608 bytes, inclusive. The first two rows can only be judged
  // by counting the body, while the last sends two bytes and is refused for the length it
  // announces.
  struct Case {
    const char* name;
    LoopbackServer::Handler handler;
    std::string want;
  } cases[] = {
      {"8 MiB exactly", unannounced(8388608), "<ok>"},
      {"one byte more", unannounced(8388609), rm::kTooLarge},
      {"announced too large",
       [](int fd, const Request&) { send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 8388609\r\n\r\nxx"); },
       rm::kTooLarge},
  };
  for (auto& c : cases) {
    LoopbackServer server(c.handler);
    Fetcher f;
    auto r = f.get(server.url("/big"));
    EXPECT_EQ(failure_of(r), c.want) << c.name;
    if (r) {
      EXPECT_EQ(r->size(), 8388608u);
    }
  }
}

TEST(RemoteImages, TheExportBudgetsRefuseBeforeAnyRequest) {
  LoopbackServer server([](int fd, const Request&) { send_all(fd, http_answer(200, "GIF89a")); });
  // Reaching a budget exactly already refuses: 33554432 bytes is 32 MiB, and 30 s is the time
  // limit. When both are used up, the last row shows that the byte message is the one reported.
  struct Case {
    uint64_t downloaded;
    std::chrono::nanoseconds spent;
    std::string want;
  } cases[] = {
      {33554432, 0s, rm::kTotalBytesSpent},
      {0, 30s, rm::kTotalTimeSpent},
      {33554432, 30s, rm::kTotalBytesSpent},
  };
  for (const auto& c : cases) {
    Fetcher f;
    // Setting the counters directly stands in for earlier downloads of the same export.
    f.state.downloaded = c.downloaded;
    f.state.spent = c.spent;
    EXPECT_EQ(failure_of(f.get(server.url("/a.png"))), c.want);
    ASSERT_EQ(f.notes.size(), 1u);
    EXPECT_EQ(std::string(f.notes[0]), c.want);
  }
  EXPECT_TRUE(server.requests().empty());
}

// Sends its head and then nothing until the test ends.
void stall(int fd, const LoopbackServer& server) {
  // Announces 100 bytes and sends 3, so the client keeps waiting for the rest.
  send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nGIF");
  // Waits at most 200 × 50 ms = 10 s, and looks at stopping() between naps so that the server can
  // shut down early.
  for (int i = 0; i < 200 && !server.stopping(); ++i) std::this_thread::sleep_for(50ms);
}

TEST(RemoteImages, TheLastTenthOfTheTimeBudgetEndsASlowImage) {
  // The handler needs the server that is still being constructed, so it captures this pointer by
  // reference. It must be set before the first request arrives.
  LoopbackServer* self = nullptr;
  LoopbackServer server([&self](int fd, const Request&) { stall(fd, *self); });
  self = &server;
  Fetcher f;
  // Leaves 30 s − 29.9 s = 0.1 s. A full 15 s for the image would bring spent to about 44.9 s and
  // break the bound checked below.
  f.state.spent = 29900ms;
  EXPECT_EQ(failure_of(f.get(server.url("/slow.png"))), rm::kOverTimeBudget);
  EXPECT_LT(f.state.spent, 32s);  // the image got its 0.1 s, not the 15 s of a fresh one
  EXPECT_EQ(note_texts(f.notes), (NoteTexts{rm::kOverTimeBudget}));
  // Remembered: the next occurrence fails alike without a request.
  EXPECT_EQ(failure_of(f.get(server.url("/slow.png"))), rm::kOverTimeBudget);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(RemoteImages, ACancelEndsASlowDownloadWithTheGuardsMessage) {
  LoopbackServer* self = nullptr;
  LoopbackServer server([&self](int fd, const Request&) { stall(fd, *self); });
  self = &server;
  Fetcher f;
  // By 200 ms the download has its head and three bytes and is waiting, so the cancel has to
  // interrupt a transfer in progress.
  std::thread canceller([&f] {
    std::this_thread::sleep_for(200ms);
    f.cancelled = true;
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(failure_of(f.get(server.url("/slow.png"))), "cancelled by the test");
  // The thread refers to f, and destroying a joinable std::thread ends the program, so it is
  // joined before the remaining checks.
  canceller.join();
  // Well below the 10 s for which the handler may hold the connection, so a pass means that the
  // cancel ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  // A cancel says nothing about the image, so it is neither noted nor remembered.
  EXPECT_TRUE(f.notes.empty());
  EXPECT_TRUE(f.state.failures.empty());
}

TEST(RemoteImages, LocalNetworkAddressesAreRefusedAfterResolutionOnEveryHop) {
  LoopbackServer server([](int fd, const Request& r) {
    if (r.target == "/to-lan") send_all(fd, http_answer(302, "", "Location: http://lan.test:8080/x.png\r\n"));
    else if (r.target == "/to-meta") send_all(fd, http_answer(301, "", "Location: http://169.254.169.254/latest\r\n"));
    else send_all(fd, http_answer(200, "GIF89a"));
  });
  struct Case {
    const char* path;
    bool admit_loopback;
    // In the redirect rows loopback is admitted and answers once, then the next hop is refused. In
    // the last row even the first hop is refused.
    size_t requests;
  } cases[] = {
      {"/to-lan", true, 1},
      {"/to-meta", true, 1},
      {"/direct", false, 0},  // loopback itself without the test's permission
  };
  for (const auto& c : cases) {
    Fetcher f;
    f.options->admit_loopback = c.admit_loopback;
    f.options->resolve = {"lan.test:8080:10.0.0.1"};
    // The server is shared by all rows, so each row counts its own requests as a difference.
    const size_t before = server.requests().size();
    EXPECT_EQ(failure_of(f.get(server.url(c.path))), rm::kLocalAddress) << c.path;
    EXPECT_EQ(server.requests().size() - before, c.requests) << c.path;
    EXPECT_EQ(note_texts(f.notes), (NoteTexts{rm::kLocalAddress})) << c.path;
    EXPECT_EQ(f.state.failures.size(), 1u) << c.path;
    // The hook also lists addresses it refuses, so a LAN address here would mean that the policy
    // had let it through to the socket.
    for (const auto& a : *f.connected) EXPECT_EQ(a, "127.0.0.1") << c.path;
  }
}

TEST(RemoteImages, AFailedClientOrRuntimeIsNotRememberedAndTheNextImageTriesAgain) {
  LoopbackServer server([](int fd, const Request&) { send_all(fd, http_answer(200, "GIF89a")); });
  Fetcher f;
  int client_calls = 0, runtime_calls = 0;
  // Fails on the first call and succeeds from the second on; make_runtime does the same. The first
  // get stops at the client and never reaches the runtime, the second passes the client and stops
  // at the runtime, and the third passes both and sends the only request.
  f.options->make_client = [&client_calls] { return ++client_calls > 1; };
  f.options->make_runtime = [&runtime_calls] { return ++runtime_calls > 1; };
  EXPECT_EQ(failure_of(f.get(server.url("/a.png"))), rm::kNoClient);
  EXPECT_EQ(failure_of(f.get(server.url("/a.png"))), rm::kNoRuntime);
  EXPECT_EQ(failure_of(f.get(server.url("/a.png"))), "<ok>");
  EXPECT_TRUE(f.notes.empty());
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(RemoteImages, OtherStatusesAndRefusedConnectionsFailWithTheirMessages) {
  LoopbackServer server([](int fd, const Request& r) {
    if (r.target == "/moved-nowhere") send_all(fd, http_answer(302, ""));
    else if (r.target == "/to-ftp") send_all(fd, http_answer(302, "", "Location: ftp://x.example/a\r\n"));
    else if (r.target == "/to-user") send_all(fd, http_answer(302, "", "Location: https://u@x.example/a\r\n"));
    else send_all(fd, http_answer(500, ""));
  });
  // A 302 without a Location counts as a plain status other than 200. A Location that may not be
  // fetched, by scheme or by user information, fails like a connection.
  struct Case {
    std::string address, want;
  } cases[] = {
      {server.url("/moved-nowhere"), rm::kNot200},
      {server.url("/to-ftp"), rm::kConnectFailed},
      {server.url("/to-user"), rm::kConnectFailed},
      {server.url("/boom"), rm::kNot200},
      {"http://127.0.0.1:" + std::to_string(closed_port()) + "/a.png", rm::kConnectFailed},
  };
  for (const auto& c : cases) {
    Fetcher f;
    EXPECT_EQ(failure_of(f.get(c.address)), c.want) << c.address;
  }
}

TEST(RemoteImages, AHostThatCannotBeReachedIsTriedOncePerExport) {
  LoopbackServer server([](int fd, const Request& r) {
    if (r.target.starts_with("/missing")) send_all(fd, http_answer(404, "no"));
    else send_all(fd, http_answer(200, "GIF89a"));
  });
  Fetcher f;
  const std::string closed = "http://127.0.0.1:" + std::to_string(closed_port());
  struct Case {
    std::string address, want;
    size_t connects;  // sockets opened so far
  } cases[] = {
      {closed + "/a.png", rm::kConnectFailed, 1},
      {closed + "/b.png", rm::kConnectFailed, 1},  // the same host and port: no second attempt
      {closed + "/c.png?x=1", rm::kConnectFailed, 1},
      {server.url("/missing-1.png"), rm::kNot200, 2},  // another port of the same address is another host
      {server.url("/missing-2.png"), rm::kNot200, 3},  // a host that answers is asked again
      {server.url("/ok.png"), "<ok>", 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of(f.get(c.address)), c.want) << c.address;
    // The Fetcher is kept across rows, so the count is cumulative: a row that repeats the previous
    // number opened no socket.
    EXPECT_EQ(f.connected->size(), c.connects) << c.address;
  }
  // Three connection failures and two 404 answers leave one note per message, in the order of
  // first occurrence.
  EXPECT_EQ(note_texts(f.notes), (NoteTexts{rm::kConnectFailed, rm::kNot200}));
  EXPECT_EQ(server.requests().size(), 3u);
}

}  // namespace
}  // namespace kova::test
