// What a window does with its documents' events: preview tabs pinned by an edit, the save that
// waited for the table of contents, the notice slots, layout saves and the focus auto-save.
#include <gtest/gtest.h>

#include <algorithm>

#include "counting_fixture.h"
#include "document_host/document_host.h"
#include "editor_view/kova_mark.h"
#include "framework/app.h"
#include "i18n/interface_texts.h"
#include "workspace/workspace.h"

using namespace kova;
namespace fs = std::filesystem;
using workspace::Workspace;

namespace {

// Tests of the window's reaction to host events, driven without real edits: each test opens a
// window, sets the view's projection or the dialog record by hand, then passes the event straight
// to save_steps() and reads the records back. State set by hand has to be cleared by hand before
// the next row opens its own window.
class HostEventsTest : public test::CountingFixture {
 protected:
  // Settles before counting, so the tabs exist. The count is an EXPECT because gtest's ASSERT
  // can't be used in a function that returns a value; on a mismatch the caller still gets the
  // window. Notices left from opening are forgotten, so later checks see only the event's own.
  Workspace* window_with(std::vector<std::string> names) {
    std::vector<fs::path> paths;
    for (const auto& n : names) paths.push_back(file(n));
    auto* ws = open(paths);
    settle();
    EXPECT_EQ(ws->tabs_record().tabs.size(), names.size());
    forget_notices(ws);
    return ws;
  }
  // Looks the expected text up in the current interface language, so the comparisons hold
  // whichever language is set.
  static std::string toolbar(const char* key) {
    return std::string(i18n::toolbar_text(i18n::interface_language(), key));
  }
};

TEST_F(HostEventsTest, AnEditedPreviewBecomesANormalTab) {
  struct Case {
    const char* name;
    bool pending_input;  // the view holds an edit not yet sent
    bool awaiting;       // a view waits for its host
    bool stays_preview;
  } cases[] = {
      {"only viewed", false, false, true},
      {"edited", true, false, false},
      {"an edit awaiting its host", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* ws = window_with({"a.md"});
    auto& tab = ws->tabs_record().tabs[0];
    tab.preview = true;
    tab.view->projection().marked = c.pending_input;
    if (c.awaiting) tab.view->projection().awaiting_host = "unsent";
    // RevisionMoved carries no data here, so only the projection set above tells the rows apart:
    // either sign of input pins the tab.
    ws->save_steps().on_host_event(tab.host.get(), host::hev::RevisionMoved{});
    EXPECT_EQ(tab.preview, c.stays_preview);
    tab.view->projection().marked = false;
    tab.view->projection().awaiting_host.reset();
    close_all();
  }
}

// The warning picks the notice and the draft decides about the save: "index busy" with a draft
// gives the save_blocked text and no save, without one the toc_warning text while the queued save
// goes on.
TEST_F(HostEventsTest, TheSaveThatWaitedForTheContents) {
  struct Case {
    const char* name;
    std::optional<std::string> warning;
    bool draft_open;
    bool queued;
    std::optional<std::string> notice;
    bool saves;
  } cases[] = {
      {"a warning with an open draft", "index busy", true, true, toolbar("save_blocked") + ": index busy", false},
      {"a warning without a draft", "index busy", false, true, toolbar("toc_warning") + ": index busy", true},
      {"no waiting save: the warning alone", "index busy", false, false, toolbar("toc_warning") + ": index busy",
       false},
      {"no warning", std::nullopt, false, true, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* ws = window_with({"a.md"});
    auto* host = ws->tabs_record().tabs[0].host.get();
    if (c.draft_open) ws->tabs_record().tabs[0].view->projection().awaiting_host = "draft";
    if (c.queued) ws->dialogs_record().queued_saves.push_back(workspace::QueuedSave{file("a.md"), host, true, false});
    ws->dialogs_record().application_dialog = c.draft_open;
    // The call log already holds what came before the event, so both scans below start at this
    // index.
    const size_t calls_before = sessions_->calls().size();
    forget_notices(ws);
    ws->save_steps().on_host_event(host, host::hev::TocSettled{c.warning});
    // Read before settle(), so the handler itself must set the notice, not work it queues.
    EXPECT_EQ(ws->notices_record().notice_primary, c.notice);
    // Only the draft row starts with this flag set, so that row alone shows it being cleared.
    EXPECT_FALSE(ws->dialogs_record().application_dialog);
    const auto calls = sessions_->calls();
    const bool any_save = std::any_of(calls.begin() + static_cast<std::ptrdiff_t>(calls_before), calls.end(),
                                      [](const std::string& s) { return s.find("save") != std::string::npos ||
                                                                        s.find("snapshot") != std::string::npos; });
    settle();
    const auto after = sessions_->calls();
    // Scans again after settle() to catch a save started from queued work.
    const bool later_save = std::any_of(after.begin() + static_cast<std::ptrdiff_t>(calls_before), after.end(),
                                        [](const std::string& s) { return s.find("save") != std::string::npos ||
                                                                          s.find("snapshot") != std::string::npos; });
    // A save that runs waits again for the contents of the new revision, or asks the session
    // (which refuses the stand-in's document with a notice of its own).
    EXPECT_EQ(any_save || later_save || !ws->dialogs_record().queued_saves.empty() || secondary_notice(ws).has_value(),
              c.saves);
    ws->tabs_record().tabs[0].view->projection().awaiting_host.reset();
    close_all();
  }
}

TEST_F(HostEventsTest, HostTextsGoToTheirNoticeSlots) {
  auto* ws = window_with({"a.md"});
  auto* host = ws->tabs_record().tabs[0].host.get();
  ws->save_steps().on_host_event(host, host::hev::ImageInsertMessage{"2 images copied"});
  EXPECT_EQ(ws->notices_record().notice_primary, "2 images copied");
  ws->save_steps().on_host_event(host, host::hev::Notice{"could not read"});
  EXPECT_EQ(ws->notices_record().notice_secondary, "could not read");
  // A change of path or modified flag saves the layout a little later.
  ws->layout_restore_state().layout_save_task.stop();
  // The task was stopped just before, so an active one can only come from this event.
  ws->save_steps().on_host_event(host, host::hev::PathOrModifiedChanged{});
  EXPECT_TRUE(ws->layout_restore_state().layout_save_task.active());
}

// Checks that the task is armed, not that a file is written: the clock is never advanced through
// the 1000 ms delay.
TEST_F(HostEventsTest, FocusWithUnsavedInputStartsTheAutoSave) {
  use_settings({{"autoSaveEnabled", true}, {"autoSaveDelayMs", 1000}});
  struct Case {
    const char* name;
    bool focused;
    bool unsaved;
    bool scheduled;
  } cases[] = {
      {"focused with unsaved input", true, true, true},
      {"focused, nothing unsaved", true, false, false},
      {"unfocused", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* ws = window_with({"a.md"});
    auto& tab = ws->tabs_record().tabs[0];
    // Stopped first, so a task left from opening can't pass for one started by the focus change.
    tab.autosave_task.stop();
    tab.view->projection().marked = c.unsaved;
    ws->save_steps().on_host_window_focus(tab.host.get(), c.focused);
    EXPECT_EQ(tab.autosave_task.active(), c.scheduled);
    tab.view->projection().marked = false;
    close_all();
  }
}

}  // namespace
