// The application's catalogue of drafts that earlier sessions left behind: filled once per
// process by a background listing, read and changed only on the UI thread. A window that acts
// on a draft (an open in flight, a prompt) marks its key busy so that no other window takes it.
//
//   auto found = comparison::find_recovery_entry(key);        // refusal text or entry
//   if (!comparison::claim_draft(*catalog, key, window)) refuse();
#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "document_session/recovery_catalogue.h"
#include "i18n/interface_texts.h"
#include "text_document/session_error.h"

namespace kova::comparison {

struct RecoveryCatalog {
  std::vector<markdown_session::RecoveryEntry> entries;  // newest first
  std::optional<std::string> error;                     // the listing's failure, as shown
  std::optional<std::string> legacy_warning;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::set<std::string> offered;
  std::map<std::string, QPointer<QObject>> busy;  // draft key -> the window handling it
  bool loading = true;
  bool rescanning = false;  // the recovery list's listing runs
  // Keys of drafts written before their file was last saved, as the last listing found them.
  std::set<std::string> older_than_saved;
};

// The key that names a draft everywhere: its recovery folder's name.
inline const std::string& draft_key(const markdown_session::RecoveryEntry& entry) { return entry.folder_name; }

// A refusal (already rendered: not ready, still loading, the listing's error, busy) or the
// first entry of `key` (none when no entry has it). The empty key checks readiness only.
using RecoveryLookup = std::variant<std::string, std::optional<markdown_session::RecoveryEntry>>;
RecoveryLookup find_recovery_entry(const std::string& key);

// Forgets busy keys whose window is gone.
void prune_busy(RecoveryCatalog& catalog);
// Whether an entry with `key` is still listed.
bool is_listed(const RecoveryCatalog& catalog, const std::string& key);
void remove_entries(RecoveryCatalog& catalog, const std::string& key);

// Marks `key` busy for `owner`: false (nothing changed) when another window handles it or the
// draft is no longer listed. Busy keys of gone windows are forgotten first.
bool claim_draft(RecoveryCatalog& catalog, const std::string& key, QObject* owner);
// Frees `key` when `owner` holds it; a used draft (restored, saved as a new file or replaced by
// its disk version) is consumed.
void release_draft(RecoveryCatalog& catalog, const std::string& key, const QObject* owner, bool used);
// The same for the draft a window's open carries, on the application's catalogue (none: the
// claim fails). A draft the open left unused may have been moved into the window's session by
// the recovery open: it is pointed at `session_folder` again.
bool claim_open_draft(const markdown_session::RecoveryEntry& draft, QObject* owner);
void release_open_draft(const markdown_session::RecoveryEntry& draft, const QObject* owner, bool used,
                        const std::optional<std::filesystem::path>& session_folder);

// The end of the draft scan: the catalogue stops loading and keeps the drafts found, the first
// of each key (or the scan's error).
void apply_recovery_listing(RecoveryCatalog& catalog, text_document::Result<markdown_session::RecoveryListing> listing);

// A later listing (the recovery list lists again each time it opens): the drafts already
// listed stay, since they hold their sessions' locks and no listing sees them again, and the
// ones found now join them, newest first. A success ends an earlier listing's error; a failure
// keeps the catalogue as it is and is returned as its text.
std::optional<std::string> merge_recovery_listing(RecoveryCatalog& catalog,
                                                  text_document::Result<markdown_session::RecoveryListing> listing);

// What a later listing checks of a draft: its key, its file and when it was written.
struct DraftTime {
  std::string key;
  std::filesystem::path path;
  std::chrono::system_clock::time_point modified;
};
std::vector<DraftTime> draft_times(const std::vector<markdown_session::RecoveryEntry>& entries);
// The keys of drafts whose file was saved after them (blocking: one look at each file). Its
// draft would put older text over the newer saved one.
std::set<std::string> drafts_older_than_saved(const std::vector<DraftTime>& drafts);

// The user edited or saved the document at `path`: its drafts are no longer offered by
// themselves (marked offered), and wait in the recovery list.
void drop_automatic_offers(RecoveryCatalog& catalog, const std::filesystem::path& path);

// The entries of keys no window handles, in catalog order, at most `limit` of them, and how
// many such entries there are in all: what the recovery list shows.
struct OfferableEntries {
  std::vector<markdown_session::RecoveryEntry> entries;
  size_t total = 0;
};
OfferableEntries offerable_entries(const RecoveryCatalog& catalog, size_t limit);

// Keys whose prompt was shown in this run: the automatic offer shows each draft once.
bool was_offered(const RecoveryCatalog& catalog, const std::string& key);
void mark_offered(RecoveryCatalog& catalog, const std::string& key);
// The draft to offer for the document at `path` (the active tab's): the first verified entry of
// that file whose key was neither offered nor is busy.
std::optional<markdown_session::RecoveryEntry> automatic_offer(const RecoveryCatalog& catalog,
                                                               const std::filesystem::path& path);

// Raises the scan's cancel flag when the application quits, so a scan still running ends at
// its next entry instead of holding the exit.
void cancel_scan_at_quit(const RecoveryCatalog& catalog);

}  // namespace kova::comparison

namespace kova::recovery {

// "<name> · <age>" in `language`: the file name ("document.untitled" without one;
// "recovery.labelLegacy" with the title for an earlier generation's draft) and how long ago the
// draft was written, as of `now` ("recovery.ageNow", else about so many minutes, hours or days).
std::string legacy_draft_label(const markdown_session::RecoveryEntry& entry,
                               std::chrono::system_clock::time_point now = std::chrono::system_clock::now(),
                               std::string_view language = i18n::interface_language());

// A draft whose folder already sits in `session_folder` (moved there by an earlier restore) is
// pointed at it. The name comes from disk: only one plain path component is ever joined, and a
// link of that name is not a folder, so no draft can be pointed outside the session folder.
void relink_entry(const std::filesystem::path& session_folder, markdown_session::RecoveryEntry& entry);

}  // namespace kova::recovery
