// The window's export job: the snapshot of the revision the host knows, the system save dialog
// in the document's folder, the export on the blocking pool, and the outcome as the window's
// notice. The busy flag, the guard and printing come with the rest of the export front end.
#include <QPointer>

#include "app/settings.h"
#include "document_export/entry.h"
#include "document_host/document_host.h"
#include "framework/app.h"
#include "framework/task.h"
#include "i18n/i18n_message.h"
#include "platform/save_dialog.h"
#include "themes/transition.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace de = document_export;

namespace {

// The name fills the format argument of the notices; the extension has no dot, which is added
// where the file name is built. Both point to string literals, so copies of this struct stay valid
// in the callbacks that outlive the job function.
struct ExportKind {
  de::ExportFormat format;
  const char* name;
  const char* extension;
};

// Maps 0, 1 and 2 to a format; for any other number the result is empty and the job ends without a
// notice.
std::optional<ExportKind> export_kind_of(uint8_t kind) {
  switch (kind) {
    case 0: return ExportKind{de::ExportFormat::Html, "HTML", "html"};
    case 1: return ExportKind{de::ExportFormat::Pdf, "PDF", "pdf"};
    case 2: return ExportKind{de::ExportFormat::Word, "Word", "docx"};
    default: return std::nullopt;
  }
}

}  // namespace

// Runs in three stages: the snapshot and request are built here, the dialog's answer starts the
// writing, and the writing's result becomes a notice. The snapshot is taken before the dialog
// opens, so edits made while it is up are not exported.
void Workspace::run_export_job(host::DocumentHost& host, uint8_t kind) {
  const auto export_kind = export_kind_of(kind);
  if (!export_kind) return;  // printing is not here yet
  const auto& ctx = host.session().context;
  // Stays empty for a document without a path, which also decides the dialog's folder below.
  std::optional<std::filesystem::path> source;
  if (host.status().path) source = std::filesystem::path(*host.status().path);
  auto snapshot = de::request_snapshot(de::session_snapshots(ctx.service, ctx.owner, ctx.document_id),
                                       host.revision(), source);
  if (!snapshot) {
    set_notice_secondary(snapshot.message());
    return;
  }
  const std::string title = host.file_name_or_untitled();
  // Only the last extension goes: "report.v2.md" exported as kind 1 is offered as "report.v2.pdf".
  // The full title is still what the export receives.
  std::string stem = std::filesystem::path(title).stem().string();
  if (stem.empty()) stem = "未命名";
  std::filesystem::path folder = ".";
  // The document's own folder wins, then the explorer root, then the current directory. A path
  // without a parent part counts as having no folder.
  if (source && source->has_parent_path()) folder = source->parent_path();
  else if (model_.explorer_root) folder = *model_.explorer_root;

  const Settings* settings = framework::App::get().try_global<Settings>();
  de::ExportRequest request =
      settings ? de::prepare_export_request(*settings, theme::current()) : de::ExportRequest{};
  // Without settings the request keeps its defaults, so the current theme has to be set
  // separately.
  if (!settings) request.theme = theme::current();

  QPointer<Workspace> weak(this);
  platform::system_save_dialog().prompt(
      folder, stem + "." + export_kind->extension,
      [weak, snap = std::move(*snapshot), request = std::move(request), title, format = *export_kind](
          platform::SaveDialogAnswer answer) mutable {
        // The window can go while the dialog is open; nothing is written then.
        if (!weak) return;
        if (answer.error) {
          weak->set_notice_secondary(render_message(LocalizedMessage::make("export.failed")
                                                        .with_str_arg("format", format.name)
                                                        .with_arg("error", *answer.error)));
          return;
        }
        if (!answer.path) return;  // dismissed: the snapshot goes back with its last reference
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        const std::filesystem::path target = *answer.path;
        // The worker owns or copies everything it uses and touches neither window nor host.
        auto task = framework::spawn_blocking(
            [snap = std::move(snap), request = std::move(request), title, target, cancel,
             format](const framework::CancelToken&) {
              return de::export_to_path(format.format, snap, target, title, request, cancel);
            });
        // The window is checked again because it may have closed during the writing.
        task.then_on(weak.data(), [weak, target, format](Expected<de::ExportNotes> notes) {
          if (!weak) return;
          if (notes)
            weak->set_notice_secondary(render_message(LocalizedMessage::make("export.complete")
                                                          .with_str_arg("format", format.name)
                                                          .with_path_arg("path", target)));
          else
            weak->set_notice_secondary(render_message(LocalizedMessage::make("export.failed")
                                                          .with_str_arg("format", format.name)
                                                          .with_arg("error", notes.message())));
        });
        task.detach();
      });
}

}  // namespace kova::workspace
