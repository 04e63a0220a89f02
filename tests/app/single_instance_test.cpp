#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "app/single_instance.h"
#include "platform/sys_error.h"
#include "temp_dir.h"

namespace kova {
namespace {

namespace si = single_instance;
namespace fs = std::filesystem;

std::unique_ptr<si::PrimaryInstance> as_primary(si::InstanceRole role) {
  if (auto* f = std::get_if<si::Failed>(&role)) ADD_FAILURE() << f->message;
  if (auto* p = std::get_if<std::unique_ptr<si::PrimaryInstance>>(&role)) return std::move(*p);
  return nullptr;
}

std::string failure(const si::InstanceRole& role) {
  if (auto* f = std::get_if<si::Failed>(&role)) return f->message;
  return role.index() == 0 ? "<secondary>" : "<primary>";
}

// Each test gets its own runtime folder so no real instance is reached.
class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old) saved_runtime_ = old;
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_runtime_) {
      setenv("XDG_RUNTIME_DIR", saved_runtime_->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }
  static std::vector<si::PathList> drain(si::OpenRequestQueue& q) {
    std::vector<si::PathList> out;
    while (auto l = q.try_pop()) out.push_back(std::move(*l));
    return out;
  }
  test::TempDir runtime_{"kova-runtime"};
  std::optional<std::string> saved_runtime_;
};

TEST_F(SingleInstanceTest, SecondStartHandsItsPathsToTheFirst) {
  auto primary = as_primary(si::acquire({"ignored-by-primary.md"}));
  ASSERT_TRUE(primary);
  auto receiver = primary->take_receiver();
  ASSERT_TRUE(receiver);
  EXPECT_FALSE(primary->take_receiver());

  auto second = si::acquire({"/abs/a.md", "rel/b.md"});
  EXPECT_EQ(second.index(), 0u) << failure(second);
  auto empty = si::acquire({});
  EXPECT_EQ(empty.index(), 0u) << failure(empty);

  auto lists = drain(receiver->queue());
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0], (si::PathList{"/abs/a.md", fs::current_path() / "rel/b.md"}));
  EXPECT_TRUE(lists[1].empty());
}

// A runtime folder deep enough that the socket's path no longer fits a socket address.
TEST_F(SingleInstanceTest, LongRuntimeFolderStillHandsPathsOver) {
  fs::path deep = runtime_.path() / std::string(60, 'r') / std::string(60, 'u');
  fs::create_directories(deep);
  ::chmod(deep.c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
  ASSERT_GT(deep.native().size() + 80, sizeof(sockaddr_un{}.sun_path));

  auto primary = as_primary(si::acquire({}));
  ASSERT_TRUE(primary);
  auto receiver = primary->take_receiver();
  ASSERT_TRUE(receiver);
  auto second = si::acquire({"/abs/a.md"});
  EXPECT_EQ(second.index(), 0u) << failure(second);
  auto lists = drain(receiver->queue());
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0], (si::PathList{"/abs/a.md"}));
}

TEST_F(SingleInstanceTest, NinthQueuedListIsRefused) {
  auto primary = as_primary(si::acquire({}));
  ASSERT_TRUE(primary);
  auto receiver = primary->take_receiver();
  for (int i = 0; i < 8; ++i) {
    auto role = si::acquire({"/doc" + std::to_string(i) + ".md"});
    EXPECT_EQ(role.index(), 0u) << i << ": " << failure(role);
  }
  EXPECT_EQ(failure(si::acquire({"/ninth.md"})), si::kNotAccepted);
  ASSERT_TRUE(receiver->queue().try_pop());
  EXPECT_EQ(si::acquire({"/ninth.md"}).index(), 0u);
  EXPECT_EQ(receiver->queue().size(), 8u);
}

TEST_F(SingleInstanceTest, DroppedReceiverRefuses) {
  auto primary = as_primary(si::acquire({}));
  ASSERT_TRUE(primary);
  primary->take_receiver().reset();
  EXPECT_EQ(failure(si::acquire({"/a.md"})), si::kNotAccepted);
}

// A start that reaches a primary on its way out is never answered with silence: it waits for
// that primary to end and becomes the primary itself.
TEST_F(SingleInstanceTest, AStartThatMeetsAQuittingPrimaryWaitsAndStartsAnew) {
  auto primary = as_primary(si::acquire({}));
  ASSERT_TRUE(primary);
  auto receiver = primary->take_receiver();
  receiver->queue().close_for_quit();
  std::thread ending([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    primary.reset();
  });
  auto later = si::acquire({"/later.md"});
  ending.join();
  EXPECT_TRUE(as_primary(std::move(later)));
  EXPECT_TRUE(drain(receiver->queue()).empty());
}

