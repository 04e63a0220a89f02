/*
 * Follows a request to open a path until it ends in an activated tab, a load, a folder open, a
 * restore or a notice. OpenPathRequests posts the disk look-up to one executor and applies its
 * answer on another, calling back into a recording workspace whose log the tests compare. Both
 * executors are run by hand, so a test can change the workspace, reorder answers or destroy the
 * road between the two steps. The open dialog is driven the same way through a scripted prompt,
 * while the folder look-up is called directly on real files.
 */
#include "document_transitions/open_request.h"

#include <gtest/gtest.h>

#include <set>

#include "fake_window_services.h"
#include "temp_dir.h"

namespace kova::document_transitions {
namespace {

namespace fs = std::filesystem;

// A workspace as the request road sees it: tabs, loads in flight, the held-back request, the
// explorer's held paths and the notice slots, with a log of what the road did.
class RequestRoadWorkspace final : public OpenRequestHost {
 public:
  struct Tab {
    fs::path path;
    bool preview = false;
  };
  // A cancelled load stays in the list with its flag set, which is how load_of tells a path with
  // only cancelled loads from one that nothing loads.
  struct Load {
    fs::path path;
    uint64_t sequence = 0;
    bool preview = false;
    std::optional<std::string> link_target;
    bool cancelled = false;
  };

  std::string lang = "en-US";
  bool mini_ends = true;
  bool home = false;
  bool previews_enabled = true;
  std::set<fs::path> held;
  std::optional<fs::path> restoring;
  std::vector<Tab> tabs;
  std::vector<Load> loads;
  // There is one slot, so a later request held back replaces the earlier one.
  std::optional<PathOpen> held_back;
  std::optional<std::string> notice_primary, notice_secondary;
  // Entries name the action, then the path or tab index, and where it matters the sequence number.
  // Tests compare the whole log, so an extra or misplaced call fails just as a missing one does.
  std::vector<std::string> log;
  // Empty until prompt_open starts its task, so a test can also check that no task was started.
  std::optional<framework::OneShotReceiver<std::vector<fs::path>>> dialog_answer;
  std::optional<bool> dialog_flag;
  int checks_finished = 0;

  // The window's services write into the record above: the slots, the log and Mini's answer.
  struct Services final : framework::WindowServices {
    void notice(framework::Notice level, std::string text) override {
      (level == framework::Notice::Primary ? ws->notice_primary : ws->notice_secondary) = std::move(text);
    }
    void redraw() override { ws->log.push_back("redraw"); }
    bool leave_mini() override { return ws->mini_ends; }
    host::DocumentHost* active_document() const override { return nullptr; }
    bool ready(host::DocumentHost&, std::function<void()>) override { return true; }
    void focus_editor() override {}
    RequestRoadWorkspace* ws = nullptr;  // set on each use: the stand-in is reassigned whole
  };
  Services services_;

