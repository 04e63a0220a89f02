// The body of an export or print job. It lives in the workspace's slot; every step that comes
// back to the UI thread finds it through a weak handle, so a job dropped by a cancel or a closed
// tab simply stops. A print awaits its dialog and its pages without blocking the UI thread: the
// dialog is window-modal and the pages are drawn on the print manager's thread.
#include "export_flow/export_job.h"

#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "app/atomic_file.h"
#include "document_export/export_texts.h"
#include "document_host/document_host.h"
#include "editor_view/print_task.h"
#include "framework/executor.h"
#include "framework/task.h"
#include "i18n/interface_texts.h"
#include "platform/print.h"
#include "platform/save_dialog.h"
#include "platform/sys_error.h"
#include "print_page/pdf_print_source.h"
#include "export_flow/export_run.h"

namespace kova::export_flow {

namespace de = document_export;
namespace fs = std::filesystem;

namespace {

// One byte for the whole process: 0 is free, 1 is held. Only ExportFlagHold::release sets it back
// to 0.
std::atomic<uint8_t> export_flag_byte{0};

}  // namespace

// kPrintKind (255) has no entry and gets nullopt, which the notice code below reads as a print.
// Any other unknown kind is therefore worded as a print too.
std::optional<FormatInfo> format_of(uint8_t kind) {
  switch (kind) {
    case 0: return FormatInfo{de::ExportFormat::Html, "HTML", "html", "export.chooser.html", "export.filter.html"};
    case 1: return FormatInfo{de::ExportFormat::Pdf, "PDF", "pdf", "export.chooser.pdf", "export.filter.pdf"};
    case 2: return FormatInfo{de::ExportFormat::Word, "Word", "docx", "export.chooser.word", "export.filter.word"};
    default: return std::nullopt;
  }
}

// An empty result means success. The exchange tests and sets the byte in one step, so of two
// callers racing for a free flag one wins and the other gets the refusal. The winner needs an
// ExportFlagHold, or the flag stays taken until the process ends.
std::optional<LocalizedMessage> claim_export_slot() {
  uint8_t expected = 0;
  if (export_flag_byte.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) return std::nullopt;
  return LocalizedMessage::make("export.anotherJob");
}

// The answer can be outdated as soon as it is returned; whoever wants to start a job has to go
// through claim_export_slot.
bool export_slot_held() { return export_flag_byte.load(std::memory_order_acquire) != 0; }

// The exchange lets the first call alone clear the byte. Without it, a hold released after its
// export and destroyed later would clear the flag a second time, possibly while another job had
// already claimed it.
void ExportFlagHold::release() {
  if (!released_.exchange(true)) export_flag_byte.store(0, std::memory_order_release);
}

ExportOutcome ExportOutcome::completed(LocalizedMessage m, std::vector<std::string> notes) {
  ExportOutcome o;
  o.kind = Kind::Completed;
  o.message = std::move(m);
  o.notes = std::move(notes);
  return o;
}

ExportOutcome ExportOutcome::failed(LocalizedMessage m) {
  ExportOutcome o;
  o.kind = Kind::Failed;
  o.message = std::move(m);
  return o;
}

ExportOutcome ExportOutcome::failed_raw(std::string text) {
  return failed(LocalizedMessage::make("app.raw").with_arg("value", std::move(text)));
}

// The error code overload keeps a failed removal from throwing out of the destructor; such a
// folder stays on disk without a report.
PrintFolder::~PrintFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

fs::path temporary_folder() {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : dir;
}

Expected<std::shared_ptr<PrintFolder>> make_print_folder(const fs::path& parent) {
  // mkdtemp replaces the six X characters inside this buffer, so it must be a writable string, and
  // after the call it holds the path of the folder that was created.
  std::string pattern = (parent / (std::string(kPrintFolderPrefix) + "XXXXXX")).string();
  // mkdtemp picks the six characters and creates the folder with mode 0700.
  if (!::mkdtemp(pattern.data())) return Expected<std::shared_ptr<PrintFolder>>::fail(platform::SysError::from_errno(errno).message);
  return std::make_shared<PrintFolder>(fs::path(pattern));
}

namespace {

// Copies the notes into owned strings, so the outcome does not depend on the pointers it was built
// from.
std::vector<std::string> export_note_texts(const de::ExportNotes& notes) {
  std::vector<std::string> out;
  out.reserve(notes.size());
  for (const char* n : notes) out.emplace_back(n);
  return out;
}

}  // namespace

ExportOutcome run_export(const JobInput& in) {
  const auto format = format_of(in.kind);
  // A print has no format and would fail here; its body is write_print_pdf. Even this early return
  // releases the flag, so the next job need not wait for the last holder of the input to go.
  if (!format) {
    if (in.flag) in.flag->release();
    return ExportOutcome::failed(LocalizedMessage::make("editWindow.stale"));
  }
  auto notes =
      de::export_to_path(format->format, in.snapshot, in.target, in.title, in.request, in.cancelled, in.progress.get());
  // Released before the result is examined, so success and failure both free the flag, and another
  // export can claim it before this one's notice is shown.
  if (in.flag) in.flag->release();
  if (!notes) return ExportOutcome::failed(de::export_texts::written_failure(std::move(notes).error(), in.target));
  return ExportOutcome::completed(LocalizedMessage::make("export.complete")
                                      .with_str_arg("format", format->name)
                                      .with_path_arg("path", in.target),
                                  export_note_texts(*notes));
}

KeyedExpected<PrintPdf> write_print_pdf(const JobInput& in, const fs::path& parent) {
  // Each failure leaves through this helper, which frees the flag. The successful return does not
  // use it, so the flag stays with in.flag while the print goes on.
  auto fail = [&](LocalizedMessage why) {
    if (in.flag) in.flag->release();
    return KeyedExpected<PrintPdf>(std::move(why));
  };
  auto folder = make_print_folder(parent);
  if (!folder) return fail(LocalizedMessage::raw(folder.message()));
  auto notes = de::export_to_path(de::ExportFormat::Pdf, in.snapshot, (*folder)->pdf(), in.title, in.request,
                                  in.cancelled, in.progress.get());
  if (!notes) return fail(std::move(notes).error());  // the folder goes with its last holder, here
  // The page count is read here, off the UI thread; a PDF without pages ends the print.
  if (auto pages = print_page::pdf_page_count((*folder)->pdf()); !pages)
    return fail(LocalizedMessage::raw(pages.error().message));
  // Moving the folder into the result keeps the PDF on disk for as long as the caller holds the
  // result or a copy of its folder pointer.
  return PrintPdf{std::move(*folder), export_note_texts(*notes)};
}

// Members are initialised in the order of their declaration, so snapshot copies the parameter
// before guard moves from it. Declaring guard ahead of snapshot would leave the job's own snapshot
// pointer empty.
ExportJob::ExportJob(std::shared_ptr<ExportRun> task, host::DocumentHost* host, std::string document_id,
                     std::shared_ptr<de::ExportSnapshot> snapshot, std::shared_ptr<std::atomic<bool>> cancelled)
    : task(std::move(task)),
      host(host),
      document_id(std::move(document_id)),
      snapshot(snapshot),
      guard(std::move(snapshot), std::move(cancelled)) {}

// The guard goes first so that the cancel flag is already set when the job lets go of the body.
ExportJob::~ExportJob() {
  guard.reset();  // sets the cancel flag and hands the snapshot back
  host.clear();
  snapshot.reset();
  task.reset();  // ends the body
}

std::string notice_text(const LocalizedMessage& message) {
  return i18n_message::render(message, i18n::interface_language());
}

bool confirm_export_start(ExportHost& window, const std::string& document_id,
                          const de::ExportSnapshot& snapshot, uint8_t kind) {
  const auto& slot = window.export_slot();
  // The slot may have been emptied or given to another document since the request, and the host
  // pointer turns null when its object is destroyed, so each is tested before the host is used.
  if (!slot || slot->document_id != document_id || !slot->host || !window.holds_host(slot->host.data())) {
    return false;
  }
  std::optional<fs::path> now;
  if (slot->host->status().path) now = fs::path(*slot->host->status().path);
  if (now != snapshot.source_path) return false;
  window.set_notice_running(running_notice_text(kind, 0));
  return true;
}

std::string running_notice_text(uint8_t kind, uint32_t thousandths) {
  const auto format = format_of(kind);
  // The division rounds down: 457 thousandths show as 45 percent, and anything below 10 still
  // gives the start text.
  const uint32_t percent = std::min<uint32_t>(thousandths, de::kProgressDone) / 10;
  if (percent == 0) {
    return notice_text(format ? LocalizedMessage::make("export.running").with_str_arg("format", format->name)
                              : LocalizedMessage::make("print.preparing"));
  }
  return notice_text(format ? LocalizedMessage::make("export.progress")
                                  .with_str_arg("format", format->name)
                                  .with_str_arg("percent", std::to_string(percent))
                            : LocalizedMessage::make("print.progress").with_str_arg("percent", std::to_string(percent)));
}

void finish_export_job(ExportHost& window, const ExportOutcome& outcome, const std::string& document_id,
                       uint8_t kind) {
  auto& slot = window.export_slot();
  // A late completion must not drop another document's job or cover its notice, so it ends here
  // without even a redraw.
  if (!slot || slot->document_id != document_id) return;  // cancelled or replaced meanwhile
  // The slot is emptied before the job is let go, so code reached from the job's destructor finds
  // no job in the window. The outcome is read after that point and must therefore not be owned by
  // the job.
  auto job = std::move(slot);
  slot.reset();
  job.reset();
  const auto format = format_of(kind);
  switch (outcome.kind) {
    case ExportOutcome::Kind::Failed: {
      // The inner error is rendered to text first, because it becomes an argument of the
      // surrounding failure message.
      const std::string error = de::export_texts::failure_text(i18n::interface_language(), outcome.message);
      window.set_notice_failure(notice_text(
          format ? LocalizedMessage::make("export.failed").with_str_arg("format", format->name).with_arg("error", error)
                 : LocalizedMessage::make("print.failed").with_arg("error", error)));
      break;
    }
    // An export that ends with nothing leaves the notices as they are; only the print case clears
    // the primary one.
    case ExportOutcome::Kind::Nothing:
      if (!format) {
        // The preparing notice goes; the toast that shows it fades on its own.
        window.clear_primary_notice();
      }
      break;
    case ExportOutcome::Kind::Completed: {
      std::string text = notice_text(outcome.message);
      if (outcome.notes.empty()) {
        window.services().notice(framework::Notice::Primary, std::move(text));
      } else {
        // Notes are catalogue keys, translated here and appended one to a line. A result with
        // notes goes to the secondary notice instead of the primary one.
        for (const auto& note : outcome.notes)
          text += "\n" + std::string(i18n::app_text(i18n::interface_language(), note));
        window.services().notice(framework::Notice::Secondary, std::move(text));
      }
      break;
    }
  }
  window.services().redraw();
}

}  // namespace kova::export_flow
