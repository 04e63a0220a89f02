// The document library's SQLite file, document-library.sqlite3 in the data folder: recent
// documents and folder shortcuts (`entries`), favourites, preview thumbnails, saved child
// orders (`tree_order`) and the home order stamp. A connection is opened for each use and
// never shared; every statement binds numbered parameters, none is built from a path.
//
//   auto db = library::open_database();
//   if (db) auto done = library::record_opened(**db, "/notes/a.md");
//
// Every path is stored and compared as its path key (path_form::normal, UTF-8, at most
// 8192 bytes). Failures are LocalizedMessages; SQLite's and the system's own texts travel as
// "app.raw".
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "i18n/i18n_message.h"
#include "library/entries.h"
#include "structure_index/db.h"

namespace kova::library {

template <class T>
using LibResult = BasicResult<T, LocalizedMessage>;
using Db = structure_index::Db;
using Connection = std::unique_ptr<Db>;

inline constexpr const char* kDatabaseName = "document-library.sqlite3";
inline constexpr std::size_t kPathKeyLimit = 8192;
inline constexpr int64_t kRecentLimit = 200;
inline constexpr int64_t kFolderLimit = 64;
inline constexpr int64_t kFavoriteLimit = 200;
inline constexpr std::size_t kThumbnailLimit = 2097152;
inline constexpr std::size_t kThumbnailRows = 200;
inline constexpr uint64_t kThumbnailBytes = 33554432;
inline constexpr std::size_t kOrderParents = 256;
inline constexpr uint64_t kOrderBytes = 2097152;
// How long a statement waits for another connection's lock.
inline constexpr int kBusyMillis = 2000;

enum class EntryKind : uint8_t { Document = 0, Folder = 1 };

// ---- the file ----

// The file in the data folder (created with its parents), busy timeout 2000 ms, its PRAGMAs,
// incremental auto-vacuum on a new file, the six tables.
LibResult<Connection> open_database();
// The same; on a failure `code` holds SQLite's primary result code (SQLITE_OK when the failure
// was not SQLite's, such as the folder's).
LibResult<Connection> open_database(int* code);
// The file as it stands, for reading only: nothing is created, no table is added.
LibResult<Connection> open_database_read_only();
// Where the file is (the data folder made absolute).
LibResult<std::filesystem::path> database_file();
LibResult<bool> favorites_folder_column_exists(Db& db);
LibResult<void> add_favorites_folder_column(Db& db);
// Adds `favorites.folder` when missing, re-checked under BEGIN IMMEDIATE.
LibResult<void> migrate_favorites(Db& db);

// "home.pathEncoding" or "home.pathTooLong" on failure.
LibResult<std::string> path_key(const std::filesystem::path& path);
LibResult<std::string> path_key_of_text(std::string_view path);
// The same, the failure as its zh-CN text.
BasicResult<std::string, std::string> path_key_text(const std::filesystem::path& path);

// Milliseconds since 1970 (0 before it); a fixed value while one is set.
int64_t now_millis();
void set_fixed_clock(std::optional<int64_t> millis);

// ---- recent documents and folder shortcuts ----

LibResult<int64_t> next_opened_stamp(Db& db);
LibResult<void> record_opened(Db& db, const std::filesystem::path& path);
LibResult<void> record_saved(Db& db, const std::filesystem::path& path);
LibResult<void> add_folder_shortcut(Db& db, const std::filesystem::path& path);
LibResult<void> remove_entry(Db& db, const std::filesystem::path& path, EntryKind kind);
LibResult<void> clear_recent_documents(Db& db);
LibResult<void> clear_entries(Db& db);
LibResult<void> normalize_entries(Db& db);
LibResult<std::vector<LibraryEntry>> list_entries(Db& db, EntryKind kind);
LibResult<LibrarySnapshot> load_snapshot(Db& db);

// ---- favourites ----

LibResult<void> set_favorite(Db& db, const std::filesystem::path& path, EntryKind kind, bool add);
LibResult<std::vector<FavoriteEntry>> list_favorites(Db& db);
// Favourites under `prefix` (by components) whose entry is gone, or all of them.
LibResult<void> prune_favorites(Db& db, const std::filesystem::path& prefix, bool remove_all);

// ---- thumbnails (each call on its own connection; failures as plain texts) ----

BasicResult<void, std::string> store_thumbnail(const std::filesystem::path& path,
                                               std::string_view fingerprint, std::string_view png);
// The PNG, or none when no stored preview matches.
BasicResult<std::optional<std::string>, std::string> load_thumbnail(const std::filesystem::path& path,
                                                                    std::string_view fingerprint);
LibResult<void> delete_orphan_thumbnails(Db& db);

// Tests only: runs on the connection just before the bookkeeping that follows safe data
// (the vacuum after a commit, the touch after a thumbnail read).
void set_bookkeeping_hook(std::function<void(sqlite3*)> hook);

// ---- moves ----

struct PathMove {
  std::filesystem::path from;
  std::filesystem::path to;
};
LibResult<void> remap_moved_paths(Db& db, const std::vector<PathMove>& moves);

struct OrderMove {
  std::filesystem::path parent;  // empty: the home root
  std::vector<std::filesystem::path> visible;
  std::optional<std::filesystem::path> before;
  std::optional<std::filesystem::path> after;
  std::filesystem::path item;
};
LibResult<void> set_home_order_stamp(Db& db, int64_t stamp);
LibResult<void> move_in_order(Db& db, const OrderMove& move);

// ---- one request ----

// Opens a connection, migrates, runs `operation` and the orphan clean-up in one deferred
// transaction, reads the snapshot inside it, commits and returns freed pages.
LibResult<LibrarySnapshot> run_in_request(const std::function<LibResult<void>(Db&)>& operation);

}  // namespace kova::library

namespace kova::library_order {

using library::Db;
using library::LibResult;
using library::TreeOrder;

LibResult<TreeOrder> load_tree_order(Db& db);
LibResult<void> save_tree_order(Db& db, const TreeOrder& order);
LibResult<void> move_in_tree_order(Db& db, const std::filesystem::path& parent,
                                   const std::vector<std::filesystem::path>& visible,
                                   const std::optional<std::filesystem::path>& before,
                                   const std::optional<std::filesystem::path>& after,
                                   const std::filesystem::path& item);

}  // namespace kova::library_order
