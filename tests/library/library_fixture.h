// A fresh library in the test's own data folder, read back through SQLite's own API (not the
// library's statements); every test ends with PRAGMA integrity_check.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "library/store.h"
#include "temp_dir.h"

namespace kova::test {

// A plain connection to the file for checks and for setting rows up by hand.
class RawDb {
 public:
  RawDb() {
    const std::string file = (data_dir() / library::kDatabaseName).string();
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    sqlite3_busy_timeout(db_, 2000);
  }
  ~RawDb() { sqlite3_close(db_); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  sqlite3* get() { return db_; }
  void exec(const std::string& sql) {
    char* msg = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK)
        << sql << ": " << (msg ? msg : "");
    sqlite3_free(msg);
  }
  // The rows of a query, columns joined by "|", rows by "\n".
  std::string rows(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(db_);
    std::string out;
    while (s && sqlite3_step(s) == SQLITE_ROW) {
      if (!out.empty()) out += '\n';
      for (int c = 0; c < sqlite3_column_count(s); ++c) {
        if (c) out += '|';
        const auto* t = sqlite3_column_text(s, c);
        out += t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(s, c)) : "NULL";
      }
    }
    sqlite3_finalize(s);
    return out;
  }
  int64_t count(const std::string& sql) { return std::stoll(rows(sql)); }

 private:
  sqlite3* db_ = nullptr;
};

template <class T>
using LibResult = library::LibResult<T>;

class LibraryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    library::set_fixed_clock(std::nullopt);
    library::set_bookkeeping_hook(nullptr);
    if (std::filesystem::exists(data_dir() / library::kDatabaseName)) {
      RawDb raw;
      EXPECT_EQ(raw.rows("PRAGMA integrity_check"), "ok");
    }
  }

  // One request, as the queue's writer runs it.
  template <class F>
  LibResult<void> request(F&& op) {
    auto r = library::run_in_request(std::forward<F>(op));
    if (!r) return std::move(r).error();
    return {};
  }
  template <class F>
  void ok(F&& op) {
    auto r = request(std::forward<F>(op));
    ASSERT_TRUE(r.ok()) << r.error().to_zh_cn_text();
  }
  library::LibrarySnapshot snapshot() {
    auto r = library::run_in_request([](library::Db&) { return library::LibResult<void>(); });
    EXPECT_TRUE(r.ok());
    return r.ok() ? std::move(r).value() : library::LibrarySnapshot{};
  }
  void open(const std::string& p) {
    ok([&](library::Db& db) { return library::record_opened(db, p); });
  }
};

}  // namespace kova::test
