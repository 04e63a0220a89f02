// The library file: path keys, opening and its schema, the favourites migration, stamps,
// recent documents, shortcuts, favourites and the request's one transaction.
#include <unistd.h>

#include <atomic>
#include <thread>

#include "common/path_form.h"
#include "library/library.h"
#include "library_fixture.h"
#include "subprocess.h"

namespace kova::test {
namespace {

namespace lib = library;
using lib::Db;
using lib::EntryKind;

// A key is the path with empty and "." components dropped and the rest joined by one slash, so
// "/a//b.md" and "/a/./b.md" meet in "/a/b.md". A "." that opens a relative path stays, ".." is
// not resolved, and a backslash is an ordinary character of a name.
TEST(PathKey, ComponentsSplitOnSlashOnly) {
  struct Case {
    std::string path, key;
  };
  const Case cases[] = {
      {"/a/b.md", "/a/b.md"},
      {"/a//b.md", "/a/b.md"},
      {"/a/./b.md", "/a/b.md"},
      {"/a/b.md/", "/a/b.md"},
      {"/a/../b.md", "/a/../b.md"},
      {"./a/./b", "./a/b"},
      {"a/.", "a"},
      {"/.", "/"},
      {".", "."},
      {"..", ".."},
      {"//", "/"},
      {"/", "/"},
      {"\\", "\\"},
      {"/n/a\\b.md", "/n/a\\b.md"},
      {"C:\\a\\b.md", "C:\\a\\b.md"},
      {"", ""},
      {"/\xE6\x96\x87/x.md", "/\xE6\x96\x87/x.md"},
  };
  for (const auto& c : cases) {
    auto key = lib::path_key(c.path);
    ASSERT_TRUE(key.ok()) << c.path;
    EXPECT_EQ(*key, c.key) << c.path;
  }
  EXPECT_TRUE(path_form::same("/n/a/b.md", "/n//a/./b.md"));
  EXPECT_FALSE(path_form::same("/n/a\\b.md", "/n/a/b.md"));
  // Prefixes match by whole components. A plain string comparison would put "/Notes2/a.md" under
  // "/Notes", and pruning or remapping one folder would then reach its neighbour.
  EXPECT_TRUE(path_form::is_prefix("/Notes", "/Notes/a.md"));
  EXPECT_FALSE(path_form::is_prefix("/Notes", "/Notes2/a.md"));
  EXPECT_FALSE(path_form::is_prefix("/n/a", "/n/a\\b.md"));
}

TEST(PathKey, LengthAndEncodingLimits) {
  // The slash counts, so this key is exactly 8192 bytes and passes, while the next one is 8193 and
  // fails. The limit applies to the finished key: the 8194-byte spelling below collapses to 8192
  // and is accepted.
  const std::string at_limit = "/" + std::string(8191, 'a');
  const std::string over = "/" + std::string(8192, 'a');
  EXPECT_TRUE(lib::path_key(at_limit).ok());
  // Separators that collapse do not count.
  EXPECT_TRUE(lib::path_key("//" + at_limit.substr(1) + "/").ok());
  auto too_long = lib::path_key(over);
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error().key(), "home.pathTooLong");
  // The byte 0xFF cannot occur in UTF-8, so this path has no valid text form.
  auto bad = lib::path_key("/a/\xFF.md");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().key(), "home.pathEncoding");
  // This variant returns the message itself as its error, where path_key returns an error with a
  // key.
  auto text = lib::path_key_text(over);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), "文件路径过长，未加入主页记录。");
}

class Store : public LibraryTest {};

TEST_F(Store, NewFileHasSixTablesAndIncrementalVacuum) {
  {
    auto db = lib::open_database();
    ASSERT_TRUE(db.ok());
  }
  // The raw connection goes round the library, so the checks see what is really stored. Its rows
  // come back as text, with columns joined by "|" and rows by a newline.
  RawDb raw;
  EXPECT_EQ(raw.rows("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"),
            "entries\nfavorites\nhome_order\nmigrations\nthumbnails\ntree_order");
  // SQLite reports 2 for incremental vacuum and 0 for none.
  EXPECT_EQ(raw.rows("PRAGMA auto_vacuum"), "2");
  raw.exec("INSERT INTO entries VALUES ('/a.md',0,5)");
  // A second open keeps what is there.
  ASSERT_TRUE(lib::open_database().ok());
  EXPECT_EQ(raw.rows("SELECT * FROM entries"), "/a.md|0|5");
}

