/*
 * Keeps preview PNGs in the thumbnails table, one row per path key, and hands them back by
 * fingerprint. store_thumbnail writes a row and evicts old ones in a single transaction, then
 * gives free pages back to the file. load_thumbnail returns a PNG only when its fingerprint
 * matches, and renews the row's touched time, by which the eviction orders rows. What follows the
 * commit or the read is bookkeeping: it goes through before_bookkeeping, and its failure is
 * logged, not returned.
 */
#include <mutex>

#include "i18n/i18n_message.h"
#include "library/store.h"
#include "library/store_sql.h"

namespace kova::library {

namespace {

std::mutex g_hook_lock;
std::function<void(sqlite3*)> g_bookkeeping_hook;

// A statement of its own for the PNG blob, which the cached statements do not bind.
class BlobStmt {
 public:
  // A failed prepare leaves stmt_ null, so ready() has to be checked before binding or stepping.
  // error() reads the connection's latest error and must be called before the connection is used
  // again.
  BlobStmt(Db& db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db.handle(), sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~BlobStmt() { sqlite3_finalize(stmt_); }
  BlobStmt(const BlobStmt&) = delete;
  BlobStmt& operator=(const BlobStmt&) = delete;
  bool ready() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() { return stmt_; }
  std::string error() const { return sqlite3_errmsg(db_.handle()); }

 private:
  Db& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

using TextResult = BasicResult<void, std::string>;

TextResult thumb_failure(std::string text) {
  return TextResult(std::move(text));
}

}  // namespace

void set_bookkeeping_hook(std::function<void(sqlite3*)> hook) {
  std::lock_guard lock(g_hook_lock);
  g_bookkeeping_hook = std::move(hook);
}

namespace sql {

void before_bookkeeping(Db& db) {
  // The hook is copied under the lock and called after it is released, so a hook may itself call
  // set_bookkeeping_hook without locking the same mutex twice.
  std::function<void(sqlite3*)> hook;
  {
    std::lock_guard lock(g_hook_lock);
    hook = g_bookkeeping_hook;
  }
  if (hook) hook(db.handle());
}

void vacuum_after_commit(Db& db) {
  before_bookkeeping(db);
  // Gives back at most 64 free pages per call, which bounds the work added to one store.
  if (auto r = db.exec("PRAGMA incremental_vacuum(64);"); !r)
    log_bookkeeping("空间回收失败：", r.error().message);
}

}  // namespace sql

BasicResult<void, std::string> store_thumbnail(const std::filesystem::path& path,
                                               std::string_view fingerprint, std::string_view png) {
  if (png.size() > kThumbnailLimit) {
    return thumb_failure(i18n_message::render(LocalizedMessage::make("home.thumbnailBudget"), "zh-CN"));
  }
  auto opened = open_database();
  if (!opened) return thumb_failure(opened.error().to_zh_cn_text());
  Db& db = **opened;
  if (auto r = db.exec("BEGIN DEFERRED"); !r) return thumb_failure(r.error().message);
  auto written = [&]() -> TextResult {
    auto key = path_key_text(path);
    if (!key) return thumb_failure(key.error());
    {
      // The row is written only if the path is an entry that is not a folder; otherwise nothing is
      // inserted and the store still succeeds. The texts and the blob are bound without a copy, so
      // key, fingerprint and png must outlive this statement, which the inner block finalizes
      // before the commit.
      BlobStmt put(
          db,
          "INSERT INTO thumbnails(path,fingerprint,png,touched) SELECT ?1,?2,?3,?4 WHERE EXISTS(SELECT 1 "
          "FROM entries WHERE path=?1 AND folder=0) ON CONFLICT(path) DO UPDATE SET "
          "fingerprint=excluded.fingerprint,png=excluded.png,touched=excluded.touched");
      if (!put.ready()) return thumb_failure(put.error());
      sqlite3_bind_text64(put.get(), 1, key->data(), key->size(), SQLITE_STATIC, SQLITE_UTF8);
      sqlite3_bind_text64(put.get(), 2, fingerprint.data(), fingerprint.size(), SQLITE_STATIC, SQLITE_UTF8);
      // An empty PNG still binds as a blob, never as NULL.
      sqlite3_bind_blob64(put.get(), 3, png.empty() ? "" : png.data(), png.size(), SQLITE_STATIC);
      sqlite3_bind_int64(put.get(), 4, now_millis());
      if (sqlite3_step(put.get()) != SQLITE_DONE) return thumb_failure(put.error());
    }
    std::vector<std::pair<std::string, int64_t>> rows;
    {
      auto s = db.prepare("SELECT path,length(png) FROM thumbnails ORDER BY touched DESC,path");
      if (!s) return thumb_failure(s.error().message);
      for (;;) {
        auto row = s->step();
        if (!row) return thumb_failure(row.error().message);
        if (!*row) break;
        rows.emplace_back(s->text(0), s->i64(1));
      }
    }
    uint64_t total = 0;
    // Rows come newest first and total is never lowered after a delete, so the first row over the
    // byte limit goes together with all older ones. With a limit of 100 and lengths 60, 50 and 10,
    // the totals are 60, 110 and 120: the second and third rows are deleted, though 60 and 10
    // would fit.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const uint64_t len = rows[i].second < 0 ? 0 : static_cast<uint64_t>(rows[i].second);
      // The sum stops at UINT64_MAX, because a wrapped total would look small and spare old rows.
      total = total > UINT64_MAX - len ? UINT64_MAX : total + len;
      if (i >= kThumbnailRows || total > kThumbnailBytes) {
        if (auto r = db.run("DELETE FROM thumbnails WHERE path=?1", rows[i].first); !r)
          return thumb_failure(r.error().message);
      }
    }
    if (auto r = db.exec("COMMIT"); !r) return thumb_failure(r.error().message);
    return {};
  }();
  if (!written) {
    // Autocommit is off while a transaction is open, so this rolls back only if the failure left
    // one open.
    if (!sqlite3_get_autocommit(db.handle())) (void)db.exec("ROLLBACK");
    return written;
  }
  sql::vacuum_after_commit(db);
  return {};
}

BasicResult<std::optional<std::string>, std::string> load_thumbnail(const std::filesystem::path& path,
                                                                    std::string_view fingerprint) {
  using Out = BasicResult<std::optional<std::string>, std::string>;
  auto opened = open_database();
  if (!opened) return Out(std::in_place_index<1>, opened.error().to_zh_cn_text());
  Db& db = **opened;
  auto key = path_key_text(path);
  if (!key) return Out(std::in_place_index<1>, key.error());
  std::string png;
  {
    // A missing row, another fingerprint and a PNG over the limit all give no row, which the
    // caller gets as an empty optional, not as an error.
    BlobStmt get(db, "SELECT png FROM thumbnails WHERE path=?1 AND fingerprint=?2 AND length(png)<=?3");
    if (!get.ready()) return Out(std::in_place_index<1>, get.error());
    sqlite3_bind_text64(get.get(), 1, key->data(), key->size(), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_text64(get.get(), 2, fingerprint.data(), fingerprint.size(), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_int64(get.get(), 3, static_cast<int64_t>(kThumbnailLimit));
    const int rc = sqlite3_step(get.get());
    if (rc == SQLITE_DONE) return Out(std::in_place_index<0>, std::nullopt);
    if (rc != SQLITE_ROW) return Out(std::in_place_index<1>, get.error());
    // SQLite owns these bytes until the statement is stepped or finalized, so they are copied
    // within this block. A zero-length blob comes back as a null pointer.
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(get.get(), 0));
    png.assign(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(get.get(), 0)));
  }
  // The touch only orders eviction; the PNG is good either way.
  sql::before_bookkeeping(db);
  if (auto r = db.run("UPDATE thumbnails SET touched=?2 WHERE path=?1", *key, now_millis()); !r)
    sql::log_bookkeeping("缩略图访问时间更新失败：", r.error().message);
  return Out(std::in_place_index<0>, std::move(png));
}

}  // namespace kova::library
