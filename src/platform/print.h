// The system print task, shaped after the desktop print manager the design calls for: the print
// flow registers a task-requested delegate with the window's manager; when the print dialog needs
// a task the manager calls it, the delegate creates the task (a title and a source-requested
// callback that supplies the pages), sets its options and listens for its completion. Delegates
// may be called on any thread and are held shared; the last holder frees them.
//
//   auto manager = platform::make_qt_print_manager(window);
//   manager->add_print_task_requested(requested);   // the print flow's delegate
//   manager->show_print_ui();                       // opens the dialog and returns; the task's
//                                                   // Completed follows, from the print thread
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

class QPrinter;
class QWidget;

namespace kova::platform {

using HResult = int32_t;
inline constexpr HResult kSOk = 0;
inline constexpr HResult kENoInterface = static_cast<HResult>(0x80004002);
inline constexpr HResult kEPointer = static_cast<HResult>(0x80004003);
inline constexpr HResult kEAbort = static_cast<HResult>(0x80004004);
inline constexpr HResult kEFail = static_cast<HResult>(0x80004005);
inline constexpr HResult kEInvalidArg = static_cast<HResult>(0x80070057);

// A failed call of the print system: its code and message.
struct HResultError {
  HResult code = kEFail;
  std::string message;

  // The code with the system's description of it.
  static HResultError from_code(HResult code);
  bool operator==(const HResultError&) const = default;
};

template <class T>
using PrintResult = BasicResult<T, HResultError>;

// Identifiers of the dialog's options, as the task's displayed-options list holds them.
namespace standard_print_task_options {
inline constexpr std::string_view kMediaSize = "PageMediaSize";
inline constexpr std::string_view kCustomPageRanges = "CustomPageRanges";
}  // namespace standard_print_task_options

struct PageRangeOptions {
  bool allow_all_pages = true;
  bool allow_current_page = false;
  bool allow_custom_set_of_pages = false;
};

struct PrintTaskOptions {
  PageRangeOptions page_range_options;
  std::vector<std::string> displayed_options;
};

enum class PrintTaskCompletion : uint8_t { Abandoned = 0, Canceled = 1, Failed = 2, Submitted = 3 };

// The pages of a print task. `print` draws the chosen pages onto the printer, on the print
// thread; false when the rendering failed (the source keeps why).
class PrintDocumentSource {
 public:
  virtual ~PrintDocumentSource() = default;
  virtual bool print(QPrinter& printer) = 0;
};
using PrintSourceRequested = std::function<std::shared_ptr<PrintDocumentSource>()>;

class PrintTask;
class PrintManager;

class PrintTaskCompletedArgs {
 public:
  virtual ~PrintTaskCompletedArgs() = default;
  virtual PrintResult<PrintTaskCompletion> completion() const = 0;
};

class PrintTaskCompletedDelegate {
 public:
  virtual ~PrintTaskCompletedDelegate() = default;
  virtual HResult invoke(PrintTask* sender, const PrintTaskCompletedArgs* args) = 0;
};

class PrintTask {
 public:
  virtual ~PrintTask() = default;
  virtual PrintResult<void> add_completed(std::shared_ptr<PrintTaskCompletedDelegate> handler) = 0;
  // The options the dialog opens with; valid while the task lives.
  virtual PrintResult<PrintTaskOptions*> options() = 0;
};

class PrintTaskRequest {
 public:
  virtual ~PrintTaskRequest() = default;
  // A success may still hold no task.
  virtual PrintResult<std::shared_ptr<PrintTask>> create_print_task(const std::string& title,
                                                                     PrintSourceRequested source) = 0;
};

class PrintTaskRequestedArgs {
 public:
  virtual ~PrintTaskRequestedArgs() = default;
  virtual PrintResult<PrintTaskRequest*> request() = 0;
};

class PrintTaskRequestedDelegate {
 public:
  virtual ~PrintTaskRequestedDelegate() = default;
  virtual HResult invoke(PrintManager* sender, PrintTaskRequestedArgs* args) = 0;
};

class PrintManager {
 public:
  virtual ~PrintManager() = default;
  virtual void add_print_task_requested(std::shared_ptr<PrintTaskRequestedDelegate> handler) = 0;
  virtual void remove_print_task_requested(const PrintTaskRequestedDelegate* handler) = 0;
  // Asks the delegates for a task; when one was made, opens the dialog and returns true at once.
  // A dismissed dialog completes the task as Canceled; an accepted one prints on a thread of the
  // manager's, which completes the task. False when no task was made. UI thread. Dropping the
  // manager closes an open dialog unanswered and waits for a running print thread.
  virtual bool show_print_ui() = 0;
};

// The dialog step, replaceable in tests: opens the dialog onto `printer` without waiting and
// answers once on the UI thread, true when the user chose to print.
class PrintDialogBackend {
 public:
  virtual ~PrintDialogBackend() = default;
  virtual void open(std::shared_ptr<QPrinter> printer, const PrintTaskOptions& options, QWidget* parent,
                    std::function<void(bool accepted)> answer) = 0;
  // Closes a dialog still open; its answer never comes.
  virtual void close() {}
};
// Qt's print dialog (needs a QApplication).
std::shared_ptr<PrintDialogBackend> qt_print_dialog();

// The print manager of a window over Qt printing.
std::unique_ptr<PrintManager> make_qt_print_manager(QWidget* window,
                                                    std::shared_ptr<PrintDialogBackend> dialog = qt_print_dialog());

}  // namespace kova::platform
