// Thumbnails and their budgets, saved tree orders, remapping after moves and the home order.
#include "library_fixture.h"

namespace kova::test {
namespace {

namespace lib = library;
using lib::Db;
using lib::EntryKind;

// Drives the library through its public calls and then reads the tables over a separate raw
// connection, so that stored rows are checked independently of the code that wrote them. Changes
// to entries, favorites and orders run as requests that also yield a snapshot, while thumbnails
// are stored and loaded directly. A fixed clock makes stamps predictable, and eviction and the
// home order depend on them. The clock and the bookkeeping hook are global and stay set until the
// fixture's teardown clears them.
class Thumbs : public LibraryTest {};

// Exactly 2,097,152 bytes are accepted and one more is refused. The document is opened first
// because a preview is kept just for a recent document.
TEST_F(Thumbs, OnePreviewUpTo2MiB) {
  open("/a.md");
  const std::string png(2'097'152, 'p');
  ASSERT_TRUE(lib::store_thumbnail("/a.md", "fp", png).ok());
  // The doubled slash must reach the row stored under the plain spelling, so both calls have to
  // agree on one form of the path.
  auto back = lib::load_thumbnail("//a.md", "fp");
  ASSERT_TRUE(back.ok());
  ASSERT_TRUE(back->has_value());
  EXPECT_EQ(**back, png);
  auto refused = lib::store_thumbnail("/a.md", "fp2", png + "p");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "缩略图超过单项缓存预算。");
  RawDb raw;
  // The refused store must leave the earlier preview in place, under its old fingerprint.
  EXPECT_EQ(raw.rows("SELECT fingerprint, length(png) FROM thumbnails"), "fp|2097152");
  // Another fingerprint finds nothing and leaves the row untouched.
  const std::string touched = raw.rows("SELECT touched FROM thumbnails");
  // A fingerprint mismatch is a successful load with an empty value, so callers have to check both
  // layers.
  auto other = lib::load_thumbnail("/a.md", "other");
  ASSERT_TRUE(other.ok());
  EXPECT_FALSE(other->has_value());
  EXPECT_EQ(raw.rows("SELECT touched FROM thumbnails"), touched);
}

TEST_F(Thumbs, OnlyRecentDocumentsKeepPreviews) {
  ok([](Db& db) { return lib::add_folder_shortcut(db, "/f"); });
  // Both stores report success although nothing is written: a folder and an unknown path are
  // skipped, not treated as errors. The row count is the sole evidence.
  EXPECT_TRUE(lib::store_thumbnail("/f", "fp", "png").ok());
  EXPECT_TRUE(lib::store_thumbnail("/nowhere.md", "fp", "png").ok());
  RawDb raw;
  EXPECT_EQ(raw.count("SELECT count(*) FROM thumbnails"), 0);
}

TEST_F(Thumbs, EvictionPast200RowsFromTheLeastRecentlyTouched) {
  // The tables must exist before rows can be inserted by hand.
  ASSERT_TRUE(lib::open_database().ok());
  RawDb raw;
  // 201 recent documents written by hand, so that 201 previews can exist at once.
  raw.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1000 UNION ALL SELECT i+1 FROM n WHERE i<1200) "
      "INSERT INTO entries SELECT '/d/' || i, 0, i FROM n");
  // The clock is set before the store, since it becomes the row's touched stamp. A failed
  // assertion leaves just this lambda, not the whole test.
  auto put = [](int n, int64_t at) {
    lib::set_fixed_clock(at);
    ASSERT_TRUE(lib::store_thumbnail("/d/" + std::to_string(n), "fp", "x").ok()) << n;
  };
  // Numbers from 1000 keep four digits, so text order matches number order where ties are broken
  // by path. These 200 rows fill the budget without passing it.
  for (int i = 1000; i < 1200; ++i) put(i, 5);
  EXPECT_EQ(raw.count("SELECT count(*) FROM thumbnails"), 200);
  put(1200, 6);  // of the rows touched at 5 the greatest path goes
  EXPECT_EQ(raw.count("SELECT count(*) FROM thumbnails"), 200);
  EXPECT_EQ(raw.count("SELECT count(*) FROM thumbnails WHERE path='/d/1199'"), 0);
  lib::set_fixed_clock(7);
  ASSERT_TRUE(lib::load_thumbnail("/d/1000", "fp").ok());  // a read moves it to the front
  // Storing 1199 again makes 201 rows. Since 1000 is now stamped 7, the oldest are those still at
  // 5, and the greatest path among them, 1198, goes.
  put(1199, 8);
  EXPECT_EQ(raw.count("SELECT count(*) FROM thumbnails"), 200);
  EXPECT_EQ(raw.rows("SELECT path, touched FROM thumbnails WHERE path IN ('/d/1000', '/d/1198', '/d/1199') "
                     "ORDER BY path"),
            "/d/1000|7\n/d/1199|8");
}

