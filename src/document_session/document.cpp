/*
 * Carries an accepted change into the recovery folder and then into memory, and keeps that folder
 * usable when it disappears or cannot be written. `apply_change` runs `publish_change`; after a
 * failed recovery write it lets `move_to_spare` rebuild the folder elsewhere and publishes once
 * more. `restore_folder` and `move_to_spare` both rebuild through `rebuild_folder`, which works
 * from open descriptors and so does not need the old directory entries. Both paths wait for a
 * running source copy first, because that copy also fills "raw". Folder removal works apart from
 * the documents, with retries on a detached thread.
 */
#include "document_session/document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>

#include "app/app_data.h"
#include "app/atomic_file.h"
#include "document_session/external.h"
#include "platform/background_work.h"
#include "platform/files.h"
#include "text_document/chunk_reader.h"

namespace kova::markdown_session {

namespace {

std::mutex g_removal_mutex;
// Empty means the real removal and the real sleep.
std::optional<FolderRemoval> g_removal;

// On failure `missing` tells a folder that is already gone from one that could not be removed; on
// success neither output is written.
bool remove_now(const fs::path& folder, std::string* error, bool* missing) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    *missing = errno == ENOENT;
    *error = std::strerror(errno);
    return false;
  }
  auto s = app_data::remove_tree(folder);
  if (s) return true;
  *missing = s.error().code == ENOENT;
  *error = s.error().message;
  return false;
}

// Returns a copy, so the lock is not held while a removal runs or sleeps, and a retry under way
// keeps the functions it began with.
FolderRemoval current_removal() {
  std::lock_guard lock(g_removal_mutex);
  if (g_removal) return *g_removal;
  return FolderRemoval{remove_now, [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }};
}

void log_line(const std::string& text) { std::cerr << "[MarkdownDocument] " << text << "\n"; }

}  // namespace

// "manifest-serialize" is left out: a manifest that cannot be turned into JSON would fail in
// another folder too.
bool recovery_write_failure(const SessionError& error) {
  return error.code == "io-error" || error.code == "manifest-write" || error.code == "save-baseline" ||
         error.code == "save-intent";
}

void set_folder_removal_for_testing(std::optional<FolderRemoval> removal) {
  std::lock_guard lock(g_removal_mutex);
  g_removal = std::move(removal);
}

