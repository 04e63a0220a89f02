/*
 * Checks that the emoji cache is stored and read back whole, within a size limit and only through
 * folders private to the user. Each test makes its own temporary root, gets the cache location
 * from under() and calls write_cache and read_cache on it. Several first store kRecord, so that
 * the folders exist with the right modes, and then change the file, plant a link or make the
 * rename fail. The outcome is judged both by the returned error and by what is left on disk.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "kova_mark/native_emoji/cache.h"
#include "platform/sys_error.h"
#include "records/catalog_records.h"
#include "temp_dir.h"

namespace kova::native_emoji {
namespace {

namespace fs = std::filesystem;

// The file lies two folders below the root, and write_cache has to create both of them.
CacheLocation under(const test::TempDir& root) {
  return {root.path(), root.path() / "kova-control-resources" / "emoji" / "catalog-v1.json"};
}

// lstat does not follow a link, so a link planted in a folder's place would show its own mode. The
// mask drops the file type and keeps the permission bits with setuid, setgid and sticky. If the
// call fails, the zeroed struct gives mode 0.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Replaces the file's content without going through write_cache. The parent folder has to exist
// already; a failed write is not reported.
void put(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// The files are mere placeholders that match no catalogue digest. They still make the round trip,
// because the cache stores the texts without judging their content.
const records::CachedCatalog kRecord{"17.0.0", {"[]", "[]", "{}"}};

TEST(EmojiCache, WriteThenReadGivesTheRecordInPrivateFolders) {
  test::TempDir root;
  const auto at = under(root);
  ASSERT_TRUE(write_cache(at, kRecord).ok());
  // The three files are stored as JSON strings, not as nested JSON, so their bytes and thus their
  // digests survive.
  EXPECT_EQ(test::read_file(at.file), R"({"version":"17.0.0","files":["[]","[]","{}"]})");
  EXPECT_EQ(mode_of(root.path() / "kova-control-resources"), 0700u);
  EXPECT_EQ(mode_of(at.file.parent_path()), 0700u);
  // Only the cache file is left: the temporary sibling was renamed.
  EXPECT_EQ(test::names_in(at.file.parent_path()), (std::set<std::string>{"catalog-v1.json"}));
  auto back = read_cache(at);
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(*back, kRecord);
  // A second write replaces it.
  ASSERT_TRUE(write_cache(at, records::CachedCatalog{"1", {}}).ok());
  EXPECT_EQ(read_cache(at)->version, "1");
}

TEST(EmojiCache, ReadingHasAFourMebibyteBudget) {
  test::TempDir root;
  const auto at = under(root);
  ASSERT_TRUE(write_cache(at, kRecord).ok());
  const std::string head = R"({"version":"17.0.0","files":[")";
  const std::string tail = R"("]})";
  // Fills a single file text until the whole document has exactly the permitted size. The head is
  // 30 bytes and the tail 3, so with a limit of 4,194,304 bytes the filler is 4,194,271.
  const std::string at_limit = head + std::string(kMaxCacheBytes - head.size() - tail.size(), 'a') + tail;
  ASSERT_EQ(at_limit.size(), kMaxCacheBytes);
  // Overwrites the file inside the folders that write_cache made, so their modes stay right and
  // only the content is under test.
  root.write("kova-control-resources/emoji/catalog-v1.json", at_limit);
  auto read = read_cache(at);
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(read->files.at(0).size(), kMaxCacheBytes - head.size() - tail.size());
  // A trailing blank is still valid JSON, so the one extra byte is the sole reason for the
  // refusal.
  root.write("kova-control-resources/emoji/catalog-v1.json", at_limit + " ");
  auto over = read_cache(at);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.message(), "Emoji cache exceeds budget");
  // Other failures carry the system's or the reader's text.
  root.write("kova-control-resources/emoji/catalog-v1.json", "{\"version\":");
  EXPECT_FALSE(read_cache(at).ok());
  // A missing file is an error as well, not an empty catalogue.
  fs::remove(at.file);
  EXPECT_FALSE(read_cache(at).ok());
}

TEST(EmojiCache, WritingRefusesWhatItCannotHold) {
  test::TempDir root;
  const auto at = under(root);
  // The text alone uses up the whole budget, so the JSON around it pushes the record over. The
  // size has to be checked before any folder is created.
  records::CachedCatalog big{"17.0.0", {std::string(kMaxCacheBytes, 'x')}};
  auto r = write_cache(at, big);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "Emoji cache exceeds budget");
  EXPECT_FALSE(fs::exists(root.path() / "kova-control-resources")) << "nothing written, not even a folder";
  // Three locations of the wrong shape: a file directly in the root, a relative path, and a path
  // outside the given root.
  for (const CacheLocation& bad : {CacheLocation{root.path(), root.path() / "catalog-v1.json"},
                                   CacheLocation{root.path(), "catalog-v1.json"},
                                   CacheLocation{root.path() / "a", root.path() / "b" / "c.json"}}) {
    auto w = write_cache(bad, kRecord);
    ASSERT_FALSE(w.ok()) << bad.file;
    EXPECT_EQ(w.message(), "Invalid cache path");
  }
}

TEST(EmojiCache, AFailedRenameLeavesNoTemporaryFile) {
  test::TempDir root;
  const auto at = under(root);
  ASSERT_TRUE(write_cache(at, kRecord).ok());
  {
    // Makes the rename fail with EACCES, the step after the temporary file has been written. The
    // braces end the fault before the checks below read the cache again.
    platform::ScopedFault fault(platform::FaultPoint::Rename, EACCES);
    auto r = write_cache(at, records::CachedCatalog{"other", {}});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.message().find(platform::SysError::from_errno(EACCES).message), std::string::npos) << r.message();
  }
  EXPECT_EQ(test::names_in(at.file.parent_path()), (std::set<std::string>{"catalog-v1.json"}));
  EXPECT_EQ(read_cache(at)->version, "17.0.0") << "the old cache stays whole";
}

// The temporary folder is shared: what another user prepared there is never written through.
TEST(EmojiCache, FoldersThatAreNotPrivateAreRefused) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& top)> prepare;  // top: kova-control-resources
  } cases[] = {
      {"a plain file in the folder's place", [](const fs::path& top) { put(top, "x"); }},
      {"a folder others may write",
       [](const fs::path& top) {
         // The mode is set by a separate chmod because the umask would strip write bits from a
         // newly created folder.
         fs::create_directory(top);
         ::chmod(top.c_str(), 0777);
       }},
      {"a group-writable inner folder",
       [](const fs::path& top) {
         // The outer folder is made properly private, so that the inner one is the only reason to
         // refuse.
         fs::create_directories(top / "emoji");
         ::chmod(top.c_str(), 0700);
         ::chmod((top / "emoji").c_str(), 0770);
       }},
      {"a link to a folder elsewhere",
       [](const fs::path& top) {
         // The target already has an emoji folder, so a write that followed the link would succeed
         // and leave a file there. The loop below looks for exactly that file.
         fs::create_directories(top.parent_path() / "elsewhere" / "emoji");
         fs::create_directory_symlink(top.parent_path() / "elsewhere", top);
       }},
  };
  for (const auto& c : cases) {
    test::TempDir root;
    const auto at = under(root);
    const fs::path top = root.path() / "kova-control-resources";
    c.prepare(top);
    auto w = write_cache(at, kRecord);
    EXPECT_FALSE(w.ok()) << c.name;
    EXPECT_FALSE(fs::exists(root.path() / "elsewhere" / "emoji" / "catalog-v1.json")) << c.name;
    EXPECT_FALSE(read_cache(at).ok()) << c.name;
  }
}

TEST(EmojiCache, AFolderMadeFirstByAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder of another user";
  test::TempDir root;
  const auto at = under(root);
  const fs::path top = root.path() / "kova-control-resources";
  fs::create_directories(top / "emoji");
  ::chmod(top.c_str(), 0755);
  ::chmod((top / "emoji").c_str(), 0755);
  // Mode 0755 lets nobody but the owner write, so the foreign owner is all that is wrong with this
  // folder.
  ASSERT_EQ(::chown(top.c_str(), 65534, 65534), 0);
  auto w = write_cache(at, kRecord);
  ASSERT_FALSE(w.ok());
  EXPECT_NE(w.message().find("not private"), std::string::npos) << w.message();
  EXPECT_TRUE(test::names_in(top / "emoji").empty());
  // The same folder with a valid cache inside it is not read either.
  put(at.file, R"({"version":"17.0.0","files":[]})");
  EXPECT_FALSE(read_cache(at).ok());
}

TEST(EmojiCache, APlantedTemporaryLinkIsNeverWrittenThrough) {
  test::TempDir root;
  const auto at = under(root);
  ASSERT_TRUE(write_cache(at, kRecord).ok());
  const fs::path victim = root.write("victim.txt", "the user's own file");
  // Plants a link under a temporary name that is easy to predict. The write has to succeed without
  // following it, so the target keeps its text, and without removing it, so the link is still
  // there afterwards.
  fs::create_symlink(victim, at.file.parent_path() / "catalog-v1.tmp");
  ASSERT_TRUE(write_cache(at, records::CachedCatalog{"new", {}}).ok());
  EXPECT_EQ(test::read_file(victim), "the user's own file");
  EXPECT_TRUE(fs::is_symlink(at.file.parent_path() / "catalog-v1.tmp"));
  EXPECT_EQ(read_cache(at)->version, "new");
}

}  // namespace
}  // namespace kova::native_emoji