TEST_F(Store, AnOlderFileKeepsItsVacuumMode) {
  {
    RawDb raw;
    // SQLite fixes the vacuum mode once a file holds a table, and only a full VACUUM can change it
    // later. This table makes the file an older one before the library first opens it, so both
    // recording and clearing must work with mode 0.
    raw.exec("CREATE TABLE other (x)");
  }
  ok([](Db& db) { return lib::record_opened(db, "/a.md"); });
  ok([](Db& db) { return lib::clear_entries(db); });
  RawDb raw;
  EXPECT_EQ(raw.rows("PRAGMA auto_vacuum"), "0");
}

// A data folder whose name reads like a SQLite URI is still a folder.
TEST_F(Store, UriLikeDataFolderIsAPlainFolder) {
  TempDir cwd;
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  // The data folders below are relative names, so the working directory decides where they land.
  ASSERT_EQ(chdir(cwd.path().c_str()), 0);
  const char* saved = getenv("KOVA_DATA_DIR");
  // The value is copied because setenv may invalidate the pointer that getenv returned.
  const std::string keep = saved ? saved : "";
  // Taken as URIs, the second name would open read-only and the third would ask for a VFS called
  // "none". A successful write under each name shows that the text was used as a plain path.
  for (const std::string name : {"file:x", "file:y?mode=ro", "file:z?vfs=none"}) {
    setenv("KOVA_DATA_DIR", name.c_str(), 1);
    auto db = lib::open_database();
    ASSERT_TRUE(db.ok()) << name << ": " << db.error().to_zh_cn_text();
    ASSERT_TRUE(lib::record_opened(**db, "/a.md").ok()) << name;
    EXPECT_TRUE(std::filesystem::is_regular_file(cwd.path() / name / "document-library.sqlite3")) << name;
  }
  setenv("KOVA_DATA_DIR", keep.c_str(), 1);
  // The test leaves the temporary folder before cwd goes out of scope and the folder is removed.
  ASSERT_EQ(chdir(old), 0);
  // As a URI, "file:x/..." would lead to a path under "x", and "file:y?..." would cut the path at
  // "y". Neither may have been created.
  EXPECT_FALSE(std::filesystem::exists(cwd.path() / "x"));
  EXPECT_FALSE(std::filesystem::exists(cwd.path() / "y"));
}

TEST_F(Store, OldFavouritesGainTheFolderColumn) {
  {
    RawDb raw;
    // This is the table as it was without the folder column. The snapshot must add the column, and
    // the existing row must read as a document, folder 0, with its time 7 unchanged.
    raw.exec("CREATE TABLE favorites (path TEXT PRIMARY KEY, added INTEGER NOT NULL)");
    raw.exec("INSERT INTO favorites VALUES ('/old.md', 7)");
  }
  auto snap = snapshot();
  ASSERT_EQ(snap.favorites.size(), 1u);
  EXPECT_EQ(snap.favorites[0], (lib::FavoriteEntry{"/old.md", 7, false}));
  RawDb raw;
  EXPECT_EQ(raw.rows("SELECT path, added, folder FROM favorites"), "/old.md|7|0");
}

// One connection adds the column under its write lock while another has already seen it
// missing: the second finds it after the lock and does not add it again.
TEST_F(Store, MigrationRaceAddsTheColumnOnce) {
  {
    RawDb raw;
    raw.exec("CREATE TABLE favorites (path TEXT PRIMARY KEY, added INTEGER NOT NULL)");
  }
  ASSERT_TRUE(lib::open_database().ok());  // the other tables, so that opening needs no write lock
  RawDb first;
  // BEGIN IMMEDIATE takes the write lock at once. The added column stays uncommitted, so other
  // connections go on seeing the old table until the COMMIT below.
  first.exec("BEGIN IMMEDIATE");
  first.exec("ALTER TABLE favorites ADD COLUMN folder INTEGER NOT NULL DEFAULT 0");
  // This flag is read while the second thread is still running, so it is atomic. The plain result
  // below is read only after join.
  std::atomic<bool> finished{false};
  LibResult<void> second_result;
  std::thread second([&] {
    auto db = lib::open_database();
    ASSERT_TRUE(db.ok());
    auto seen = lib::favorites_folder_column_exists(**db);
    ASSERT_TRUE(seen.ok()) << seen.error().to_zh_cn_text();
    EXPECT_FALSE(*seen);  // the uncommitted column is not visible yet
    second_result = lib::migrate_favorites(**db);
    finished = true;
  });
  // The pause gives the second thread time to reach the lock. It has to stay shorter than the time
  // a connection waits for a busy database, or the migration would fail instead of waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(finished.load());  // waiting for the write lock
  first.exec("COMMIT");
  second.join();
  ASSERT_TRUE(second_result.ok()) << second_result.error().to_zh_cn_text();
  // SQLite refuses a second column of the same name, so a migration that trusted its first look
  // would have returned an error above.
  EXPECT_EQ(first.count("SELECT count(*) FROM pragma_table_info('favorites') WHERE name='folder'"), 1);
}

