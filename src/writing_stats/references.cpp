#include "writing_stats/references.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "records/digest.h"

namespace kova::writing_stats {

namespace {

void put_entry_u64(unsigned char* out, uint64_t v) {
  for (int b = 0; b < 8; ++b) out[b] = static_cast<unsigned char>(v >> (8 * b));
}

uint64_t get_entry_u64(const unsigned char* in) {
  uint64_t v = 0;
  for (int b = 7; b >= 0; --b) v = (v << 8) | in[b];
  return v;
}

uint16_t bucket_of(const Key& key) { return static_cast<uint16_t>(key[0] | (key[1] << 8)); }

uint64_t fingerprint(const Key& key) {
  uint64_t v = 0;
  std::memcpy(&v, key.data() + 2, 8);
  return v;
}

// A chain offset that can hold an entry of this file: past the buckets, on the entry grid.
bool on_grid(uint64_t offset, uint64_t length) {
  return offset >= kBucketBytes && (offset - kBucketBytes) % kEntryBytes == 0 && offset + kEntryBytes <= length;
}

}  // namespace

SessionError damaged_table_error() { return SessionError::make("stats-index", "统计索引表已损坏"); }
bool is_damaged_table(const SessionError& e) { return e.code == "stats-index" && e.message == "统计索引表已损坏"; }

ReferenceTable::ReferenceTable(int fd, bool writable, uint64_t length)
    : fd_(fd), writable_(writable), length_(length), buckets_(kBucketCount, 0) {}

ReferenceTable::ReferenceTable(ReferenceTable&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      writable_(o.writable_),
      length_(o.length_),
      buckets_(std::move(o.buckets_)),
      deferred_(o.deferred_),
      buckets_dirty_(o.buckets_dirty_),
      written_(o.written_),
      pending_(std::move(o.pending_)),
      indexed_(std::move(o.indexed_)),
      slots_(std::move(o.slots_)),
      queue_(std::move(o.queue_)),
      queue_head_(o.queue_head_),
      queue_size_(std::exchange(o.queue_size_, 0)),
      pages_(std::move(o.pages_)),
      next_victim_(o.next_victim_) {}

ReferenceTable& ReferenceTable::operator=(ReferenceTable&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) {
      if (deferred_) (void)flush();
      ::close(fd_);
    }
    fd_ = std::exchange(o.fd_, -1);
    writable_ = o.writable_;
    length_ = o.length_;
    buckets_ = std::move(o.buckets_);
    deferred_ = o.deferred_;
    buckets_dirty_ = o.buckets_dirty_;
    written_ = o.written_;
    pending_ = std::move(o.pending_);
    indexed_ = std::move(o.indexed_);
    slots_ = std::move(o.slots_);
    queue_ = std::move(o.queue_);
    queue_head_ = o.queue_head_;
    queue_size_ = std::exchange(o.queue_size_, 0);
    pages_ = std::move(o.pages_);
    next_victim_ = o.next_victim_;
  }
  return *this;
}

ReferenceTable::~ReferenceTable() {
  if (fd_ < 0) return;
  if (deferred_) (void)flush();
  ::close(fd_);
}

Result<ReferenceTable> ReferenceTable::create(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return SessionError::from_errno(errno);
  ReferenceTable t(fd, true, kBucketBytes);
  if (::ftruncate(fd, static_cast<off_t>(kBucketBytes)) != 0) return SessionError::from_errno(errno);
  return t;
}

Result<ReferenceTable> ReferenceTable::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SessionError::from_errno(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return SessionError::from_errno(e);
  }
  ReferenceTable t(fd, false, static_cast<uint64_t>(st.st_size));
  if (t.length_ < kBucketBytes) return damaged_table_error();
  std::vector<unsigned char> chunk(65536);
  for (uint64_t at = 0; at < kBucketBytes; at += chunk.size()) {
    if (auto r = tape::pread_exact(fd, chunk.data(), chunk.size(), at); !r) return std::move(r).error();
    for (size_t i = 0; i < chunk.size(); i += 8) t.buckets_[(at + i) / 8] = get_entry_u64(chunk.data() + i);
  }
  return t;
}