  framework::WindowServices& services() override {
    // Injected services take precedence, and then the record's own notice slots and redraw entries
    // stay untouched.
    if (fake_services) return *fake_services;
    services_.ws = this;
    return services_;
  }
  // A test's own services instead of the record's (fake_window_services.h).
  framework::WindowServices* fake_services = nullptr;
  std::string_view language() const override { return lang; }
  bool home_shown() const override { return home; }
  std::optional<fs::path> active_document_folder() const override { return document_folder; }
  std::optional<fs::path> document_folder;
  std::optional<fs::path> explorer_root() const override { return explorer; }
  std::optional<fs::path> explorer;
  std::optional<fs::path> last_open_folder() const override { return last_folder; }
  std::optional<fs::path> last_folder;
  bool explorer_holds(const fs::path& path) const override { return held.count(path) > 0; }
  bool file_preview_enabled() const override { return previews_enabled; }
  void cancel_preview_loads() override {
    log.push_back("cancel_preview_loads");
    for (auto& l : loads) {
      if (l.preview) l.cancelled = true;
    }
  }
  void request_open_folder(const fs::path& folder, const OpenRequest&) override {
    log.push_back("open_folder:" + folder.string());
  }
  // An unset `restoring` never equals a path, so by default the request goes on to tabs and loads.
  bool continue_layout_restore(const fs::path& path, const std::optional<std::string>&) override {
    if (restoring != path) return false;
    log.push_back("layout_restore:" + path.string());
    return true;
  }
  // Writes no log entry, unlike cancel_preview_loads, so the expected logs do not mention it.
  // Without a path to keep, all preview loads are cancelled; normal loads are never touched.
  void cancel_pending_opens(const std::optional<fs::path>& keep) override {
    for (auto& l : loads) {
      if (l.preview && (!keep || l.path != *keep)) l.cancelled = true;
    }
  }
  // Paths are compared as written, without resolving links, so a test has to store them in the
  // form the look-up yields.
  std::optional<size_t> tab_showing(const fs::path& path) const override {
    for (size_t i = 0; i < tabs.size(); ++i) {
      if (tabs[i].path == path) return i;
    }
    return std::nullopt;
  }
  void end_tab_preview(size_t index) override { tabs.at(index).preview = false; }
  void activate_tab(size_t index, uint64_t sequence, const std::optional<std::string>&) override {
    log.push_back("activate:" + std::to_string(index) + ":" + std::to_string(sequence));
  }
  // One live load outweighs any cancelled ones: a cancelled load followed by a live one for the
  // same path gives Live, because the loop only remembers CancelledOnly and keeps searching.
  PathLoad load_of(const fs::path& path) const override {
    PathLoad found = PathLoad::None;
    for (const auto& l : loads) {
      if (l.path != path) continue;
      if (!l.cancelled) return PathLoad::Live;
      found = PathLoad::CancelledOnly;
    }
    return found;
  }
  // Mirrors the rules for joining a load: the number is always replaced, a preview can be ended
  // but not begun, and a request without a link target leaves the earlier one in place.
  void retarget_load(const fs::path& path, uint64_t sequence, bool preview,
                     const std::optional<std::string>& link_target) override {
    for (auto& l : loads) {
      if (l.path != path || l.cancelled) continue;
      l.sequence = sequence;
      if (!preview) l.preview = false;
      if (link_target) l.link_target = link_target;
    }
    log.push_back("retarget:" + path.string() + ":" + std::to_string(sequence));
  }
  void hold_back(PathOpen open) override {
    // The entry is logged before the move, since `open` may no longer hold its path afterwards.
    log.push_back("hold_back:" + open.path.string() + ":" + std::to_string(open.sequence));
    held_back = std::move(open);
  }
  // Nothing is read from disk here; the load is only recorded and stays live until something
  // cancels it.
  void open_document(PathOpen open) override {
    log.push_back("open:" + open.path.string() + ":" + std::to_string(open.sequence) +
                  (open.preview ? ":preview" : ""));
    loads.push_back(Load{open.path, open.sequence, open.preview, open.link_target, false});
  }
  void path_check_finished() override { ++checks_finished; }
  void start_open_dialog_task(framework::OneShotReceiver<std::vector<fs::path>> answer, bool flag) override {
    dialog_answer = std::move(answer);
    dialog_flag = flag;
  }
};

// Runs the jobs posted to it in the reverse order, to answer look-ups out of order.
class ReversingExecutor final : public framework::Executor {
 public:
  void post(framework::Job job) override { jobs_.push_back(std::move(job)); }
  // The delay is ignored, so delayed jobs are reversed together with the others.
  void post_after(framework::Millis, framework::Job job) override { post(std::move(job)); }
  void run_reversed() {
    // The jobs are taken out first, so one that posts another does not alter the list being
    // walked; the new job waits for the next run.
    auto jobs = std::move(jobs_);
    jobs_.clear();
    for (auto it = jobs.rbegin(); it != jobs.rend(); ++it) (*it)();
  }

