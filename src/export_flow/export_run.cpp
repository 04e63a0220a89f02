// The window's export job, from the claim of the application-wide flag to the job in the slot:
// the snapshot of the revision the host knows, the target's folder and suggested name, the
// request, then the body (export_job.h) that the slot holds.
#include "export_flow/export_run.h"

#include <QWidget>
#include <QWindow>

#include "app/settings.h"
#include "document_export/export_texts.h"
#include "document_host/document_host.h"
#include "framework/executor.h"
#include "i18n/i18n_message.h"
#include "i18n/interface_texts.h"
#include "platform/print.h"
#include "print_page/pdf_print_source.h"
#include "themes/transition.h"

namespace kova::export_flow {

namespace de = document_export;
namespace fs = std::filesystem;

void run_export_job(ExportHost& window, QWidget* context, host::DocumentHost& host, uint8_t kind,
                    const ExportPlaces& places) {
  const auto format = format_of(kind);
  if (!format && kind != kPrintKind) return;
  // 8. One job writes at a time in the whole process.
  if (auto busy = claim_export_slot()) {
    window.services().notice(framework::Notice::Secondary,
                             de::export_texts::failure_text(i18n::interface_language(), *busy));
    return;
  }
  auto flag = std::make_shared<ExportFlagHold>();
  // 9. The revision the host knows; a failure frees the flag at once.
  const auto& ctx = host.session().context;
  std::optional<fs::path> source;
  if (host.status().path) source = fs::path(*host.status().path);
  auto snapshot = de::request_snapshot(de::session_snapshots(ctx.service, ctx.owner, ctx.document_id),
                                       host.revision(), source);
  if (!snapshot) {
    flag->release();
    window.set_notice_failure(de::export_texts::failure_text(i18n::interface_language(), snapshot.error()));
    return;
  }
  // 10. The suggested name and its folder; an untitled document is "未命名" in every language.
  std::string title = source ? source->filename().string() : std::string();
  if (title.empty()) title = kUntitled;
  std::string stem = fs::path(title).stem().string();
  if (stem.empty()) stem = kUntitled;
  fs::path folder = ".";
  if (source && source->has_parent_path()) folder = source->parent_path();
  else if (places.explorer_root) folder = *places.explorer_root;
  // 11. The request; a print never takes the window's theme.
  const Settings* settings = installed_settings();
  de::ExportRequest request =
      settings ? de::prepare_export_request(*settings, theme::current()) : de::ExportRequest{};
  request.theme = format ? theme::current() : Theme::builtin_default();

  JobInput input;
  input.kind = kind;
  input.snapshot = *snapshot;
  input.cancelled = std::make_shared<std::atomic<bool>>(false);
  input.request = std::move(request);
  input.title = title;
  input.flag = std::move(flag);
  // 12, 13. The slot takes the job (an older one is cancelled first), then the body starts.
  auto cancelled = input.cancelled;
  auto run =
      std::make_shared<ExportRun>(window, context, std::move(input), ctx.document_id, places.print_dialog);
  window.export_slot().reset();
  window.export_slot() = std::make_shared<ExportJob>(run, &host, ctx.document_id, *snapshot, cancelled);
  window.services().redraw();
  if (format)
    run->start_export(places.save_dialog ? *places.save_dialog : platform::system_save_dialog(), folder,
                      stem + "." + format->extension);
  else
    run->start_print();
}

void cancel_export_for(ExportHost& window, const host::DocumentHost* host) {
  auto& slot = window.export_slot();
  if (!slot || !slot->host || slot->host.data() != host) return;
  slot.reset();
  window.services().redraw();
}

ExportRun::ExportRun(ExportHost& window, QWidget* context, JobInput input, std::string document_id,
                     std::shared_ptr<platform::PrintDialogBackend> print_dialog)
    : window_(&window),
      context_(context),
      in_(std::move(input)),
      document_id_(std::move(document_id)),
      print_dialog_(std::move(print_dialog)) {}

ExportRun::~ExportRun() {
  if (in_.cancelled) in_.cancelled->store(true);
  if (print_job_) print_job_->cancel();
  if (manager_ && handler_) manager_->remove_print_task_requested(handler_.get());
  manager_.reset();  // closes an open dialog and waits for the print thread's current page
  handler_.reset();
  folder_.reset();
}

void ExportRun::start_export(platform::SaveDialog& dialog, const fs::path& folder, const std::string& name) {
  std::weak_ptr<ExportRun> weak = weak_from_this();
  const auto format = format_of(in_.kind);
  const std::string_view language = i18n::interface_language();
  const std::string title = format ? std::string(i18n::app_text(language, format->chooser_title)) : std::string();
  std::vector<std::string> filters;
  if (format) filters.emplace_back(i18n::app_text(language, format->chooser_filter));
  dialog.prompt_titled(folder, name, title, filters, [weak](platform::SaveDialogAnswer answer) {
    if (auto self = weak.lock()) self->on_destination(std::move(answer));
  });
}

void ExportRun::on_destination(platform::SaveDialogAnswer answer) {
  if (answer.error) return finish(ExportOutcome::failed_raw(*answer.error));
  if (!answer.path) return finish(ExportOutcome::nothing());
  in_.target = *answer.path;
  if (!start_check()) return;
  std::weak_ptr<ExportRun> weak = weak_from_this();
  writing_ = framework::spawn_blocking([in = in_](const framework::CancelToken&) { return run_export(in); });
  // The writer releases the flag; the job needs it no longer.
  in_.flag.reset();
  writing_.then_on(context_.data(), [weak](ExportOutcome outcome) {
    if (auto self = weak.lock()) self->finish(outcome);
  });
  watch_progress();
}

void ExportRun::watch_progress() {
  std::weak_ptr<ExportRun> weak = weak_from_this();
  progress_watch_ = framework::every(kProgressPeriod, context_.data(), [weak] {
    auto self = weak.lock();
    if (!self || !self->context_ || !self->in_.progress) return;
    const uint32_t share = self->in_.progress->load(std::memory_order_relaxed);
    // The finished share is not shown: the outcome's notice follows at once.
    if (share >= de::kProgressDone || share / 10 == self->shown_percent_) return;
    self->shown_percent_ = share / 10;
    self->window_->set_notice_running(running_notice_text(self->in_.kind, share));
  });
}

bool ExportRun::start_check() {
  if (in_.cancelled->load()) {
    finish(ExportOutcome::failed(LocalizedMessage::make("editWindow.stale")));
    return false;
  }
  if (!context_) return false;
  if (!confirm_export_start(*window_, document_id_, *in_.snapshot, in_.kind)) {
    finish(ExportOutcome::failed(LocalizedMessage::make("export.cancelled")));
    return false;
  }
  return true;
}

void ExportRun::start_print() {
  if (!start_check()) return;
  std::weak_ptr<ExportRun> weak = weak_from_this();
  print_writing_ = framework::spawn_blocking(
      [in = in_, parent = temporary_folder()](const framework::CancelToken&) { return write_print_pdf(in, parent); });
  print_writing_.then_on(context_.data(), [weak](KeyedExpected<PrintPdf> pdf) {
    if (auto self = weak.lock()) self->on_print_pdf(std::move(pdf));
  });
  watch_progress();
}

void ExportRun::on_print_pdf(KeyedExpected<PrintPdf> pdf) {
  progress_watch_.stop();
  // The PDF is ready: the print dialog takes over from the preparing notice.
  if (context_) window_->end_running_notice();
  if (!pdf) return finish(ExportOutcome::failed(std::move(pdf).error()));
  folder_ = std::move(pdf->folder);
  notes_ = std::move(pdf->notes);
  if (in_.cancelled->load()) {
    end_print();
    return finish(ExportOutcome::failed(LocalizedMessage::make("editWindow.stale")));
  }
  QWidget* shown = context_ ? window_->export_window() : nullptr;
  if (!shown || !shown->windowHandle()) {
    end_print();
    return finish(ExportOutcome::failed(LocalizedMessage::make("print.windowUnavailable")));
  }

  print_job_ = std::make_shared<editor_view::PrintJobState>();
  print_result_ = std::make_shared<editor_view::PrintResultSlot>();
  auto job = print_job_;
  handler_ = std::make_shared<editor_view::PrintTaskRequestedHandler>(
      print_job_, print_result_, in_.title,
      [pdf_path = folder_->pdf(), cancelled = in_.cancelled, job]() -> std::shared_ptr<platform::PrintDocumentSource> {
        return std::make_shared<print_page::PdfPrintSource>(
            pdf_path, cancelled, [job](platform::HResultError e) { job->store_failure(std::move(e)); });
      });
  manager_ = platform::make_qt_print_manager(shown, print_dialog_ ? print_dialog_ : platform::qt_print_dialog());
  manager_->add_print_task_requested(handler_);
  // The result may come from the print thread; the job takes it up on the UI thread.
  std::weak_ptr<ExportRun> weak = weak_from_this();
  print_result_->on_delivered([weak](const editor_view::PrintOutcome& outcome) {
    framework::foreground_executor().post([weak, outcome] {
      if (auto self = weak.lock()) self->on_printed(outcome);
    });
  });
  if (!manager_->show_print_ui()) {
    // No task was made: a failure the handler delivered is the print's; else nothing happened.
    auto delivered = print_result_->result();
    end_print();
    if (delivered && !*delivered) return finish(ExportOutcome::failed_raw(delivered->error().message));
    return finish(ExportOutcome::nothing());
  }
}

void ExportRun::on_printed(editor_view::PrintOutcome outcome) {
  end_print();
  if (!outcome) return finish(ExportOutcome::failed_raw(outcome.error().message));
  if (!*outcome) return finish(ExportOutcome::nothing());
  finish(ExportOutcome::completed(LocalizedMessage::make("print.submitted"), notes_));
}

void ExportRun::end_print() {
  if (manager_ && handler_) manager_->remove_print_task_requested(handler_.get());
  manager_.reset();
  handler_.reset();
  folder_.reset();  // the temporary PDF goes with the print
  if (in_.flag) in_.flag->release();
}

void ExportRun::finish(const ExportOutcome& outcome) {
  auto self = shared_from_this();  // the completion drops the slot that holds this job
  progress_watch_.stop();
  // A writer that was handed the flag releases it itself; else the job ends holding it.
  if (in_.flag) in_.flag->release();
  if (context_) finish_export_job(*window_, outcome, document_id_, in_.kind);
}

}  // namespace kova::export_flow
