// The process-wide queue of search jobs and its (at most two) workers. Page jobs go to the head
// so a page read overtakes long scans. A worker idle for the idle time ends; its thread is
// joined by the next submit, and every worker is told to stop and joined when the process
// exits, so no worker outlives the objects it uses.
#include <deque>
#include <list>
#include <thread>

#include "document_session/search.h"

namespace kova::markdown_search {

namespace {

thread_local bool t_on_worker = false;

class JobQueue {
 public:
  ~JobQueue() {
    std::deque<SearchJob> dropped;
    std::list<Worker> workers;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      dropped.swap(jobs_);
      for (auto& w : workers_) {
        // Running jobs stop at their next cancel check.
        if (w.current) w.current->store(true);
      }
      workers.swap(workers_);
    }
    cv_.notify_all();
    dropped.clear();
    for (auto& w : workers) {
      if (w.thread.joinable()) w.thread.join();
    }
  }

  void submit(SearchJob job, bool front) {
    std::list<Worker> ended;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      if (front) {
        jobs_.push_front(std::move(job));
      } else {
        jobs_.push_back(std::move(job));
      }
      for (auto it = workers_.begin(); it != workers_.end();) {
        auto next = std::next(it);
        if (it->done) ended.splice(ended.end(), workers_, it);
        it = next;
      }
      while (workers_.size() < 2) {
        workers_.emplace_back();
        Worker& w = workers_.back();
        try {
          w.thread = std::thread([this, &w] { loop(w); });
        } catch (const std::system_error&) {
          // No thread to be had: the workers that exist take the job; with none it waits.
          workers_.pop_back();
          break;
        }
      }
    }
    cv_.notify_all();
    for (auto& w : ended) w.thread.join();
  }

  void remove(const std::string& search_id) {
    std::deque<SearchJob> dropped;
    {
      std::lock_guard lock(mutex_);
      std::deque<SearchJob> kept;
      for (auto& j : jobs_) (j.search_id == search_id ? dropped : kept).push_back(std::move(j));
      jobs_.swap(kept);
    }
    // Holds end outside the queue lock.
  }

  size_t live() {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& w : workers_) n += w.done ? 0 : 1;
    return n;
  }

  void set_idle(std::chrono::milliseconds idle) {
    std::lock_guard lock(mutex_);
    idle_ = idle;
  }

 private:
  struct Worker {
    std::thread thread;
    bool done = false;
    std::shared_ptr<std::atomic<bool>> current;
  };

  void loop(Worker& w) {
    t_on_worker = true;
    std::unique_lock lock(mutex_);
    for (;;) {
      while (jobs_.empty() && !stopping_) {
        if (cv_.wait_for(lock, idle_) == std::cv_status::timeout && jobs_.empty() && !stopping_) {
          w.done = true;
          return;
        }
      }
      if (stopping_) {
        w.done = true;
        return;
      }
      SearchJob job = std::move(jobs_.front());
      jobs_.pop_front();
      w.current = job.cancel;
      lock.unlock();
      if (job.run) job.run();
      job = SearchJob{};
      lock.lock();
      w.current.reset();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<SearchJob> jobs_;
  std::list<Worker> workers_;  // stable addresses: each thread holds its own entry
  std::chrono::milliseconds idle_{30000};
  bool stopping_ = false;
};

JobQueue& queue() {
  static JobQueue q;
  return q;
}

}  // namespace

void submit_search_job(SearchJob job, bool front) { queue().submit(std::move(job), front); }
void remove_search_jobs(const std::string& search_id) { queue().remove(search_id); }
size_t live_search_workers() { return queue().live(); }
bool on_search_worker() { return t_on_worker; }
void set_search_idle_timeout_for_testing(std::chrono::milliseconds timeout) { queue().set_idle(timeout); }

}  // namespace kova::markdown_search