// One that is still ending after every round says so, in the settings' interface language.
TEST_F(SingleInstanceTest, APrimaryThatKeepsQuittingGivesTheQuittingText) {
  const fs::path data = std::getenv("KOVA_DATA_DIR");
  fs::create_directories(data);
  std::ofstream(data / "config.json")
      << R"({"app":{"settings":{"interfaceLanguage":{"value_json":"\"en-US\""}}}})";
  auto primary = as_primary(si::acquire({}));
  ASSERT_TRUE(primary);
  auto receiver = primary->take_receiver();
  receiver->queue().close_for_quit();
  EXPECT_EQ(failure(si::acquire({"/later.md"})), "Kova is quitting; try again");
  fs::remove(data / "config.json");
}

// A data folder that takes no new file (mounted read-only, not writable, full) keeps no start
// from becoming the primary, and a later start on it still hands its paths over, also to a
// primary that started while the folder took files.
TEST_F(SingleInstanceTest, ADataFolderThatTakesNoFileStillHasOnePrimary) {
  struct Case {
    int first;   // the error the first start's lock file meets, or 0
    int second;  // the later start's
  } cases[] = {{EROFS, EROFS}, {EACCES, EACCES}, {ENOSPC, ENOSPC}, {0, EROFS}};
  for (const auto& c : cases) {
    auto start = [](int error, const si::PathList& paths) {
      std::optional<platform::ScopedFault> refused;
      if (error) refused.emplace(platform::FaultPoint::Open, error, 0, 1);
      return si::acquire(paths);
    };
    auto primary = as_primary(start(c.first, {}));
    ASSERT_TRUE(primary) << c.first;
    auto receiver = primary->take_receiver();
    auto later = start(c.second, {"/later.md"});
    EXPECT_EQ(later.index(), 0u) << c.first << " " << c.second << ": " << failure(later);
    auto lists = drain(receiver->queue());
    ASSERT_EQ(lists.size(), 1u) << c.first << " " << c.second;
    EXPECT_EQ(lists[0], si::PathList{"/later.md"});
  }
}

TEST_F(SingleInstanceTest, PathLimitBindsEveryStart) {
  si::PathList many;
  for (int i = 0; i < 65; ++i) many.push_back("/f" + std::to_string(i));
  EXPECT_EQ(failure(si::acquire(many)), si::kTooManyPaths);  // even as the first start
  many.pop_back();
  auto primary = as_primary(si::acquire({}));
  auto receiver = primary->take_receiver();
  EXPECT_EQ(si::acquire(many).index(), 0u);
  auto lists = drain(receiver->queue());
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].size(), 64u);
}

TEST_F(SingleInstanceTest, OversizedPayloadIsRefusedBeforeSending) {
  si::PathList big;
  for (int i = 0; i < 5; ++i) big.push_back("/" + std::string(30000, 'a' + i));
  EXPECT_EQ(failure(si::acquire(big)), si::kPayloadTooLong);
}

TEST_F(SingleInstanceTest, EndedPrimaryFreesTheLockAndItsSocket) {
  auto primary = as_primary(si::acquire({}));
  ASSERT_TRUE(primary);
  auto socket = primary->socket_path();
  EXPECT_TRUE(fs::exists(socket));
  auto receiver = primary->take_receiver();
  primary.reset();
  EXPECT_FALSE(fs::exists(socket));
  EXPECT_TRUE(receiver->queue().closed());
  auto again = as_primary(si::acquire({}));
  EXPECT_TRUE(again);
}

TEST_F(SingleInstanceTest, StaleSocketOfACrashedPrimaryIsReplaced) {
  auto primary = as_primary(si::acquire({}));
  auto socket = primary->socket_path();
  primary.reset();
  test::TempDir scratch;
  fs::copy_file(scratch.write("x", "stale"), socket);  // a leftover file at the socket path
  auto again = as_primary(si::acquire({}));
  ASSERT_TRUE(again);
  auto receiver = again->take_receiver();
  EXPECT_EQ(si::acquire({"/x.md"}).index(), 0u);
}

// An entry that cannot be bound (a folder stands at the socket path) fails the start with the
// entry's message, and the lock is free again for the start after.
TEST_F(SingleInstanceTest, AnEntryThatCannotBeBoundFailsTheStartAndFreesTheLock) {
  auto primary = as_primary(si::acquire({}));
  ASSERT_TRUE(primary);
  const fs::path socket = primary->socket_path();
  primary.reset();
  fs::create_directory(socket);
  fs::create_directory(socket / "inside");  // not removed by the start's clean-up of a stale one
  EXPECT_EQ(failure(si::acquire({})).rfind("无法创建打开请求入口：", 0), 0u);
  fs::remove_all(socket);
  EXPECT_TRUE(as_primary(si::acquire({})));
}

