// Reference tables: hash tables in a file of the job folder, 65,536 buckets of 8-byte chain
// heads, then 48-byte entries (next offset, 32-byte key, value) appended as they come. The
// scan keeps link reference definitions in one ("references") and block keys in another
// ("lookup"); only the bucket table is held in memory.
//
//   auto t = writing_stats::ReferenceTable::create(folder / "references");
//   t->insert_label("Home", true);
//   if (*t->label_exists("home")) ...
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "writing_stats/source.h"
#include "writing_stats/tape.h"

namespace kova::writing_stats {

using Key = std::array<uint8_t, 32>;

inline constexpr uint64_t kBucketCount = 65536;
inline constexpr uint64_t kBucketBytes = kBucketCount * 8;  // where the entries begin
inline constexpr uint64_t kEntryBytes = 48;

// A chain that leaves the file's shape (a next offset not below its own entry, off the entry
// grid or past the end): the table was damaged on disk.
SessionError damaged_table_error();
bool is_damaged_table(const SessionError& e);

class ReferenceTable {
 public:
  static Result<ReferenceTable> create(const std::filesystem::path& path);
  static Result<ReferenceTable> open(const std::filesystem::path& path);
  // A new table whose file is written only by flush(): entries leave through a 64 KiB buffer and
  // the bucket table at the end, and an insertion finds an existing key through fingerprints held
  // in memory (12 bytes per entry, at most kIndexedEntries) instead of reading the chain back.
  // The file's bytes are those create() and the same insertions give.
  static Result<ReferenceTable> build(const std::filesystem::path& path);
  ReferenceTable(ReferenceTable&&) noexcept;
  ReferenceTable& operator=(ReferenceTable&&) noexcept;
  ~ReferenceTable();

  // The first insertion of a key wins. A built table takes insertions a few at a time, so that
  // where each one lands in memory is fetched before it is made; an insertion's error may
  // therefore be answered by a later insertion or by flush().
  Result<void> insert(const Key& key, uint64_t value);
  Result<std::optional<uint64_t>> lookup(const Key& key);

  // Link reference definitions: value 1 for a safe destination, 2 for another.
  Result<void> insert_label(std::string_view label, bool safe);
  Result<bool> label_exists(std::string_view label);

  // Writes what a built table holds back; nothing for the others.
  Result<void> flush();

  // Writes to `to` the table that this one's insertions give with `old_key`, inserted with
  // `value`, replaced by `new_key`: the same entries at the same places, one key changed and two
  // chains relinked. False, with nothing written, when that is not so: the old key's entry holds
  // another value (an earlier insertion of it won) or the new key is in the table already.
  Result<bool> write_replaced(const std::filesystem::path& to, const Key& old_key, const Key& new_key, uint64_t value);
  // The same for any insertion of `old_key` with `value` (which may have found the key there
  // already), `repeat_value` naming the next insertion of the old key when there is one: where
  // the new key's or the old key's entry now comes in, the entries from there on move one place
  // along and the chains through them are relinked. False, with nothing written, as above, or
  // when the table's values do not grow along the file.
  Result<bool> write_rekeyed(const std::filesystem::path& to, const Key& old_key, const Key& new_key, uint64_t value,
                             std::optional<uint64_t> repeat_value);

 private:
  ReferenceTable(int fd, bool writable, uint64_t length);
  Result<void> read_entry(uint64_t at, unsigned char* raw);
  // Reads the entry at `at` into `raw` and answers the older entry it links to (0: none); a link
  // off the grid or not descending is a damaged table.
  Result<uint64_t> read_chained(uint64_t at, unsigned char* raw);
  Result<void> append(const unsigned char* raw);
  Result<bool> indexed_contains(const Key& key);
  Result<void> insert_now(const Key& key, uint64_t value);
  // Built tables only: insertions not made yet, oldest first, in a ring of kQueued.
  static constexpr size_t kQueued = 16;
  struct Queued {
    Key key{};
    uint64_t value = 0;
  };
  std::vector<Queued> queue_;
  size_t queue_head_ = 0, queue_size_ = 0;
  Result<void> insert_oldest();
  Result<void> drain();
  void prefetch_slot(const Key& key) const;
  void prefetch_entry(const Key& key) const;
  int fd_ = -1;
  bool writable_ = false;
  uint64_t length_ = 0;
  std::vector<uint64_t> buckets_;
  // Built tables only: entries from `written_` on wait in `pending_`; the fingerprint (key bytes 2
  // to 9; with the bucket, 80 bits of the digest) and chain link of the first entries.
  bool deferred_ = false;
  bool buckets_dirty_ = false;
  uint64_t written_ = 0;
  std::vector<unsigned char> pending_;
  // Fingerprint and link side by side, so a chain step touches one place in memory.
  struct Indexed {
    uint32_t fp_lo = 0, fp_hi = 0;
    uint32_t link = 0;  // entry number + 1 of the next entry in the same slot, 0 ending the chain
  };
  std::vector<Indexed> indexed_;
  // The indexed entries chained by slot: a slot's low 16 bits are the bucket, the rest low bits
  // of the fingerprint, and the slots double with the entries, so a chain stays about one entry
  // long where the file's 65,536 buckets grow ever longer chains.
  std::vector<uint32_t> slots_;
  size_t slot_of(uint16_t bucket, uint64_t fp) const {
    return bucket | ((fp << 16) & (slots_.size() - 1));
  }
  void grow_slots();
  // Opened tables only: chains are followed through 64 KiB pages of the file, at most
  // kCachedPages of them held, so a lookup rarely costs a read.
  struct Page {
    uint64_t start = UINT64_MAX;
    std::vector<unsigned char> bytes;
  };
  std::vector<Page> pages_;
  size_t next_victim_ = 0;
};

inline constexpr size_t kCachedPages = 64;

inline constexpr uint64_t kIndexedEntries = uint64_t{1} << 21;

// SHA-256 of the label split at Unicode whitespace, joined by single spaces, upper-cased.
Key label_key(std::string_view label);
// SHA-256 of the block's kind, flags and content offsets, then its source bytes.
Result<Key> block_key(StatsSource& source, const tape::BlockRecord& r);
// The bytes block_key digests after the head, appended to `out`, read as block_key reads them.
Result<void> block_key_text(StatsSource& source, const tape::BlockRecord& r, std::string& out);
// block_key of a block from those bytes.
Key block_key_of(const tape::BlockRecord& r, std::string_view text);
// SHA-256 of a whole file read in 64 KiB chunks.
Result<Key> file_digest(const std::filesystem::path& path, const CancelFlag& cancel);

}  // namespace kova::writing_stats
