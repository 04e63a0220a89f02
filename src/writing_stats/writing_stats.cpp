#include "writing_stats/writing_stats.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "writing_stats/count.h"
#include "writing_stats/source.h"

namespace kova::writing_stats {

using text_document::Result;
using text_document::SessionError;

namespace {

SessionError cancelled() { return cancelled_error(); }

uint64_t reading_minutes(uint64_t words) { return std::max<uint64_t>(1, (words + 279) / 280); }

struct Job {
  std::optional<Range> selection;
  std::string document_id;
  uint64_t revision = 0;
  uint64_t request = 0;
  std::string owner;
  text_document::PieceTree text;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::promise<Result<WritingStatsResult>>> answer =
      std::make_shared<std::promise<Result<WritingStatsResult>>>();
};

struct Running {
  std::string owner, document_id;
  std::shared_ptr<std::atomic<bool>> cancel;
  uint64_t request = 0;
};

struct Scheduler {
  std::mutex mutex;
  std::deque<std::shared_ptr<Job>> queue;
  std::optional<Running> running;
  bool worker_started = false;
};

Scheduler& scheduler() {
  // Never destroyed: a detached worker may still hold it while the process ends.
  static Scheduler* s = new Scheduler;
  return *s;
}

Result<WritingStatsResult> run_job(const Job& job) {
  WritingStatsResult out;
  out.selection = job.selection;
  out.document_id = job.document_id;
  out.revision = job.revision;
  out.request = job.request;
  auto counts = count_revision(job.text, job.selection, job.cancel);
  if (!counts) return std::move(counts).error();
  out.document = counts->document;
  out.selection_counts = counts->selection;
  return out;
}

void worker_main() {
  Scheduler& s = scheduler();
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::lock_guard lock(s.mutex);
      if (s.queue.empty()) {
        s.worker_started = false;
        s.running.reset();
        return;
      }
      job = std::move(s.queue.front());
      s.queue.pop_front();
      s.running = Running{job->owner, job->document_id, job->cancel, job->request};
    }
    auto result = job->cancel->load() ? Result<WritingStatsResult>(cancelled()) : run_job(*job);
    {
      std::lock_guard lock(s.mutex);
      s.running.reset();
    }
    job->answer->set_value(std::move(result));
  }
}

}  // namespace

Result<RevisionCounts> count_revision(const text_document::PieceTree& tree, std::optional<Range> selection,
                                      const std::shared_ptr<std::atomic<bool>>& cancel) {
  StatsSource source = StatsSource::over_snapshot(tree, cancel);
  const uint64_t length = source.length();
  std::optional<Range> sel;
  if (selection) {
    const uint64_t a = std::min(selection->first, length), b = std::min(selection->second, length);
    if (a < b) sel = Range{a, b};
  }
  auto units = count_units_and_breaks(source, nullptr, 0, 0);
  if (!units) return std::move(units).error();
  count::CountSelection cs;
  if (sel) cs = count::CountSelection{true, sel->first, sel->second};
  auto words = count::count_source_range(source, 0, length, cs);
  if (!words) return std::move(words).error();
  RevisionCounts out;
  out.document.chars = units->units;
  out.document.lines = units->breaks + 1;
  out.document.words = words->words;
  out.document.visible_chars = words->visible_chars;
  out.document.reading_minutes = reading_minutes(words->words);
  if (sel) {
    auto part = source_units_and_breaks(source, sel->first, sel->second);
    if (!part) return std::move(part).error();
    TextCounts t;
    t.chars = part->units;
    t.lines = part->breaks + 1;
    t.words = words->selected_words;
    t.visible_chars = words->selected_visible_chars;
    t.reading_minutes = reading_minutes(t.words);
    out.selection = t;
  }
  if (auto c = check_cancelled(cancel); !c) return std::move(c).error();
  return out;
}

Result<WritingStatsResult> request(markdown_session::MarkdownSessionService& svc, std::string_view owner,
                                   const std::string& document_id, uint64_t revision, uint64_t request_number,
                                   std::optional<Range> selection, std::shared_ptr<std::atomic<bool>> cancel) {
  if (cancel && cancel->load()) return cancelled();
  if (selection && selection->first > selection->second) selection = Range{selection->second, selection->first};
  auto job = std::make_shared<Job>();
  {
    auto access = markdown_session::access_document(svc, owner, document_id);
    if (!access) return std::move(access).error();
    const auto& doc = access->doc();
    if (auto r = markdown_session::check_revision(doc, revision); !r) return std::move(r).error();
    job->text = doc.tree;
  }
  job->selection = selection;
  job->document_id = document_id;
  job->revision = revision;
  job->request = request_number;
  job->owner = std::string(owner);
  auto answer = job->answer->get_future();
  Scheduler& s = scheduler();
  bool start = false;
  {
    std::lock_guard lock(s.mutex);
    auto same = [&](const std::string& o, const std::string& d) { return o == owner && d == document_id; };
    if (s.running && same(s.running->owner, s.running->document_id) && s.running->request > request_number &&
        !s.running->cancel->load())
      return cancelled();
    for (const auto& q : s.queue)
      if (same(q->owner, q->document_id) && q->request > request_number) return cancelled();
    if (s.running && same(s.running->owner, s.running->document_id)) s.running->cancel->store(true);
    for (auto it = s.queue.begin(); it != s.queue.end();) {
      if (same((*it)->owner, (*it)->document_id)) {
        (*it)->answer->set_value(cancelled());
        it = s.queue.erase(it);
      } else {
        ++it;
      }
    }
    s.queue.push_back(job);
    if (s.queue.size() > kQueueLimit) {
      s.queue.front()->answer->set_value(SessionError::make("stats-busy", "统计队列已满，请稍后重试"));
      s.queue.pop_front();
    }
    start = !s.worker_started;
    s.worker_started = true;
  }
  if (start) {
    try {
      std::thread([] {
#ifdef __linux__
        pthread_setname_np(pthread_self(), "markdown-stats");
#endif
        worker_main();
      }).detach();
    } catch (const std::system_error& e) {
      std::lock_guard lock(s.mutex);
      s.worker_started = false;
      for (auto& q : s.queue) q->answer->set_value(SessionError::make("stats-index", e.what()));
      s.queue.clear();
    }
  }
  // The caller's flag reaches the job while it waits.
  while (answer.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    if (cancel && cancel->load()) job->cancel->store(true);
  }
  Result<WritingStatsResult> got = SessionError::make("stats-index", "统计任务没有返回结果");
  try {
    got = answer.get();
  } catch (const std::future_error&) {
  }
  if (!got) return got;
  auto status = markdown_session::document_status(svc, owner, document_id);
  if (!status) return std::move(status).error();
  if (status->revision != revision) return SessionError::revision_conflict(revision, status->revision);
  return got;
}

void cancel_for_document(std::string_view owner, const std::string& document_id, std::optional<uint64_t> bound) {
  Scheduler& s = scheduler();
  std::lock_guard lock(s.mutex);
  auto within = [&](uint64_t n) { return !bound || n <= *bound; };
  if (s.running && s.running->owner == owner && s.running->document_id == document_id && within(s.running->request))
    s.running->cancel->store(true);
  for (auto it = s.queue.begin(); it != s.queue.end();) {
    if ((*it)->owner == owner && (*it)->document_id == document_id && within((*it)->request)) {
      (*it)->answer->set_value(cancelled());
      it = s.queue.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace kova::writing_stats
