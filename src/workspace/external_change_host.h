// The window's side of the checks of its documents' files on disk and of the prompt that puts
// a change to the user (document_transitions/external_change.h).
//
//   ExternalChangeHost host(workspace, services, cells);  // the workspace owns one
//   document_transitions::check_active_file_on_disk(host);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "document_transitions/document_transition.h"
#include "document_transitions/external_change.h"
#include "document_transitions/in_flight_opens.h"
#include "workspace/workspace_tab.h"

namespace kova::workspace {

// The parts of the window's record (workspace_model.h) the cells below name.
struct DialogsRecord;
struct TabsRecord;

class Workspace;

// The window's cells the checks and the prompt read and change.
struct ExternalChangeCells {
  TabsRecord& tab_state;
  DialogsRecord& dialogs;
  const document_transitions::RoutingRecord& routing;
  document_transitions::ExternalChangeState& state;
};

class ExternalChangeHost final : public document_transitions::ExternalChangeHost {
 public:
  ExternalChangeHost(Workspace& ws, framework::WindowServices& services, ExternalChangeCells cells)
      : ws_(ws), services_(services), cells_(cells) {}

  framework::WindowServices& services() override { return services_; }
  document_transitions::ExternalChangeState& external_state() override;
  QObject* transition_owner() override;
  framework::Window* window_handle() const override;
  std::vector<host::DocumentHost*> document_hosts() const override;
  bool holds_host(const host::DocumentHost& host) const override;
  bool window_shows_prompt() const override;
  bool workspace_question_open() const override;
  void set_workspace_question_open(bool open) override;
  bool opens_pending() const override;
  bool mini_mode() const override;
  void give_up_application_dialog() override;
  framework::Task<document_transitions::ExternalCheckResult> check_file_identity(
      const host::DocumentHost& host) override;
  void hold_document_writes(const host::DocumentHost& host) override;
  void reload_document(host::DocumentHost& host, const document_transitions::ExternalChangeRecord& record) override;
  void save_document_as(host::DocumentHost& host) override;
  void discard_document(host::DocumentHost& host) override;
  std::shared_ptr<host::DocumentSessions> document_sessions() const override;
  void file_rewritten() override;

 private:
  Workspace& ws_;
  framework::WindowServices& services_;
  ExternalChangeCells cells_;
};

}  // namespace kova::workspace
