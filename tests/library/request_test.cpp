// One request as one job on the real file: every kind, all or nothing, the earlier
// generation's recent list imported once, a data folder that cannot be used, a killed writer.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "framework/executor.h"
#include "i18n/i18n_message.h"
#include "library/library.h"
#include "library_fixture.h"

namespace kova::test {
namespace {

namespace fs = std::filesystem;
namespace lib = kova::library;
using Kind = lib::LibraryRequest::Kind;
using nlohmann::json;

// Runs the request at once on the calling thread, with no Library or executor between. Taking it
// by value lets a test write only the fields it needs in braces.
lib::RequestOutcome run(lib::LibraryRequest r) {
  return lib::run_request(std::move(r));
}

// The helpers are public because the setup lambdas of the import cases reach them through a
// Request&, and a test class derived from this one may not use protected members through a
// reference to its base.
class Request : public LibraryTest {
 public:
  // Replaces the whole file with exactly these bytes, so a case can hold broken JSON or hit a size
  // to the byte. The stream closes on return, so the text is on disk before a request reads it.
  void write_config(const std::string& text) {
    std::ofstream out(data_dir() / "config.json", std::ios::binary);
    out << text;
  }
  // Keeps the entries in the order given, which matters where stamps are equal: the import breaks
  // such ties by file order.
  void write_recent(const std::vector<json>& entries) {
    json list = json::array();
    for (const auto& e : entries) list.push_back(e);
    json root = json::object();
    root["recent"]["entries"] = std::move(list);
    write_config(root.dump());
  }
  // path and opened_at are json values so that a case can pass a wrong type, such as a number for
  // a path. A null opened_at leaves the key out altogether rather than writing null.
  static json item(const std::string& type, const json& path, const json& opened_at) {
    json j{{"entry_type", type}, {"path", path}};
    if (!opened_at.is_null()) j["opened_at"] = opened_at;
    return j;
  }
  // Refresh, expected to succeed; the warning's zh-CN text or "".
  std::string refresh() {
    auto out = run({.kind = Kind::Refresh});
    EXPECT_TRUE(out.ok()) << (out.failure ? out.failure->to_zh_cn_text() : "");
    if (!out.warning) return "";
    // Another kind of warning, such as the notice of a file set aside, fails here and so cannot
    // pass for an import warning.
    EXPECT_EQ(out.warning->key(), "home.legacyFailed");
    return out.warning->to_zh_cn_text();
  }
  // Reads the file itself rather than an outcome: 1 once the import is recorded as done, 0 while a
  // later Refresh should still try it.
  int64_t marker() {
    RawDb raw;
    return raw.count("SELECT count(*) FROM migrations WHERE name='legacy-recent-v1'");
  }
  // Documents (folder 0) come before folders (folder 1), newest first in each. Equal stamps fall
  // back to the path, so the expected text is the same on every run.
  std::string rows() {
    RawDb raw;
    return raw.rows("SELECT path, folder, opened FROM entries ORDER BY folder, opened DESC, path");
  }
};

// The steps share one file and build on each other: each row expects the whole state left by all
// steps up to it. A step added or moved changes the expectations of those after it.
TEST_F(Request, EveryKindRunsItsOperation) {
  struct Step {
    lib::LibraryRequest request;
    std::string entries;    // path|folder, by path then kind
    std::string favorites;  // path|folder
  };
  lib::set_fixed_clock(1000);
  const Step steps[] = {
      {{.kind = Kind::RecordOpened, .path = "/w/a.md"}, "/w/a.md|0", ""},
      {{.kind = Kind::AddFolderShortcut, .path = "/w"}, "/w|1\n/w/a.md|0", ""},
      {{.kind = Kind::RecordSaved, .path = "/w//b.md"}, "/w|1\n/w/a.md|0\n/w/b.md|0", ""},
      {{.kind = Kind::SetFolderFavorite, .path = "/w", .favorite = true},
       "/w|1\n/w/a.md|0\n/w/b.md|0",
       "/w|1"},
      {{.kind = Kind::SetDocumentFavorite, .path = "/w/a.md", .favorite = true},
       "/w|1\n/w/a.md|0\n/w/b.md|0",
       "/w|1\n/w/a.md|0"},
      {{.kind = Kind::SetDocumentFavorite, .path = "/w/a.md", .favorite = false},
       "/w|1\n/w/a.md|0\n/w/b.md|0",
       "/w|1"},
      {{.kind = Kind::RemapMovedPaths, .moves = {lib::PathMove{"/w", "/v"}}},
       "/v|1\n/v/a.md|0\n/v/b.md|0",
       "/v|1"},
      {{.kind = Kind::MoveInOrder,
        .order = {.parent = "/v", .visible = {"/v/a.md"}, .before = "/v/a.md", .item = "/v/b.md"}},
       "/v|1\n/v/a.md|0\n/v/b.md|0",
       "/v|1"},
      {{.kind = Kind::PruneFavorites, .path = "/v", .remove_all = true}, "/v|1\n/v/a.md|0\n/v/b.md|0", ""},
      {{.kind = Kind::RemoveEntry, .path = "/v", .folder = true}, "/v/a.md|0\n/v/b.md|0", ""},
      {{.kind = Kind::ClearRecentDocuments}, "", ""},
      {{.kind = Kind::AddFolderShortcut, .path = "/x"}, "/x|1", ""},
      {{.kind = Kind::ClearEntries}, "", ""},
      {{.kind = Kind::Refresh}, "", ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(static_cast<int>(s.request.kind));
    auto out = run(s.request);
    ASSERT_TRUE(out.ok()) << out.failure->to_zh_cn_text();
    EXPECT_FALSE(out.warning);
    RawDb raw;
    // Sorted by path, not by time, since every step runs at the same fixed clock. "/w" comes
    // before "/w/a.md" because a prefix sorts first.
    EXPECT_EQ(raw.rows("SELECT path, folder FROM entries ORDER BY path, folder"), s.entries);
    EXPECT_EQ(raw.rows("SELECT path, folder FROM favorites ORDER BY path"), s.favorites);
    // The outcome's snapshot is the state the request left.
    EXPECT_EQ(out.snapshot.recent.size() + out.snapshot.folders.size(),
              static_cast<size_t>(raw.count("SELECT count(*) FROM entries")));
    // The rows of entries do not show an order, so this step is checked on the snapshot. b.md is
    // not among the visible children the request names, yet placing it before a.md gives b.md,
    // a.md.
    if (s.request.kind == Kind::MoveInOrder) {
      EXPECT_EQ(out.snapshot.order().at("/v"), (std::vector<fs::path>{"/v/b.md", "/v/a.md"}));
    }
  }
  // A path with no key: the key message itself, or app.raw holding its text for the kinds
  // that take stored paths.
  const std::string bad = "/" + std::string(9000, 'x');
  // The path is 9001 bytes long. RecordOpened reports the key's own message, while RemoveEntry
  // below carries the same reason as plain text under app.raw.
  auto opened = run({.kind = Kind::RecordOpened, .path = bad});
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.failure->key(), "home.pathTooLong");
  auto removed = run({.kind = Kind::RemoveEntry, .path = bad});
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.failure->key(), "app.raw");
  EXPECT_EQ(removed.failure->to_zh_cn_text(), "文件路径过长，未加入主页记录。");
}

TEST_F(Request, AFailingOperationLeavesNoneOfItsChanges) {
  lib::set_fixed_clock(5000);
  ASSERT_TRUE(run({.kind = Kind::RecordOpened, .path = "/h/a.md"}).ok());
  ASSERT_TRUE(run({.kind = Kind::RecordOpened, .path = "/h/b.md"}).ok());
  {
    RawDb raw;
    // A trigger can only be made on a table that exists; the two requests above have already made
    // the file with its tables. It refuses the stamp, the second of the two writes in the move.
    raw.exec(
        "CREATE TRIGGER no_stamp BEFORE INSERT ON home_order BEGIN SELECT RAISE(ABORT, 'stamp refused'); "
        "END");
  }
  // The home root's move writes its order first, then fails at the stamp.
  auto out = run({.kind = Kind::MoveInOrder, .order = {.before = "/h/b.md", .item = "/h/a.md"}});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.failure->key(), "app.raw");
  // The text given to RAISE reaches the reader through app.raw, which shows that the request
  // failed at the trigger and not earlier.
  EXPECT_NE(out.failure->to_zh_cn_text().find("stamp refused"), std::string::npos);
  RawDb raw;
  // The order rows were written before the stamp was refused, so an empty table here means they
  // were rolled back with it. If the two writes were committed apart, tree_order would keep its
  // rows.
  EXPECT_EQ(raw.count("SELECT count(*) FROM tree_order"), 0);
  EXPECT_EQ(raw.count("SELECT count(*) FROM home_order"), 0);
  raw.exec("DROP TRIGGER no_stamp");
}

