/*
 * Runs a print job from request to completion. The manager lets the registered delegates create a
 * task, opens a dialog with that task's options, and on acceptance draws the pages on a separate
 * thread. The outcome reaches the task's completed handlers, on the printing thread once drawing
 * has begun. Handler lists are copied under a lock and called outside it. Task and printer are
 * shared with the callbacks, so they outlive the call that made them.
 */
#include "platform/print.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <QPointer>
#include <QThread>

#include <QPrintDialog>
#include <QPrinter>

namespace kova::platform {

HResultError HResultError::from_code(HResult code) {
  // The system's own descriptions, as a Chinese desktop words them.
  switch (code) {
    case kENoInterface: return {code, "不支持此接口"};
    case kEPointer: return {code, "无效指针"};
    case kEAbort: return {code, "操作已中止"};
    case kEFail: return {code, "未指定的错误"};
    case kEInvalidArg: return {code, "参数错误"};
    default: break;
  }
  char text[32];
  // The cast prints the 32 bits as eight hex digits, so a code of 1 reads "0x00000001".
  std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(code));
  return {code, text};
}

namespace {

class QtPrintDialogBackend final : public PrintDialogBackend {
 public:
  ~QtPrintDialogBackend() override { close(); }
  void open(std::shared_ptr<QPrinter> printer, const PrintTaskOptions& options, QWidget* parent,
            std::function<void(bool)> answer) override {
    // A dialog still open is replaced, and its answer is never called.
    close();
    // Window-modal and opened with open(): no nested event loop runs inside the caller.
    auto* dialog = new QPrintDialog(printer.get(), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    const auto& ranges = options.page_range_options;
    auto shown = [&](std::string_view id) {
      return std::find(options.displayed_options.begin(), options.displayed_options.end(), id) !=
             options.displayed_options.end();
    };
    QAbstractPrintDialog::PrintDialogOptions flags = dialog->options();
    // Custom ranges need both the permission and their entry among the displayed options; the
    // current page needs only the permission. Other flags stay as the dialog set them.
    flags.setFlag(QAbstractPrintDialog::PrintPageRange,
                  ranges.allow_custom_set_of_pages && shown(standard_print_task_options::kCustomPageRanges));
    flags.setFlag(QAbstractPrintDialog::PrintCurrentPage, ranges.allow_current_page);
    dialog->setOptions(flags);
    // The printer lives as long as the dialog that edits it.
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [printer, answer = std::move(answer)](int result) { answer(result == QDialog::Accepted); });
    dialog_ = dialog;
    dialog->open();
  }
  void close() override {
    if (!dialog_) return;
    QPointer<QPrintDialog> dialog = dialog_;
    // Cleared before the delete, so a nested close() finds nothing left to do.
    dialog_.clear();
    if (!dialog) return;
    // Cuts the finished signal first, so that deleting the dialog cannot report an answer.
    QObject::disconnect(dialog.data(), nullptr, nullptr, nullptr);
    delete dialog.data();
  }

 private:
  // Turns null by itself when the dialog is deleted on close or together with its parent, which
  // keeps close() from deleting it twice.
  QPointer<QPrintDialog> dialog_;
};

class QtPrintCompletedArgs final : public PrintTaskCompletedArgs {
 public:
  explicit QtPrintCompletedArgs(PrintTaskCompletion c) : completion_(c) {}
  PrintResult<PrintTaskCompletion> completion() const override { return completion_; }

 private:
  PrintTaskCompletion completion_;
};

class QtPrintTask final : public PrintTask {
 public:
  QtPrintTask(std::string title, PrintSourceRequested source) : title_(std::move(title)), source_(std::move(source)) {}

  PrintResult<void> add_completed(std::shared_ptr<PrintTaskCompletedDelegate> handler) override {
    if (!handler) return HResultError::from_code(kEPointer);
    std::lock_guard lock(mutex_);
    completed_.push_back(std::move(handler));
    return {};
  }
  // The pointer leads into the task and is good only as long as the task lives.
  PrintResult<PrintTaskOptions*> options() override { return &options_; }

  const std::string& title() const { return title_; }
  // Written only by the requested delegates, which have all returned when the dialog opens.
  const PrintTaskOptions& current_options() const { return options_; }
  // Calls the requester's function, which happens on the printing thread and only after the dialog
  // was accepted.
  std::shared_ptr<PrintDocumentSource> source() const { return source_ ? source_() : nullptr; }

  void complete(PrintTaskCompletion state) {
    std::vector<std::shared_ptr<PrintTaskCompletedDelegate>> handlers;
    {
      std::lock_guard lock(mutex_);
      // The copy lets a handler call add_completed() without locking the mutex twice; one added
      // that way misses this round.
      handlers = completed_;
    }
    // Lives on the stack, so handlers must not keep the pointer after they return.
    const QtPrintCompletedArgs args(state);
    for (const auto& h : handlers) h->invoke(this, &args);
  }

