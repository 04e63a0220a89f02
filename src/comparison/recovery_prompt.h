// Drafts offered to the user in one window: the "Recover unsaved documents" chooser over the
// drafts earlier sessions left, and one draft asked about (by the window that shows its
// document, brought to the front): the answer restores it, saves it as a new file, takes the
// disk version or discards it, and Later keeps it for the recovery list. The draft leaves its
// recovery folder only through Discard, the disk version once placed, or a restore that placed it.
//
//   RecoveryFlow recovery(services, host);  // the window owns it; `host` answers what it asks
//   recovery.recover_documents();         // the chooser
//   recovery.offer_active_draft();        // the window's own offer for its active document
//
// UI thread only. The window's claims on drafts are made in the catalogue under `host.owner()`.
#pragma once

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "comparison/background_reads.h"
#include "document_session/recovery_catalogue.h"
#include "framework/clock.h"
#include "framework/oneshot.h"
#include "framework/task.h"
#include "framework/window_services.h"
#include "popovers/dialog_wait.h"
#include "popovers/secondary.h"
#include "text_document/session_error.h"

namespace kova::framework {
class Window;
}

namespace kova::host {
class DocumentHost;
}

namespace kova::recovery {

// How a chosen draft is opened.
enum class DraftOpen : std::uint8_t {
  SaveAs,       // into a new tab that saves it as a new file
  Restore,      // over its document (the tab showing it replaced)
  DiskVersion,  // the file on disk instead, the draft then removed
};

// Removes a draft's folder; blocking, run on the pool.
using DraftRemoval = std::function<text_document::Result<void>(const markdown_session::RecoveryEntry& entry)>;

// What the drafts' prompts ask of their window beyond its services.
class RecoveryHost {
 public:
  virtual ~RecoveryHost() = default;
  // The window as the catalogue's claims know it; answers that come after it is gone are dropped.
  virtual QObject* owner() = 0;
  // The window prompts open over; none once it is gone.
  virtual framework::Window* prompt_window() = 0;
  virtual bool window_shows_prompt() const = 0;
  virtual bool opening() const = 0;  // a document is still being opened
  // Nothing asks or waits in the window: no prompt, dialog, close, transition or queued open.
  virtual bool may_offer_unasked() const = 0;
  // When a draft was last placed into the active tab.
  virtual std::optional<framework::Instant> active_restored_at() const = 0;
  virtual std::optional<std::filesystem::path> document_path(const host::DocumentHost& host) const = 0;
  // The first tab showing `path` (compared as paths are everywhere), as its index.
  virtual std::optional<size_t> tab_showing(const std::filesystem::path& path) const = 0;
  virtual host::DocumentHost* tab_host(size_t index) = 0;
  // Brings the window to the front with tab `index` shown.
  virtual void show_tab(size_t index) = 0;
  // Opens `entry` as `how` says; `replaced`: the tab showing its document, taken over.
  virtual void open_draft(DraftOpen how, const markdown_session::RecoveryEntry& entry,
                          host::DocumentHost* replaced) = 0;
  // The window's session folder; none without a session.
  virtual std::optional<std::filesystem::path> session_folder() const = 0;
  // The removal of drafts in this window's session, bound now to the session as it is.
  virtual DraftRemoval draft_removal() = 0;
  // Keeps the wait on the window's prompt; dropping it drops the answer.
  virtual void set_prompt_wait(dialogs::DialogWait wait) = 0;
  virtual void process_open_queue() = 0;
  // The chooser's question ended: the window's open requests may go on past it.
  virtual void end_prompt_flow() = 0;
  // The first other window with a tab on the draft's file asks; false when none does.
  virtual bool offer_in_another_window(const markdown_session::RecoveryEntry& entry) = 0;
  // Lists the drafts again for the recovery list, with this window's session; none without one.
  virtual std::optional<comparison::RecoveryListFn> recovery_listing() = 0;
};

// The window's cells the prompts read and set: whether the window is going, and whether a
// workspace question (a draft's prompt among them) is open.
struct RecoveryWindowCells {
  const bool& window_removed;
  bool& dialog_open;
};

class RecoveryFlow {
 public:
  RecoveryFlow(framework::WindowServices& services, RecoveryHost& host, RecoveryWindowCells cells)
      : services_(services), host_(host), cells_(cells) {}
  RecoveryFlow(const RecoveryFlow&) = delete;
  RecoveryFlow& operator=(const RecoveryFlow&) = delete;

  // The chooser over the catalogue's drafts (recovery_chooser.cpp), after the drafts were
  // listed again: a session that ended since the start (its process still held its lock then,
  // say) adds its drafts.
  void recover_documents();
  // The chooser's answer: the entry at `index` of `shown` (pointed at this session's drafts)
  // goes to the window that shows its file; any other index is Later. The open queue goes on.
  void offer_chosen(const std::vector<markdown_session::RecoveryEntry>& shown, size_t index);
  // The first other window with a tab on the draft's file asks (it comes to the front), else this one.
  void offer_to_other_windows(const markdown_session::RecoveryEntry& entry);
  // Asks about `entry` here when one of this window's tabs shows its file; false when none does.
  bool take_recovery_offer(const markdown_session::RecoveryEntry& entry);
  // The recovery prompt, or a refusal ("recovery.opening" while a document opens). `unasked`:
  // the window's own offer, which leaves the keyboard with the document.
  void show_recovery_entry(const markdown_session::RecoveryEntry& entry, bool unasked = false);
  // 0 save as, 1 restore, 2 disk version (discard without a path), anything else Later.
  void apply_recovery_answer(size_t answer, const markdown_session::RecoveryEntry& entry, bool has_path);
  // The end of a discard: none when kept.
  void on_cleanup_finished(std::optional<text_document::Result<void>> outcome,
                           const markdown_session::RecoveryEntry& entry);
  // The housekeeping offer of the active document's verified draft, once per run.
  void offer_active_draft();

 private:
  void discard_confirm_task(std::optional<framework::OneShotReceiver<int>> receiver, std::uint64_t fallback,
                            const markdown_session::RecoveryEntry& entry);

  void show_chooser();

  framework::WindowServices& services_;
  RecoveryHost& host_;
  RecoveryWindowCells cells_;
  framework::Timer rescan_notice_;  // "recovery.rescanning", for a listing that takes a while
};

// The prompt that asks about one draft, and the confirmation of its discard.
secondary::SecondaryPrompt recovery_prompt(const markdown_session::RecoveryEntry& entry);
secondary::SecondaryPrompt discard_confirmation(const markdown_session::RecoveryEntry& entry);

}  // namespace kova::recovery
