// Shared helpers of the structure index tests: an index in a fresh folder,
// documents from text, and direct reads of the store file.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "structure_index/index.h"
#include "temp_dir.h"

namespace kova::structure_index::test {

inline std::shared_ptr<const std::string> text_ptr(std::string s) {
  return std::make_shared<const std::string>(std::move(s));
}

// A second connection to the store file, for checks the index does not offer.
class Peek {
 public:
  explicit Peek(const fs::path& path) { sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr); }
  ~Peek() { sqlite3_close(db_); }
  std::string text(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return "prepare: " + std::string(sqlite3_errmsg(db_));
    if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0))
      out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    return out;
  }
  int64_t number(const std::string& sql) { return std::stoll("0" + text(sql)); }

 private:
  sqlite3* db_ = nullptr;
};

// A document as lines, each ended by a newline.
struct Lines {
  std::vector<std::string> lines;
  std::string text() const {
    std::string t;
    for (const auto& l : lines) t += l + "\n";
    return t;
  }
  uint64_t offset(std::size_t i) const {
    uint64_t o = 0;
    for (std::size_t k = 0; k < i; ++k) o += lines[k].size() + 1;
    return o;
  }
};

struct IndexFixture {
  kova::test::TempDir dir{"kova-structure-index"};
  StructureIndex index = StructureIndex::create(dir.path() / "session");
  std::shared_ptr<int> token = std::make_shared<int>(1);
  std::string owner = "owner-a";
  // Lets a running step end before the folder goes.
  ~IndexFixture() { index.wait_idle(); }

  Result<StructureIdentity> ensure(const std::string& doc, const std::string& text, uint64_t revision,
                                   const std::string& who = "owner-a") {
    return index.ensure_generation(who, doc, snapshot_of(text_ptr(text), revision), nullptr, token);
  }
  // Builds a revision and waits until it is ready or failed.
  StructureIdentity build(const std::string& doc, const std::string& text, uint64_t revision) {
    auto id = ensure(doc, text, revision);
    EXPECT_TRUE(id.ok()) << (id.ok() ? "" : id.error().message);
    index.wait_idle();
    return id.ok() ? *id : StructureIdentity{};
  }
  StructurePage page(const StructureIdentity& id, StructureQuery q) {
    auto p = index.query(owner, id, q);
    EXPECT_TRUE(p.ok()) << (p.ok() ? "" : p.error().code + " " + p.error().message);
    return p.ok() ? *p : StructurePage{};
  }
  std::string state(const StructureIdentity& id) { return page(id, StructureQuery{}).state; }
  std::vector<Json> headings(const StructureIdentity& id) {
    std::vector<Json> all;
    StructureQuery q;
    q.kind = StructureQuery::Kind::AllHeadings;
    for (;;) {
      auto p = page(id, q);
      all.insert(all.end(), p.items.begin(), p.items.end());
      if (!p.cursor) return all;
      q.cursor = p.cursor;
    }
  }
  std::string integrity() { return Peek(index.path()).text("PRAGMA integrity_check"); }
};

}  // namespace kova::structure_index::test