TEST_F(Thumbs, EvictionPast32MiBFromTheOldest) {
  const int64_t mib = 1 << 20;
  lib::set_fixed_clock(1);
  // The previews stored below need recent entries, so these are recorded first, in one request
  // that stops at the first failure.
  ok([](Db& db) -> LibResult<void> {
    for (int i = 0; i < 40; ++i) {
      if (auto r = lib::record_opened(db, "/d/" + std::to_string(100 + i)); !r) return r;
    }
    return {};
  });
  // 20 MiB in rows of 1 MiB, touched 1..20.
  for (int i = 0; i < 20; ++i) {
    lib::set_fixed_clock(1 + i);
    ASSERT_TRUE(lib::store_thumbnail("/d/" + std::to_string(100 + i), "fp", std::string(mib, 'a')).ok());
  }
  RawDb raw;
  struct Step {
    int stores;           // 2 MiB stores so far
    int64_t oldest_kept;  // the number of the oldest 1 MiB row still there
  };
  // 20 + 2k MiB: from k = 7 on the oldest rows go as soon as the total passes 32 MiB.
  const Step steps[] = {{6, 100}, {7, 102}, {8, 104}};
  // The counter runs on across the steps, so they build on one another. Six stores give exactly 32
  // MiB and evict nothing; the seventh makes 34 and drops 100 and 101; the eighth drops 102 and
  // 103.
  int done = 0;
  for (const auto& s : steps) {
    for (; done < s.stores; ++done) {
      // Stamps from 100 up make these rows newer than the 1 MiB ones, which therefore go first.
      lib::set_fixed_clock(100 + done);
      ASSERT_TRUE(
          lib::store_thumbnail("/d/" + std::to_string(120 + done), "fp", std::string(2 * mib, 'b')).ok());
    }
    EXPECT_LE(raw.count("SELECT sum(length(png)) FROM thumbnails"), 32 * mib) << s.stores;
    EXPECT_EQ(raw.rows("SELECT min(path) FROM thumbnails"), "/d/" + std::to_string(s.oldest_kept))
        << s.stores;
  }
  // A big old row past the budget takes every older row with it, even one that would fit.
  ok([](Db& db) { return lib::clear_recent_documents(db); });
  ok([](Db& db) -> LibResult<void> {
    for (const char* p : {"/e/old-small", "/e/old-big", "/e/new"}) {
      if (auto r = lib::record_opened(db, p); !r) return r;
    }
    return {};
  });
  lib::set_fixed_clock(1000);
  ASSERT_TRUE(lib::store_thumbnail("/e/old-small", "fp", std::string(10, 's')).ok());
  lib::set_fixed_clock(1001);
  ASSERT_TRUE(lib::store_thumbnail("/e/old-big", "fp", std::string(2 * mib, 'g')).ok());
  // A 31 MiB preview is over the limit for a single item, so it is put in by hand. The row keeps
  // its stamp of 1001.
  raw.exec("UPDATE thumbnails SET png=zeroblob(31*1048576) WHERE path='/e/old-big'");
  lib::set_fixed_clock(1002);
  // Newest first, 2 + 31 = 33 MiB passes the budget at old-big. The 10 bytes of old-small would
  // still fit beside the new row, but they are older than the cut and go too.
  ASSERT_TRUE(lib::store_thumbnail("/e/new", "fp", std::string(2 * mib, 'n')).ok());
  EXPECT_EQ(raw.rows("SELECT path FROM thumbnails"), "/e/new");
}

// The vacuum after the commit and the touch after a read are bookkeeping: their failure is
// logged, the stored row and the read PNG stand.
TEST_F(Thumbs, BookkeepingFailuresAreNoFailures) {
  open("/a.md");
  lib::set_bookkeeping_hook([](sqlite3* db) {
    sqlite3_set_authorizer(
        db,
        [](void*, int action, const char* a, const char*, const char*, const char*) {
          if (action == SQLITE_PRAGMA && a && std::string(a) == "incremental_vacuum") return SQLITE_DENY;
          // This blocks the touch after a load. A store that itself needed an UPDATE on the table
          // would be denied as well and fail the test.
          if (action == SQLITE_UPDATE && a && std::string(a) == "thumbnails") return SQLITE_DENY;
          return SQLITE_OK;
        },
        nullptr);
  });
  testing::internal::CaptureStderr();
  auto stored = lib::store_thumbnail("/a.md", "fp", "png-bytes");
  auto back = lib::load_thumbnail("/a.md", "fp");
  open("/b.md");
  // Capturing ends before the assertions below, so an early return there cannot leave stderr
  // redirected.
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(stored.ok()) << stored.error();
  ASSERT_TRUE(back.ok()) << back.error();
  ASSERT_TRUE(back->has_value());
  EXPECT_EQ(**back, "png-bytes");
  EXPECT_NE(log.find("[Home] "), std::string::npos) << log;
  EXPECT_NE(log.find("not authorized"), std::string::npos) << log;
  RawDb raw;
  // Opening the second document must also stand while the hook is active.
  EXPECT_EQ(raw.count("SELECT count(*) FROM entries"), 2);
}

