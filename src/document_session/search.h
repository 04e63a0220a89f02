// Find over open documents: a run owns a snapshot of the document at one revision and a
// compiled matcher; a worker counts its matches and keeps resume points, and pages of at most
// 128 matches are re-scanned from the nearest resume point. Nothing here blocks the caller:
// page reads answer through a PendingPage that the caller polls (or waits on from a plain
// background thread), and cancelling only marks the run and drops its queued jobs.
//
//   auto id = markdown_search::start_search(svc, owner, {doc_id, "1", "word", rev, false, false});
//   ... poll markdown_search::search_status(svc, owner, id->search_id) until phase "ready" ...
//   auto page = markdown_search::read_search_page(svc, owner, id->search_id, 0, 128);
//   auto matches = (*page)->wait();   // or poll() from a thread that must not block
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "document_session/service.h"

namespace re2 {
class RE2;
}

namespace kova::markdown_search {

using markdown_session::DocumentCell;
using markdown_session::MarkdownSessionService;
using markdown_session::PoisonMutex;
using text_document::PieceTree;
using text_document::Result;
using text_document::SessionError;

struct SearchRequest {
  std::string document_id;
  std::string request_id;  // decimal; orders competing runs of one owner
  std::string query;
  uint64_t revision = 0;
  bool match_case = false;
  bool whole_word = false;
};

struct SearchIdentity {
  std::string request_id;
  std::string document_id;
  std::string search_id;  // "markdown-search-N"
  uint64_t revision = 0;
  bool operator==(const SearchIdentity&) const = default;
};

struct SearchStatus {
  std::optional<SessionError> error;
  SearchIdentity identity;
  std::string phase;  // queued running ready prepared completed failed conflict cancelled
  uint64_t scanned_bytes = 0;
  uint64_t total_bytes = 0;
  uint64_t match_count = 0;
};

struct SearchMatcher {
  std::shared_ptr<const re2::RE2> pattern;  // none for an empty query: finds nothing
  uint64_t overlap = 8;                     // 4 bytes per query character + 8
  std::string literal;  // set for case-sensitive queries: matched as bytes, without the engine
  // The literal's byte least likely in text, and where it stands: memchr jumps between its
  // occurrences and only those are compared whole.
  size_t rare_at = 0;
  size_t pair_at = 0;  // the next rarest byte's position, tested together with rare_at
  bool whole_word = false;
};

struct SearchMatch {
  std::string line_break_prefix;  // "\r" when the start moved back over a CR
  std::string line_break_suffix;  // "\n" when the end moved forward over an LF
  uint64_t ordinal = 0;
  uint64_t start = 0;
  uint64_t end = 0;
  bool operator==(const SearchMatch&) const = default;
};

struct SearchCheckpoint {
  uint64_t offset = 0;
  uint64_t matches_before = 0;
  bool operator==(const SearchCheckpoint&) const = default;
};

struct SearchPage {
  SearchIdentity identity;
  std::vector<SearchMatch> matches;
  uint64_t total_matches = 0;
  uint64_t first_ordinal = 0;
};

inline constexpr uint64_t kSearchChunk = 65536;
inline constexpr uint64_t kMaxPageSize = 128;
inline constexpr size_t kMaxCheckpoints = 4096;
inline constexpr uint64_t kFinishedSearchMemory = 2 * 1024 * 1024;
inline constexpr size_t kFinishedSearchRuns = 16;

// ---- matcher and scans ----

Result<SearchMatcher> build_matcher(const std::string& query, bool match_case, bool whole_word);
// A Unicode letter, a Unicode number or "_".
bool is_word_char(char32_t c);
// "task-cancelled" "搜索替换任务已取消".
SessionError task_cancelled_error();
Result<void> check_cancelled(const std::atomic<bool>& cancel);

struct CountResult {
  std::vector<SearchCheckpoint> checkpoints;
  uint64_t total_matches = 0;
};
// progress(bytes read, matches so far), at most every 100 ms; the first cycle always reports.
using ScanProgress = std::function<void(uint64_t scanned, uint64_t matches)>;
Result<CountResult> count_scan(const PieceTree& text, const SearchMatcher& m, const std::atomic<bool>& cancel,
                               const ScanProgress& progress);
Result<std::vector<SearchMatch>> page_scan(const PieceTree& text, const SearchMatcher& m,
                                           const std::atomic<bool>& cancel, SearchCheckpoint resume,
                                           uint64_t first_ordinal, uint64_t page_size, uint64_t total_matches);
// visit returns false to stop early (what it saw so far stands).
Result<void> visit_scan(const PieceTree& text, const SearchMatcher& m, const std::atomic<bool>& cancel,
                        const std::function<bool(const SearchMatch&)>& visit, const ScanProgress& progress);

// ---- job queue ----

// One unit of search work. `hold` ends the job's hold on its run when the last copy goes,
// whether the job ran or was dropped unrun.
struct SearchJob {
  std::string search_id;
  std::function<void()> run;
  std::shared_ptr<void> hold;
  std::shared_ptr<std::atomic<bool>> cancel;  // set when the queue shuts down
};
// At most two workers; a worker ends after the idle time (30 s) without a job. Ended workers
// are joined at the next submit and all workers at process exit.
void submit_search_job(SearchJob job, bool front);
void remove_search_jobs(const std::string& search_id);
size_t live_search_workers();
bool on_search_worker();
void set_search_idle_timeout_for_testing(std::chrono::milliseconds timeout);

// ---- runs and registry ----

enum class SearchRunKind : uint8_t { Find, ReplaceAll };

// What a replace-all preparation leaves for the commit.
struct PreparedReplacement {
  std::optional<uint64_t> history_link;  // the last journal record written (the event when none)
  std::optional<records::MarkdownSelection> selection;
  std::string operation_id;
  std::vector<uint64_t> reading_anchors;
  std::vector<records::InlineTemplate> templates;
  std::optional<std::string> saved_tree;
  text_document::NodeRef text;
  uint64_t match_count = 0;
  uint64_t replacement_count = 0;
  bool changed = false;
};

struct ReplaceAllResult {
  markdown_session::DocumentStatus status;
  SearchIdentity identity;
  std::vector<uint64_t> reading_anchors;
  uint64_t match_count = 0;
  uint64_t replacement_count = 0;
};

struct SearchRegistry;

struct SearchState {
  std::string owner;
  SearchRequest request;
  SearchIdentity identity;
  SearchMatcher matcher;
  PieceTree snapshot;
  std::shared_ptr<DocumentCell> document;
  std::weak_ptr<SearchRegistry> registry;

