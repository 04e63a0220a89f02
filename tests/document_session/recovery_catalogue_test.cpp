// Drafts left by ended sessions: a child session killed with SIGKILL in the middle of its work
// leaves a draft that another session lists, reopens with its undo history, or dismisses.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "catalogue_fixture.h"

namespace kova::test {
namespace {

namespace fs = std::filesystem;

TEST(RecoveryCatalogue, ADraftOfAKilledSessionIsListedVerifiedAndReopensWithItsHistory) {
  Catalogue c;
  const auto file = c.dir.write("notes.md", "hello\n");
  const fs::path killed = run_killed_session(c.root, file, {{5, " world"}, {0, "# "}});

  auto listing = c.list();
  ASSERT_EQ(listing.found.size(), 1u);
  const auto& entry = listing.found[0];
  EXPECT_TRUE(entry.verified);
  EXPECT_EQ(entry.session_folder, killed);
  EXPECT_EQ(entry.document_path, file);
  EXPECT_FALSE(entry.disk_known);  // the file is as the draft's baseline recorded it
  EXPECT_FALSE(listing.legacy_note);
  // While this listing holds the ended session, another scan does not take it.
  auto again = legacy_records::scan_recovery_root(c.root, c.dir / "other", c.cancel);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->empty());

  auto st = ms::open_recovery(*c.svc, "window-1", entry, false, c.cancel);
  ASSERT_TRUE(st.ok()) << st.error().code << " " << st.error().message;
  EXPECT_EQ(st->path, file.string());
  EXPECT_TRUE(st->dirty);
  EXPECT_EQ(c.text(st->document_id), "# hello world\n");
  EXPECT_FALSE(fs::exists(killed / entry.folder_name));
  EXPECT_TRUE(fs::exists(c.own / entry.folder_name));
  auto undo = [&] {
    auto s = ms::document_status(*c.svc, "window-1", st->document_id);
    return ms::step_history(*c.svc, "window-1", st->document_id, s->revision, ms::Direction::Undo);
  };
  ASSERT_TRUE(undo().ok());
  EXPECT_EQ(c.text(st->document_id), "hello world\n");
  ASSERT_TRUE(undo().ok());
  EXPECT_EQ(c.text(st->document_id), "hello\n");
  // Opened here, it is in use and cannot be dismissed; reopening restores what is in place.
  EXPECT_EQ(ms::dismiss_recovery(*c.svc, entry).error().code, "recovery-active");
  EXPECT_TRUE(ms::open_recovery(*c.svc, "window-1", entry, false, c.cancel).ok());
}

TEST(RecoveryCatalogue, WhatIsNotListed) {
  Catalogue c;
  const auto file = c.dir.write("a.md", "a");
  // A session killed before any edit leaves nothing to recover.
  run_killed_session(c.root, file, {});
  // Folders not named pid-nanos, a live process's session and a file are skipped.
  fs::create_directories(c.root / "123");
  fs::create_directories(c.root / "12-ab");
  fs::create_directories(c.root / "12-34-56");
  fs::create_directories(c.root / "4294967296-1");
  fs::create_directories(c.root / (std::to_string(::getppid()) + "-1"));
  std::ofstream(c.root / "99999999-1") << "x";
  EXPECT_TRUE(c.list().found.empty());

  c.cancel = true;
  EXPECT_EQ(ms::list_recovery(*c.svc, c.cancel).error().code, "task-cancelled");
  c.cancel = false;
  fs::remove_all(c.root);
  std::ofstream(c.root) << "not a folder";
  EXPECT_EQ(legacy_records::scan_recovery_root(c.root, c.own, c.cancel).error().code, "recovery-root");
  EXPECT_TRUE(legacy_records::scan_recovery_root(c.dir / "none", c.own, c.cancel)->empty());
}

TEST(RecoveryCatalogue, DismissDeletesOnlyTheNamedFolder) {
  Catalogue c;
  const auto file = c.dir.write("a.md", "a");
  const fs::path killed = run_killed_session(c.root, file, {{1, "b"}});
  auto listing = c.list();
  ASSERT_EQ(listing.found.size(), 1u);
  auto entry = listing.found[0];
  // A recovery folder replaced by a link to another place is refused and nothing is removed.
  const fs::path real = killed / entry.folder_name;
  fs::rename(real, c.dir / "elsewhere");
  fs::create_directory_symlink(c.dir / "elsewhere", real);
  auto refused = ms::dismiss_recovery(*c.svc, entry);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "recovery-dismiss");
  EXPECT_EQ(refused.error().message, "恢复目录身份不匹配，未清理任何资料");
  EXPECT_TRUE(fs::exists(c.dir / "elsewhere" / "manifest.json"));
  fs::remove(real);
  fs::rename(c.dir / "elsewhere", real);
  ASSERT_TRUE(ms::dismiss_recovery(*c.svc, entry).ok());
  EXPECT_FALSE(fs::exists(real));
  EXPECT_TRUE(fs::exists(killed));
  listing = {};
  entry = {};
  EXPECT_TRUE(c.list().found.empty());
}

TEST(RecoveryCatalogue, AChangedFileOnDiskIsShownBesideTheDraft) {
  Catalogue c;
  const auto file = c.dir.write("a.md", "a");
  run_killed_session(c.root, file, {{1, "b"}});
  fs::remove(file);
  auto listing = c.list();
  ASSERT_EQ(listing.found.size(), 1u);
  ASSERT_TRUE(listing.found[0].disk_known);
  EXPECT_TRUE(listing.found[0].disk->missing);
  EXPECT_EQ(listing.found[0].disk->identity, external::identity_json(std::nullopt));
  // As a new file, the draft is untitled.
  auto st = ms::open_recovery(*c.svc, "window-1", listing.found[0], true, c.cancel);
  ASSERT_TRUE(st.ok()) << st.error().message;
  EXPECT_FALSE(st->path);
  EXPECT_EQ(c.text(st->document_id), "ab");
}

}  // namespace
}  // namespace kova::test