TEST_F(Thumbs, StoreFailureBeforeCommitWritesNothing) {
  open("/a.md");
  RawDb holder;
  // The exclusive transaction keeps the library's own connection from writing until the COMMIT
  // below.
  holder.exec("BEGIN EXCLUSIVE");
  auto blocked = lib::store_thumbnail("/a.md", "fp", "png");  // waits 2 s, then SQLite's busy text
  holder.exec("COMMIT");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(), "database is locked");
  EXPECT_EQ(holder.count("SELECT count(*) FROM thumbnails"), 0);
}

class Orders : public LibraryTest {};

TEST_F(Orders, MovesInAFolder) {
  // The fields follow the move request: the children as shown, the two optional anchors and the
  // moved item, then the JSON expected in the table.
  struct Case {
    std::vector<std::filesystem::path> visible;
    std::optional<std::filesystem::path> before, after;
    std::string item, stored;
  };
  // The item is taken out of the visible list, then put before the first anchor, else after the
  // second, else at the end. Moving a after the missing /w/gone thus gives b, c, a. Matching
  // ignores a doubled slash, but the item is stored as it was spelled. A backslash is an ordinary
  // character, so the last two paths differ.
  const Case cases[] = {
      {{}, {}, {}, "/w/x", R"(["/w/x"])"},
      {{"/w/a", "/w/b", "/w/c"}, "/w/b", {}, "/w/c", R"(["/w/a","/w/c","/w/b"])"},
      {{"/w/a", "/w/b", "/w/c"}, {}, "/w/a", "/w/c", R"(["/w/a","/w/c","/w/b"])"},
      {{"/w/a", "/w/b", "/w/c"}, {}, "/w/gone", "/w/a", R"(["/w/b","/w/c","/w/a"])"},
      // Before itself: removed first, so the anchor is missing and the after anchor decides.
      {{"/w/a", "/w/b", "/w/c"}, "/w/b", "/w/a", "/w//b", R"(["/w/a","/w//b","/w/c"])"},
      {{"/w/a\\b", "/w/a/b"}, "/w/a\\b", {}, "/w/a/b", R"(["/w/a/b","/w/a\\b"])"},
  };
  for (const auto& c : cases) {
    ok([&](Db& db) { return lib::move_in_order(db, {"/w/", c.visible, c.before, c.after, c.item}); });
    RawDb raw;
    // The parent "/w/" is stored as "/w", and each case replaces the same row. The home stamp
    // stays absent because it belongs to the empty parent alone.
    EXPECT_EQ(raw.rows("SELECT parent, paths FROM tree_order"), "/w|" + c.stored) << c.item;
    EXPECT_EQ(raw.count("SELECT count(*) FROM home_order"), 0);
  }
}

TEST_F(Orders, BudgetOf256Parents) {
  ok([](Db& db) -> LibResult<void> {
    for (int i = 0; i < 256; ++i) {
      if (auto r = lib::move_in_order(db, {"/p/" + std::to_string(i), {}, {}, {}, "/p/x"}); !r) return r;
    }
    return {};
  });
  RawDb raw;
  const std::string before = raw.rows("SELECT parent, paths FROM tree_order ORDER BY parent");
  // The 257th parent is refused as a whole, and the comparison below shows that none of the
  // existing rows changed.
  auto refused = request([](Db& db) { return lib::move_in_order(db, {"/p/new", {}, {}, {}, "/p/x"}); });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().key(), "tree.orderBudget");
  EXPECT_EQ(raw.rows("SELECT parent, paths FROM tree_order ORDER BY parent"), before);
  // A table past the budget fails every snapshot.
  raw.exec("INSERT INTO tree_order VALUES ('/p/extra', '[]')");
  // The request itself does nothing; it fails because building the snapshot reads the order table.
  auto snap = library::run_in_request([](Db&) { return LibResult<void>(); });
  ASSERT_FALSE(snap.ok());
  EXPECT_EQ(snap.error().key(), "tree.orderBudget");
}

