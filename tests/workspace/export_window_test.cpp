// Exports and prints of a real window: the keys, the save dialog's answer, the one job a window
// and a process runs, cancellation when the document goes, the notices, and a print onto a PDF
// printer whose temporary PDF is gone afterwards.
#include <QPageLayout>
#include <QPageRanges>
#include <QPageSize>
#include <QPdfDocument>
#include <QPrinter>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "document_export/snapshot.h"
#include "document_session/rename.h"
#include "editor_window_fixture.h"
#include "i18n/interface_texts.h"
#include "platform/print.h"
#include "platform/save_dialog.h"
#include "platform/sys_error.h"
#include "export_flow/export_job.h"

namespace kova::test {
namespace {

namespace fs = std::filesystem;
namespace ex = export_flow;

// Answers at once with `next`, or keeps the answer for the test to give (`hold`).
class ExportSaveDialog final : public platform::SaveDialog {
 public:
  // The request is recorded before it is answered, so a test can check what was asked even when
  // the answer ends the job at once. Without `hold` the callback runs inside this call, before it
  // returns.
  void prompt(const fs::path& folder, const std::string& name,
              std::function<void(platform::SaveDialogAnswer)> answer) override {
    prompts.emplace_back(folder, name);
    // A held callback stays here after the test calls it, and the next held prompt overwrites it.
    // A test can therefore also answer late, after the job that asked has been cancelled.
    if (hold) held = std::move(answer);
    else answer(next);
  }
  void prompt_titled(const fs::path& folder, const std::string& name, const std::string& title,
                     const std::vector<std::string>& filters,
                     std::function<void(platform::SaveDialogAnswer)> answer) override {
    // Passing on to `prompt` means one titled request adds an entry to both `titles` and
    // `prompts`, and follows the same `hold` rule.
    titles.emplace_back(title, filters);
    prompt(folder, name, std::move(answer));
  }
  std::vector<std::pair<fs::path, std::string>> prompts;
  std::vector<std::pair<std::string, std::vector<std::string>>> titles;
  // Left default-constructed it carries no path, which the tests use as a dismissed dialog.
  platform::SaveDialogAnswer next;
  bool hold = false;
  std::function<void(platform::SaveDialogAnswer)> held;
};

// A PDF printer without margins on A4 at `resolution`, printing `ranges` (none: all).
class ExportPrintDialog final : public platform::PrintDialogBackend {
 public:
  // The printer is set up completely before the answer is given or kept, because printing may
  // start from the callback.
  void open(std::shared_ptr<QPrinter> printer, const platform::PrintTaskOptions&, QWidget*,
            std::function<void(bool)> answer) override {
    ++shown;
    // Qt chooses PDF by itself for a file name ending in .pdf. The format is set explicitly
    // because one test prints to a name ending in .pipe.
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QString::fromStdString(output.string()));
    printer->setResolution(resolution);
    printer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    if (!ranges.isEmpty()) printer->setPageRanges(ranges);
    if (hold) held = std::move(answer);
    else answer(accept);
  }
  // Drops the callback without calling it, so an empty `held` after a held dialog tells a test
  // that it was closed unanswered.
  void close() override { held = nullptr; }
  fs::path output;
  int resolution = 96;
  QPageRanges ranges;
  bool accept = true;
  bool hold = false;
  // Counts openings, so a test can wait for the dialog even when it answers at once and `held` is
  // never filled.
  int shown = 0;
  std::function<void(bool)> held;
};

// Runs `command` through the shell and returns its whole standard output. The exit status is not
// looked at, and a pipe that cannot be opened gives an empty string, so callers judge success by
// the text or by the files produced.
std::string export_run_tool(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// Returns -1 when pdfinfo prints no "Pages:" line, for example because the file is missing, so a
// failed lookup cannot pass for a page count.
int export_pdf_pages(const fs::path& pdf) {
  const std::string info = export_run_tool("pdfinfo '" + pdf.string() + "' 2>/dev/null");
  const auto at = info.find("Pages:");
  // "Pages:" is six characters long, so the number is read from just behind the colon; `stoi`
  // skips the padding spaces and stops at the line end.
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

// Grey pages of `pdf` rendered by pdftoppm at 20 DPI.
std::vector<QImage> export_page_images(const fs::path& pdf, const fs::path& prefix) {
  export_run_tool("pdftoppm -r 20 -gray -png '" + pdf.string() + "' '" + prefix.string() + "'");
  std::vector<QImage> pages;
  // Reads pages from 1 upwards and stops at the first number with no image, or after 99 pages. An
  // empty result means that nothing was rendered.
  for (int i = 1; i < 100; ++i) {
    QImage page;
    // pdftoppm pads the page number to the width of the page count: page 1 is "-1.png" in a 5-page
    // file and "-01.png" in a 12-page one. Each width is tried until one loads; a failed load
    // leaves the image null.
    for (const char* digits : {"%d", "%02d", "%03d"}) {
      char name[16];
      std::snprintf(name, sizeof name, digits, i);
      if (page.load(QString::fromStdString(prefix.string() + "-" + name + ".png"))) break;
    }
    if (page.isNull()) break;
    // One byte per pixel is what `export_image_difference` relies on when it indexes scan lines by
    // x.
    pages.push_back(page.convertToFormat(QImage::Format_Grayscale8));
  }
  return pages;
}

// Mean absolute difference of the grey values, from 0 for equal images to 255. Two 2x1 images with
// the values 10, 20 and 14, 20 give (4 + 0) / 2 = 2. Images of different sizes get 255, the worst
// value, since their pixels cannot be paired.
double export_image_difference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 255;
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) sum += std::abs(int(a.constScanLine(y)[x]) - int(b.constScanLine(y)[x]));
  return sum / (double(a.width()) * a.height());
}

// Names, not full paths, of the entries directly inside `in` that start with the print folder
// prefix; `rfind` with position 0 tests only the start of the name.
std::vector<std::string> export_print_folders(const fs::path& in) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(in))
    if (e.path().filename().string().rfind(ex::kPrintFolderPrefix, 0) == 0) out.push_back(e.path().filename().string());
  return out;
}

