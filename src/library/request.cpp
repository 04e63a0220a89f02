// One library request as one job: connection, migration, transaction, operation, snapshot,
// commit; and the one-off import of the earlier generation's recent list inside a Refresh.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iostream>
#include <limits>
#include <set>
#include <thread>
#include <utility>

#include "app/settings.h"
#include "common/path_form.h"
#include "document_session/legacy_records.h"
#include "library/library.h"
#include "library/store_sql.h"
#include "platform/files.h"

namespace kova::library {

namespace fs = std::filesystem;

namespace {

using Json = legacy_records::Json;
using Kind = LibraryRequest::Kind;

constexpr const char* kLegacyMarker = "legacy-recent-v1";
constexpr int64_t kLegacyDocuments = 200;
constexpr int64_t kLegacyFolders = 64;

// `opened_at` as the import reads it: a non-negative integer, anything else 0.
uint64_t legacy_opened_at(const Json& item) {
  auto it = item.find("opened_at");
  if (it == item.end()) return 0;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer()) {
    const int64_t v = it->get<int64_t>();
    return v < 0 ? 0 : static_cast<uint64_t>(v);
  }
  return 0;
}

int64_t legacy_stamp(uint64_t seconds) {
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (seconds > kMax / 1000) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(seconds * 1000);  // kMax is no multiple of 1000: never reached
}

// The import's own steps inside its savepoint; a failure as its message.
BasicResult<void, LocalizedMessage> import_rows(Db& db) {
  using Out = BasicResult<void, LocalizedMessage>;
  auto sql_failure = [](const text_document::SessionError& e) { return Out(LocalizedMessage::raw(e.message)); };
  auto done = db.scalar("SELECT 1 FROM migrations WHERE name=?1", std::string(kLegacyMarker));
  if (!done) return sql_failure(done.error());
  if (*done) return {};
  const auto config = settings::config_path();
  if (!config || !config->has_parent_path()) {
    return Out(LocalizedMessage::make("home.legacyFolder"));
  }
  auto read = legacy_records::read_legacy_config_message(config->parent_path());
  if (!read) return Out(read.error());
  const Json& root = *read;
  const Json* entries = nullptr;
  if (root.is_object()) {
    auto recent = root.find("recent");
    if (recent != root.end() && recent->is_object()) {
      auto list = recent->find("entries");
      if (list != recent->end() && list->is_array()) entries = &*list;
    }
  }
  if (entries) {
    std::vector<std::pair<uint64_t, const Json*>> items;
    items.reserve(entries->size());
    for (const Json& item : *entries)
      items.emplace_back(item.is_object() ? legacy_opened_at(item) : 0, &item);
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    int64_t documents = 0, folders = 0;
    std::set<std::pair<std::string, int64_t>> accepted;
    for (const auto& [opened_at, item] : items) {
      if (!item->is_object()) continue;
      auto type = item->find("entry_type");
      if (type == item->end() || !type->is_string()) continue;
      int64_t folder = 0;
      if (*type == "folder") {
        folder = 1;
      } else if (*type != "file") {
        continue;
      }
      int64_t& count = folder ? folders : documents;
      if (count >= (folder ? kLegacyFolders : kLegacyDocuments)) continue;
      auto path_value = item->find("path");
      if (path_value == item->end()) continue;
      auto path = legacy_records::legacy_path(*path_value);
      if (!path) continue;
      if (!accepted.emplace(path_form::normal(path->native()), folder).second) continue;
      ++count;  // before the row: one already stored still takes a place
      auto key = path_key_text(*path);
      if (!key) return Out(LocalizedMessage::raw(key.error()));
      if (auto r = db.run("INSERT OR IGNORE INTO entries(path,folder,opened) VALUES (?1,?2,?3)", *key, folder,
                          legacy_stamp(opened_at));
          !r)
        return sql_failure(r.error());
    }
    for (const auto& [folder, limit] : {std::pair<int64_t, int64_t>{0, kRecentLimit}, {1, kFolderLimit}}) {
      if (auto r = db.run(
              "DELETE FROM entries WHERE folder=?1 AND path NOT IN (SELECT path FROM entries WHERE folder=?1 "
              "ORDER BY opened DESC,path LIMIT ?2)",
              folder, limit);
          !r)
        return sql_failure(r.error());
    }
  }
  if (auto r = db.run("INSERT INTO migrations(name) VALUES (?1)", std::string(kLegacyMarker)); !r)
    return sql_failure(r.error());
  return {};
}

}  // namespace