TEST_F(Request, AFailedVacuumAfterTheCommitIsLoggedAndTheOutcomeStands) {
  // The hook gets the request's own connection, the only place where an authorizer can act on its
  // statements.
  lib::set_bookkeeping_hook([](sqlite3* db) {
    sqlite3_set_authorizer(
        db,
        [](void*, int action, const char* a, const char*, const char*, const char*) {
          return action == SQLITE_PRAGMA && a && std::string(a) == "incremental_vacuum" ? SQLITE_DENY
                                                                                        : SQLITE_OK;
        },
        nullptr);
  });
  ::testing::internal::CaptureStderr();
  auto out = run({.kind = Kind::RecordOpened, .path = "/v/a.md"});
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(out.ok()) << out.failure->to_zh_cn_text();
  ASSERT_EQ(out.snapshot.recent.size(), 1u);
  EXPECT_EQ(out.snapshot.recent[0].path, "/v/a.md");
  // rfind with position 0 matches only at the start, so this asks that the log begins with the tag
  // and leaves the wording after it open.
  EXPECT_EQ(err.rfind("[Home] ", 0), 0u) << err;
  RawDb raw;
  EXPECT_EQ(raw.rows("SELECT path FROM entries"), "/v/a.md");
}

TEST_F(Request, AnUnusableDataFolderWritesNothing) {
  TempDir dir;
  const fs::path file = dir.write("plain-file", "x");
  const char* saved = getenv("KOVA_DATA_DIR");
  // Copied into a string because the pointer from getenv may no longer be valid once setenv
  // changes the same variable.
  const std::string keep = saved ? saved : "";
  // The data folder would be inside a file: it cannot be made.
  setenv("KOVA_DATA_DIR", (file / "data").c_str(), 1);
  // One kind that reads, one that adds and one that clears: each has to stop at the folder, before
  // its own work begins.
  for (Kind kind : {Kind::Refresh, Kind::RecordOpened, Kind::ClearEntries}) {
    auto out = run({.kind = kind, .path = "/a.md"});
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.failure->key(), "app.raw");
  }
  setenv("KOVA_DATA_DIR", keep.c_str(), 1);
  // Still the one byte written above: no request replaced the file that stands in the way.
  EXPECT_EQ(fs::file_size(file), 1u);
}

