// The window's side of its export and print front (workspace_panels/export_run.h): its one job's
// slot, the gates a request passes and the notices the job shows.
//
//   ExportHost host(workspace, services);           // the workspace owns one
//   exports::start_export(host, &workspace, document, kind);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "workspace_panels/export_job.h"

namespace kova::workspace {

class Workspace;

class ExportHost final : public workspace_panels::exports::ExportHost {
 public:
  ExportHost(Workspace& ws, framework::WindowServices& services) : ws_(ws), services_(services) {}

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
};

}  // namespace kova::workspace
