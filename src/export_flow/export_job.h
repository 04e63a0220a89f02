// One export or print of a window: the application-wide flag that lets one job write at a time,
// the window's slot that holds the running job, the job's body and its two steps on the UI
// thread (the start check and the completion), and the two background bodies. The window is
// an `ExportHost`: its slot, its tabs and its notices, beside the window's services.
//
//   if (auto busy = export_flow::claim_export_slot()) refuse(*busy);   // else the caller holds it
//   window.export_slot() = std::make_shared<export_flow::ExportJob>(...);  // dropping it cancels
//   export_flow::finish_export_job(window, outcome, document_id, kind);    // shows one notice
#pragma once

#include <QPointer>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document_export/entry.h"
#include "document_export/snapshot.h"
#include "framework/window_services.h"
#include "i18n/i18n_message.h"

class QWidget;

namespace kova::host {
class DocumentHost;
}

namespace kova::export_flow {

struct ExportJob;

// What an export or print asks of the window it runs in, beyond its services.
class ExportHost {
 public:
  virtual ~ExportHost() = default;
  virtual framework::WindowServices& services() = 0;
  // The window's slot for its one job.
  virtual std::shared_ptr<ExportJob>& export_slot() = 0;
  // The widget a print dialog belongs to (none: the window is going).
  virtual QWidget* export_window() = 0;
  // Whether a tab of the window still shows `host`.
  virtual bool holds_host(const host::DocumentHost* host) const = 0;
  // A prompt, a close or a dialog holds the window: requests end at once.
  virtual bool export_refused() const = 0;
  // Hands an accepted request to the window's job (the default one or a test's).
  virtual void start_export_job(host::DocumentHost& host, uint8_t kind) = 0;
  // A running job's notice: it stays until the job ends; a newer one replaces its text.
  virtual void set_notice_running(std::string text) { services().notice(framework::Notice::Primary, std::move(text)); }
  // The running notice goes (the job goes on without one, or has ended).
  virtual void end_running_notice() {}
  // A failure of the export: it stays until the user dismisses it.
  virtual void set_notice_failure(std::string text) = 0;
  // The primary and progress notices go, without a new one.
  virtual void clear_primary_notice() = 0;
};

inline constexpr uint8_t kPrintKind = 255;
inline constexpr const char* kPrintFolderPrefix = "kova-print-";
inline constexpr const char* kUntitled = "未命名";

// HTML, PDF and Word by kind 0, 1, 2; none for printing and unknown kinds.
struct FormatInfo {
  document_export::ExportFormat format;
  const char* name;
  const char* extension;
  const char* chooser_title;  // catalogue keys of the path chooser's title and file-type filter
  const char* chooser_filter;
};
std::optional<FormatInfo> format_of(uint8_t kind);

// The application-wide flag: nothing when it was free and the caller now holds it, else the
// refusal ("export.anotherJob"; the flag stays as it was).
std::optional<LocalizedMessage> claim_export_slot();
bool export_slot_held();

// The caller's claim of the flag, released once: by `release` or by the last holder.
class ExportFlagHold {
 public:
  ExportFlagHold() = default;
  ~ExportFlagHold() { release(); }
  ExportFlagHold(const ExportFlagHold&) = delete;
  ExportFlagHold& operator=(const ExportFlagHold&) = delete;
  void release();

 private:
  std::atomic<bool> released_{false};
};

struct ExportOutcome {
  enum class Kind : uint8_t { Completed, Failed, Nothing };
  Kind kind = Kind::Nothing;
  LocalizedMessage message = LocalizedMessage::make("app.raw");
  std::vector<std::string> notes;  // catalogue keys, shown in the interface language

  static ExportOutcome completed(LocalizedMessage m, std::vector<std::string> notes = {});
  static ExportOutcome failed(LocalizedMessage m);
  static ExportOutcome failed_raw(std::string text);
  static ExportOutcome nothing() { return {}; }
};

// The folder of a print's temporary PDF, deleted with its last holder.
class PrintFolder {
 public:
  explicit PrintFolder(std::filesystem::path path) : path_(std::move(path)) {}
  ~PrintFolder();
  PrintFolder(const PrintFolder&) = delete;
  PrintFolder& operator=(const PrintFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path pdf() const { return path_ / "document.pdf"; }

 private:
  std::filesystem::path path_;
};

// A new "kova-print-XXXXXX" folder (mode 0700) in `parent`, or the system's error text.
Expected<std::shared_ptr<PrintFolder>> make_print_folder(const std::filesystem::path& parent);
// The system temporary folder.
std::filesystem::path temporary_folder();

struct JobInput {
  uint8_t kind = 0;
  std::filesystem::path target;  // exports
  std::shared_ptr<document_export::ExportSnapshot> snapshot;
  std::shared_ptr<std::atomic<bool>> cancelled;
  std::shared_ptr<document_export::ExportProgress> progress = std::make_shared<document_export::ExportProgress>(0);
  document_export::ExportRequest request;
  std::string title;
  std::shared_ptr<ExportFlagHold> flag;
};

// The export body (background): writes the target and releases the flag when the writer returns.
ExportOutcome run_export(const JobInput& input);

// The print body (background): writes "document.pdf" into a new print folder under `parent` and
// counts its pages. Success keeps the flag held for the print; failure removes the folder,
// releases the flag and gives the error text.
struct PrintPdf {
  std::shared_ptr<PrintFolder> folder;
  std::vector<std::string> notes;
};
KeyedExpected<PrintPdf> write_print_pdf(const JobInput& input, const std::filesystem::path& parent);

class ExportRun;

// The workspace's slot while a job runs. Dropping it cancels the job: the cancel flag is set,
// the snapshot handed back to the session (a failure goes to standard error) and the body dropped.
struct ExportJob {
  ExportJob(std::shared_ptr<ExportRun> task, host::DocumentHost* host, std::string document_id,
            std::shared_ptr<document_export::ExportSnapshot> snapshot, std::shared_ptr<std::atomic<bool>> cancelled);
  ~ExportJob();
  ExportJob(const ExportJob&) = delete;
  ExportJob& operator=(const ExportJob&) = delete;

  std::shared_ptr<ExportRun> task;
  QPointer<host::DocumentHost> host;
  std::string document_id;
  std::shared_ptr<document_export::ExportSnapshot> snapshot;
  document_export::ExportSnapshotGuard guard;
};

// The start check: yes when the slot holds this document's job, its host still has a tab and the
// document's path is the one of the snapshot; then the running notice shows.
bool confirm_export_start(ExportHost& window, const std::string& document_id,
                          const document_export::ExportSnapshot& snapshot, uint8_t kind);
// The completion: drops the slot and shows the outcome, unless the job is no longer the slot's.
void finish_export_job(ExportHost& window, const ExportOutcome& outcome, const std::string& document_id,
                       uint8_t kind);

// The running notice of a job of `kind` that is `thousandths` through its document: the start
// text alone at 0, then with the share in whole percent.
std::string running_notice_text(uint8_t kind, uint32_t thousandths);

// A message rendered in the interface language, as the notice slots hold it.
std::string notice_text(const LocalizedMessage& message);

}  // namespace kova::export_flow
