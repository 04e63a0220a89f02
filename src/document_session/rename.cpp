/*
 * Moves a file or folder on disk while documents under it stay open, and carries their manifests,
 * cached results and replacement receipts to the new path. rename_file collects and locks the
 * documents under the source, plans an entry for each, writes the intents, moves, then persists
 * the new paths. Until the move has succeeded, a failure ends the rename and the intents written
 * so far are taken back. After the move, trouble becomes a notice, because the file already lies
 * at its new place.
 */
#include "document_session/rename.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "app/atomic_file.h"
#include "document_session/search.h"
#include "document_session/session_lists.h"
#include "platform/files.h"

namespace kova::fs_util {

// lstat makes a dangling link count as present. ENOTDIR means that a parent of the path is a plain
// file, so nothing can exist there.
Expected<bool> path_exists(const std::filesystem::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return Expected<bool>::fail(platform::SysError::from_errno(errno).message);
}

// An absent file is a success, so the call can be repeated.
KeyedOutcome remove_file_if_exists(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return LocalizedMessage::make("session.renameIntentCleanFailed")
      .with_arg("reason", platform::SysError::from_errno(errno).message);
}

}  // namespace kova::fs_util

namespace kova::markdown_session {

namespace {

// Ties a document to its intent. intent.observed holds the file's identity from before the move,
// against which the file found at new_path is compared afterwards.
struct PlanEntry {
  CellRef cell;
  records::RenameIntent intent;
  fs::path new_path;
};

Expected<BaselineIdentity> identity_of(const fs::path& path) {
  auto fd = platform::open_file(path, O_RDONLY);
  if (!fd) return Expected<BaselineIdentity>::fail(fd.error().message);
  auto id = external::read_file_identity(path, fd->get());
  if (!id) return Expected<BaselineIdentity>::fail(id.error().message);
  return std::move(*id);
}

std::function<void(RenameStage)> g_rename_observer;

// Runs the observer synchronously, while rename_file still holds the service lock and the locks of
// the affected documents.
void rename_reached(RenameStage stage) {
  if (g_rename_observer) g_rename_observer(stage);
}

// Cached results hold the document's path; after a move they must name the new one.
void repath_results(MarkdownSessionService& svc, MarkdownDocument& doc, const fs::path& new_path) {
  const std::string text = external::path_text(new_path);
  for (auto& [id, result] : doc.operation_results) result.status.path = text;
  for (auto& [id, receipt] : doc.move_receipts) receipt.status.path = text;
  markdown_search::repath_receipts(svc, doc.manifest.document_id, text);
}

}  // namespace

void set_rename_stage_observer(std::function<void(RenameStage)> observer) { g_rename_observer = std::move(observer); }

// Comparing whole components keeps "/notes/ab" from counting as part of "/notes/a". A prefix
// written as "/notes/a/" ends in an empty component, which is skipped so that it matches the same
// paths as "/notes/a".
bool path_starts_with(const fs::path& path, const fs::path& prefix) {
  auto p = path.begin();
  for (auto q = prefix.begin(); q != prefix.end(); ++q, ++p) {
    if (q->empty() && std::next(q) == prefix.end()) break;  // a trailing separator
    if (p == path.end() || *p != *q) return false;
  }
  return true;
}

// Lock order: the service lock for the whole rename, the registry just long enough to copy the
// cells, each document briefly to read its path, then the affected documents together until the
// end.
KeyedExpected<std::vector<LocalizedMessage>> rename_file(MarkdownSessionService& svc, const fs::path& source,
                                                         const fs::path& target) {
  // What a lower layer already wrote in Chinese travels as it is.
  auto passed_on = [](std::string text) { return LocalizedMessage::raw(std::move(text)); };
  auto service = lock_document(svc.service_lock);
  if (!service) return passed_on(service.error().message);
  std::vector<std::pair<std::string, CellRef>> entries;
  {
    auto g = lock_registry(svc.documents_mutex);
    if (!g) return passed_on(g.error().message);
    for (auto& [id, cell] : svc.documents) entries.emplace_back(id, cell);
  }
  // Sorting by document id gives the plan and the returned notices a fixed order.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  std::vector<CellRef> affected;
  for (auto& [id, cell] : entries) {
    auto g = lock_document(cell->mutex);
    if (!g) return passed_on(g.error().message);
    const MarkdownDocument& doc = cell->doc;
    if (doc.closed || !doc.manifest.path) continue;
    if (path_starts_with(*doc.manifest.path, source)) {
      affected.push_back(cell);
    } else if (path_starts_with(*doc.manifest.path, target)) {
      // A document open under the target, such as "/notes/b/x.md" when "/notes/a" becomes
      // "/notes/b", would end up sharing its path with a moved file.
      return LocalizedMessage::make("session.targetPathInUse");
    }
  }
  auto locks = lock_documents(affected);
  if (!locks) return passed_on(locks.error().message);

  std::vector<PlanEntry> plan;
  for (auto& cell : affected) {
    MarkdownDocument& doc = cell->doc;
    // The first pass released each document's lock, so a document may have closed before the locks
    // were taken together.
    if (doc.closed || !doc.manifest.path) continue;
    // The copy behind the open checks the file at its old path.
    if (auto copied = doc.await_source_copy(); !copied) return passed_on(copied.error().message);
    const fs::path new_path = *rebase_path(*doc.manifest.path, source, target);
    for (const char* name : {"pending-save.json", "pending-rename.json"}) {
      const fs::path leftover = doc.folder / name;
      auto present = fs_util::path_exists(leftover);
      if (!present) {
        return LocalizedMessage::make("session.intentCheckFailed").with_arg("reason", present.message());
      }
      if (!*present) continue;
      // The manifest goes to disk before the leftover intent is removed. In the other order a
      // crash in between could lose a path known to memory and the intent alone.
      if (auto w = doc.write_manifest(); !w) return passed_on(w.error().message);
      if (auto r = fs_util::remove_file_if_exists(leftover); !r) return std::move(r).error();
    }
    auto observed = identity_of(*doc.manifest.path);
    if (!observed) return LocalizedMessage::make("session.statFailed").with_arg("reason", observed.message());
    if (!observed->file_id) return LocalizedMessage::make("session.renameIdentityUnknown");
    // Records whether the file still was the document's baseline before the move. Only then may
    // the identity read after the move become the new baseline; otherwise an outside edit would be
    // accepted unnoticed.
    const bool unchanged = doc.manifest.identity && *doc.manifest.identity == *observed;
    plan.push_back({cell, {*doc.manifest.path, new_path, *observed, unchanged}, new_path});
  }

  // Takes back the first `written` intents: a failure at index 2 removes those of entries 0 and 1.
  // Removal is best effort, as the caller already has an error to report.
  auto drop_intents = [&](size_t written) {
    for (size_t i = 0; i < written; ++i) (void)fs_util::remove_file_if_exists(plan[i].cell->doc.folder / "pending-rename.json");
  };
  for (size_t i = 0; i < plan.size(); ++i) {
    auto json = records::try_to_json(plan[i].intent);
    if (!json) {
      drop_intents(i);
      return LocalizedMessage::make("session.renameIntentSerialize").with_arg("reason", json.message());
    }
    if (auto w = atomic_file::write_atomically(plan[i].cell->doc.folder / "pending-rename.json", *json); !w) {
      drop_intents(i);
      return LocalizedMessage::with_cause("session.renameIntentSaveFailed",
                                          LocalizedMessage::from_failure(w.catalogue(), w.message()), "reason");
    }
  }
  rename_reached(RenameStage::AfterIntents);
  if (auto moved = atomic_file::move_file(source, target); !moved) {
    drop_intents(plan.size());
    return passed_on(moved.error().message);
  }
  rename_reached(RenameStage::AfterMove);

  std::vector<LocalizedMessage> notices;
  for (auto& entry : plan) {
    MarkdownDocument& doc = entry.cell->doc;
    const fs::path intent = doc.folder / "pending-rename.json";
    auto fresh = identity_of(entry.new_path);
    Manifest copy = doc.manifest;
    copy.path = entry.new_path;
    if (entry.intent.baseline_unchanged && fresh && external::same_file(*fresh, entry.intent.observed)) {
      copy.identity = *fresh;
    }
    if (copy.identity) copy.identity->path = external::path_text(entry.new_path);
    auto written = MarkdownDocument::write_manifest(doc.folder, copy);
    // Memory takes the new path even when the manifest could not be written, since the old path no
    // longer holds the file.
    doc.manifest = std::move(copy);
    repath_results(svc, doc, entry.new_path);
    std::optional<LocalizedMessage> notice;
    // The intent stays on disk when the manifest was not stored or the moved file could not be
    // read, so a restore can still replay it. It is removed once the path is stored and the file
    // was readable.
    if (!written) {
      notice =
          LocalizedMessage::make("session.renamedPathNotStored").with_arg("reason", written.error().message);
    } else if (!fresh) {
      notice = LocalizedMessage::make("session.renamedUnreadable");
    } else if (!external::same_file(*fresh, entry.intent.observed)) {
      (void)fs_util::remove_file_if_exists(intent);
      notice = LocalizedMessage::make("session.renameExternalChange");
    } else if (auto r = fs_util::remove_file_if_exists(intent); !r) {
      notice = std::move(r).error();
    }
    if (notice) {
      // The document's own notice is stored, in Chinese.
      doc.notice = notice->to_zh_cn_text();
      notices.push_back(std::move(*notice));
    }
  }
  return notices;
}

}  // namespace kova::markdown_session
