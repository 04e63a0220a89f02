// A thin layer over one SQLite connection: prepared statements from a small
// cache, numbered parameters, and failures as errors of the opener's kind
// ("structure-storage" unless it names another).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "text_document/session_error.h"

namespace kova::structure_index {

using text_document::SessionError;
template <class T>
using Result = text_document::Result<T>;

SessionError storage_error(std::string_view message);

class Db;

// The cached statements by their text; a lent statement's entry moves to another list and back,
// so borrowing one allocates nothing.
using StmtCache = std::list<std::pair<std::string, sqlite3_stmt*>>;

// A statement borrowed from the cache; reset and handed back when it goes.
class Stmt {
 public:
  Stmt(Db* db, StmtCache::iterator entry) : db_(db), entry_(entry), stmt_(entry->second) {}
  Stmt(Stmt&& o) noexcept : db_(o.db_), entry_(o.entry_), borrowed_(o.borrowed_), stmt_(std::exchange(o.stmt_, nullptr)) {}
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  Result<void> bind(int index, int64_t v);
  Result<void> bind_u(int index, uint64_t v);  // values above INT64_MAX fail
  Result<void> bind(int index, std::string_view v);
  // The same text, bound as ending at its terminator when it holds no NUL byte: a function that
  // reads it (the payload's json_extract) then reads it in place instead of copying it first.
  Result<void> bind_terminated(int index, const std::string& v);
  Result<void> bind_null(int index);
  // Texts bound from now on are the caller's own until the statement is reset: the one-statement
  // helpers, which step it before their arguments go, bind without copying.
  void borrow_texts() { borrowed_ = true; }
  Result<void> bind(int index, std::optional<uint64_t> v) { return v ? bind_u(index, *v) : bind_null(index); }
  // Binds each argument to ?1, ?2, ... in order.
  template <class... A>
  Result<void> bind_all(const A&... args) {
    int i = 0;
    Result<void> r;
    ((r.ok() ? (r = bind_one(++i, args), 0) : 0), ...);
    return r;
  }

  // true: a row is ready; false: done.
  Result<bool> step();
  // Steps to the end, ignoring rows.
  Result<void> run();

  int64_t i64(int col) const { return sqlite3_column_int64(stmt_, col); }
  uint64_t u64(int col) const {
    int64_t v = i64(col);
    return v < 0 ? 0 : static_cast<uint64_t>(v);
  }
  bool is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  std::string text(int col) const;

 private:
  template <class V>
  Result<void> bind_one(int i, const V& v) {
    if constexpr (std::is_same_v<V, uint64_t>) {
      return bind_u(i, v);
    } else if constexpr (std::is_same_v<V, std::optional<uint64_t>>) {
      return bind(i, v);
    } else if constexpr (std::is_integral_v<V>) {
      return bind(i, static_cast<int64_t>(v));
    } else {
      return bind(i, std::string_view(v));
    }
  }
  Result<void> check(int rc);
  Db* db_;
  StmtCache::iterator entry_;
  bool borrowed_ = false;
  sqlite3_stmt* stmt_;
};

class Db {
 public:
  // Room for the writer's inserts of every row count it uses (eleven a table, five tables) beside the rest.
  static constexpr std::size_t kCacheSize = 192;

  // `error_kind` is the code of every failure of the connection; `uri_names` lets "file:"
  // names through as URIs; `read_only` opens an existing file for reading only.
  static Result<Db*> open(const std::string& path, std::string_view error_kind = "structure-storage",
                          bool uri_names = true, bool read_only = false);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  sqlite3* handle() const { return db_; }
  Result<Stmt> prepare(std::string_view sql);
  // A batch of statements run directly, without the cache.
  Result<void> exec(const char* sql);
  SessionError error() const { return fail(sqlite3_errmsg(db_)); }
  // SQLite's primary result code of the connection's last failed call (SQLITE_OK after a success).
  int last_code() const { return sqlite3_extended_errcode(db_) & 0xff; }
  SessionError fail(std::string_view message) const { return SessionError::make(error_kind_, message); }

  // One-statement helpers.
  template <class... A>
  Result<void> run(std::string_view sql, const A&... args) {
    auto s = prepare(sql);
    if (!s) return s.error();
    s->borrow_texts();
    if (auto b = s->bind_all(args...); !b) return b.error();
    return s->run();
  }
  // The first column of the first row as a number or text; none without a row or for NULL.
  template <class... A>
  Result<std::optional<int64_t>> scalar(std::string_view sql, const A&... args) {
    auto s = prepare(sql);
    if (!s) return s.error();
    s->borrow_texts();
    if (auto b = s->bind_all(args...); !b) return b.error();
    auto st = s->step();
    if (!st) return st.error();
    if (!*st || s->is_null(0)) return std::optional<int64_t>{};
    return std::optional<int64_t>(s->i64(0));
  }
  template <class... A>
  Result<std::optional<std::string>> scalar_text(std::string_view sql, const A&... args) {
    auto s = prepare(sql);
    if (!s) return s.error();
    s->borrow_texts();
    if (auto b = s->bind_all(args...); !b) return b.error();
    auto st = s->step();
    if (!st) return st.error();
    if (!*st || s->is_null(0)) return std::optional<std::string>{};
    return std::optional<std::string>(s->text(0));
  }
  int changes() const { return sqlite3_changes(db_); }

 private:
  friend class Stmt;
  Db(sqlite3* db, std::string_view error_kind) : db_(db), error_kind_(error_kind) {}
  void give_back(StmtCache::iterator entry);
  sqlite3* db_;
  std::string error_kind_;
  StmtCache cache_;  // idle, most recent first
  StmtCache lent_;
};

// Runs fn between BEGIN and COMMIT; rolls back when it fails. Inside a transaction that is
// already open (the index worker's batch) fn runs in a savepoint of it instead.
template <class F>
Result<void> in_transaction(Db& db, F&& fn) {
  const bool nested = !sqlite3_get_autocommit(db.handle());
  // The savepoint opens and closes once a written page: its statements come from the cache
  // rather than being parsed again each time.
  if (auto r = nested ? db.run("SAVEPOINT step") : db.exec("BEGIN"); !r) return r;
  Result<void> r = fn();
  if (r) r = nested ? db.run("RELEASE step") : db.exec("COMMIT");
  // A failure that ended the whole transaction leaves no savepoint to go back to.
  if (!r && !sqlite3_get_autocommit(db.handle())) (void)db.exec(nested ? "ROLLBACK TO step; RELEASE step" : "ROLLBACK");
  return r;
}

}  // namespace kova::structure_index
