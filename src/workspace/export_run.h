// The body of one export or print job (held by the workspace's export slot; see export_job.h).
// Steps: the save dialog's answer (exports), the start check, the writing on the blocking pool,
// for a print the dialog and the pages on the print thread, then the completion.
#pragma once

#include <QPointer>

#include <memory>
#include <string>
#include <vector>

#include "editor_view/print_task.h"
#include "framework/task.h"
#include "platform/save_dialog.h"
#include "workspace/export_job.h"

namespace kova::workspace::exports {

class ExportRun : public std::enable_shared_from_this<ExportRun> {
 public:
  ExportRun(Workspace& ws, JobInput input, std::string document_id,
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
  void on_print_pdf(Expected<PrintPdf> pdf);
  void on_printed(editor_view::PrintOutcome outcome);
  void end_print();
  void finish(const ExportOutcome& outcome);

  QPointer<Workspace> ws_;
  JobInput in_;
  std::string document_id_;
  std::shared_ptr<platform::PrintDialogBackend> print_dialog_;
  framework::Task<ExportOutcome> writing_;
  framework::Task<Expected<PrintPdf>> print_writing_;
  std::shared_ptr<PrintFolder> folder_;
  std::vector<std::string> notes_;
  std::shared_ptr<editor_view::PrintJobState> print_job_;
  std::shared_ptr<editor_view::PrintResultSlot> print_result_;
  std::shared_ptr<editor_view::PrintTaskRequestedHandler> handler_;
  std::unique_ptr<platform::PrintManager> manager_;
};

}  // namespace kova::workspace::exports
