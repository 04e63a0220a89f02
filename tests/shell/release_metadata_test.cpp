/*
 * Drives the release-metadata fetch end to end over HTTP on a loopback server that plays both the
 * release API and its mirror. A test sets the raw answers, calls fetch_release_metadata with the
 * server's options and an address, then judges the outcome by message key or release tag and by
 * how many requests each side received. The answers have to be set before the fetch, because the
 * server's handler reads them while the fetch is waiting. Later tests call the parsing and address
 * helpers directly, and the last one runs the command-line tool against a Python script.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "loopback_server.h"
#include "subprocess.h"
#include "shell/release_metadata.h"

namespace kova {
namespace {

using namespace std::chrono_literals;
using updates::FetchOptions;
using updates::UpdateSource;

// The extra text goes in right after the closing quote of html_url, so it must begin with a comma.
// Nothing is escaped: callers pass text that is already valid inside a JSON string.
std::string release_json(std::string_view tag, std::string_view page, std::string_view extra = "") {
  return std::string(R"({"tag_name":")") + std::string(tag) + R"(","html_url":")" + std::string(page) + "\"" +
         std::string(extra) + "}";
}

// Host and owner match what options() sets, so this page passes the release page rule. The default
// mirror answer pairs it with tag v1.0.0 and is still accepted, so the tag in the page need not
// equal tag_name.
constexpr std::string_view kPage = "https://web.test/kova-app/kova/releases/tag/v9.9.9";

// The release API and the mirror on one loopback server: the mirror's requests start with
// "/mirror/". Each answers with raw bytes.
class ReleaseServer {
 public:
  ReleaseServer()
      : server_([this](int fd, const test::Request& r) {
          const bool mirror = r.target.starts_with("/mirror/");
          // Counted before anything is sent, so a test that sees the count rise knows the request
          // has arrived even while its answer is still held back.
          if (mirror) ++mirror_requests_;
          else ++api_requests_;
          const std::string answer = mirror ? mirror_answer : api_answer;
          if (answer == "silent") {
            // The head promises ten bytes that never come, so the client is left waiting in the
            // body after a good status. The loop keeps the handler from returning, yet lets it go
            // once the server is stopping.
            test::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n");
            while (!server_.stopping()) std::this_thread::sleep_for(20ms);
            return;
          }
          test::send_all(fd, answer);
        }) {}

  // Built from the port the server actually got. The mirror value is a prefix that the complete
  // API address is appended to, hence its closing slash.
  FetchOptions options() const {
    FetchOptions o;
    o.source.api = "http://127.0.0.1:" + std::to_string(server_.port());
    o.source.web = "https://web.test";
    o.source.owner = "kova-app";
    o.source.mirror = o.source.api + "/mirror/";
    o.source.mirror_id = "test-mirror";
    o.version = "0.7.3";
    // Short, because the silent-server test has to wait it out in full; that test's lower bound of
    // 1400ms depends on this value.
    o.timeout = 1500ms;
    return o;
  }
  // One of the two addresses for which the mirror may step in, so tests that expect a mirror
  // request fetch this one.
  std::string latest() const { return updates::latest_release_url(options().source); }

  std::string api_answer;
  // The mirror works unless a test says otherwise, so a fetch that wrongly falls back shows up as
  // "release v1.0.0" instead of the expected key.
  std::string mirror_answer = test::http_answer(200, release_json("v1.0.0", kPage));
  std::atomic<int> api_requests_{0};
  std::atomic<int> mirror_requests_{0};
  // Declared last so that the answers and counters its handler uses are built before it and
  // destroyed after it.
  test::LoopbackServer server_;
};

// Folds both outcomes into one string so that a table can expect either: a message gives its key,
// a release gives "release " and its tag.
std::string key_of(const updates::ReleaseResult& r) {
  if (auto* m = std::get_if<LocalizedMessage>(&r)) return std::string(m->key());
  return "release " + std::get<records::Release>(r).tag_name;
}

// The first argument of a message, which for "app.raw" is the error text itself. A release or a
// message without arguments gives an empty string, so it can be called on any result.
std::string raw_text(const updates::ReleaseResult& r) {
  auto* m = std::get_if<LocalizedMessage>(&r);
  return m && !m->args().empty() ? m->args()[0].value : std::string();
}

// The budget is 1,048,576 bytes (1024 * 1024) inclusive: that size is read, one byte more is
// refused. Going over it is final and does not lead to the mirror.
TEST(ReleaseMetadata, BodyBudgetIsTestedBeforeAChunkIsKept) {
  // Padding whitespace after the object keeps the document valid JSON of an exact size.
  for (auto [size, expected] : {std::pair<std::size_t, std::string>{1'048'576, "release v9.9.9"},
                                {1'048'577, "update.metadataBudget"}}) {
    ReleaseServer s;
    std::string body = release_json("v9.9.9", kPage);
    // The object must be shorter than size, or the unsigned subtraction would wrap; here it is
    // well under 200 bytes.
    body.append(size - body.size(), ' ');
    s.api_answer = test::http_answer(200, body);
    EXPECT_EQ(key_of(updates::fetch_release_metadata(s.options(), s.latest())), expected) << size;
    EXPECT_EQ(s.mirror_requests_, 0) << size;
  }
}

// 403, 408, 429 and the two server errors go to the mirror, while 400 and 404 are final. The
// mirror answers 502, so the number in the message tells whose failure was reported: API status
// 503 ends as 502, but 404 stays 404.
TEST(ReleaseMetadata, StatusesDecideTheMirror) {
  struct Case {
    int status;
    int mirror;
  };
  for (auto c : {Case{404, 0}, {403, 1}, {408, 1}, {429, 1}, {500, 1}, {503, 1}, {400, 0}}) {
    ReleaseServer s;
    s.api_answer = test::http_answer(c.status, "{}");
    s.mirror_answer = test::http_answer(502, "");
    const auto r = updates::fetch_release_metadata(s.options(), s.latest());
    EXPECT_EQ(s.mirror_requests_, c.mirror) << c.status;
    // The official server is asked once; a retryable status moves on to the mirror and does not
    // repeat the request.
    EXPECT_EQ(s.api_requests_, 1) << c.status;
    // The mirror's failure is what the user sees; the official one is dropped.
    const std::string text = raw_text(r);
    EXPECT_NE(text.find(std::to_string(c.mirror ? 502 : c.status)), std::string::npos) << text;
    EXPECT_EQ(text.find("127.0.0.1"), std::string::npos) << text;
  }
}

TEST(ReleaseMetadata, MirrorAnswerIsAReleaseLikeAnyOther) {
  ReleaseServer s;
  s.api_answer = test::http_answer(503, "");
  // Capture has to start before the fetch, and the whole of stderr is compared, so one more line
  // of output would fail the test. The notice names the mirror by its mirror_id, not by its
  // address.
  testing::internal::CaptureStderr();
  const auto r = updates::fetch_release_metadata(s.options(), s.latest());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(key_of(r), "release v1.0.0");
  EXPECT_EQ(err, "[Update] 官方 Release API 不可用，本次元数据来自 test-mirror\n");
  auto requests = s.server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, "/mirror/" + s.latest());
}

// A 200 head does not settle the matter: when the body stalls, the time-out counts as a retryable
// failure. The bound is 100ms below the configured 1500ms to allow for timer slack.
TEST(ReleaseMetadata, SilentServerTimesOutAndGoesToTheMirror) {
  ReleaseServer s;
  s.api_answer = "silent";
  const auto started = std::chrono::steady_clock::now();
  const auto r = updates::fetch_release_metadata(s.options(), s.latest());
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1400ms);
  EXPECT_EQ(key_of(r), "release v1.0.0");
  EXPECT_EQ(s.mirror_requests_, 1);
}

// Called off while the server is silent (the user quit): the transfer ends within a poll or two,
// long before its time-out, and the mirror is never asked.
TEST(ReleaseMetadata, ACancelledFetchEndsAtOnceAndNeverTriesTheMirror) {
  ReleaseServer s;
  s.api_answer = "silent";
  auto options = s.options();
  // Far above the 5s bound below, so a fetch that ends within it was ended by the cancel flag and
  // not by the time-out.
  options.timeout = 20s;
  std::atomic<bool> cancel{false};
  options.cancelled = [&cancel] { return cancel.load(); };
  // Waits until the request has reached the server, then a little longer, so the cancel falls in
  // the middle of the transfer and not before it.
  std::thread quit([&] {
    while (s.api_requests_ == 0) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(200ms);
    cancel = true;
  });
  const auto started = std::chrono::steady_clock::now();
  const auto r = updates::fetch_release_metadata(options, s.latest());
  const auto took = std::chrono::steady_clock::now() - started;
  // Joined before the checks: the thread refers to cancel and s, and destroying a std::thread that
  // is still joinable ends the program.
  quit.join();
  EXPECT_LT(took, 5s);
  EXPECT_EQ(key_of(r), "app.raw");
  EXPECT_EQ(s.api_requests_, 1);
  EXPECT_EQ(s.mirror_requests_, 0);
}

// A 503 would normally go to the mirror, but that is reserved for the exact official addresses. A
// query, a fragment or another owner is enough to turn the failure into update.invalidSource.
TEST(ReleaseMetadata, RetryableFailureOffTheOfficialAddressesIsAnInvalidSource) {
  ReleaseServer s;
  s.api_answer = test::http_answer(503, "");
  for (std::string url : {s.latest() + "?x=1", s.latest() + "#f", s.options().source.api + "/repos/other/kova/releases/latest"}) {
    EXPECT_EQ(key_of(updates::fetch_release_metadata(s.options(), url)), "update.invalidSource") << url;
  }
  EXPECT_EQ(s.mirror_requests_, 0);
}

TEST(ReleaseMetadata, RedirectIsNotFollowed) {
  ReleaseServer s;
  // Location points under /mirror/, so a client that followed it would raise the mirror count.
  s.api_answer = test::http_answer(302, "{}", "Location: /mirror/elsewhere\r\n");
  const auto r = updates::fetch_release_metadata(s.options(), s.latest());
  // The redirect's body is no release: said as such, with the reader's detail after it.
  EXPECT_EQ(std::string(std::get<LocalizedMessage>(r).key()), "updates.releaseUnreadable");
  const std::string en = i18n_message::render(std::get<LocalizedMessage>(r), "en-US");
  EXPECT_TRUE(en.starts_with("The release information could not be read: ")) << en;
  // The detail names the missing field, which shows that the body "{}" was parsed as a release and
  // the 302 was not reported as a bad status.
  EXPECT_NE(en.find("tag_name"), std::string::npos) << en;
  EXPECT_EQ(s.mirror_requests_, 0);
  EXPECT_EQ(s.api_requests_, 1);
}

// The version has two ways into the request: the argument of running_release_url becomes the tag,
// with a "v" put in front, and options.version ends up in the User-Agent.
TEST(ReleaseMetadata, RequestsCarryTheAgentAndAccept) {
  ReleaseServer s;
  s.api_answer = test::http_answer(200, release_json("v9.9.9", kPage));
  (void)updates::fetch_release_metadata(s.options(), updates::running_release_url(s.options().source, "0.7.3"));
  auto requests = s.server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/repos/kova-app/kova/releases/tags/v0.7.3");
  // The line end is part of the search, so nothing may follow the version.
  EXPECT_NE(requests[0].head.find("User-Agent: Kova/0.7.3\r\n"), std::string::npos) << requests[0].head;
  EXPECT_NE(requests[0].head.find("Accept: application/vnd.github+json\r\n"), std::string::npos);
}

TEST(ReleaseMetadata, ReleasePageRuleAndRecordChecks) {
  struct Case {
    std::string body;
    std::string expected;
  };
  // The page must have the scheme, host, port, owner and repository of the configured web source
  // and lie under /releases/tag/. User info, query and fragment do not matter. Port 99999 is above
  // 65535, so that record already fails to be read, before the page rule applies; a repeated key
  // fails the same way.
  const std::vector<Case> cases = {
      {release_json("v9.9.9", "http://web.test/kova-app/kova/releases/tag/v9.9.9"), "update.invalidSource"},
      {release_json("v9.9.9", "https://other.test/kova-app/kova/releases/tag/v9.9.9"), "update.invalidSource"},
      {release_json("v9.9.9", "https://web.test:8443/kova-app/kova/releases/tag/v9.9.9"), "update.invalidSource"},
      {release_json("v9.9.9", "https://web.test/kova-app/other/releases/tag/v9.9.9"), "update.invalidSource"},
      {release_json("v9.9.9", "https://web.test/kova-app/kova/releases/latest"), "update.invalidSource"},
      {release_json("v9.9.9", "https://user@web.test/kova-app/kova/releases/tag/v9.9.9?q#f"), "release v9.9.9"},
      {release_json("v9.9", std::string(kPage)), "update.invalidVersion"},
      {release_json("v9.9.9", "https://web.test:99999/x"), "updates.releaseUnreadable"},
      {"{not json", "updates.releaseUnreadable"},
      {R"({"tag_name":"v1.0.0","tag_name":"v1.0.1","html_url":"x"})", "updates.releaseUnreadable"},
  };
  for (const auto& c : cases) {
    ReleaseServer s;
    s.api_answer = test::http_answer(200, c.body);
    EXPECT_EQ(key_of(updates::fetch_release_metadata(s.options(), s.latest())), c.expected) << c.body;
    // A 200 with unusable content is final; the mirror is not asked for a better one.
    EXPECT_EQ(s.mirror_requests_, 0) << c.body;
  }
}

// A redirect's empty body and a web page are no release: what happened first, then the reader's
// detail, in the interface language.
TEST(ReleaseMetadata, AnUnreadableAnswerSaysSoBeforeTheReadersDetail) {
  for (const char* body : {"", "<!doctype html><html><body>moved</body></html>"}) {
    ReleaseServer s;
    s.api_answer = test::http_answer(200, body);
    const auto r = updates::fetch_release_metadata(s.options(), s.latest());
    ASSERT_TRUE(std::holds_alternative<LocalizedMessage>(r)) << body;
    const std::string en = i18n_message::render(std::get<LocalizedMessage>(r), "en-US");
    EXPECT_TRUE(en.starts_with("The release information could not be read: ")) << en;
    // Longer than the bare prefix, so some detail from the reader does follow it.
    EXPECT_GT(en.size(), std::string("The release information could not be read: ").size()) << en;
    const std::string ja = i18n_message::render(std::get<LocalizedMessage>(r), "ja-JP");
    EXPECT_TRUE(ja.starts_with("リリース情報を読み取れませんでした：")) << ja;
  }
}

TEST(ReleaseMetadata, NotesAreCutOnACharacterBoundary) {
  ReleaseServer s;
  // "é" (two bytes) starts at byte 65,535 and would straddle the cap.
  std::string notes(65'535, 'a');
  notes += "é";
  notes.append(70'000 - notes.size(), 'b');
  // The asset leaves out its size on purpose: the record is still accepted and the size reads as
  // 0.
  s.api_answer = test::http_answer(200, release_json("v9.9.9", kPage, R"(,"body":")" + notes + R"(","assets":[{"name":"a","browser_download_url":"u"}])"));
  const auto r = updates::fetch_release_metadata(s.options(), s.latest());
  ASSERT_TRUE(std::holds_alternative<records::Release>(r)) << key_of(r) << raw_text(r);
  const auto& release = std::get<records::Release>(r);
  ASSERT_TRUE(release.body);
  // A plain cut at 65,536 bytes would keep the first half of "é", so the text ends one byte
  // earlier.
  EXPECT_EQ(release.body->size(), 65'535u);
  ASSERT_EQ(release.assets.size(), 1u);
  EXPECT_EQ(release.assets[0].size, 0u);
}

// Only 100 of the promised 5000 bytes arrive before the close. That counts as a failed transfer
// and goes to the mirror; had the braces been parsed, the key would be updates.releaseUnreadable.
TEST(ReleaseMetadata, TruncatedBodyGoesToTheMirror) {
  ReleaseServer s;
  s.api_answer = "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\n" + std::string(100, '{');
  EXPECT_EQ(key_of(updates::fetch_release_metadata(s.options(), s.latest())), "release v1.0.0");
  EXPECT_EQ(s.mirror_requests_, 1);
}

// API and mirror share one closed port, so neither can answer. The message must still say
// something, but without the address.
TEST(ReleaseMetadata, RefusedConnectionTextNamesNoAddress) {
  FetchOptions o;
  o.source.api = "http://127.0.0.1:" + std::to_string(test::closed_port());
  o.source.mirror = o.source.api + "/m/";
  o.version = "0.7.3";
  const auto r = updates::fetch_release_metadata(o, updates::latest_release_url(o.source));
  EXPECT_EQ(std::string(std::get<LocalizedMessage>(r).key()), "app.raw");
  EXPECT_FALSE(raw_text(r).empty());
  EXPECT_EQ(raw_text(r).find("127.0.0.1"), std::string::npos) << raw_text(r);
}

TEST(ReleaseMetadata, VersionsParseAsThreeNumbers) {
  // One or two leading "v"s, a plus sign and leading zeros are accepted. The largest part allowed
  // is 18446744073709551615, the top of an unsigned 64-bit number.
  for (std::string_view yes : {"v0.8.0", "vv0.8.0", "0.8.0", "v+0.8.0", "v00.8.0", "18446744073709551615.0.0"}) {
    EXPECT_TRUE(updates::parse_version(yes)) << yes;
  }
  // One above that maximum is refused and does not wrap to 0. A capital "V", a missing or fourth
  // part, a suffix, a minus sign or a space is refused too.
  for (std::string_view no : {"V0.8.0", "v0.8", "v0.8.0.1", "v0.8.0-beta.1", "v", "", "0.8.0+build", "v0..0",
                              "v-1.0.0", "18446744073709551616.0.0", "v 0.8.0", "v0.8.+"}) {
    EXPECT_FALSE(updates::parse_version(no)) << no;
  }
  EXPECT_EQ(*updates::parse_version("v1.+2.003"), (updates::Version{1, 2, 3}));
  // Parts compare as numbers, 9 before 10; as text the order would be reversed.
  EXPECT_LT(*updates::parse_version("0.9.9"), *updates::parse_version("0.10.0"));
}

// Either letter case passes, lengths 63 and 65 fail on both sides of the limit, and an absent hash
// counts as not valid.
TEST(ReleaseMetadata, Sha256HexIsExactly64HexDigits) {
  const std::string hex(64, 'a');
  EXPECT_TRUE(updates::is_sha256_hex(hex));
  EXPECT_TRUE(updates::is_sha256_hex(std::string(32, 'F') + std::string(32, '0')));
  EXPECT_FALSE(updates::is_sha256_hex(std::string(63, 'a')));
  EXPECT_FALSE(updates::is_sha256_hex(std::string(65, 'a')));
  EXPECT_FALSE(updates::is_sha256_hex(std::string(63, 'a') + "g"));
  EXPECT_FALSE(updates::is_sha256_hex(std::nullopt));
}

// The two are the latest release and the tag of the running version. The match is on the text as
// written: an explicit :443 or a bare trailing "?" is refused although it leads to the same place.
TEST(ReleaseMetadata, MirrorAddressOnlyForTheTwoOfficialOnes) {
  UpdateSource src;
  src.api = "https://api.test";
  src.owner = "o";
  src.mirror = "https://mirror.test/";
  const std::string latest = "https://api.test/repos/o/kova/releases/latest";
  EXPECT_EQ(updates::mirror_release_url(src, "0.7.3", latest), "https://mirror.test/" + latest);
  EXPECT_TRUE(updates::mirror_release_url(src, "0.7.3", "https://api.test/repos/o/kova/releases/tags/v0.7.3"));
  for (std::string bad : {"https://api.test/repos/o/kova/releases/tags/v0.7.2", "http://api.test/repos/o/kova/releases/latest",
                          "https://api.test:443/repos/o/kova/releases/latest", "https://u@api.test/repos/o/kova/releases/latest",
                          "https://api.test/repos/o/kova/releases/latest?", "https://evil.test/repos/o/kova/releases/latest"}) {
    EXPECT_FALSE(updates::mirror_release_url(src, "0.7.3", bad)) << bad;
  }
}

TEST(ReleaseMetadata, SourceFromJsonAcceptsOnlySafeOrigins) {
  EXPECT_TRUE(std::holds_alternative<UpdateSource>(updates::source_from_json(R"({"api":"https://a.test","mirror":"https://m.test"})")));
  auto ok = updates::source_from_json(R"({"api":"http://127.0.0.1:8080/","owner":"me","mirrorId":"m"})");
  ASSERT_TRUE(std::holds_alternative<UpdateSource>(ok));
  // The closing slash is dropped, since release paths are joined on with a slash of their own.
  EXPECT_EQ(std::get<UpdateSource>(ok).api, "http://127.0.0.1:8080");
  EXPECT_EQ(std::get<UpdateSource>(ok).owner, "me");
  for (std::string_view bad : {R"({"api":"http://a.test"})", R"({"web":"ftp://a.test"})", R"({"mirror":"http://localhost/"})",
                               R"({"owner":"a/b"})", R"([1])", "not json", R"({"assets":["http://x.test"]})"}) {
    EXPECT_TRUE(std::holds_alternative<std::string>(updates::source_from_json(bad))) << bad;
  }
}

// `kova-tool update fetch` and `update check --automatic` against Python's http.server: the
// script holds the table of answers, requests and written settings.
TEST(ReleaseMetadata, ToolAgainstAPythonReleaseServer) {
  test::ProcessOptions options;
  options.timeout = std::chrono::seconds(240);
  const auto script = test::source_dir() / "tests/shell/release_server_check.py";
  const auto r = test::run_process("/usr/bin/python3", {script.string(), test::kova_tool_binary()}, options);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // Checked as well as the exit code, so a script that stops early with code 0 still fails.
  EXPECT_EQ(r.out, "ok\n");
}

}  // namespace
}  // namespace kova
