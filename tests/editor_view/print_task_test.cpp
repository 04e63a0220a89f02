// The print task handlers over a scripted print system (every call can fail), the one-shot
// result slot across threads, and the whole print road over Qt printing with a fake dialog.
#include <QPainter>
#include <QPrinter>
#include <gtest/gtest.h>

#include <thread>

#include "editor_view/print_task.h"
#include "temp_dir.h"

namespace kova::editor_view {
namespace {

using platform::HResult;
using platform::HResultError;
using platform::PrintTaskCompletion;

// Each optional, when set, makes its call return that error; otherwise the task keeps the handler
// it is given and exposes its own options, so a test can look at both after the handler under test
// has run.
struct ScriptedPrintTask final : platform::PrintTask {
  std::vector<std::shared_ptr<platform::PrintTaskCompletedDelegate>> completed;
  platform::PrintTaskOptions options_held;
  std::optional<HResultError> fail_add, fail_options;

  platform::PrintResult<void> add_completed(std::shared_ptr<platform::PrintTaskCompletedDelegate> h) override {
    if (fail_add) return *fail_add;
    completed.push_back(std::move(h));
    return {};
  }
  platform::PrintResult<platform::PrintTaskOptions*> options() override {
    if (fail_options) return *fail_options;
    // The pointer goes to the member itself, so what the handler changes lands in options_held,
    // where the checks read it. It is valid only while this task lives.
    return &options_held;
  }
};

// Plays both the event arguments and the request they lead to: request() answers with this same
// object, so one local variable serves a whole invoke.
struct ScriptedPrintRequest final : platform::PrintTaskRequest, platform::PrintTaskRequestedArgs {
  std::shared_ptr<ScriptedPrintTask> task = std::make_shared<ScriptedPrintTask>();
  std::optional<HResultError> fail_request, fail_create;
  // Makes creation succeed with a null task, a different case from fail_create, which returns an
  // error.
  bool no_task = false;
  int creates = 0;
  std::string title;
  platform::PrintSourceRequested source;

