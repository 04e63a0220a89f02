// SQLite, opened on its first call: the document library and the structure index open
// their databases on worker threads after the window is up.
#include <sqlite3.h>

#include "platform/lazy_library.h"

namespace {
// First calls may come from several worker threads at once. Each forwarder's static address is
// initialized by one thread while others calling the same function wait, and lazy_symbol guards
// its table of handles with a mutex, so the library is opened once for all of them. After that a
// call costs no lock of Kova's, only the check of the static and a jump through the pointer. A
// missing library or function aborts the process from whichever thread asked first; it does not
// appear as an SQLite result code, so code that handles a failed sqlite3_open_v2 does not cover
// it.
constexpr const char* kSqlite = "libsqlite3.so.0";
}  // namespace

// Arguments pass through unchanged, so SQLite's own rules hold for callers. A connection that
// failed to open may still be set in ppDb and needs sqlite3_close. The destructor arguments of the
// bind and result functions may be the special values SQLITE_STATIC and SQLITE_TRANSIENT, which
// are forwarded as plain pointers and not called here. Message text from sqlite3_exec is released
// with sqlite3_free, while sqlite3_errmsg returns text SQLite keeps. Callbacks such as x_func are
// called by SQLite directly, and they answer through the sqlite3_result forwarders below.
KOVA_LAZY_FUNCTION(kSqlite, int, sqlite3_open_v2, (const char* filename, sqlite3** ppDb, int flags, const char* zVfs),
                   (filename, ppDb, flags, zVfs))
KOVA_LAZY_FUNCTION(kSqlite, int, sqlite3_close, (sqlite3 * db), (db))
KOVA_LAZY_FUNCTION(kSqlite, int, sqlite3_busy_timeout, (sqlite3 * db, int ms), (db, ms))
KOVA_LAZY_FUNCTION(kSqlite, int, sqlite3_extended_result_codes, (sqlite3 * db, int onoff), (db, onoff))
KOVA_LAZY_FUNCTION(kSqlite, int, sqlite3_changes, (sqlite3 * db), (db))
KOVA_LAZY_FUNCTION(kSqlite, int, sqlite3_get_autocommit, (sqlite3 * db), (db))
KOVA_LAZY_FUNCTION(kSqlite, const char*, sqlite3_errmsg, (sqlite3 * db), (db))
KOVA_LAZY_FUNCTION(kSqlite, int, sqlite3_extended_errcode, (sqlite3 * db), (db))
KOVA_LAZY_FUNCTION(kSqlite, const char*, sqlite3_errstr, (int code), (code))
KOVA_LAZY_FUNCTION(kSqlite, void, sqlite3_free, (void* p), (p))
KOVA_LAZY_FUNCTION(kSqlite, int, sqlite3_exec,
                   (sqlite3 * db, const char* sql, int (*callback)(void*, int, char**, char**), void* arg,
                    char** errmsg),
                   (db, sql, callback, arg, errmsg))
KOVA_LAZY_FUNCTION(kSqlite, void, sqlite3_progress_handler, (sqlite3 * db, int steps, int (*handler)(void*), void* arg),
                   (db, steps, handler, arg))
KOVA_LAZY_FUNCTION(kSqlite, int, sqlite3_prepare_v2,
                   (sqlite3 * db, const char* zSql, int nByte, sqlite3_stmt** ppStmt, const char** pzTail),
                   (db, zSql, nByte, ppStmt, pzTail))
KOVA_LAZY_FUNCTION(kSqlite, int, sqlite3_prepare_v3,
                   (sqlite3 * db, const char* zSql, int nByte, unsigned int prepFlags, sqlite3_stmt** ppStmt,
                    const char** pzTail),
                   (db, zSql, nByte, prepFlags, ppStmt, pzTail))
