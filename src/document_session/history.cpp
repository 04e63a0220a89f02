/*
 * Stores undo records as length-prefixed JSON frames in one file and rebuilds document trees from
 * them. Both append forms share write_frame, which hands back the frame's offset; read turns such
 * an offset back into a record, through a cache bounded by cost. The two chain walks start at a
 * given offset and follow previous_event through read, insisting that each step lands on a smaller
 * offset.
 */
#include "document_session/history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "platform/files.h"
#include "records/api.h"
#include "document_session/search.h"

namespace kova::history {

namespace {

// Estimated memory of a cached record: a 1000-byte JSON costs 2256. Lengths that would overflow
// saturate, so cache_insert refuses them under any smaller budget.
uint64_t cost_of(uint64_t json_len) {
  if (json_len > (UINT64_MAX - 256) / 2) return UINT64_MAX;
  return 2 * json_len + 256;
}


// Loops because pread may return fewer bytes than asked. End of file before n bytes is reported as
// a damaged journal, not as an I/O error.
Result<void> pread_all(int fd, char* dst, uint64_t n, uint64_t offset) {
  while (n > 0) {
    const ssize_t got = ::pread(fd, dst, n, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return SessionError::from_errno(errno);
    }
    if (got == 0) return SessionError::make("history-corrupt", "历史记录未完整写入");
    dst += got;
    n -= static_cast<uint64_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return {};
}

}  // namespace

SessionError cycle_error() { return SessionError::make("history-corrupt", "历史记录存在循环"); }

Result<std::unique_ptr<HistoryJournal>> HistoryJournal::open(const fs::path& path, uint64_t cache_budget,
                                                              std::optional<uint64_t> record_limit,
                                                              bool read_only) {
  // A read-only open leaves out O_CREAT, so a missing file is an error there instead of becoming
  // an empty journal.
  auto fd = platform::open_single_link(path, read_only ? O_RDONLY : O_RDWR | O_CREAT, 0644);
  if (!fd) return SessionError::make("io-error", fd.error().message);
  return std::unique_ptr<HistoryJournal>(new HistoryJournal(fd->release(), cache_budget, record_limit));
}

Result<void> HistoryJournal::relocate(const fs::path& path) {
  if (auto s = platform::recreate_open_file(fd_, path); !s) return SessionError::make("io-error", s.error().message);
  return {};
}

Result<void> HistoryJournal::limit_earlier_records(uint64_t limit) {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return SessionError::from_errno(errno);
  // The current size is the boundary, so this has to be called before the journal appends its own
  // frames. Later frames start at or beyond it and escape the limit.
  earlier_end_ = static_cast<uint64_t>(st.st_size);
  earlier_limit_ = limit;
  return {};
}

HistoryJournal::~HistoryJournal() {
  if (fd_ >= 0) ::close(fd_);
}

// The offset is the file size read just before writing. Finding the size and writing are separate
// steps, so appends to one file must not overlap.
Result<uint64_t> HistoryJournal::write_frame(const HistoryRecord& record, std::string* json) {
  try {
    *json = records::to_json(record);
  } catch (const std::exception& e) {
    return SessionError::make("history-serialize", e.what());
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return SessionError::from_errno(errno);
  const uint64_t offset = static_cast<uint64_t>(st.st_size);
  std::string frame(8, '\0');
  uint64_t len = json->size();
  // Lowest byte first: a length of 300 is stored as 2C 01 followed by six zero bytes.
  for (int i = 0; i < 8; ++i) frame[i] = static_cast<char>((len >> (8 * i)) & 0xFF);
  frame += *json;
  // One positioned write of the whole frame: a crash leaves at most a torn tail that no
  // manifest names.
  const char* p = frame.data();
  uint64_t left = frame.size();
  uint64_t at = offset;
  while (left > 0) {
    const ssize_t n = ::pwrite(fd_, p, left, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return SessionError::from_errno(errno);
    }
    p += n;
    left -= static_cast<uint64_t>(n);
    at += static_cast<uint64_t>(n);
  }
  return offset;
}

Result<uint64_t> HistoryJournal::append(const HistoryRecord& record) {
  std::string json;
  auto at = write_frame(record, &json);
  if (!at) return at;
  // Syncing comes before caching and returning, so a caller receives an offset only after the sync
  // succeeded. If it fails, the frame stays in the file but its offset is not handed out.
  if (auto s = platform::sync_file(fd_); !s) return SessionError::make("io-error", s.error().message);
  cache_insert(*at, record, cost_of(json.size()));
  return at;
}

// Neither syncs nor caches. The frame is covered by the sync of a later append, which works on the
// same descriptor.
Result<uint64_t> HistoryJournal::append_step(const HistoryRecord& record) {
  std::string json;
  return write_frame(record, &json);
}

void HistoryJournal::cache_insert(uint64_t offset, const HistoryRecord& record, uint64_t cost) {
  if (cost > budget_) return;
  // An entry already held for this offset is taken out first, otherwise its cost would be counted
  // twice.
  if (auto it = cache_.find(offset); it != cache_.end()) {
    cached_cost_ -= it->second.cost;
    lru_.erase(it->second.lru);
    cache_.erase(it);
  }
  // Evicts from the front, the least recently used end, until the new cost fits in the budget.
  while (cached_cost_ + cost > budget_ && !lru_.empty()) {
    auto old = cache_.find(lru_.front());
    cached_cost_ -= old->second.cost;
    cache_.erase(old);
    lru_.pop_front();
  }
  lru_.push_back(offset);
  cache_.emplace(offset, Entry{record, cost, std::prev(lru_.end())});
  cached_cost_ += cost;
}

Result<HistoryRecord> HistoryJournal::read(uint64_t offset) {
  if (auto it = cache_.find(offset); it != cache_.end()) {
    // Splicing moves the list node without invalidating iterators, so the entry's stored position
    // stays correct.
    lru_.splice(lru_.end(), lru_, it->second.lru);
    return it->second.record;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return SessionError::from_errno(errno);
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // The first test keeps offset + 8 from wrapping around in the second.
  if (offset > UINT64_MAX - 8 || offset + 8 > size) {
    return SessionError::make("history-corrupt", "历史索引超出日志范围");
  }
  unsigned char head[8];
  if (auto r = pread_all(fd_, reinterpret_cast<char*>(head), 8, offset); !r) return std::move(r).error();
  uint64_t len = 0;
  for (int i = 7; i >= 0; --i) len = (len << 8) | head[i];
  // The length is checked before the buffer is allocated, so a damaged length field cannot request
  // a huge string. In a 100-byte file, a frame at offset 40 has 52 bytes left for its JSON, and a
  // length of 53 is rejected.
  if (len > size - offset - 8 || (limit_ && len > *limit_) || (offset < earlier_end_ && len > earlier_limit_)) {
    return SessionError::make("history-corrupt", "历史记录未完整写入");
  }
  std::string json(len, '\0');
  if (auto r = pread_all(fd_, json.data(), len, offset + 8); !r) return std::move(r).error();
  auto rec = records::from_json<HistoryRecord>(json);
  if (!rec) return SessionError::make("history-corrupt", rec.message());
  cache_insert(offset, *rec, cost_of(len));
  return std::move(*rec);
}

Result<std::optional<std::vector<InlineTemplate>>> HistoryJournal::templates_at(std::optional<uint64_t> offset) {
  using Out = std::optional<std::vector<InlineTemplate>>;
  while (offset) {
    auto rec = read(*offset);
    if (!rec) return std::move(rec).error();
    if (rec->templates_after) return Out(std::move(*rec->templates_after));
    if (!rec->previous_event) return Out();
    // Offsets must strictly fall, which also guarantees that the loop ends.
    if (*rec->previous_event >= *offset) return cycle_error();
    offset = rec->previous_event;
  }
  return Out();
}

Result<NodeRef> HistoryJournal::replay_to(NodeRef root, std::optional<uint64_t> event,
                                          const std::atomic<bool>* cancel) {
  // The chain is walked once, newest first; the edits are kept so each record is parsed once.
  std::vector<std::vector<records::TreeEdit>> chain;
  std::optional<uint64_t> at = event;
  while (at) {
    if (cancel && cancel->load()) return markdown_search::task_cancelled_error();
    // Tested before each read, so a chain of exactly 65,536 records passes and one more record is
    // refused.
    if (limit_ && chain.size() >= kReplayRecordBudget) {
      return SessionError::make("recovery-budget", "恢复历史较长，请手动选择恢复后检查内容");
    }
    auto rec = read(*at);
    if (!rec) return std::move(rec).error();
    if (rec->previous_event && *rec->previous_event >= *at) return cycle_error();
    chain.push_back(std::move(rec->edits));
    at = rec->previous_event;
  }
  // Each record's edits apply to the tree its predecessor produced, hence the reversed order. The
  // first edit that does not apply ends the replay with its error.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (cancel && cancel->load()) return markdown_search::task_cancelled_error();
    auto next = text_document::PieceTree::apply_edits(root, *it);
    if (!next) return std::move(next).error();
    root = std::move(*next);
  }
  return root;
}

}  // namespace kova::history
