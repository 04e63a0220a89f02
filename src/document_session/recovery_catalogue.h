// The recovery catalogue: drafts that ended sessions left behind (a crash, a killed process),
// and the unsaved drafts of the earlier generation's records (legacy_records.h), listed,
// reopened in the calling session or dismissed. Every listing reads the disk afresh;
// a listed draft keeps its ended session's ".active" lock while any entry of it is alive, so a
// second instance never lists or takes the same draft.
//
//   std::atomic<bool> cancel{false};
//   auto listing = markdown_session::list_recovery(svc, cancel);
//   auto st = markdown_session::open_recovery(svc, "window-1", listing->found[0], false, cancel);
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document_session/legacy_records.h"
#include "document_session/service.h"
#include "app/outcome.h"
#include "platform/files.h"

namespace kova::markdown_session {

// The document's file as found when the draft was listed.
struct DiskState {
  fs::path path;
  std::string identity;  // the BaselineIdentity as JSON text, "null" when the file is missing
  uint64_t revision = 0;
  bool missing = false;
};

struct RecoveryEntry {
  fs::path session_folder;  // the ended session's folder; the data folder for a legacy draft
  std::string folder_name;  // the draft's recovery folder: the document id
  std::optional<fs::path> document_path;
  std::optional<DiskState> disk;
  std::optional<legacy_records::LegacyDraft> legacy_draft;
  std::chrono::system_clock::time_point modified;  // of the draft's manifest.json, or the legacy draft's
  std::shared_ptr<platform::UniqueFd> session_guard;
  bool disk_known = false;  // `disk` applies: the file is missing or no longer the baseline
  bool verified = false;    // false: offered for manual recovery only
};

struct RecoveryListing {
  std::vector<RecoveryEntry> found;  // newest first
  std::optional<std::string> legacy_note;
};

Result<RecoveryListing> list_recovery(MarkdownSessionService& svc, const std::atomic<bool>& cancel);
// The same listing for the session folders under `root`, `own_session` left out: the scan, and
// when `root` is named "kova-sessions" the earlier generation's drafts of its parent.
Result<RecoveryListing> list_recovery_root(const fs::path& root, const fs::path& own_session,
                                           const std::atomic<bool>& cancel);
// Moves the draft's folder into this session (once) and restores it as a document of `owner`;
// a legacy draft is first imported into a new recovery folder of this session.
Result<DocumentStatus> open_recovery(MarkdownSessionService& svc, std::string_view owner, const RecoveryEntry& entry,
                                     bool as_new_file, const std::atomic<bool>& cancel);
// Deletes the draft's recovery folder (marks a legacy draft handled); refused while a document
// of this session uses it.
Result<void> dismiss_recovery(MarkdownSessionService& svc, const RecoveryEntry& entry);

// The legacy branch of open_recovery, called with the file-operation lock held: the draft is
// written into a staging folder (disk file as `raw`, draft text as `added`, one history record),
// moved to `folder_name` in this session, marked handled and restored.
Result<DocumentStatus> import_legacy_draft(MarkdownSessionService& svc, std::string_view owner,
                                           const legacy_records::LegacyDraft& draft, bool as_new_file,
                                           const std::atomic<bool>& cancel);

}  // namespace kova::markdown_session

namespace kova::legacy_records {

// Current-format drafts of ended sessions under `root` (the folder of the session folders),
// newest first, at most 32. A session whose lock is held (its process still runs) is skipped;
// a dead process, zombie or not, holds no lock.
text_document::Result<std::vector<markdown_session::RecoveryEntry>> scan_recovery_root(
    const std::filesystem::path& root, const std::filesystem::path& own_session, const std::atomic<bool>& cancel);

// The earlier generation's drafts not yet handled, each staging name once: the tabs' drafts in
// record order, then the unreferenced files of `drafts`. The first problem met goes to `note`.
std::vector<LegacyDraft> list_legacy_drafts(const std::filesystem::path& data_folder,
                                            std::optional<std::string>& note);

// Deletes a current-format draft's recovery folder after checking that it is what the entry
// names (links resolved); a legacy draft only gets its handled marker. The message on failure.
Outcome discard_entry(const markdown_session::RecoveryEntry& entry);

}  // namespace kova::legacy_records

namespace kova::fs_util {
// The file's modification time, or the Unix epoch when it cannot be read.
std::chrono::system_clock::time_point modified_or_epoch(const std::filesystem::path& path);
}  // namespace kova::fs_util