KOVA_LAZY_FUNCTION(kSqlite, int, sqlite3_step, (sqlite3_stmt * stmt), (stmt))
KOVA_LAZY_FUNCTION(kSqlite, int, sqlite3_reset, (sqlite3_stmt * stmt), (stmt))
KOVA_LAZY_FUNCTION(kSqlite, int, sqlite3_finalize, (sqlite3_stmt * stmt), (stmt))
KOVA_LAZY_FUNCTION(kSqlite, int, sqlite3_clear_bindings, (sqlite3_stmt * stmt), (stmt))
KOVA_LAZY_FUNCTION(kSqlite, int, sqlite3_bind_null, (sqlite3_stmt * stmt, int i), (stmt, i))
KOVA_LAZY_FUNCTION(kSqlite, int, sqlite3_bind_int64, (sqlite3_stmt * stmt, int i, sqlite3_int64 value), (stmt, i, value))
KOVA_LAZY_FUNCTION(kSqlite, int, sqlite3_bind_blob64,
                   (sqlite3_stmt * stmt, int i, const void* data, sqlite3_uint64 n, void (*destructor)(void*)),
                   (stmt, i, data, n, destructor))
KOVA_LAZY_FUNCTION(kSqlite, int, sqlite3_bind_text64,
                   (sqlite3_stmt * stmt, int i, const char* text, sqlite3_uint64 n, void (*destructor)(void*),
                    unsigned char encoding),
                   (stmt, i, text, n, destructor, encoding))
// A text bound up to its terminator, which SQLite then knows is there.
KOVA_LAZY_FUNCTION(kSqlite, int, sqlite3_bind_text,
                   (sqlite3_stmt * stmt, int i, const char* text, int n, void (*destructor)(void*)),
                   (stmt, i, text, n, destructor))
KOVA_LAZY_FUNCTION(kSqlite, int, sqlite3_column_type, (sqlite3_stmt * stmt, int col), (stmt, col))
KOVA_LAZY_FUNCTION(kSqlite, int, sqlite3_column_bytes, (sqlite3_stmt * stmt, int col), (stmt, col))
KOVA_LAZY_FUNCTION(kSqlite, const void*, sqlite3_column_blob, (sqlite3_stmt * stmt, int col), (stmt, col))
KOVA_LAZY_FUNCTION(kSqlite, const unsigned char*, sqlite3_column_text, (sqlite3_stmt * stmt, int col), (stmt, col))
KOVA_LAZY_FUNCTION(kSqlite, sqlite3_int64, sqlite3_column_int64, (sqlite3_stmt * stmt, int col), (stmt, col))
// The store's own payload reader for its partial index (structure_index/payload_extract).
KOVA_LAZY_FUNCTION(kSqlite, int, sqlite3_create_function_v2,
                   (sqlite3 * db, const char* name, int n_arg, int text_rep, void* app,
                    void (*x_func)(sqlite3_context*, int, sqlite3_value**),
                    void (*x_step)(sqlite3_context*, int, sqlite3_value**), void (*x_final)(sqlite3_context*),
                    void (*x_destroy)(void*)),
                   (db, name, n_arg, text_rep, app, x_func, x_step, x_final, x_destroy))
KOVA_LAZY_FUNCTION(kSqlite, void, sqlite3_result_null, (sqlite3_context * ctx), (ctx))
KOVA_LAZY_FUNCTION(kSqlite, void, sqlite3_result_text,
                   (sqlite3_context * ctx, const char* text, int n, void (*destructor)(void*)),
                   (ctx, text, n, destructor))
KOVA_LAZY_FUNCTION(kSqlite, void, sqlite3_result_error, (sqlite3_context * ctx, const char* message, int n),
                   (ctx, message, n))
KOVA_LAZY_FUNCTION(kSqlite, void, sqlite3_result_int64, (sqlite3_context * ctx, sqlite3_int64 value), (ctx, value))
KOVA_LAZY_FUNCTION(kSqlite, void, sqlite3_result_value, (sqlite3_context * ctx, sqlite3_value* value), (ctx, value))
KOVA_LAZY_FUNCTION(kSqlite, int, sqlite3_value_type, (sqlite3_value * value), (value))
KOVA_LAZY_FUNCTION(kSqlite, int, sqlite3_value_bytes, (sqlite3_value * value), (value))
KOVA_LAZY_FUNCTION(kSqlite, const unsigned char*, sqlite3_value_text, (sqlite3_value * value), (value))
KOVA_LAZY_FUNCTION(kSqlite, sqlite3_value*, sqlite3_column_value, (sqlite3_stmt * stmt, int col), (stmt, col))
KOVA_LAZY_FUNCTION(kSqlite, int, sqlite3_bind_value, (sqlite3_stmt * stmt, int i, const sqlite3_value* value),
                   (stmt, i, value))
