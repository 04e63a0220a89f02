// One draft offered to the user: the window that shows its document asks (brought to the front),
// the answer restores it, saves it as a new file, takes the disk version or discards it, and
// Later keeps it for the recovery list. The draft leaves its recovery folder only through
// Discard, the disk version once placed, or a restore that placed it.
#include <system_error>

#include "comparison/recovery_catalog.h"
#include "components/icons.h"
#include "common/path_form.h"
#include "document_host/document_host.h"
#include "framework/app.h"
#include "framework/task.h"
#include "popovers/dialog_wait.h"
#include "popovers/secondary.h"
#include "workspace/background.h"
#include "workspace/lifecycle.h"
#include "workspace/session_root.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace fs = std::filesystem;

namespace {

using secondary::ActionRole;
using components::Icon;

secondary::SecondaryAction action(const char* key, ActionRole role, Icon icon) {
  return {LocalizedMessage::make(key), static_cast<std::uint8_t>(role), static_cast<std::uint8_t>(icon)};
}

RecoveryCatalog* catalog() { return framework::App::get().try_global<RecoveryCatalog>(); }

// How long after a draft was restored into a tab no other draft of it is offered by itself.
constexpr auto kQuietAfterRestore = std::chrono::seconds(5);

}  // namespace

secondary::SecondaryPrompt recovery_prompt(const markdown_session::RecoveryEntry& entry) {
  const std::string name = recovery::legacy_draft_label(entry);
  secondary::SecondaryPrompt p;
  p.title = LocalizedMessage::make("recovery.title");
  const char* message = !entry.verified ? "recovery.unverified" : entry.disk_known ? "recovery.conflict" : "recovery.found";
  p.message = LocalizedMessage::make(message).with_arg("name", name);
  p.actions = {action("recovery.saveAs", ActionRole::AccentOutline, Icon::Save),
               action("recovery.restore", ActionRole::Primary, Icon::FileText),
               entry.document_path ? action("recovery.useDisk", ActionRole::Neutral, Icon::Trash2)
                                   : action("recovery.discard", ActionRole::DangerOutline, Icon::Trash2),
               action("recovery.later", ActionRole::Neutral, Icon::X)};
  p.dismiss_answer = 3;
  p.style = static_cast<std::uint8_t>(secondary::PromptStyle::Caution);
  return p;
}

secondary::SecondaryPrompt discard_confirmation(const markdown_session::RecoveryEntry& entry) {
  secondary::SecondaryPrompt p;
  p.title = LocalizedMessage::make("recovery.discardTitle");
  p.message = LocalizedMessage::make(entry.legacy_draft ? "recovery.discardLegacy" : "recovery.discardPrompt")
                  .with_arg("name", recovery::legacy_draft_label(entry));
  p.actions = {action("recovery.keep", ActionRole::Neutral, Icon::X),
               action("recovery.discard", ActionRole::DangerFill, Icon::Trash2)};
  p.dismiss_answer = 0;
  p.style = static_cast<std::uint8_t>(secondary::PromptStyle::Caution);
  return p;
}

void Workspace::offer_to_other_windows(const markdown_session::RecoveryEntry& entry) {
  if (entry.document_path) {
    for (const auto& other : open_workspaces()) {
      if (other && other.data() != this && other->take_recovery_offer(entry)) return;
    }
  }
  show_recovery_entry(entry);
}

bool Workspace::take_recovery_offer(const markdown_session::RecoveryEntry& entry) {
  if (!entry.document_path || model_.window_removed) return false;
  for (size_t i = 0; i < model_.tabs.size(); ++i) {
    const auto& tab = model_.tabs[i];
    if (!tab.host) continue;
    const auto path = document_host_path(*tab.host);
    if (!path || !path_form::same(path->string(), entry.document_path->string())) continue;
    show_and_focus_window(*this);
    // The prompt is asked over the document it is about.
    if (model_.home_shown || model_.active_tab != i) activate_tab(i, ++model_.activation_generation, ActivateOptions{});
    show_recovery_entry(entry);
    return true;
  }
  return false;
}

void Workspace::show_recovery_entry(const markdown_session::RecoveryEntry& entry, bool unasked) {
  // 1.
  if (model_.window_removed || model_.dialog_open || !window_) return;
  // 2. Nothing is marked: the list offers the draft again once the open ended.
  if (!model_.in_flight_opens.empty()) {
    model_.notice_primary = render_message(LocalizedMessage::make("recovery.opening"));
    model_.notify();
    return;
  }
  // 3.
  if (!ensure_not_in_mini()) return;
  // 4, 5.
  auto* c = catalog();
  if (!c) return;
  const std::string key = comparison::draft_key(entry);
  if (!comparison::claim_draft(*c, key, this)) return;
  comparison::mark_offered(*c, key);
  // 6.
  auto prompt = recovery_prompt(entry);
  prompt.unasked = unasked;
  auto asked = secondary::open_prompt(std::move(prompt), *window_);
  if (!asked.receiver) {
    comparison::release_draft(*c, key, this, false);
    return;
  }
  model_.dialog_open = true;
  QPointer<Workspace> weak(this);
  prompt_wait_ = secondary::await_choice(
      std::move(asked.receiver), asked.fallback, framework::foreground_executor(),
      [weak, entry, has_path = entry.document_path.has_value()](secondary::PromptAnswer answer) {
        if (weak && weak->window_) weak->apply_recovery_answer(answer.index, entry, has_path);
      });
  model_.notify();
}