TEST_F(Store, TwoProcessesMigrateAtOnce) {
  {
    RawDb raw;
    raw.exec("CREATE TABLE favorites (path TEXT PRIMARY KEY, added INTEGER NOT NULL)");
    raw.exec("INSERT INTO favorites VALUES ('/f.md', 3)");
  }
  std::vector<std::thread> runs;
  std::atomic<int> failures{0};
  for (int i = 0; i < 2; ++i) {
    // Each thread only waits for its own process, so the two tools overlap on the same old file.
    // Either may add the column first, and both must exit with 0.
    runs.emplace_back([&] {
      auto r = run_process(kova_tool_binary(), {"library", "--data", data_dir().string()},
                           ProcessOptions{.stdin_data = std::string("snapshot\n")});
      if (r.exit_code != 0) ++failures;
    });
  }
  for (auto& t : runs) t.join();
  EXPECT_EQ(failures.load(), 0);
  RawDb raw;
  EXPECT_EQ(raw.rows("SELECT path, added, folder FROM favorites"), "/f.md|3|0");
}

// A new stamp is the clock or one more than the greatest stamp stored, whichever is larger. From t
// the opens give t for a, t+1 for b and t+2 for a again. The clock set back still gives t+3 for c,
// and once the clock is ahead at t+10000, d takes that value as it is.
TEST_F(Store, StampsRiseAboveEveryStampAndTheClock) {
  const int64_t t = 1'700'000'000'000;
  lib::set_fixed_clock(t);
  open("/a.md");
  open("/b.md");  // same millisecond
  open("/a.md");
  lib::set_fixed_clock(t - 3'600'000);  // clock an hour back
  open("/c.md");
  lib::set_fixed_clock(t + 10'000);
  open("/d.md");
  RawDb raw;
  EXPECT_EQ(raw.rows("SELECT path, opened FROM entries ORDER BY opened"),
            "/b.md|" + std::to_string(t + 1) + "\n/a.md|" + std::to_string(t + 2) + "\n/c.md|" +
                std::to_string(t + 3) + "\n/d.md|" + std::to_string(t + 10'000));
  // A negative time is a valid fixed clock and comes back unchanged. Only nullopt returns to the
  // real clock.
  lib::set_fixed_clock(-5);
  EXPECT_EQ(lib::now_millis(), -5);
  lib::set_fixed_clock(std::nullopt);
  EXPECT_GT(lib::now_millis(), t);
}

TEST_F(Store, SpellingsOfOnePathMakeOneRow) {
  for (const char* p : {"/a/b.md", "/a//b.md", "/a/./b.md", "/a/b.md/"}) open(p);
  open("/n/a\\b.md");
  open("/n/a/b.md");
  RawDb raw;
  // A slash sorts before a backslash in byte order, which places "/n/a/b.md" ahead of "/n/a\b.md"
  // here.
  EXPECT_EQ(raw.rows("SELECT path FROM entries ORDER BY path"), "/a/b.md\n/n/a/b.md\n/n/a\\b.md");
  auto snap = snapshot();
  std::vector<std::string> shown;
  for (auto [e, folder] : lib::ordered_entries(snap)) shown.push_back(e->path.native());
  // With no saved order the list runs from the latest open to the earliest, so "/a/b.md", whose
  // last spelling was opened before the other two, comes at the end.
  EXPECT_EQ(shown, (std::vector<std::string>{"/n/a/b.md", "/n/a\\b.md", "/a/b.md"}));
}

// The list holds 200 documents, and opening one more drops the row with the smallest stamp. Where
// stamps are equal, the greatest path goes, so the choice does not depend on the order in which
// rows are read.
TEST_F(Store, RecentListKeeps200) {
  struct Case {
    const char* what;
    bool tied;  // the first 200 share one stamp
    std::string dropped;
  };
  const Case cases[] = {{"smallest stamp goes", false, "/d/p000.md"},
                        {"greatest path on ties", true, "/d/p199.md"}};
  for (const auto& c : cases) {
    ok([](Db& db) { return lib::clear_entries(db); });
    lib::set_fixed_clock(1000);
    ok([&](Db& db) -> LibResult<void> {
      for (int i = 0; i < 200; ++i) {
        char name[32];
        // Zero padding makes the text order match the numbers, so p199 is the greatest path and
        // p000 the least.
        snprintf(name, sizeof name, "/d/p%03d.md", i);
        // With the clock fixed at 1000, opening gives rising stamps from 1000 to 1199, so p000 is
        // the oldest. Saving a new path takes the clock as it stands, so all 200 rows share 1000
        // and the path must decide. The new document then gets 1200 or 1001 and is never the one
        // dropped.
        auto r = c.tied ? lib::record_saved(db, name) : lib::record_opened(db, name);
        if (!r) return r;
      }
      return {};
    });
    RawDb raw;
    ASSERT_EQ(raw.count("SELECT count(*) FROM entries"), 200) << c.what;
    // A preview is planted for the row about to be dropped, to show that it does not outlive its
    // entry.
    raw.exec("INSERT INTO thumbnails VALUES ('" + c.dropped + "', 'f', x'00', 1)");
    open("/d/new.md");
    EXPECT_EQ(raw.count("SELECT count(*) FROM entries WHERE folder=0"), 200) << c.what;
    EXPECT_EQ(raw.count("SELECT count(*) FROM entries WHERE path='" + c.dropped + "'"), 0) << c.what;
    EXPECT_EQ(raw.count("SELECT count(*) FROM thumbnails"), 0) << c.what;  // gone in the same request
  }
}

// Saving a listed document leaves its stamp at 5000, so it does not jump to the front, but its
// preview is deleted. A document not yet listed is added with the clock's 9000.
TEST_F(Store, SavedDocumentKeepsItsPlaceAndLosesItsPreview) {
  lib::set_fixed_clock(5000);
  open("/a.md");
  {
    RawDb raw;
    raw.exec("INSERT INTO thumbnails VALUES ('/a.md', 'f', x'00', 1)");
  }
  lib::set_fixed_clock(9000);
  ok([](Db& db) { return lib::record_saved(db, "/a.md"); });
  ok([](Db& db) { return lib::record_saved(db, "/b.md"); });
  RawDb raw;
  EXPECT_EQ(raw.rows("SELECT path, opened FROM entries ORDER BY path"), "/a.md|5000\n/b.md|9000");
  EXPECT_EQ(raw.count("SELECT count(*) FROM thumbnails"), 0);
}

TEST_F(Store, FolderShortcutsStopAt64) {
  lib::set_fixed_clock(1);
  ok([](Db& db) -> LibResult<void> {
    for (int i = 0; i < 64; ++i) {
      if (auto r = lib::add_folder_shortcut(db, "/f/" + std::to_string(i)); !r) return r;
    }
    return {};
  });
  // The fixture's request hands back the outcome for inspection, where ok expects success.
  auto refused = request([](Db& db) { return lib::add_folder_shortcut(db, "/f/new"); });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().key(), "home.folderLimit");
  EXPECT_EQ(refused.error().to_zh_cn_text(), "最多保留 64 个文件夹入口，请先移除不用的入口。");
  // The list is full, but this spelling has the key "/f/7", which is already there. It takes no
  // new place, so the limit does not refuse it, and its newer stamp moves it to the front.
  ok([](Db& db) { return lib::add_folder_shortcut(db, "/f//7/"); });
  auto snap = snapshot();
  ASSERT_EQ(snap.folders.size(), 64u);
  EXPECT_EQ(snap.folders[0].path, "/f/7");
  RawDb raw;
  EXPECT_EQ(raw.count("SELECT count(*) FROM entries WHERE path='/f/new'"), 0);
}

TEST_F(Store, RemoveAndClearKeepWhatTheyShould) {
  open("/a.md");
  // The same path may be listed once as a document and once as a folder, because rows are told
  // apart by path and kind. Removing the document below must leave the folder row.
  ok([](Db& db) { return lib::add_folder_shortcut(db, "/a.md"); });
  ok([](Db& db) { return lib::set_favorite(db, "/a.md", EntryKind::Document, true); });
  ok([](Db& db) { return lib::move_in_order(db, {"/w", {}, {}, {}, "/w/x.md"}); });
  ok([](Db& db) { return lib::remove_entry(db, "/a.md", EntryKind::Document); });
  RawDb raw;
  EXPECT_EQ(raw.rows("SELECT path, folder FROM entries"), "/a.md|1");
  open("/b.md");
  // This clears documents only, so the folder row stays. The later clear_entries takes both kinds,
  // yet favourites survive either call.
  ok([](Db& db) { return lib::clear_recent_documents(db); });
  EXPECT_EQ(raw.rows("SELECT path, folder FROM entries"), "/a.md|1");
  EXPECT_EQ(raw.count("SELECT count(*) FROM favorites"), 1);
  EXPECT_EQ(raw.count("SELECT count(*) FROM tree_order"), 1);
  ok([](Db& db) { return lib::clear_entries(db); });
  EXPECT_EQ(raw.count("SELECT count(*) FROM entries"), 0);
  EXPECT_EQ(raw.count("SELECT count(*) FROM favorites"), 1);
  auto bad = request(
      [](Db& db) { return lib::remove_entry(db, "/" + std::string(9000, 'x'), EntryKind::Document); });
  ASSERT_FALSE(bad.ok());
  // Removal reports the same text as path_key but under the general key "app.raw", not
  // "home.pathTooLong".
  EXPECT_EQ(bad.error().key(), "app.raw");
  EXPECT_EQ(bad.error().to_zh_cn_text(), "文件路径过长，未加入主页记录。");
}

TEST_F(Store, NormalizeMergesSpellingsKeepingTheLargerStamp) {
  // Opening first creates the tables that the raw insert needs.
  ASSERT_TRUE(lib::open_database().ok());
  {
    RawDb raw;
    // The rows go in raw because the library's own calls would store the keys already normalized.
    // The two document spellings merge and keep the larger stamp, 50 over 40, while the folder row
    // keeps 9 because kinds are not merged.
    raw.exec(
        "INSERT INTO entries VALUES ('/a//x.md',0,50), ('/a/x.md',0,40), ('/a/./x.md',1,9), "
        "('/n/a\\b.md',0,3)");
  }
  ok([](Db& db) { return lib::normalize_entries(db); });
  RawDb raw;
  EXPECT_EQ(raw.rows("SELECT path, folder, opened FROM entries ORDER BY path, folder"),
            "/a/x.md|0|50\n/a/x.md|1|9\n/n/a\\b.md|0|3");
}

TEST_F(Store, EmptySnapshot) {
  auto snap = snapshot();
  EXPECT_FALSE(snap.home_order_saved());
  // With no saved order the stamp is the largest 64-bit value, not zero, so code comparing stamps
  // has to expect it.
  EXPECT_EQ(snap.home_order_stamp(), INT64_MAX);
  EXPECT_TRUE(snap.folders.empty() && snap.recent.empty() && snap.favorites.empty() &&
              snap.order().empty());
}

// A path has one favourite row whatever its kind. Setting the same kind again keeps the first
// time, removing under the other kind does nothing, and setting the other kind replaces both kind
// and time.
TEST_F(Store, FavouritesByKind) {
  lib::set_fixed_clock(100);
  ok([](Db& db) { return lib::set_favorite(db, "/n/a.md", EntryKind::Document, true); });
  lib::set_fixed_clock(200);
  ok([](Db& db) {
    return lib::set_favorite(db, "/n//a.md", EntryKind::Document, true);
  });  // same kind: unchanged
  RawDb raw;
  EXPECT_EQ(raw.rows("SELECT path, added, folder FROM favorites"), "/n/a.md|100|0");
  ok([](Db& db) {
    return lib::set_favorite(db, "/n/a.md", EntryKind::Folder, false);
  });  // other kind: nothing
  EXPECT_EQ(raw.count("SELECT count(*) FROM favorites"), 1);
  lib::set_fixed_clock(300);
  ok([](Db& db) {
    return lib::set_favorite(db, "/n/a.md", EntryKind::Folder, true);
  });  // other kind: new time
  EXPECT_EQ(raw.rows("SELECT path, added, folder FROM favorites"), "/n/a.md|300|1");
  ok([](Db& db) -> LibResult<void> {
    // One favourite is already stored, so 199 more reach the limit of 200 exactly.
    for (int i = 0; i < 199; ++i) {
      if (auto r = lib::set_favorite(db, "/f/" + std::to_string(i), EntryKind::Document, true); !r) return r;
    }
    return {};
  });
  auto refused = request([](Db& db) { return lib::set_favorite(db, "/f/new", EntryKind::Document, true); });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().to_zh_cn_text(), "最多收藏 200 个项目，请先取消不用的收藏。");
  // At the limit an existing favourite is still accepted: the count leaves it out.
  ok([](Db& db) { return lib::set_favorite(db, "/f/3", EntryKind::Document, true); });
  EXPECT_EQ(snapshot().favorites.size(), 200u);
}

// With false, prune_favorites drops the favourites under the prefix that are missing on disk. With
// true, it drops all of them, including the prefix path itself. Paths outside the prefix are left
// alone even when they are missing.
TEST_F(Store, PruneUnderAPrefix) {
  TempDir disk;
  const std::string notes = (disk.path() / "Notes").string();
  const std::string kept = disk.write("Notes/kept.md", "x").string();
  const std::string other = notes + "2/b.md";  // missing, but not under Notes
  const std::string gone = notes + "/gone.md";
  ok([&](Db& db) -> LibResult<void> {
    for (const auto& p : {notes, kept, other, gone}) {
      if (auto r = lib::set_favorite(db, p, EntryKind::Document, true); !r) return r;
    }
    return {};
  });
  RawDb raw;
  auto listed = [&] { return raw.rows("SELECT path FROM favorites ORDER BY path"); };
  ok([&](Db& db) { return lib::prune_favorites(db, notes, false); });
  EXPECT_EQ(listed(), notes + "\n" + notes + "/kept.md\n" + other);
  // The trailing slash is on purpose: the prefix must be normalized before it is compared, or the
  // favourite for the folder itself would not match.
  ok([&](Db& db) { return lib::prune_favorites(db, notes + "/", true); });
  EXPECT_EQ(listed(), other);
}

// Both calls share one request and so one transaction. The first succeeds, but the bad encoding in
// the second rolls it back, and "/half.md" must not appear.
TEST_F(Store, AFailedRequestLeavesNothing) {
  open("/keep.md");
  auto failed = request([](Db& db) -> LibResult<void> {
    if (auto r = lib::record_opened(db, "/half.md"); !r) return r;
    return lib::record_opened(db, "/\xFF");
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().key(), "home.pathEncoding");
  RawDb raw;
  EXPECT_EQ(raw.rows("SELECT path FROM entries"), "/keep.md");
}

TEST_F(Store, TheRequestJobRunsTheRequestKinds) {
  using K = lib::LibraryRequest::Kind;
  // This lambda hides the fixture's ok and returns a bool, because these requests go through
  // run_request without a Db.
  auto ok = [](lib::LibraryRequest r) { return lib::run_request(std::move(r)).ok(); };
  EXPECT_TRUE(ok({.kind = K::RecordOpened, .path = "/w/a.md"}));
  EXPECT_TRUE(ok({.kind = K::AddFolderShortcut, .path = "/w"}));
  EXPECT_TRUE(ok({.kind = K::SetFolderFavorite, .path = "/w", .favorite = true}));
  EXPECT_TRUE(ok({.kind = K::RecordSaved, .path = "/w/b.md"}));
  EXPECT_TRUE(ok({.kind = K::Refresh}));
  RawDb raw;
  EXPECT_EQ(raw.rows("SELECT path, folder FROM entries ORDER BY path, folder"), "/w|1\n/w/a.md|0\n/w/b.md|0");
  EXPECT_EQ(raw.rows("SELECT path, folder FROM favorites"), "/w|1");
  // The folder flag picks the folder row of "/w". The two documents are left for the next request,
  // and together they empty the table.
  EXPECT_TRUE(ok({.kind = K::RemoveEntry, .path = "/w", .folder = true}));
  EXPECT_TRUE(ok({.kind = K::ClearRecentDocuments}));
  EXPECT_EQ(raw.count("SELECT count(*) FROM entries"), 0);
  auto refused = lib::run_request({.kind = K::RecordOpened, .path = "/" + std::string(9000, 'x')});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.failure->to_zh_cn_text(), "文件路径过长，未加入主页记录。");
}

}  // namespace
}  // namespace kova::test