  // The status lock also guards the results below. It can be poisoned by a holder that threw;
  // publishing still goes through, reading fails with "lock-poisoned".
  std::mutex status_mutex;
  std::atomic<bool> status_poisoned{false};
  SearchStatus status;
  std::optional<CountResult> find_result;
  std::optional<PreparedReplacement> prepared;
  std::optional<ReplaceAllResult> commit_result;
  std::optional<std::string> committed_operation_id;
  std::chrono::steady_clock::time_point last_access;
  std::function<void(SearchStatus)> status_listener;

  std::mutex in_flight_mutex;
  std::condition_variable in_flight_cv;
  uint64_t in_flight = 0;

  SearchRunKind kind = SearchRunKind::Find;
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};
using SearchRef = std::shared_ptr<SearchState>;

struct ReplaceReceipt {
  std::string operation_id;
  ReplaceAllResult result;
};

// The receipts of one open document's last replace-all commits (memory only).
struct DocumentReceipts {
  std::weak_ptr<DocumentCell> document;
  std::deque<ReplaceReceipt> receipts;
};

struct SearchRegistry {
  PoisonMutex mutex;
  std::map<std::string, SearchRef> runs;
  std::mutex receipts_mutex;
  std::map<std::string, DocumentReceipts> receipts;
  std::mutex retired_mutex;
  std::map<std::string, SearchRef> retired;
};

Result<SearchRef> create_search_run(MarkdownSessionService& svc, std::string_view owner, const SearchRequest& request,
                                    SearchRunKind kind, std::function<void(SearchStatus)> status_listener);
Result<SearchRef> find_search(MarkdownSessionService& svc, std::string_view owner, const std::string& search_id);
void remove_search(MarkdownSessionService& svc, std::string_view owner, const std::string& search_id);
void evict_finished_searches(MarkdownSessionService& svc);
// For jobs, which reach the registry through the run (it is gone while the service is torn down).
void evict_finished_searches(SearchRegistry& reg);
void publish_status(SearchState& state, std::string phase, uint64_t scanned, uint64_t matches,
                    std::optional<SessionError> error);
// Publishes the failure phase that fits the error: conflict, cancelled or failed.
void publish_failure(SearchState& state, const SessionError& error);
// A job's hold on a run: raises in_flight now, lowers it when the returned handle goes.
std::shared_ptr<void> take_job_hold(const SearchRef& state);
// Cancels every run and drops its queued jobs; with `wait`, returns once none is running.
void stop_searches(SearchRegistry& reg, bool wait);

// ---- find service ----

Result<SearchIdentity> start_search(MarkdownSessionService& svc, std::string_view owner,
                                    const SearchRequest& request);
Result<SearchStatus> search_status(MarkdownSessionService& svc, std::string_view owner,
                                   const std::string& search_id);

// The answer of one page read. poll() never blocks; wait() blocks until the answer and must
// not be called where blocking is not allowed (on a search worker it answers only what is
// already there, "search-not-ready" otherwise).
class PendingPage {
 public:
  std::optional<Result<SearchPage>> poll();
  Result<SearchPage> wait();
  void answer(Result<SearchPage> page);
  void close_unanswered();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<Result<SearchPage>> reply_;
};

Result<std::shared_ptr<PendingPage>> read_search_page(MarkdownSessionService& svc, std::string_view owner,
                                                      const std::string& search_id, uint64_t first_ordinal,
                                                      uint64_t count);
// Removes the run and drops its queued jobs; running jobs stop at their next cancel check.
// Returns at once.
void cancel_search(MarkdownSessionService& svc, std::string_view owner, const std::string& search_id);
// Blocks until no job of the run is queued or running (for background threads and tests).
void wait_search_idle(const SearchRef& state);
// Removes every run on a document except `keep` (after its text changed or it left).
void cancel_document_searches(MarkdownSessionService& svc, const std::string& document_id,
                              const std::optional<std::string>& keep);

// ---- replace all ----

inline constexpr size_t kMaxReadingAnchors = 64;
inline constexpr size_t kReplaceReceipts = 128;

struct ReplaceAllRequest {
  SearchRequest search;
  std::optional<records::MarkdownSelection> selection;
  std::string replacement;  // literal
  std::string operation_id;
  std::vector<uint64_t> reading_anchors;
};

// Starts a replace-all run; its preparation builds the new text and its undo history on a
// worker. Poll the status until "prepared", then commit.
Result<SearchIdentity> start_replace_all(MarkdownSessionService& svc, std::string_view owner,
                                         const ReplaceAllRequest& request,
                                         std::function<void(SearchStatus)> status_listener = {});
Result<void> prepare_replace_all(MarkdownSessionService& svc, const SearchRef& run, const ReplaceAllRequest& request);
// Installs a prepared run; repeats with the same arguments return the first result.
Result<ReplaceAllResult> commit_replace_all(MarkdownSessionService& svc, std::string_view owner,
                                            const std::string& document_id, const std::string& search_id,
                                            const std::string& operation_id);
// After the document's file moved: its remembered results carry the new path.
void repath_receipts(MarkdownSessionService& svc, const std::string& document_id, const std::string& path);

}  // namespace kova::markdown_search