Result<ReferenceTable> ReferenceTable::build(const std::filesystem::path& path) {
  auto t = create(path);
  if (!t) return t;
  t->deferred_ = true;
  t->written_ = kBucketBytes;
  t->pending_.reserve(65536 + kEntryBytes);
  t->queue_.resize(kQueued);
  return t;
}

Result<void> ReferenceTable::read_entry(uint64_t at, unsigned char* raw) {
  if (deferred_ && at >= written_) {
    std::memcpy(raw, pending_.data() + (at - written_), kEntryBytes);
    return {};
  }
  constexpr uint64_t kPage = 65536;
  const uint64_t start = at & ~(kPage - 1);
  if (writable_ || at + kEntryBytes > start + kPage) return tape::pread_exact(fd_, raw, kEntryBytes, at);
  Page* page = nullptr;
  for (auto& p : pages_)
    if (p.start == start) page = &p;
  if (!page) {
    if (pages_.size() < kCachedPages) {
      page = &pages_.emplace_back();
    } else {
      page = &pages_[next_victim_];
      next_victim_ = (next_victim_ + 1) % kCachedPages;
    }
    page->start = UINT64_MAX;
    page->bytes.resize(static_cast<size_t>(std::min(kPage, length_ - start)));
    if (auto r = tape::pread_exact(fd_, page->bytes.data(), page->bytes.size(), start); !r) return r;
    page->start = start;
  }
  std::memcpy(raw, page->bytes.data() + (at - start), kEntryBytes);
  return {};
}

Result<uint64_t> ReferenceTable::read_chained(uint64_t at, unsigned char* raw) {
  if (!on_grid(at, length_)) return damaged_table_error();
  if (auto r = read_entry(at, raw); !r) return std::move(r).error();
  const uint64_t next = get_entry_u64(raw);
  if (next != 0 && next >= at) return damaged_table_error();
  return next;
}

Result<std::optional<uint64_t>> ReferenceTable::lookup(const Key& key) {
  if (auto d = drain(); !d) return std::move(d).error();
  uint64_t at = buckets_[bucket_of(key)];
  unsigned char raw[kEntryBytes];
  // Entries are only appended and each links to an older one, so a sound chain descends.
  while (at != 0) {
    if (!on_grid(at, length_)) return damaged_table_error();
    if (auto r = read_entry(at, raw); !r) return std::move(r).error();
    if (std::memcmp(raw + 8, key.data(), 32) == 0) return std::optional<uint64_t>(get_entry_u64(raw + 40));
    const uint64_t next = get_entry_u64(raw);
    if (next != 0 && next >= at) return damaged_table_error();
    at = next;
  }
  return std::optional<uint64_t>{};
}

Result<bool> ReferenceTable::indexed_contains(const Key& key) {
  const uint64_t fp = fingerprint(key);
  const uint16_t b = bucket_of(key);
  // Entries past the index are the newest, so they lead the file's chain; the first indexed
  // entry on it means the slots answer for the rest.
  unsigned char raw[kEntryBytes];
  // With every entry indexed the slots answer alone (a bucket without entries has no slot
  // entries either), so the slot's chain is not held up behind the bucket's load.
  if ((length_ - kBucketBytes) / kEntryBytes == indexed_.size()) {
    if (slots_.empty()) return false;
    for (uint32_t e = slots_[slot_of(b, fp)]; e != 0;) {
      const Indexed& x = indexed_[e - 1];
      if (x.fp_lo == static_cast<uint32_t>(fp) && x.fp_hi == static_cast<uint32_t>(fp >> 32)) return true;
      e = x.link;
    }
    return false;
  }
  uint64_t at = buckets_[b];
  while (at != 0 && (at - kBucketBytes) / kEntryBytes >= indexed_.size()) {
    if (auto r = read_entry(at, raw); !r) return std::move(r).error();
    if (std::memcmp(raw + 8, key.data(), 32) == 0) return true;
    at = get_entry_u64(raw);
  }
  if (at == 0 || slots_.empty()) return false;
  for (uint32_t e = slots_[slot_of(b, fp)]; e != 0;) {
    const Indexed& x = indexed_[e - 1];
    if (x.fp_lo == static_cast<uint32_t>(fp) && x.fp_hi == static_cast<uint32_t>(fp >> 32)) return true;
    e = x.link;
  }
  return false;
}

