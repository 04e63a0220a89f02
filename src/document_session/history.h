// The undo journal "history" of a recovery folder: append-only frames of a little-endian u64
// length and one compact JSON HistoryRecord, each addressed by the offset of its length field.
//
//   auto j = history::HistoryJournal::open(folder / "history");
//   auto at = (*j)->append(record);         // flushed; the offset goes into the manifest
//   auto rec = (*j)->read(*at);
//
// Offsets only grow, so every walk back along "previous_event" must reach smaller offsets;
// anything else is a damaged file ("历史记录存在循环").
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "records/history.h"
#include "text_document/piece_tree.h"
#include "text_document/session_error.h"

namespace kova::history {

namespace fs = std::filesystem;
using records::HistoryRecord;
using records::InlineTemplate;
using text_document::NodeRef;
using text_document::Result;
using text_document::SessionError;

inline constexpr uint64_t kDocumentCacheBudget = 0x4000000;  // 64 MiB
inline constexpr uint64_t kInspectionRecordLimit = 0x800000;  // 8 MiB
inline constexpr uint64_t kReplayRecordBudget = 65536;        // with a record limit only

class HistoryJournal {
 public:
  // Creates the file when missing. A journal with a record limit also refuses replays of more
  // than 65,536 records (the limits used when inspecting folders left by others).
  static Result<std::unique_ptr<HistoryJournal>> open(const fs::path& path,
                                                      uint64_t cache_budget = kDocumentCacheBudget,
                                                      std::optional<uint64_t> record_limit = std::nullopt,
                                                      bool read_only = false);
  ~HistoryJournal();
  HistoryJournal(const HistoryJournal&) = delete;
  HistoryJournal& operator=(const HistoryJournal&) = delete;

  // Appends, flushes to the disk and caches the record.
  Result<uint64_t> append(const HistoryRecord& record);
  // Appends only: the intermediate records of a long undo or redo.
  Result<uint64_t> append_step(const HistoryRecord& record);
  Result<HistoryRecord> read(uint64_t offset);
  // The templates_after of the newest record on the event chain from `offset` that has them;
  // none when the chain ends first or no offset is given.
  Result<std::optional<std::vector<InlineTemplate>>> templates_at(std::optional<uint64_t> offset);
  // Applies the edits of the event chain ending at `event`, oldest first, to `root`.
  Result<NodeRef> replay_to(NodeRef root, std::optional<uint64_t> event, const std::atomic<bool>* cancel = nullptr);

  // Frames already in the file (written by an earlier process) are held to `limit` bytes from
  // now on; frames this journal appends keep no limit.
  Result<void> limit_earlier_records(uint64_t limit);

  uint64_t cached_cost() const { return cached_cost_; }
  // Continues in a copy at `path` (the journal's file was removed while open).
  Result<void> relocate(const fs::path& path);

 private:
  HistoryJournal(int fd, uint64_t budget, std::optional<uint64_t> limit)
      : fd_(fd), budget_(budget), limit_(limit) {}
  Result<uint64_t> write_frame(const HistoryRecord& record, std::string* json);
  void cache_insert(uint64_t offset, const HistoryRecord& record, uint64_t cost);

  struct Entry {
    HistoryRecord record;
    uint64_t cost = 0;
    std::list<uint64_t>::iterator lru;
  };
  int fd_;
  uint64_t budget_;
  std::optional<uint64_t> limit_;
  uint64_t earlier_end_ = 0;  // frames before this offset are held to earlier_limit_
  uint64_t earlier_limit_ = UINT64_MAX;
  std::unordered_map<uint64_t, Entry> cache_;
  std::list<uint64_t> lru_;  // least recently used first
  uint64_t cached_cost_ = 0;
};

SessionError cycle_error();

}  // namespace kova::history
