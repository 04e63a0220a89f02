/*
 * Pairs opening and closing delimiters over an indexed stack whose tail may live on disk. push
 * appends through set, and match then reads and rewrites entries by index through get and set,
 * which hide whether an entry sits in head_ or in a cached page found by entry_at. A change to a
 * paged entry stays in memory until write_back stores it, when its page is evicted. All pushes
 * come before match, which closes and deletes the file at its end. Stacks on one thread hand their
 * head buffer on through spare_head.
 */
#include "writing_stats/delimiters.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "writing_stats/tape.h"

namespace kova::writing_stats {

namespace {

// Eight fields of 8 bytes; get and set must list them in the same order.
constexpr uint64_t kEntry = 64;

void put_delim_u64(unsigned char* out, uint64_t v) {
  for (int b = 0; b < 8; ++b) out[b] = static_cast<unsigned char>(v >> (8 * b));
}

uint64_t get_delim_u64(const unsigned char* in) {
  uint64_t v = 0;
  for (int b = 7; b >= 0; --b) v = (v << 8) | in[b];
  return v;
}

// "*", "_" and the rest keep separate openers bottoms.
size_t character_class(uint64_t c) { return c == '*' ? 0 : c == '_' ? 1 : 2; }

}  // namespace

namespace {

// The held entries of the last stack let go of, so that each inline scan of a block does not
// grow its own from nothing.
thread_local std::vector<Delimiter> spare_head;

}  // namespace

DelimiterStack::DelimiterStack(const std::filesystem::path& folder, uint64_t depth) : folder_(folder), depth_(depth) {
  head_.swap(spare_head);
  head_.clear();
}

DelimiterStack::~DelimiterStack() {
  // Only a larger buffer replaces the spare, so a small nested stack does not displace one already
  // grown.
  if (head_.capacity() > spare_head.capacity()) {
    head_.clear();
    spare_head.swap(head_);
  }
  // Still open here means that match did not reach its end, so the file is removed now.
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(file_.c_str());
  }
}

Result<void> DelimiterStack::push(const Delimiter& d) {
  if (size_ >= kHeld && fd_ < 0) {
    file_ = folder_ / ("delimiters-" + std::to_string(depth_));
    fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ < 0) return SessionError::from_errno(errno);
  }
  ++size_;
  return set(size_ - 1, d);
}

Result<void> DelimiterStack::write_back(Page& p) {
  if (!p.dirty) return {};
  // With size_ at 2,100, page 1 has 2,100 - 1,024 - 1,024 = 52 entries: 3,328 bytes go to offset
  // 65,536.
  const uint64_t at = p.index * kPageEntries * kEntry;
  // A page is written up to its last entry pushed, so the file never runs past the stack.
  const uint64_t entries = std::min<uint64_t>(kPageEntries, size_ - kHeld - p.index * kPageEntries);
  if (auto r = tape::pwrite_exact(fd_, p.bytes.data(), static_cast<size_t>(entries * kEntry), at); !r) return r;
  file_extent_ = std::max(file_extent_, at + entries * kEntry);
  p.dirty = false;
  return {};
}

Result<unsigned char*> DelimiterStack::entry_at(uint64_t i) {
  const uint64_t k = i - kHeld;
  const uint64_t index = k / kPageEntries;
  Page* page = nullptr;
  for (auto& p : pages_)
    if (p.index == index) page = &p;
  if (!page) {
    // The least recently used page is evicted; one not yet used has used at 0 and goes first.
    page = &pages_[0];
    for (auto& p : pages_)
      if (p.used < page->used) page = &p;
    if (auto r = write_back(*page); !r) return std::move(r).error();
    page->bytes.assign(kPageEntries * kEntry, 0);
    // The page answers to no index until its read succeeds, or a later lookup would take
    // half-loaded bytes for entries.
    page->index = UINT64_MAX;
    const uint64_t at = index * kPageEntries * kEntry;
    if (at < file_extent_) {
      const uint64_t n = std::min<uint64_t>(kPageEntries * kEntry, file_extent_ - at);
      if (auto r = tape::pread_exact(fd_, page->bytes.data(), static_cast<size_t>(n), at); !r) return std::move(r).error();
    }
    page->index = index;
  }
  page->used = ++page_clock_;
  // The pointer holds only until the next entry_at, which may reuse the page.
  return page->bytes.data() + (k % kPageEntries) * kEntry;
}

