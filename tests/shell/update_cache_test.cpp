/*
 * Tests the update cache on real temporary folders: how its folder is prepared, how its lock is
 * shared, when a cached file is deleted and what the clean-up takes away. The cache calls answer
 * with a variant, so a test first checks which alternative came back: the path or lease, Absent,
 * or a message that explains a refusal. The tests write files first and set their times
 * afterwards, since writing would make them fresh again. The last tests inject removal errors to
 * separate files left for later from failures that are reported.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "installer_support.h"
#include "platform/sys_error.h"
#include "shell/installer.h"
#include "shell/update_cache.h"
#include "temp_dir.h"

namespace kova {
namespace {

namespace fs = std::filesystem;
using installer::Absent;
using installer::CacheLease;


// Creates the cache when it is missing. The expectation does not stop the test, so after a refusal
// std::get throws and gtest reports that as a second failure.
fs::path ready_cache(const fs::path& data) {
  auto r = installer::prepare_cache_in(data, true);
  EXPECT_TRUE(std::holds_alternative<fs::path>(r));
  return std::get<fs::path>(r);
}

// Sets both times of an entry to now minus the given seconds, so -3600 puts it an hour in the
// future. The link itself is stamped, not its target. A failed assertion leaves only this helper,
// and the calling test goes on.
void age(const fs::path& p, long seconds) {
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - seconds;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// Reads the entry itself and not what a link points at. The struct starts zeroed, so a path that
// cannot be read gives mode 0 and fails a comparison with 0700.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  // The mask drops the file type bits: a private folder's 040700 becomes 0700.
  return st.st_mode & 07777;
}

TEST(UpdateCache, KnownNamesFollowTheBuildsBaseAndExtension) {
  EXPECT_EQ(installer::cache_file_name("official"), "kova-update-linux-x86_64.official.tar.gz");
  // The order is part of the comparison: the plain name, then for "official" and for the given
  // base one name with it before the extension and one with it after.
  EXPECT_EQ(installer::known_cache_files("kova-mirror"),
            (std::vector<std::string>{"kova-update-linux-x86_64.tar.gz", "kova-update-linux-x86_64.official.tar.gz",
                                      "kova-update-linux-x86_64.tar.gz.official",
                                      "kova-update-linux-x86_64.kova-mirror.tar.gz",
                                      "kova-update-linux-x86_64.tar.gz.kova-mirror"}));
}

TEST(UpdateCache, PrepareMakesAPrivateFolderOnlyWhenAsked) {
  test::TempDir data("cache");
  EXPECT_TRUE(std::holds_alternative<Absent>(installer::prepare_cache_in(data.path(), false)));
  EXPECT_FALSE(fs::exists(data / "native-updates"));
  // Neither "deeper" nor the cache exists yet, so preparing has to make the parent folder too.
  const fs::path dir = ready_cache(data.path() / "deeper");
  // The result is compared in canonical form, because the temporary folder may itself be reached
  // through a link.
  EXPECT_EQ(dir, fs::canonical(data.path() / "deeper/native-updates"));
  EXPECT_EQ(mode_of(dir), 0700u);
  // A folder left open to others is closed when a download prepares it.
  ::chmod(dir.c_str(), 0755);
  ready_cache(data.path() / "deeper");
  EXPECT_EQ(mode_of(dir), 0700u);
}

TEST(UpdateCache, ACacheThatIsAFileOrALinkIsRefusedAndKept) {
  for (bool link : {false, true}) {
    for (bool create : {false, true}) {
      test::TempDir data("cache");
      fs::create_directory(data / "elsewhere");
      // The link leads to a real, usable folder, so only a look at the link itself can lead to the
      // refusal.
      if (link) fs::create_directory_symlink(data / "elsewhere", data / "native-updates");
      else data.write("native-updates", "x");
      auto r = installer::prepare_cache_in(data.path(), create);
      ASSERT_TRUE(std::holds_alternative<LocalizedMessage>(r)) << link << create;
      EXPECT_EQ(test::key_of(std::get<LocalizedMessage>(r)), installer::kCacheFolderNotPlain);
      // The entry must still be of its first kind: a link replaced by a folder would pass the
      // existence check below but not this one.
      EXPECT_EQ(fs::is_symlink(data / "native-updates"), link);
      EXPECT_TRUE(fs::exists(data / "native-updates"));
    }
  }
}

TEST(UpdateCache, OneLeaseAtATimeAndItsLastShareUnlocks) {
  test::TempDir data("cache");
  const fs::path dir = ready_cache(data.path());
  auto first = installer::lock_cache(dir);
  ASSERT_TRUE(std::holds_alternative<CacheLease>(first));
  // Another open of the lock file conflicts, in this process as in another.
  EXPECT_TRUE(std::holds_alternative<Absent>(installer::lock_cache(dir)));
  // Copying the lease adds a share of the same lock and does not lock again.
  CacheLease share = std::get<CacheLease>(first);
  {
    installer::CachedFile file(dir / "x.tar.gz", share);
    // Both shares of the test go here, so the lock now rests on the one inside the cached file.
    std::get<CacheLease>(first).reset();
    share.reset();
    EXPECT_TRUE(std::holds_alternative<Absent>(installer::lock_cache(dir)));  // the file holds a share
  }
  // The lease returned here is a temporary that ends with the statement, which frees the lock for
  // the next call.
  EXPECT_TRUE(std::holds_alternative<CacheLease>(installer::lock_cache(dir)));
  // The lock file is never truncated.
  data.write("native-updates/.active", "kept");
  auto again = installer::lock_cache(dir);
  EXPECT_EQ(test::read_file(dir / ".active"), "kept");
}

TEST(UpdateCache, ALockThatIsAFolderOrALinkIsRefusedAndKept) {
  for (bool link : {false, true}) {
    test::TempDir data("cache");
    const fs::path dir = ready_cache(data.path());
    // The link dangles on purpose. An open that followed it while creating the lock file would
    // make "target", which the last expectation rules out.
    if (link) fs::create_symlink(data / "target", dir / ".active");
    else fs::create_directory(dir / ".active");
    auto r = installer::lock_cache(dir);
    ASSERT_TRUE(std::holds_alternative<LocalizedMessage>(r));
    EXPECT_EQ(test::key_of(std::get<LocalizedMessage>(r)), installer::kCacheLockNotPlain);
    EXPECT_TRUE(fs::is_symlink(dir / ".active") || fs::is_directory(dir / ".active"));
    EXPECT_FALSE(fs::exists(data / "target"));
  }
}

// The null lease shows that deletion comes with the end of the object and does not depend on
// holding the lock.
TEST(UpdateCache, ADroppedFileIsDeleted) {
  test::TempDir data("cache");
  const fs::path dir = ready_cache(data.path());
  const auto path = data.write("native-updates/a.tar.gz", "bytes");
  { installer::CachedFile file(path, nullptr); }
  EXPECT_FALSE(fs::exists(path));
  // A file already gone is no failure.
  testing::internal::CaptureStderr();
  { installer::CachedFile file(path, nullptr); }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(UpdateCache, CleanupRemovesOnlyStaleFilesOfKnownNames) {
  test::TempDir data("cache");
  const fs::path dir = ready_cache(data.path());
  const std::string official = "kova-update-linux-x86_64.official.tar.gz";
  const std::string plain = "kova-update-linux-x86_64.tar.gz";
  const std::string mirror = "kova-update-linux-x86_64.kova-mirror.tar.gz";
  const std::string legacy = "kova-update-linux-x86_64.tar.gz.official";
  const std::string mirror_legacy = "kova-update-linux-x86_64.tar.gz.kova-mirror";
  struct Case {
    std::string name;
    long age_seconds;
    bool goes;
  };
  // The limit lies between 23 and 25 hours. A time in the future counts as fresh, and an unknown
  // name stays however old it is.
  const Case cases[] = {
      {official, 25 * 3600, true},
      {mirror, 23 * 3600, false},
      {legacy, -3600, false},         // written in the future
      {"other.tar.gz", 90 * 86400, false},  // not a known name
  };
  for (const auto& c : cases) {
    data.write("native-updates/" + c.name, "old");
    age(dir / c.name, c.age_seconds);
  }
  // A stale folder of a known name goes with its contents, without following a link inside it.
  fs::create_directories(dir / plain / "inner");
  data.write("outside/keep", "keep");
  fs::create_directory_symlink(data / "outside", dir / plain / "inner/link");
  // The folder is aged last, since making "inner" changed its time. "inner" itself stays fresh, so
  // the age of the top folder decides for the whole tree.
  age(dir / plain, 25 * 3600);
  // A link of a known name stays, and so does what it points at.
  data.write("target.tar.gz", "t");
  fs::create_symlink(data / "target.tar.gz", dir / mirror_legacy);
  // The link is made stale too, so it stays because it is a link and not because it is new.
  age(dir / mirror_legacy, 25 * 3600);

  EXPECT_EQ(installer::cleanup_cache_in(data.path(), "kova-mirror"), std::nullopt);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.goes) << c.name;
  EXPECT_FALSE(fs::exists(dir / plain));
  EXPECT_TRUE(fs::exists(data / "outside/keep"));
  EXPECT_TRUE(fs::is_symlink(dir / mirror_legacy));
  EXPECT_TRUE(fs::exists(data / "target.tar.gz"));
}

TEST(UpdateCache, CleanupWithoutACacheOrWhileHeldTouchesNothing) {
  test::TempDir data("cache");
  EXPECT_EQ(installer::cleanup_cache_in(data.path(), "m"), std::nullopt);
  EXPECT_FALSE(fs::exists(data / "native-updates"));
  const fs::path dir = ready_cache(data.path());
  const auto path = data.write("native-updates/kova-update-linux-x86_64.official.tar.gz", "old");
  age(path, 30 * 3600);
  // The result has to stay in a variable: a dropped lease would unlock the cache and let the
  // clean-up take the 30 hour old file.
  auto held = installer::lock_cache(dir);
  EXPECT_EQ(installer::cleanup_cache_in(data.path(), "m"), std::nullopt);
  EXPECT_TRUE(fs::exists(path));
}

TEST(UpdateCache, RemovalsInUseAreLeftForLaterAndOthersFail) {
  for (int error : {EBUSY, ETXTBSY, EACCES, EPERM, EIO}) {
    test::TempDir data("cache");
    const fs::path dir = ready_cache(data.path());
    const auto path = data.write("native-updates/kova-update-linux-x86_64.official.tar.gz", "old");
    age(path, 30 * 3600);
    platform::ScopedFault fault(platform::FaultPoint::Remove, error);
    auto failure = installer::cleanup_cache_in(data.path(), "m");
    // Busy and permission errors count as a file in use and give no failure. EIO stands for the
    // rest and is reported. The file stays in both cases.
    EXPECT_EQ(failure.has_value(), error == EIO) << error;
    EXPECT_TRUE(fs::exists(path));
  }
}

// The clean-up task of each run: silent without a cache, one line for a failure.
TEST(UpdateCache, OldPackageCleanupLogsOneLinePerFailure) {
  const fs::path data = test::data_dir();
  testing::internal::CaptureStderr();
  updates::cleanup_old_packages();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // This needs a data folder without a cache at the start, and shows that the clean-up does not
  // create one.
  EXPECT_FALSE(fs::exists(data / "native-updates"));

  const fs::path dir = ready_cache(data);
  const auto path = dir / "kova-update-linux-x86_64.official.tar.gz";
  test::TempDir scratch("cache");
  fs::copy_file(scratch.write("f", "old"), path);
  age(path, 30 * 3600);
  platform::ScopedFault fault(platform::FaultPoint::Remove, EIO);
  testing::internal::CaptureStderr();
  updates::cleanup_old_packages();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("[UpdateCache] 旧更新包清理失败，已保留：")) << err;
  // One newline means the failure was logged as one whole line, with nothing before the prefix
  // checked above.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_TRUE(fs::exists(path));
}

}  // namespace
}  // namespace kova
