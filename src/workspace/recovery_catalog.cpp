/*
 * Keeps one application-wide list of recoverable drafts and decides which window may work on each.
 * start_recovery_scan installs the catalog and lists the drafts on a blocking task;
 * finish_recovery_scan stores the result and lets the open workspaces go on with their waiting
 * opens. claim_recovery_target then marks a draft busy for one window, and release_recovery_target
 * frees it, removing the entry if it was used. Claims are weak pointers, which prune_busy clears
 * once their window is destroyed.
 */
#include "workspace/recovery_catalog.h"

#include <QApplication>

#include <algorithm>

#include "framework/app.h"
#include "framework/task.h"
#include "workspace/background.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace {

RecoveryCatalog* catalog() { return framework::App::get().try_global<RecoveryCatalog>(); }

}  // namespace

// Takes a workspace that is itself a top-level widget, or else the first one found inside it. The
// pointers are weak because a caller's loop may destroy a window before reaching it.
std::vector<QPointer<Workspace>> open_workspaces() {
  std::vector<QPointer<Workspace>> out;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* ws = qobject_cast<Workspace*>(top)) {
      out.emplace_back(ws);
    } else if (auto* inner = top->findChild<Workspace*>()) {
      out.emplace_back(inner);
    }
  }
  return out;
}

// Has three outcomes: a refusal message, an empty optional when no draft has the key, or a copy of
// the entry. The catalog's state is tested before its entries, since an unfinished or failed scan
// says nothing about whether the draft exists.
RecoveryLookup find_recovery_entry(const std::string& key) {
  const RecoveryCatalog* c = catalog();
  auto refusal = [](const char* k) { return Workspace::render_message(LocalizedMessage::make(k)); };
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

void Workspace::start_recovery_scan() {
  auto& app = framework::App::get();
  // The catalog's presence marks the scan as started, so later windows do not start another.
  // Without a session nothing is installed, which leaves the scan to a later call.
  if (app.try_global<RecoveryCatalog>() || !model_.session) return;
  app.set_global<RecoveryCatalog>(RecoveryCatalog{});
  auto cancel = app.try_global<RecoveryCatalog>()->cancel;
  SessionContext ctx{model_.session->service, model_.label, {}};
  // The task captures its own copies and not the window, so it can run on after the window closes.
  auto task = framework::spawn_blocking([sessions = document_sessions(), ctx, cancel](const framework::CancelToken&) {
    return recovery_ui::list_recovery_task(sessions, ctx, cancel);
  });
  // The listing belongs to the application, not to this window: it is applied even when the
  // window that started it is gone.
  task.then_on(qApp, [](text_document::Result<markdown_session::RecoveryListing> listing) {
    recovery_ui::finish_recovery_scan(std::move(listing));
  });
  task.detach();
}

// Returns true when the open may go on, which includes targets that carry no draft. A draft must
// be listed and unclaimed; even a second claim by the same window is refused.
bool Workspace::claim_recovery_target(const OpenTarget& target) {
  const bool carries = target.recovery && (target.kind == OpenTargetKind::Draft ||
                                           target.kind == OpenTargetKind::DiskVersion ||
                                           target.kind == OpenTargetKind::LayoutMember);
  if (!carries) return true;
  RecoveryCatalog* c = catalog();
  const std::string& key = draft_key(*target.recovery);
  // Pruned before the busy test, or a draft held by a destroyed window would be refused here.
  if (c) prune_busy(*c);
  if (!c || c->busy.count(key) || !is_listed(*c, key)) {
    model_.notice_primary = render_message(LocalizedMessage::make("recovery.handled"));
    // The refused member is also cleared from the pending layout restore.
    if (target.kind == OpenTargetKind::LayoutMember) model_.restore_member.reset();
    model_.notify();
    return false;
  }
  c->busy[key] = QPointer<QObject>(this);
  return true;
}

void Workspace::release_recovery_target(const OpenTarget& target, bool used) {
  if (!target.recovery) return;
  RecoveryCatalog* c = catalog();
  if (!c) return;
  const std::string& key = draft_key(*target.recovery);
  auto held = c->busy.find(key);
  // Only the holder's claim is erased, so a window that was refused cannot free a draft another
  // window is working on.
  if (held != c->busy.end() && held->second == this) c->busy.erase(held);
  // A draft restored, saved as a new file or replaced by its disk version is consumed.
  if (used) remove_entries(*c, key);
}

}  // namespace kova::workspace

namespace kova::recovery_ui {

// Does nothing if the catalog is gone. On failure only the error is recorded and the entries stay
// as they were.
void finish_recovery_scan(text_document::Result<markdown_session::RecoveryListing> listing) {
  workspace::RecoveryCatalog* c = workspace::catalog();
  if (!c) return;
  // Cleared before the windows are advanced below, because find_recovery_entry refuses lookups
  // while it is set.
  c->loading = false;
  if (listing) {
    // The first draft of a key wins.
    std::set<std::string> seen;
    c->entries.clear();
    for (auto& entry : listing->found) {
      // For keys A, B, A the third insert reports false, leaving the first A and B in listing
      // order. The key is computed before the entry is moved from.
      if (seen.insert(workspace::draft_key(entry)).second) c->entries.push_back(std::move(entry));
    }
    c->legacy_warning = std::move(listing->legacy_note);
  } else {
    c->error = listing.error().message;
  }
  // A window that closes on the way (a step of another may end it) is skipped.
  for (const auto& ws : workspace::open_workspaces()) {
    // The pointer is tested again before the second call, since the first may have closed this
    // window.
    if (ws) ws->advance_folder_open();
    if (ws) ws->process_open_queue();
  }
}

}  // namespace kova::recovery_ui