Result<Delimiter> DelimiterStack::get(uint64_t i) {
  if (i < kHeld) return head_[i];
  auto raw = entry_at(i);
  if (!raw) return std::move(raw).error();
  Delimiter d;
  uint64_t* fields[] = {&d.span, &d.run_start, &d.run_length, &d.width, &d.character, &d.flags, &d.skip, &d.partner};
  for (size_t f = 0; f < 8; ++f) *fields[f] = get_delim_u64(*raw + f * 8);
  return d;
}

Result<void> DelimiterStack::set(uint64_t i, const Delimiter& d) {
  if (i < kHeld) {
    if (i >= head_.size()) head_.resize(i + 1);
    head_[i] = d;
    return {};
  }
  auto raw = entry_at(i);
  if (!raw) return std::move(raw).error();
  const uint64_t fields[] = {d.span, d.run_start, d.run_length, d.width, d.character, d.flags, d.skip, d.partner};
  for (size_t f = 0; f < 8; ++f) put_delim_u64(*raw + f * 8, fields[f]);
  // Without the mark, eviction would drop the change.
  for (auto& p : pages_)
    if (p.index == (i - kHeld) / kPageEntries) p.dirty = true;
  return {};
}

Result<void> DelimiterStack::match(const CancelFlag& cancel,
                                   const std::function<Result<void>(uint64_t span)>& removed) {
  // Openers bottom per character class, closer's can-open state and run length modulo 3.
  std::array<uint64_t, 18> bottom{};
  for (uint64_t c = 0; c < size_; ++c) {
    if (auto k = check_cancelled(cancel); !k) return k;
    auto closer = get(c);
    if (!closer) return std::move(closer).error();
    if (!(closer->flags & kCanClose) || (closer->flags & kMatched)) continue;
    const bool closer_opens = (closer->flags & kCanOpen) != 0;
    // An underscore closer that can also open, in a run of 2, gets 1 * 6 + 3 + 2 = 11; the highest
    // key is 17.
    const size_t key = character_class(closer->character) * 6 + (closer_opens ? 3 : 0) + closer->run_length % 3;
    bool found = false;
    // A matched closer's skip leads past its pair and everything between: none of it can open
    // any more (matched, or its flags cleared), so the walk down steps over it in one go.
    for (uint64_t o = c; o-- > bottom[key];) {
      auto opener = get(o);
      if (!opener) return std::move(opener).error();
      if (opener->skip != 0) {
        // From a closer at 7 with skip 3, o becomes 4, its opener, and the loop's own decrement
        // moves on to 3.
        o -= opener->skip;
        continue;
      }
      if (opener->character != closer->character || !(opener->flags & kCanOpen) || (opener->flags & kMatched))
        continue;
      const bool opener_closes = (opener->flags & kCanClose) != 0;
      // Runs of 1 and 2 add up to 3 and are refused if either side can both open and close; 3 and
      // 3 may pair, as may tildes with their length of 0.
      if ((opener_closes || closer_opens) && (opener->run_length + closer->run_length) % 3 == 0 &&
          !(opener->run_length % 3 == 0 && closer->run_length % 3 == 0))
        continue;
      opener->flags = (opener->flags | kMatched) & ~kCanClose;
      closer->flags = (closer->flags | kMatched) & ~kCanOpen;
      opener->partner = c - o;
      closer->partner = c - o;
      closer->skip = c - o;
      if (auto r = set(o, *opener); !r) return r;
      if (auto r = set(c, *closer); !r) return r;
      // What lies between can no longer pair; the stretches between earlier pairs already
      // cannot, and are stepped over.
      for (uint64_t m = c; m-- > o + 1;) {
        auto between = get(m);
        if (!between) return std::move(between).error();
        if (between->skip != 0) {
          m -= between->skip;
          continue;
        }
        if (between->flags & kMatched) continue;
        // In *a _b* c_ the first underscore loses its flags here, so the last one finds no opener
        // and stays text.
        between->flags &= ~(kCanOpen | kCanClose);
        if (auto r = set(m, *between); !r) return r;
      }
      found = true;
      break;
    }
    // Nothing below c can open for this key, so later closers with it stop at c, which is itself
    // still tried since it may open.
    if (!found) bottom[key] = c;
  }
  // Reported only after all pairing, in stack order rather than pair by pair.
  for (uint64_t i = 0; i < size_; ++i) {
    auto d = get(i);
    if (!d) return std::move(d).error();
    if (d->flags & kMatched)
      if (auto r = removed(d->span); !r) return r;
  }
  if (fd_ >= 0) {
    ::close(fd_);
    // Keeps the destructor from closing the descriptor again.
    fd_ = -1;
    if (::unlink(file_.c_str()) != 0) return SessionError::from_errno(errno);
  }
  return {};
}

}  // namespace kova::writing_stats
