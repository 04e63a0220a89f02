/*
 * Opens the library's SQLite database and keeps its lists of recent documents, folder shortcuts
 * and favourites. Paths are turned into keys before they are written, so different spellings of
 * one path meet in one row. Order in the lists comes from millisecond stamps, which
 * next_opened_stamp pushes past those already stored. The functions that take a Db start no
 * transaction of their own, except migrate_favorites, so a caller that needs several statements to
 * succeed or fail together must supply one. run_in_request does that: it opens, migrates, begins,
 * runs the caller's operation, cleans up, reads a snapshot and commits.
 */
#include "library/store.h"

#include <atomic>
#include <chrono>
#include <limits>
#include <system_error>
#include <utility>

#include "app/settings.h"
#include "common/path_form.h"
#include "common/utf8_char.h"
#include "library/store_sql.h"

namespace kova::library {

namespace fs = std::filesystem;

namespace {

// A negative cache_size is in KiB, so the page cache is held to about 128 KiB; memory mapping is
// off and temporary tables go to disk.
constexpr const char* kStorePragmas = "PRAGMA cache_size=-128; PRAGMA mmap_size=0; PRAGMA temp_store=FILE;";
// `entries` is keyed by path and folder together, so one path can be both a recent document and a
// shortcut, while `favorites` holds one row per path. IF NOT EXISTS leaves an older `favorites`
// table as it is, which is why migrate_favorites has to add the folder column separately.
constexpr const char* kStoreSchema =
    "CREATE TABLE IF NOT EXISTS entries (path TEXT NOT NULL, folder INTEGER NOT NULL, opened INTEGER NOT "
    "NULL, "
    "PRIMARY KEY(path, folder));\n"
    "         CREATE TABLE IF NOT EXISTS favorites (path TEXT PRIMARY KEY, added INTEGER NOT NULL, folder "
    "INTEGER "
    "NOT NULL DEFAULT 0);\n"
    "         CREATE TABLE IF NOT EXISTS thumbnails (path TEXT PRIMARY KEY, fingerprint TEXT NOT NULL, png "
    "BLOB NOT "
    "NULL, touched INTEGER NOT NULL);\n"
    "         CREATE TABLE IF NOT EXISTS migrations (name TEXT PRIMARY KEY);\n"
    "         CREATE TABLE IF NOT EXISTS tree_order (parent TEXT PRIMARY KEY, paths TEXT NOT NULL);\n"
    "         CREATE TABLE IF NOT EXISTS home_order (id INTEGER PRIMARY KEY CHECK (id=1), opened INTEGER NOT "
    "NULL)";

constexpr const char* kUpsertOpened =
    "INSERT INTO entries(path,folder,opened) VALUES (?1,0,?2) ON CONFLICT(path,folder) DO UPDATE SET "
    "opened=excluded.opened";
// Keeps the ?1 newest documents. On equal stamps the path decides, in the same order as
// list_entries, so the rows dropped are those that would be listed last.
constexpr const char* kTrimRecent =
    "DELETE FROM entries WHERE folder=0 AND path NOT IN (SELECT path FROM entries WHERE folder=0 ORDER BY "
    "opened "
    "DESC,path LIMIT ?1)";
// When the key already has a row, the later stamp wins: merging 50 into a row with 70 leaves 70.
constexpr const char* kMergeEntry =
    "INSERT INTO entries(path,folder,opened) VALUES (?1,?2,?3) ON CONFLICT(path,folder) DO UPDATE SET "
    "opened=MAX(opened,excluded.opened)";
// The WHERE makes adding the same favourite again a no-op, so it keeps its `added` time and its
// place in the list. Only a change of kind rewrites the row.
constexpr const char* kAddFavorite =
    "INSERT INTO favorites(path,added,folder) VALUES (?1,?2,?3)\n"
    "             ON CONFLICT(path) DO UPDATE SET added=excluded.added,folder=excluded.folder WHERE "
    "folder<>excluded.folder";

std::atomic<bool> g_clock_fixed{false};
std::atomic<int64_t> g_clock_value{0};

}  // namespace

// ---- the file ----

LibResult<Connection> open_database() {
  return open_database(nullptr);
}

LibResult<Connection> open_database(int* code) {
  // Reset first, so the folder failures below, which return before SQLite is involved, leave
  // SQLITE_OK behind.
  if (code) *code = SQLITE_OK;
  const auto config = settings::config_path();
  if (!config || !config->has_parent_path()) return LocalizedMessage::make("home.dataDirectory");
  std::error_code ec;
  // A relative data folder is taken from the current folder, once, so the name SQLite sees is
  // always a plain absolute file path.
  const fs::path folder = fs::absolute(config->parent_path(), ec);
  if (ec) return LocalizedMessage::raw(LocalizedMessage::io_error_text(ec));
  fs::create_directories(folder, ec);
  if (ec) return LocalizedMessage::raw(LocalizedMessage::io_error_text(ec));
  const fs::path file = folder / kDatabaseName;
  std::error_code probe;
  // Must be asked before Db::open, which creates the file and would make every database look old.
  const bool existed = fs::exists(file, probe) && !probe;
  const std::string& name = file.native();
  // SQLite takes file names as C strings, so an embedded NUL would cut the name short and point at
  // a different file.
  if (name.find('\0') != std::string::npos) return LocalizedMessage::raw("path contains a NUL byte");
  // No URI names: a data folder called "file:x?vfs=..." is an ordinary folder here.
  auto opened = Db::open(name, "app.raw", false);
  if (!opened) {
    if (code) *code = SQLITE_CANTOPEN;
    return sql::failure(opened.error());
  }
  Connection db(*opened);
  // Reads the result code while the connection is still alive; `db` is destroyed when the caller
  // returns.
  auto failed = [&](LibResult<void> r) {
    if (code) *code = db->last_code();
    return std::move(r).error();
  };
  sqlite3_busy_timeout(db->handle(), kBusyMillis);
  if (auto r = sql::exec(*db, kStorePragmas); !r) return failed(std::move(r));
  if (!existed) {
    // SQLite takes up this setting without a full VACUUM only while the database has no tables, so
    // it has to come before the schema.
    if (auto r = sql::exec(*db, "PRAGMA auto_vacuum=INCREMENTAL;"); !r) return failed(std::move(r));
  }
  if (auto r = sql::exec(*db, kStoreSchema); !r) return failed(std::move(r));
  return db;
}

LibResult<fs::path> database_file() {
  const auto config = settings::config_path();
  if (!config || !config->has_parent_path()) return LocalizedMessage::make("home.dataDirectory");
  std::error_code ec;
  const fs::path folder = fs::absolute(config->parent_path(), ec);
  if (ec) return LocalizedMessage::raw(LocalizedMessage::io_error_text(ec));
  return folder / kDatabaseName;
}

// Neither the schema nor the migration runs here, so the tables are whatever the file already
// holds. On a file without `favorites.folder`, list_favorites fails.
LibResult<Connection> open_database_read_only() {
  auto file = database_file();
  if (!file) return std::move(file).error();
  if (file->native().find('\0') != std::string::npos) return LocalizedMessage::raw("path contains a NUL byte");
  auto opened = Db::open(file->native(), "app.raw", false, true);
  if (!opened) return sql::failure(opened.error());
  Connection db(*opened);
  sqlite3_busy_timeout(db->handle(), kBusyMillis);
  if (auto r = sql::exec(*db, kStorePragmas); !r) return std::move(r).error();
  return db;
}

LibResult<bool> favorites_folder_column_exists(Db& db) {
  auto r = sql::scalar(db, "SELECT EXISTS(SELECT 1 FROM pragma_table_info('favorites') WHERE name='folder')");
  if (!r) return std::move(r).error();
  return r->value_or(0) != 0;
}

LibResult<void> add_favorites_folder_column(Db& db) {
  return sql::run(db, "ALTER TABLE favorites ADD COLUMN folder INTEGER NOT NULL DEFAULT 0");
}

// The first check takes no write lock, so the usual case of an up-to-date table stays cheap. If
// the column is missing, the caller must not have a transaction open, because SQLite does not nest
// BEGIN.
LibResult<void> migrate_favorites(Db& db) {
  auto present = favorites_folder_column_exists(db);
  if (!present) return std::move(present).error();
  if (*present) return {};
  if (auto r = sql::exec(db, "BEGIN IMMEDIATE"); !r) return r;
  // Another process may have added it while this one waited for the write lock.
  LibResult<void> done;
  auto again = favorites_folder_column_exists(db);
  if (!again) {
    done = std::move(again).error();
  } else if (!*again) {
    done = add_favorites_folder_column(db);
  }
  // Also reached when the second check finds the column in place; the commit then just ends the
  // transaction and frees the lock.
  if (done) done = sql::exec(db, "COMMIT");
  // Some errors make SQLite roll back by itself. Autocommit is then on again and another ROLLBACK
  // would fail, so it is sent only while a transaction is open. `done` keeps the first error.
  if (!done && !sqlite3_get_autocommit(db.handle())) (void)db.exec("ROLLBACK");
  return done;
}

LibResult<std::string> path_key(const fs::path& path) {
  return path_key_of_text(path.native());
}

// Both checks apply to the normalised text, not the input. The limit counts bytes, not characters:
// 8192 pass, 8193 do not.
LibResult<std::string> path_key_of_text(std::string_view path) {
  std::string key = path_form::normal(path);
  if (!utf8::is_valid(key)) return LocalizedMessage::make("home.pathEncoding");
  if (key.size() > kPathKeyLimit) return LocalizedMessage::make("home.pathTooLong");
  return key;
}

BasicResult<std::string, std::string> path_key_text(const fs::path& path) {
  auto key = path_key(path);
  // Value and error are both std::string, so the alternative has to be picked by index: 1 is the
  // failure, 0 the key.
  if (!key) return BasicResult<std::string, std::string>(std::in_place_index<1>, key.error().to_zh_cn_text());
  return BasicResult<std::string, std::string>(std::in_place_index<0>, std::move(key).value());
}

// Splits the time into whole seconds and a remainder, so 12.345 s becomes 12 * 1000 + 345 = 12345.
// Results too large for int64_t stop at its maximum instead of overflowing.
int64_t now_millis() {
  if (g_clock_fixed.load()) return g_clock_value.load();
  using namespace std::chrono;
  const auto since = system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  const auto secs = duration_cast<seconds>(since);
  const int64_t whole = secs.count();
  const int64_t frac = duration_cast<milliseconds>(since - secs).count();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // Checked before the multiplication, since signed overflow is undefined behaviour.
  if (whole >= kMax / 1000) return kMax;
  const int64_t ms = whole * 1000;
  if (ms >= kMax - frac) return kMax;
  return ms + frac;
}

void set_fixed_clock(std::optional<int64_t> millis) {
  // The value is stored before the flag, so a reader that sees the flag go up finds the new value.
  // nullopt hands now_millis back to the system clock.
  g_clock_value.store(millis.value_or(0));
  g_clock_fixed.store(millis.has_value());
}

// ---- recent documents and folder shortcuts ----

LibResult<int64_t> next_opened_stamp(Db& db) {
  int64_t largest = 0;
  std::optional<int64_t> home;
  {
    // An aggregate without GROUP BY yields one row even for an empty table, and COALESCE turns its
    // null maximum into 0. The block ends the statement before the insert below.
    auto s = db.prepare(
        "SELECT COALESCE(MAX(opened), 0), (SELECT opened FROM home_order WHERE id=1) FROM entries");
    if (!s) return sql::failure(s.error());
    auto row = s->step();
    if (!row) return sql::failure(row.error());
    if (*row) {
      largest = s->i64(0);
      if (!s->is_null(1)) home = s->i64(1);
    }
  }
  // `home` stays empty even after the insert, but the new row holds `largest`, which the base
  // takes into account anyway.
  if (!home) {
    // A saved home root order without its stamp: everything so far counts as placed by it.
    if (auto r =
            sql::run(db,
                     "INSERT INTO home_order(id,opened) SELECT 1,?1 WHERE EXISTS(SELECT 1 FROM tree_order "
                     "WHERE parent='')",
                     largest);
        !r)
      return std::move(r).error();
  }
  int64_t base = home.value_or(0);
  if (largest > base) base = largest;
  // At the int64_t maximum the stamp stays put rather than overflow, so from there on new stamps
  // tie.
  if (base < std::numeric_limits<int64_t>::max()) ++base;
  return std::max(base, now_millis());
}

// Opening a known document moves it to the top, because the upsert replaces its stamp with the
// highest one. The trim afterwards keeps the table at 200 documents.
LibResult<void> record_opened(Db& db, const fs::path& path) {
  auto key = path_key(path);
  if (!key) return std::move(key).error();
  auto stamp = next_opened_stamp(db);
  if (!stamp) return std::move(stamp).error();
  if (auto r = sql::run(db, kUpsertOpened, *key, *stamp); !r) return r;
  return sql::run(db, kTrimRecent, kRecentLimit);
}

LibResult<void> record_saved(Db& db, const fs::path& path) {
  auto key = path_key(path);
  if (!key) return std::move(key).error();
  // OR IGNORE leaves a known document's stamp alone, so saving does not reorder the list. A new
  // one gets the plain clock time, not a stamp raised above the others, so it can land below
  // existing rows and even be trimmed at once.
  if (auto r = sql::run(db, "INSERT OR IGNORE INTO entries(path,folder,opened) VALUES (?1,0,?2)", *key,
                        now_millis());
      !r)
    return r;
  // The preview stored for this path is dropped with each save, so it cannot outlive the content
  // it was made from.
  if (auto r = sql::run(db, "DELETE FROM thumbnails WHERE path=?1", *key); !r) return r;
  return sql::run(db, kTrimRecent, kRecentLimit);
}

LibResult<void> add_folder_shortcut(Db& db, const fs::path& path) {
  auto key = path_key(path);
  if (!key) return std::move(key).error();
  // The path itself is left out of the count, so refreshing an existing shortcut works even when
  // the list is full. With 63 others the shortcut goes in as the 64th; with 64 others it is
  // refused, and no older one is pushed out.
  auto others = sql::scalar(db, "SELECT count(*) FROM entries WHERE folder=1 AND path<>?1", *key);
  if (!others) return std::move(others).error();
  if (others->value_or(0) > kFolderLimit - 1) {
    return LocalizedMessage::make("home.folderLimit").with_count_arg("count", kFolderLimit);
  }
  auto stamp = next_opened_stamp(db);
  if (!stamp) return std::move(stamp).error();
  return sql::run(
      db,
      "INSERT INTO entries(path,folder,opened) VALUES (?1,1,?2) ON CONFLICT(path,folder) DO UPDATE SET "
      "opened=excluded.opened",
      *key, *stamp);
}

// The kind is part of the match, so removing a document leaves a folder shortcut with the same
// path in place.
LibResult<void> remove_entry(Db& db, const fs::path& path, EntryKind kind) {
  auto key = sql::key_as_raw(path);
  if (!key) return std::move(key).error();
  return sql::run(db, "DELETE FROM entries WHERE path=?1 AND folder=?2", *key, sql::kind_value(kind));
}

// Thumbnails are not touched here; they become orphans that delete_orphan_thumbnails removes at
// the end of a request.
LibResult<void> clear_recent_documents(Db& db) {
  return sql::run(db, "DELETE FROM entries WHERE folder=0");
}

LibResult<void> clear_entries(Db& db) {
  return sql::run(db, "DELETE FROM entries");
}

// Rewrites stored paths that differ from their key. Two spellings with stamps 50 and 70 that share
// a key end up as one row with 70. A path that yields no key stops the loop with an error, and
// rows already rewritten stay so unless the caller rolls back.
LibResult<void> normalize_entries(Db& db) {
  struct Row {
    std::string path;
    int64_t folder;
    int64_t opened;
  };
  // All rows are collected first, so no SELECT is still stepping through the table while the loop
  // below changes it.
  std::vector<Row> rows;
  {
    auto s = db.prepare("SELECT path,folder,opened FROM entries");
    if (!s) return sql::failure(s.error());
    for (;;) {
      auto row = s->step();
      if (!row) return sql::failure(row.error());
      if (!*row) break;
      rows.push_back({s->text(0), s->i64(1) != 0 ? 1 : 0, s->i64(2)});
    }
  }
  for (const Row& row : rows) {
    auto key = path_key_of_text(row.path);
    if (!key) return std::move(key).error();
    if (*key == row.path) continue;
    if (auto r = sql::run(db, "DELETE FROM entries WHERE path=?1 AND folder=?2", row.path, row.folder); !r)
      return r;
    if (auto r = sql::run(db, kMergeEntry, *key, row.folder, row.opened); !r) return r;
  }
  return {};
}

LibResult<std::vector<LibraryEntry>> list_entries(Db& db, EntryKind kind) {
  auto s = db.prepare("SELECT path, opened FROM entries WHERE folder=?1 ORDER BY opened DESC, path LIMIT ?2");
  if (!s) return sql::failure(s.error());
  if (auto b = s->bind_all(sql::kind_value(kind), kind == EntryKind::Folder ? kFolderLimit : kRecentLimit);
      !b)
    return sql::failure(b.error());
  std::vector<LibraryEntry> out;
  for (;;) {
    auto row = s->step();
    if (!row) return sql::failure(row.error());
    if (!*row) break;
    out.push_back({fs::path(s->text(0)), s->u64(1)});
  }
  return out;
}

// Reads several tables one after another, so they match each other only if the caller holds a
// transaction around the call. Without a home_order row the threshold keeps its default.
LibResult<LibrarySnapshot> load_snapshot(Db& db) {
  LibrarySnapshot snap;
  {
    auto s = db.prepare("SELECT opened FROM home_order WHERE id=1");
    if (!s) return sql::failure(s.error());
    auto row = s->step();
    if (!row) return sql::failure(row.error());
    if (*row) snap.home_order_threshold = s->u64(0);
  }
  auto folders = list_entries(db, EntryKind::Folder);
  if (!folders) return std::move(folders).error();
  auto recent = list_entries(db, EntryKind::Document);
  if (!recent) return std::move(recent).error();
  auto favorites = list_favorites(db);
  if (!favorites) return std::move(favorites).error();
  auto order = library_order::load_tree_order(db);
  if (!order) return std::move(order).error();
  snap.folders = std::move(folders).value();
  snap.recent = std::move(recent).value();
  snap.favorites = std::move(favorites).value();
  snap.tree_order = std::make_shared<const TreeOrder>(std::move(order).value());
  return snap;
}

// ---- favourites ----

LibResult<void> set_favorite(Db& db, const fs::path& path, EntryKind kind, bool add) {
  auto key = path_key(path);
  if (!key) return std::move(key).error();
  // Removal matches the kind too: asking to remove a folder does nothing when the path is stored
  // as a document.
  if (!add)
    return sql::run(db, "DELETE FROM favorites WHERE path=?1 AND folder=?2", *key, sql::kind_value(kind));
  // Documents and folders share this one limit. With 199 others the favourite is accepted, with
  // 200 it is refused, and an existing favourite does not count against itself.
  auto others = sql::scalar(db, "SELECT count(*) FROM favorites WHERE path<>?1", *key);
  if (!others) return std::move(others).error();
  if (others->value_or(0) > kFavoriteLimit - 1) {
    return LocalizedMessage::make("home.favoriteLimit").with_count_arg("count", kFavoriteLimit);
  }
  return sql::run(db, kAddFavorite, *key, now_millis(), sql::kind_value(kind));
}

LibResult<std::vector<FavoriteEntry>> list_favorites(Db& db) {
  auto s = db.prepare("SELECT path, added, folder FROM favorites ORDER BY added DESC, path LIMIT ?1");
  if (!s) return sql::failure(s.error());
  if (auto b = s->bind_all(kFavoriteLimit); !b) return sql::failure(b.error());
  std::vector<FavoriteEntry> out;
  for (;;) {
    auto row = s->step();
    if (!row) return sql::failure(row.error());
    if (!*row) break;
    out.push_back({fs::path(s->text(0)), s->i64(1), s->i64(2) != 0});
  }
  return out;
}

// Works on a list that is fully read beforehand, so the deletes do not disturb a running query.
LibResult<void> prune_favorites(Db& db, const fs::path& prefix, bool remove_all) {
  auto favorites = list_favorites(db);
  if (!favorites) return std::move(favorites).error();
  for (const FavoriteEntry& f : *favorites) {
    if (!path_form::is_prefix(prefix.native(), f.path.native())) continue;
    if (!remove_all) {
      // Only a missing entry goes; a denied or failing read keeps the favourite.
      std::error_code ec;
      (void)fs::symlink_status(f.path, ec);
      if (ec != std::errc::no_such_file_or_directory) continue;
    }
    auto key = sql::key_as_raw(f.path);
    if (!key) return std::move(key).error();
    if (auto r = sql::run(db, "DELETE FROM favorites WHERE path=?1", *key); !r) return r;
  }
  return {};
}

// A folder shortcut does not keep a thumbnail alive; the path needs a row as a recent document.
LibResult<void> delete_orphan_thumbnails(Db& db) {
  return sql::run(db, "DELETE FROM thumbnails WHERE path NOT IN (SELECT path FROM entries WHERE folder=0)");
}

// ---- one request ----

LibResult<LibrarySnapshot> run_in_request(const std::function<LibResult<void>(Db&)>& operation) {
  auto opened = open_database();
  if (!opened) return std::move(opened).error();
  Db& db = **opened;
  // Has to come before BEGIN, since the migration may open a transaction of its own.
  if (auto r = migrate_favorites(db); !r) return std::move(r).error();
  if (auto r = sql::exec(db, "BEGIN DEFERRED"); !r) return std::move(r).error();
  // A placeholder that is replaced before any successful return.
  LibResult<LibrarySnapshot> snap = LocalizedMessage::raw("");
  // `operation` runs inside the open transaction and must leave it open; the clean-up, the
  // snapshot and the COMMIT below depend on it.
  LibResult<void> done = operation(db);
  // Runs after the operation, because trimming or clearing documents there is what leaves
  // thumbnails without an owner.
  if (done) done = delete_orphan_thumbnails(db);
  if (done) {
    // Read before the commit, so it shows the operation's own changes with no other writer's in
    // between, and a failed read still undoes them.
    snap = load_snapshot(db);
    if (!snap) done = snap.error();
  }
  if (done) done = sql::exec(db, "COMMIT");
  if (!done) {
    // A COMMIT that fails because the database is busy leaves the transaction open, so that case
    // is rolled back here too.
    if (!sqlite3_get_autocommit(db.handle())) (void)db.exec("ROLLBACK");
    return std::move(done).error();
  }
  // SQLite cannot give back pages while their release is uncommitted. The data is already stored
  // by now, so the snapshot is returned whatever the vacuum does.
  sql::vacuum_after_commit(db);
  return snap;
}

}  // namespace kova::library
