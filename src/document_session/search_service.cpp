// Find runs: creation with supersession, the find and page jobs, status, cancel, removal and
// eviction of finished runs.
#include <algorithm>
#include <charconv>

#include "document_session/search.h"

namespace kova::markdown_search {

using markdown_session::access_document;
using markdown_session::find_document;

namespace {

std::atomic<uint64_t> g_search_counter{1};

SessionError expired() { return SessionError::make("search-expired", "搜索结果已经失效，请重新搜索"); }

SearchRegistry& registry(MarkdownSessionService& svc) { return *svc.searches; }

void remove_from(SearchRegistry& reg, std::string_view owner, const std::string& search_id);

// "12" and "+12" both give 12, while an empty string, "12a", "-3" and a number past the 64-bit
// maximum give nullopt. The plus sign is stripped by hand because from_chars takes none, so "++5"
// still fails.
std::optional<uint64_t> request_number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// The steady clock keeps the eviction order right when the wall clock is set back or forward.
void touch(SearchState& st) {
  std::lock_guard lock(st.status_mutex);
  st.last_access = std::chrono::steady_clock::now();
}

}  // namespace

// The whole status is built first and replaced under the lock, so a reader does not see a new
// phase with old counts, and an absent error clears an earlier one. The listener gets its copy
// after the lock is released, so it may ask for the status itself without blocking on this thread.
void publish_status(SearchState& state, std::string phase, uint64_t scanned, uint64_t matches,
                    std::optional<SessionError> error) {
  SearchStatus copy;
  {
    std::lock_guard lock(state.status_mutex);
    SearchStatus s;
    s.error = std::move(error);
    s.identity = state.identity;
    s.phase = std::move(phase);
    s.scanned_bytes = scanned;
    s.match_count = matches;
    s.total_bytes = state.snapshot.length();
    state.status = s;
    copy = std::move(s);
  }
  if (state.status_listener) state.status_listener(std::move(copy));
}

// Turns an error into the phase shown to readers: "task-cancelled" becomes "cancelled", and a code
// with no case of its own becomes "failed". The counts go back to 0, whatever progress was
// published before.
void publish_failure(SearchState& state, const SessionError& error) {
  const char* phase = error.code == "revision-conflict" ? "conflict"
                      : error.code == "task-cancelled"  ? "cancelled"
                                                        : "failed";
  publish_status(state, phase, 0, 0, error);
}

// Counts a job as in flight until the last copy of the returned pointer goes, whether the job ran,
// was removed from the queue or was refused by a stopping queue. The pointer itself is null;
// shared_ptr still runs the deleter for it, and the deleter's own copy of the state keeps the run
// alive until the count is settled.
std::shared_ptr<void> take_job_hold(const SearchRef& state) {
  {
    std::lock_guard lock(state->in_flight_mutex);
    ++state->in_flight;
  }
  return std::shared_ptr<void>(nullptr, [state](void*) {
    bool idle = false;
    {
      std::lock_guard lock(state->in_flight_mutex);
      --state->in_flight;
      // Decided under the lock that remove_from holds while it parks a run in retired. Either that
      // call saw a count above zero and the erase below finds the run, or it saw zero and parked
      // nothing, so no finished run stays behind.
      idle = state->in_flight == 0;
    }
    state->in_flight_cv.notify_all();
    if (!idle) return;
    if (auto reg = state->registry.lock()) {
      std::lock_guard lock(reg->retired_mutex);
      auto it = reg->retired.find(state->identity.search_id);
      if (it != reg->retired.end() && it->second == state) reg->retired.erase(it);
    }
  });
}

// Registers a run but queues no job; the caller does that. A failure returns before the run enters
// the registry and before an older run is removed, so a refused request leaves the existing
// searches as they were.
Result<SearchRef> create_search_run(MarkdownSessionService& svc, std::string_view owner, const SearchRequest& request,
                                    SearchRunKind kind, std::function<void(SearchStatus)> status_listener) {
  auto st = std::make_shared<SearchState>();
  {
    auto access = access_document(svc, owner, request.document_id);
    if (!access) return std::move(access).error();
    const auto& doc = access->doc();
    // The revision is compared and the tree copied under one document lock, so the snapshot is the
    // revision asked for. Scans read the snapshot afterwards without that lock.
    if (doc.tree.revision != request.revision) {
      return SessionError::revision_conflict(request.revision, doc.tree.revision);
    }
    st->snapshot = doc.tree;
    st->document = access->cell;
  }
  auto matcher = build_matcher(request.query, request.match_case, request.whole_word);
  if (!matcher) return std::move(matcher).error();
  st->owner = std::string(owner);
  st->request = request;
  st->matcher = std::move(*matcher);
  st->identity = {request.request_id, request.document_id,
                  "markdown-search-" + std::to_string(g_search_counter.fetch_add(1)), request.revision};
  st->status.identity = st->identity;
  st->status.phase = "queued";
  st->status.total_bytes = st->snapshot.length();
  st->last_access = std::chrono::steady_clock::now();
  st->status_listener = std::move(status_listener);
  st->kind = kind;
  // Held weakly: the registry owns the run through its map, and a strong pointer here would keep
  // both alive for good.
  st->registry = svc.searches;

  // Ids are collected first and removed after the lock is released, because remove_search takes
  // the same lock and erases from the map walked here.
  std::vector<std::string> superseded;
  {
    auto& reg = registry(svc);
    auto g = markdown_session::lock_registry(reg.mutex);
    if (!g) return std::move(g).error();
    for (const auto& [id, old] : reg.runs) {
      if (old->owner != st->owner || old->request.document_id != request.document_id || old->kind != kind) continue;
      if (kind == SearchRunKind::Find) {
        // A find request loses to an existing run on a higher revision. On the same revision the
        // request numbers decide: request 4 arriving after 5 is refused, while 5 or 6 replaces it.
        // If either id is not a number, the later arrival wins.
        const uint64_t old_rev = old->request.revision;
        bool newer_exists = old_rev > request.revision;
        if (old_rev == request.revision) {
          auto a = request_number(request.request_id);
          auto b = request_number(old->request.request_id);
          newer_exists = a && b && *a < *b;
        }
        if (newer_exists) return SessionError::make("task-cancelled", "搜索请求已被更新的查询取代");
      }
      superseded.push_back(id);
    }
    reg.runs[st->identity.search_id] = st;
  }
  for (const auto& id : superseded) remove_search(svc, owner, id);
  return st;
}

// An unknown id and a run of another owner give the same error. A successful lookup counts as use,
// so asking for the status or a page moves the run back in the eviction order.
Result<SearchRef> find_search(MarkdownSessionService& svc, std::string_view owner, const std::string& search_id) {
  SearchRef st;
  {
    auto& reg = registry(svc);
    auto g = markdown_session::lock_registry(reg.mutex);
    if (!g) return std::move(g).error();
    auto it = reg.runs.find(search_id);
    if (it == reg.runs.end() || it->second->owner != owner) return expired();
    st = it->second;
  }
  touch(*st);
  return st;
}

void remove_search(MarkdownSessionService& svc, std::string_view owner, const std::string& search_id) {
  remove_from(registry(svc), owner, search_id);
}

namespace {

// The run leaves the registry first, so new lookups fail, then its flag stops a scan in progress,
// and then its queued jobs are dropped. A second removal of the same id finds nothing and returns
// quietly.
void remove_from(SearchRegistry& reg, std::string_view owner, const std::string& search_id) {
  SearchRef st;
  {
    auto g = markdown_session::lock_registry(reg.mutex);
    if (!g) return;
    auto it = reg.runs.find(search_id);
    if (it == reg.runs.end() || it->second->owner != owner) return;
    st = it->second;
    reg.runs.erase(it);
  }
  st->cancelled->store(true);
  std::optional<SearchStatus> copy;
  // Does not wait for a thread that holds the status. When the lock is taken or poisoned, the
  // phase and the listener call are skipped, and the flag set above still stops the work. A run
  // with a commit result keeps its phase.
  if (std::unique_lock lock(st->status_mutex, std::try_to_lock); lock.owns_lock() && !st->status_poisoned) {
    if (!st->commit_result) {
      st->status.phase = "cancelled";
      copy = st->status;
    }
  }
  if (copy && st->status_listener) st->status_listener(std::move(*copy));
  // Must come before the count is read: dropped jobs release their holds here, so a run whose jobs
  // were merely queued is not parked.
  remove_search_jobs(search_id);
  std::lock_guard lock(st->in_flight_mutex);
  // A running job still uses the run, which the registry no longer lists. Parking it lets
  // stop_searches find it and wait; the last hold takes it out again.
  if (st->in_flight > 0) {
    std::lock_guard r(reg.retired_mutex);
    reg.retired[search_id] = st;
  }
}

}  // namespace

// Without keep, every run of the document goes. It does not wait for running jobs:
// release_services calls it with the document locked, and a page job needs that lock to finish.
void cancel_document_searches(MarkdownSessionService& svc, const std::string& document_id,
                              const std::optional<std::string>& keep) {
  if (!svc.searches) return;
  std::vector<std::pair<std::string, std::string>> doomed;
  {
    auto g = markdown_session::lock_registry(registry(svc).mutex);
    if (!g) return;
    for (const auto& [id, st] : registry(svc).runs) {
      if (st->request.document_id == document_id && (!keep || *keep != id)) doomed.emplace_back(st->owner, id);
    }
  }
  for (const auto& [owner, id] : doomed) remove_search(svc, owner, id);
}

void evict_finished_searches(MarkdownSessionService& svc) { evict_finished_searches(registry(svc)); }

// Removes finished finds, least recently used first, until both the memory and the run limit hold.
// Runs without a find result, such as queued or scanning ones, are neither counted nor removed.
void evict_finished_searches(SearchRegistry& reg) {
  struct Entry {
    std::string owner, id;
    std::chrono::steady_clock::time_point last;
    uint64_t memory = 0;
  };
  std::vector<Entry> list;
  uint64_t memory = 0;
  {
    auto g = markdown_session::lock_registry(reg.mutex);
    if (!g) return;
    for (const auto& [id, st] : reg.runs) {
      std::lock_guard lock(st->status_mutex);
      if (!st->find_result) continue;
      // Counts the vector's reserved room, not just the entries in use: a capacity of 1024 counts
      // as 16384 bytes.
      const uint64_t mem = 16 * st->find_result->checkpoints.capacity();
      list.push_back({st->owner, id, st->last_access, mem});
      memory += mem;
    }
  }
  std::sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) { return a.last < b.last; });
  size_t remaining = list.size();
  for (const auto& e : list) {
    // Both limits must hold to stop. With memory within its limit and two runs too many, the two
    // oldest go.
    if (memory <= kFinishedSearchMemory && remaining <= kFinishedSearchRuns) break;
    remove_from(reg, e.owner, e.id);
    memory -= e.memory;
    --remaining;
  }
}

