// The body of one export or print job (held by the workspace's export slot; see export_job.h).
// Steps: the save dialog's answer (exports), the start check, the writing on the blocking pool,
// for a print the dialog and the pages on the print thread, then the completion.
#pragma once

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor_view/print_task.h"
#include "framework/task.h"
#include "platform/save_dialog.h"
#include "export_flow/export_job.h"

namespace kova::export_flow {

// How often a running job's notice looks at the writer's share.
inline constexpr framework::Millis kProgressPeriod{250};

class ExportRun : public std::enable_shared_from_this<ExportRun> {
 public:
  ExportRun(ExportHost& window, QWidget* context, JobInput input, std::string document_id,
            std::shared_ptr<platform::PrintDialogBackend> print_dialog);
  ~ExportRun();
  ExportRun(const ExportRun&) = delete;
  ExportRun& operator=(const ExportRun&) = delete;

  // An export asks `dialog` for its target in `folder`, suggesting `name`; the answer comes later.
  void start_export(platform::SaveDialog& dialog, const std::filesystem::path& folder, const std::string& name);
  // A print writes its PDF at once.
  void start_print();

 private:
  void on_destination(platform::SaveDialogAnswer answer);
  bool start_check();
  void on_print_pdf(KeyedExpected<PrintPdf> pdf);
  void on_printed(editor_view::PrintOutcome outcome);
  void end_print();
  void finish(const ExportOutcome& outcome);
  // While the writer runs: its share, in the running notice whenever the percent changes.
  void watch_progress();

  ExportHost* window_;
  QPointer<QWidget> context_;  // while it lives, so does `window_`
  JobInput in_;
  std::string document_id_;
  std::shared_ptr<platform::PrintDialogBackend> print_dialog_;
  framework::Task<ExportOutcome> writing_;
  framework::Task<KeyedExpected<PrintPdf>> print_writing_;
  framework::Timer progress_watch_;
  uint32_t shown_percent_ = 0;
  std::shared_ptr<PrintFolder> folder_;
  std::vector<std::string> notes_;
  std::shared_ptr<editor_view::PrintJobState> print_job_;
  std::shared_ptr<editor_view::PrintResultSlot> print_result_;
  std::shared_ptr<editor_view::PrintTaskRequestedHandler> handler_;
  std::unique_ptr<platform::PrintManager> manager_;
};

// Where a window's job looks for its target and its dialogs.
struct ExportPlaces {
  std::optional<std::filesystem::path> explorer_root;  // the folder of an untitled document
  platform::SaveDialog* save_dialog = nullptr;         // the system's when null
  std::shared_ptr<platform::PrintDialogBackend> print_dialog;  // Qt's when null
};

// The window's own job (the default one): snapshot, save dialog, export on the blocking pool, and
// the outcome as the window's notice. `context` is the window's widget: the job's steps end with it.
void run_export_job(ExportHost& window, QWidget* context, host::DocumentHost& host, uint8_t kind,
                    const ExportPlaces& places);
// Cancels the window's job when it exports `host`'s document.
void cancel_export_for(ExportHost& window, const host::DocumentHost* host);
// Exports (kind 0 HTML, 1 PDF, 2 Word) or prints (255) the host's document; waits while a
// composition is open or the host still commits input, then runs for that document while a tab
// holds it.
void start_export(ExportHost& window, QWidget* context, host::DocumentHost* host, uint8_t kind);

}  // namespace kova::export_flow
