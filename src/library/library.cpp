/*
 * Feeds queued requests to a runner on the pool, one job at a time, and turns each result into an
 * immutable snapshot for readers. A request starts the drain loop if none runs; each turn takes
 * the front request, gets its result back on the foreground executor, applies the outcome and
 * begins the next turn. Queue, flags and snapshot are shared by these steps without a lock, so
 * calls belong on the foreground thread. Publishing carries over an unchanged tree order and the
 * revisions of known paths.
 */
#include "library/library.h"

#include <QPointer>

#include <algorithm>
#include <iostream>
#include <string>
#include <unordered_map>

#include "common/path_form.h"
#include "framework/app.h"
#include "framework/task.h"

namespace kova::library {

namespace fs = std::filesystem;

namespace {

bool same_path(const fs::path& a, const fs::path& b) {
  return a.native() == b.native() || path_form::same(a.native(), b.native());
}

bool same_children(const std::vector<fs::path>& a, const std::vector<fs::path>& b) {
  // The sizes are compared first because std::equal takes its length from `a` alone and would read
  // past the end of a shorter `b`.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same_path);
}

// The same parents with the same children in the same order, paths by components. Stored
// parents are path keys already, so the exact look-up almost always answers.
bool same_tree_order(const TreeOrder& next, const TreeOrder& current) {
  if (next.size() != current.size()) return false;
  std::unordered_map<std::string, const std::vector<fs::path>*> by_form;
  for (const auto& [parent, children] : next) {
    auto exact = current.find(parent);
    if (exact != current.end()) {
      if (!same_children(children, exact->second)) return false;
      continue;
    }
    // The normalised index is built at the first parent the exact look-up misses, so trees with
    // equal keys do without it.
    if (by_form.empty()) {
      for (const auto& [p, c] : current) by_form.emplace(path_form::normal(p), &c);
    }
    auto found = by_form.find(path_form::normal(parent));
    if (found == by_form.end() || !same_children(children, *found->second)) return false;
  }
  return true;
}

}  // namespace

Library::Library(Runner runner, framework::Executor& pool, framework::Executor& foreground)
    : runner_(std::move(runner)),
      pool_(pool),
      foreground_(foreground),
      owner_(std::make_unique<QObject>()),
      snapshot_(std::make_shared<const LibrarySnapshot>()) {}

Library::~Library() = default;

void Library::enqueue_request(LibraryRequest request) {
  if (request.kind == LibraryRequest::Kind::Refresh &&
      std::any_of(pending_.begin(), pending_.end(),
                  [](const LibraryRequest& r) { return r.kind == LibraryRequest::Kind::Refresh; })) {
    return;
  }
  // The running request has already left the queue, so 256 can wait beside it.
  if (pending_.size() >= kLibraryQueueLimit) {
    message_ = LocalizedMessage::make("home.queueFull");
    notify();
    return;
  }
  pending_.push_back(std::move(request));
  if (draining_) return;
  // Set before the post, so that requests arriving before the loop's first turn do not start a
  // second loop.
  draining_ = true;
  // The pointer turns null once `owner_` is destroyed, so a late callback does not touch a library
  // that is gone.
  QPointer<QObject> alive(owner_.get());
  foreground_.post([this, alive] {
    if (alive) drain_requests();
  });
}

std::optional<LibraryRequest> Library::take_next_request() {
  if (pending_.empty()) return std::nullopt;
  LibraryRequest next = std::move(pending_.front());
  pending_.pop_front();
  return next;
}

void Library::finish_draining() {
  // Cleared before observers are told: they see `idle()` as true, and a request they queue starts
  // a new loop.
  draining_ = false;
  notify();
}

// One turn of the drain loop: the empty check and finish_draining run in one go on the UI
// thread, so a request queued at any moment is either taken here or starts a new drain.
void Library::drain_requests() {
  std::optional<LibraryRequest> next = take_next_request();
  if (!next) {
    finish_draining();
    return;
  }
  std::optional<fs::path> saved;
  if (next->kind == LibraryRequest::Kind::RecordSaved) saved = next->path;
  auto job = framework::Task<RequestOutcome>::start(
      [runner = runner_, request = std::move(*next)](const framework::CancelToken&) mutable {
        return runner(std::move(request));
      },
      pool_, foreground_);
  job.then_on(owner_.get(), [this, saved = std::move(saved)](framework::TaskResult<RequestOutcome> done) {
    // A runner that threw is a failed request like any other.
    apply_outcome(
        done ? std::move(done).value() : RequestOutcome::failed(LocalizedMessage::raw(done.error().message)),
        saved);
    // The next request starts only after this outcome is applied, which keeps jobs from
    // overlapping.
    drain_requests();
  });
  job.detach();
}

void Library::publish(LibrarySnapshot next, const std::optional<fs::path>& saved) {
  if (!next.tree_order) next.tree_order = std::make_shared<const TreeOrder>();
  // An equal order keeps the old pointer, so readers can compare pointers to see that nothing
  // changed.
  if (same_tree_order(*next.tree_order, snapshot_->order())) next.tree_order = snapshot_->tree_order;
  // Revisions carried by path: the first listing of a path in the current snapshot counts.
  std::unordered_map<std::string, uint64_t> carried;
  carried.reserve(snapshot_->recent.size());
  for (const LibraryEntry& e : snapshot_->recent) carried.emplace(path_form::normal(e.path.native()), e.revision);
  const std::optional<std::string> saved_form =
      saved ? std::optional<std::string>(path_form::normal(saved->native())) : std::nullopt;
  for (LibraryEntry& entry : next.recent) {
    const std::string form = path_form::normal(entry.path.native());
    if (saved_form && form == *saved_form) {
      // `apply_outcome` raises the generation after publishing, so this equals the generation
      // readers will see: a save published at generation 4 gets revision 5, and the generation
      // then becomes 5.
      entry.revision = generation_ + 1;
      continue;
    }
    auto before = carried.find(form);
    entry.revision = before == carried.end() ? 0 : before->second;
  }
  snapshot_ = std::make_shared<const LibrarySnapshot>(std::move(next));
}

void Library::apply_outcome(RequestOutcome outcome, const std::optional<fs::path>& saved) {
  // Set after a failure too: it tells that an answer came, not that the request succeeded.
  loaded_ = true;
  if (outcome.failure) {
    std::cerr << "[Home] 主页记录保存或读取失败：" << outcome.failure->to_zh_cn_text() << '\n';
    message_ = LocalizedMessage::with_cause("home.failed", std::move(*outcome.failure));
    // The request did not take effect, but what the file holds is shown rather than nothing.
    if (outcome.readable) publish(std::move(*outcome.readable), std::nullopt);
    if (outcome.busy && !retry_waiting_) {
      retry_waiting_ = true;
      QPointer<QObject> alive(owner_.get());
      foreground_.post_after(framework::Millis(kBusyMillis), [this, alive] {
        if (!alive) return;
        // Cleared before queuing, so that the retry can arm the timer again if the file is still
        // locked.
        retry_waiting_ = false;
        enqueue_request({.kind = LibraryRequest::Kind::Refresh});
      });
    }
  } else {
    publish(std::move(outcome.snapshot), saved);
    // The notice is copied here because the next line moves the warning away.
    if (outcome.set_aside) set_aside_notice_ = outcome.warning;
    message_ = outcome.warning ? std::move(outcome.warning) : set_aside_notice_;
  }
  ++generation_;
  notify();
}

std::shared_ptr<Library> shared_library() {
  auto& app = framework::App::get();
  if (auto* existing = app.try_global<std::shared_ptr<Library>>()) return *existing;
  auto library = std::make_shared<Library>(run_request);
  library->enqueue_request({.kind = LibraryRequest::Kind::Refresh});
  app.set_global<std::shared_ptr<Library>>(library);
  return library;
}

}  // namespace kova::library