TEST_F(SingleInstanceTest, DifferentDataFoldersAreSeparateInstances) {
  auto first = as_primary(si::acquire({}));
  test::TempDir other("kova-data");
  setenv("KOVA_DATA_DIR", (other.path() / "com.kova.desktop").c_str(), 1);
  auto second = as_primary(si::acquire({}));
  EXPECT_TRUE(second);
  EXPECT_NE(first->socket_path(), second->socket_path());
}

TEST_F(SingleInstanceTest, EachLoginSessionHasItsOwnPrimary) {
  const char* old = std::getenv("XDG_SESSION_ID");
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("XDG_SESSION_ID", "s1", 1);
  auto first = as_primary(si::acquire({}));
  setenv("XDG_SESSION_ID", "s2", 1);
  auto second = as_primary(si::acquire({}));
  EXPECT_TRUE(first && second);
  fs::path data = std::getenv("KOVA_DATA_DIR");
  EXPECT_TRUE(fs::exists(fs::canonical(data) / ".open-request-s1.lock"));
  EXPECT_TRUE(fs::exists(fs::canonical(data) / ".open-request-s2.lock"));
  if (saved) {
    setenv("XDG_SESSION_ID", saved->c_str(), 1);
  } else {
    unsetenv("XDG_SESSION_ID");
  }
}

TEST_F(SingleInstanceTest, SameFolderByAnotherRouteIsTheSameInstance) {
  auto primary = as_primary(si::acquire({}));
  auto receiver = primary->take_receiver();
  fs::path data = std::getenv("KOVA_DATA_DIR");
  test::TempDir links;
  fs::create_directory_symlink(data, links / "link");
  setenv("KOVA_DATA_DIR", (links.path() / "link").c_str(), 1);
  EXPECT_EQ(si::acquire({"/via-link.md"}).index(), 0u);
  EXPECT_EQ(receiver->queue().size(), 1u);
}

TEST_F(SingleInstanceTest, MalformedFramesAreAnsweredZero) {
  auto primary = as_primary(si::acquire({}));
  auto receiver = primary->take_receiver();
  const auto& path = primary->socket_path();
  auto send = [&](std::string payload, std::uint32_t tag = si::kRequestTag,
                  std::optional<std::uint32_t> length = std::nullopt) {
    return si::send_frame(path, tag, payload,
                          length.value_or(static_cast<std::uint32_t>(payload.size())));
  };
  using O = si::SendOutcome;
  struct Case {
    const char* name;
    O outcome;
  };
  std::string long_path = "[\"/" + std::string(32768, 'x') + "\"]";
  std::string many = "[";
  for (int i = 0; i < 65; ++i) many += std::string(i ? "," : "") + "\"/p\"";
  many += "]";
  EXPECT_EQ(send("not json"), O::Refused);
  EXPECT_EQ(send("[\"/a\"] x"), O::Refused);
  EXPECT_EQ(send("{\"a\":1}"), O::Refused);
  EXPECT_EQ(send("[1]"), O::Refused);
  EXPECT_EQ(send("[[\"/a\"]]"), O::Refused);
  EXPECT_EQ(send("[\"relative\"]"), O::Refused);
  EXPECT_EQ(send("[\"/a\\u0000b\"]"), O::Refused);
  EXPECT_EQ(send("[\"/\xff\"]"), O::Refused);
  EXPECT_EQ(send(long_path), O::Refused);
  EXPECT_EQ(send(many), O::Refused);
  EXPECT_EQ(send("[\"/a\"]", si::kRequestTag + 1), O::Refused);
  EXPECT_EQ(send(""), O::Refused);
  EXPECT_EQ(send("[\"/a\"]", si::kRequestTag, 131073), O::Refused);
  EXPECT_EQ(receiver->queue().size(), 0u);
  // Whitespace after the array is fine, and so is the longest path.
  EXPECT_EQ(send("[\"/a\"] \n"), O::Accepted);
  EXPECT_EQ(send("[\"/" + std::string(32767, 'x') + "\"]"), O::Accepted);
  EXPECT_EQ(receiver->queue().size(), 2u);
}

// A server that ends between taking the connection and reading it closes it unanswered: the
// start looks again, as for no server, instead of reporting a refusal (on a loaded machine a
// start that met a primary on its way out said "not accepted").
TEST_F(SingleInstanceTest, AConnectionClosedUnansweredIsNoServerNotARefusal) {
  test::TempDir dir;
  const fs::path path = dir.path() / "o-ending";
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  std::thread ending([&] {
    int fd = ::accept(listener, nullptr, nullptr);
    if (fd >= 0) ::close(fd);
  });
  EXPECT_EQ(si::send_frame(path, si::kRequestTag, "[\"/a\"]", 6), si::SendOutcome::NoServer);
  ending.join();
  ::close(listener);
}

