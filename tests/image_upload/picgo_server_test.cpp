// The PicGo Server client against a server run by the test on the loopback interface.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "i18n/failure_text.h"
#include "i18n/interface_texts.h"
#include "image_upload/picgo_server.h"
#include "image_upload/upload.h"
#include "loopback_server.h"

namespace kova::image_upload {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using test::http_answer;
using test::LoopbackServer;
using test::Request;

// Room for a loaded, sanitized build; the silent rows outwait the request time-out.
UploadLimits short_limits() {
  UploadLimits l;
  l.connect_timeout = 2000ms;
  l.request_timeout = 3000ms;
  return l;
}

// Starts from what from_json makes of a JSON null, so a test sets the address alone. The provider
// stays at that default, which these tests rely on to reach the PicGo Server client.
ImageHandlingSettings server_settings(std::string url) {
  auto s = ImageHandlingSettings::from_json(nlohmann::ordered_json());
  s.picgo_server_url = std::move(url);
  return s;
}

// Each call gets its own control, which nothing cancels. The default image need not exist: the
// request carries the path as text, and no test here creates /tmp/a.png.
Expected<std::string> upload_via(const std::string& url, const std::filesystem::path& image = "/tmp/a.png") {
  ImageImportControl control;
  return upload_image(image, server_settings(url), control, short_limits());
}

// The "url " prefix keeps a returned URL from passing for an error text, so one string comparison
// checks both the outcome and its content.
std::string text_of(const Expected<std::string>& r) { return r ? "url " + *r : r.message(); }

// The handler owns its copy of the bytes, as it runs after this function has returned. An empty
// string sends nothing.
LoopbackServer::Handler answering(std::string raw) {
  return [raw = std::move(raw)](int fd, const Request&) { test::send_all(fd, raw); };
}

// The URL goes in unescaped, so a quote or backslash in it would break the JSON.
std::string ok_body(const std::string& url) { return R"({"success":true,"result":[")" + url + R"("]})"; }

TEST(PicgoServer, ChecksTheAddress) {
  struct Case {
    const char* text;
    const char* want;  // an error text, or the href
  } cases[] = {
      {"  http://127.0.0.1:36677/upload \t", "http://127.0.0.1:36677/upload"},
      {"HTTP://LocalHost:80/a b", "http://localhost/a%20b"},
      {"https://例え.jp/up", "https://xn--r8jz45g.jp/up"},
      {"ftp://127.0.0.1:36677/upload", "PicGo Server 只支持 HTTP 或 HTTPS"},
      {"127.0.0.1:36677/upload", "PicGo Server 地址无效"},
      {"localhost:36677", "PicGo Server 只支持 HTTP 或 HTTPS"},
      {"mailto:a@b.c", "PicGo Server 只支持 HTTP 或 HTTPS"},
      {"http://", "PicGo Server 地址无效"},
      {"", "PicGo Server 地址无效"},
  };
  for (const auto& c : cases) {
    auto u = parse_server_url(c.text);
    EXPECT_EQ(u ? u->href() : u.message(), c.want) << c.text;
  }
}

TEST(PicgoServer, PostsTheAbsolutePathAndReturnsTheNormalisedUrl) {
  LoopbackServer server(answering(http_answer(200, ok_body("  HTTPS://IMG.Example.COM:443/a.png  "))));
  const auto cwd = std::filesystem::current_path();
  // The path is made absolute and tidied: ./sub/../b c.png becomes b c.png under cwd. Its space
  // stays a space, since the path travels as a JSON string and not as a URL.
  auto url = upload_via("  " + server.url() + "  ", "./sub/../b c.png");
  ASSERT_TRUE(url) << url.message();
  EXPECT_EQ(*url, "https://img.example.com/a.png");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/upload");
  EXPECT_NE(requests[0].head.find("Content-Type: application/json\r\n"), std::string::npos);
  EXPECT_EQ(requests[0].head.find("User-Agent"), std::string::npos);
  // The nested braces build an object holding one array, as in {"list":["/work/b c.png"]}.
  // Comparing with dump() as well pins the bytes, so added white space fails even though it parses
  // to the same value.
  const Json want = {{"list", {(cwd / "b c.png").string()}}};
  EXPECT_EQ(Json::parse(requests[0].body), want);
  EXPECT_EQ(requests[0].body, want.dump());
}

TEST(PicgoServer, JudgesTheAnswer) {
  // Blanks after the value are valid JSON, so padding to 262,144 bytes (256 × 1024) reaches the
  // limit with a body that still parses. One more blank then fails for its size alone.
  const std::string exact = [] {
    std::string b = ok_body("https://x.test/a.png");
    return b + std::string(262144 - b.size(), ' ');
  }();
  const std::string utf16 = [] {
    // {"success":true,"result":["https://x.test/图.png"]} in UTF-16 with its byte-order mark.
    std::u16string text = u"{\"success\":true,\"result\":[\"https://x.test/\u56fe.png\"]}";
    std::string b = "\xFF\xFE";
    for (char16_t c : text) {
      // Low byte first, to match the FF FE mark: U+56FE goes out as FE 56.
      b.push_back(static_cast<char>(c & 0xFF));
      b.push_back(static_cast<char>(c >> 8));
    }
    return b;
  }();
  // The 500 row carries a good body yet reports the status, so the status takes precedence over
  // the JSON. Only the first element of result counts: a 5 after a valid URL does no harm, a 5
  // before one fails. The bytes ED A0 80 would encode U+D800, which UTF-8 forbids, so that row
  // fails as encoding and not as JSON.
  struct Case {
    const char* name;
    // The whole answer as sent, status line included, so a row can break the framing: the
    // cut-short one promises 100 bytes and sends 10.
    std::string raw;
    std::string want;
  } cases[] = {
      {"a later element after a valid one", http_answer(200, R"({"success":true,"result":["http://x.test/a.png",5],"x":1})"),
       "url http://x.test/a.png"},
      {"an empty result", http_answer(200, R"({"success":true,"result":[]})"), "PicGo Server 未返回有效图片 URL"},
      {"a number first", http_answer(200, R"({"success":true,"result":[5,"https://x.test/a.png"]})"),
       "PicGo Server 未返回有效图片 URL"},
      {"a non-http URL first", http_answer(200, R"({"success":true,"result":["ftp://x.test/a","https://x.test/a.png"]})"),
       "PicGo Server 未返回有效图片 URL"},
      {"no result", http_answer(200, R"({"success":true})"), "PicGo Server 未返回有效图片 URL"},
      {"success as the text true", http_answer(200, R"({"success":"true","result":["https://x.test/a.png"]})"),
       "PicGo Server 上传失败"},
      {"success as 1", http_answer(200, R"({"success":1,"result":["https://x.test/a.png"]})"), "PicGo Server 上传失败"},
      {"no success", http_answer(200, R"({"result":["https://x.test/a.png"]})"), "PicGo Server 上传失败"},
      {"a top-level array", http_answer(200, R"([{"success":true}])"), "PicGo Server 上传失败"},
      {"not JSON", http_answer(200, "<html>"), "PicGo Server 返回了无效 JSON"},
      {"text after the value", http_answer(200, ok_body("https://x.test/a.png") + " x"), "PicGo Server 返回了无效 JSON"},
      {"white space around the value", http_answer(200, "\r\n\t " + ok_body("https://x.test/a.png") + " \n"),
       "url https://x.test/a.png"},
      {"262,144 bytes", http_answer(200, exact), "url https://x.test/a.png"},
      {"one byte more", http_answer(200, exact + " "), "PicGo 响应超过 256 KiB 预算"},
      {"UTF-16", http_answer(200, utf16), "PicGo 响应编码无效"},
      {"a lone surrogate in UTF-8", http_answer(200, "{\"success\":true,\"result\":[\"https://x.test/\xED\xA0\x80\"]}"),
       "PicGo 响应编码无效"},
      {"a redirect", http_answer(302, "", "Location: /elsewhere\r\n"), "PicGo Server 返回 HTTP 302"},
      {"a server failure", http_answer(500, ok_body("https://x.test/a.png")), "PicGo Server 返回 HTTP 500"},
      {"a body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{\"success\"",
       "读取 PicGo 响应失败"},
      {"no answer at all", "", "连接 PicGo Server 失败或请求超时"},
  };
  for (const auto& c : cases) {
    // A fresh server per row limits the request count to this one exchange, which also rules out a
    // retry.
    LoopbackServer server(answering(c.raw));
    EXPECT_EQ(text_of(upload_via(server.url())), c.want) << c.name;
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u) << c.name;  // a redirect is not followed
  }
}

TEST(PicgoServer, NothingListeningAndSilence) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/upload";
  EXPECT_EQ(text_of(upload_via(closed)), "连接 PicGo Server 失败或请求超时");
  ImageImportControl control;
  EXPECT_EQ(test_connection(server_settings(closed), control, short_limits()).message(), "无法连接 PicGo Server");

  // A server that never answers: the request time-out ends the exchange.
  std::atomic<bool> over{false};
  // Waits up to 100 × 50 ms = 5 s, beyond the 3 s request time-out, so the client must give up
  // first. The flag is declared before the server because the handler refers to it.
  LoopbackServer silent([&over](int, const Request&) {
    for (int i = 0; i < 100 && !over; ++i) std::this_thread::sleep_for(50ms);
  });
  EXPECT_EQ(text_of(upload_via(silent.url())), "连接 PicGo Server 失败或请求超时");
  over = true;
}

TEST(PicgoServer, EmptyImagePathIsRefused) {
  // The server would answer with success, so the refusal can only come from the client, and the
  // empty request list shows that nothing was sent.
  LoopbackServer server(answering(http_answer(200, ok_body("https://x.test/a.png"))));
  EXPECT_EQ(text_of(upload_via(server.url(), "")), "上传图片路径不可用");
  EXPECT_TRUE(server.requests().empty());
}

TEST(PicgoServer, CancelDuringASlowAnswerEndsTheExchange) {
  std::atomic<bool> over{false};
  LoopbackServer slow([&over](int fd, const Request&) {
    for (int i = 0; i < 100 && !over; ++i) std::this_thread::sleep_for(50ms);
    test::send_all(fd, http_answer(200, ok_body("https://x.test/a.png")));
  });
  ImageImportControl control;
  auto limits = short_limits();
  // Far above the 5 s the handler waits, so a time-out cannot be what ends the call early.
  limits.request_timeout = 20s;
  std::thread canceller([&] {
    std::this_thread::sleep_for(300ms);
    control.cancelled = true;
  });
  const auto started = std::chrono::steady_clock::now();
  auto r = upload_image("/tmp/a.png", server_settings(slow.url()), control, limits);
  const auto took = std::chrono::steady_clock::now() - started;
  // The thread refers to control, so it must end before the test does. An ASSERT that returned
  // between its start and this line would destroy a joinable thread and terminate the process.
  canceller.join();
  EXPECT_EQ(text_of(r), "图片导入已取消");
  // Well before the server's answer at 5 s; bench/image_upload measures the delay itself.
  EXPECT_LT(took, 3s);
  over = true;
}

TEST(PicgoServer, ProbeAcceptsReachableAnswers) {
  struct Case {
    int status;
    const char* want;
  } cases[] = {
      {200, ""}, {204, ""}, {404, ""}, {405, ""},
      {401, "PicGo Server 返回 HTTP 401"}, {302, "PicGo Server 返回 HTTP 302"}, {500, "PicGo Server 返回 HTTP 500"},
  };
  for (const auto& c : cases) {
    // The 100,000 bytes of x are not JSON, so the 200 and 404 rows also show that the probe goes
    // by the status and not by the body.
    LoopbackServer server(answering(http_answer(c.status, std::string(100000, 'x'))));
    ImageImportControl control;
    auto ok = test_connection(server_settings(server.url()), control, short_limits());
    EXPECT_EQ(ok ? "" : ok.message(), std::string(c.want)) << c.status;
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_TRUE(requests[0].body.empty());
  }
  ImageImportControl cancelled;
  // Set before the call, so cancellation must win although the server would answer 200.
  cancelled.cancelled = true;
  LoopbackServer server(answering(http_answer(200, "")));
  EXPECT_EQ(test_connection(server_settings(server.url()), cancelled, short_limits()).message(), "图片导入已取消");
}

// The settings window shows a failed connection test in the interface language: each failure
// carries its catalogue key and arguments, and reads in every language as the catalogue words it.
TEST(PicgoServer, ConnectionTestFailuresAreRaisedByKeyInEveryLanguage) {
  LoopbackServer refusing(answering(http_answer(500, "")));
  const std::string closed = "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/upload";
  // The server address is left empty, so these rows also show that it does not matter once the
  // picgo-core provider is chosen.
  auto core = [](std::string command) {
    auto s = server_settings("");
    s.upload_provider = "picgo-core";
    s.picgo_core_command = std::move(command);
    return s;
  };
  struct Case {
    ImageHandlingSettings settings;
    bool cancelled;
    std::string_view key;
    std::vector<i18n::Arg> args;
  };
  const Case cases[] = {
      {server_settings("127.0.0.1:36677/upload"), false, "upload.serverAddress", {}},
      {server_settings("ftp://127.0.0.1:36677/upload"), false, "upload.serverScheme", {}},
      {server_settings(closed), false, "upload.serverConnect", {}},
      {server_settings(refusing.url()), false, "upload.serverStatus", {{"status", "500"}}},
      {server_settings(refusing.url()), true, "image.importCancelled", {}},
      {core("\"npx picgo"), false, "upload.coreQuotes", {}},
      {core("  "), false, "upload.coreEmpty", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    ImageImportControl control;
    control.cancelled = c.cancelled;
    const KeyedOutcome failed = test_connection(c.settings, control, short_limits());
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().key(), c.key);
    for (std::string_view language : i18n::kLanguages) {
      // The expected wording comes from the catalogue itself, so rewording a translation leaves
      // the test passing; what it checks is that the key and arguments yield that text.
      EXPECT_EQ(i18n::message_text(language, failed.error()),
                i18n::fill_placeholders(i18n::app_text(language, c.key), c.args))
          << language;
    }
  }
}

TEST(PicgoServer, ResultUrlsAreNormalised) {
  struct Case {
    const char* text;
    // Holds nullopt for text that is not an absolute http or https URL with a host. Accepted URLs
    // lose port 80 and dot segments, so /a/./b/../c becomes /a/c; ü is escaped as %C3%BC, while an
    // existing %7e stays as written.
    std::optional<std::string> want;
  } cases[] = {
      {" HTTPS://IMG.EXAMPLE.COM/A.PNG\n", "https://img.example.com/A.PNG"},
      {"http://x.test:80/a/./b/../c", "http://x.test/a/c"},
      {"https://x.test/%7e/ü", "https://x.test/%7e/%C3%BC"},
      {"https://bücher.de/x", "https://xn--bcher-kva.de/x"},
      {"ftp://x.test/a.png", std::nullopt},
      {"data:image/png;base64,AAAA", std::nullopt},
      {"/a.png", std::nullopt},
      {"https://", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_http_url(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace kova::image_upload