  platform::PrintResult<platform::PrintTaskRequest*> request() override {
    if (fail_request) return *fail_request;
    return static_cast<platform::PrintTaskRequest*>(this);
  }
  platform::PrintResult<std::shared_ptr<platform::PrintTask>> create_print_task(
      const std::string& t, platform::PrintSourceRequested s) override {
    // Counted before the failure check, so a refused creation counts too and zero means the call
    // was never reached.
    ++creates;
    if (fail_create) return *fail_create;
    title = t;
    source = std::move(s);
    return no_task ? nullptr : std::shared_ptr<platform::PrintTask>(task);
  }
};

// Holds either a completion state or the error met when reading it, and hands back a copy of that
// on each call.
struct ScriptedCompletion final : platform::PrintTaskCompletedArgs {
  platform::PrintResult<PrintTaskCompletion> state;
  explicit ScriptedCompletion(platform::PrintResult<PrintTaskCompletion> s) : state(std::move(s)) {}
  platform::PrintResult<PrintTaskCompletion> completion() const override { return state; }
};

struct PrintPages final : platform::PrintDocumentSource {
  std::shared_ptr<PrintJobState> job;  // stores the rendering's failure when set
  // With a job set, the reason is stored there before returning false, because the bool alone
  // cannot carry it; the printer is then left untouched. Otherwise two pages are drawn, and the
  // result of end() decides success.
  bool print(QPrinter& printer) override {
    if (job) {
      job->store_failure({static_cast<HResult>(0x80070070), "磁盘空间不足。"});
      return false;
    }
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    painter.drawText(100, 100, "page 1");
    printer.newPage();
    painter.drawText(100, 100, "page 2");
    return painter.end();
  }
};

// Flattens the nested result into one comparable string: an empty optional is "none", an error is
// its code and message, and a value is one of the two printed texts. The cast keeps codes with the
// top bit set positive, so 0x80070070 reads as 2147942512.
std::string describe_outcome(const std::optional<PrintOutcome>& o) {
  if (!o) return "none";
  if (!*o) return std::to_string(static_cast<uint32_t>(o->error().code)) + " " + o->error().message;
  return **o ? "printed" : "not printed";
}

// Builds the expected text through the same formatter as the actual one, so the two can differ
// only in code or message.
std::string as_failure(HResult code, const std::string& message) {
  return describe_outcome(PrintOutcome(HResultError{code, message}));
}

// Each failing row breaks one step. The handler answers the caller with the code of the cause,
// while the slot receives kEFail with the prefix and the cause's message; a refused creation, for
// example, answers 0x80070005 but delivers kEFail.
TEST(PrintTaskRequested, CreatesTheTaskOrDeliversItsFailure) {
  const HResultError denied{static_cast<HResult>(0x80070005), "拒绝访问。"};
  const std::string prefix = "创建系统打印任务失败：";
  struct Case {
    const char* name;
    std::function<void(ScriptedPrintRequest&, PrintJobState&)> setup;
    bool no_args;
    HResult answer;
    std::string delivered;
  } cases[] = {
      {"created", {}, false, platform::kSOk, "none"},
      {"cancelled before the dialog asks", [](auto&, auto& job) { job.cancel(); }, false, platform::kEAbort,
       as_failure(platform::kEFail, prefix + "操作已中止")},
      {"no arguments", {}, true, platform::kEPointer, as_failure(platform::kEFail, prefix + "无效指针")},
      {"request unreadable", [&](auto& r, auto&) { r.fail_request = denied; }, false, denied.code,
       as_failure(platform::kEFail, prefix + denied.message)},
      {"creation refused", [&](auto& r, auto&) { r.fail_create = denied; }, false, denied.code,
       as_failure(platform::kEFail, prefix + denied.message)},
      {"created without a task", [](auto& r, auto&) { r.no_task = true; }, false, platform::kEPointer,
       as_failure(platform::kEFail, prefix + "无效指针")},
      {"completion not registered", [&](auto& r, auto&) { r.task->fail_add = denied; }, false, denied.code,
       as_failure(platform::kEFail, prefix + denied.message)},
      {"options unreadable", [&](auto& r, auto&) { r.task->fail_options = denied; }, false, denied.code,
       as_failure(platform::kEFail, prefix + denied.message)},
  };
  for (const auto& c : cases) {
    auto job = std::make_shared<PrintJobState>();
    auto slot = std::make_shared<PrintResultSlot>();
    auto pages = std::make_shared<PrintPages>();
    PrintTaskRequestedHandler handler(job, slot, "notes.md", [pages] { return pages; });
    ScriptedPrintRequest request;
    // Only one flag starts true while the checks below expect two, so a handler that leaves the
    // flags alone fails.
    request.task->options_held.page_range_options = {false, true, false};
    // The rows "created" and "no arguments" have an empty function, and calling that would throw.
    if (c.setup) c.setup(request, *job);
    EXPECT_EQ(handler.invoke(nullptr, c.no_args ? nullptr : &request), c.answer) << c.name;
    EXPECT_EQ(describe_outcome(slot->result()), c.delivered) << c.name;
    if (job->cancelled()) {
      EXPECT_EQ(request.creates, 0) << c.name;
    }
    // Rows that fail stop here, since title, source and options are checked only for a task that
    // was fully set up.
    if (c.answer != platform::kSOk) continue;
    EXPECT_EQ(request.title, "notes.md");
    // Calls the stored source as the print system would, and expects the very same pages object,
    // not an equal one.
    EXPECT_EQ(request.source(), pages);
    EXPECT_EQ(request.task->completed.size(), 1u);
    const auto& o = request.task->options_held;
    EXPECT_TRUE(o.page_range_options.allow_all_pages);
    EXPECT_FALSE(o.page_range_options.allow_current_page);
    EXPECT_TRUE(o.page_range_options.allow_custom_set_of_pages);
    EXPECT_EQ(o.displayed_options, (std::vector<std::string>{"PageMediaSize", "CustomPageRanges"}));
  }
  // Identifiers the dialog already shows are not added twice.
  auto slot = std::make_shared<PrintResultSlot>();
  PrintTaskRequestedHandler handler(std::make_shared<PrintJobState>(), slot, "t", {});
  ScriptedPrintRequest request;
  // One of the two identifiers is already present, so only PageMediaSize is appended and the
  // existing order stays.
  request.task->options_held.displayed_options = {"Copies", "CustomPageRanges"};
  ASSERT_EQ(handler.invoke(nullptr, &request), platform::kSOk);
  EXPECT_EQ(request.task->options_held.displayed_options,
            (std::vector<std::string>{"Copies", "CustomPageRanges", "PageMediaSize"}));
}

// The handler answers kSOk in every row, even for errors, which travel through the slot alone. A
// failure stored in the job counts only when the state is Failed: the abandoned and submitted rows
// store one as well, and it must not show.
TEST(PrintTaskCompleted, MapsHowTheTaskEnded) {
  const HResultError stored{static_cast<HResult>(0x80070070), "磁盘空间不足。"};
  const HResultError unreadable{static_cast<HResult>(0x8000000E), "在意外的时间调用了方法。"};
  struct Case {
    const char* name;
    std::optional<platform::PrintResult<PrintTaskCompletion>> state;  // none: no arguments
    bool failure_stored;
    std::string delivered;
  } cases[] = {
      {"abandoned", PrintTaskCompletion::Abandoned, true, "not printed"},
      {"canceled", PrintTaskCompletion::Canceled, false, "not printed"},
      {"submitted", PrintTaskCompletion::Submitted, true, "printed"},
      {"failed after the rendering stored why", PrintTaskCompletion::Failed, true,
       as_failure(stored.code, stored.message)},
      {"failed", PrintTaskCompletion::Failed, false, as_failure(platform::kEFail, "Windows 未能完成打印任务")},
      {"state unreadable", unreadable, false, as_failure(unreadable.code, unreadable.message)},
      {"no arguments", std::nullopt, false, as_failure(platform::kEPointer, "无效指针")},
  };
  for (const auto& c : cases) {
    auto job = std::make_shared<PrintJobState>();
    if (c.failure_stored) job->store_failure(stored);
    auto slot = std::make_shared<PrintResultSlot>();
    PrintTaskCompletedHandler handler(job, slot);
    // Stays empty for the row without arguments, which then passes a null pointer.
    std::optional<ScriptedCompletion> args;
    if (c.state) args.emplace(*c.state);
    EXPECT_EQ(handler.invoke(nullptr, args ? &*args : nullptr), platform::kSOk) << c.name;
    EXPECT_EQ(describe_outcome(slot->result()), c.delivered) << c.name;
  }
}

TEST(PrintResultSlot, FirstResultWinsAcrossThreadsAndWakesTheWaiter) {
  auto job = std::make_shared<PrintJobState>();
  auto slot = std::make_shared<PrintResultSlot>();
  PrintTaskCompletedHandler handler(job, slot);
  const ScriptedCompletion canceled(PrintTaskCompletion::Canceled), submitted(PrintTaskCompletion::Submitted);
  handler.invoke(nullptr, &canceled);
  handler.invoke(nullptr, &submitted);  // a second completion changes nothing
  EXPECT_EQ(describe_outcome(slot->result()), "not printed");

  // A cancelled job stops the waiting print flow through the requested handler's failure.
  auto waiting = std::make_shared<PrintResultSlot>();
  // Written by the flow thread and read only after its join, so it needs no lock.
  std::optional<PrintOutcome> woke;
  // The wait may begin before or after the delivery; the test holds in either order because a
  // delivered result stays in the slot.
  std::thread flow([&] { woke = waiting->wait(); });
  auto cancelled = std::make_shared<PrintJobState>();
  cancelled->cancel();
  ScriptedPrintRequest request;
  PrintTaskRequestedHandler requested(cancelled, waiting, "t", {});
  std::thread dialog([&] { requested.invoke(nullptr, &request); });
  dialog.join();
  flow.join();
  EXPECT_EQ(describe_outcome(woke), as_failure(platform::kEFail, "创建系统打印任务失败：操作已中止"));

  // Many deliveries at once: exactly one is kept, and it is the one the waiter sees.
  PrintResultSlot race;
  // Minus one means that no delivery was accepted; each thread sends its own index as the error
  // code, so the code names the winner.
  std::atomic<int> kept{-1};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&race, &kept, i] {
      if (race.deliver(HResultError{i, "r"})) kept = i;
    });
  // Can return before the winning thread has written kept, so kept is compared only after all the
  // joins.
  const PrintOutcome seen = race.wait();
  for (auto& t : threads) t.join();
  ASSERT_GE(kept.load(), 0);
  EXPECT_EQ(seen.error().code, kept.load());
}

