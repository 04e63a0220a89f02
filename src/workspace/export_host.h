// The window's side of its export and print front (export_flow/export_run.h): its one job's
// slot, the gates a request passes and the notices the job shows.
//
//   ExportHost host(workspace, services, cells);    // the workspace owns one
//   export_flow::start_export(host, &workspace, document, kind);
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "export_flow/export_run.h"

namespace kova::workspace {

// The parts of the window's record (workspace_model.h) the cells below name.
struct DialogsRecord;
struct FolderRecord;
struct NoticesRecord;

class Workspace;

// The window's cells the export front reads and changes.
struct ExportCells {
  DialogsRecord& dialogs;
  const FolderRecord& folder;
  NoticesRecord& notices;
};

class ExportHost final : public export_flow::ExportHost {
 public:
  ExportHost(Workspace& ws, framework::WindowServices& services, ExportCells cells)
      : ws_(ws), services_(services), cells_(cells) {}

  // Another job for the accepted requests than the window's own (tests record them).
  using JobFn = std::function<void(host::DocumentHost&, uint8_t kind)>;
  void replace_job(JobFn job) { job_ = std::move(job); }

  framework::WindowServices& services() override { return services_; }
  std::shared_ptr<export_flow::ExportJob>& export_slot() override;
  QWidget* export_window() override;
  bool holds_host(const host::DocumentHost* host) const override;
  bool export_refused() const override;
  void start_export_job(host::DocumentHost& host, uint8_t kind) override;
  void set_notice_running(std::string text) override;
  void end_running_notice() override;
  void set_notice_failure(std::string text) override;
  void clear_primary_notice() override;

 private:
  Workspace& ws_;
  framework::WindowServices& services_;
  ExportCells cells_;
  JobFn job_;  // none: the window's own job
};

}  // namespace kova::workspace
