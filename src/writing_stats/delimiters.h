// The emphasis delimiter stack of one inline scan: 64-byte entries, the first 1,024 in memory and
// the rest in "delimiters-{depth}", matched by the CommonMark procedure for emphasis (openers
// bottoms, the rule of three) one delimiter character (one tilde pair) at a time.
//
//   DelimiterStack d(folder, depth);
//   d.push({span, run_start, run_length, 1, '*', can_open | can_close});
//   d.match(cancel, [&](uint64_t span) { return writer.mark_removed(span); });
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "writing_stats/source.h"

namespace kova::writing_stats {

inline constexpr uint64_t kCanOpen = 1;
inline constexpr uint64_t kCanClose = 2;
inline constexpr uint64_t kMatched = 4;

struct Delimiter {
  uint64_t span = 0;        // span index of its body bytes
  uint64_t run_start = 0;   // source position of its run
  uint64_t run_length = 0;  // 0 for tildes
  uint64_t width = 1;       // 2 for a tilde pair
  uint64_t character = 0;
  uint64_t flags = 0;
  uint64_t skip = 0;  // on a matched closer: the distance down to its opener (see match)
  uint64_t partner = 0;
};

class DelimiterStack {
 public:
  // The folder must outlive the stack; its overflow file is named only once it is needed.
  DelimiterStack(const std::filesystem::path& folder, uint64_t depth);
  ~DelimiterStack();
  DelimiterStack(const DelimiterStack&) = delete;
  DelimiterStack& operator=(const DelimiterStack&) = delete;

  uint64_t size() const { return size_; }
  Result<void> push(const Delimiter& d);
  // Pairs the delimiters, calls `removed` with the span of every matched one, and removes the
  // overflow file.
  Result<void> match(const CancelFlag& cancel, const std::function<Result<void>(uint64_t span)>& removed);

 private:
  Result<Delimiter> get(uint64_t i);
  Result<void> set(uint64_t i, const Delimiter& d);
  // The entries past the held ones go to the file a 64 KiB page at a time: a few pages are
  // held, a changed one written back when its place is needed.
  struct Page {
    uint64_t index = UINT64_MAX;
    uint64_t used = 0;
    bool dirty = false;
    std::vector<unsigned char> bytes;
  };
  Result<unsigned char*> entry_at(uint64_t i);
  Result<void> write_back(Page& p);
  const std::filesystem::path& folder_;
  uint64_t depth_;
  std::filesystem::path file_;
  static constexpr uint64_t kHeld = 1024;
  static constexpr uint64_t kPageEntries = 1024;
  static constexpr size_t kPages = 4;
  std::vector<Delimiter> head_;  // grows up to kHeld
  uint64_t size_ = 0;
  int fd_ = -1;
  std::array<Page, kPages> pages_;
  uint64_t page_clock_ = 0;
  uint64_t file_extent_ = 0;  // bytes of the file written
};

}  // namespace kova::writing_stats