void ReferenceTable::grow_slots() {
  std::vector<uint32_t> old = std::move(slots_);
  slots_.assign(std::max<size_t>(kBucketCount, old.size() * 2), 0);
  // An entry's bucket is the low 16 bits of the slot it was found in.
  for (size_t i = 0; i < old.size(); ++i) {
    for (uint32_t e = old[i]; e != 0;) {
      Indexed& x = indexed_[e - 1];
      const uint32_t next = x.link;
      const uint64_t fp = uint64_t{x.fp_lo} | (uint64_t{x.fp_hi} << 32);
      uint32_t& head = slots_[slot_of(static_cast<uint16_t>(i & 0xFFFF), fp)];
      x.link = head;
      head = e;
      e = next;
    }
  }
}

Result<void> ReferenceTable::append(const unsigned char* raw) {
  pending_.insert(pending_.end(), raw, raw + kEntryBytes);
  if (pending_.size() < 65536) return {};
  if (auto r = tape::pwrite_exact(fd_, pending_.data(), pending_.size(), written_); !r) return r;
  written_ += pending_.size();
  pending_.clear();
  return {};
}

Result<void> ReferenceTable::flush() {
  if (!deferred_ || fd_ < 0) return {};
  if (auto d = drain(); !d) return d;
  if (!pending_.empty()) {
    if (auto r = tape::pwrite_exact(fd_, pending_.data(), pending_.size(), written_); !r) return r;
    written_ += pending_.size();
    pending_.clear();
  }
  if (!buckets_dirty_) return {};
  std::vector<unsigned char> chunk(65536);
  for (uint64_t at = 0; at < kBucketBytes; at += chunk.size()) {
    for (size_t i = 0; i < chunk.size(); i += 8) put_entry_u64(chunk.data() + i, buckets_[(at + i) / 8]);
    if (auto r = tape::pwrite_exact(fd_, chunk.data(), chunk.size(), at); !r) return r;
  }
  buckets_dirty_ = false;
  return {};
}

// A key's slot, and the newest indexed entry in it, are two loads from tables far larger than
// the caches: the slot is fetched when the key is queued, the entry half the queue later.
void ReferenceTable::prefetch_slot(const Key& key) const {
  if (!slots_.empty()) __builtin_prefetch(&slots_[slot_of(bucket_of(key), fingerprint(key))]);
}

void ReferenceTable::prefetch_entry(const Key& key) const {
  if (slots_.empty()) return;
  const uint32_t e = slots_[slot_of(bucket_of(key), fingerprint(key))];
  if (e != 0 && e <= indexed_.size()) __builtin_prefetch(&indexed_[e - 1]);
}

Result<void> ReferenceTable::insert_oldest() {
  const Queued q = queue_[queue_head_];
  queue_head_ = (queue_head_ + 1) % kQueued;
  --queue_size_;
  if (auto r = insert_now(q.key, q.value); !r) {
    queue_size_ = 0;
    return r;
  }
  return {};
}

Result<void> ReferenceTable::drain() {
  while (queue_size_ > 0) {
    if (auto r = insert_oldest(); !r) return r;
  }
  return {};
}

