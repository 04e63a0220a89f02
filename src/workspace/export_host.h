// The window's side of its export and print front (workspace_panels/export_run.h): its one job's
// slot, the gates a request passes and the notices the job shows.
//
//   ExportHost host(workspace, services, cells);    // the workspace owns one
//   exports::start_export(host, &workspace, document, kind);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "workspace_panels/export_job.h"

namespace kova::workspace {

class Workspace;

// The window's cells the export front reads and changes.
struct ExportCells {
  std::shared_ptr<workspace_panels::exports::ExportJob>& export_slot;
  const bool& window_closing;
  const bool& dialog_open;
  std::optional<std::string>& notice_primary;
  std::optional<std::string>& notice_progress;
  // The job an accepted request starts (the workspace's `set_export_job`); none: it ends there.
  const std::function<void(host::DocumentHost&, uint8_t kind)>& export_job;
};

class ExportHost final : public workspace_panels::exports::ExportHost {
 public:
  ExportHost(Workspace& ws, framework::WindowServices& services, ExportCells cells)
      : ws_(ws), services_(services), cells_(cells) {}

  framework::WindowServices& services() override { return services_; }
  std::shared_ptr<workspace_panels::exports::ExportJob>& export_slot() override;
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
};

}  // namespace kova::workspace