void Workspace::apply_recovery_answer(size_t answer, const markdown_session::RecoveryEntry& entry, bool has_path) {
  model_.dialog_open = false;
  auto* c = catalog();
  const std::string key = comparison::draft_key(entry);
  if (c) comparison::release_draft(*c, key, this, false);

  // The tab of this window that shows the draft's file, and whether it may be replaced.
  WorkspaceTab* shown = nullptr;
  if (entry.document_path) {
    for (auto& tab : model_.tabs) {
      const auto path = tab.host ? document_host_path(*tab.host) : std::nullopt;
      if (path && path_form::same(path->string(), entry.document_path->string())) {
        shown = &tab;
        break;
      }
    }
  }
  const bool shown_clean = !shown || (!shown->host->status().dirty && !shown->host->primary_has_pending_input() &&
                                      !shown->host->any_view_awaiting_host());
  auto refuse = [this](const char* key) {
    model_.notice_secondary = render_message(LocalizedMessage::make(key));
    model_.notify();
  };
  auto replaced = [&](OpenTarget& target) {
    if (!shown) return;
    target.host = QPointer<host::DocumentHost>(shown->host.get());
    target.host_revision = shown->host->status().revision;
  };

  switch (answer) {
    case 0: {
      OpenTarget target{.kind = OpenTargetKind::Draft, .save_as = true};
      target.recovery = entry;
      open_document(std::nullopt, false, std::nullopt, target, ++model_.activation_generation);
      break;
    }
    case 1: {
      if (!shown_clean) return refuse("recovery.currentDirty");
      OpenTarget target{.kind = OpenTargetKind::Draft};
      target.recovery = entry;
      replaced(target);
      open_document(entry.document_path, false, std::nullopt, target, ++model_.activation_generation);
      break;
    }
    case 2:
      if (has_path && entry.document_path) {
        std::error_code ec;
        if (!fs::is_regular_file(*entry.document_path, ec) || !shown_clean) return refuse("recovery.diskUnavailable");
        OpenTarget target{.kind = OpenTargetKind::DiskVersion};
        target.recovery = entry;
        replaced(target);
        open_document(entry.document_path, false, std::nullopt, target, ++model_.activation_generation);
        break;
      }
      if (model_.session && c && window_) {
        // The draft stays busy here while the confirmation is open.
        if (!comparison::claim_draft(*c, key, this)) break;
        auto asked = secondary::open_prompt(discard_confirmation(entry), *window_);
        if (!asked.receiver) {
          comparison::release_draft(*c, key, this, false);
          break;
        }
        model_.dialog_open = true;
        discard_confirm_task(std::move(asked.receiver), asked.fallback, entry);
        model_.notify();
      }
      break;
    default:
      process_open_queue();
      break;
  }
}

void Workspace::discard_confirm_task(std::optional<framework::OneShotReceiver<int>> receiver, std::uint64_t fallback,
                                     const markdown_session::RecoveryEntry& entry) {
  QPointer<Workspace> weak(this);
  SessionContext ctx{model_.session->service, model_.label, {}};
  prompt_wait_ = secondary::await_choice(
      std::move(receiver), fallback, framework::foreground_executor(),
      [weak, sessions = document_sessions(), ctx, entry](secondary::PromptAnswer answer) {
        if (!weak) return;
        if (answer.index != 1) {
          weak->on_cleanup_finished(std::nullopt, entry);
          return;
        }
        // The folder is deleted on the blocking pool; the answer comes back here.
        auto task = framework::spawn_blocking([sessions, ctx, entry](const framework::CancelToken&) {
          return dismiss_recovery_task(sessions, ctx, entry);
        });
        task.then_on(weak.data(), [weak, entry](text_document::Result<void> done) {
          if (weak && weak->window_) weak->on_cleanup_finished(std::move(done), entry);
        });
        task.detach();
      });
}

void Workspace::on_cleanup_finished(std::optional<text_document::Result<void>> outcome,
                                    const markdown_session::RecoveryEntry& entry) {
  model_.dialog_open = false;
  const std::string key = comparison::draft_key(entry);
  if (auto* c = catalog()) {
    comparison::release_draft(*c, key, this, outcome && *outcome);
  }
  if (outcome && !*outcome) {
    model_.notice_secondary =
        render_message(LocalizedMessage::make("recovery.cleanupFailed").with_arg("error", outcome->error().message));
  }
  process_open_queue();
  model_.notify();
}

void Workspace::offer_active_draft() {
  if (model_.window_removed || model_.dialog_open || model_.window_closing || model_.close_prompts ||
      model_.application_dialog || window_shows_prompt() || !model_.in_flight_opens.empty() ||
      model_.pending_transition.pending() || !model_.open_queue.empty())
    return;
  auto* host = active_document_host();
  if (!host || !host->edit_blocker(false)) return;
  // Someone is working in the document (or has just restored a draft into it): the older drafts
  // wait in the recovery list instead of interrupting.
  if (host->status().dirty || host->primary_has_pending_input() || host->any_view_awaiting_host()) return;
  if (model_.active_tab < model_.tabs.size()) {
    const auto& restored = model_.tabs[model_.active_tab].restored_at;
    if (restored && framework::App::get().clock().now() - *restored < kQuietAfterRestore) return;
  }
  const auto path = document_host_path(*host);
  auto* c = catalog();
  if (!path || !c || c->loading) return;
  // No pruning here: a draft a closed window held stays busy until the list or an open prunes.
  auto entry = comparison::automatic_offer(*c, *path);
  if (!entry) return;
  if (model_.session) recovery::relink_entry(model_.session->folder, *entry);
  // Asked over the document it is about, in this window: the offer never pulls the keyboard
  // into another window.
  show_recovery_entry(*entry, true);
}

}  // namespace kova::workspace