TEST_F(Request, TheLegacyRecentListIsImportedOnce) {
  // setup runs on emptied tables with no config.json. The remaining fields describe the state
  // after the first Refresh only; what the second one does follows from marked.
  struct Case {
    const char* name;
    std::function<void(Request&)> setup;
    std::string warning;  // "" none
    bool marked;
    std::string rows;  // path|folder|opened, documents newest first, then folders
  };
  // The two size cases sit on either side of the limit. The JSON around the filler takes 8 bytes,
  // so 16 MiB - 8 letters make a file of exactly 16 MiB, which is read, and 16 MiB - 7 make it one
  // byte too long.
  const Case cases[] = {
      {"no config.json: the marker only", [](Request&) {}, "", true, ""},
      {"no recent key", [](Request& t) { t.write_config(R"({"app":{}})"); }, "", true, ""},
      {"entries not an array", [](Request& t) { t.write_config(R"({"recent":{"entries":{"a":1}}})"); }, "",
       true, ""},
      {"invalid JSON", [](Request& t) { t.write_config("{\"recent\":"); },
       "旧版最近记录导入失败，原记录已保留：旧版配置无效：", false, ""},
      {"over 16 MiB",
       [](Request& t) { t.write_config("{\"x\":\"" + std::string(16 * 1024 * 1024 - 7, 'a') + "\"}"); },
       "旧版最近记录导入失败，原记录已保留：旧版配置超过 16 MiB，原记录已保留", false, ""},
      {"stamps in milliseconds, the rest read as 0",
       [](Request& t) {
         // Stamps are seconds in the file and milliseconds in the table: 1700000000 becomes
         // 1700000000000. 9223372036854775 is the largest that still fits in 64 signed bits after
         // the factor of 1000; one more, or the largest unsigned value, is held at
         // 9223372036854775807. A missing, negative, fractional or text stamp gives 0, and the
         // item is still imported.
         t.write_recent({item("file", "/s/a.md", 1700000000), item("file", "/s/none.md", nullptr),
                         item("file", "/s/neg.md", -5), item("file", "/s/frac.md", 1.5),
                         item("file", "/s/text.md", "9"),
                         item("folder", "/s/huge", json(uint64_t{18446744073709551615ULL})),
                         item("folder", "/s/over", int64_t{9223372036854776}),
                         item("folder", "/s/edge", int64_t{9223372036854775})});
       },
       "", true,
       "/s/a.md|0|1700000000000\n/s/frac.md|0|0\n/s/neg.md|0|0\n/s/none.md|0|0\n/s/text.md|0|0\n"
       "/s/huge|1|9223372036854775807\n/s/over|1|9223372036854775807\n/s/edge|1|9223372036854775000"},
      {"skipped items",
       [](Request& t) {
         // Passed over in turn: a relative path, a path that is a number, an unknown type, no
         // path, an item that is no object, and a path of 8193 bytes. None of them causes a
         // warning or stops the import from being marked as done.
         t.write_recent({item("file", "notes/a.md", 5), item("file", 42, 5), item("link", "/k/x.md", 5),
                         json{{"entry_type", "file"}}, json("not an object"), item("file", "/k/kept.md", 3),
                         item("file", "/" + std::string(8192, 'p'), 2)});
       },
       "", true, "/k/kept.md|0|3000"},
      {"one path twice, and as file and folder",
       [](Request& t) {
         // "/d//a.md" and "/d/a.md" have the same key, so they become one document with the stamp
         // 20, stored as 20000. The folder of that path keeps a row of its own, since a row is
         // identified by path and kind together.
         t.write_recent(
             {item("file", "/d/a.md", 10), item("file", "/d//a.md", 20), item("folder", "/d/a.md", 5)});
       },
       "", true, "/d/a.md|0|20000\n/d/a.md|1|5000"},
      {"exactly 16 MiB is read",
       [](Request& t) { t.write_config("{\"x\":\"" + std::string(16 * 1024 * 1024 - 8, 'a') + "\"}"); }, "",
       true, ""},
      {"a row that cannot be written fails the whole import",
       [](Request& t) {
         // Only /bad.md is refused. /ok.md could be written, but the case expects no rows at all,
         // so it has to be undone too.
         RawDb raw;
         raw.exec(
             "CREATE TRIGGER refuse BEFORE INSERT ON entries WHEN NEW.path='/bad.md' BEGIN "
             "SELECT RAISE(ABORT, 'row refused'); END");
         t.write_recent({item("file", "/ok.md", 9), item("file", "/bad.md", 8)});
       },
       "旧版最近记录导入失败，原记录已保留：row refused", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      RawDb raw;
      // The first case may find a file without these tables, and both the deletes below and the
      // trigger of the last case need them.
      raw.exec("CREATE TABLE IF NOT EXISTS migrations (name TEXT PRIMARY KEY)");
      raw.exec(
          "CREATE TABLE IF NOT EXISTS entries (path TEXT NOT NULL, folder INTEGER NOT NULL, opened INTEGER "
          "NOT NULL, PRIMARY KEY(path, folder))");
      // Without this, the marker left by one case would keep the next from reading its config.json
      // at all.
      raw.exec("DELETE FROM migrations");
      raw.exec("DELETE FROM entries");
    }
    fs::remove(data_dir() / "config.json");
    c.setup(*this);
    const std::string warning = refresh();
    {
      RawDb raw;
      // Dropped before the second Refresh, so that what it does depends on the marker alone.
      raw.exec("DROP TRIGGER IF EXISTS refuse");
    }
    if (c.warning.empty()) {
      EXPECT_EQ(warning, "");
    } else {
      // Only the start is compared, because the invalid JSON case has the parser's details after
      // the last colon.
      EXPECT_EQ(warning.rfind(c.warning, 0), 0u) << warning;
    }
    EXPECT_EQ(marker(), c.marked ? 1 : 0);
    EXPECT_EQ(rows(), c.rows);
    // Unmarked, the next Refresh tries again; marked, it never reads the file again.
    write_recent({item("file", "/again.md", 1)});
    const std::string second = refresh();
    // Empty either way: an unmarked import now finds a good list, and a marked one does not look
    // at it. The count of /again.md below tells the two apart.
    EXPECT_EQ(second, "");
    EXPECT_EQ(marker(), 1);
    RawDb raw;
    EXPECT_EQ(raw.count("SELECT count(*) FROM entries WHERE path='/again.md'"), c.marked ? 0 : 1);
  }
}