 private:
  // Guards completed_ only.
  std::mutex mutex_;
  std::string title_;
  PrintSourceRequested source_;
  PrintTaskOptions options_;
  std::vector<std::shared_ptr<PrintTaskCompletedDelegate>> completed_;
};

// One object plays both parts: the arguments given to the delegates, and the request those
// arguments lead to.
class QtPrintTaskRequest final : public PrintTaskRequest, public PrintTaskRequestedArgs {
 public:
  PrintResult<std::shared_ptr<PrintTask>> create_print_task(const std::string& title,
                                                             PrintSourceRequested source) override {
    std::lock_guard lock(mutex_);
    // One task a request: a later delegate gets the task the first one made.
    if (!task_) task_ = std::make_shared<QtPrintTask>(title, std::move(source));
    return std::shared_ptr<PrintTask>(task_);
  }
  PrintResult<PrintTaskRequest*> request() override { return static_cast<PrintTaskRequest*>(this); }

  std::shared_ptr<QtPrintTask> task() {
    std::lock_guard lock(mutex_);
    return task_;
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<QtPrintTask> task_;
};

class QtPrintManager final : public PrintManager {
 public:
  QtPrintManager(QWidget* window, std::shared_ptr<PrintDialogBackend> dialog)
      : window_(window), dialog_(std::move(dialog)), alive_(std::make_shared<bool>(true)) {}
  ~QtPrintManager() override {
    // Expires the token before anything else, so an answer arriving during the close does not
    // touch this object.
    alive_.reset();
    if (dialog_) dialog_->close();
    // A running QThread must not be destroyed, so this blocks until the pages are drawn and the
    // completed handlers have returned.
    if (printing_) printing_->wait();
  }

  void add_print_task_requested(std::shared_ptr<PrintTaskRequestedDelegate> handler) override {
    if (!handler) return;
    std::lock_guard lock(mutex_);
    requested_.push_back(std::move(handler));
  }
  void remove_print_task_requested(const PrintTaskRequestedDelegate* handler) override {
    std::lock_guard lock(mutex_);
    // Compares by address and removes every entry of that handler; an unknown pointer changes
    // nothing.
    std::erase_if(requested_, [handler](const auto& h) { return h.get() == handler; });
  }

  bool show_print_ui() override {
    std::vector<std::shared_ptr<PrintTaskRequestedDelegate>> handlers;
    {
      std::lock_guard lock(mutex_);
      handlers = requested_;
    }
    // Valid only during the invoke calls below; the task is shared and lives on.
    QtPrintTaskRequest request;
    for (const auto& h : handlers) h->invoke(this, &request);
    const auto task = request.task();
    // False means that no delegate made a task. True says only that there was one; how it ended
    // comes through its completed handlers.
    if (!task) return false;
    if (!dialog_ || printing_) {
      task->complete(PrintTaskCompletion::Abandoned);
      return true;
    }
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(QString::fromStdString(task->title()));
    // The callback holds a bare this pointer, and the weak token tells it whether the manager
    // still exists.
    std::weak_ptr<bool> alive = alive_;
    dialog_->open(printer, task->current_options(), window_, [this, alive, task, printer](bool accepted) {
      if (alive.expired()) return;  // the manager went while the dialog was open
      if (!accepted) {
        task->complete(PrintTaskCompletion::Canceled);
        return;
      }
      // The pages are drawn off the UI thread, which keeps painting meanwhile; a QThread, as
      // Qt's PDF reader needs one.
      printing_.reset(QThread::create([task, printer] {
        const auto source = task->source();
        // A missing source counts as a failure, just like a print() that returns false.
        task->complete(source && source->print(*printer) ? PrintTaskCompletion::Submitted
                                                          : PrintTaskCompletion::Failed);
      }));
      printing_->start();
    });
    return true;
  }

 private:
  QWidget* window_;
  std::shared_ptr<PrintDialogBackend> dialog_;
  std::shared_ptr<bool> alive_;
  // Guards requested_ only.
  std::mutex mutex_;
  std::vector<std::shared_ptr<PrintTaskRequestedDelegate>> requested_;
  std::unique_ptr<QThread> printing_;
};

}  // namespace

std::shared_ptr<PrintDialogBackend> qt_print_dialog() { return std::make_shared<QtPrintDialogBackend>(); }

std::unique_ptr<PrintManager> make_qt_print_manager(QWidget* window, std::shared_ptr<PrintDialogBackend> dialog) {
  return std::make_unique<QtPrintManager>(window, std::move(dialog));
}

}  // namespace kova::platform
