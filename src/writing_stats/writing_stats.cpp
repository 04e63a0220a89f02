/*
 * Counts the words, visible characters, lines and headings of a document snapshot on one
 * background thread, and keeps the index files behind a count so that the next count of that
 * document can build on them. A request takes the snapshot under the document lock, queues a job
 * and waits on its future. The worker answers from a tape of the same revision if there is one,
 * else scans into a new folder, counts there and publishes the result as the document's tape. The
 * queue, running job, tapes and spare folders are guarded by the scheduler's mutex; starting and
 * joining the thread is guarded by thread_mutex, taken first where both are held. A job taken off
 * the queue has to be answered, because a caller is blocked on it.
 */
#include "writing_stats/writing_stats.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <vector>

#include "writing_stats/count.h"
#include "writing_stats/scan.h"
#include "writing_stats/scheduler.h"
#include "writing_stats/source.h"

namespace kova::writing_stats {

using text_document::Result;
using text_document::SessionError;

namespace {

SessionError cancelled() { return cancelled_error(); }
SessionError busy() { return SessionError::make("stats-busy", "统计队列已满，请稍后重试"); }
SessionError io_error(int e) { return SessionError::make("io-error", std::strerror(e)); }

// Rounds up at 280 words a minute with a floor of one: 0 and 280 words both give 1, 281 words give
// 560 / 280 = 2.
uint64_t reading_minutes(uint64_t words) { return std::max<uint64_t>(1, (words + 279) / 280); }

// The first answer stands: setting a promise that already has a value throws std::future_error,
// which is swallowed here.
void answer(StatsJob& job, Answer a) {
  try {
    job.answer->set_value(std::move(a));
  } catch (const std::future_error&) {
  }
}

// Part of each folder name, because one revision can be counted more than once and mkdir fails on
// a name that exists.
std::atomic<uint64_t> folder_counter{1};

void* thread_main(void* arg) {
  // Takes over the heap copy made by ensure_worker. This reference keeps the scheduler alive for
  // as long as the thread runs, even after stop_scheduler has given up waiting and detached it.
  std::unique_ptr<std::shared_ptr<StatsScheduler>> handle(static_cast<std::shared_ptr<StatsScheduler>*>(arg));
  pthread_setname_np(pthread_self(), "markdown-stats");
  StatsScheduler& s = **handle;
  const int now = ++s.alive;
  // Raises the recorded peak to `now` unless it is already as high. A failed exchange reloads m,
  // so the loop ends once another thread has stored an equal or larger value.
  for (int m = s.most_alive.load(); now > m && !s.most_alive.compare_exchange_weak(m, now);) {
  }
  run_job(*handle);
  --s.alive;
  return nullptr;
}

// Adds up the sizes of the folder's direct entries, without descending or following symbolic
// links. An entry that cannot be examined adds nothing instead of failing the job.
Result<uint64_t> folder_size(const std::filesystem::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return io_error(errno);
  uint64_t total = 0;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) total += static_cast<uint64_t>(st.st_size);
  }
  ::closedir(d);
  return total;
}

Result<uint64_t> record_count(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return io_error(errno);
  // Integer division drops a trailing partial record.
  return static_cast<uint64_t>(st.st_size) / tape::kBlockRecordSize;
}

// Whole-body pass: every record gets its counts in one walk, written back into "blocks" itself.
Result<count::CountResult> count_whole_body(const std::filesystem::path& dir, uint64_t body_length,
                                            const CancelFlag& cancel) {
  auto ctx = count::CountedBlocks::open_in_place(dir);
  if (!ctx) return std::move(ctx).error();
  auto r = count::count_body_range(dir, 0, body_length, {}, cancel, [&](uint64_t p, uint64_t w, uint64_t v) {
    return count::emit_counted_block(*ctx, p, w, v);
  });
  if (!r) return r;
  if (auto c = count::finish_counted_blocks(*ctx); !c) return std::move(c).error();
  ctx->blocks.reset();
  ctx->bodies.reset();
  // An absent file is as good as a removed one. It has to be gone before compute measures the
  // folder, or the tape's size would include it.
  if (::unlink((dir / "block-bodies").c_str()) != 0 && errno != ENOENT) return io_error(errno);
  return r;
}