// The home screen tells a bad earlier config.json in the reader's language, never in a reader
// library's words; the import is tried again at the next refresh.
TEST_F(Request, ABadLegacyConfigIsToldInTheInterfaceLanguage) {
  const std::string prefix = "Could not import legacy recent history. The original records were kept: ";
  // The text is 10 characters long and breaks off where a value is due, so the error is placed at
  // column 11, just past the end.
  write_config("{\"recent\":");
  auto out = run({.kind = Kind::Refresh});
  ASSERT_TRUE(out.warning.has_value());
  EXPECT_EQ(i18n_message::render(*out.warning, "en-US"),
            prefix + "The earlier settings file is not valid JSON (line 1, column 11)");
  EXPECT_EQ(marker(), 0);
  std::filesystem::remove(data_dir() / "config.json");
  // mkfifo fails on a name that is taken, hence the removal before it. Opening a FIFO for reading
  // normally waits for a writer, and there is none here, so the import has to notice the file type
  // without such an open or this test hangs.
  ASSERT_EQ(mkfifo((data_dir() / "config.json").c_str(), 0600), 0);
  out = run({.kind = Kind::Refresh});
  ASSERT_TRUE(out.warning.has_value());
  EXPECT_EQ(i18n_message::render(*out.warning, "en-US"), prefix + "The earlier settings file is not a regular file");
  std::filesystem::remove(data_dir() / "config.json");
}