TEST_F(SingleInstanceTest, TruncatedFrameTimesOutAndServerGoesOn) {
  auto primary = as_primary(si::acquire({}));
  auto receiver = primary->take_receiver();
  // Declares more bytes than it sends, then waits: the server gives up after
  // its own timeout and answers 0.
  EXPECT_EQ(si::send_frame(primary->socket_path(), si::kRequestTag, "[\"/a\"]", 100),
            si::SendOutcome::Refused);
  EXPECT_EQ(si::acquire({"/b.md"}).index(), 0u);
  EXPECT_EQ(receiver->queue().size(), 1u);
}

TEST_F(SingleInstanceTest, NoServerBehindTheLockRetriesThenGivesUp) {
  auto primary = as_primary(si::acquire({}));
  // Remove the socket so a later start sees the lock but nobody answering,
  // like a primary still starting up.
  fs::remove(primary->socket_path());
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(failure(si::acquire({"/a.md"})), si::kStillStarting);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4500));
}

TEST_F(SingleInstanceTest, UnsafeRuntimeFolderIsRefused) {
  fs::path kova = runtime_.path() / "kova";
  fs::create_directory(kova);
  ::chmod(kova.c_str(), 0755);
  auto r = si::runtime_folder();
  ASSERT_EQ(r.index(), 1u);
  EXPECT_EQ(failure(si::acquire({})).rfind("无法创建打开请求入口：运行目录不安全：", 0), 0u);
  fs::remove(kova);
  test::TempDir elsewhere;
  ::chmod(elsewhere.path().c_str(), 0700);
  fs::create_directory_symlink(elsewhere.path(), kova);
  EXPECT_EQ(si::runtime_folder().index(), 1u);
  fs::remove(kova);
  auto made = si::runtime_folder();
  ASSERT_EQ(made.index(), 0u);
  struct stat st {};
  ASSERT_EQ(::lstat(std::get<0>(made).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SingleInstanceTest, AnotherUsersRequestIsRefused) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  auto primary = as_primary(si::acquire({}));
  auto receiver = primary->take_receiver();
  // Open the folder and socket up so that only the credential check stands.
  fs::path folder = primary->socket_path().parent_path();
  ::chmod(runtime_.path().c_str(), 0755);
  ::chmod(folder.c_str(), 0755);
  ::chmod(primary->socket_path().c_str(), 0777);
  std::string payload = "[\"/a\"]";
  std::string frame(8, '\0');
  for (int i = 0; i < 4; ++i) {
    frame[i] = static_cast<char>((si::kRequestTag >> (8 * i)) & 0xFF);
    frame[4 + i] = static_cast<char>((payload.size() >> (8 * i)) & 0xFF);
  }
  frame += payload;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, primary->socket_path().c_str(), sizeof addr.sun_path - 1);
  pid_t pid = ::fork();
  if (pid == 0) {
    // Only system calls from here on: the parent has other threads.
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) _exit(10);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(11);
    // The server may answer and close before reading everything.
    (void)::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    char reply = 9;
    if (::read(fd, &reply, 1) != 1) _exit(13);
    _exit(reply == 0 ? 0 : 14);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::chmod(folder.c_str(), 0700);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(receiver->queue().size(), 0u);
}

TEST(SingleInstanceKey, FolderCaseIsKept) {
  auto lower = si::folder_key("/home/u/.config/com.kova.desktop");
  auto upper = si::folder_key("/home/u/.config/Com.Kova.Desktop");
  EXPECT_EQ(lower.size(), 64u);
  // The key is the folder's SHA-256 in lower-case hex: instances of other builds meet on it.
  EXPECT_EQ(lower, "0495cfe76792e6812b68c29e567c66c975c008e9893b5dec898066344d536a42");
  EXPECT_NE(lower, upper);
  EXPECT_EQ(lower, si::folder_key("/home/u/.config/com.kova.desktop"));
  auto id = si::identity_for("/data/com.kova.desktop", "7");
  EXPECT_EQ(id.lock_path, "/data/com.kova.desktop/.open-request-7.lock");
  EXPECT_EQ(id.endpoint_name, "Kova.OpenRequests.7." + id.key);
}

TEST(SingleInstanceKey, EncodeEscapesAndRefusesInvalidUtf8) {
  auto ok = si::encode_request({"/a b/\"q\"\\x\t/é"});
  ASSERT_EQ(ok.index(), 0u);
  EXPECT_EQ(std::get<0>(ok), "[\"/a b/\\\"q\\\"\\\\x\\t/é\"]");
  EXPECT_EQ(std::get<0>(si::encode_request({})), "[]");
  auto bad = si::encode_request({"/\xff"});
  ASSERT_EQ(bad.index(), 1u);
  EXPECT_EQ(std::get<1>(bad), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace kova