void remove_recovery_folder(const fs::path& folder) {
  FolderRemoval removal = current_removal();
  std::string error;
  bool missing = false;
  if (removal.remove(folder, &error, &missing)) return;
  log_line("清理已关闭会话失败：" + error);
  try {
    // Captured by value because the detached thread outlives this call. The waits add up: retries
    // come about 0.1, 0.6 and 2.6 s after the first failure, plus the time the attempts take.
    std::thread([folder, removal] {
      platform::BackgroundWork held;
      for (int wait : {100, 500, 2000}) {
        removal.sleep(wait);
        std::string err;
        bool gone = false;
        // A folder that is gone by now counts as removed, whoever removed it.
        if (removal.remove(folder, &err, &gone) || gone) return;
        log_line("重试清理已关闭会话失败：" + err);
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the folder stays, and a later start offers it as a draft.
  }
}

RecoveryFolderGuard::~RecoveryFolderGuard() {
  if (remove_ && !folder_.empty()) remove_recovery_folder(folder_);
}

// An exception from the serializer and a failed write both become "save-baseline", which
// `recovery_write_failure` accepts; an error from collecting the pieces keeps its own code.
Result<void> write_saved_baseline(const PieceTree& tree, const fs::path& path) {
  auto pieces = PieceTree::pieces_in_range(tree.root, 0, tree.length());
  if (!pieces) return std::move(pieces).error();
  std::string json;
  try {
    json = records::to_json(*pieces);
  } catch (const std::exception& e) {
    return SessionError::make("save-baseline", e.what());
  }
  auto w = atomic_file::write_atomically(path, json);
  if (!w) return SessionError::keyed("save-baseline", w.message(), w.catalogue());
  return {};
}

// Closed is tested before the owner, so a former owner of a closed document learns that it is
// closed.
Result<void> MarkdownDocument::check_open_owner(std::string_view owner_key) const {
  if (closed) return SessionError::make("document-closed", "文档会话已关闭");
  if (owner_key != owner) return SessionError::make("document-owner-conflict", "文档已移交给另一个窗口");
  return {};
}

// Call once per object. After false no outcome will ever arrive, so `wait` must not be called.
// `copy` must report failure through its Result: an exception leaving the thread would end the
// process.
bool SourceCopy::start(std::function<Result<void>()> copy) {
  try {
    thread_ = std::thread([state = state_, copy = std::move(copy)] {
      Result<void> outcome = copy();
      // Stored under the mutex, so a waiter between its test and its sleep cannot miss the
      // notification.
      std::lock_guard lock(state->mutex);
      state->outcome = std::move(outcome);
      state->done.notify_all();
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

SourceCopy::~SourceCopy() {
  if (thread_.joinable()) thread_.join();
}

Result<void> SourceCopy::wait() const {
  std::unique_lock lock(state_->mutex);
  // The predicate also covers a copy that ended before the wait began, and spurious wakeups.
  state_->done.wait(lock, [this] { return state_->outcome.has_value(); });
  return *state_->outcome;
}

bool SourceCopy::finished() const {
  std::lock_guard lock(state_->mutex);
  return state_->outcome.has_value();
}

Result<void> MarkdownDocument::await_source_copy() const {
  if (!source_copy) return {};
  return source_copy->wait();
}

Result<void> MarkdownDocument::check_writable() const {
  // Tested first, so a locked document refuses at once instead of waiting for a long copy.
  if (read_only) return SessionError::make("document-read-only", "文档当前已锁定编辑");
  return await_source_copy();
}

DocumentStatus MarkdownDocument::status() const {
  DocumentStatus s;
  s.selection = manifest.selection;
  s.document_id = manifest.document_id;
  if (manifest.path) s.path = external::path_text(*manifest.path);
  s.notice = notice;
  s.revision = manifest.revision;
  s.length = tree.length();
  s.derived = manifest.derived;
  s.dirty = dirty;
  s.read_only = read_only;
  s.can_undo = manifest.undo.has_value();
  s.can_redo = manifest.redo.has_value();
  s.encoding = manifest.source_map.encoding;
  return s;
}

// Takes the manifest as an argument so that `publish_change` can write the next one while the
// document still holds the old.
Result<void> MarkdownDocument::write_manifest(const fs::path& folder, const Manifest& manifest) {
  auto json = records::try_to_json(manifest);
  if (!json) return SessionError::make("manifest-serialize", json.message());
  auto w = atomic_file::write_atomically(folder / "manifest.json", *json);
  if (!w) return SessionError::keyed("manifest-write", w.message(), w.catalogue());
  return {};
}

Result<void> MarkdownDocument::restore_folder() {
  // The folder is rebuilt from the open files, "raw" among them.
  if (auto copied = await_source_copy(); !copied) return copied;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0) return {};
  // Only a missing folder is rebuilt; another failure, such as a denied parent, says nothing about
  // whether the files are still there.
  if (errno != ENOENT) return SessionError::from_errno(errno);
  log_line("恢复目录已被删除，正在重建：" + folder.string());
  std::error_code ec;
  fs::create_directories(folder.parent_path(), ec);
  if (ec) return SessionError::make("io-error", ec.message());
  // Plain mkdir fails if something has appeared at the path meanwhile, and 0700 keeps the text
  // private to the user.
  if (::mkdir(folder.c_str(), 0700) != 0) return SessionError::from_errno(errno);
  return rebuild_folder(folder);
}

// Writes every file of the recovery folder at `into` from the open files and the manifest;
// the stores go on writing there.
Result<void> MarkdownDocument::rebuild_folder(const fs::path& into) {
  if (auto copied = await_source_copy(); !copied) return copied;
  auto copy_of = [&](int fd, const char* name) -> Result<void> {
    auto dup = platform::UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!dup.valid()) return SessionError::from_errno(errno);
    // The copy takes over the duplicate only; the buffer keeps reading its own descriptor.
    if (auto s = platform::recreate_open_file(dup.get(), into / name); !s) {
      return SessionError::make("io-error", s.error().message);
    }
    return {};
  };
  if (tree.original) {
    const auto& source = tree.original->source();
    if (auto c = copy_of(source.fd(), "raw"); !c) return c;
    // When the buffer is its own source there is no separate converted text, and "raw" alone is
    // enough.
    if (&source != tree.original.get()) {
      if (auto c = copy_of(tree.original->fd(), "working"); !c) return c;
    }
  }
  if (tree.added) {
    if (auto r = tree.added->relocate(into / "added"); !r) return r;
  }
  if (auto r = journal->relocate(into / "history"); !r) return r;
  if (manifest.saved_tree) {
    if (auto w = write_saved_baseline(saved_tree, into / *manifest.saved_tree); !w) return w;
  }
  // Last, because the manifest refers to a journal position and perhaps a baseline file, which
  // must exist before it names them.
  return write_manifest(into, manifest);
}

Result<void> MarkdownDocument::move_to_spare(const SessionError& cause) {
  if (in_spare || !spare_folder) return cause;
  auto base = spare_folder();
  if (!base) return cause;
  const fs::path next = *base / folder.filename();
  // A failure up to here leaves `in_spare` false, so a later failed write may try the move again.
  if (::mkdir(next.c_str(), 0700) != 0) return cause;
  in_spare = true;  // one move: a spare folder that fails as well leaves the failure as it is
  if (auto r = rebuild_folder(next); !r) {
    log_line("恢复目录无法移到临时文件夹：" + r.error().message);
    return cause;
  }
  const fs::path old = folder;
  folder = next;
  // Without this the guard would still point at the old folder and leave the new one behind on
  // close.
  guard.set_folder(next);
  // What stays behind is older than the moved folder and only takes room where there is none.
  remove_recovery_folder(old);
  if (moved_to_spare) moved_to_spare(cause.message);
  return {};
}

Result<void> MarkdownDocument::make_source_durable() {
  if (auto copied = await_source_copy(); !copied) return copied;
  if (!source_unsynced || !tree.original) return {};
  if (auto s = platform::sync_file(tree.original->source().fd()); !s) {
    return SessionError::make("io-error", s.error().message);
  }
  // Cleared only after a successful flush, so a failed one is tried again with the next change.
  source_unsynced = false;
  return {};
}

Result<DocumentStatus> MarkdownDocument::apply_change(const HistoryRecord& record, NodeRef new_root, Head undo,
                                                      Head redo) {
  // Passes a copy of `new_root`, since a second attempt may need it.
  auto published = publish_change(record, new_root, undo, redo);
  if (published || !recovery_write_failure(published.error())) return published;
  // The recovery folder could not take the change: it moves, and the change goes there.
  if (auto moved = move_to_spare(published.error()); !moved) return published;
  return publish_change(record, std::move(new_root), undo, redo);
}

Result<DocumentStatus> MarkdownDocument::publish_change(const HistoryRecord& record, NodeRef new_root, Head undo,
                                                        Head redo) {
  if (auto r = restore_folder(); !r) return std::move(r).error();
  if (auto r = make_source_durable(); !r) return std::move(r).error();
  PieceTree next = tree;
  next.root = std::move(new_root);
  bool next_dirty = true;
  // An unconfirmed legacy document stays dirty whatever its text, so the comparison is skipped.
  if (!manifest.legacy_unconfirmed) {
    std::atomic<bool> never{false};
    // Compares text, not edits: typing a letter and deleting it again gives a clean document. Done
    // before the journal append, so a failed comparison leaves no record behind.
    auto same = PieceTree::same_text(next, saved_tree, never);
    if (!same) return std::move(same).error();
    next_dirty = !*same;
  }
  // The record may refer to added text, so those bytes must reach the disk before it does.
  if (tree.added) {
    if (auto s = tree.added->sync(); !s) return std::move(s).error();
  }
  auto at = journal->append(record);
  if (!at) return std::move(at).error();
  Manifest m = manifest;
  m.revision += 1;
  m.event = *at;
  // Example: with the record at 840, `this_record` for undo and `none` for redo give 840 and no
  // value, so `status` reports undo but no redo. Keep retains the head passed as `present`.
  auto choose = [&](const Head& h, std::optional<uint64_t> present) -> std::optional<uint64_t> {
    switch (h.kind) {
      case Head::Kind::Keep: return present;
      case Head::Kind::None: return std::nullopt;
      case Head::Kind::ThisRecord: return *at;
      case Head::Kind::At: return h.at;
    }
    return present;
  };
  m.undo = choose(undo, manifest.undo);
  m.redo = choose(redo, manifest.redo);
  m.selection = record.selection_after;
  // A record without templates leaves the current ones in force.
  if (record.templates_after) m.inline_templates = *record.templates_after;
  // The commit point. If it fails, the appended record stays in the journal, but the manifest in
  // memory still names the previous event.
  if (auto w = write_manifest(folder, m); !w) return std::move(w).error();
  manifest = std::move(m);
  // Tree and manifest carry the same revision: after a change at 7 both say 8.
  next.revision = manifest.revision;
  tree = std::move(next);
  dirty = next_dirty;
  return status();
}

}  // namespace kova::markdown_session