TEST_F(Request, TheLegacyLimitsCountBeforeInserting) {
  std::vector<json> files;
  // i % 125 gives each stamp from 1000 to 1124 to exactly two files, so the limit of 200 has to
  // choose among ties.
  for (int i = 0; i < 250; ++i)
    files.push_back(item("file", "/old/f" + std::to_string(i) + ".md", 1000 + i % 125));
  for (int i = 0; i < 70; ++i) files.push_back(item("folder", "/old/d" + std::to_string(i), 100 + i));
  // Already stored and listed: keeps its own stamp, still takes one of the 200 places.
  ASSERT_TRUE(run({.kind = Kind::RecordOpened, .path = "/old/f249.md"}).ok());
  RawDb raw;
  const int64_t own = raw.count("SELECT opened FROM entries WHERE path='/old/f249.md'");
  // Clears the marker in case the request above has set it; otherwise the Refresh below would skip
  // the list.
  raw.exec("DELETE FROM migrations");
  write_recent(files);
  EXPECT_EQ(refresh(), "");
  // f249 would rank among the newest 200 by its listed stamp of 1124, so it and 199 imported files
  // make up the 200.
  EXPECT_EQ(raw.count("SELECT count(*) FROM entries WHERE folder=0"), 200);
  EXPECT_EQ(raw.count("SELECT count(*) FROM entries WHERE folder=1"), 64);
  // The stored stamp wins over the one in the list: importing the path again must not change when
  // it was last opened.
  EXPECT_EQ(raw.count("SELECT opened FROM entries WHERE path='/old/f249.md'"), own);
  // Equal opened_at keep file order: f0..f124 and f125..f249 pair up; the 200 newest are the
  // stamps 1025..1124 of both halves.
  EXPECT_EQ(
      raw.count("SELECT count(*) FROM entries WHERE folder=0 AND path<>'/old/f249.md' AND opened<1025000"),
      0);
  // The folders have stamps 100 to 169. Keeping 64 of 70 leaves out the six oldest, 100 to 105, so
  // the lowest one stored is 106, as 106000.
  EXPECT_EQ(raw.count("SELECT count(*) FROM entries WHERE folder=1 AND opened<106000"), 0);
}