TEST(ExportFlag, OneHolderAtATimeAndEveryWayOutFreesIt) {
  // The flag belongs to the process, not to a window, so one left over from an earlier test would
  // make the claims below meaningless.
  ASSERT_FALSE(ex::export_slot_held());
  // An empty result means the claim succeeded; a refusal carries the message to show, as the next
  // line checks.
  EXPECT_FALSE(ex::claim_export_slot());
  EXPECT_EQ(ex::claim_export_slot().value().key(), "export.anotherJob") << "a second claim is refused";
  {
    // Creating a hold does not claim anything: it takes charge of the claim made above and gives
    // it up on `release` or on destruction.
    auto hold = std::make_shared<ex::ExportFlagHold>();
    auto writer_copy = hold;
    writer_copy->release();
    EXPECT_FALSE(ex::export_slot_held()) << "released by the writer";
    // Claims again while the released hold still exists, which sets up the case of an old hold
    // outliving its own claim.
    EXPECT_FALSE(ex::claim_export_slot());
    writer_copy.reset();
    EXPECT_TRUE(ex::export_slot_held()) << "an old hold never frees a newer claim";
    hold.reset();  // that old hold is gone; the claim above is held by nobody yet
  }
  {
    ex::ExportFlagHold dropped;  // the claim above, dropped unreleased
  }
  EXPECT_FALSE(ex::export_slot_held()) << "the last holder frees it";
}