Result<void> ReferenceTable::insert(const Key& key, uint64_t value) {
  if (!writable_) return SessionError::make("io-error", "reference table is read-only");
  if (!deferred_) return insert_now(key, value);
  // The same insertions in the same order, each made kQueued insertions after it came.
  if (queue_size_ == kQueued) {
    if (auto r = insert_oldest(); !r) return r;
  }
  queue_[(queue_head_ + queue_size_) % kQueued] = Queued{key, value};
  ++queue_size_;
  prefetch_slot(key);
  if (queue_size_ > kQueued / 2) prefetch_entry(queue_[(queue_head_ + queue_size_ - 1 - kQueued / 2) % kQueued].key);
  return {};
}

Result<void> ReferenceTable::insert_now(const Key& key, uint64_t value) {
  if (deferred_) {
    auto found = indexed_contains(key);
    if (!found) return std::move(found).error();
    if (*found) return {};
  } else {
    auto found = lookup(key);
    if (!found) return std::move(found).error();
    if (*found) return {};
  }
  const uint16_t b = bucket_of(key);
  unsigned char raw[kEntryBytes];
  put_entry_u64(raw, buckets_[b]);
  std::memcpy(raw + 8, key.data(), 32);
  put_entry_u64(raw + 40, value);
  const uint64_t at = length_;
  if (deferred_) {
    const uint64_t k = (at - kBucketBytes) / kEntryBytes;
    if (k == indexed_.size() && k < kIndexedEntries) {
      if (indexed_.size() >= slots_.size()) grow_slots();
      const uint64_t fp = fingerprint(key);
      uint32_t& head = slots_[slot_of(b, fp)];
      indexed_.push_back({static_cast<uint32_t>(fp), static_cast<uint32_t>(fp >> 32), head});
      head = static_cast<uint32_t>(k + 1);
    }
    if (auto r = append(raw); !r) return r;
    buckets_dirty_ = true;
  } else {
    if (auto r = tape::pwrite_exact(fd_, raw, sizeof raw, at); !r) return r;
    unsigned char head[8];
    put_entry_u64(head, at);
    if (auto r = tape::pwrite_exact(fd_, head, 8, uint64_t{b} * 8); !r) return r;
  }
  length_ += kEntryBytes;
  buckets_[b] = at;
  return {};
}

Result<bool> ReferenceTable::write_replaced(const std::filesystem::path& to, const Key& old_key, const Key& new_key,
                                           uint64_t value) {
  if (writable_) return SessionError::make("io-error", "reference table is being written");
  auto present = lookup(new_key);
  if (!present) return std::move(present).error();
  if (*present) return false;
  unsigned char raw[kEntryBytes];
  // The old key's entry t, and the entry after it on its chain (the newer one linking to it).
  const uint16_t bo = bucket_of(old_key), bn = bucket_of(new_key);
  uint64_t t = 0, newer = 0, t_next = 0;
  for (uint64_t at = buckets_[bo]; at != 0;) {
    auto next = read_chained(at, raw);
    if (!next) return std::move(next).error();
    if (std::memcmp(raw + 8, old_key.data(), 32) == 0) {
      if (get_entry_u64(raw + 40) != value) return false;
      t = at;
      t_next = *next;
      break;
    }
    newer = at;
    at = *next;
  }
  if (t == 0) return false;
  // On the new key's chain, the oldest entry newer than t and the newest one older than it.
  uint64_t above = 0, below = 0;
  if (bn != bo) {
    for (uint64_t at = buckets_[bn]; at != 0 && at > t;) {
      auto next = read_chained(at, raw);
      if (!next) return std::move(next).error();
      above = at;
      at = *next;
      below = at;
    }
    if (above == 0) below = buckets_[bn];
  }
  const int in = fd_;
  // A table already there (a replaced tape's, handed on) is written over, then cut to length.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (out < 0) return SessionError::from_errno(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{out};
  {
    auto w = tape::BufferedWriter(::dup(out));
    if (auto r = w.copy_from(in, 0, length_); !r) return std::move(r).error();
    if (auto r = w.close(); !r) return std::move(r).error();
  }
  if (const off_t end = ::lseek(out, 0, SEEK_CUR); end < 0 || ::ftruncate(out, end) != 0)
    return SessionError::from_errno(errno);
  auto put = [&](uint64_t at, uint64_t v) {
    unsigned char b[8];
    put_entry_u64(b, v);
    return tape::pwrite_exact(out, b, 8, at);
  };
  if (auto r = tape::pwrite_exact(out, new_key.data(), 32, t + 8); !r) return std::move(r).error();
  if (bn != bo) {
    if (auto r = newer ? put(newer, t_next) : put(uint64_t{bo} * 8, t_next); !r) return std::move(r).error();
    if (auto r = above ? put(above, t) : put(uint64_t{bn} * 8, t); !r) return std::move(r).error();
    if (auto r = put(t, below); !r) return std::move(r).error();
  }
  return true;
}

