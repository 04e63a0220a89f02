// `kova-tool update download` and `update verify` against a release server on 127.0.0.1 that
// serves both sources, signed with the test's own key.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "installer_support.h"
#include "subprocess.h"
#include "temp_dir.h"

namespace kova {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each test starts the real tool as a child process and judges it by what it prints and leaves on
// disk. release_file writes the release metadata, args points the tool at that file and at
// server_, last_line takes the outcome from the tool's output as JSON, and files lists what stayed
// in the data directory. The members are built anew for each test, so no test sees another's
// downloads.
class ToolDownload : public ::testing::Test {
 protected:
  // The release as the metadata lists it: the file with `digest`, and its signature unless left out.
  fs::path release_file(const std::array<std::uint8_t, 32>& digest, bool with_signature = true) {
    // The size is taken from server_.bytes whatever digest is passed, so a body of another length
    // contradicts the metadata, while a changed byte of the same length does not.
    json assets = json::array();
    assets.push_back({{"name", server_.target.asset_name}, {"browser_download_url", server_.target.url},
                      {"size", server_.bytes.size()}, {"digest", "sha256:" + installer::hex_digest(digest)}});
    if (with_signature)
      assets.push_back({{"name", server_.target.asset_name + ".sig"}, {"browser_download_url", server_.target.signature_url}});
    // The tag carries a "v", but the signed message is built from the bare "0.8.0".
    json release = {{"tag_name", "v0.8.0"},
                    {"html_url", server_.origin() + "/kova-app/kova/releases/tag/v0.8.0"},
                    {"assets", assets}};
    return scratch_.write("release.json", release.dump());
  }

  std::vector<std::string> args(const fs::path& release, bool hold = false) {
    // Every address option leads to the test server, and the trusted key is the one server_ signs
    // with. The version passed, 0.7.3, is older than the 0.8.0 on offer.
    std::vector<std::string> a = {"update", "download", release.string(), "--data", data_.path().string(),
                                  "--version", "0.7.3", "--trust-key", server_.key.public_hex(),
                                  "--stall-ms", "8000", "--api", server_.origin(), "--web", server_.origin(),
                                  "--owner", "kova-app", "--mirror", server_.origin() + "/mirror/",
                                  "--mirror-id", "kova-mirror", "--assets", server_.origin()};
    if (hold) a.push_back("--hold");
    return a;
  }

  // The output is one JSON value per line and the outcome comes last. Trailing newlines are cut
  // first, or rfind would find the final one and leave nothing to parse: of "A\nB\n" this parses
  // "B".
  json last_line(const std::string& out) {
    const auto trimmed = out.substr(0, out.find_last_not_of('\n') + 1);
    const auto at = trimmed.rfind('\n');
    return json::parse(at == std::string::npos ? trimmed : trimmed.substr(at + 1));
  }

  std::set<std::string> files() {
    // A run that fails early may never create the directory, which counts as no files. The .active
    // entry is not a download, so it is left out.
    if (!fs::exists(data_ / "native-updates")) return {};
    auto names = test::names_in(data_ / "native-updates");
    names.erase(".active");
    return names;
  }

