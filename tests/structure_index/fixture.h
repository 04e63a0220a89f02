// Shared helpers of the structure index tests: an index in a fresh folder,
// documents from text, and direct reads of the store file.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "records/api.h"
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

// Holds the index worker before its Nth step until released, so a test can act while a build
// is half-way through:
//   StepHold hold(f.index, 6);  ...ensure...;  hold.wait_reached();  ...;  hold.release();
class StepHold {
 public:
  StepHold(StructureIndex& index, int step) : index_(index), step_(step) {
    index_.shared().step_probe = [this] {
      std::unique_lock lock(m_);
      if (++steps_ == step_) cv_.notify_all();
      cv_.wait(lock, [&] { return steps_ != step_ || released_; });
    };
  }
  ~StepHold() { release(); }
  void wait_reached() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return steps_ >= step_; });
  }
  // Lets the worker go on to its Nth step (a later one) and waits until it is held there.
  void hold_at(int step) {
    {
      std::lock_guard lock(m_);
      step_ = step;
    }
    cv_.notify_all();
    wait_reached();
  }
  // Lets the worker go on, waits until it is idle and takes the hold away.
  void release() {
    if (!index_.shared().step_probe) return;
    {
      std::lock_guard lock(m_);
      released_ = true;
    }
    cv_.notify_all();
    index_.wait_idle();
    index_.shared().step_probe = nullptr;
  }

 private:
  StructureIndex& index_;
  int step_;
  std::mutex m_;
  std::condition_variable cv_;
  int steps_ = 0;
  bool released_ = false;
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
  // Every block of a generation in source order, as its pages list them.
  std::vector<records::Block> blocks(const StructureIdentity& id, uint64_t length) {
    std::vector<records::Block> out;
    StructureQuery q;
    q.kind = StructureQuery::Kind::BlocksInRange;
    q.to = length + 1;
    for (;;) {
      auto p = page(id, q);
      for (const Json& item : p.items) {
        auto block = records::from_value<records::Block>(item);
        EXPECT_TRUE(block.ok()) << item.dump();
        if (block.ok()) out.push_back(std::move(*block));
      }
      if (!p.cursor) return out;
      q.cursor = p.cursor;
    }
  }
  std::string integrity() { return Peek(index.path()).text("PRAGMA integrity_check"); }
};

}  // namespace kova::structure_index::test