 private:
  std::vector<framework::Job> jobs_;
};

// `requests` is declared last because it is built from the workspace and both executors; being
// destroyed first, it also never outlives them.
class OpenRequestTest : public ::testing::Test {
 protected:
  OpenRequest request(const fs::path& path, uint64_t sequence = 1) {
    OpenRequest r;
    r.path = path;
    r.sequence = sequence;
    return r;
  }
  // The pool goes first because the look-up's answer is posted from there to the foreground. In
  // the other order the answer would still be waiting on return.
  void settle() {
    pool.run_until_idle();
    fg.run_until_idle();
  }
  kova::test::TempDir dir;
  RequestRoadWorkspace ws;
  framework::ManualExecutor pool;
  framework::ManualExecutor fg;
  OpenPathRequests requests{ws, pool, fg};
};

// A request is dropped while Mini mode stays or when it carries no path. An empty pool before
// settle() shows that it ended before any disk look-up was queued.
TEST_F(OpenRequestTest, RequestsDroppedBeforeAnyLookUp) {
  struct Case {
    const char* name;
    bool mini_ends;
    bool has_path;
  };
  const Case cases[] = {{"Mini mode stays", false, true}, {"no path", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ws.mini_ends = c.mini_ends;
    OpenRequest r = request(dir.write("a.md", "a"));
    if (!c.has_path) r.path.reset();
    requests.open_path_request(r);
    EXPECT_EQ(pool.pending(), 0u);
    EXPECT_FALSE(requests.path_checks_running());
    settle();
    EXPECT_TRUE(ws.log.empty());
  }
}

TEST_F(OpenRequestTest, PathHeldByAnExplorerOperationIsBusy) {
  auto path = dir.write("a.md", "a");
  struct Case {
    const char* name;
    std::string lang;
    bool held_before;  // else the operation starts while the path is looked up
    std::string notice;
  };
  const Case cases[] = {
      {"held at once", "en-US", true, "A file operation is in progress. Try opening it again shortly."},
      {"held during the look-up", "en-US", false, "A file operation is in progress. Try opening it again shortly."},
      {"zh-CN", "zh-CN", true, "文件操作正在进行，请稍后打开。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigning a new record resets the workspace in place, so the reference that `requests` holds
    // stays valid.
    ws = RequestRoadWorkspace{};
    ws.lang = c.lang;
    if (c.held_before) ws.held.insert(path);
    requests.open_path_request(request(path));
    // The look-up is only queued at this point, so the path becomes held after the request was
    // accepted but before its answer is applied. This shows that the hold is checked again after
    // the look-up.
    if (!c.held_before) ws.held.insert(path);
    settle();
    EXPECT_EQ(ws.notice_primary, c.notice);
    EXPECT_EQ(ws.log, std::vector<std::string>{"redraw"});
    EXPECT_TRUE(ws.loads.empty());
  }
}

// The same folder gives two outcomes: with require_file it is refused on the secondary line,
// without it the folder is opened. A missing file is not refused even with require_file, and goes
// on under the path it was asked for.
TEST_F(OpenRequestTest, WhatThePathIsOnDiskDecides) {
  auto file = dir.write("notes.md", "text");
  fs::create_directories(dir.path() / "folder");
  auto folder = dir.path() / "folder";
  fs::create_symlink(file, dir.path() / "link.md");
  auto missing = dir.path() / "gone.md";
  struct Case {
    const char* name;
    fs::path path;
    bool file_entry;
    std::vector<std::string> log;
    std::optional<std::string> secondary;
  };
  const Case cases[] = {
      {"file entry that became a folder", folder, true, {"redraw"},
       "Could not open: This entry is no longer a file."},
      {"folder", folder, false, {"cancel_preview_loads", "open_folder:" + folder.string()}, std::nullopt},
      {"file entry", file, true, {"open:" + file.string() + ":1"}, std::nullopt},
      {"link to a file opens its target", dir.path() / "link.md", true, {"open:" + file.string() + ":1"},
       std::nullopt},
      {"missing file goes on as given", missing, true, {"open:" + missing.string() + ":1"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ws = RequestRoadWorkspace{};
    OpenRequest r = request(c.path);
    r.require_file = c.file_entry;
    requests.open_path_request(r);
    settle();
    EXPECT_EQ(ws.log, c.log);
    EXPECT_EQ(ws.notice_secondary, c.secondary);
    // The end of the look-up is reported once on each of these ways out, the refusal included.
    EXPECT_EQ(ws.checks_finished, 1);
  }
}

TEST_F(OpenRequestTest, FolderOpenCancelsEveryPreviewLoad) {
  fs::create_directories(dir.path() / "folder");
  // One preview and one normal load: opening a folder has to cancel the first and leave the second
  // running.
  ws.loads.push_back({dir.path() / "p.md", 1, true, std::nullopt, false});
  ws.loads.push_back({dir.path() / "n.md", 2, false, std::nullopt, false});
  requests.open_path_request(request(dir.path() / "folder", 3));
  settle();
  EXPECT_TRUE(ws.loads[0].cancelled);
  EXPECT_FALSE(ws.loads[1].cancelled);
}

TEST_F(OpenRequestTest, OpenTabsLoadsAndRestores) {
  // The workspace compares paths exactly and the look-up resolves links, so the stored path must
  // be canonical too; the temporary directory may itself lie behind a link.
  auto path = fs::canonical(dir.write("a.md", "a"));
  struct Case {
    const char* name;
    bool tab;
    bool tab_preview;
    std::optional<RequestRoadWorkspace::Load> load;
    bool restoring;
    bool preview_request;
    bool previews_enabled;
    std::vector<std::string> log;
    bool tab_preview_after;
  };
  const std::string p = path.string();
  // The number 1 differs from the request's 9, so a log entry ending in 9 shows that the new
  // request's number was used.
  const RequestRoadWorkspace::Load live{path, 1, true, std::nullopt, false};
  // A cancelled load cannot be joined, and no second load starts beside it: the request is held
  // back instead.
  const RequestRoadWorkspace::Load cancelled{path, 1, true, std::nullopt, true};
  // The restore row has both an open tab and a live load, yet logs only the restore, so a restore
  // goes before either. With previews switched off, a preview request acts as a normal one: it
  // ends the tab's preview or opens without the preview mark.
  const Case cases[] = {
      {"preview tab, normal request", true, true, std::nullopt, false, false, true, {"activate:0:9"}, false},
      {"preview tab, preview request", true, true, std::nullopt, false, true, true, {"activate:0:9"}, true},
      {"previews off", true, true, std::nullopt, false, true, false, {"activate:0:9"}, false},
      {"live load", false, false, live, false, false, true, {"retarget:" + p + ":9"}, false},
      {"cancelled load", false, false, cancelled, false, false, true, {"hold_back:" + p + ":9"}, false},
      {"layout restore waits", true, false, live, true, false, true, {"layout_restore:" + p}, false},
      {"preview open", false, false, std::nullopt, false, true, true, {"open:" + p + ":9:preview"}, false},
      {"preview setting off", false, false, std::nullopt, false, true, false, {"open:" + p + ":9"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ws = RequestRoadWorkspace{};
    ws.previews_enabled = c.previews_enabled;
    if (c.tab) ws.tabs.push_back({path, c.tab_preview});
    if (c.load) ws.loads.push_back(*c.load);
    if (c.restoring) ws.restoring = path;
    OpenRequest r = request(path, 9);
    r.preview = c.preview_request;
    requests.open_path_request(r);
    settle();
    EXPECT_EQ(ws.log, c.log);
    if (c.tab) {
      EXPECT_EQ(ws.tabs[0].preview, c.tab_preview_after);
    }
  }
}

// The load starts as a preview and should end as one only if the request was for a preview too,
// hence the comparison with `preview_request`. The link target is taken over in both cases.
TEST_F(OpenRequestTest, LiveLoadLosesItsPreviewOnlyForANormalRequest) {
  auto path = fs::canonical(dir.write("a.md", "a"));
  for (bool preview_request : {false, true}) {
    ws = RequestRoadWorkspace{};
    ws.loads.push_back({path, 1, true, std::nullopt, false});
    OpenRequest r = request(path, 4);
    r.preview = preview_request;
    r.link_target = "#intro";
    requests.open_path_request(r);
    settle();
    EXPECT_EQ(ws.loads[0].preview, preview_request);
    EXPECT_EQ(ws.loads[0].link_target, "#intro");
  }
}

TEST_F(OpenRequestTest, OpeningAPathTwiceQuicklyLeavesOneLoadWithTheSecondNumber) {
  auto path = dir.write("a.md", "a");
  requests.open_path_request(request(path, 1));
  requests.open_path_request(request(path, 2));
  // Both look-ups are still queued, so neither request could yet see a load started by the other.
  EXPECT_TRUE(requests.path_checks_running());
  settle();
  EXPECT_FALSE(requests.path_checks_running());
  ASSERT_EQ(ws.loads.size(), 1u);
  EXPECT_EQ(ws.loads[0].sequence, 2u);
}

// The answer to request 2 reaches the foreground before the answer to request 1. Applied as they
// arrive, they would leave the load with number 1; in request order it ends with 2.
TEST_F(OpenRequestTest, LookUpsAnsweredOutOfOrderApplyInRequestOrder) {
  ReversingExecutor reversed;
  // The fixture's road is bound to its own pool, so this test needs one that posts to the
  // reversing executor.
  OpenPathRequests road(ws, reversed, fg);
  auto path = dir.write("a.md", "a");
  road.open_path_request(request(path, 1));
  road.open_path_request(request(path, 2));
  reversed.run_reversed();
  fg.run_until_idle();
  ASSERT_EQ(ws.loads.size(), 1u);
  EXPECT_EQ(ws.loads[0].sequence, 2u);
  // Two look-ups were running, but their end is reported once.
  EXPECT_EQ(ws.checks_finished, 1);
}

TEST_F(OpenRequestTest, LookUpRunsOffTheForeground) {
  requests.open_path_request(request(dir.write("a.md", "a")));
  // Nothing ran on the UI thread yet: the look-up waits on the pool.
  EXPECT_EQ(fg.run_until_idle(), 0u);
  EXPECT_TRUE(ws.log.empty());
  EXPECT_EQ(pool.pending(), 1u);
  settle();
  EXPECT_EQ(ws.loads.size(), 1u);
}

// The road is destroyed after the look-up has run but before its answer is applied. The job left
// in the foreground queue must then do nothing, as the object it would work on is gone.
TEST_F(OpenRequestTest, DroppedRoadAppliesNoLateAnswer) {
  auto road = std::make_unique<OpenPathRequests>(ws, pool, fg);
  road->open_path_request(request(dir.write("a.md", "a")));
  pool.run_until_idle();
  road.reset();
  fg.run_until_idle();
  EXPECT_TRUE(ws.log.empty());
}

// The platform prompt as a test answers it.
class ScriptedOpenDialog final : public platform::OpenDialog {
 public:
  // Only records the options and keeps the callback, so the test decides when, and whether, the
  // dialog is answered.
  void prompt(const platform::OpenDialogOptions& o,
              std::function<void(std::vector<fs::path>)> answer) override {
    options.push_back(o);
    callback = std::move(answer);
  }
  std::vector<platform::OpenDialogOptions> options;
  std::function<void(std::vector<fs::path>)> callback;
};

TEST(PromptOpenTest, DialogKindTitleAndTaskFlag) {
  struct Case {
    const char* name;
    bool folder;
    bool home;
    std::string lang;
    // Compared as a whole with what the dialog received; the folder rows name no filters, so a
    // folder prompt must not carry any.
    platform::OpenDialogOptions options;
    bool flag;
  };
  const std::vector<std::string> zh_filters = {"Markdown (*.md *.markdown *.mdown *.mkd)", "所有文件 (*)"};
  const std::vector<std::string> en_filters = {"Markdown (*.md *.markdown *.mdown *.mkd)", "All files (*)"};
  const fs::path notes = "/home/u/notes";
  const Case cases[] = {
      {"files", false, false, "zh-CN", {"打开…", true, false, true, {}, zh_filters}, true},
      {"files from home", false, true, "en-US", {"Open…", true, false, true, {}, en_filters}, true},
      {"files beside the document", false, false, "en-US", {"Open…", true, false, true, notes, en_filters}, true},
      {"folder", true, false, "zh-CN", {"打开…", false, true, false}, false},
      {"folder from home", true, true, "en-US", {"Open…", false, true, false}, false},
      {"folder beside the document", true, false, "en-US", {"Open…", false, true, false, notes}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RequestRoadWorkspace ws;
    ws.home = c.home;
    ws.lang = c.lang;
    // The expected start folder also serves as input: a row that names one gets it as the folder
    // of the active document.
    if (!c.options.folder.empty()) ws.document_folder = c.options.folder;
    ScriptedOpenDialog dialog;
    prompt_open(c.folder, ws, dialog);
    ASSERT_EQ(dialog.options.size(), 1u);
    EXPECT_EQ(dialog.options[0], c.options);
    EXPECT_EQ(ws.dialog_flag, c.flag);
  }
}

// The dialog starts beside the document in front, else in the explorer's folder, else where the
// last dialog was answered; with none of them it leaves the choice to the system.
TEST(PromptOpenTest, TheDialogStartsInTheFolderTheUserLastWorkedIn) {
  const fs::path doc = "/w/doc", tree = "/w/tree", last = "/w/last";
  struct Case {
    const char* name;
    std::optional<fs::path> document, explorer, last;
    fs::path starts;
  } cases[] = {
      {"all three", doc, tree, last, doc},
      {"the explorer over the last answer", std::nullopt, tree, last, tree},
      {"the last answer alone", std::nullopt, std::nullopt, last, last},
      {"the document over the explorer", doc, tree, std::nullopt, doc},
      {"none", std::nullopt, std::nullopt, std::nullopt, fs::path()},
  };
  for (const auto& c : cases) {
    // The starting folder follows the same order for both kinds of dialog, so each row runs twice.
    for (bool folder : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (folder ? " folder" : " files"));
      RequestRoadWorkspace ws;
      ws.document_folder = c.document;
      ws.explorer = c.explorer;
      ws.last_folder = c.last;
      ScriptedOpenDialog dialog;
      prompt_open(folder, ws, dialog);
      ASSERT_EQ(dialog.options.size(), 1u);
      EXPECT_EQ(dialog.options[0].folder, c.starts);
    }
  }
}

TEST(PromptOpenTest, NothingWhileMiniModeStays) {
  RequestRoadWorkspace ws;
  ws.mini_ends = false;
  ScriptedOpenDialog dialog;
  prompt_open(false, ws, dialog);
  EXPECT_TRUE(dialog.options.empty());
  // No task may be started either, since without a dialog no answer would ever reach it.
  EXPECT_FALSE(ws.dialog_answer);
}

TEST(PromptOpenTest, TheAnswerOrItsAbsenceReachesTheTask) {
  for (bool answered : {true, false}) {
    RequestRoadWorkspace ws;
    ScriptedOpenDialog dialog;
    prompt_open(false, ws, dialog);
    ASSERT_TRUE(ws.dialog_answer);
    // The task has its receiver before the user has answered, so it must be able to wait.
    EXPECT_FALSE(ws.dialog_answer->ready());
    if (answered) {
      dialog.callback({"/docs/a.md", "/docs/b.md"});
    } else {
      // Dropping the callback also drops the sending end it holds. The receiver then becomes ready
      // without a value, so the task can finish instead of waiting forever.
      dialog.callback = nullptr;  // closed unanswered
    }
    EXPECT_TRUE(ws.dialog_answer->ready());
    auto got = ws.dialog_answer->take();
    EXPECT_EQ(got.has_value(), answered);
    if (answered) {
      EXPECT_EQ(*got, (std::vector<fs::path>{"/docs/a.md", "/docs/b.md"}));
    }
  }
}

// Each folder is judged by itself: a reveal folder that is a file or missing does not make the
// opened folder fail.
TEST(FolderOpenLookUpTest, BothFoldersMustBeFoldersOnDisk) {
  kova::test::TempDir dir;
  dir.write("notes/inner/a.md", "");
  dir.write("file.md", "");
  fs::create_directory_symlink(dir / "notes", dir / "linked");
  struct Case {
    const char* name;
    fs::path folder;
    std::optional<fs::path> reveal;
    bool folder_ok;
    // Unset means that no folder to reveal was asked for, which is kept apart from false, where
    // one was given but is not a folder.
    std::optional<bool> reveal_ok;
  } cases[] = {
      {"a folder", dir / "notes", std::nullopt, true, std::nullopt},
      {"a link to a folder is followed", dir / "linked", std::nullopt, true, std::nullopt},
      {"a file", dir / "file.md", std::nullopt, false, std::nullopt},
      {"missing", dir / "gone", std::nullopt, false, std::nullopt},
      {"with its folder to reveal", dir / "notes", dir / "notes" / "inner", true, true},
      {"the folder to reveal is a file", dir / "notes", dir / "notes" / "inner" / "a.md", true, false},
      {"the folder to reveal is missing", dir / "notes", dir / "notes" / "gone", true, false},
  };
  for (const auto& c : cases) {
    const FolderOpenLookup found = look_up_folder_open(c.folder, c.reveal);
    EXPECT_EQ(found.folder_ok, c.folder_ok) << c.name;
    EXPECT_EQ(found.reveal_ok, c.reveal_ok) << c.name;
  }
}

// Every way into the road leaves Mini mode first and goes no further while Mini stays; a path
// an explorer operation holds is refused once, on the primary line, with a frame.
TEST(OpenRoadServices, MiniIsLeftFirstAndAHeldPathIsRefusedOnce) {
  kova::test::TempDir dir;
  const fs::path path = dir.write("a.md", "a");
  // Looked goes through the disk look-up, Known passes in a finished look-up and so skips it, and
  // Prompt starts from the dialog.
  enum class Way { Looked, Known, Prompt };
  struct Case {
    const char* name;
    Way way;
    bool mini_allows;
  };
  for (const Case c : {Case{"looked up, Mini stays", Way::Looked, false}, Case{"known, Mini stays", Way::Known, false},
                       Case{"prompt, Mini stays", Way::Prompt, false}, Case{"looked up", Way::Looked, true},
                       Case{"known", Way::Known, true}, Case{"prompt", Way::Prompt, true}}) {
    SCOPED_TRACE(c.name);
    kova::test::FakeWindowServices services;
    services.mini_allows = c.mini_allows;
    RequestRoadWorkspace ws;
    ws.fake_services = &services;
    // The path is held in each case, so a request that gets past Mini must be refused; this keeps
    // the loads empty throughout.
    ws.held.insert(path);
    framework::ManualExecutor pool, fg;
    OpenPathRequests requests{ws, pool, fg};
    ScriptedOpenDialog dialog;
    OpenRequest r;
    r.path = path;
    r.sequence = 1;
    if (c.way == Way::Looked) requests.open_path_request(r);
    if (c.way == Way::Known) requests.open_path_request(r, PathLookup{true, true, false, path});
    if (c.way == Way::Prompt) prompt_open(false, ws, dialog);
    pool.run_until_idle();
    fg.run_until_idle();
    // Leaving Mini is asked exactly once on each way in, whether or not it is allowed.
    EXPECT_EQ(services.mini_leaves, 1);
    EXPECT_EQ(dialog.options.size(), c.way == Way::Prompt && c.mini_allows ? 1u : 0u);
    // The prompt has no path yet when it opens, so the hold cannot refuse it; only the two path
    // requests can be refused.
    const bool refused = c.mini_allows && c.way != Way::Prompt;
    ASSERT_EQ(services.notices.size(), refused ? 1u : 0u);
    if (refused) {
      EXPECT_EQ(services.notices[0].level, framework::Notice::Primary);
      EXPECT_EQ(services.primary(), "A file operation is in progress. Try opening it again shortly.");
      // At least one frame is required so that the notice becomes visible; further redraws are
      // allowed.
      EXPECT_GE(services.redraws, 1);
    }
    EXPECT_TRUE(ws.loads.empty());
    EXPECT_TRUE(ws.log.empty());  // the record's own services were never used
  }
}

}  // namespace
}  // namespace kova::document_transitions