  test::TempDir data_{"tool-download"};
  test::TempDir scratch_{"tool-release"};
  test::ReleaseServer server_;
};

TEST_F(ToolDownload, TheSignedFileIsKeptPrivatelyUntilDropped) {
  const auto release = release_file(server_.target.sha256);
  // Run held: standard input stays open until the test has looked at the file.
  int in[2], out[2];
  // O_CLOEXEC keeps the child from inheriting in[1]. With its own copy of the write end, it would
  // never see its standard input end. The copies dup2 makes on 0 and 1 do stay open across execv.
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const std::string tool = test::kova_tool_binary();
  std::vector<std::string> a = args(release, true);
  // These are pointers into tool and a, so both must stay unchanged until execv. The array is
  // built before the fork and must end with a null pointer.
  std::vector<char*> argv = {const_cast<char*>(tool.c_str())};
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::execv(tool.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  std::string got;
  char buf[4096];
  // A read may stop in the middle of a line, so "ok" alone is not enough: the text must also end
  // in a newline. If the tool exits without "ok", the read returns 0 and the assertion below shows
  // the output.
  while (got.find("\"ok\"") == std::string::npos || got.back() != '\n') {
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  const json line = last_line(got);
  ASSERT_TRUE(line.contains("ok")) << got;
  EXPECT_EQ(line["source"], "official");
  const fs::path path = line["ok"].get<std::string>();
  EXPECT_EQ(path.parent_path(), fs::canonical(data_ / "native-updates"));
  // lstat does not follow links, so a symbolic link in place of the file would show its own mode.
  // The mask 07777 drops the file type and keeps the permission and special bits.
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(test::read_file(path), server_.bytes);
  // Progress lines came first, each a step of at least 3.
  int last = 0;
  // With last at 0, the first value must be 3 or more; after 3, the next must be at least 6.
  for (std::size_t from = 0, nl; (nl = got.find('\n', from)) != std::string::npos; from = nl + 1) {
    const json l = json::parse(got.substr(from, nl - from));
    if (!l.contains("progress")) continue;
    EXPECT_GE(l["progress"].get<int>(), last + 3);
    last = l["progress"].get<int>();
  }
  // Without a single progress line the loop above would pass unnoticed.
  EXPECT_GT(last, 0);
  ::close(in[1]);  // standard input ends: the file is dropped
  // Reading to the end keeps the tool from blocking on a full pipe and waits for it to close its
  // output.
  while (::read(out[0], buf, sizeof buf) > 0) {
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Checked only after waitpid, when the tool has had its chance to delete the file.
  EXPECT_TRUE(files().empty());
}

TEST_F(ToolDownload, WhatTheServerServesAndWhatIsLeft) {
  test::SigningKey stranger;
  const std::string good_sig = server_.signature;
  std::string changed = server_.bytes;
  // One flipped bit keeps the length, and the case passes the digest of the changed bytes, so only
  // the signature can give the change away.
  changed[4242] ^= 0x20;
  struct Case {
    const char* what;
    std::function<void(int fd, bool mirror, bool sig)> serve;
    std::array<std::uint8_t, 32> digest;
    bool with_signature;
    std::string error;
  };
  const auto digest = server_.target.sha256;
  // The body and signature are copied into the handler, because it runs long after this call has
  // returned.
  auto file_then = [&](std::string body, std::string sig) {
    return [body, sig](int fd, bool, bool is_sig) { test::send_all(fd, test::http_answer(200, is_sig ? sig : body)); };
  };
  const std::string message = installer::signed_message(server_.target.asset_name, "0.8.0", digest);
  // The port is the server's own, cut from after the last colon of its origin, so only the host
  // name differs from the address the tool was given.
  const std::string redirect =
      "Location: http://localhost:" + server_.origin().substr(server_.origin().rfind(':') + 1) + "/kova-app/x\r\n";
  const Case cases[] = {
      {"a signature by another key", file_then(server_.bytes, stranger.sign(message)), digest, true, "installer.signatureFailed"},
      {"a changed byte, the digest matching it", file_then(changed, good_sig), test::sha256_of(changed), true,
       "installer.signatureFailed"},
      {"a signature for 9.9.8",
       file_then(server_.bytes, server_.key.sign(installer::signed_message(server_.target.asset_name, "9.9.8", digest))),
       digest, true, "installer.signatureFailed"},
      {"no signature asset", file_then(server_.bytes, good_sig), digest, false, "installer.signatureMissing"},
      {"one byte short", [&](int fd, bool, bool sig) { test::send_all(fd, sig ? test::http_answer(200, good_sig) : test::unsized_answer(200, server_.bytes.substr(1))); },
       digest, true, "installer.incomplete"},
      {"one byte more, no length", [&](int fd, bool, bool sig) { test::send_all(fd, sig ? test::http_answer(200, good_sig) : test::unsized_answer(200, server_.bytes + "!")); },
       digest, true, "installer.oversized"},
      {"a redirect to localhost", [&](int fd, bool, bool) { test::send_all(fd, test::http_answer(302, "", redirect)); }, digest, true,
       "installer.redirect"},
  };
  for (const auto& c : cases) {
    // No handler looks at mirror, so both sources answer alike and trying the other one cannot
    // hide the failure.
    server_.answer = [&](int fd, bool mirror, bool sig, const test::Request&) { c.serve(fd, mirror, sig); };
    test::ProcessOptions options;
    options.timeout = std::chrono::seconds(60);
    const auto r = test::run_process(test::kova_tool_binary(), args(release_file(c.digest, c.with_signature)), options);
    EXPECT_EQ(r.exit_code, 1) << c.what << r.out << r.err;
    const json line = last_line(r.out);
    // value gives "" when there is no "error" key, so an unexpected success fails the comparison
    // instead of throwing.
    EXPECT_EQ(line.value("error", ""), c.error) << c.what << r.out;
    EXPECT_FALSE(line.value("text", "").empty()) << c.what;
    EXPECT_TRUE(files().empty()) << c.what;
  }
}

TEST_F(ToolDownload, VerifyChecksALocalFile) {
  const auto file = scratch_.write("Kova.tar.gz", server_.bytes);
  const auto sig = scratch_.write("Kova.tar.gz.sig", server_.signature);
  const auto stranger_sig = scratch_.write("other.sig", test::SigningKey().sign("x"));
  const std::string hex = installer::hex_digest(server_.target.sha256);
  // Each failing call below changes one argument of the passing one. The digest in the last is
  // also not the one that was signed, yet digestFailed is expected: a digest mismatch is reported
  // ahead of a bad signature.
  auto verify = [&](const fs::path& s, const std::string& digest, const std::string& version) {
    const auto r = test::run_process(test::kova_tool_binary(),
                                     {"update", "verify", file.string(), "--sha256", digest, "--sig", s.string(), "--version",
                                      version, "--name", server_.target.asset_name, "--trust-key", server_.key.public_hex()});
    return last_line(r.out);
  };
  EXPECT_EQ(verify(sig, hex, "0.8.0").value("ok", ""), file.string());
  EXPECT_EQ(verify(stranger_sig, hex, "0.8.0").value("error", ""), "installer.signatureFailed");
  EXPECT_EQ(verify(sig, hex, "9.9.8").value("error", ""), "installer.signatureFailed");
  EXPECT_EQ(verify(sig, std::string(64, '0'), "0.8.0").value("error", ""), "installer.digestFailed");
}

}  // namespace
}  // namespace kova
