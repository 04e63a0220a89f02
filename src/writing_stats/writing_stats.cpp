#include "writing_stats/writing_stats.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "text_document/chunk_reader.h"

namespace kova::writing_stats {

using text_document::Result;
using text_document::SessionError;

namespace {

SessionError cancelled() { return SessionError::make("stats-cancelled", "统计请求已取消"); }

bool is_cjk(char32_t c) {
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FA1F);
}

bool is_space(char32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200B) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

bool is_word_char(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  // Letters of other scripts; general punctuation and symbols end a word.
  return !(c >= 0x2010 && c <= 0x2BFF) && !(c >= 0x1F000 && c <= 0x1FAFF) && !(c >= 0x3000 && c <= 0x303F) && !(c >= 0xFF00 && c <= 0xFF0F) &&
         !(c >= 0xFF1A && c <= 0xFF20) && !is_space(c);
}

bool is_combining(char32_t c) {
  return (c >= 0x300 && c <= 0x36F) || (c >= 0x200C && c <= 0x200D) || (c >= 0xFE00 && c <= 0xFE0F) ||
         (c >= 0x1F3FB && c <= 0x1F3FF);
}

// Streams text chunk by chunk (a character may be cut between two chunks).
class Counter {
 public:
  void feed(std::string_view bytes) {
    for (unsigned char b : bytes) {
      if (need_ == 0) {
        if (b < 0x80) {
          take(b);
          continue;
        }
        need_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        cp_ = b & (0x3F >> need_);
      } else {
        cp_ = (cp_ << 6) | (b & 0x3F);
        if (--need_ == 0) take(cp_);
      }
    }
  }
  TextCounts finish() {
    TextCounts c = counts_;
    c.lines += 1;
    c.reading_minutes = std::max<uint64_t>(1, (c.words + 279) / 280);
    return c;
  }

 private:
  void take(char32_t c) {
    counts_.chars += c >= 0x10000 ? 2 : 1;
    if (c == '\n') {
      if (!last_cr_) ++counts_.lines;
    } else if (c == '\r') {
      ++counts_.lines;
    }
    last_cr_ = c == '\r';
    if (!is_space(c) && !is_combining(c)) ++counts_.visible_chars;
    if (is_cjk(c)) {
      ++counts_.words;
      in_word_ = false;
    } else if (is_word_char(c)) {
      if (!in_word_ && !is_combining(c)) ++counts_.words;
      in_word_ = true;
    } else {
      in_word_ = false;
    }
  }
  TextCounts counts_;
  char32_t cp_ = 0;
  int need_ = 0;
  bool in_word_ = false;
  bool last_cr_ = false;
};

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

Result<TextCounts> count_range(const text_document::PieceTree& tree, uint64_t from, uint64_t to,
                               const std::atomic<bool>& cancel) {
  Counter counter;
  for (uint64_t at = from; at < to;) {
    if (cancel.load(std::memory_order_relaxed)) return cancelled();
    const uint64_t n = std::min<uint64_t>(65536, to - at);
    auto chunk = chunk_reader::read_range(tree, at, n);
    if (!chunk) return std::move(chunk).error();
    counter.feed(*chunk);
    at += n;
  }
  return counter.finish();
}

Result<WritingStatsResult> run_job(const Job& job) {
  WritingStatsResult out;
  out.selection = job.selection;
  out.document_id = job.document_id;
  out.revision = job.revision;
  out.request = job.request;
  auto doc = count_range(job.text, 0, job.text.length(), *job.cancel);
  if (!doc) return std::move(doc).error();
  out.document = *doc;
  if (job.selection && job.selection->first < job.selection->second) {
    const uint64_t to = std::min(job.selection->second, job.text.length());
    auto sel = count_range(job.text, std::min(job.selection->first, to), to, *job.cancel);
    if (!sel) return std::move(sel).error();
    sel->headings = 0;
    out.selection_counts = *sel;
  }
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

TextCounts count_text(std::string_view text) {
  Counter c;
  c.feed(text);
  return c.finish();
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
