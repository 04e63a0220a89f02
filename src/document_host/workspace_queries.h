// The host's background queries besides the typing road: find, lint, the table of contents,
// writing statistics, zoom settling and save-as. Each keeps its state on the UI thread and
// recognises late answers by a generation, the revision and a cancel token captured when the
// query started.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document_session/search.h"
#include "framework/clock.h"
#include "i18n/edit_window_error.h"
#include "markdown_lint/lint.h"
#include "writing_stats/writing_stats.h"

namespace kova::host {

// A shared one-byte flag: set, never cleared; a new job gets a new one.
using Token = std::shared_ptr<std::atomic<bool>>;
inline Token new_token() { return std::make_shared<std::atomic<bool>>(false); }
inline void set_token(const Token& t) {
  if (t) t->store(true);
}
inline bool is_set(const Token& t) { return t && t->load(); }

// A pending continuation: replacing or dropping it stops it at its next step.
class TaskSlot {
 public:
  // Drops the previous continuation; the returned flag stays clear while this one is held.
  Token arm() {
    drop();
    alive_ = new_token();
    return alive_;
  }
  void drop() {
    set_token(alive_);
    alive_.reset();
  }
  bool held() const { return alive_ != nullptr; }
  static bool dropped(const Token& t) { return is_set(t); }

 private:
  Token alive_;
};

// One match as the host holds it: the excerpt [excerpt_start, excerpt_end) holds the match
// between text_before and text_after (the line-break bytes the search widened it by).
struct FoundMatch {
  std::string text_before;
  std::string text_after;
  uint64_t match_index = 0;
  uint64_t excerpt_start = 0;
  uint64_t excerpt_end = 0;
  uint64_t match_start() const { return excerpt_start + text_before.size(); }
  uint64_t match_end() const { return excerpt_end - text_after.size(); }
  bool operator==(const FoundMatch&) const = default;
};

// What a find task hands back: nothing to do (empty query), a failure, or the first page.
struct FindOutcome {
  enum class Kind : uint8_t { Idle, Failed, Found };
  Kind kind = Kind::Idle;
  EditWindowError error;
  std::string search_id;
  uint64_t match_count = 0;
  std::vector<FoundMatch> page;
  // A match to make current (its page is `page`), when the search was asked for one.
  std::optional<uint64_t> current;
};

struct FindState {
  std::optional<uint64_t> current_match;
  // After a replacement: the search that follows makes the first match from here current.
  std::optional<uint64_t> select_from;
  // A step asked for while the query was still being searched: taken when that search answers.
  struct PendingStep {
    bool forward = true;
    bool wrap = true;
  };
  std::optional<PendingStep> pending_step;
  std::string find_query;
  std::vector<FoundMatch> match_page;
  std::optional<std::string> find_error;
  std::optional<std::string> search_id;
  Token find_cancel = new_token();
  uint64_t match_count = 0;
  uint64_t find_generation = 0;
  bool case_sensitive = false;
  bool whole_word = false;
  bool find_running = false;
};

// What a find bar's counter reads: "…" while the search runs, the search's error, "2/5" (the
// current match, 0 for none, of the count), "no results" for a query without matches, or
// nothing for an empty query.
std::string find_result_text(const FindState& find, bool query_empty);

// A selection seeds a find query only when it is one line of at most this many bytes.
inline constexpr size_t kFindSeedMaxBytes = 199;
bool seeds_find_query(const std::string& selected);

inline constexpr uint8_t kLintRelaxed = 0, kLintDefault = 1, kLintNone = 2;

struct LintState {
  std::optional<std::string> lint_error;
  uint64_t lint_revision = 0;
  uint8_t lint_rule_set = kLintNone;
  TaskSlot lint_task;
  Token lint_cancel = new_token();
  std::shared_ptr<const markdown_lint::LintReport> lint_report;
  uint64_t lint_generation = 0;
  bool lint_enabled = false;
  bool lint_default_rules = false;
  bool lint_running = false;
};

struct TocState {
  std::optional<uint64_t> toc_settled_revision;
  TaskSlot toc_task;
  Token toc_cancel = new_token();
  uint64_t toc_generation = 0;
  bool toc_forced = false;
  bool toc_kept = false;
};

// The whole document (no range) or a selection [start, end).
struct StatsScope {
  std::optional<std::pair<uint64_t, uint64_t>> selection;
  bool operator==(const StatsScope&) const = default;
};

struct StatsState {
  std::optional<writing_stats::WritingStatsResult> stats_result;
  StatsScope stats_result_scope;
  StatsScope stats_pending_scope;
  std::optional<uint64_t> stats_result_revision;
  std::optional<uint64_t> stats_pending_revision;
  std::optional<framework::Instant> stats_burst_start;
  TaskSlot stats_task;
  Token stats_cancel = new_token();
  uint64_t stats_generation = 0;
  bool stats_failed = false;
  bool stats_visible = false;
  // The delay of the last request started (for drivers and tests).
  std::optional<uint64_t> last_delay_ms;
};

struct ZoomState {
  std::optional<float> pending_zoom;
  std::optional<framework::Instant> zoom_settle_deadline;
  TaskSlot zoom_timer;
};

struct SaveAsState {
  std::optional<std::filesystem::path> workspace_root;
  Token save_as_cancel;  // present while a preparation runs
};

}  // namespace kova::host