Result<bool> ReferenceTable::write_rekeyed(const std::filesystem::path& to, const Key& old_key, const Key& new_key,
                                          uint64_t value, std::optional<uint64_t> repeat_value) {
  if (writable_) return SessionError::make("io-error", "reference table is being written");
  if ((length_ - kBucketBytes) % kEntryBytes != 0) return false;
  auto present = lookup(new_key);
  if (!present) return std::move(present).error();
  if (*present) return false;
  unsigned char raw[kEntryBytes];
  // Both buckets' chains, newest entry first, and the old key's entry t on its own.
  const uint16_t bo = bucket_of(old_key), bn = bucket_of(new_key);
  uint64_t t = 0, t_value = 0;
  std::vector<uint64_t> co, cn;
  for (uint64_t at = buckets_[bo]; at != 0;) {
    auto next = read_chained(at, raw);
    if (!next) return std::move(next).error();
    if (std::memcmp(raw + 8, old_key.data(), 32) == 0) {
      t = at;
      t_value = get_entry_u64(raw + 40);
    }
    co.push_back(at);
    at = *next;
  }
  if (t == 0 || t_value > value) return false;
  // The old key first came with this insertion: its entry takes the new key, and without a later
  // insertion of the old key nothing else moves.
  const bool rekey = t_value == value;
  if (rekey && !repeat_value) return write_replaced(to, old_key, new_key, value);
  if (rekey && *repeat_value <= value) return false;
  if (bn != bo)
    for (uint64_t at = buckets_[bn]; at != 0;) {
      auto next = read_chained(at, raw);
      if (!next) return std::move(next).error();
      cn.push_back(at);
      at = *next;
    }
  // One entry comes in: the old key's, with its later insertion, when this one's entry takes the
  // new key; else the new key's, with this insertion, the old key's entry staying as it was. It
  // goes before the first entry of a later value, the values growing along the file as their
  // blocks come.
  const Key& added_key = rekey ? old_key : new_key;
  const uint64_t added_value = rekey ? *repeat_value : value;
  const uint16_t added_bucket = rekey ? bo : bn;
  uint64_t lo = 0, hi = (length_ - kBucketBytes) / kEntryBytes;
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    if (auto r = read_entry(kBucketBytes + mid * kEntryBytes, raw); !r) return std::move(r).error();
    const uint64_t v = get_entry_u64(raw + 40);
    if (v == added_value) return false;
    if (v < added_value) lo = mid + 1;
    else hi = mid;
  }
  const uint64_t q = kBucketBytes + lo * kEntryBytes;
  if (rekey && q <= t) return false;
  const auto moved = [q](uint64_t at) { return at >= q ? at + kEntryBytes : at; };
  // The two chains as they come out, in the new file's offsets, newest first: t leaves the old
  // key's chain for the new key's when it takes the new key (and the buckets differ), and the
  // entry at q joins its bucket's.
  auto chain_of = [&](uint16_t b, const std::vector<uint64_t>& old) {
    std::vector<uint64_t> c;
    for (const uint64_t at : old)
      if (!(rekey && at == t && b != bn)) c.push_back(moved(at));
    if (rekey && b == bn && bn != bo) c.push_back(t);
    if (b == added_bucket) c.push_back(q);
    std::sort(c.begin(), c.end(), std::greater<>());
    return c;
  };
  const std::vector<uint64_t> old_chain = chain_of(bo, co);
  const std::vector<uint64_t> new_chain = bn != bo ? chain_of(bn, cn) : std::vector<uint64_t>{};
  std::map<uint64_t, uint64_t> next_at;  // new offset -> its link
  for (const auto* c : {&old_chain, &new_chain})
    for (size_t k = 0; k < c->size(); ++k) next_at[(*c)[k]] = k + 1 < c->size() ? (*c)[k + 1] : 0;
  // A table already there (a replaced tape's, handed on) is written over, then cut to length.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (out < 0) return SessionError::from_errno(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{out};
  std::vector<unsigned char> chunk(65536 / kEntryBytes * kEntryBytes);
  {
    auto w = tape::BufferedWriter(::dup(out));
    std::vector<unsigned char> heads(65536);
    for (uint64_t at = 0; at < kBucketBytes; at += heads.size()) {
      for (size_t i = 0; i < heads.size(); i += 8) {
        const uint64_t b = (at + i) / 8;
        const std::vector<uint64_t>* c = b == bo ? &old_chain : b == bn ? &new_chain : nullptr;
        put_entry_u64(heads.data() + i, c ? (c->empty() ? 0 : c->front()) : moved(buckets_[b]));
      }
      if (auto r = w.write(reinterpret_cast<const char*>(heads.data()), heads.size()); !r) return std::move(r).error();
    }
    // The entries before q stand where they are; the few links among them are patched below.
    if (auto r = w.copy_from(fd_, kBucketBytes, q - kBucketBytes); !r) return std::move(r).error();
    put_entry_u64(raw, next_at[q]);
    std::memcpy(raw + 8, added_key.data(), 32);
    put_entry_u64(raw + 40, added_value);
    if (auto r = w.write(reinterpret_cast<const char*>(raw), kEntryBytes); !r) return std::move(r).error();
    uint64_t last = added_value;
    for (uint64_t at = q; at < length_;) {
      const uint64_t n = std::min<uint64_t>(chunk.size(), length_ - at);
      if (auto r = tape::pread_exact(fd_, chunk.data(), n, at); !r) return std::move(r).error();
      for (uint64_t k = 0; k < n; k += kEntryBytes) {
        unsigned char* e = chunk.data() + k;
        const uint64_t next = get_entry_u64(e), v = get_entry_u64(e + 40);
        if ((next != 0 && next >= at + k) || v <= last) {
          (void)::unlink(to.c_str());
          return false;
        }
        last = v;
        const auto link = next_at.find(at + k + kEntryBytes);
        put_entry_u64(e, link != next_at.end() ? link->second : moved(next));
      }
      if (auto r = w.write(reinterpret_cast<const char*>(chunk.data()), n); !r) return std::move(r).error();
      at += n;
    }
    if (auto r = w.close(); !r) return std::move(r).error();
  }
  if (const off_t end = ::lseek(out, 0, SEEK_CUR); end < 0 || ::ftruncate(out, end) != 0)
    return SessionError::from_errno(errno);
  if (rekey)
    if (auto r = tape::pwrite_exact(out, new_key.data(), 32, t + 8); !r) return std::move(r).error();
  for (const auto& [at, link] : next_at) {
    if (at >= q) break;
    unsigned char b[8];
    put_entry_u64(b, link);
    if (auto r = tape::pwrite_exact(out, b, 8, at); !r) return std::move(r).error();
  }
  return true;
}