TEST_F(Request, NewerStoredDocumentsTrimTheImportedOnesAgain) {
  // In milliseconds, well past the legacy stamp below, which becomes 1700000000000. The 200
  // documents therefore fill every place with newer rows.
  lib::set_fixed_clock(9'000'000'000'000);
  for (int i = 0; i < 200; ++i)
    ASSERT_TRUE(run({.kind = Kind::RecordOpened, .path = "/new/" + std::to_string(i)}).ok());
  RawDb raw;
  raw.exec("DELETE FROM migrations");
  write_recent({item("file", "/legacy/a.md", 1700000000), item("folder", "/legacy", 1700000000)});
  EXPECT_EQ(refresh(), "");
  EXPECT_EQ(raw.count("SELECT count(*) FROM entries WHERE folder=0"), 200);
  // The imported document is the oldest of 201 and is trimmed. The folder stays, because folders
  // are counted against a limit of their own.
  EXPECT_EQ(raw.count("SELECT count(*) FROM entries WHERE path='/legacy/a.md'"), 0);
  EXPECT_EQ(raw.count("SELECT count(*) FROM entries WHERE path='/legacy' AND folder=1"), 1);
  // The import counts as done even though its document did not last, so it is not repeated at each
  // Refresh.
  EXPECT_EQ(marker(), 1);
}

TEST_F(Request, ARefreshThatFailsAlsoLosesTheImport) {
  write_recent({item("file", "/l/a.md", 7)});
  {
    RawDb raw;
    // No request has run yet in this test, so the table is made by hand to hold the bad row before
    // the first one.
    raw.exec(
        "CREATE TABLE IF NOT EXISTS entries (path TEXT NOT NULL, folder INTEGER NOT NULL, opened INTEGER "
        "NOT NULL, PRIMARY KEY(path, folder))");
    // A stored path that has no key: normalisation fails.
    raw.exec("INSERT INTO entries VALUES (CAST(X'2F6261FF' AS TEXT), 0, 1)");
  }
  auto out = run({.kind = Kind::Refresh});
  ASSERT_FALSE(out.ok());
  // A failure, not a warning: a list that cannot be imported lets the Refresh succeed, but a
  // stored row that cannot be normalised fails the whole request, and the import is undone with
  // it.
  EXPECT_EQ(out.failure->key(), "home.pathEncoding");
  EXPECT_EQ(marker(), 0);
  RawDb raw;
  EXPECT_EQ(raw.count("SELECT count(*) FROM entries WHERE path='/l/a.md'"), 0);
  // With the bad row gone, the same config.json is imported after all, because the failed attempt
  // left no marker.
  raw.exec("DELETE FROM entries");
  EXPECT_EQ(refresh(), "");
  EXPECT_EQ(marker(), 1);
  EXPECT_EQ(raw.count("SELECT count(*) FROM entries WHERE path='/l/a.md'"), 1);
}