// Answers at once from inside open() instead of waiting for a user, and turns the printer to a PDF
// file so that no real device is needed.
struct FakePrintDialog final : platform::PrintDialogBackend {
  bool accept = true;
  std::filesystem::path output;
  int shown = 0;
  platform::PrintTaskOptions seen;
  QString doc_name;
  void open(std::shared_ptr<QPrinter> printer, const platform::PrintTaskOptions& options, QWidget*,
            std::function<void(bool)> answer) override {
    ++shown;
    seen = options;
    doc_name = printer->docName();
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QString::fromStdString(output.string()));
    // Comes last because accepting lets printing start, and the output format and file name must
    // be set by then.
    answer(accept);
  }
};

TEST(PrintOverQt, DialogOutcomesReachTheResultSlot) {
  test::TempDir dir;
  struct Case {
    const char* name;
    bool cancel_first;
    bool accept;
    bool pages_fail;
    int shown;
    std::string delivered;
  } cases[] = {
      {"printed", false, true, false, 1, "printed"},
      {"dialog closed", false, false, false, 1, "not printed"},
      {"pages failed", false, true, true, 1, as_failure(static_cast<HResult>(0x80070070), "磁盘空间不足。")},
      {"cancelled", true, true, false, 0, as_failure(platform::kEFail, "创建系统打印任务失败：操作已中止")},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto dialog = std::make_shared<FakePrintDialog>();
    dialog->accept = c.accept;
    // A separate file for each row, out0.pdf to out3.pdf, so the existence check cannot be met by
    // an earlier row's output.
    dialog->output = dir / ("out" + std::to_string(n++) + ".pdf");
    auto manager = platform::make_qt_print_manager(nullptr, dialog);
    auto job = std::make_shared<PrintJobState>();
    if (c.cancel_first) job->cancel();
    auto slot = std::make_shared<PrintResultSlot>();
    auto pages = std::make_shared<PrintPages>();
    // Sharing the job lets the failure stored while printing reach the slot with its own code and
    // message.
    if (c.pages_fail) pages->job = job;
    manager->add_print_task_requested(
        std::make_shared<PrintTaskRequestedHandler>(job, slot, "notes.md", [pages] { return pages; }));
    // False only when the task could not be requested; a dialog that the user closes still counts
    // as shown.
    EXPECT_EQ(manager->show_print_ui(), !c.cancel_first) << c.name;
    EXPECT_EQ(dialog->shown, c.shown) << c.name;
    (void)slot->wait();  // an accepted dialog prints on the manager's thread
    EXPECT_EQ(describe_outcome(slot->result()), c.delivered) << c.name;
    // The last holder of each handler frees it and what it holds.
    manager.reset();
    // With the manager gone, only the local pointer may remain; a higher count would mean that a
    // handler is still held somewhere.
    EXPECT_EQ(slot.use_count(), 1) << c.name;
    // The cancelled row never opened the dialog, so doc_name and seen were not filled in.
    if (c.shown == 0) continue;
    EXPECT_EQ(dialog->doc_name, "notes.md") << c.name;
    EXPECT_TRUE(dialog->seen.page_range_options.allow_custom_set_of_pages) << c.name;
    EXPECT_FALSE(dialog->seen.page_range_options.allow_current_page) << c.name;
    if (c.delivered == "printed") {
      ASSERT_TRUE(std::filesystem::exists(dialog->output));
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(test::read_file(dialog->output).rfind("%PDF", 0), 0u);
    }
  }
}

}  // namespace
}  // namespace kova::editor_view