// Per-block pass: records with valid counts are summed; each run of records without them is
// walked once, its blocks' counts taken at their ends, and rewritten in place. With `listed`
// (the scan took blocks in runs and summed their counts) only the listed ranges are read.
Result<count::CountResult> count_per_block(const std::filesystem::path& dir, uint64_t n, const CancelFlag& cancel,
                                           const std::vector<std::pair<uint64_t, uint64_t>>* listed = nullptr) {
  const int rw = ::open((dir / "blocks").c_str(), O_RDWR | O_CLOEXEC);
  if (rw < 0) return io_error(errno);
  // Declared before the patcher, so on every return the patcher is destroyed first and its
  // descriptor closed afterwards.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{rw};
  tape::RecordPatcher patcher(rw);
  // Opens a descriptor of its own for each reader. The main scan and the reader inside count_run
  // then keep separate file positions and do not disturb each other or the patcher.
  auto reader_at = [&](uint64_t index) -> Result<std::unique_ptr<tape::BufferedReader>> {
    const int fd = ::open((dir / "blocks").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return io_error(errno);
    auto r = std::make_unique<tape::BufferedReader>(fd);
    if (auto k = r->seek(index * tape::kBlockRecordSize); !k) return std::move(k).error();
    return r;
  };
  count::CountResult total;
  // The records [i, j) counted in one walk, the first one `r` and the last one ending at body_end.
  auto count_run = [&](uint64_t i, uint64_t j, const tape::BlockRecord& r, uint64_t body_end) -> Result<void> {
    // Starts one past i because record i was already read and came in as `r`.
    auto blocks = reader_at(i + 1);
    if (!blocks) return std::move(blocks).error();
    uint64_t index = i, words_before = 0, visible_before = 0;
    std::optional<tape::BlockRecord> pending = r;
    auto c = count::count_body_range(
        dir, r.body_start, body_end, {}, cancel, [&](uint64_t position, uint64_t words, uint64_t visible) -> Result<void> {
          // Positions that do not end the pending block are passed over. After the run's last
          // block nothing is pending, so later calls do nothing.
          if (!pending || position != pending->body_end) return {};
          tape::BlockRecord rec = *pending;
          // The walk reports running totals, so a block's own count is the difference from the
          // previous block's end: totals of 40 and then 65 words give blocks of 40 and 25.
          rec.words = words - words_before;
          rec.visible_chars = visible - visible_before;
          words_before = words;
          visible_before = visible;
          if (auto k = patcher.write(index, rec); !k) return k;
          pending.reset();
          if (++index < j) {
            auto next = tape::read_record(**blocks);
            if (!next) return std::move(next).error();
            pending = *next;
          }
          return {};
        });
    if (!c) return std::move(c).error();
    total.words += c->words;
    total.visible_chars += c->visible_chars;
    total.bytes_read += c->bytes_read;
    return {};
  };
  if (listed) {
    for (const auto& [i, j] : *listed) {
      if (auto c = check_cancelled(cancel); !c) return std::move(c).error();
      // A listed range must be non-empty and lie within the n records; otherwise it is reported
      // like a read past the end of the file.
      if (j > n || i >= j) return SessionError::make("io-error", "failed to fill whole buffer");
      const int fd = ::open((dir / "blocks").c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return io_error(errno);
      tape::RecordReader records(fd, n);
      auto first = records.at(i);
      // The body range needs just the run's two outer records; count_run reads those between. If
      // the first read failed, `last` takes over that failure and no second read is tried. Both
      // are checked after the close, so the descriptor is released on the error paths too.
      auto last = first ? records.at(j - 1) : first;
      ::close(fd);
      if (!first) return std::move(first).error();
      if (!last) return std::move(last).error();
      if (auto k = count_run(i, j, *first, last->body_end); !k) return std::move(k).error();
    }
    // Flushed before the total is returned, so that a failed write fails the count instead of
    // leaving records behind that lack their counts.
    if (auto k = patcher.flush(); !k) return std::move(k).error();
    return total;
  }
  auto scan = reader_at(0);
  if (!scan) return std::move(scan).error();
  std::optional<tape::BlockRecord> held;  // read ahead while looking for a run's end
  // Splits the records into valid ones and runs without counts. With valid, missing, missing,
  // valid: record 0 is summed; record 1 starts a run that grows to j = 3, where the valid record 3
  // is held; count_run(1, 3) walks the two; then i = 3 uses the held record, which the sequential
  // reader has already gone past.
  for (uint64_t i = 0; i < n;) {
    if (auto c = check_cancelled(cancel); !c) return std::move(c).error();
    tape::BlockRecord r;
    if (held) {
      r = *held;
      held.reset();
    } else {
      auto got = tape::read_record(**scan);
      if (!got) return std::move(got).error();
      r = *got;
    }
    // Bit 0 of the status marks a record whose counts are valid and can be summed without reading
    // its body.
    if (r.status & 1) {
      total.words += r.words;
      total.visible_chars += r.visible_chars;
      ++i;
      continue;
    }
    // The run [i, j) of records to count, and its body range.
    uint64_t j = i + 1, body_end = r.body_end;
    for (; j < n; ++j) {
      auto next = tape::read_record(**scan);
      if (!next) return std::move(next).error();
      if (next->status & 1) {
        held = *next;
        break;
      }
      body_end = next->body_end;
    }
    if (auto k = count_run(i, j, r, body_end); !k) return std::move(k).error();
    i = j;
  }
  if (auto k = patcher.flush(); !k) return std::move(k).error();
  return total;
}

// The first record index whose block_end is greater than pos, or n.
Result<uint64_t> first_block_after(int fd, uint64_t n, uint64_t pos) {
  // Binary search, which needs block_end to rise with the index. The comparison is strict: with
  // ends 10, 20, 30 and pos 10, mid 1 gives hi = 1, mid 0 gives lo = 1, and the result is 1,
  // because the block ending at 10 does not contain position 10. With n = 0 nothing is read.
  uint64_t lo = 0, hi = n;
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    if (::lseek(fd, static_cast<off_t>(mid * tape::kBlockRecordSize), SEEK_SET) < 0) return io_error(errno);
    auto r = tape::read_record_from(fd);
    if (!r) return std::move(r).error();
    if (r->block_end > pos) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

// The files of a replaced tape's folder that a scan writes anew, moved into the job's folder to
// be written over. The spans go where the scan keeps them: merged when the previous tape had a
// removed span, else as they came. A file that cannot be moved is simply written anew.
void hand_on_files(const std::filesystem::path& from, const std::filesystem::path& to, bool merged) {
  for (const char* name : {"body", "blocks", "lookup"}) (void)::rename((from / name).c_str(), (to / name).c_str());
  (void)::rename((from / "spans").c_str(), (to / (merged ? "spans" : "spans-first")).c_str());
}

uint64_t nanoseconds(const timespec& t) {
  return static_cast<uint64_t>(t.tv_sec) * 1000000000ULL + static_cast<uint64_t>(t.tv_nsec);
}

// What a spare's copy of one of the previous tape's files is known to hold, when neither file
// changed since the fill recorded it; nothing otherwise.
tape::KnownCopy held_copy(const StatsJobFolder& spare, const StatsTape& previous, const char* name) {
  for (const auto& c : spare.copies) {
    if (c.name != name) continue;
    struct stat copy {}, original {};
    if (::stat((spare.path / name).c_str(), &copy) != 0 || ::stat((previous.folder->path / name).c_str(), &original) != 0)
      return {};
    // The copy is matched by inode, size and change time, the original by device, inode, size and
    // modification time. One difference is enough to make the recorded byte count worthless.
    if (static_cast<uint64_t>(copy.st_ino) != c.copy_inode || static_cast<uint64_t>(copy.st_size) != c.copy_size ||
        nanoseconds(copy.st_ctim) != c.copy_ctime_ns || static_cast<uint64_t>(original.st_dev) != c.device ||
        static_cast<uint64_t>(original.st_ino) != c.inode || static_cast<uint64_t>(original.st_size) != c.size ||
        nanoseconds(original.st_mtim) != c.mtime_ns)
      return {};
    // The device and inode handed back are the original's, not the copy's: they say which file the
    // first c.bytes bytes agree with.
    return tape::KnownCopy{c.bytes, c.device, c.inode};
  }
  return {};
}

// Finds the blocks the selection touches, walks their bodies for words and visible characters, and
// takes characters and line breaks from the source itself. Expects a < b: the search below uses b
// - 1, which would wrap around at b = 0. The caller leaves empty selections out.
Result<TextCounts> selection_counts(StatsSource& source, const StatsTape& tape, uint64_t a, uint64_t b,
                                    const CancelFlag& cancel) {
  const auto& dir = tape.folder->path;
  auto n = record_count(dir / "blocks");
  if (!n) return std::move(n).error();
  const int fd = ::open((dir / "blocks").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return io_error(errno);
  // An empty range at the end of the body is the default, so a selection that lies after the last
  // block counts no words.
  uint64_t body_start = tape.body_length, body_end = tape.body_length;
  auto first = first_block_after(fd, *n, a);
  Result<void> ok;
  if (!first) ok = std::move(first).error();
  if (ok && *first < *n) {
    // Searches for the last selected position, not for b. With blocks ending at 10 and 20 and the
    // selection [0, 10), position 9 finds block 0, while 10 would pull in block 1.
    auto last = first_block_after(fd, *n, b - 1);
    if (!last) {
      ok = std::move(last).error();
    } else {
      // The search returns n when the selection runs on past the last block's end; the last record
      // is used then.
      const uint64_t l = std::min(*last, *n - 1);
      auto read_at = [&](uint64_t i) -> Result<tape::BlockRecord> {
        if (::lseek(fd, static_cast<off_t>(i * tape::kBlockRecordSize), SEEK_SET) < 0) return io_error(errno);
        return tape::read_record_from(fd);
      };
      auto fr = read_at(*first);
      auto lr = read_at(l);
      if (!fr) ok = std::move(fr).error();
      else if (!lr) ok = std::move(lr).error();
      else body_start = fr->body_start, body_end = lr->body_end;
    }
  }
  ::close(fd);
  if (!ok) return std::move(ok).error();
  // The body range covers whole blocks, so the selection goes along to limit the selected counts
  // to [a, b).
  auto c = count::count_body_range(dir, body_start, body_end, count::CountSelection{true, a, b}, cancel,
                                   count::ignore_block_end);
  if (!c) return std::move(c).error();
  auto units = source_units_and_breaks(source, a, b);
  if (!units) return std::move(units).error();
  TextCounts t;
  t.chars = units->units;
  // Lines are one more than breaks: text without a break is one line.
  t.lines = units->breaks + 1;
  t.words = c->selected_words;
  t.visible_chars = c->selected_visible_chars;
  t.reading_minutes = reading_minutes(t.words);
  return t;
}

// A first count's spare, filled after the answer (see fill_spare).
struct SpareFill {
  std::string document_id;
  // Holding the tape keeps its folder on disk while it is copied from, even if the tape leaves the
  // cache meanwhile.
  std::shared_ptr<const StatsTape> tape;
  std::shared_ptr<StatsJobFolder> spare;
};

// Answers one job. A tape of the same revision is used as it is; otherwise the document is scanned
// into a new folder, with the previous tape as a base if there is one, and the new tape replaces
// the old under the lock. A selection is then counted against whichever tape was found or built.
// If `fill` is given, it receives the copy work left for after the answer.
Answer compute(StatsScheduler& s, StatsJob& job, std::chrono::steady_clock::time_point started,
               std::optional<SpareFill>* fill) {
  std::shared_ptr<const StatsTape> hit, previous;
  {
    std::lock_guard lock(s.mutex);
    for (auto it = s.tape_cache.begin(); it != s.tape_cache.end(); ++it) {
      if ((*it)->document_id == job.document_id && (*it)->revision == job.revision) {
        hit = *it;
        s.tape_cache.erase(it);
        // A tape that is hit moves to the back. Eviction takes from the front, so the least
        // recently used tape goes first.
        s.tape_cache.push_back(hit);
        break;
      }
    }
  }
  {
    std::lock_guard lock(s.mutex);
    for (const auto& t : s.tape_cache)
      if (t->document_id == job.document_id) {
        // A tape of another revision still serves as the base for the new scan.
        previous = t;
        break;
      }
    // A document's tape too large for the cache stands in for a cached one.
    if (auto k = s.kept_tapes.find(job.document_id); k != s.kept_tapes.end()) {
      if (!hit && k->second->revision == job.revision) hit = k->second;
      if (!previous) previous = k->second;
    }
  }
  StatsSource source = StatsSource::over_snapshot(job.snapshot, job.cancel);
  const uint64_t length = source.length();
  WritingStatsResult out;
  out.selection = job.selection;
  out.document_id = job.document_id;
  out.revision = job.revision;
  out.request = job.request;
  out.request_echo = job.request_echo;
  std::shared_ptr<const StatsTape> tape = hit;
  if (hit) {
    out.cache_hit = true;
  } else {
    std::error_code ec;
    const auto stats = job.recovery_folder / "writing-stats";
    std::filesystem::create_directories(stats, ec);
    if (ec) return SessionError::make("io-error", ec.message());
    const auto path = stats / (std::to_string(job.revision) + "-" + std::to_string(folder_counter++));
    if (::mkdir(path.c_str(), 0700) != 0) return io_error(errno);
    // From here on the folder belongs to this object, and an early return deletes it with whatever
    // had been written.
    auto folder = std::make_shared<StatsJobFolder>(path);
    // Taken whether it is used or not: a spare is written over once.
    std::shared_ptr<StatsJobFolder> spare;
    {
      std::lock_guard lock(s.mutex);
      if (auto k = s.spare_folders.find(job.document_id); k != s.spare_folders.end()) {
        spare = std::move(k->second);
        s.spare_folders.erase(k);
      }
    }
    // Only a folder nothing else holds any more is written over. A first count's spare holds
    // copies of the previous tape's files; a run taken in place leaves what they hold of it.
    tape::KnownCopy body_held, spans_held;
    if (spare && spare.use_count() == 1) {
      const bool merged = previous && previous->memo.merged();
      // The recorded copies describe the tape they were taken from. If that tape is gone, lock()
      // gives null and the comparison fails, so nothing is assumed about the bytes.
      if (previous && spare->copy_of.lock() == previous) {
        body_held = held_copy(*spare, *previous, "body");
        // Unmerged, the spare's spans become the scan's "spans-first", which no run copies into.
        if (merged) spans_held = held_copy(*spare, *previous, "spans");
      }
      // Comes after the held_copy calls, which look the files up under the spare's path; once
      // renamed they would not be found there.
      hand_on_files(spare->path, path, merged);
    }
    // A first count has no tape to leave behind when the next one replaces it: a spare folder
    // of its own gets copies of the tape's files instead, once the job is answered.
    std::shared_ptr<StatsJobFolder> leftovers;
    if (!previous && s.keep_spares) {
      const auto p = stats / (std::to_string(job.revision) + "-" + std::to_string(folder_counter++));
      // Failing to make this folder costs just the spare; the count itself goes on.
      if (::mkdir(p.c_str(), 0700) == 0) leftovers = std::make_shared<StatsJobFolder>(p);
    }
    // Holds pointers into the previous tape, which `previous` keeps alive until the scan is over.
    // With take_runs off the memo pointer is null.
    std::optional<PreviousScan> prev;
    if (previous)
      prev = PreviousScan{previous->folder->path, &previous->snapshot, s.take_runs ? &previous->memo : nullptr,
                          body_held, spans_held};
    auto scan = scan_document(source, path, prev, true);
    if (!scan) return std::move(scan).error();
    auto n = record_count(path / "blocks");
    if (!n) return std::move(n).error();
    Result<count::CountResult> counted = count::CountResult{};
    // Picks the cheapest way to complete the counts. The scan may have all totals already; it may
    // list the ranges still to count, whose result is added to its own sums; with no block copied,
    // one walk covers the whole body; otherwise the records are gone through and the ones without
    // counts are walked.
    if (scan->counted) {
      counted = count::CountResult{scan->words, scan->visible_chars, 0, 0, 0};
    } else if (scan->to_count) {
      if (::unlink((path / "block-bodies").c_str()) != 0 && errno != ENOENT) return io_error(errno);
      counted = count_per_block(path, *n, job.cancel, &*scan->to_count);
      if (counted) {
        counted->words += scan->words;
        counted->visible_chars += scan->visible_chars;
      }
    } else if (scan->copied_blocks == 0 && *n >= 1) {
      counted = count_whole_body(path, scan->body_length, job.cancel);
    } else {
      if (::unlink((path / "block-bodies").c_str()) != 0 && errno != ENOENT) return io_error(errno);
      counted = count_per_block(path, *n, job.cancel);
    }
    if (!counted) return std::move(counted).error();
    // The previous totals go in together with the snapshot they belong to. Lines are stored as
    // breaks + 1, so one is taken off again: 12 lines stand for 11 breaks.
    auto units = previous ? count_units_and_breaks(source, &previous->snapshot, previous->counts.chars,
                                                   previous->counts.lines - 1)
                          : count_units_and_breaks(source, nullptr, 0, 0);
    if (!units) return std::move(units).error();
    // Nothing counted from a document file that changed goes into the cache.
    if (auto r = source.confirm_unchanged(); !r) return std::move(r).error();
    // Measured after counting, when block-bodies has been removed by the passes that count here.
    // The cache's byte limit works with this figure.
    auto size = folder_size(path);
    if (!size) return std::move(size).error();
    auto built = std::make_shared<StatsTape>();
    built->document_id = job.document_id;
    built->folder = folder;
    built->snapshot = job.snapshot;
    built->revision = job.revision;
    built->counts.chars = units->units;
    built->counts.lines = units->breaks + 1;
    built->counts.words = counted->words;
    built->counts.visible_chars = counted->visible_chars;
    built->counts.headings = scan->headings;
    built->counts.reading_minutes = reading_minutes(counted->words);
    built->tape_size = *size;
    built->body_length = scan->body_length;
    built->memo = std::move(scan->memo);
    built->body_kept = scan->body_kept;
    built->spans_kept = scan->spans_kept;
    out.copied_blocks = scan->copied_blocks;
    if (job.cancel->load()) return cancelled();
    // Tapes leave the cache under the lock; their folders are removed after it.
    std::vector<std::shared_ptr<const StatsTape>> dropped;
    std::vector<std::shared_ptr<StatsJobFolder>> spent;
    {
      std::lock_guard lock(s.mutex);
      // This check decides, the one before the lock just saves work. cancel_for_session sets the
      // flag and forgets tapes under the same mutex, so a job it has cancelled cannot put a tape
      // back afterwards.
      if (auto c = check_cancelled(job.cancel); !c) return std::move(c).error();
      for (auto it = s.tape_cache.begin(); it != s.tape_cache.end();) {
        if ((*it)->document_id == job.document_id) {
          dropped.push_back(std::move(*it));
          it = s.tape_cache.erase(it);
        } else {
          ++it;
        }
      }
      if (built->tape_size <= s.tape_bytes_limit) {
        auto cached = [&] {
          uint64_t sum = 0;
          for (const auto& t : s.tape_cache) sum += t->tape_size;
          return sum;
        };
        // Evicts from the front until the new tape fits in number and bytes. With a limit of 100,
        // tapes of 60 and 30 and a new one of 25, 90 + 25 is too much; dropping the 60 leaves 30 +
        // 25 = 55. It ends at the latest with an empty cache, since the tape was checked to fit
        // alone.
        while (!s.tape_cache.empty() &&
               (s.tape_cache.size() >= s.tape_limit || cached() + built->tape_size > s.tape_bytes_limit)) {
          // An evicted document loses its spare folder too, so no disk space stays taken for a
          // document without a cached tape.
          if (auto k = s.spare_folders.find(s.tape_cache.front()->document_id); k != s.spare_folders.end()) {
            spent.push_back(std::move(k->second));
            s.spare_folders.erase(k);
          }
          dropped.push_back(std::move(s.tape_cache.front()));
          s.tape_cache.pop_front();
        }
        s.tape_cache.push_back(built);
      }
      if (auto k = s.kept_tapes.find(job.document_id); k != s.kept_tapes.end()) {
        dropped.push_back(std::move(k->second));
        s.kept_tapes.erase(k);
      }
      // A tape over the byte limit is held outside the cache and its limits, one for each
      // document. The old entry has to be erased first, because emplace leaves an existing key
      // untouched.
      if (built->tape_size > s.tape_bytes_limit) s.kept_tapes.emplace(job.document_id, built);
      // The tape this one replaces stays on disk as the document's spare (unless something
      // forgot it meanwhile).
      if (s.keep_spares && previous && std::find(dropped.begin(), dropped.end(), previous) != dropped.end()) {
        auto& slot = s.spare_folders[job.document_id];
        if (slot) spent.push_back(std::move(slot));
        // The slot shares the folder, so it outlives the old tape, which is released with
        // `dropped`.
        slot = previous->folder;
      } else if (leftovers && s.keep_spares) {
        auto& slot = s.spare_folders[job.document_id];
        if (slot) spent.push_back(std::move(slot));
        slot = leftovers;
        // Without `fill`, as in compute_job, the spare is registered but stays empty. The slot
        // took its copy of the pointer in the line before, so it can be moved from here.
        if (fill) *fill = SpareFill{job.document_id, built, std::move(leftovers)};
      }
    }
    tape = built;
  }
  out.document = tape->counts;
  out.tape_size = tape->tape_size;
  if (job.selection) {
    // Both ends are clamped to the document. A selection that is empty, or becomes so by clamping,
    // leaves selection_counts unset.
    const uint64_t a = std::min(job.selection->first, length), b = std::min(job.selection->second, length);
    if (a != b) {
      // Selecting the whole document gives the document's own counts, without another walk.
      if (a == 0 && b >= length) {
        out.selection_counts = tape->counts;
      } else {
        auto t = selection_counts(source, *tape, a, b, job.cancel);
        if (!t) return std::move(t).error();
        out.selection_counts = *t;
      }
    }
  }
  // Checked again because a cache hit skipped the earlier check and counting a selection has read
  // the source since.
  if (auto r = source.confirm_unchanged(); !r) return std::move(r).error();
  out.bytes_read = source.loaded_bytes();
  out.elapsed_ms = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  return out;
}

// A first count's spare gets copies of the tape's files once the job is answered, so that the
// re-count after it writes over cached pages, as later ones write over the replaced tape's,
// instead of growing files from nothing. Best effort, a few MiB at a time: it stops as soon as a
// job is queued, the scheduler stops or the folder is no longer the document's spare (a spare's
// bytes are only ever written over).
void fill_spare(StatsScheduler& s, const SpareFill& fill) {
  // 4 MiB at a time. The stop condition is tested between steps, so a newly queued job waits for
  // one step at most, not for a whole file.
  constexpr size_t kStep = size_t{4} << 20;
  fill.spare->copy_of = fill.tape;
  // Tested under the lock before each step. Comparing the slot with this very folder also catches
  // a spare that was forgotten or replaced meanwhile.
  auto wanted = [&] {
    std::lock_guard lock(s.mutex);
    auto k = s.spare_folders.find(fill.document_id);
    return !s.stopped && s.queue.empty() && k != s.spare_folders.end() && k->second == fill.spare;
  };
  for (const char* name : {"spans", "blocks", "body", "lookup"}) {
    const int in = ::open((fill.tape->folder->path / name).c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) continue;
    const int out = ::open((fill.spare->path / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool copied = false, go = out >= 0;
    uint64_t bytes = 0;
    while (go && (go = wanted())) {
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kStep, 0);
      if (n < 0 && errno == EINTR) continue;
      // Zero bytes mean the end of the input, the one case that counts as fully copied. An error,
      // or a stop by wanted(), leaves `copied` false and ends the fill after this file.
      copied = n == 0;
      go = n > 0;
      if (n > 0) bytes += static_cast<uint64_t>(n);
    }
    // Recorded as far as it went: a copy cut short still starts with the tape's bytes.
    struct stat original {}, copy {};
    // Taken after the last write, so the recorded size and change time are final; held_copy
    // refuses the copy if it is written to later.
    if (out >= 0 && bytes > 0 && ::fstat(in, &original) == 0 && ::fstat(out, &copy) == 0)
      fill.spare->copies.push_back(CopiedFile{name, bytes, static_cast<uint64_t>(original.st_dev),
                                              static_cast<uint64_t>(original.st_ino),
                                              static_cast<uint64_t>(original.st_size), nanoseconds(original.st_mtim),
                                              static_cast<uint64_t>(copy.st_ino), static_cast<uint64_t>(copy.st_size),
                                              nanoseconds(copy.st_ctim)});
    if (out >= 0) ::close(out);
    ::close(in);
    if (!copied) return;
  }
}

}  // namespace

// Runs the computation on the calling thread, past the queue and without filling a spare.
Answer compute_job(StatsScheduler& s, StatsJob& job) {
  return compute(s, job, std::chrono::steady_clock::now(), nullptr);
}

// Runs when the last tape, spare slot or job holding the folder lets go. A folder that is already
// gone is not an error; other failures are logged, since a destructor has no caller to report to.
StatsJobFolder::~StatsJobFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    std::cerr << "[WritingStats] 清理统计索引失败：" << ec.message() << "\n";
}

SchedulerOwner::~SchedulerOwner() {
  if (scheduler && !stop_scheduler(*scheduler, std::chrono::seconds(5)))
    std::cerr << "[WritingStats] 统计线程在会话结束时仍在运行\n";
}

// The worker's loop: takes jobs from the front until the queue is empty, then ends the thread.
// Spare copying comes after the answer, so the caller does not wait for it.
void run_job(const std::shared_ptr<StatsScheduler>& sp) {
  StatsScheduler& s = *sp;
  for (;;) {
    StatsJob job;
    {
      std::lock_guard lock(s.mutex);
      // Finding the queue empty and clearing worker_started happen under one lock. A job queued
      // before is seen here, one queued after starts a new worker, and none is left lying between
      // the two.
      if (s.queue.empty()) {
        s.running.reset();
        s.worker_started = false;
        return;
      }
      job = std::move(s.queue.front());
      s.queue.pop_front();
      // Shares the job's cancel flag, so other threads can stop the job once it has left the
      // queue.
      s.running = RunningJob{job.owner, job.document_id, job.cancel, job.request};
    }
    Answer a = cancelled();
    std::optional<SpareFill> fill;
    if (!job.cancel->load()) a = compute(s, job, std::chrono::steady_clock::now(), &fill);
    answer(job, std::move(a));
    {
      std::lock_guard lock(s.mutex);
      // Cleared before the spare is filled, so that copying does not pass for a running job.
      // worker_started stays set: a job queued meanwhile is picked up by this loop.
      s.running.reset();
    }
    if (fill) fill_spare(s, *fill);
  }
}

void ensure_worker(const std::shared_ptr<StatsScheduler>& sp) {
  StatsScheduler& s = *sp;
  std::lock_guard start(s.thread_mutex);
  // The worker that ended before this one has left its loop; join it before starting anew.
  if (s.worker) {
    pthread_join(*s.worker, nullptr);
    s.worker.reset();
  }
  {
    std::lock_guard lock(s.mutex);
    if (s.stopped) {  // stopped meanwhile: its queue was answered, nothing would join a new thread
      s.worker_started = false;
      return;
    }
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kWorkerStack);
  // pthread_create passes a plain pointer, so the reference travels in a heap object. thread_main
  // frees it; if no thread starts, it is deleted below.
  auto* handle = new std::shared_ptr<StatsScheduler>(sp);
  pthread_t t;
  const int rc = pthread_create(&t, &attr, thread_main, handle);
  pthread_attr_destroy(&attr);
  if (rc == 0) {
    s.worker = t;
    return;
  }
  delete handle;
  std::deque<StatsJob> failed;
  {
    std::lock_guard lock(s.mutex);
    // Lets the next queued job try to start a thread again. The waiting jobs are answered with the
    // error, as no worker will come for them.
    s.worker_started = false;
    failed.swap(s.queue);
  }
  for (auto& job : failed) answer(job, SessionError::make("stats-index", std::strerror(rc)));
}

// Queues a job so that the newest request of an owner for a document wins. With request 7 running,
// a new 5 is refused as cancelled, while a new 8 sets the flag of 7 and replaces older queued
// ones. An equal number also replaces. The future is taken first, because the job is moved into
// the queue.
Result<std::future<Answer>> queue_job(const std::shared_ptr<StatsScheduler>& sp, StatsJob job) {
  StatsScheduler& s = *sp;
  auto future = job.answer->get_future();
  bool start = false;
  std::deque<StatsJob> removed;  // released after the lock: they may hold the last document handle
  {
    std::lock_guard lock(s.mutex);
    if (s.stopped) return cancelled();
    auto same = [&](const std::string& o, const std::string& d) { return o == job.owner && d == job.document_id; };
    if (s.running && same(s.running->owner, s.running->document_id) && s.running->request > job.request &&
        !s.running->cancel->load())
      return cancelled();
    for (const auto& q : s.queue)
      if (same(q.owner, q.document_id) && q.request > job.request) return cancelled();
    if (s.running && same(s.running->owner, s.running->document_id)) s.running->cancel->store(true);
    for (auto it = s.queue.begin(); it != s.queue.end();) {
      if (same(it->owner, it->document_id)) {
        answer(*it, cancelled());
        removed.push_back(std::move(*it));
        it = s.queue.erase(it);
      } else {
        ++it;
      }
    }
    s.queue.push_back(std::move(job));
    // When the queue overflows, the job at its front is answered as busy and the new one stays.
    if (s.queue.size() > kQueueLimit) {
      answer(s.queue.front(), busy());
      removed.push_back(std::move(s.queue.front()));
      s.queue.pop_front();
    }
    if (!s.hold_worker) {
      // Set under the lock, so that of several callers just one starts the thread. With
      // hold_worker set, jobs stay queued and no thread is started.
      start = !s.worker_started;
      s.worker_started = true;
    }
  }
  // Called after the lock is released, because ensure_worker takes the same mutex itself.
  if (start) ensure_worker(sp);
  return future;
}

// Stops the scheduler for good and waits up to `bound` for the worker. Returns true if no thread
// was left or it ended in time, false if it was detached while still running.
bool stop_scheduler(StatsScheduler& s, std::chrono::milliseconds bound) {
  std::deque<StatsJob> dropped;
  std::deque<std::shared_ptr<const StatsTape>> tapes;
  std::map<std::string, std::shared_ptr<StatsJobFolder>> spares;
  {
    std::lock_guard lock(s.mutex);
    // Set in the same locked step that empties the queue: from then on queue_job refuses jobs and
    // ensure_worker starts no thread.
    s.stopped = true;
    if (s.running) s.running->cancel->store(true);
    dropped.swap(s.queue);
    // Tapes and spares move into locals that are released when this function returns, so their
    // folders are deleted outside the lock and after the wait.
    tapes.swap(s.tape_cache);
    for (auto& [id, t] : s.kept_tapes) tapes.push_back(std::move(t));
    s.kept_tapes.clear();
    spares.swap(s.spare_folders);
  }
  for (auto& job : dropped) answer(job, cancelled());
  std::lock_guard start(s.thread_mutex);
  if (!s.worker) return true;
  // pthread_timedjoin_np wants an absolute time on the realtime clock, with nanoseconds below one
  // second. At 10.7 s a bound of 1500 ms gives 11 s and 1200000000 ns, which the carry turns into
  // 12 s and 200000000 ns.
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
  const auto ms = bound.count();
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += (ms % 1000) * 1000000;
  if (deadline.tv_nsec >= 1000000000) deadline.tv_sec += 1, deadline.tv_nsec -= 1000000000;
  const int rc = pthread_timedjoin_np(*s.worker, nullptr, &deadline);
  // A late thread is detached so that its resources are freed when it ends; it holds its own
  // reference to the scheduler.
  if (rc != 0) pthread_detach(*s.worker);
  s.worker.reset();
  return rc == 0;
}

namespace {

// The owner attach_scheduler put into the service, or null.
SchedulerOwner* scheduler_owner(const markdown_session::MarkdownSessionService& svc) {
  // The cast is unchecked, so svc.statistics may hold nothing but a SchedulerOwner or null.
  return static_cast<SchedulerOwner*>(svc.statistics.get());
}

}  // namespace

std::shared_ptr<StatsScheduler> attach_scheduler(markdown_session::MarkdownSessionService& svc) {
  auto s = std::make_shared<StatsScheduler>();
  auto owner = std::make_shared<SchedulerOwner>();
  owner->scheduler = s;
  svc.statistics = owner;
  // The hook holds a weak reference: the service's owner object decides how long the scheduler
  // lives, and once it is gone the hook does nothing.
  std::weak_ptr<StatsScheduler> weak = s;
  svc.hooks.cancel_statistics = [weak](const std::string& document_id, bool forget_tapes) {
    if (auto live = weak.lock()) cancel_for_session(*live, document_id, forget_tapes);
  };
  return s;
}

// Queues one count and blocks until it is answered, then makes sure the document is still at the
// requested revision.
Result<WritingStatsResult> request(markdown_session::MarkdownSessionService& svc, std::string_view owner,
                                   const std::string& document_id, uint64_t revision, uint64_t request_number,
                                   std::optional<Range> selection, std::shared_ptr<std::atomic<bool>> cancel) {
  if (cancel && cancel->load()) return cancelled();
  SchedulerOwner* statistics = scheduler_owner(svc);
  if (!statistics) return SessionError::make("stats-index", "统计调度未启动");
  const std::shared_ptr<StatsScheduler> scheduler = statistics->scheduler;
  // Puts a backward selection in order; compute and selection_counts rely on first <= second.
  if (selection && selection->first > selection->second) selection = Range{selection->second, selection->first};
  StatsJob job;
  {
    auto access = markdown_session::access_document(svc, owner, document_id);
    if (!access) return std::move(access).error();
    const auto& doc = access->doc();
    if (auto r = markdown_session::check_revision(doc, revision); !r) return std::move(r).error();
    job.snapshot = doc.tree;
    job.recovery_folder = doc.folder;
    job.document_hold = access->cell;
  }  // the document lock goes before the scheduler's is taken
  job.selection = selection;
  job.document_id = document_id;
  job.revision = revision;
  job.request = request_number;
  job.request_echo = request_number;
  job.owner = std::string(owner);
  // Copied before the job is moved away, since the waiting loop below needs the same flag.
  const CancelFlag job_cancel = job.cancel;
  auto queued = queue_job(scheduler, std::move(job));
  if (!queued) return std::move(queued).error();
  auto& answer = *queued;
  // The caller's flag reaches the job while it waits.
  while (answer.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    // The loop does not leave on cancellation. It passes the flag on and keeps waiting until the
    // job is answered.
    if (cancel && cancel->load()) job_cancel->store(true);
  }
  // Stands if the job's promise is destroyed without a value, in which case get() throws
  // std::future_error.
  Result<WritingStatsResult> got = SessionError::make("stats-index", "统计任务没有返回结果");
  try {
    got = answer.get();
  } catch (const std::future_error&) {
  }
  if (!got) return got;
  // The document lock was free during the wait, so the document may have changed or become
  // unavailable. Counts for a revision that is no longer current are turned into a conflict.
  auto status = markdown_session::document_status(svc, owner, document_id);
  if (!status) return std::move(status).error();
  if (status->revision != revision) return SessionError::revision_conflict(revision, status->revision);
  return got;
}

// Cancels an owner's jobs across all documents, up to and including request number `bound`: with
// 5, request 5 is cancelled and 6 goes on. Without a bound the number does not matter. Queued jobs
// are answered here; a running one just gets its flag set and is answered by the worker.
void cancel_for_document(StatsScheduler& s, std::string_view owner, std::optional<uint64_t> bound) {
  std::deque<StatsJob> dropped;
  {
    std::lock_guard lock(s.mutex);
    auto within = [&](uint64_t n) { return !bound || n <= *bound; };
    if (s.running && s.running->owner == owner && within(s.running->request)) s.running->cancel->store(true);
    for (auto it = s.queue.begin(); it != s.queue.end();) {
      if (it->owner == owner && within(it->request)) {
        dropped.push_back(std::move(*it));
        it = s.queue.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& job : dropped) answer(job, cancelled());
}

void cancel_for_document(markdown_session::MarkdownSessionService& svc, std::string_view owner,
                         std::optional<uint64_t> bound) {
  if (SchedulerOwner* statistics = scheduler_owner(svc)) cancel_for_document(*statistics->scheduler, owner, bound);
}

// Cancels a document's jobs whoever asked for them. With forget_tapes its tapes and spare go too,
// so a later count starts from nothing; without it they stay as a base for the next count.
void cancel_for_session(StatsScheduler& s, const std::string& document_id, bool forget_tapes) {
  std::deque<StatsJob> dropped;
  std::deque<std::shared_ptr<const StatsTape>> forgotten;
  std::shared_ptr<StatsJobFolder> spare;
  {
    std::lock_guard lock(s.mutex);
    if (s.running && s.running->document_id == document_id) s.running->cancel->store(true);
    for (auto it = s.queue.begin(); it != s.queue.end();) {
      if (it->document_id == document_id) {
        dropped.push_back(std::move(*it));
        it = s.queue.erase(it);
      } else {
        ++it;
      }
    }
    if (forget_tapes)
      for (auto it = s.tape_cache.begin(); it != s.tape_cache.end();) {
        if ((*it)->document_id == document_id) {
          forgotten.push_back(std::move(*it));
          it = s.tape_cache.erase(it);
        } else {
          ++it;
        }
      }
    if (forget_tapes)
      if (auto k = s.kept_tapes.find(document_id); k != s.kept_tapes.end()) {
        forgotten.push_back(std::move(k->second));
        s.kept_tapes.erase(k);
      }
    if (forget_tapes)
      if (auto k = s.spare_folders.find(document_id); k != s.spare_folders.end()) {
        spare = std::move(k->second);
        s.spare_folders.erase(k);
      }
  }
  // Answers and folder removals happen outside the lock.
  for (auto& job : dropped) answer(job, cancelled());
}

}  // namespace kova::writing_stats
