/*
 * Lends prepared SQLite statements and turns SQLite failures into errors of the connection's kind.
 * Db::prepare moves an entry from cache_ to lent_, and the Stmt destructor resets it and moves it
 * back. A Stmt keeps a pointer to its Db and an iterator into its list, so it must be gone before
 * the Db is destroyed.
 */
#include "structure_index/db.h"

#include <cstring>
#include <limits>

namespace kova::structure_index {

SessionError storage_error(std::string_view message) { return SessionError::make("structure-storage", message); }

// A moved-from Stmt has a null stmt_ and hands nothing back. Reset alone keeps bindings, so they
// are cleared too: a borrowed text would otherwise leave a pointer to memory its caller may have
// freed.
Stmt::~Stmt() {
  if (!stmt_) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  db_->give_back(entry_);
}

Result<void> Stmt::check(int rc) {
  if (rc == SQLITE_OK) return {};
  return db_->error();
}

Result<void> Stmt::bind(int index, int64_t v) { return check(sqlite3_bind_int64(stmt_, index, v)); }

// SQLite integers are signed, so 9223372036854775808 is refused here instead of being stored as a
// negative number.
Result<void> Stmt::bind_u(int index, uint64_t v) {
  if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return db_->fail("integer value out of range for SQLite");
  return bind(index, static_cast<int64_t>(v));
}

Result<void> Stmt::bind(int index, std::string_view v) {
  return check(
      sqlite3_bind_text64(stmt_, index, v.data(), v.size(), borrowed_ ? SQLITE_STATIC : SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void> Stmt::bind_terminated(int index, const std::string& v) {
  // With length -1 SQLite stops at the first NUL, so "a\0b" would be bound as "a"; such text is
  // bound by length instead.
  if (v.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      std::memchr(v.data(), 0, v.size()) != nullptr)
    return bind(index, std::string_view(v));
  return check(sqlite3_bind_text(stmt_, index, v.c_str(), -1, borrowed_ ? SQLITE_STATIC : SQLITE_TRANSIENT));
}

Result<void> Stmt::bind_null(int index) { return check(sqlite3_bind_null(stmt_, index)); }

Result<bool> Stmt::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return db_->error();
}

Result<void> Stmt::run() {
  for (;;) {
    auto r = step();
    if (!r) return r.error();
    if (!*r) return {};
  }
}

std::string Stmt::text(int col) const {
  // The text must be fetched before its size, since fetching may convert the value and change its
  // byte count.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (!p) return {};
  return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

Result<Db*> Db::open(const std::string& path, std::string_view error_kind, bool uri_names, bool read_only) {
  sqlite3* raw = nullptr;
  // All use is serialised by the store lock, so the connection needs no mutex of its own.
  const int mode = read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  int rc = sqlite3_open_v2(path.c_str(), &raw, mode | (uri_names ? SQLITE_OPEN_URI : 0) | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    SessionError e = SessionError::make(error_kind, raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
    // A failed open can still leave a handle, which must be closed after its message is read.
    sqlite3_close(raw);
    return e;
  }
  sqlite3_extended_result_codes(raw, 0);
  return new Db(raw, error_kind);
}

Db::~Db() {
  // sqlite3_close refuses while statements remain, so both lists are finalized first.
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  for (auto& [sql, stmt] : lent_) sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

Result<Stmt> Db::prepare(std::string_view sql) {
  // Only idle statements are searched: a text already lent out is prepared again, so nested uses
  // never share a cursor.
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->first == sql) {
      lent_.splice(lent_.begin(), cache_, it);
      return Stmt(this, lent_.begin());
    }
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
      SQLITE_OK)
    return error();
  lent_.emplace_front(std::string(sql), stmt);
  return Stmt(this, lent_.begin());
}

// Splicing keeps the iterator valid. Returned entries go to the front, so the 193rd idle one
// pushes out the least recently used; lent ones do not count.
void Db::give_back(StmtCache::iterator entry) {
  cache_.splice(cache_.begin(), lent_, entry);
  while (cache_.size() > kCacheSize) {
    sqlite3_finalize(cache_.back().second);
    cache_.pop_back();
  }
}

// A batch stops at its first failing statement, and without an open transaction the earlier ones
// stay applied.
Result<void> Db::exec(const char* sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) == SQLITE_OK) return {};
  SessionError e = fail(msg ? msg : sqlite3_errmsg(db_));
  sqlite3_free(msg);
  return e;
}

}  // namespace kova::structure_index