Result<SearchIdentity> start_search(MarkdownSessionService& svc, std::string_view owner,
                                    const SearchRequest& request) {
  auto st = create_search_run(svc, owner, request, SearchRunKind::Find, {});
  if (!st) return std::move(st).error();
  SearchRef run = *st;
  SearchJob job;
  job.search_id = run->identity.search_id;
  job.hold = take_job_hold(run);
  job.cancel = run->cancelled;
  job.run = [run] {
    // A removal between create_search_run and the submit finds no queued job to drop. The job then
    // still reaches a worker, and this check ends it before it scans.
    if (run->cancelled->load()) {
      publish_failure(*run, task_cancelled_error());
    } else {
      auto counted = count_scan(run->snapshot, run->matcher, *run->cancelled, [&](uint64_t scanned, uint64_t n) {
        publish_status(*run, "running", scanned, n, std::nullopt);
      });
      if (counted) {
        // Read before the result is moved into the run.
        const uint64_t total = counted->total_matches;
        {
          std::lock_guard lock(run->status_mutex);
          run->find_result = std::move(*counted);
        }
        // Evicted before "ready" shows, so a reader never touches a run that is about to go.
        if (auto reg = run->registry.lock()) evict_finished_searches(*reg);
        publish_status(*run, "ready", run->snapshot.length(), total, std::nullopt);
        return;
      }
      publish_failure(*run, counted.error());
    }
    // The registry is gone when the service is being torn down.
    if (auto reg = run->registry.lock()) evict_finished_searches(*reg);
  };
  submit_search_job(std::move(job), false);
  return run->identity;
}

