/*
 * Keeps the list of leftover drafts and decides which window may act on which draft. A listing
 * fills the catalogue through `apply_recovery_listing`, and later ones join it through
 * `merge_recovery_listing`. A window claims a key before acting on the draft and releases it
 * afterwards, which also removes the draft if it was used. `busy` and `offered` are kept apart
 * from the entries and tied to them only by draft key. The functions at the end word a draft's
 * label and point a moved draft at its session folder.
 */
#include "comparison/recovery_catalog.h"

#include <QCoreApplication>
#include <QString>

#include <sys/stat.h>

#include <algorithm>

#include "framework/app.h"
#include "i18n/interface_texts.h"

namespace kova::comparison {

namespace {

// Null when the application holds no catalogue, so callers have to check.
RecoveryCatalog* catalog() { return framework::App::get().try_global<RecoveryCatalog>(); }

}  // namespace

RecoveryLookup find_recovery_entry(const std::string& key) {
  const RecoveryCatalog* c = catalog();
  auto refusal = [](const char* k) {
    return i18n_message::render(LocalizedMessage::make(k), i18n::interface_language());
  };
  // The order matters: an unfinished or failed listing is reported before the key is looked at, so
  // a missing entry is only reported as such from a finished list. The entry returned is a copy.
  if (!c) return refusal("recovery.notReady");
  if (c->loading) return refusal("recovery.waitLayout");
  if (c->error) return *c->error;
  if (c->busy.count(key)) return refusal("recovery.busy");
  for (const auto& entry : c->entries) {
    if (draft_key(entry) == key) return std::optional<markdown_session::RecoveryEntry>(entry);
  }
  return std::optional<markdown_session::RecoveryEntry>();
}

// A destroyed window leaves its key behind with a null `QPointer`. The busy checks in this code
// look only for the key, so the draft counts as taken until this has run.
void prune_busy(RecoveryCatalog& c) {
  std::erase_if(c.busy, [](const auto& item) { return item.second.isNull(); });
}

bool is_listed(const RecoveryCatalog& c, const std::string& key) {
  return std::any_of(c.entries.begin(), c.entries.end(),
                     [&](const markdown_session::RecoveryEntry& e) { return draft_key(e) == key; });
}

void remove_entries(RecoveryCatalog& c, const std::string& key) {
  std::erase_if(c.entries, [&](const markdown_session::RecoveryEntry& e) { return draft_key(e) == key; });
}

bool claim_draft(RecoveryCatalog& c, const std::string& key, QObject* owner) {
  prune_busy(c);
  // A key that is already held is refused whoever asks, including the window that holds it.
  if (c.busy.count(key) || !is_listed(c, key)) return false;
  c.busy[key] = QPointer<QObject>(owner);
  return true;
}

void release_draft(RecoveryCatalog& c, const std::string& key, const QObject* owner, bool used) {
  auto held = c.busy.find(key);
  // Only the holder's claim is erased, so a late release from one window cannot free a draft
  // another has claimed since.
  if (held != c.busy.end() && held->second == owner) c.busy.erase(held);
  if (used) remove_entries(c, key);
}

bool claim_open_draft(const markdown_session::RecoveryEntry& draft, QObject* owner) {
  RecoveryCatalog* c = catalog();
  return c && claim_draft(*c, draft_key(draft), owner);
}

void release_open_draft(const markdown_session::RecoveryEntry& draft, const QObject* owner, bool used,
                        const std::optional<std::filesystem::path>& session_folder) {
  RecoveryCatalog* c = catalog();
  if (!c) return;
  // `key` refers into `draft`, so `draft` must not be an element of the catalogue's own list: a
  // used release erases from that list while still comparing with `key`.
  const std::string& key = draft_key(draft);
  release_draft(*c, key, owner, used);
  if (used || !session_folder) return;
  for (auto& entry : c->entries) {
    if (draft_key(entry) == key) recovery::relink_entry(*session_folder, entry);
  }
}

void apply_recovery_listing(RecoveryCatalog& c, text_document::Result<markdown_session::RecoveryListing> listing) {
  c.loading = false;
  if (listing) {
    // The first draft of a key wins.
    std::set<std::string> seen;
    c.entries.clear();
    for (auto& entry : listing->found) {
      // `seen` takes its own copy of the key before the entry is moved from.
      if (seen.insert(draft_key(entry)).second) c.entries.push_back(std::move(entry));
    }
    c.legacy_warning = std::move(listing->legacy_note);
  } else {
    c.error = listing.error().message;
  }
}

std::optional<std::string> merge_recovery_listing(RecoveryCatalog& c,
                                                  text_document::Result<markdown_session::RecoveryListing> listing) {
  if (!listing) return listing.error().message;
  c.error.reset();
  std::set<std::string> seen;
  for (const auto& entry : c.entries) seen.insert(draft_key(entry));
  for (auto& entry : listing->found) {
    // A draft already listed wins over the same key found again, and `seen` also drops repeats
    // within the new listing.
    if (!seen.insert(draft_key(entry)).second) continue;
    // Before the first older one: the listed drafts keep their order.
    auto at = std::find_if(c.entries.begin(), c.entries.end(),
                           [&](const markdown_session::RecoveryEntry& e) { return e.modified < entry.modified; });
    c.entries.insert(at, std::move(entry));
  }
  c.legacy_warning = std::move(listing->legacy_note);
  return std::nullopt;
}

// Untitled drafts are left out, having no file to compare with. The values are copies, so the disk
// check in `drafts_older_than_saved` needs nothing from the catalogue.
std::vector<DraftTime> draft_times(const std::vector<markdown_session::RecoveryEntry>& entries) {
  std::vector<DraftTime> out;
  for (const auto& entry : entries) {
    if (entry.document_path) out.push_back({draft_key(entry), *entry.document_path, entry.modified});
  }
  return out;
}

std::set<std::string> drafts_older_than_saved(const std::vector<DraftTime>& drafts) {
  std::set<std::string> out;
  for (const auto& draft : drafts) {
    struct stat st;
    // A file that is missing, cannot be examined or is not a regular file gives no save time, so
    // its draft is not reported as older.
    if (::stat(draft.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Seconds and nanoseconds are added before converting, so a save within the same second as the
    // draft still counts as later. Equal times do not.
    const auto saved = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    if (saved > draft.modified) out.insert(draft.key);
  }
  return out;
}

// Paths are compared as text after normalizing; links are not resolved. The entries stay listed,
// and only `automatic_offer` passes over them from now on.
void drop_automatic_offers(RecoveryCatalog& c, const std::filesystem::path& path) {
  for (const auto& entry : c.entries) {
    if (entry.document_path && entry.document_path->lexically_normal() == path.lexically_normal())
      c.offered.insert(draft_key(entry));
  }
}

OfferableEntries offerable_entries(const RecoveryCatalog& c, size_t limit) {
  OfferableEntries out;
  for (const auto& entry : c.entries) {
    if (c.busy.count(draft_key(entry))) continue;
    // Counted before the limit applies: five free drafts with a limit of 3 give three entries and
    // a total of 5.
    ++out.total;
    if (out.entries.size() < limit) out.entries.push_back(entry);
  }
  return out;
}

bool was_offered(const RecoveryCatalog& c, const std::string& key) { return c.offered.count(key) > 0; }

void mark_offered(RecoveryCatalog& c, const std::string& key) { c.offered.insert(key); }

// Only picks the draft. Until `mark_offered` is called for its key, the next call can return the
// same one.
std::optional<markdown_session::RecoveryEntry> automatic_offer(const RecoveryCatalog& c,
                                                               const std::filesystem::path& path) {
  for (const auto& entry : c.entries) {
    const std::string& key = draft_key(entry);
    if (!entry.verified || !entry.document_path || c.offered.count(key) || c.busy.count(key)) continue;
    // Component by component: "a//b.md" and "a/b.md" name one file.
    if (entry.document_path->lexically_normal() == path.lexically_normal()) return entry;
  }
  return std::nullopt;
}

void cancel_scan_at_quit(const RecoveryCatalog& c) {
  auto* app = QCoreApplication::instance();
  if (!app) return;
  // The closure shares ownership of the flag, so raising it at quit works even if the catalogue is
  // already gone.
  QObject::connect(app, &QCoreApplication::aboutToQuit, app, [cancel = c.cancel] { cancel->store(true); });
}

}  // namespace kova::comparison

namespace kova::recovery {

std::string legacy_draft_label(const markdown_session::RecoveryEntry& entry, std::chrono::system_clock::time_point now,
                               std::string_view language) {
  namespace t = i18n;
  std::string name;
  if (entry.legacy_draft) {
    const i18n::Arg title[] = {{"title", entry.legacy_draft->title}};
    name = t::fill_placeholders(t::app_text(language, "recovery.labelLegacy"), title);
  } else if (entry.document_path && !entry.document_path->filename().empty()) {
    // The round trip through `QString` replaces bytes that are not valid UTF-8, so the label is
    // always valid text.
    name = QString::fromStdString(entry.document_path->filename().string()).toStdString();
  } else {
    name = std::string(t::app_text(language, "document.untitled"));
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - entry.modified).count();
  // A draft time ahead of `now`, as after the clock was set back, counts as just written.
  const int64_t s = elapsed < 0 ? 0 : elapsed;
  std::string age;
  if (s < 60) {
    age = std::string(t::app_text(language, "recovery.ageNow"));
  } else {
    // Division rounds down within each unit: 3599 s is 59 minutes, 3600 s is 1 hour, and 90000 s
    // is 1 day.
    const auto [key, n] = s < 3600    ? std::pair{"recovery.ageMinutes", s / 60}
                          : s < 86400 ? std::pair{"recovery.ageHours", s / 3600}
                                      : std::pair{"recovery.ageDays", s / 86400};
    const std::string count = std::to_string(n);
    const i18n::Arg args[] = {{"count", count}};
    age = t::fill_placeholders(t::app_count_text(language, key, static_cast<uint64_t>(n)), args);
  }
  return name + " · " + age;
}

void relink_entry(const std::filesystem::path& session_folder, markdown_session::RecoveryEntry& entry) {
  const std::string& name = entry.folder_name;
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    return;
  }
  std::error_code ec;
  // `symlink_status` looks at the name itself and does not follow a link. A missing folder or a
  // failed check leaves the entry pointing where it did.
  const auto status = std::filesystem::symlink_status(session_folder / name, ec);
  if (!ec && std::filesystem::is_directory(status)) entry.session_folder = session_folder;
}

}  // namespace kova::recovery
