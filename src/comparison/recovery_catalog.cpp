#include "comparison/recovery_catalog.h"

#include <algorithm>

#include "framework/app.h"
#include "i18n/toolbar_i18n.h"

namespace kova::comparison {

namespace {

RecoveryCatalog* catalog() { return framework::App::get().try_global<RecoveryCatalog>(); }

}  // namespace

RecoveryLookup find_recovery_entry(const std::string& key) {
  const RecoveryCatalog* c = catalog();
  auto refusal = [](const char* k) {
    return i18n_message::render(LocalizedMessage::make(k), toolbar_i18n::interface_language());
  };
  if (!c) return refusal("recovery.notReady");
  if (c->loading) return refusal("recovery.waitLayout");
  if (c->error) return *c->error;
  if (c->busy.count(key)) return refusal("recovery.busy");
  for (const auto& entry : c->entries) {
    if (draft_key(entry) == key) return std::optional<markdown_session::RecoveryEntry>(entry);
  }
  return std::optional<markdown_session::RecoveryEntry>();
}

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
  if (c.busy.count(key) || !is_listed(c, key)) return false;
  c.busy[key] = QPointer<QObject>(owner);
  return true;
}

void release_draft(RecoveryCatalog& c, const std::string& key, const QObject* owner, bool used) {
  auto held = c.busy.find(key);
  if (held != c.busy.end() && held->second == owner) c.busy.erase(held);
  if (used) remove_entries(c, key);
}

void apply_recovery_listing(RecoveryCatalog& c, text_document::Result<markdown_session::RecoveryListing> listing) {
  c.loading = false;
  if (listing) {
    // The first draft of a key wins.
    std::set<std::string> seen;
    c.entries.clear();
    for (auto& entry : listing->found) {
      if (seen.insert(draft_key(entry)).second) c.entries.push_back(std::move(entry));
    }
    c.legacy_warning = std::move(listing->legacy_note);
  } else {
    c.error = listing.error().message;
  }
}

}  // namespace kova::comparison