TEST_F(Orders, ByteBudgetAndStoredForms) {
  const std::string child = "/b/" + std::string(8000, 'c');
  auto big = request([&](Db& db) -> LibResult<void> {
    std::vector<std::filesystem::path> visible(262, child);  // about 2.1 MB of JSON
    // The number is appended to the name without a separator, which keeps the 262 paths distinct.
    // One list this long breaks the byte budget although it has a single parent.
    for (std::size_t i = 0; i < visible.size(); ++i) visible[i] += std::to_string(i);
    return lib::move_in_order(db, {"/b", visible, {}, {}, "/b/x"});
  });
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().key(), "tree.orderBudget");
  ASSERT_TRUE(lib::open_database().ok());
  RawDb raw;
  struct Case {
    std::string paths;
    std::string result;  // the loaded list, or the failure key
  };
  // Two spellings of one path collapse into the first, and whitespace after the array is accepted.
  // Other trailing text, an object, or an element that is not a string fails the whole snapshot.
  const Case cases[] = {
      {R"(["/a/x.md", "/a//x.md", "/a/y.md"])", "/a/x.md,/a/y.md"},
      {"[\"/a/x.md\"] \t\r\n", "/a/x.md"},
      {R"(["/a/x.md"] x)", "app.raw"},
      {R"({"a":1})", "app.raw"},
      {R"([1])", "app.raw"},
  };
  for (const auto& c : cases) {
    // A malformed row left from the previous case would fail the next snapshot too.
    raw.exec("DELETE FROM tree_order");
    sqlite3_stmt* s = nullptr;
    // Binding the JSON avoids quoting it inside the SQL. The parent is written with a trailing
    // slash on purpose: the loaded order must be found under "/a".
    sqlite3_prepare_v2(raw.get(), "INSERT INTO tree_order VALUES ('/a/', ?1)", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, c.paths.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(s);
    sqlite3_finalize(s);
    auto snap = library::run_in_request([](Db&) { return LibResult<void>(); });
    std::string got;
    if (!snap.ok()) {
      got = std::string(snap.error().key());
    } else {
      for (const auto& p : snap->order().at("/a")) got += (got.empty() ? "" : ",") + p.native();
    }
    EXPECT_EQ(got, c.result) << c.paths;
  }
}

class Moves : public LibraryTest {};

TEST_F(Moves, RenamingAFolderCarriesEverything) {
  lib::set_fixed_clock(100);
  open("/Notes/a.md");
  // The name shares the prefix "/Notes" without lying in that folder, so it must keep its path,
  // both as an entry and inside the saved order.
  open("/Notes2/c.md");
  // With a backslash as part of the name, this is not a child of /n/a, so the move of /n/a to /m
  // must pass it by.
  open("/n/a\\b.md");
  ok([](Db& db) { return lib::add_folder_shortcut(db, "/Notes"); });
  ok([](Db& db) { return lib::set_favorite(db, "/Notes/b.md", EntryKind::Document, true); });
  ok([](Db& db) {
    return lib::move_in_order(db, {"/Notes", {"/Notes/a.md", "/Notes2/c.md"}, {}, {}, "/Notes/b.md"});
  });
  RawDb raw;
  raw.exec("INSERT INTO thumbnails VALUES ('/Notes/a.md', 'f', x'00', 1)");
  const std::string stamp = raw.rows("SELECT opened FROM entries WHERE path='/Notes/a.md'");
  // Entries, favorites and orders follow the folder with their stamps unchanged, and the order
  // changes both its parent and its children. The preview is dropped instead of moved, as the last
  // count shows.
  ok([](Db& db) { return lib::remap_moved_paths(db, {{"/Notes", "/Archive"}, {"/n/a", "/m"}}); });
  EXPECT_EQ(raw.rows("SELECT path, folder FROM entries ORDER BY path, folder"),
            "/Archive|1\n/Archive/a.md|0\n/Notes2/c.md|0\n/n/a\\b.md|0");
  EXPECT_EQ(raw.rows("SELECT opened FROM entries WHERE path='/Archive/a.md'"), stamp);
  EXPECT_EQ(raw.rows("SELECT path, added FROM favorites"), "/Archive/b.md|100");
  EXPECT_EQ(raw.rows("SELECT parent, paths FROM tree_order"),
            R"(/Archive|["/Archive/a.md","/Notes2/c.md","/Archive/b.md"])");
  EXPECT_EQ(raw.count("SELECT count(*) FROM thumbnails"), 0);
}

TEST_F(Moves, ExchangesAndLandings) {
  lib::set_fixed_clock(10);
  ok([](Db& db) { return lib::set_favorite(db, "/a", EntryKind::Document, true); });
  lib::set_fixed_clock(20);
  ok([](Db& db) { return lib::set_favorite(db, "/b", EntryKind::Folder, true); });
  open("/x.md");
  open("/y.md");
  ok([](Db& db) { return lib::move_in_order(db, {"/p", {"/p/1"}, {}, {}, "/p/2"}); });
  ok([](Db& db) { return lib::move_in_order(db, {"/q", {"/q/1"}, {}, {}, "/q/3"}); });
  RawDb raw;
  const std::string y_stamp = raw.rows("SELECT opened FROM entries WHERE path='/y.md'");
  ok([](Db& db) {
    // The pairs apply to the original paths at once. One after the other, /a would become /b and
    // then /a again, and the exchange would be lost.
    return lib::remap_moved_paths(db, {{"/a", "/b"}, {"/b", "/a"}, {"/x.md", "/y.md"}, {"/p", "/q"}});
  });
  EXPECT_EQ(raw.rows("SELECT path, added, folder FROM favorites ORDER BY path"), "/a|20|1\n/b|10|0");
  // Landing on an existing entry leaves one row. It carries the stamp of /y.md, which was opened
  // second and so has the later one.
  EXPECT_EQ(raw.rows("SELECT path, opened FROM entries"), "/y.md|" + y_stamp);
  // /p lands on a parent that already has an order, so the two rows must merge into one. Which
  // list survives is not checked.
  EXPECT_EQ(raw.count("SELECT count(*) FROM tree_order"), 1);
}

class HomeOrder : public LibraryTest {};

TEST_F(HomeOrder, FirstMoveSavesTheShownOrderAndItsStamp) {
  lib::set_fixed_clock(1000);
  open("/h/a.md");                                                // 1000
  open("/h/b.md");                                                // 1001
  ok([](Db& db) { return lib::add_folder_shortcut(db, "/h"); });  // 1002
  ok([](Db& db) { return lib::move_in_order(db, {"", {}, {}, {}, "/elsewhere.md"}); });
  RawDb raw;
  EXPECT_EQ(raw.count("SELECT count(*) FROM home_order"), 0);  // not shown: nothing changes
  // For the home list the visible paths in the request are ignored and the shown order is used
  // instead. By time that is /h, b, a; moving /h after a gives b, a, /h.
  ok([](Db& db) { return lib::move_in_order(db, {"", {"/ignored"}, {}, "/h/a.md", "/h"}); });
  // The stamp saved with the order is the newest opening time among the entries, here the folder's
  // 1002.
  EXPECT_EQ(raw.rows("SELECT id, opened FROM home_order"), "1|1002");
  EXPECT_EQ(raw.rows("SELECT parent, paths FROM tree_order"), R"(|["/h/b.md","/h/a.md","/h"])");
  auto names = [&] {
    std::string out;
    // The ordered entries point into the snapshot, so it needs a name that lives through the loop.
    auto snap = snapshot();
    for (auto [e, folder] : lib::ordered_entries(snap)) out += e->path.native() + (folder ? "/ " : " ");
    return out;
  };
  EXPECT_EQ(names(), "/h/b.md /h/a.md /h/ ");
  // The new entry's stamp must exceed 1002 to count as fresh. Opening it leaves the saved stamp
  // alone, or it would fall back among the ordered ones.
  open("/h/c.md");  // opened after the order: shown first
  EXPECT_EQ(names(), "/h/c.md /h/b.md /h/a.md /h/ ");
  EXPECT_EQ(raw.rows("SELECT opened FROM home_order"), "1002");
}

TEST_F(HomeOrder, ARootOrderWithoutStampGetsOneOnTheNextOpen) {
  lib::set_fixed_clock(50);
  open("/a.md");
  RawDb raw;
  raw.exec(R"(INSERT INTO tree_order VALUES ('', '["/a.md"]'))");
  // The clock is set back on purpose. The new entry must still sort after the newest one, so it
  // gets 50 + 1 = 51, while the missing home stamp is filled with 50, which leaves the new entry
  // fresh.
  lib::set_fixed_clock(10);
  open("/b.md");
  EXPECT_EQ(raw.rows("SELECT opened FROM home_order"), "50");
  EXPECT_EQ(raw.rows("SELECT opened FROM entries WHERE path='/b.md'"), "51");
}

}  // namespace
}  // namespace kova::test