// A writer killed mid-request: the file stays sound and holds all or none of the request.
TEST_F(Request, AKilledWriterLeavesAllOrNone) {
  // Makes the tables that the trigger below needs. It also marks the import as done, so the marker
  // is deleted again for the child to have work.
  ASSERT_TRUE(run({.kind = Kind::Refresh}).ok());
  {
    // Kept in a block of its own so that it ends before the fork: an SQLite connection must not be
    // carried into a child process.
    RawDb raw;
    raw.exec("DELETE FROM migrations");
    // Each row takes a while, so the kill lands inside the request.
    raw.exec(
        "CREATE TRIGGER slow AFTER INSERT ON entries BEGIN SELECT count(*) FROM (WITH RECURSIVE c(x) AS "
        "(SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<300000) SELECT x FROM c); END");
  }
  std::vector<json> files;
  for (int i = 0; i < 100; ++i) files.push_back(item("file", "/k/" + std::to_string(i) + ".md", 10 + i));
  write_recent(files);
  // The child writes one byte when it starts, so the parent's wait is counted from there and not
  // from the fork.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    (void)!write(ready[1], "x", 1);
    auto out = lib::run_request({.kind = Kind::Refresh});
    // _exit skips the test framework's teardown and the flushing of output buffers copied from the
    // parent, which must happen once, in the parent.
    _exit(out.ok() ? 0 : 3);
  }
  // While the parent held a write end, read would wait forever if the child died before sending
  // its byte. With it closed, read returns 0 and the assertion fails instead.
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  usleep(300 * 1000);
  // Harmless if the child has already finished: it keeps its process id until waitpid collects it,
  // so no other process can be hit.
  kill(child, SIGKILL);
  int status = 0;
  // Waits until the child is really gone, and its file locks with it, before the file is opened
  // again.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  RawDb raw;
  EXPECT_EQ(raw.rows("PRAGMA integrity_check"), "ok");
  const int64_t imported = raw.count("SELECT count(*) FROM entries");
  const int64_t marked = raw.count("SELECT count(*) FROM migrations WHERE name='legacy-recent-v1'");
  RecordProperty("killed", WIFSIGNALED(status) ? "yes" : "no");
  // The machine's speed decides which branch runs. The rows and the marker are checked together,
  // since either one without the other would mean half a request.
  if (WIFSIGNALED(status)) {
    EXPECT_EQ(imported, 0);
    EXPECT_EQ(marked, 0);
  } else {
    EXPECT_EQ(imported, 100);
    EXPECT_EQ(marked, 1);
  }
  raw.exec("DROP TRIGGER slow");
  // The next Refresh imports the whole list.
  EXPECT_EQ(refresh(), "");
  // Holds on both paths: after a kill the whole list is imported now, and after a finished child
  // the rows are there already and the marker prevents a second import.
  EXPECT_EQ(raw.count("SELECT count(*) FROM entries"), 100);
}