Key label_key(std::string_view label) {
  // ASCII labels, nearly all of them, fold without ICU: its white space there is 9-13 and 32,
  // and the root locale upper-cases only a-z.
  if (std::all_of(label.begin(), label.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string joined;
    joined.reserve(label.size());
    bool gap = false;
    for (const char ch : label) {
      if (ch == ' ' || (ch >= 9 && ch <= 13)) {
        gap = !joined.empty();
        continue;
      }
      if (gap) joined.push_back(' ');
      gap = false;
      joined.push_back(ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch);
    }
    return records::sha256(joined);
  }
  const icu::UnicodeString in = icu::UnicodeString::fromUTF8(icu::StringPiece(label.data(), static_cast<int32_t>(label.size())));
  icu::UnicodeString joined;
  bool gap = false;
  for (int32_t i = 0; i < in.length();) {
    const UChar32 c = in.char32At(i);
    i += U16_LENGTH(c);
    if (u_isUWhiteSpace(c)) {
      gap = !joined.isEmpty();
      continue;
    }
    if (gap) joined.append(static_cast<UChar>(' '));
    gap = false;
    joined.append(c);
  }
  std::string upper;
  joined.toUpper(icu::Locale::getRoot()).toUTF8String(upper);
  return records::sha256(upper);
}

Result<void> ReferenceTable::insert_label(std::string_view label, bool safe) {
  return insert(label_key(label), safe ? 1 : 2);
}

Result<bool> ReferenceTable::label_exists(std::string_view label) {
  auto v = lookup(label_key(label));
  if (!v) return std::move(v).error();
  return *v && **v == 1;
}

namespace {

// Keys of the shortest blocks (blank lines, fence lines, lone braces), which come back all
// through a document, by their hashed bytes. Few enough to stay in the nearest cache: a miss
// there costs about what the digest of a short block does.
class ShortKeys {
 public:
  static constexpr size_t kMaxBytes = 16;  // of the block, after the 32-byte head

  // The slot for the head and bytes, and whether it holds their key.
  std::pair<size_t, bool> find(const unsigned char* head, std::string_view bytes) const {
    uint64_t tail[2] = {0, 0};
    std::memcpy(tail, bytes.data(), bytes.size());
    uint64_t h = bytes.size();
    for (size_t i = 0; i < 4; ++i) h = (h ^ get_entry_u64(head + 8 * i)) * 0x9E3779B97F4A7C15ULL;
    h = (h ^ tail[0]) * 0x9E3779B97F4A7C15ULL;
    h = (h ^ tail[1]) * 0x9E3779B97F4A7C15ULL;
    const size_t slot = static_cast<size_t>(h >> 58) & (kSlots - 1);
    const Entry& e = entries_[slot];
    return {slot, e.length == bytes.size() && std::memcmp(e.head, head, sizeof e.head) == 0 &&
                      std::memcmp(e.bytes, bytes.data(), bytes.size()) == 0};
  }
  const Key& key(size_t slot) const { return entries_[slot].key; }
  void store(size_t slot, const unsigned char* head, std::string_view bytes, const Key& key) {
    Entry& e = entries_[slot];
    e.length = bytes.size();
    std::memcpy(e.head, head, sizeof e.head);
    std::memcpy(e.bytes, bytes.data(), bytes.size());
    e.key = key;
  }

 private:
  static constexpr size_t kSlots = 64;
  struct Entry {
    size_t length = SIZE_MAX;
    unsigned char head[32];
    char bytes[kMaxBytes];
    Key key;
  };
  std::array<Entry, kSlots> entries_{};
};

// The 32 bytes a block's key hashes before its text: kind, flags and where its content lies.
void key_head(const tape::BlockRecord& r, unsigned char (&head)[32]) {
  put_entry_u64(head, r.kind);
  put_entry_u64(head + 8, r.flags);
  put_entry_u64(head + 16, r.content_start - r.block_start);
  put_entry_u64(head + 24, r.content_end - r.block_start);
}

}  // namespace

Result<Key> block_key(StatsSource& source, const tape::BlockRecord& r) {
  // One digest per thread: a fresh one per block costs more than hashing a short paragraph.
  thread_local records::Sha256Stream digest;
  unsigned char head[32];
  key_head(r, head);
  if (r.block_end > r.block_start && r.block_end - r.block_start <= ShortKeys::kMaxBytes) {
    const size_t n = static_cast<size_t>(r.block_end - r.block_start);
    auto v = source.bytes_at(r.block_start, n);
    if (!v) return std::move(v).error();
    // Only a block inside one window of the text (none past its end) is looked up.
    if (v->size() == n) {
      thread_local ShortKeys memo;
      const auto [slot, found] = memo.find(head, *v);
      if (found) return memo.key(slot);
      digest.update(std::string_view(reinterpret_cast<const char*>(head), sizeof head));
      digest.update(*v);
      const Key key = digest.finish();
      memo.store(slot, head, *v, key);
      return key;
    }
  }
  digest.update(std::string_view(reinterpret_cast<const char*>(head), sizeof head));
  static constexpr char kZeros[4096] = {};
  for (uint64_t at = r.block_start; at < r.block_end;) {
    if (auto c = check_cancelled(source.cancel()); !c) {
      (void)digest.finish();
      return std::move(c).error();
    }
    auto v = source.bytes_at(at, r.block_end - at);
    if (!v) {
      (void)digest.finish();
      return std::move(v).error();
    }
    if (v->empty()) {
      // Past the length the source reads NUL bytes.
      const uint64_t n = std::min<uint64_t>(r.block_end - at, sizeof kZeros);
      digest.update(std::string_view(kZeros, static_cast<size_t>(n)));
      at += n;
      continue;
    }
    digest.update(*v);
    at += v->size();
  }
  return digest.finish();
}

Result<void> block_key_text(StatsSource& source, const tape::BlockRecord& r, std::string& out) {
  // The reads block_key makes, in the same order, so the source loads the same windows.
  if (r.block_end > r.block_start && r.block_end - r.block_start <= ShortKeys::kMaxBytes) {
    const size_t n = static_cast<size_t>(r.block_end - r.block_start);
    auto v = source.bytes_at(r.block_start, n);
    if (!v) return std::move(v).error();
    if (v->size() == n) {
      out.append(*v);
      return {};
    }
  }
  static constexpr char kZeros[4096] = {};
  for (uint64_t at = r.block_start; at < r.block_end;) {
    if (auto c = check_cancelled(source.cancel()); !c) return std::move(c).error();
    auto v = source.bytes_at(at, r.block_end - at);
    if (!v) return std::move(v).error();
    if (v->empty()) {
      const uint64_t n = std::min<uint64_t>(r.block_end - at, sizeof kZeros);
      out.append(kZeros, static_cast<size_t>(n));
      at += n;
      continue;
    }
    out.append(*v);
    at += v->size();
  }
  return {};
}

Key block_key_of(const tape::BlockRecord& r, std::string_view text) {
  thread_local records::Sha256Stream digest;
  unsigned char head[32];
  key_head(r, head);
  const bool short_text = !text.empty() && text.size() <= ShortKeys::kMaxBytes;
  thread_local ShortKeys memo;
  size_t slot = 0;
  if (short_text) {
    const auto [at, found] = memo.find(head, text);
    if (found) return memo.key(at);
    slot = at;
  }
  digest.update(std::string_view(reinterpret_cast<const char*>(head), sizeof head));
  digest.update(text);
  const Key key = digest.finish();
  if (short_text) memo.store(slot, head, text, key);
  return key;
}

Result<Key> file_digest(const std::filesystem::path& path, const CancelFlag& cancel) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SessionError::from_errno(errno);
  records::Sha256Stream digest;
  std::vector<char> chunk(65536);
  Result<Key> out = Key{};
  for (;;) {
    if (auto c = check_cancelled(cancel); !c) {
      out = std::move(c).error();
      break;
    }
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      out = SessionError::from_errno(errno);
      break;
    }
    if (got == 0) {
      out = digest.finish();
      break;
    }
    digest.update(std::string_view(chunk.data(), static_cast<size_t>(got)));
  }
  ::close(fd);
  return out;
}

}  // namespace kova::writing_stats