std::optional<LocalizedMessage> import_legacy_recent(Db& db) {
  if (auto r = db.exec("SAVEPOINT legacy_recent"); !r) {
    return LocalizedMessage::with_cause("home.legacyFailed", LocalizedMessage::raw(r.error().message));
  }
  auto done = import_rows(db);
  if (done) {
    if (auto r = db.exec("RELEASE legacy_recent"); !r)
      done = BasicResult<void, LocalizedMessage>(LocalizedMessage::raw(r.error().message));
  }
  if (done) return std::nullopt;
  // Nothing of the import and no marker stay; the request's own work goes on.
  (void)db.exec("ROLLBACK TO legacy_recent");
  (void)db.exec("RELEASE legacy_recent");
  return LocalizedMessage::with_cause("home.legacyFailed", done.error());
}

LibResult<void> dispatch_request(const LibraryRequest& request, Db& db) {
  auto operation = [&]() -> LibResult<void> {
    switch (request.kind) {
      case Kind::Refresh:
        return normalize_entries(db);
      case Kind::RecordOpened:
        return record_opened(db, request.path);
      case Kind::RecordSaved:
        return record_saved(db, request.path);
      case Kind::SetDocumentFavorite:
        return set_favorite(db, request.path, EntryKind::Document, request.favorite);
      case Kind::SetFolderFavorite:
        return set_favorite(db, request.path, EntryKind::Folder, request.favorite);
      case Kind::AddFolderShortcut:
        return add_folder_shortcut(db, request.path);
      case Kind::RemoveEntry:
        return remove_entry(db, request.path, request.folder ? EntryKind::Folder : EntryKind::Document);
      case Kind::ClearRecentDocuments:
        return clear_recent_documents(db);
      case Kind::ClearEntries:
        return clear_entries(db);
      case Kind::RemapMovedPaths:
        return remap_moved_paths(db, request.moves);
      case Kind::PruneFavorites:
        return prune_favorites(db, request.path, request.remove_all);
      case Kind::MoveInOrder:
        return move_in_order(db, request.order);
    }
    return {};
  };
  if (auto r = operation(); !r) return r;
  return delete_orphan_thumbnails(db);
}

namespace {

// One try of a request on the file as it stands, with SQLite's primary result code of a failure
// (taken before the rollback, which clears it).
struct Attempt {
  RequestOutcome outcome;
  int code = SQLITE_OK;
};

Attempt attempt_request(const LibraryRequest& request) {
  int code = SQLITE_OK;
  auto opened = open_database(&code);
  if (!opened) return {RequestOutcome::failed(std::move(opened).error()), code};
  Db& db = **opened;
  auto failed = [&db](LocalizedMessage message) {
    const int code = db.last_code();
    // Also takes back whatever the legacy import wrote.
    if (!sqlite3_get_autocommit(db.handle())) (void)db.exec("ROLLBACK");
    return Attempt{RequestOutcome::failed(std::move(message)), code};
  };
  if (auto r = migrate_favorites(db); !r) return failed(std::move(r).error());
  if (auto r = sql::exec(db, "BEGIN DEFERRED"); !r) return failed(std::move(r).error());
  RequestOutcome outcome;
  if (request.kind == Kind::Refresh) outcome.warning = import_legacy_recent(db);
  LibResult<void> done = dispatch_request(request, db);
  if (done) {
    auto snap = load_snapshot(db);
    if (snap) {
      outcome.snapshot = std::move(snap).value();
    } else {
      done = std::move(snap).error();
    }
  }
  if (done) done = sql::exec(db, "COMMIT");
  if (!done) return failed(std::move(done).error());
  // The request is stored: a failed vacuum is only logged.
  sql::vacuum_after_commit(db);
  return {std::move(outcome), SQLITE_OK};
}

bool is_damage(int code) {
  return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

bool is_busy(int code) {
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// A failure whose code did not survive (a rollback inside an operation clears it): the file is
// asked again on a connection of its own, reading only. A file SQLite cannot read as a
// database, or whose quick check finds damage, counts as damaged.
int probe_file() {
  auto opened = open_database_read_only();
  if (!opened) return SQLITE_CANTOPEN;
  Db& db = **opened;
  auto check = db.scalar_text("PRAGMA quick_check(1)");
  if (!check) return db.last_code();
  return *check == std::optional<std::string>("ok") ? SQLITE_OK : SQLITE_CORRUPT;
}

// "document-library.sqlite3.damaged-20261230T194500Z", or with "-2", "-3", ... when taken.
fs::path damaged_name(const fs::path& file) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  const std::string base = file.filename().native() + ".damaged-" + stamp;
  fs::path name = file.parent_path() / base;
  std::error_code ec;
  for (int n = 2; fs::exists(name, ec) || ec; ++n) name = file.parent_path() / (base + "-" + std::to_string(n));
  return name;
}

// Renames the damaged file aside, never over anything, with its journal so that neither the
// new file inherits it nor the kept copy loses it.
BasicResult<fs::path, LocalizedMessage> set_aside(const fs::path& file) {
  const fs::path aside = damaged_name(file);
  if (auto st = platform::rename_no_replace(file, aside); !st.ok())
    return BasicResult<fs::path, LocalizedMessage>(std::in_place_index<1>, LocalizedMessage::raw(st.error().message));
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    const fs::path from = file.native() + suffix;
    std::error_code ec;
    if (!fs::exists(from, ec)) continue;
    if (auto st = platform::rename_no_replace(from, aside.native() + suffix); !st.ok())
      sql::log_bookkeeping("损坏记录的附属文件未能移开：", st.error().message);
  }
  std::cerr << "[Home] 主页记录已损坏，已保留为 " << aside.native() << '\n';
  return BasicResult<fs::path, LocalizedMessage>(std::in_place_index<0>, aside);
}

// A failure of SQLite or the system names the library file it happened to.
RequestOutcome placed(RequestOutcome outcome) {
  if (!outcome.failure || outcome.failure->key() != "app.raw") return outcome;
  if (auto file = database_file()) outcome.failure = std::move(*outcome.failure).with_arg("place", file->native());
  return outcome;
}

// What the file holds, read on a connection that writes nothing.
std::optional<LibrarySnapshot> read_only_snapshot() {
  auto opened = open_database_read_only();
  if (!opened) return std::nullopt;
  Db& db = **opened;
  if (!db.exec("BEGIN DEFERRED")) return std::nullopt;
  auto snap = load_snapshot(db);
  (void)db.exec("ROLLBACK");
  if (!snap) return std::nullopt;
  return std::move(snap).value();
}

}  // namespace

