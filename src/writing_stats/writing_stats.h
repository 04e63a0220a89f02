// Writing statistics: characters, words, visible characters, lines and reading time of a
// document (and optionally a selection) at one revision. Requests queue for one worker thread,
// "markdown-stats", which ends when the queue is empty; a newer request of the same owner and
// document supersedes the older ones.
//
//   auto r = writing_stats::request(svc, owner, doc_id, revision, ++number, std::nullopt, cancel);
//   if (r) show(r->document.words);            // blocks until the worker answered
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "document_session/service.h"
#include "text_document/piece_tree.h"

namespace kova::writing_stats {

using text_document::Result;

struct TextCounts {
  uint64_t chars = 0;  // UTF-16 code units
  uint64_t words = 0;
  uint64_t visible_chars = 0;
  uint64_t lines = 0;
  uint64_t headings = 0;
  uint64_t reading_minutes = 0;
  bool operator==(const TextCounts&) const = default;
};

using Range = std::pair<uint64_t, uint64_t>;

struct WritingStatsResult {
  std::optional<Range> selection;
  std::string document_id;
  uint64_t revision = 0;
  uint64_t request = 0;
  uint64_t request_echo = 0;
  TextCounts document;
  uint64_t elapsed_ms = 0;
  uint64_t bytes_read = 0;
  uint64_t window_budget = 8388608;
  uint64_t tape_size = 0;
  uint64_t copied_blocks = 0;
  bool cache_hit = false;
  std::optional<TextCounts> selection_counts;  // present for a non-empty selection
};

inline constexpr size_t kQueueLimit = 64;

struct StatsScheduler;
struct SchedulerOwner;

// The window's scheduler: one queue, tape cache and worker per session service. Installs the
// service's statistics hook; when the service goes, every job is cancelled and the worker joined.
std::shared_ptr<StatsScheduler> attach_scheduler(markdown_session::MarkdownSessionService& svc);

// Errors: "stats-cancelled" "统计请求已取消" (superseded or cancelled), "stats-busy" when the
// queue overflowed, "stats-index" when no answer came, and the session's document errors.
text_document::Result<WritingStatsResult> request(markdown_session::MarkdownSessionService& svc,
                                                  std::string_view owner, const std::string& document_id,
                                                  uint64_t revision, uint64_t request_number,
                                                  std::optional<Range> selection,
                                                  std::shared_ptr<std::atomic<bool>> cancel);

// Cancels the owner's queued and running requests numbered up to `bound` (all without one);
// the queued ones are answered "stats-cancelled". The document is not compared.
void cancel_for_document(StatsScheduler& s, std::string_view owner, std::optional<uint64_t> bound);
void cancel_for_document(markdown_session::MarkdownSessionService& svc, std::string_view owner,
                         std::optional<uint64_t> bound);
// Cancels everything queued or running for the document; with forget_tapes also drops its
// cached tapes (their folders go when no job holds them any more).
void cancel_for_session(StatsScheduler& s, const std::string& document_id, bool forget_tapes);

}  // namespace kova::writing_stats