// A folder where the library file belongs is moved aside as a damaged file is, with what it
// holds, and the request works on a new file; the notice says what was found and where it went.
TEST_F(Request, AFolderInThePlaceOfTheFileIsSetAsideAndANewLibraryStarts) {
  const fs::path file = data_dir() / lib::kDatabaseName;
  fs::create_directories(file);
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // folder is moved.
  std::ofstream(file / "kept.txt") << "mine";
  auto out = run({.kind = Kind::RecordOpened, .path = "/n/a.md"});
  ASSERT_TRUE(out.ok()) << out.failure->to_zh_cn_text();
  // Both are dereferenced below, so the test must stop here if either is missing.
  ASSERT_TRUE(out.warning && out.set_aside);
  EXPECT_EQ(out.warning->key(), "home.setAsideFolder");
  EXPECT_EQ(out.set_aside->parent_path(), data_dir());
  EXPECT_EQ(out.set_aside->filename().native().rfind(std::string(lib::kDatabaseName) + ".damaged-", 0), 0u);
  EXPECT_TRUE(fs::is_regular_file(*out.set_aside / "kept.txt")) << "the folder is kept with its content";
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_NE(i18n_message::render(*out.warning, "en-US").find(out.set_aside->native()), std::string::npos);
  RawDb raw;
  // The request that met the folder is itself carried out on the new file; the caller does not
  // have to send it again.
  EXPECT_EQ(raw.rows("SELECT path FROM entries"), "/n/a.md");
  // The next request needs no recovery.
  auto next = run({.kind = Kind::RecordOpened, .path = "/n/b.md"});
  EXPECT_TRUE(next.ok() && !next.warning);
}

// Another connection holds the file under an exclusive lock past the busy window: the list
// stays as it was with a notice naming the file, and fills by itself once the lock ends.
TEST_F(Request, ALockHeldByAnotherConnectionIsTriedAgainWhenItEnds) {
  ASSERT_TRUE(run({.kind = Kind::RecordOpened, .path = "/n/a.md"}).ok());
  framework::ManualExecutor pool, fg;
  // The real run_request under manual executors: the file and its lock are real, while the order
  // of jobs and the timer stay in the test's hand.
  lib::Library library(lib::run_request, pool, fg);
  // Runs what is due; the retry waiting on the timer is not due until the clock moves.
  auto settle = [&] {
    // The first pass finds the pool empty, and the foreground then starts the drain, which posts
    // the job. Later passes run the job and apply its outcome, until the foreground has run
    // nothing and the pool is empty. The foreground call stands first in the condition so that it
    // is made on every pass.
    do {
      pool.run_until_idle();
    } while (fg.run_until_idle() > 0 || pool.pending() > 0);
  };
  // Held by pointer so that the connection can be ended in the middle of the test.
  auto other = std::make_unique<RawDb>();
  // EXCLUSIVE takes the lock right away, where a plain BEGIN would wait for the first statement
  // that needs one.
  other->exec("BEGIN EXCLUSIVE");
  library.enqueue_request({.kind = Kind::Refresh});
  ::testing::internal::CaptureStderr();
  settle();  // waits out the busy window
  (void)::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(library.message());
  EXPECT_EQ(library.message()->key(), "home.failed");
  const std::string shown = i18n_message::render(*library.message(), "en-US");
  EXPECT_NE(shown.find((data_dir() / lib::kDatabaseName).native() + " is in use by another program"), std::string::npos)
      << shown;
  // The file does hold /n/a.md, but this library has not yet read it, so the snapshot it began
  // with still stands.
  EXPECT_TRUE(library.snapshot()->recent.empty());
  other->exec("COMMIT");
  other.reset();
  // The retry comes on the timer, not before.
  fg.run_until_idle();
  // The lock is already gone, so an empty pool shows that the retry hangs on the clock and not on
  // the lock's end.
  EXPECT_EQ(pool.pending(), 0u);
  // Moves the clock by the full delay, which makes the retry due. It runs without a new request
  // being queued by the test.
  fg.advance(framework::Millis(lib::kBusyMillis));
  settle();
  ASSERT_EQ(library.snapshot()->recent.size(), 1u);
  EXPECT_EQ(library.snapshot()->recent[0].path, "/n/a.md");
  EXPECT_FALSE(library.message());
}

}  // namespace
}  // namespace kova::test