Result<SearchStatus> search_status(MarkdownSessionService& svc, std::string_view owner,
                                   const std::string& search_id) {
  auto st = find_search(svc, owner, search_id);
  if (!st) return std::move(st).error();
  std::lock_guard lock((*st)->status_mutex);
  if ((*st)->status_poisoned) return markdown_session::lock_poisoned_error();
  return (*st)->status;
}

std::optional<Result<SearchPage>> PendingPage::poll() {
  std::lock_guard lock(mutex_);
  return reply_;
}

// Workers are what answers pages, so a worker blocked here could be holding up the very job it
// waits for. On a worker an unanswered page therefore gives an error at once. The reply is copied
// out, so a repeated wait gets it again.
Result<SearchPage> PendingPage::wait() {
  std::unique_lock lock(mutex_);
  if (on_search_worker() && !reply_) return SessionError::make("search-not-ready", "搜索尚未完成");
  cv_.wait(lock, [&] { return reply_.has_value(); });
  return *reply_;
}

// The first answer stands and later ones are dropped, which lets close_unanswered run after a
// normal answer without effect.
void PendingPage::answer(Result<SearchPage> page) {
  {
    std::lock_guard lock(mutex_);
    if (reply_) return;
    reply_ = std::move(page);
  }
  cv_.notify_all();
}