// Gives the tests windows with scripted dialogs, a fixed interface language and a temporary folder
// of their own, so print folders can be counted without meeting those of other programs.
class ExportWindowTest : public EditorWindowFixture {
 protected:
  void SetUp() override {
    EditorWindowFixture::SetUp();
    // Most expected notices below are English literals, so the language must not depend on the
    // machine. Tests that switch it do so after this point.
    i18n::set_interface_language("en-US");
    const char* old = std::getenv("TMPDIR");
    // Copied into a string before `setenv`, because the pointer from `getenv` may become invalid
    // once the variable is changed.
    if (old) saved_tmpdir_ = old;
    setenv("TMPDIR", tmp_.path().c_str(), 1);
  }
  void TearDown() override {
    // The base fixture is torn down first, while TMPDIR still names the test's folder.
    EditorWindowFixture::TearDown();
    i18n::set_interface_language("");
    // A variable that was not set before is removed again, since an empty TMPDIR is not the same
    // as none.
    if (saved_tmpdir_) setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    else unsetenv("TMPDIR");
  }
  // Opens a window on `text` and puts the scripted dialogs in place of the real ones. Windows made
  // here share the same two dialogs, so `prompts` and `shown` count across them.
  workspace::Workspace* exporting_window(const std::string& text) {
    auto* ws = window_with(text);
    ws->dialogs_record().save_dialog = &save_;
    ws->dialogs_record().print_dialog = print_;
    // Set on every call, so a test that wants another output must change it after creating its
    // window.
    print_->output = dir_.path() / "printed.pdf";
    return ws;
  }
  // Lets a print thread finish: settles until the window's job has ended.
  void wait_for_job(workspace::Workspace* ws) {
    // Printing runs on a thread of its own, which `settle` alone does not wait for, hence the
    // short sleeps between rounds. The limit is 3000 rounds, about 30 seconds of sleep; on a
    // timeout the method returns normally and the caller's expectations have to catch it.
    for (int i = 0; i < 3000 && ws->dialogs_record().export_slot; ++i) {
      settle();
      if (ws->dialogs_record().export_slot) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One more round lets work queued by the end of the job, such as its notice, take effect
    // before the test looks.
    settle();
  }

  // Windows hold a plain pointer to this member, so it has to stay in place while they can still
  // ask for a path.
  ExportSaveDialog save_;
  std::shared_ptr<ExportPrintDialog> print_ = std::make_shared<ExportPrintDialog>();
  TempDir tmp_{"kova-export-tmp"};
  // Empty when TMPDIR was not set, which `TearDown` needs to tell apart from a value to restore.
  std::optional<std::string> saved_tmpdir_;
};

TEST_F(ExportWindowTest, CtrlShiftEWritesTheAnsweredPathAndShowsIt) {
  auto* ws = exporting_window("# Title\n\nbody\n");
  const std::string before = read_file(dir_.path() / "doc.md");
  const fs::path target = dir_.path() / "out.html";
  // The answer must be ready before the keys are sent, because the dialog replies inside the
  // prompt.
  save_.next.path = target;
  keys(ws, "ctrl-shift-e");
  settle();
  ASSERT_EQ(save_.prompts.size(), 1u);
  EXPECT_EQ(save_.prompts[0].first, dir_.path());
  EXPECT_EQ(save_.prompts[0].second, "doc.html");
  ASSERT_TRUE(fs::exists(target));
  EXPECT_NE(read_file(target).find("<h1"), std::string::npos);
  EXPECT_EQ(read_file(dir_.path() / "doc.md"), before) << "the Markdown file keeps its bytes";
  EXPECT_EQ(primary_notice(ws), "HTML exported: " + target.string());
  // The window's slot and the process flag are separate state; one left behind would block this
  // window, the other every window.
  EXPECT_FALSE(ws->dialogs_record().export_slot);
  EXPECT_FALSE(ex::export_slot_held());
}

TEST_F(ExportWindowTest, TheSuggestedNameAndFolderFollowTheDocument) {
  struct Case {
    const char* name;
    bool untitled;
    bool explorer;
    // 0 is HTML, 1 is PDF and 2 is Word, as the expected extensions show.
    uint8_t kind;
    std::string file;
  } cases[] = {
      {"notes html", false, false, 0, "doc.html"},  {"notes pdf", false, false, 1, "doc.pdf"},
      {"notes word", false, false, 2, "doc.docx"},  {"untitled, explorer", true, true, 0, "未命名.html"},
      {"untitled pdf", true, false, 1, "未命名.pdf"}, {"untitled word", true, false, 2, "未命名.docx"},
  };
  for (const auto& c : cases) {
    auto* ws = exporting_window("text\n");
    if (c.untitled) {
      ws->opens().new_file();
      settle();
      // The new file is a second tab beside doc.md, and the export below must take its name from
      // that tab, not from the saved document.
      ASSERT_EQ(ws->tabs_record().tabs.size(), 2u) << c.name;
    }
    if (c.explorer) ws->folder_record().explorer_root = dir_.path() / "root";
    else ws->folder_record().explorer_root.reset();
    save_.prompts.clear();
    save_.next = {};  // dismissed
    ws->start_export(ws->active_document_host(), c.kind);
    settle();
    ASSERT_EQ(save_.prompts.size(), 1u) << c.name;
    // A saved document suggests its own folder. An untitled one has none, so it falls back to the
    // explorer's root, and without a root to the current folder ".".
    const fs::path folder = c.untitled ? (c.explorer ? dir_.path() / "root" : fs::path(".")) : dir_.path();
    EXPECT_EQ(save_.prompts[0].first, folder) << c.name;
    EXPECT_EQ(save_.prompts[0].second, c.file) << c.name;
    // Dismissed: nothing shown, the slot and the flag free at once.
    EXPECT_FALSE(ws->dialogs_record().export_slot) << c.name;
    EXPECT_FALSE(ex::export_slot_held()) << c.name;
    EXPECT_FALSE(primary_notice(ws)) << c.name;
    EXPECT_FALSE(secondary_notice(ws)) << c.name;
    // Each case needs a window with a single tab, or the count of two after `new_file` would not
    // hold.
    close_all();
  }
}

TEST_F(ExportWindowTest, OneJobAWindowAndOneAProcess) {
  auto* ws = exporting_window("text\n");
  auto* other = open({dir_.write("other.md", "other\n")});
  settle();
  // Both windows use the same dialog, so the prompt count below would also show one opened by the
  // refused window.
  other->dialogs_record().save_dialog = &save_;
  save_.hold = true;
  ws->start_export(ws->active_document_host(), 0);
  ASSERT_TRUE(ws->dialogs_record().export_slot);
  EXPECT_TRUE(ex::export_slot_held());
  // The same window refuses by its own slot and shows a primary notice. The other window, below,
  // has a free slot but meets the process flag, and shows a secondary notice with a different
  // text.
  ws->start_export(ws->active_document_host(), 1);
  EXPECT_EQ(primary_notice(ws), "An export or print job is in progress…");
  other->start_export(other->active_document_host(), 0);
  // The refusal in the interface's language.
  EXPECT_EQ(secondary_notice(other),
            "Another export or print is running; wait for it to finish, or close its document to cancel it.");
  EXPECT_FALSE(other->dialogs_record().export_slot);
  EXPECT_EQ(save_.prompts.size(), 1u) << "the refused requests open no dialog";
  // Dismissing the dialog frees both: the other window can start now.
  save_.held(platform::SaveDialogAnswer{});
  settle();
  EXPECT_FALSE(ws->dialogs_record().export_slot);
  EXPECT_FALSE(ex::export_slot_held());
  other->start_export(other->active_document_host(), 0);
  EXPECT_TRUE(other->dialogs_record().export_slot);
  // By now `held` is the callback of the other window, stored over the first one when its export
  // started.
  save_.held(platform::SaveDialogAnswer{});
  settle();
}

TEST_F(ExportWindowTest, AJobWhoseDocumentGoesIsCancelledAndSaysNothing) {
  struct Case {
    const char* name;
    bool answer_first;  // the dialog answered and the writer queued before the document goes
    bool close_tab;     // the tab closes (else the job is cancelled for its host)
  } cases[] = {
      {"cancelled while the dialog is open", false, false},
      {"cancelled while writing", true, false},
      {"tab closed while writing", true, true},
  };
  for (const auto& c : cases) {
    auto* ws = exporting_window("text\n");
    const fs::path target = dir_.path() / "kept.html";
    { std::ofstream(target) << "old page"; }
    // Clears the prompts and the callback kept from the previous case, so a late answer cannot
    // reach an older job.
    save_ = {};
    save_.hold = true;
    ws->start_export(ws->active_document_host(), 0);
    ASSERT_TRUE(ws->dialogs_record().export_slot) << c.name;
    // Keeps the snapshot alive beyond the slot, which is emptied by the cancellation, so its
    // `released` mark can still be read.
    auto snapshot = ws->dialogs_record().export_slot->snapshot;
    if (c.answer_first) {
      save_.held(platform::SaveDialogAnswer{target, std::nullopt});
      // `pump` rather than `settle`: settling would also run the queued writer, and the file would
      // be written before the cancellation.
      pump();  // the writer is queued on the blocking pool, not run
    }
    if (c.close_tab) ws->close_tab(0);
    else ws->cancel_export_for(ws->active_document_host());
    // Checked before any settling: the slot is emptied and the snapshot released within the call
    // itself, not by the writer later.
    EXPECT_FALSE(ws->dialogs_record().export_slot) << c.name;
    EXPECT_TRUE(snapshot->released.load()) << c.name << ": the snapshot went back to the session";
    // Answers a dialog whose job is already cancelled. The late answer must start no writer, so
    // the old page has to survive the `settle` that follows.
    if (!c.answer_first) save_.held(platform::SaveDialogAnswer{target, std::nullopt});
    settle();
    EXPECT_EQ(read_file(target), "old page") << c.name;
    EXPECT_FALSE(ex::export_slot_held()) << c.name;
    if (!c.close_tab) {
      // At most the running notice of a job that had started; no outcome.
      const auto notice = primary_notice(ws);
      // The notice may be gone or may still be the running one; `value_or` accepts both and
      // rejects a success or failure text.
      if (c.answer_first) EXPECT_EQ(notice.value_or("Exporting HTML…"), "Exporting HTML…") << c.name;
      else EXPECT_FALSE(notice) << c.name;
      EXPECT_FALSE(secondary_notice(ws)) << c.name;
    }
    close_all();
  }
}

TEST_F(ExportWindowTest, TheRunningNoticeShowsTheShareInWholePercent) {
  const struct {
    uint8_t kind;
    uint32_t thousandths;
    const char* text;
  } cases[] = {
      {1, 0, "Exporting PDF…"},         {1, 9, "Exporting PDF…"},
      {1, 420, "Exporting PDF… 42%"},   {2, 999, "Exporting Word… 99%"},
      {ex::kPrintKind, 505, "Preparing document for printing… 50%"},
  };
  // Thousandths are cut down to whole percent, not rounded: 420 gives 42, 505 gives 50 and 999
  // gives 99, so 100% never shows early. Below one percent, as with 9, the number is left out.
  for (const auto& c : cases) EXPECT_EQ(ex::running_notice_text(c.kind, c.thousandths), c.text) << c.thousandths;
  i18n::set_interface_language("zh-CN");
  EXPECT_EQ(ex::running_notice_text(0, 730), "正在导出 HTML… 73%");
  i18n::set_interface_language("en-US");
}

// The running notice has no timer: it stays while the writer runs and goes with the job,
// whether the job ends with its outcome or is cancelled.
TEST_F(ExportWindowTest, TheRunningNoticeStaysUntilTheJobEnds) {
  for (bool cancel : {false, true}) {
    auto* ws = exporting_window("# Title\n\nbody\n");
    const fs::path target = dir_.path() / (cancel ? "cancelled.html" : "done.html");
    save_ = {};
    save_.hold = true;
    ws->start_export(ws->active_document_host(), 0);
    save_.held(platform::SaveDialogAnswer{target, std::nullopt});
    // Stops between the start of the job and the run of its writer, the one moment at which the
    // running notice can be observed reliably.
    pump();  // the writer waits on the blocking pool
    ASSERT_TRUE(ws->shown_notice()) << cancel;
    EXPECT_TRUE(ws->shown_notice()->running) << cancel;
    EXPECT_EQ(ws->shown_notice()->text, "Exporting HTML…") << cancel;
    ASSERT_TRUE(ws->toast());
    // The user cannot dismiss the toast while the job runs.
    EXPECT_FALSE(ws->toast()->frame().dismissable);
    if (cancel) {
      ws->cancel_export_for(ws->active_document_host());
      settle();
      EXPECT_FALSE(ws->shown_notice()) << "the cancelled job's notice went with it";
    } else {
      settle();
      ASSERT_TRUE(ws->shown_notice());
      EXPECT_FALSE(ws->shown_notice()->running);
      EXPECT_EQ(primary_notice(ws), "HTML exported: " + target.string());
    }
    close_all();
  }
}

TEST_F(ExportWindowTest, ADocumentMovedBeforeTheStartFailsWithTheCancelledText) {
  auto* ws = exporting_window("text\n");
  auto* host = ws->active_document_host();
  // Holding the answer opens a gap between the request and the start of the writer, and the
  // document is moved inside that gap.
  save_.hold = true;
  ws->start_export(host, 0);
  ASSERT_TRUE(ws->dialogs_record().export_slot);
  // The rename goes through the window's own session service rather than the file system, so the
  // session knows that the document has moved.
  auto moved = markdown_session::rename_file(*context(ws).service, dir_.path() / "doc.md", dir_.path() / "moved.md");
  ASSERT_TRUE(moved) << moved.message();
  host->sync_document_status();
  save_.held(platform::SaveDialogAnswer{dir_.path() / "out.html", std::nullopt});
  settle();
  EXPECT_EQ(failure_notice(ws),
            "Could not export HTML: The document was closed or moved, or the export was cancelled.");
  EXPECT_FALSE(fs::exists(dir_.path() / "out.html"));
  EXPECT_FALSE(ws->dialogs_record().export_slot);
  EXPECT_FALSE(ex::export_slot_held());
}

TEST_F(ExportWindowTest, WriterNotesGoToThePriorityNoticeOneALine) {
  auto* ws = exporting_window("A picture ![gone](missing.png) here.\n");
  const fs::path target = dir_.path() / "notes.html";
  save_.next.path = target;
  ws->start_export(ws->active_document_host(), 0);
  settle();
  const auto notice = secondary_notice(ws);
  ASSERT_TRUE(notice);
  const std::string head = "HTML exported: " + target.string() + "\n";
  EXPECT_EQ(notice->rfind(head, 0), 0u) << *notice;
  EXPECT_NE(notice->find("\n", head.size() - 1), std::string::npos);
  // With writer notes the whole outcome moves to the secondary notice; the plain success message
  // must not appear beside it.
  EXPECT_FALSE(primary_notice(ws));
}

TEST_F(ExportWindowTest, AWriterFailureShowsExportFailedAndFreesTheFlag) {
  auto* ws = exporting_window("text\n");
  // The answered path has an extension that HTML export refuses, which makes the failure
  // independent of permissions and disk state.
  save_.next.path = dir_.path() / "wrong.txt";
  ws->start_export(ws->active_document_host(), 0);
  settle();
  EXPECT_EQ(failure_notice(ws), "Could not export HTML: Use the extension .html or .htm.");
  EXPECT_FALSE(secondary_notice(ws)) << "a failure does not fade like a notice";
  EXPECT_FALSE(ex::export_slot_held()) << "the next export can start at once";
}

// Each format's chooser is titled for it and offers its own file type, in the interface language.
TEST_F(ExportWindowTest, TheChooserIsTitledForTheFormatWithItsFileType) {
  struct Case {
    const char* language;
    uint8_t kind;
    const char* title;
    const char* filter;
  };
  const Case cases[] = {
      {"en-US", 0, "Export as HTML", "HTML pages (*.html *.htm)"},
      {"en-US", 1, "Export as PDF", "PDF documents (*.pdf)"},
      {"en-US", 2, "Export as Word", "Word documents (*.docx)"},
      {"ja-JP", 1, "PDF としてエクスポート", "PDF 文書 (*.pdf)"},
      {"zh-TW", 2, "匯出為 Word", "Word 文件 (*.docx)"},
  };
  // One window serves all the cases, so the title and filter must be looked up at each request and
  // not kept from when the window was made.
  auto* ws = exporting_window("text\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.title);
    i18n::set_interface_language(c.language);
    save_.titles.clear();
    save_.next = {};  // cancelled: only the question matters
    ws->start_export(ws->active_document_host(), c.kind);
    wait_for_job(ws);
    ASSERT_EQ(save_.titles.size(), 1u);
    EXPECT_EQ(save_.titles[0].first, c.title);
    EXPECT_EQ(save_.titles[0].second, std::vector<std::string>{c.filter});
  }
}

// A failure of the file system says it was the export, where it happened and what happened, in
// the interface language, without the writer's own words or the system's text.
TEST_F(ExportWindowTest, AFileSystemFailureNamesThePlaceInTheLanguage) {
  struct Case {
    const char* what;
    const char* language;
    int injected;  // errno for the temporary file's creation, or 0
    const char* target;
    const char* shown;  // "{dir}" is the test's folder
  };
  // A plain file where a folder is needed, and below it a folder where the target file should go:
  // these two failures come from the real file system, without an injected error.
  std::ofstream(dir_.path() / "plain.txt") << "x";
  fs::create_directories(dir_.path() / "folder.html");
  const Case cases[] = {
      {"read-only folder", "en-US", EACCES, "out.html", "Could not export HTML: Kova has no permission to use {dir}."},
      {"read-only disk", "ja-JP", EROFS, "out.html",
       "HTML をエクスポートできませんでした：{dir} は読み取り専用のディスクにあります。"},
      {"full disk", "zh-TW", ENOSPC, "out.html", "HTML 匯出失敗：{dir} 所在的磁碟空間已滿。"},
      {"under a plain file", "en-US", 0, "plain.txt/out.html",
       "Could not export HTML: Part of the path {dir}/plain.txt is a file, not a folder."},
      {"a folder as the target", "en-US", 0, "folder.html", "Could not export HTML: {dir}/folder.html is a folder, not a file."},
      {"a folder as the target", "ja-JP", 0, "folder.html",
       "HTML をエクスポートできませんでした：{dir}/folder.html はファイルではなくフォルダーです。"},
  };
  auto* ws = exporting_window("text\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + c.language);
    i18n::set_interface_language(c.language);
    // Built inside the loop so that the fault ends with its case; the cases with 0 leave it empty
    // and run against the real file system.
    std::optional<platform::ScopedFault> fault;
    if (c.injected) fault.emplace(platform::FaultPoint::CreateNew, c.injected);
    save_.next.path = dir_.path() / c.target;
    ws->start_export(ws->active_document_host(), 0);
    wait_for_job(ws);
    std::string shown = c.shown;
    // Replaces the 5 characters of the first "{dir}". Every expected text must contain the marker,
    // since `replace` throws when `find` returns npos.
    shown.replace(shown.find("{dir}"), 5, dir_.path().string());
    EXPECT_EQ(failure_notice(ws), shown);
    EXPECT_FALSE(ex::export_slot_held());
  }
  EXPECT_TRUE(fs::is_directory(dir_.path() / "folder.html")) << "the folder in the target's place is left alone";
}

// A refusal of the export's own and one of the file writer read in the interface language by
// their keys: a table wider than the export holds, and a read-only target.
TEST_F(ExportWindowTest, ARefusalAndAWriterFailureReadInTheLanguage) {
  std::string wide = "|", rule = "|";
  // 65 columns, one more than the limit of 64 named in the expected text. The header row and the
  // rule below it already form a table, so no body rows are needed.
  for (int i = 0; i < 65; ++i) {
    wide += " c |";
    rule += " - |";
  }
  wide += "\n" + rule + "\n";
  const fs::path locked = dir_.path() / "locked.html";
  std::ofstream(locked) << "old";
  // The folder stays writable, so replacing the file by a rename would still be possible; the
  // refusal has to come from the mode of the file itself.
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  struct Case {
    const char* language;
    std::string text;
    uint8_t kind;
    fs::path target;
    const char* format;
    std::string_view key;
    const char* shown;  // en-US
  };
  const Case cases[] = {
      {"en-US", wide, 2, dir_.path() / "wide.docx", "Word", "export.failure.tableColumns",
       "Could not export Word: A table has more than 64 columns."},
      {"ja-JP", wide, 2, dir_.path() / "wide.docx", "Word", "export.failure.tableColumns", nullptr},
      {"en-US", "text\n", 0, locked, "HTML", "export.failure.readOnlyTarget",
       "Could not export HTML: The target file is read-only; nothing was written."},
      {"ja-JP", "text\n", 0, locked, "HTML", "export.failure.readOnlyTarget", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.target.filename().string());
    auto* ws = exporting_window(c.text);
    i18n::set_interface_language(c.language);
    save_.next.path = c.target;
    ws->start_export(ws->active_document_host(), c.kind);
    wait_for_job(ws);
    // The expected sentence is put together from the text table by key, which works for any
    // language. The literal in `shown` also pins the English wording, so a wrong entry in the
    // table cannot confirm itself.
    EXPECT_EQ(failure_notice(ws), i18n::fill_placeholders(i18n::app_text(c.language, "export.failed"),
                                                          {{"format", c.format},
                                                           {"error", std::string(i18n::app_text(c.language, c.key))}}));
    if (c.shown) EXPECT_EQ(failure_notice(ws), c.shown);
    EXPECT_FALSE(ex::export_slot_held());
    close_all();
  }
  EXPECT_EQ(read_file(locked), "old");
  EXPECT_FALSE(fs::exists(dir_.path() / "wide.docx"));
  ::chmod(locked.c_str(), 0644);
}

TEST_F(ExportWindowTest, CtrlPPrintsTheTemporaryPdfAndRemovesIt) {
  std::string text;
  for (int i = 0; i < 150; ++i) text += "Line " + std::to_string(i) + " of the printed document.\n\n";
  auto* ws = exporting_window(text);
  // The same document exported as PDF is what the temporary PDF holds.
  const fs::path reference = dir_.path() / "reference.pdf";
  // Exported first through the normal path, to have something to compare the printed pages with.
  save_.next.path = reference;
  ws->start_export(ws->active_document_host(), 1);
  settle();
  ASSERT_TRUE(fs::exists(reference));
  const int pages = export_pdf_pages(reference);
  ASSERT_GE(pages, 3);
  save_.prompts.clear();

  print_->hold = true;
  keys(ws, "ctrl-p");
  // The PDF has to be written before the dialog opens, so this waits for the callback to appear,
  // for at most 500 rounds.
  for (int i = 0; i < 500 && !print_->held; ++i) settle();
  ASSERT_TRUE(print_->held) << "the dialog opens once the PDF is written";
  EXPECT_TRUE(save_.prompts.empty()) << "printing opens no save dialog";
  EXPECT_FALSE(ws->shown_notice() && ws->shown_notice()->running) << "the preparing notice went with the dialog";
  const auto folders = export_print_folders(tmp_.path());
  ASSERT_EQ(folders.size(), 1u);
  // The prefix is followed by six characters, the length that `mkdtemp` fills in.
  EXPECT_EQ(folders[0].size(), std::string(ex::kPrintFolderPrefix).size() + 6);
  struct stat st{};
  ASSERT_EQ(::stat((tmp_.path() / folders[0]).c_str(), &st), 0);
  // Only the owner may enter the folder, because it holds the text of the document in a place that
  // is often shared between users.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::exists(tmp_.path() / folders[0] / "document.pdf"));
  // While the dialog is open the window keeps drawing.
  EXPECT_FALSE(ws->grab().isNull());
  print_->held(true);
  wait_for_job(ws);
  EXPECT_EQ(primary_notice(ws), "Print job submitted");
  EXPECT_TRUE(export_print_folders(tmp_.path()).empty()) << "the temporary PDF goes with the print";
  EXPECT_EQ(export_pdf_pages(print_->output), pages);
  // The two sets of images use different prefixes; with the same one the second run would
  // overwrite the first.
  const auto printed = export_page_images(print_->output, dir_.path() / "printed");
  const auto expected = export_page_images(reference, dir_.path() / "reference");
  // An assertion, not an expectation, because the loop below indexes both lists with the same
  // counter.
  ASSERT_EQ(printed.size(), expected.size());
  for (size_t i = 0; i < printed.size(); ++i)
    // Qt PDF and Poppler rasterise the same page with their own anti-aliasing.
    EXPECT_LT(export_image_difference(printed[i], expected[i]), 8.0) << "page " << i + 1;
  EXPECT_FALSE(ex::export_slot_held());
}

TEST_F(ExportWindowTest, TheWindowKeepsPaintingWhileThePagesPrint) {
  auto* ws = exporting_window("# Title\n\nbody\n");
  // A printer writing into a pipe nobody reads yet: the print thread waits there.
  const fs::path pipe = dir_.path() / "printer.pipe";
  // Opening a FIFO for writing blocks until someone opens it for reading, so the print is held up
  // for as long as the test wants, without timing guesses.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  print_->output = pipe;
  ws->start_export(ws->active_document_host(), ex::kPrintKind);
  // Waits on `shown`, because this dialog answers at once and never fills `held`.
  for (int i = 0; i < 500 && print_->shown == 0; ++i) settle();
  ASSERT_EQ(print_->shown, 1);
  int frames = 0;
  for (int i = 0; i < 5; ++i) {
    settle();
    if (!ws->grab().isNull()) ++frames;
  }
  EXPECT_EQ(frames, 5);
  EXPECT_TRUE(ws->dialogs_record().export_slot) << "the print is still drawing its pages";
  std::string printed;
  // Reading needs its own thread: it lasts until the printer closes the pipe, while this thread
  // must keep settling for the job to end.
  std::thread reader([&] { printed = read_file(pipe); });
  wait_for_job(ws);
  // Joined before `printed` is read, since the reader thread writes to it.
  reader.join();
  EXPECT_EQ(printed.rfind("%PDF", 0), 0u);
  EXPECT_EQ(primary_notice(ws), "Print job submitted");
}

TEST_F(ExportWindowTest, PrintOutcomesEndWithOneNoticeAndNoFolder) {
  struct Case {
    const char* name;
    bool accept;
    int resolution;
    QPageRanges ranges;
    int printed_pages;  // -1: nothing printed, 0: every page
    std::optional<std::string> notice;
  } cases[] = {
      {"dismissed", false, 96, {}, -1, std::nullopt},
      {"pages 2-3", true, 72, [] { QPageRanges r; r.addRange(2, 3); return r; }(), 2, "Print job submitted"},
      {"at 600 DPI, all pages", true, 600, {}, 0, "Print job submitted"},
  };
  std::string text;
  for (int i = 0; i < 90; ++i) text += "Row " + std::to_string(i) + "\n\n";
  for (const auto& c : cases) {
    auto* ws = exporting_window(text);
    const fs::path reference = dir_.path() / "reference.pdf";
    save_.next.path = reference;
    ws->start_export(ws->active_document_host(), 1);
    settle();
    const int all = export_pdf_pages(reference);
    ASSERT_GE(all, 3) << c.name;
    // The reference export has left its own success notice. Without clearing it, the dismissed
    // case would find a notice where none is expected.
    ws->notices_record().notice_primary.reset();
    ws->notices_record().notice_progress.reset();
    ws->forget_shown_notice();
    print_->accept = c.accept;
    print_->hold = false;
    print_->resolution = c.resolution;
    print_->ranges = c.ranges;
    // The cases share one output path, so an old file would hide a print that wrote nothing.
    // Removing a file that does not exist is no error here.
    fs::remove(print_->output);
    ws->start_export(ws->active_document_host(), ex::kPrintKind);
    wait_for_job(ws);
    // An empty `notice` requires that there is no primary notice at all, which is the outcome of a
    // dismissed dialog.
    EXPECT_EQ(primary_notice(ws), c.notice) << c.name;
    EXPECT_FALSE(ws->notices_record().notice_progress && *ws->notices_record().notice_progress == "Preparing document for printing…")
        << c.name << ": the preparing notice is cleared";
    EXPECT_FALSE(secondary_notice(ws)) << c.name;
    EXPECT_TRUE(export_print_folders(tmp_.path()).empty()) << c.name;
    // For page range 2-3 the count must be 2; a 0 in the table stands for the page count of the
    // reference, whatever the layout gives.
    if (c.printed_pages >= 0)
      EXPECT_EQ(export_pdf_pages(print_->output), c.printed_pages ? c.printed_pages : all) << c.name;
    else EXPECT_FALSE(fs::exists(print_->output)) << c.name;
    EXPECT_FALSE(ex::export_slot_held()) << c.name;
    close_all();
  }
}

TEST_F(ExportWindowTest, ClosingTheWindowWhileThePrintDialogIsOpenEndsThePrint) {
  auto* ws = exporting_window("text\n");
  print_->hold = true;
  ws->start_export(ws->active_document_host(), ex::kPrintKind);
  for (int i = 0; i < 500 && !print_->held; ++i) settle();
  ASSERT_TRUE(print_->held);
  // The print is ended through its document's host, the same call that cancels an export.
  ws->cancel_export_for(ws->active_document_host());
  // Checked before settling, so the dialog must be closed within the cancelling call. The folder
  // is checked after `settle`, which gives its removal time to run.
  EXPECT_FALSE(print_->held) << "the dialog is closed unanswered";
  settle();
  EXPECT_TRUE(export_print_folders(tmp_.path()).empty());
  EXPECT_FALSE(ex::export_slot_held());
  EXPECT_FALSE(secondary_notice(ws));
}

}  // namespace
}  // namespace kova::test
