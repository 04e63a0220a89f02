/*
 * Keeps the list of saved window layouts in memory and its file in step with it. save_windows
 * merges into a copy of the list and passes it to write_book, which serialises it, replaces the
 * store's book and queues the bytes; submit_write and run_writes then share a mutex-guarded queue
 * between the UI thread and the pool. The list runs from oldest to newest, and both trimming from
 * the front and searching from the back rest on that order. normalize works on a single layout and
 * touches no store.
 */
#include "comparison/layout_store.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <set>

#include "app/atomic_file.h"
#include "common/ascii.h"
#include "folder_explorer/folder_tree.h"
#include "framework/app.h"
#include "framework/task.h"
#include "i18n/interface_texts.h"

namespace kova::comparison {

namespace fs = std::filesystem;
using records::SavedLayout;

// An entry alone is not enough: its QPointer turns null when the window object is destroyed, and
// the entry can stay in the map until save_windows sweeps it out.
bool is_open_layout(const LayoutStore& store, uint64_t id) {
  auto it = store.open.find(id);
  return it != store.open.end() && !it->second.isNull();
}

namespace {

std::string rendered(const LocalizedMessage& message) {
  return i18n_message::render(message, i18n::interface_language());
}

bool has_content(const SavedLayout& layout) { return !layout.items.empty() || layout.folder.has_value(); }

// "md" or "markdown" (ASCII case-insensitive); a path without one fails.
bool markdown_member(const records::SavedDocument& doc) {
  // An untitled document has no extension to judge and counts as Markdown, so it may stay in a
  // pair.
  if (!doc.path) return true;
  std::string ext = doc.path->extension().string();
  if (ext.empty()) return false;
  ext.erase(0, 1);
  return ascii::iequal(ext, "md") || ascii::iequal(ext, "markdown");
}

}  // namespace

// The mutex guards the state shared by the UI thread and the pool task. A Job carries its own path
// and bytes, so the task needs nothing from the LayoutStore.
struct LayoutWriteQueue {
  struct Job {
    fs::path path;
    std::string bytes;
    LayoutWriteFailed failed;
  };
  std::mutex mutex;
  std::condition_variable idle;
  // True from just before a task is posted until that task finds nothing waiting, so also between
  // two writes of one task.
  bool running = false;
  std::optional<Job> waiting;  // the newest book; an older one waiting is dropped for it
  std::function<void()> before_write;
  // Counts finished attempts, failed ones included.
  uint64_t done = 0;
  bool last_failed = false;
};

namespace {

// The failure says what was not saved and in which folder: the layouts file sits in the data
// folder, and a read-only or full data folder is what the user has to mend.
LocalizedMessage write_failure(const fs::path& path, std::string reason) {
  return LocalizedMessage::with_cause(
      "layout.saveFailed",
      LocalizedMessage::make("tree.pathFailure").with_path_arg("path", path.parent_path()).with_arg("error", std::move(reason)));
}

std::optional<LocalizedMessage> write_file(const fs::path& path, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return write_failure(path, ec.message());
  // A temporary sibling renamed over the target: a crash leaves the old book or the new one,
  // and a link in the target's place is replaced, never written through.
  if (auto written = atomic_file::write_atomically(path, bytes); !written) {
    return LocalizedMessage::with_cause(
        "layout.saveFailed", LocalizedMessage::with_cause("tree.pathFailure",
                                                          LocalizedMessage::from_failure(written.catalogue(), written.message()))
                                 .with_path_arg("path", path.parent_path()));
  }
  return std::nullopt;
}

// One task drains the queue, which keeps the writes in order. If B and then C are submitted while
// A is being written, C replaces B and the file gets A, then C.
void run_writes(const std::shared_ptr<LayoutWriteQueue>& q, LayoutWriteQueue::Job job) {
  for (;;) {
    std::function<void()> hold;
    {
      std::lock_guard lock(q->mutex);
      // Copied under the lock but called outside it: a hook that blocks while holding the mutex
      // would stall submit_write on the UI thread.
      hold = q->before_write;
    }
    if (hold) hold();
    auto error = write_file(job.path, job.bytes);
    if (error && job.failed) {
      framework::foreground_executor().post([failed = std::move(job.failed), error = std::move(*error)] { failed(error); });
    }
    // The result, the look at `waiting` and the clearing of `running` share one lock. Released in
    // between, submit_write could still see `running` true and leave a job that no task picks up.
    std::lock_guard lock(q->mutex);
    ++q->done;
    q->last_failed = error.has_value();
    if (q->waiting) {
      job = std::move(*q->waiting);
      q->waiting.reset();
      continue;
    }
    q->running = false;
    q->idle.notify_all();
    return;
  }
}

void submit_write(LayoutStore& store, std::string bytes, LayoutWriteFailed failed) {
  if (!store.writes) store.writes = std::make_shared<LayoutWriteQueue>();
  auto q = store.writes;
  LayoutWriteQueue::Job job{store.path, std::move(bytes), std::move(failed)};
  {
    std::lock_guard lock(q->mutex);
    if (q->running) {
      // A job already waiting is replaced together with its callback, which then never runs.
      // Nothing is lost from the file, since each job holds the whole book.
      q->waiting = std::move(job);
      return;
    }
    q->running = true;
  }
  // The task shares ownership of the queue, so the queue lives on even if the store goes first.
  framework::blocking_executor().post([q, job = std::move(job)]() mutable { run_writes(q, std::move(job)); });
}

// False while a task runs, because its outcome is still open.
bool last_write_failed(const LayoutStore& store) {
  if (!store.writes) return false;
  std::lock_guard lock(store.writes->mutex);
  return store.writes->last_failed && !store.writes->running;
}

}  // namespace

// A returned error means serialising or the size limit failed, and the store is unchanged. A disk
// failure comes later, through `failed`.
std::optional<LocalizedMessage> write_book(LayoutStore& store, std::vector<SavedLayout> windows,
                                           LayoutWriteFailed failed) {
  records::LayoutBook book{std::move(windows), store.book.legacy_imported};
  auto text = records::try_to_json(book);
  if (!text) return LocalizedMessage::raw(text.message());
  if (text->size() > records::kLayoutBookMaxBytes) {
    return LocalizedMessage::make("layout.budget").with_arg("size", "2 MiB");
  }
  // The book is the store's at once; the file follows on the pool, the newest book last.
  store.book = std::move(book);
  submit_write(store, std::move(*text), std::move(failed));
  return std::nullopt;
}

// Edits a copy, so hitting the document limit halfway through the list leaves the store's book
// untouched.
std::optional<LocalizedMessage> save_windows(LayoutStore& store, const std::vector<SavedLayout>& layouts,
                                             LayoutWriteFailed failed) {
  // An unreadable file that could not be moved aside is never overwritten while the process lives.
  if (store.load_error) return store.load_error;
  std::vector<SavedLayout> next = store.book.windows;
  for (const auto& layout : layouts) {
    if (layout.documents.size() > kLayoutDocumentLimit) {
      return LocalizedMessage::make("layout.documentLimit").with_arg("count", std::to_string(kLayoutDocumentLimit));
    }
    // Removing and appending moves a saved layout to the end, which makes it the newest. If one
    // call names an id twice, the later layout wins.
    std::erase_if(next, [&](const SavedLayout& l) { return l.id == layout.id; });
    if (has_content(layout)) next.push_back(layout);
  }
  // Has to precede the trimming: closed_count only asks whether an id is in `open`, so an entry
  // with a dead window would shield its layout from being dropped.
  std::erase_if(store.open, [](const auto& entry) { return entry.second.isNull(); });
  // The oldest closed layouts go first; open ones are never dropped.
  auto closed_count = [&] {
    return std::count_if(next.begin(), next.end(), [&](const SavedLayout& l) { return !store.open.count(l.id); });
  };
  // With 18 closed layouts the two nearest the front go. find_if cannot miss, as the loop runs
  // only while closed layouts remain.
  while (closed_count() > static_cast<std::ptrdiff_t>(kClosedLayoutLimit)) {
    next.erase(std::find_if(next.begin(), next.end(), [&](const SavedLayout& l) { return !store.open.count(l.id); }));
  }
  // A book whose last write failed is written again even when nothing changed since.
  if (next == store.book.windows && !last_write_failed(store)) return std::nullopt;
  return write_book(store, std::move(next), std::move(failed));
}

void unregister_layout(LayoutStore& store, uint64_t layout_id) { store.open.erase(layout_id); }

// `running` stays true when a waiting job follows, so one wait covers both writes. Failure
// callbacks are posted separately and may still be pending on return.
void wait_for_layout_writes(const LayoutStore& store) {
  if (!store.writes) return;
  std::unique_lock lock(store.writes->mutex);
  store.writes->idle.wait(lock, [&] { return !store.writes->running; });
}

void set_layout_write_hook(LayoutStore& store, std::function<void()> before_write) {
  if (!store.writes) store.writes = std::make_shared<LayoutWriteQueue>();
  std::lock_guard lock(store.writes->mutex);
  store.writes->before_write = std::move(before_write);
}

uint64_t layout_writes_done(const LayoutStore& store) {
  if (!store.writes) return 0;
  std::lock_guard lock(store.writes->mutex);
  return store.writes->done;
}

// `legacy_pending` is cleared on failure too, while `legacy_imported` is newly set only if
// write_book accepts the book.
LegacyImportOutcome finish_legacy_import(LayoutStore& store, LegacyImportResult result) {
  LegacyImportOutcome outcome;
  // 1, 2.
  store.legacy_pending = false;
  if (auto* error = std::get_if<std::string>(&result)) {
    outcome.error = rendered(LocalizedMessage::raw(*error));
    return outcome;
  }
  auto& imported = std::get<LegacyLayouts>(result);
  outcome.warning = imported.warning;
  // 3.
  std::erase_if(imported.layouts, [&](const SavedLayout& l) {
    return std::any_of(store.book.windows.begin(), store.book.windows.end(),
                       [&](const SavedLayout& s) { return s.id == l.id; });
  });
  const size_t stored = store.book.windows.size();
  // Open layouts take up room here as well. With 14 stored there is room for 2, so of 5 imported
  // ones the last 2 stay. The explicit zero keeps the unsigned subtraction from wrapping.
  const size_t room = stored > kClosedLayoutLimit ? 0 : kClosedLayoutLimit - stored;
  if (imported.layouts.size() > room) {
    imported.layouts.erase(imported.layouts.begin(),
                           imported.layouts.end() - static_cast<std::ptrdiff_t>(room));
    outcome.limited = true;
  }
  // 4.
  std::vector<SavedLayout> next = store.book.windows;
  const size_t added = imported.layouts.size();
  for (auto& l : imported.layouts) next.push_back(std::move(l));
  const bool was_imported = store.book.legacy_imported;
  // Set ahead of write_book, which copies the flag from the store into the new book; the failure
  // paths below put the old value back.
  store.book.legacy_imported = true;
  // 5. The oldest go while the book is over its budget, at most as many as were added.
  for (size_t dropped = 0;;) {
    auto text = records::try_to_json(records::LayoutBook{next, true});
    if (!text) {
      store.book.legacy_imported = was_imported;
      outcome.error = rendered(LocalizedMessage::raw(text.message()));
      return outcome;
    }
    // If the book is still too large after `added` drops, the loop ends anyway and write_book
    // refuses it.
    if (text->size() <= records::kLayoutBookMaxBytes || dropped >= added || next.empty()) break;
    next.erase(next.begin());
    ++dropped;
    outcome.limited = true;
  }
  // 6.
  if (auto error = write_book(store, std::move(next))) {
    store.book.legacy_imported = was_imported;
    outcome.error = rendered(*error);
  }
  return outcome;
}

std::optional<std::string> store_layouts(const std::vector<SavedLayout>& layouts, LayoutWriteFailed failed) {
  auto* store = framework::App::get().try_global<LayoutStore>();
  if (!store) {
    return rendered(LocalizedMessage::make("layout.directory"));
  }
  if (auto error = save_windows(*store, layouts, std::move(failed))) return rendered(*error);
  return std::nullopt;
}

// The pointer leads into store.book.windows and dangles once write_book replaces the book, so take
// a copy before saving.
const SavedLayout* latest_closed_layout(const LayoutStore& store) {
  for (auto it = store.book.windows.rbegin(); it != store.book.windows.rend(); ++it) {
    if (has_content(*it) && !is_open_layout(store, it->id)) return &*it;
  }
  return nullptr;
}

const SavedLayout* latest_closed_layout_of(const LayoutStore& store, const fs::path& folder) {
  for (auto it = store.book.windows.rbegin(); it != store.book.windows.rend(); ++it) {
    if (!it->folder || folder_tree::path_key(*it->folder) != folder_tree::path_key(folder)) continue;
    if (!is_open_layout(store, it->id)) return &*it;
  }
  return nullptr;
}

void normalize(SavedLayout& layout) {
  // 1. One document per session and per path, the smaller tab id winning.
  std::set<std::string> sessions;
  std::set<fs::path> paths;
  // The map runs in rising tab id, which is what lets the smaller id win. Untitled documents can
  // clash by session only.
  for (auto it = layout.documents.begin(); it != layout.documents.end();) {
    const bool dup = sessions.count(it->second.session) || (it->second.path && paths.count(*it->second.path));
    if (dup) {
      it = layout.documents.erase(it);
      continue;
    }
    sessions.insert(it->second.session);
    if (it->second.path) paths.insert(*it->second.path);
    ++it;
  }
  // 2. Items over the remaining documents, each document once.
  std::vector<records::SavedLayoutItem> old = std::move(layout.items);
  layout.items.clear();
  std::set<uint64_t> used;
  // Has a side effect: it is true only the first time an existing document is named, and marks it
  // used.
  auto keep = [&](uint64_t id) { return layout.documents.count(id) && used.insert(id).second; };
  for (const auto& item : old) {
    if (const auto* single = std::get_if<uint64_t>(&item)) {
      if (keep(*single)) layout.items.emplace_back(*single);
      continue;
    }
    const auto& pair = std::get<records::Pair>(item);
    // Both sides are evaluated before the test, so each is marked used even if the pair breaks up.
    // A pair naming one document twice becomes a single.
    const bool left = keep(pair.left);
    const bool right = keep(pair.right);
    if (left && right && markdown_member(layout.documents.at(pair.left)) &&
        markdown_member(layout.documents.at(pair.right))) {
      records::Pair kept = pair;
      kept.focused = pair.focused == pair.right ? pair.right : pair.left;
      // The focused member decides for both: Source stays Source, and any other mode, Split
      // included, becomes Semantic.
      const bool source = layout.documents.at(kept.focused).mode == records::EditorMode::Source;
      const auto mode = source ? records::EditorMode::Source : records::EditorMode::Semantic;
      layout.documents.at(pair.left).mode = mode;
      layout.documents.at(pair.right).mode = mode;
      // A ratio of 0.95 becomes 0.8. NaN has to be caught first, because clamp would not bring it
      // into range.
      kept.ratio = std::isfinite(pair.ratio) ? std::clamp(pair.ratio, 0.2f, 0.8f) : 0.5f;
      layout.items.emplace_back(kept);
      continue;
    }
    if (left) layout.items.emplace_back(pair.left);
    if (right) layout.items.emplace_back(pair.right);
  }
  // 3. Documents no item named become singles.
  for (const auto& [id, doc] : layout.documents) {
    if (!used.count(id)) layout.items.emplace_back(id);
  }
}

}  // namespace kova::comparison
