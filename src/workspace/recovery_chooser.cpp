// The "Recover unsaved documents" command: the chooser over the drafts earlier sessions left,
// and the hand-over of a draft to the window that already shows its document.
#include "comparison/recovery_catalog.h"
#include "components/icons.h"
#include "document_host/document_host.h"
#include "framework/app.h"
#include "popovers/secondary.h"
#include "common/path_form.h"
#include "workspace/background.h"
#include "workspace/session_root.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace {

constexpr size_t kRecoveryChooserLimit = 32;

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return path_form::same(a.string(), b.string());
}

}  // namespace

void Workspace::recover_documents() {
  // 1, 2.
  if (window_shows_prompt() || model_.dialog_open || !ensure_not_in_mini() || !window_) return;
  auto* catalog = framework::App::get().try_global<RecoveryCatalog>();
  if (!catalog) return;
  // 3. Claims of gone windows go. A draft already moved into this session is pointed there
  // when it is chosen (one look at the disk, not one per listed draft on the UI thread).
  comparison::prune_busy(*catalog);
  // 4, 5.
  if (catalog->loading) {
    model_.notice_primary = render_message(LocalizedMessage::make("recovery.loading"));
    model_.notify();
    return;
  }
  if (catalog->error) {
    model_.notice_secondary = render_message(LocalizedMessage::make("recovery.failed").with_arg("error", *catalog->error));
    model_.notify();
    return;
  }
  // 6-8.
  auto offer = comparison::offerable_entries(*catalog, kRecoveryChooserLimit);
  if (offer.entries.empty()) {
    if (catalog->legacy_warning) {
      model_.notice_secondary =
          render_message(LocalizedMessage::make("recovery.legacyWarning").with_arg("error", *catalog->legacy_warning));
    } else {
      model_.notice_primary = render_message(LocalizedMessage::make("recovery.empty"));
    }
    model_.notify();
    return;
  }
  // 9.
  secondary::SecondaryPrompt p;
  p.title = LocalizedMessage::make("recovery.title");
  p.message = offer.entries.size() < offer.total ? LocalizedMessage::make("recovery.chooseMore")
                                                       .with_arg("shown", std::to_string(offer.entries.size()))
                                                       .with_arg("total", std::to_string(offer.total))
                                                 : LocalizedMessage::make("recovery.choose");
  if (catalog->legacy_warning) {
    p.note = LocalizedMessage::make("recovery.legacyWarning").with_arg("error", *catalog->legacy_warning);
  }
  for (const auto& entry : offer.entries) {
    p.actions.push_back({LocalizedMessage::raw(recovery::legacy_draft_label(entry)), 0, 0});
  }
  p.actions.push_back({LocalizedMessage::make("recovery.later"), 4, 0});
  p.dismiss_answer = offer.entries.size();
  p.style = static_cast<std::uint8_t>(secondary::PromptStyle::Choice);
  // 10.
  auto asked = secondary::open_prompt(std::move(p), *window_);
  if (!asked.receiver) return;
  model_.dialog_open = true;
  QPointer<Workspace> weak(this);
  prompt_wait_ = secondary::await_choice(
      std::move(asked.receiver), asked.fallback, framework::foreground_executor(),
      [weak, shown = std::move(offer.entries)](secondary::PromptAnswer answer) {
        if (!weak) return;
        weak->model_.dialog_open = false;
        if (answer.index < shown.size()) weak->open_chosen_draft(shown[answer.index]);
        weak->model_.notify();
      });
  model_.notify();
}

void Workspace::open_chosen_draft(const markdown_session::RecoveryEntry& chosen) {
  markdown_session::RecoveryEntry draft = chosen;
  if (model_.session) recovery::relink_entry(model_.session->folder, draft);
  // A window that shows the draft's document takes it; this one first, then the others.
  if (claim_open_draft(draft)) return;
  for (const auto& other : open_workspaces()) {
    if (other && other.data() != this && other->claim_open_draft(draft)) return;
  }
  OpenTarget target{.kind = OpenTargetKind::Draft};
  target.recovery = draft;
  open_document(draft.document_path, false, std::nullopt, target, ++model_.activation_generation);
}

bool Workspace::claim_open_draft(const markdown_session::RecoveryEntry& draft) {
  if (!draft.document_path) return false;
  for (const auto& tab : model_.tabs) {
    if (!tab.host) continue;
    const auto path = document_host_path(*tab.host);
    if (!path || !same_path(*path, *draft.document_path)) continue;
    show_and_focus_window(*this);
    OpenTarget target{.kind = OpenTargetKind::Draft, .host = QPointer<host::DocumentHost>(tab.host.get()),
                      .host_revision = tab.host->status().revision};
    target.recovery = draft;
    open_document(draft.document_path, false, std::nullopt, target, ++model_.activation_generation);
    return true;
  }
  return false;
}

}  // namespace kova::workspace