std::optional<LibrarySnapshot> read_snapshot() {
  return read_only_snapshot();
}

RequestOutcome run_request(LibraryRequest request) {
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  Attempt tried = attempt_request(request);
  // A write lock that another connection holds is not waited for once this transaction has
  // read (SQLite answers busy at once rather than risk a deadlock): the whole request is tried
  // again, within the same two seconds a statement waits for a lock.
  while (is_busy(tried.code) && Clock::now() - started < std::chrono::milliseconds(kBusyMillis)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tried = attempt_request(request);
  }
  if (tried.outcome.ok()) return std::move(tried.outcome);
  RequestOutcome failed = placed(std::move(tried.outcome));
  tried.outcome = std::move(failed);
  int code = tried.code;
  // Only SQLite's and the system's own failures can come from the file (a path without a key
  // cannot).
  const bool from_file = tried.outcome.failure->key() == "app.raw";
  if (from_file && (code == SQLITE_OK || code == SQLITE_ERROR || code == SQLITE_IOERR)) {
    // Only a file that exists can be damaged.
    auto file = database_file();
    std::error_code ec;
    if (file && fs::exists(*file, ec)) code = probe_file();
  }
  // A folder where the file belongs is never opened by SQLite; it is set aside as a damaged
  // file is, so that the library works again.
  bool folder_in_place = false;
  if (from_file && code == SQLITE_CANTOPEN) {
    auto file = database_file();
    std::error_code ec;
    folder_in_place = file && fs::is_directory(*file, ec);
  }
  if (is_damage(code) || folder_in_place) {
    auto file = database_file();
    if (!file) return std::move(tried.outcome);
    auto aside = set_aside(*file);
    if (!aside) return std::move(tried.outcome);
    // A new file, filled first the way a first start fills it (the earlier generation's recent
    // list comes in with the Refresh), then the request itself.
    Attempt fresh = attempt_request({.kind = Kind::Refresh});
    if (fresh.outcome.ok() && request.kind != Kind::Refresh) fresh = attempt_request(request);
    if (!fresh.outcome.ok()) return std::move(fresh.outcome);
    fresh.outcome.set_aside = *aside;
    fresh.outcome.warning =
        LocalizedMessage::make(folder_in_place ? "home.setAsideFolder" : "home.setAside").with_arg("path", aside->native());
    return std::move(fresh.outcome);
  }
  tried.outcome.busy = is_busy(code);
  // A file that can be read but not written (read-only, or locked for writing by another
  // process) still shows what it holds.
  if (code == SQLITE_READONLY || is_busy(code) || code == SQLITE_CANTOPEN || code == SQLITE_PERM)
    tried.outcome.readable = read_only_snapshot();
  return std::move(tried.outcome);
}

}  // namespace kova::library
