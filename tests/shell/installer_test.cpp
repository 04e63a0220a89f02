/*
 * Tests the update installer from the release description to a verified file in the cache folder.
 * The first groups feed plain values to the release check and to the rules for URLs, redirects,
 * HTTP errors and signatures. SourceTest downloads from one source of a loopback release server
 * into a cache folder it has prepared and locked, while DownloadTest runs the full download, which
 * picks between the official source and the mirror and takes the lock itself. Tests set the
 * server's answer before starting a download, because the server calls it for the requests that
 * follow. The last tests cover the app's own download task, the spacing of progress values and the
 * detection of a packaged copy.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "drivers.h"
#include "installer_support.h"
#include "platform/sys_error.h"
#include "shell/install_ui.h"
#include "shell/installer.h"
#include "temp_dir.h"

namespace kova {
namespace {

namespace fs = std::filesystem;
using installer::DownloadControl;
using installer::DownloadFailure;
using installer::DownloadSource;
using installer::InstallTarget;
using installer::VerifiedDownload;


// ---- The release check -------------------------------------------------------------------------

updates::UpdateSource https_source() {
  // A source made of HTTPS origins, for the rules that are checked without a connection. The
  // mirror ends in a slash because a mirror URL is this prefix followed by the complete official
  // URL.
  updates::UpdateSource s;
  s.api = "https://api.host.test";
  s.web = "https://web.host.test";
  s.owner = "kova-app";
  s.mirror = "https://mirror.host.test/";
  s.mirror_id = "kova-mirror";
  s.assets = {"https://objects.host.test", "https://release-assets.host.test"};
  return s;
}

const std::string kDigest = std::string(64, 'a');

// Builds an asset whose name and URL agree with its version, so a test can spoil one property at a
// time. The suffix goes into both: ".sig" for 0.8.0 gives Kova_0.8.0_linux-x86_64.tar.gz.sig and a
// URL ending in the same name.
records::ReleaseAsset asset(const std::string& version, std::uint64_t size = 1000,
                            std::optional<std::string> digest = "sha256:" + std::string(64, 'a'), std::string suffix = "") {
  const std::string name = "Kova_" + version + "_linux-x86_64.tar.gz" + suffix;
  return {name, "https://web.host.test/kova-app/kova/releases/download/v" + version + "/" + name, size, digest};
}

records::Release release(const std::string& tag, std::vector<records::ReleaseAsset> assets) {
  records::Release r;
  r.tag_name = tag;
  r.html_url = "https://web.host.test/kova-app/kova/releases/tag/" + tag;
  r.assets = std::move(assets);
  return r;
}

std::vector<records::ReleaseAsset> good_assets(const std::string& v) { return {asset(v), asset(v, 64, std::nullopt, ".sig")}; }

// Folds the result into a message key or "ok". The running version is fixed at 0.7.3, so a tag has
// to be above that to pass.
std::string check(const records::Release& r) {
  auto got = installer::check_release(r, https_source(), "0.7.3");
  if (auto* m = std::get_if<LocalizedMessage>(&got)) return test::key_of(*m);
  return "ok";
}

TEST(CheckRelease, VersionsAndTags) {
  // Equal and older versions, a missing or doubled v and a leading zero are all answered as not
  // newer, while a pre-release or a capital V is an invalid version. v0.10.0 passes because the
  // parts compare as numbers; compared as text, 0.10.0 would sort below 0.7.3.
  const std::pair<std::string, std::string> cases[] = {
      {"v0.7.3", "installer.newerOnly"},  {"0.8.0", "installer.newerOnly"}, {"v0.08.0", "installer.newerOnly"},
      {"vv0.8.0", "installer.newerOnly"}, {"v0.7.2", "installer.newerOnly"}, {"v0.8.0-rc.1", "installer.version"},
      {"V0.8.0", "installer.version"},    {"v0.8.0", "ok"},                    {"v0.10.0", "ok"},
  };
  for (const auto& [tag, expected] : cases) {
    // Removes each leading v, so "vv0.8.0" still gets assets named for 0.8.0. The refusal then
    // comes from the tag and not from an asset that could not be found.
    std::string v = tag;
    while (v.starts_with('v')) v.erase(0, 1);
    EXPECT_EQ(check(release(tag, good_assets(v))), expected) << tag;
  }
}

TEST(CheckRelease, TheAssetItsSizeAndItsUrl) {
  auto with = [](std::vector<records::ReleaseAsset> a) { return check(release("v0.8.0", std::move(a))); };
  const auto sig = asset("0.8.0", 64, std::nullopt, ".sig");
  // The size limit is inclusive: 134,217,728 bytes, which is 128 MiB, pass and one byte more does
  // not. Zero bytes are refused as well.
  EXPECT_EQ(with({asset("0.8.0", 134'217'728), sig}), "ok");
  EXPECT_EQ(with({asset("0.8.0", 134'217'729), sig}), "installer.invalidAsset");
  EXPECT_EQ(with({asset("0.8.0", 0), sig}), "installer.invalidAsset");
  // Two assets with the wanted name are refused, not resolved by taking the first. An asset of
  // another version does not match the name at all and therefore counts as missing.
  EXPECT_EQ(with({asset("0.8.0"), asset("0.8.0"), sig}), "installer.invalidAsset");
  EXPECT_EQ(with({sig}), "installer.missing");
  EXPECT_EQ(with({asset("0.9.0"), sig}), "installer.missing");
  auto moved = asset("0.8.0");
  moved.browser_download_url = "https://other.host.test/kova-app/kova/releases/download/v0.8.0/" + moved.name;
  EXPECT_EQ(with({moved, sig}), "installer.invalidAsset");
  // The signature's URL is held to the same exact match as the file's, so one extra character is
  // enough to refuse the release.
  auto sig_moved = sig;
  sig_moved.browser_download_url += "x";
  EXPECT_EQ(with({asset("0.8.0"), sig_moved}), "installer.invalidAsset");
  EXPECT_EQ(with({asset("0.8.0"), sig, sig}), "installer.invalidAsset");
}

TEST(CheckRelease, DigestAndSignatureAsset) {
  auto with_digest = [](std::optional<std::string> d) {
    return check(release("v0.8.0", {asset("0.8.0", 1000, d), asset("0.8.0", 64, std::nullopt, ".sig")}));
  };
  // The hex digits may be in either case, but the prefix must be lower case and exactly 64 hex
  // digits must follow it. A digest of the wrong form is reported like one that is absent.
  EXPECT_EQ(with_digest("sha256:" + std::string(64, 'F')), "ok");
  EXPECT_EQ(with_digest("SHA256:" + std::string(64, 'a')), "installer.digestMissing");
  EXPECT_EQ(with_digest("sha256:" + std::string(63, 'a')), "installer.digestMissing");
  EXPECT_EQ(with_digest("sha256:" + std::string(63, 'a') + "g"), "installer.digestMissing");
  EXPECT_EQ(with_digest(std::nullopt), "installer.digestMissing");
  EXPECT_EQ(check(release("v0.8.0", {asset("0.8.0")})), "installer.signatureMissing");

  // The signature asset is listed with size 0 and still accepted, so its listed size plays no part
  // in this check. The digest ends in "Ab" to show mixed case decoding into the last byte, 0xab at
  // index 31.
  auto got = installer::check_release(release("v0.8.0", {asset("0.8.0", 1000, "sha256:" + std::string(62, '0') + "Ab"),
                                                         asset("0.8.0", 0, std::nullopt, ".sig")}),
                                      https_source(), "0.7.3");
  ASSERT_TRUE(std::holds_alternative<InstallTarget>(got));
  const auto& t = std::get<InstallTarget>(got);
  EXPECT_EQ(t.version, "0.8.0");
  EXPECT_EQ(t.asset_name, "Kova_0.8.0_linux-x86_64.tar.gz");
  EXPECT_EQ(t.url, "https://web.host.test/kova-app/kova/releases/download/v0.8.0/Kova_0.8.0_linux-x86_64.tar.gz");
  EXPECT_EQ(t.signature_url, t.url + ".sig");
  EXPECT_EQ(t.size, 1000u);
  EXPECT_EQ(t.sha256[31], 0xab);
  EXPECT_EQ(t.sha256[0], 0);
}

// ---- Rules of one source -----------------------------------------------------------------------

TEST(InstallerRules, MirrorUrls) {
  const auto s = https_source();
  const std::string official = "https://web.host.test/kova-app/kova/releases/download/v0.8.0/Kova.tar.gz";
  EXPECT_EQ(installer::source_url(DownloadSource::Official, official, s), official);
  EXPECT_EQ(installer::source_url(DownloadSource::Mirror, official, s), "https://mirror.host.test/" + official);
  // The mirror takes plain download URLs of the project: a query, a fragment, a port, a user name,
  // plain http, another owner or another host each give no URL. Callers must handle the empty
  // result, as the mirror case in SourceTest shows.
  for (const std::string bad : {official + "?x=1", official + "#f", std::string("https://web.host.test:8443/kova-app/kova/releases/download/v0.8.0/K"),
                                std::string("https://u@web.host.test/kova-app/kova/releases/download/v0.8.0/K"),
                                std::string("http://web.host.test/kova-app/kova/releases/download/v0.8.0/K"),
                                std::string("https://web.host.test/other/kova/releases/download/v0.8.0/K"),
                                std::string("https://other.test/kova-app/kova/releases/download/v0.8.0/K")}) {
    EXPECT_EQ(installer::source_url(DownloadSource::Mirror, bad, s), std::nullopt) << bad;
  }
}

TEST(InstallerRules, Redirects) {
  const auto s = https_source();
  // A redirect is followed when it uses https and goes to one of the source's own hosts. A query
  // is allowed, but a written port is refused even when it is 443, the https default, and so is a
  // user name with or without a password.
  const std::pair<std::string, bool> cases[] = {
      {"https://web.host.test/a", true},           {"https://mirror.host.test/b", true},
      {"https://objects.host.test/c?x", true},     {"https://release-assets.host.test/d", true},
      {"http://objects.host.test/c", false},       {"https://elsewhere.test/c", false},
      {"https://objects.host.test:8443/c", false}, {"https://objects.host.test:443/c", false},
      {"https://me@objects.host.test/c", false},   {"https://me:pw@objects.host.test/c", false},
      {"not a url", false},
  };
  for (const auto& [url, follow] : cases) EXPECT_EQ(installer::redirect_policy(url, 1, s), follow) << url;
  // At most four URLs visited before a redirect: the fifth redirect is refused.
  EXPECT_TRUE(installer::redirect_policy("https://web.host.test/a", 4, s));
  EXPECT_FALSE(installer::redirect_policy("https://web.host.test/a", 5, s));
}

TEST(InstallerRules, HttpErrorsSayWhetherTheOtherSourceMayHelp) {
  using K = installer::HttpError::Kind;
  struct Case {
    installer::HttpError error;
    bool other;
  };
  // A 404 or 400 and a URL that cannot be built are final, while refusals such as 403 or 429,
  // server errors, transport failures and refused redirects leave a chance for the other source.
  // This flag decides whether the mirror is tried.
  const Case cases[] = {
      {{K::Build, 0, "URL using bad/illegal format or missing URL"}, false},
      {{K::Status, 404, "HTTP status client error (404 Not Found)"}, false},
      {{K::Status, 400, "x"}, false},
      {{K::Status, 403, "x"}, true},
      {{K::Status, 408, "x"}, true},
      {{K::Status, 429, "x"}, true},
      {{K::Status, 503, "x"}, true},
      {{K::Transport, 0, "Timeout was reached"}, true},
      {{K::Redirect, 0, ""}, true},
  };
  for (const auto& c : cases) {
    const DownloadFailure f = installer::classify_http_error(c.error);
    EXPECT_EQ(f.try_other_source, c.other) << c.error.status << " " << c.error.text;
    // A refused redirect has its own translated message; the other kinds carry the error's text
    // unchanged in a raw message.
    if (c.error.kind == K::Redirect) EXPECT_EQ(test::key_of(f.message), "installer.redirect");
    else EXPECT_EQ(test::raw_text(f.message), c.error.text);
  }
}

TEST(InstallerRules, SignatureCoversNameVersionAndDigest) {
  test::SigningKey key, other;
  std::array<std::uint8_t, 32> digest{};
  digest[0] = 0xAB;
  const std::string message = installer::signed_message("Kova_0.8.0_linux-x86_64.tar.gz", "0.8.0", digest);
  // The signed text is a fixed first line, the asset name, the version and the digest in
  // lower-case hex, each ended by a newline. Altering the format would make signatures over the
  // old text fail.
  EXPECT_EQ(message, "kova-release-v1\nKova_0.8.0_linux-x86_64.tar.gz\n0.8.0\nab" + std::string(62, '0') + "\n");
  const std::string sig = key.sign(message);
  EXPECT_TRUE(installer::signature_valid(key.public_key(), message, sig));
  EXPECT_FALSE(installer::signature_valid(other.public_key(), message, sig));
  // The version is part of the signed text, so a signature made for 0.8.0 does not hold for the
  // same name and digest under another version.
  EXPECT_FALSE(installer::signature_valid(key.public_key(), installer::signed_message("Kova_0.8.0_linux-x86_64.tar.gz", "9.9.8", digest), sig));
  // The length must match exactly: an Ed25519 signature has 64 bytes, and both 65 and 63 are
  // refused.
  EXPECT_FALSE(installer::signature_valid(key.public_key(), message, sig + "x"));
  EXPECT_FALSE(installer::signature_valid(key.public_key(), message, sig.substr(0, 63)));
  EXPECT_FALSE(installer::signature_valid("", message, sig));
  EXPECT_EQ(installer::decode_key_hex(key.public_hex()), key.public_key());
  // "00" is valid hex but decodes to one byte, and an Ed25519 public key needs 32.
  EXPECT_EQ(installer::decode_key_hex("00"), std::nullopt);
}

// ---- One source against the release server -------------------------------------------------------

class SourceTest : public ::testing::Test {
 protected:
  // The folder has to be prepared before it can be locked. If either step is refused, std::get
  // throws and the test fails here, before a download starts. The lease stays with the fixture,
  // and the downloads use it instead of locking again.
  void SetUp() override {
    auto prepared = installer::prepare_cache_in(data_.path(), true);
    dir_ = std::get<fs::path>(prepared);
    lease_ = std::get<installer::CacheLease>(installer::lock_cache(dir_));
  }

  installer::SourceResult run(DownloadSource source = DownloadSource::Official) {
    // Progress is the one kind of message kept; other kinds that a source sends are ignored.
    auto sink = [this](installer::SourceMessage m) {
      if (auto* p = std::get_if<installer::SourceMessage::Progress>(&m.value)) progress_.push_back(p->percent);
    };
    return installer::download_from_source(server_.target, source, dir_, lease_, control_, sink, options_);
  }
  // The failure's key (or raw text) and whether it is for the other source; "ok" for a verified file.
  std::pair<std::string, bool> outcome(installer::SourceResult r) {
    // The result is taken by value, so a verified file is given up when this call is over and its
    // cache entry goes with it. That is why files() can be empty even after "ok".
    if (std::holds_alternative<VerifiedDownload>(r)) return {"ok", false};
    const auto& f = std::get<DownloadFailure>(r);
    const std::string key = test::key_of(f.message);
    return {key == "app.raw" ? test::raw_text(f.message) : key, f.try_other_source};
  }
  // Entries of the cache besides the lock file.
  std::set<std::string> files() {
    auto names = test::names_in(dir_);
    names.erase(".active");
    return names;
  }

  test::TempDir data_{"source"};
  fs::path dir_;
  installer::CacheLease lease_;
  test::ReleaseServer server_;
  // A copy taken from server_, which must therefore be declared first. Later changes to the
  // server's source or key do not reach it, whereas changes to server_.target do, because run()
  // passes that object directly.
  installer::DownloadOptions options_ = server_.options();
  std::shared_ptr<DownloadControl> control_ = DownloadControl::create();
  std::vector<std::uint8_t> progress_;
  // The number of redirects to give a file request that is not yet on a /hop/ path. Set it before
  // run().
  int hops_ = 0;
};

TEST_F(SourceTest, AVerifiedFileIsPrivateAndHeldOpen) {
  auto r = run();
  ASSERT_TRUE(std::holds_alternative<VerifiedDownload>(r)) << outcome(std::move(r)).first;
  auto& v = std::get<VerifiedDownload>(r);
  EXPECT_EQ(v.file.path(), dir_ / "kova-update-linux-x86_64.official.tar.gz");
  struct stat st {};
  ASSERT_EQ(::lstat(v.file.path().c_str(), &st), 0);
  // The mask includes the set-id and sticky bits, so exactly 0600 is required: the owner may read
  // and write, nobody else has access. lstat makes sure the entry itself is examined and not the
  // target of a link.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(test::read_file(v.file.path()), server_.bytes);
  // The kept descriptor reads the proven file.
  struct stat held {};
  ::fstat(v.handle.get(), &held);
  ::lstat(v.file.path().c_str(), &st);
  // Equal inode numbers show that the path and the kept descriptor refer to the same file, so what
  // was verified is what a later user of the descriptor reads.
  EXPECT_EQ(held.st_ino, st.st_ino);
  EXPECT_EQ(fcntl(v.handle.get(), F_GETFL) & O_ACCMODE, O_RDONLY);
  // The User-Agent of every request, the file's and the signature's.
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& q : requests) EXPECT_NE(q.head.find("User-Agent: Kova/0.7.3\r\n"), std::string::npos);
  // Progress from 3, at least 3 apart, never 100.
  ASSERT_FALSE(progress_.empty());
  EXPECT_GE(progress_.front(), 3);
  for (std::size_t i = 1; i < progress_.size(); ++i) EXPECT_GE(progress_[i], progress_[i - 1] + 3);
  EXPECT_LE(progress_.back(), 99);
  // Assigning an empty value drops the verified file, and that removes it from the cache folder.
  v = {};
  EXPECT_TRUE(files().empty());
}

TEST_F(SourceTest, ResponsesThatAreNotTheFileLeaveNothing) {
  const std::string& b = server_.bytes;
  struct Case {
    const char* what;
    std::function<std::string()> answer;
    std::string expected;
    bool other;
  };
  const Case cases[] = {
      {"no declared length", [&] { return test::unsized_answer(200, b); }, "ok", false},
      {"declared one byte more", [&] { return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(b.size() + 1) + "\r\nConnection: close\r\n\r\n" + b; },
       "installer.response", true},
      {"one byte more, no length", [&] { return test::unsized_answer(200, b + "x"); }, "installer.oversized", true},
      {"one byte short, no length", [&] { return test::unsized_answer(200, b.substr(1)); }, "installer.incomplete", true},
      {"206", [&] { return test::http_answer(206, b); }, "installer.response", true},
      {"204", [&] { return "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"; }, "installer.response", true},
      {"404", [&] { return test::http_answer(404, "gone"); }, "HTTP status client error (404 Not Found)", false},
      {"403", [&] { return test::http_answer(403, "no"); }, "HTTP status client error (403 Forbidden)", true},
      {"503", [&] { return test::http_answer(503, "later"); }, "HTTP status server error (503 Service Unavailable)", true},
      {"a changed byte", [&] { std::string c = b; c[1000] ^= 1; return test::http_answer(200, c); }, "installer.digestFailed", true},
      {"redirect to localhost", [&] { return test::http_answer(302, "", "Location: http://localhost:" + std::to_string(std::stoi(server_.origin().substr(17))) + "/kova-app/x\r\n"); },
       "installer.redirect", true},
  };
  for (const auto& c : cases) {
    // The signature is answered correctly in each round, so a failure comes from the file's
    // response. The handler refers to the loop variable c, so it must not be called after its
    // round.
    server_.answer = [&](int fd, bool, bool sig, const test::Request&) {
      test::send_all(fd, sig ? test::http_answer(200, server_.signature) : c.answer());
    };
    auto [key, other] = outcome(run());
    EXPECT_EQ(key, c.expected) << c.what;
    if (c.expected != "ok") EXPECT_EQ(other, c.other) << c.what;
    EXPECT_TRUE(files().empty()) << c.what;
  }
}

TEST_F(SourceTest, SignaturesThatDoNotProveTheFile) {
  test::SigningKey stranger;
  const std::string right = installer::signed_message(server_.target.asset_name, "0.8.0", server_.target.sha256);
  // These failures share one key and may be cured by the other source. That includes a 404, which
  // for the update file itself is final.
  const std::pair<const char*, std::string> answers[] = {
      {"another key", test::http_answer(200, stranger.sign(right))},
      {"another version", test::http_answer(200, server_.key.sign(installer::signed_message(server_.target.asset_name, "9.9.8", server_.target.sha256)))},
      {"not found", test::http_answer(404, "")},
      {"too long", test::http_answer(200, std::string(2000, 's'))},
      {"too long, no length", test::unsized_answer(200, std::string(1025, 's'))},
      {"short", test::http_answer(200, server_.signature.substr(1))},
  };
  for (const auto& [what, answer] : answers) {
    server_.answer = [&](int fd, bool, bool sig, const test::Request&) {
      test::send_all(fd, sig ? answer : test::http_answer(200, server_.bytes));
    };
    auto [key, other] = outcome(run());
    EXPECT_EQ(key, "installer.signatureFailed") << what;
    EXPECT_TRUE(other) << what;
    EXPECT_TRUE(files().empty()) << what;
  }
}

TEST_F(SourceTest, RedirectsAreFollowedFourTimesWithinTheRule) {
  // /hop/N redirects to /hop/N-1; /hop/0 is the file.
  server_.answer = [&](int fd, bool, bool sig, const test::Request& r) {
    if (sig) return test::send_all(fd, test::http_answer(200, server_.signature));
    const auto at = r.target.find("/hop/");
    // The first request has no /hop/ in its path and starts from hops_. With 4 the redirects lead
    // to /hop/3, 2, 1 and 0, and the file arrives. With 5 the step from /hop/1 to /hop/0 would be
    // the fifth redirect, which is refused.
    const int n = at == std::string::npos ? hops_ : std::stoi(r.target.substr(at + 5));
    if (n == 0) return test::send_all(fd, test::http_answer(200, server_.bytes));
    test::send_all(fd, test::http_answer(302, "", "Location: " + server_.origin() + "/hop/" + std::to_string(n - 1) + "\r\n"));
  };
  hops_ = 4;
  EXPECT_EQ(outcome(run()).first, "ok");
  hops_ = 5;
  EXPECT_EQ(outcome(run()).first, "installer.redirect");
  EXPECT_TRUE(files().empty());
}

TEST_F(SourceTest, AnOldFileIsReplacedAndOneInTheWayIsReported) {
  const auto path = dir_ / "kova-update-linux-x86_64.official.tar.gz";
  // Puts a leftover under the exact name the download will use, in the same folder as dir_.
  data_.write("native-updates/kova-update-linux-x86_64.official.tar.gz", "stale");
  auto r = run();
  ASSERT_TRUE(std::holds_alternative<VerifiedDownload>(r));
  // Gives up the downloaded file first, so that its name is free for the folder created next.
  std::get<VerifiedDownload>(r) = {};
  // A folder of that name cannot be removed as a file.
  fs::create_directories(path / "x");
  EXPECT_EQ(outcome(run()).first, "installer.cleanupFailed");
  EXPECT_TRUE(fs::is_directory(path));
  fs::remove_all(path);
  // A link of that name is removed, never followed.
  data_.write("victim", "keep");
  fs::create_symlink(data_ / "victim", path);
  // Success with the victim unchanged shows that the new file took the link's place and was not
  // written through it.
  EXPECT_EQ(outcome(run()).first, "ok");
  EXPECT_EQ(test::read_file(data_ / "victim"), "keep");
}

TEST_F(SourceTest, TheMirrorServesOnlyTheProjectsDownloads) {
  EXPECT_EQ(outcome(run(DownloadSource::Mirror)).first, "ok");
  EXPECT_EQ(server_.requests_to(true), 2);  // the file and its signature, both through the mirror
  // The query makes the URL unfit for the mirror. It is refused before a request goes out, so the
  // count stays at 2, and the failure is not passed on to the other source.
  server_.target.url += "?x=1";
  auto [key, other] = outcome(run(DownloadSource::Mirror));
  EXPECT_EQ(key, "installer.invalidAsset");
  EXPECT_FALSE(other);
  EXPECT_EQ(server_.requests_to(true), 2);
}

TEST_F(SourceTest, ACancelEndsAWaitAtOnce) {
  // The server accepts the request and stays silent, so the download is waiting when the other
  // thread cancels it after 200 ms.
  server_.answer = [&](int, bool, bool, const test::Request&) { server_.hang(); };
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    control_->cancel();
  });
  const auto start = installer::Clock::now();
  auto [key, other] = outcome(run());
  canceller.join();
  EXPECT_EQ(key, "installer.cancelled");
  EXPECT_FALSE(other);
  // The bound lies below the 8 seconds that the server's options set as stall, so a download that
  // sat out that time would fail here.
  EXPECT_LT(installer::Clock::now() - start, std::chrono::seconds(5));  // not the read time-out
  EXPECT_TRUE(files().empty());
}

TEST_F(SourceTest, ACancelDuringVerificationEndsWithinOneRead) {
  // Four read blocks leave plenty to verify after the first one. Size and digest are updated to
  // match, so that the cancel is what ends the download and not a mismatch.
  server_.bytes = test::payload(4 * installer::kVerifyReadSize);
  server_.target.size = server_.bytes.size();
  server_.target.sha256 = test::sha256_of(server_.bytes);
  std::vector<std::uint64_t> reads;
  // Runs after a verification read and cancels at once. A second entry in reads would mean that
  // verification went on after the cancel.
  options_.after_verify_read = [&](std::uint64_t offset) {
    reads.push_back(offset);
    control_->cancel();
  };
  // The file is read back while it downloads: the cancel ends that at once.
  EXPECT_EQ(outcome(run()).first, "installer.cancelled");
  ASSERT_EQ(reads.size(), 1u);
  // While the file is still arriving a read may return less than a full block, so this is an upper
  // bound; the finished file below must give exactly one full block.
  EXPECT_LE(reads[0], installer::kVerifyReadSize);
  EXPECT_TRUE(files().empty());

  // A file verified from its start: one read of 32,768 bytes, then the cancel.
  reads.clear();
  // A cancelled control stays cancelled, so the second half needs a new one. The hook uses the
  // member control_ and therefore cancels the new one too.
  control_ = DownloadControl::create();
  const auto path = data_.write("native-updates/kova-update-linux-x86_64.official.tar.gz", server_.bytes);
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // CachedFile takes charge of the hand-written file, so the cancelled verification removes it
  // just like a downloaded one.
  auto r = installer::verify_download(server_.target, installer::CachedFile(path, lease_), std::move(fd), *control_,
                                      DownloadSource::Official, options_);
  EXPECT_EQ(outcome(std::move(r)).first, "installer.cancelled");
  EXPECT_EQ(reads, (std::vector<std::uint64_t>{installer::kVerifyReadSize}));
  EXPECT_TRUE(files().empty());
}

TEST_F(SourceTest, AFileChangedAfterItsDownloadFailsItsSize) {
  // verify_download from the start, over a file one byte longer than published.
  const auto path = data_.write("native-updates/kova-update-linux-x86_64.official.tar.gz", server_.bytes + "x");
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  auto r = installer::verify_download(server_.target, installer::CachedFile(path, lease_), std::move(fd), *control_,
                                      DownloadSource::Official, options_);
  // The extra byte is reported as a wrong size, not as a wrong digest, and the other source may
  // still be tried.
  EXPECT_EQ(outcome(std::move(r)), std::make_pair(std::string("installer.sizeFailed"), true));
  EXPECT_TRUE(files().empty());
}

TEST_F(SourceTest, ALocalWriteErrorIsNotForTheOtherSource) {
  // Makes writes fail with ENOSPC, error 28 on Linux, until the end of the scope. A full disk
  // would stop the other source as well, so the failure is marked as final.
  platform::ScopedFault fault(platform::FaultPoint::Write, ENOSPC);
  auto [key, other] = outcome(run());
  EXPECT_NE(key.find("os error 28"), std::string::npos) << key;
  EXPECT_FALSE(other);
  EXPECT_TRUE(files().empty());
}

// ---- Both sources --------------------------------------------------------------------------------

class DownloadTest : public ::testing::Test {
 protected:
  // Hands over the data folder and not the cache folder: the download itself creates
  // native-updates below it and takes the lock, so the fixture prepares neither.
  std::variant<updates::VerifiedInstaller, LocalizedMessage> run() {
    return installer::download_verified(server_.target, control_, [this](std::uint8_t p) { progress_.push_back(p); },
                                        options_, data_.path());
  }
  std::string failure(std::variant<updates::VerifiedInstaller, LocalizedMessage> r) {
    if (std::holds_alternative<updates::VerifiedInstaller>(r)) return "ok";
    const auto& m = std::get<LocalizedMessage>(r);
    return test::key_of(m) == "app.raw" ? test::raw_text(m) : test::key_of(m);
  }
  std::set<std::string> files() {
    // A download that ends before its cache is prepared leaves no folder, and listing one that is
    // absent is avoided here.
    if (!fs::exists(data_ / "native-updates")) return {};
    auto names = test::names_in(data_ / "native-updates");
    names.erase(".active");
    return names;
  }

  test::TempDir data_{"download"};
  test::ReleaseServer server_;
  installer::DownloadOptions options_ = server_.options();
  std::shared_ptr<DownloadControl> control_ = DownloadControl::create();
  std::vector<std::uint8_t> progress_;
};

TEST_F(DownloadTest, TheOfficialSourceAlone) {
  auto r = run();
  ASSERT_TRUE(std::holds_alternative<updates::VerifiedInstaller>(r)) << failure(std::move(r));
  auto& v = std::get<updates::VerifiedInstaller>(r);
  EXPECT_EQ(v.version(), "0.8.0");
  EXPECT_EQ(v.path().filename(), "kova-update-linux-x86_64.official.tar.gz");
  EXPECT_EQ(server_.requests_to(true), 0);
  EXPECT_EQ(control_->published(), (std::vector<std::uint8_t>{2}));  // superseded once answered
  ASSERT_FALSE(progress_.empty());
  for (std::size_t i = 1; i < progress_.size(); ++i) EXPECT_GE(progress_[i], progress_[i - 1] + 3);
  // The lease lives as long as the verified file.
  EXPECT_TRUE(std::holds_alternative<installer::Absent>(installer::lock_cache(data_ / "native-updates")));
  // Overwriting the variant destroys the installer, which removes its file and releases the lease.
  // The lock attempt below succeeds for that reason.
  r = LocalizedMessage::make("x");
  EXPECT_TRUE(files().empty());
  EXPECT_TRUE(std::holds_alternative<installer::CacheLease>(installer::lock_cache(data_ / "native-updates")));
}

TEST_F(DownloadTest, ASilentOfficialSourceStartsTheMirrorAndTheFirstVerifiedCopyWins) {
  // A short stall time, so that the silent official source brings in the mirror after about 300
  // ms.
  options_.stall = std::chrono::milliseconds(300);
  server_.answer = [&](int fd, bool mirror, bool sig, const test::Request&) {
    if (!mirror) return server_.hang();
    test::send_all(fd, test::http_answer(200, sig ? server_.signature : server_.bytes));
  };
  auto r = run();
  ASSERT_TRUE(std::holds_alternative<updates::VerifiedInstaller>(r)) << failure(std::move(r));
  auto& v = std::get<updates::VerifiedInstaller>(r);
  EXPECT_EQ(v.path().filename(), "kova-update-linux-x86_64.kova-mirror.tar.gz");
  EXPECT_EQ(test::read_file(v.path()), server_.bytes);
  // The official source, still waiting, stopped and took its file with it.
  EXPECT_EQ(files(), (std::set<std::string>{"kova-update-linux-x86_64.kova-mirror.tar.gz"}));
  // The official source was asked for the file and stopped there; its signature was not requested.
  EXPECT_EQ(server_.requests_to(false), 1);
}

TEST_F(DownloadTest, AFailureTheMirrorMayCureStartsItAndBothFailingGiveTheMirrorsMessage) {
  // A 503 leaves a chance for the other source, so the mirror starts and answers 404. With both
  // failed, the message of the mirror is the one returned.
  server_.answer = [&](int fd, bool mirror, bool, const test::Request&) {
    test::send_all(fd, mirror ? test::http_answer(404, "") : test::http_answer(503, ""));
  };
  EXPECT_EQ(failure(run()), "HTTP status client error (404 Not Found)");
  EXPECT_EQ(server_.requests_to(true), 1);
  EXPECT_TRUE(files().empty());
}

TEST_F(DownloadTest, ALocalWriteErrorReturnsWithoutTheMirror) {
  platform::ScopedFault fault(platform::FaultPoint::Write, ENOSPC);
  EXPECT_NE(failure(run()).find("os error 28"), std::string::npos);
  // The failure is not one the mirror could cure, so the download returns after the official
  // source alone.
  EXPECT_EQ(server_.requests_to(true), 0);
  EXPECT_TRUE(files().empty());
}

TEST_F(DownloadTest, ACancelWhileBothSourcesRunLeavesNoFile) {
  options_.stall = std::chrono::milliseconds(100);
  server_.answer = [&](int, bool, bool, const test::Request&) { server_.hang(); };
  // Waits for the mirror's first request before cancelling, so both sources are known to be
  // running at that moment. A fixed delay could fire before the mirror had started.
  std::thread canceller([&] {
    while (server_.requests_to(true) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    control_->cancel();
  });
  EXPECT_EQ(failure(run()), "installer.cancelled");
  canceller.join();
  EXPECT_TRUE(files().empty());
}

TEST_F(DownloadTest, AHeldLeaseRefusesAtOnce) {
  auto dir = std::get<fs::path>(installer::prepare_cache_in(data_.path(), true));
  // held must outlive the run below, since the lease is what makes the download refuse. The
  // refusal comes before the server is asked for anything.
  auto held = installer::lock_cache(dir);
  EXPECT_EQ(failure(run()), "installer.cacheBusy");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(DownloadTest, ACacheThatIsAFileOrALinkRefusesEveryDownload) {
  for (bool link : {false, true}) {
    // remove_all deletes a link itself and not what it points to, so this clears the entry of the
    // previous round.
    fs::remove_all(data_ / "native-updates");
    if (link) {
      fs::create_directories(data_ / "real");
      fs::create_directory_symlink(data_ / "real", data_ / "native-updates");
    } else {
      data_.write("native-updates", "x");
    }
    EXPECT_EQ(failure(run()), "installer.cacheFolderNotPlain") << link;
    // symlink_status looks at the entry without following it. The refused file or link must still
    // be there, as the download may not replace what it did not create.
    EXPECT_TRUE(fs::exists(fs::symlink_status(data_ / "native-updates")));
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(DownloadTest, ACancelBeforeTheStartAsksNothing) {
  control_->cancel();
  EXPECT_EQ(failure(run()), "installer.cancelled");
  EXPECT_TRUE(server_.requests().empty());
}

// The app's download body knows no key but the build's: a file signed by any other is refused.
TEST_F(DownloadTest, TheAppTrustsOnlyTheKeyItWasBuiltWith) {
  test::TestApp app;  // the progress queue tells its observers through the UI thread's executor
  // The active source is shared by the whole process. It is restored right after the download and
  // before the assertions, because a failed ASSERT leaves the test at once.
  const auto saved = updates::active_source();
  updates::set_active_source(server_.source);
  auto channel = install_ui::progress_channel();
  // The sender is moved in and gone when the call returns, so the queue read below first gives its
  // values and then reports that it is closed.
  auto r = install_ui::download_task(server_.target, control_, std::move(channel.sender));
  updates::set_active_source(saved);
  ASSERT_TRUE(std::holds_alternative<LocalizedMessage>(r));
  // The file and its signature agree, but the signature was made with the server's own key, which
  // the app's task does not use. The download therefore completes and is refused at the signature.
  EXPECT_EQ(test::key_of(std::get<LocalizedMessage>(r)), "installer.signatureFailed");
  EXPECT_TRUE(test::names_in(test::data_dir() / "native-updates") == std::set<std::string>{".active"});
  bool closed = false;
  std::vector<std::uint8_t> sent;
  while (auto v = channel.receiver->pop(&closed)) sent.push_back(*v);
  EXPECT_FALSE(sent.empty());  // progress went out while the file came
  EXPECT_TRUE(closed);
}

TEST(DownloadProgress, ForwardedStepsAreAtLeastThreeApart) {
  // forward_progress updates last when it lets a value through. From 0, 2 is too close and 3
  // passes; 4 and 5 are held back, 40 passes, 41 and 42 are held back, then 43 and 99 pass.
  unsigned last = 0;
  std::vector<int> forwarded;
  for (int p : {2, 3, 4, 5, 40, 41, 42, 43, 99}) {
    if (installer::forward_progress(last, static_cast<std::uint8_t>(p))) forwarded.push_back(p);
  }
  EXPECT_EQ(forwarded, (std::vector<int>{3, 40, 43, 99}));
}

// ---- The packaged copy ---------------------------------------------------------------------------

TEST(InstallLocation, OnlyThePackagedExecutableWithItsMarker) {
  test::TempDir dir("package");
  const fs::path self = fs::canonical("/proc/self/exe");
  fs::create_directories(dir / "bin");
  // The link resolves to the running test binary, so bin/kova counts as this very program. The
  // marker is found beside the link in bin, not beside the binary it points to.
  fs::create_symlink(self, dir / "bin/kova");
  dir.write("bin/.kova-package", "");
  EXPECT_TRUE(updates::install_location({dir / "bin/kova", ".kova-package"}));
  EXPECT_FALSE(updates::install_location({dir / "bin/kova", ".other"}));
  EXPECT_FALSE(updates::install_location({"", ""}));
  EXPECT_FALSE(updates::install_location({"bin/kova", ".kova-package"}));  // relative
  dir.write("elsewhere/kova", "another copy");
  dir.write("elsewhere/.kova-package", "");
  // The marker is present, but the file beside it is not the running program, so the marker alone
  // proves nothing.
  EXPECT_FALSE(updates::install_location({dir / "elsewhere/kova", ".kova-package"}));
  fs::remove(dir / "bin/.kova-package");
  // The right name is not enough: a folder in the marker's place is not accepted as the marker.
  fs::create_directory(dir / "bin/.kova-package");
  EXPECT_FALSE(updates::install_location({dir / "bin/kova", ".kova-package"}));
  // The build has no packaged layout: every copy is portable.
  EXPECT_FALSE(updates::install_location());
}

}  // namespace
}  // namespace kova