void PendingPage::close_unanswered() { answer(SessionError::make("task-cancelled", "搜索分页已取消")); }

Result<std::shared_ptr<PendingPage>> read_search_page(MarkdownSessionService& svc, std::string_view owner,
                                                      const std::string& search_id, uint64_t first_ordinal,
                                                      uint64_t count) {
  auto found = find_search(svc, owner, search_id);
  if (!found) return std::move(found).error();
  SearchRef run = *found;
  if (run->cancelled->load()) return task_cancelled_error();
  SearchCheckpoint resume;
  uint64_t total = 0;
  {
    std::lock_guard lock(run->status_mutex);
    if (run->status_poisoned) return markdown_session::lock_poisoned_error();
    if (!run->find_result) return SessionError::make("search-not-ready", "搜索尚未完成");
    // Takes the last checkpoint at or before the wanted match, which relies on their ascending
    // order. With 0, 100 and 200 matches before them and first_ordinal 150, the scan resumes at
    // the one with 100.
    for (const auto& cp : run->find_result->checkpoints) {
      if (cp.matches_before <= first_ordinal) resume = cp;
    }
    total = run->find_result->total_matches;
  }
  // A count of 0 reads one match, and a large one is cut to kMaxPageSize.
  const uint64_t size = count == 0 ? 1 : std::min(count, kMaxPageSize);
  auto pending = std::make_shared<PendingPage>();
  // Dropping the job unanswered (its run was cancelled) closes the reply.
  auto reply = std::shared_ptr<PendingPage>(pending.get(), [keep = pending](PendingPage* p) {
    p->close_unanswered();
  });
  SearchJob job;
  job.search_id = search_id;
  job.hold = take_job_hold(run);
  job.cancel = run->cancelled;
  // The service is captured by reference, which holds because its destructor waits for the jobs of
  // its runs. The owner is copied, since the caller's view may end before the job runs.
  job.run = [&svc, run, reply, resume, first_ordinal, size, total, owner = std::string(owner)] {
    auto matches = page_scan(run->snapshot, run->matcher, *run->cancelled, resume, first_ordinal, size, total);
    if (!matches) return reply->answer(std::move(matches).error());
    if (run->cancelled->load()) return reply->answer(task_cancelled_error());
    // Checked after the scan, so an edit or a close made during it gives an error instead of a
    // page of outdated positions.
    auto now = markdown_session::document_status(svc, owner, run->request.document_id);
    if (!now) return reply->answer(std::move(now).error());
    if (now->revision != run->request.revision) {
      return reply->answer(SessionError::revision_conflict(run->request.revision, now->revision));
    }
    SearchPage page;
    page.identity = run->identity;
    page.matches = std::move(*matches);
    page.total_matches = total;
    page.first_ordinal = first_ordinal;
    reply->answer(std::move(page));
  };
  submit_search_job(std::move(job), true);
  return pending;
}

void cancel_search(MarkdownSessionService& svc, std::string_view owner, const std::string& search_id) {
  remove_search(svc, owner, search_id);
}

void wait_search_idle(const SearchRef& state) {
  std::unique_lock lock(state->in_flight_mutex);
  state->in_flight_cv.wait(lock, [&] { return state->in_flight == 0; });
}

}  // namespace kova::markdown_search

namespace kova::markdown_search {

void stop_searches(SearchRegistry& reg, bool wait) {
  std::vector<SearchRef> runs;
  {
    auto g = markdown_session::lock_registry(reg.mutex);
    for (auto& [id, st] : reg.runs) runs.push_back(st);
  }
  {
    std::lock_guard lock(reg.retired_mutex);
    for (auto& [id, st] : reg.retired) runs.push_back(st);
  }
  for (auto& st : runs) {
    st->cancelled->store(true);
    remove_search_jobs(st->identity.search_id);
  }
  if (!wait) return;
  for (auto& st : runs) wait_search_idle(st);
}

std::shared_ptr<SearchRegistry> new_search_registry() {
  return std::shared_ptr<SearchRegistry>(new SearchRegistry, [](SearchRegistry* reg) {
    // A job that looked the registry up as the service went away lets it go last, on its
    // worker, while its own hold still counts: waiting there would wait for itself. The
    // service already waited for its jobs before it went (stop_searches in its destructor).
    stop_searches(*reg, !on_search_worker());
    delete reg;
  });
}

}  // namespace kova::markdown_search

namespace kova::markdown_session {

// Page jobs use the service by reference, so they must end before its members are destroyed, which
// happens after this body.
MarkdownSessionService::~MarkdownSessionService() {
  if (searches) markdown_search::stop_searches(*searches, true);
}

}  // namespace kova::markdown_session
