// One draft offered: which window asks, what the prompt says and offers, and what each answer
// does to the tabs, the catalog and the draft's folder; the refusals keep the draft.
#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>

#include "comparison/recovery_catalog.h"
#include "counting_fixture.h"
#include "document_host/document_host.h"
#include "framework/app.h"
#include "framework/surface.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "platform/save_dialog.h"
#include "prompt_driver.h"
#include "popovers/confirmation.h"
#include "document_host/background_tasks.h"
#include "workspace/workspace.h"

using namespace kova;
using workspace::Workspace;
namespace fs = std::filesystem;

namespace {

// Records each save-as prompt of a new tab and leaves it cancelled: the system's dialog would
// stay open past the test and take the next tests' keys.
class CancellingSaveDialog final : public platform::SaveDialog {
 public:
  void prompt(const fs::path&, const std::string&, std::function<void(platform::SaveDialogAnswer)> answer) override {
    ++prompts;
    answer(platform::SaveDialogAnswer{});
  }
  int prompts = 0;
};

class RecoveryPromptTest : public test::CountingFixture {
 protected:
  Workspace* open(std::vector<fs::path> paths) {
    Workspace* ws = CountingFixture::open(std::move(paths));
    ws->dialogs_record().save_dialog = &save_dialog_;
    return ws;
  }
  CancellingSaveDialog save_dialog_;
  void SetUp() override {
    CountingFixture::SetUp();
    framework::App::get().start();
  }
  workspace::RecoveryCatalog& catalog() { return *framework::App::get().try_global<workspace::RecoveryCatalog>(); }
  // A killed session's draft of `path` (none: a document never saved), listed in the catalog.
  markdown_session::RecoveryEntry draft(const std::string& key, std::optional<fs::path> path, bool verified = true) {
    markdown_session::RecoveryEntry e;
    e.folder_name = key;
    e.session_folder = dir_.path() / "kova-sessions" / "gone";
    e.document_path = std::move(path);
    e.verified = verified;
    e.modified = std::chrono::system_clock::now();
    catalog().entries.push_back(e);
    return e;
  }
  bool listed(const std::string& key) { return comparison::is_listed(catalog(), key); }
  bool busy(const std::string& key) { return catalog().busy.count(key) > 0; }
  std::string text(std::string_view key) {
    return std::string(i18n::app_text(i18n::interface_language(), key));
  }
  std::vector<std::string> buttons(Workspace* ws) {
    auto* surface = dynamic_cast<framework::Surface*>(test::prompt_view(ws->window()));
    if (!surface) return {};
    surface->rebuild_hit_boxes();
    std::vector<std::string> out;
    for (const auto& box : surface->hit_boxes().boxes()) {
      if (box.id == "confirmation-action") out.push_back(box.text.toStdString());
    }
    return out;
  }
  // Clicks `key` and watches the notice slot while the answer lands: the stand-in's host reads
  // fail into the same slots later.
  std::optional<std::string> notice_after(Workspace* ws, const std::string& key, bool primary) {
    if (!test::click_prompt(ws->window(), key)) return std::nullopt;
    forget_notices(ws);
    ws->notices_record().notice_primary.reset();
    foreground().advance(framework::Millis(200));
    std::optional<std::string> seen;
    for (int i = 0; i < 50 && !seen; ++i) {
      QCoreApplication::processEvents();
      foreground().run_until_idle();
      blocking().run_until_idle();
      seen = primary ? ws->notices_record().notice_primary : ws->notices_record().notice_secondary;
      // A frame may already have handed it to the toast.
      if (!seen && ws->shown_notice()) seen = ws->shown_notice()->text;
    }
    settle();
    return seen;
  }
  bool asks(Workspace* ws) { return test::prompt_view(ws->window()) != nullptr; }
  // Escape closes the prompt as the user does.
  void close_prompt(Workspace* ws) {
    test::press(test::prompt_view(ws->window()), "escape");
    foreground().advance(framework::Millis(200));
    settle();
  }
  bool answer(Workspace* ws, const std::string& key) { return answer_prompt_key(ws->window(), key); }
  size_t calls_of(const std::string& call) {
    const auto calls = sessions_->calls();
    return std::count(calls.begin(), calls.end(), call);
  }
  static std::optional<fs::path> tab_path(Workspace* ws, size_t i) {
    return host::document_host_path(*ws->tabs_record().tabs.at(i).host);
  }
};

TEST_F(RecoveryPromptTest, ThePromptReadsByStateAndOffersDiscardOnlyWithoutAPath) {
  struct Case {
    const char* name;
    bool path, verified, conflict;
    const char* message;
    const char* third;
  } cases[] = {
      {"found", true, true, false, "recovery.found", "recovery.useDisk"},
      {"disk changed too", true, true, true, "recovery.conflict", "recovery.useDisk"},
      {"not verified", true, false, true, "recovery.unverified", "recovery.useDisk"},
      {"never saved", false, true, false, "recovery.found", "recovery.discard"},
  };
  for (const auto& c : cases) {
    markdown_session::RecoveryEntry e;
    e.folder_name = "k";
    if (c.path) e.document_path = dir_.path() / "a.md";
    e.verified = c.verified;
    e.disk_known = c.conflict;
    const auto p = recovery::recovery_prompt(e);
    EXPECT_EQ(p.title.key(), "recovery.title") << c.name;
    EXPECT_EQ(p.message.key(), c.message) << c.name;
    ASSERT_EQ(p.actions.size(), 4u) << c.name;
    const char* keys[] = {"recovery.saveAs", "recovery.restore", c.third, "recovery.later"};
    const std::pair<int, int> styles[] = {{2, 7}, {1, 40}, c.path ? std::pair{0, 8} : std::pair{7, 8}, {0, 52}};
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(p.actions[i].label.key(), keys[i]) << c.name << " " << i;
      EXPECT_EQ(p.actions[i].role, styles[i].first) << c.name << " " << i;
      EXPECT_EQ(p.actions[i].icon, styles[i].second) << c.name << " " << i;
    }
    EXPECT_EQ(p.dismiss_answer, 3u) << c.name;
    EXPECT_EQ(p.style, 3u) << c.name;
    EXPECT_FALSE(p.note) << c.name;
    EXPECT_TRUE(p.descriptions.empty()) << c.name;
  }
  markdown_session::RecoveryEntry legacy;
  legacy.legacy_draft = legacy_records::LegacyDraft{};
  EXPECT_EQ(recovery::discard_confirmation(legacy).message.key(), "recovery.discardLegacy");
  const auto confirm = recovery::discard_confirmation(markdown_session::RecoveryEntry{});
  EXPECT_EQ(confirm.message.key(), "recovery.discardPrompt");
  EXPECT_EQ(confirm.title.key(), "recovery.discardTitle");
  ASSERT_EQ(confirm.actions.size(), 2u);
  EXPECT_EQ(confirm.actions[0].label.key(), "recovery.keep");
  EXPECT_EQ(confirm.actions[1].label.key(), "recovery.discard");
  EXPECT_EQ(confirm.actions[1].role, 6);
  EXPECT_EQ(confirm.actions[1].icon, 8);
  EXPECT_EQ(confirm.dismiss_answer, 0u);
}

TEST_F(RecoveryPromptTest, ClosingThePromptIsLaterAndTheDraftStaysForTheList) {
  auto* ws = window_with({"a.md"});
  const auto e = draft("draft-a", dir_.path() / "a.md");
  ws->recovery().show_recovery_entry(e);
  settle();
  EXPECT_EQ(buttons(ws), (std::vector<std::string>{text("recovery.saveAs"), text("recovery.restore"),
                                                   text("recovery.useDisk"), text("recovery.later")}));
  EXPECT_TRUE(ws->dialogs_record().dialog_open);
  EXPECT_TRUE(busy("draft-a"));
  EXPECT_TRUE(catalog().offered.count("draft-a"));
  close_prompt(ws);
  EXPECT_FALSE(ws->dialogs_record().dialog_open);
  EXPECT_FALSE(busy("draft-a"));
  EXPECT_TRUE(listed("draft-a"));
  EXPECT_EQ(calls_of("open_recovery:" + (dir_.path() / "a.md").string()), 0u);
  // Offered again from the list.
  ws->recovery().show_recovery_entry(e);
  settle();
  ASSERT_TRUE(asks(ws));
  ASSERT_TRUE(answer(ws, "recovery.later"));
  EXPECT_TRUE(listed("draft-a"));
  EXPECT_FALSE(busy("draft-a"));
}

TEST_F(RecoveryPromptTest, WhileADocumentOpensThePromptWaitsAndMarksNothing) {
  auto* ws = window_with({"a.md"});
  const auto e = draft("draft-a", dir_.path() / "a.md");
  ASSERT_TRUE(ws->enqueue_open_request(document_transitions::OpenRequest{.path = file("b.md")}));
  ws->process_open_queue();
  blocking().run_until_idle();
  pump();
  ASSERT_FALSE(ws->routing_record().in_flight_opens.empty());
  forget_notices(ws);
  ws->recovery().show_recovery_entry(e);
  EXPECT_EQ(primary_notice(ws), text("recovery.opening"));
  EXPECT_FALSE(asks(ws));
  EXPECT_FALSE(busy("draft-a"));
  EXPECT_FALSE(catalog().offered.count("draft-a"));
  settle();
}

TEST_F(RecoveryPromptTest, TheWindowShowingTheDocumentAsksAndTheOtherShowsNothing) {
  auto* first = open({});
  settle();
  auto* second = window_with({"a.md", "b.md"});
  const auto e = draft("draft-a", dir_.path() / "a.md");
  first->recovery().offer_chosen({e}, 0);
  settle();
  EXPECT_FALSE(asks(first));
  EXPECT_FALSE(first->dialogs_record().dialog_open);
  ASSERT_TRUE(asks(second));
  EXPECT_EQ(test::strip_of(second), (std::vector<std::string>{"a.md*", "b.md"}));
  // A draft never saved is asked about here; no window is searched.
  const auto u = draft("draft-u", std::nullopt);
  ASSERT_TRUE(answer(second, "recovery.later"));
  first->recovery().offer_chosen({u}, 0);
  settle();
  EXPECT_TRUE(asks(first));
  EXPECT_FALSE(asks(second));
  EXPECT_EQ(buttons(first)[2], text("recovery.discard"));
  ASSERT_TRUE(answer(first, "recovery.later"));
  // Answer Later of the list (past the shown entries) offers nothing.
  first->recovery().offer_chosen({e}, 1);
  settle();
  EXPECT_FALSE(asks(first));
  EXPECT_FALSE(asks(second));
}

TEST_F(RecoveryPromptTest, RestoreOpensTheDraftAndConsumesIt) {
  auto* ws = open({});
  settle();
  const fs::path a = file("a.md");
  const auto e = draft("draft-a", a);
  ws->recovery().show_recovery_entry(e);
  settle();
  ASSERT_TRUE(answer(ws, "recovery.restore"));
  settle();
  EXPECT_EQ(calls_of("open_recovery:" + a.string()), 1u);
  ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
  EXPECT_EQ(tab_path(ws, 0), a);
  EXPECT_FALSE(listed("draft-a"));
  EXPECT_FALSE(busy("draft-a"));
  EXPECT_FALSE(ws->dialogs_record().dialog_open);
}

// "Restore draft" is drawn as the default: the first Tab lands on it, and Return there or with
// no button focused restores; Save As is never asked.
TEST_F(RecoveryPromptTest, TheFirstTabAndReturnGiveTheDefaultRestore) {
  for (const char* keys : {"tab enter", "enter"}) {
    auto* ws = open({});
    settle();
    const fs::path a = file(std::string("a-") + (keys[0] == 't' ? "tab" : "enter") + ".md");
    const auto e = draft(std::string("draft-") + keys, a);
    ws->recovery().show_recovery_entry(e);
    settle();
    QWidget* prompt = test::prompt_view(ws->window());
    ASSERT_TRUE(prompt);
    test::press(prompt, keys);
    foreground().advance(framework::Millis(200));
    settle();
    EXPECT_EQ(calls_of("open_recovery:" + a.string()), 1u) << keys;
    EXPECT_EQ(save_dialog_.prompts, 0) << keys;
    EXPECT_FALSE(listed(std::string("draft-") + keys)) << keys;
  }
}

TEST_F(RecoveryPromptTest, RestoreOverAModifiedCopyIsRefusedAndKeepsTheDraft) {
  const fs::path a = dir_.write("a.md", "# a\n");
  sessions_->script(a, {.dirty = true});
  auto* ws = open({a});
  settle();
  ASSERT_TRUE(ws->tabs_record().tabs.at(0).host->status().dirty);
  const auto e = draft("draft-a", a);
  forget_notices(ws);
  ws->recovery().show_recovery_entry(e);
  settle();
  EXPECT_EQ(notice_after(ws, "recovery.restore", false), text("recovery.currentDirty"));
  EXPECT_EQ(calls_of("open_recovery:" + a.string()), 0u);
  EXPECT_TRUE(listed("draft-a"));
  EXPECT_FALSE(busy("draft-a"));
  // The disk version over the modified copy is refused as well.
  ws->recovery().show_recovery_entry(e);
  settle();
  ASSERT_TRUE(answer(ws, "recovery.useDisk"));
  EXPECT_EQ(secondary_notice(ws), text("recovery.diskUnavailable"));
  EXPECT_TRUE(listed("draft-a"));
  // Save draft as still opens the draft, untitled, beside the modified copy.
  ws->recovery().show_recovery_entry(e);
  settle();
  ASSERT_TRUE(answer(ws, "recovery.saveAs"));
  settle();
  EXPECT_EQ(calls_of("open_recovery_as_new:"), 1u);
  ASSERT_EQ(ws->tabs_record().tabs.size(), 2u);
  EXPECT_FALSE(tab_path(ws, 1));
  EXPECT_FALSE(listed("draft-a"));
}

TEST_F(RecoveryPromptTest, TheDiskVersionOfADeletedFileIsRefused) {
  auto* ws = open({});
  settle();
  const auto e = draft("draft-gone", dir_.path() / "gone.md");
  ws->recovery().show_recovery_entry(e);
  settle();
  ASSERT_TRUE(answer(ws, "recovery.useDisk"));
  EXPECT_EQ(secondary_notice(ws), text("recovery.diskUnavailable"));
  EXPECT_TRUE(ws->tabs_record().tabs.empty());
  EXPECT_TRUE(listed("draft-gone"));
  EXPECT_EQ(calls_of("dismiss_recovery:draft-gone"), 0u);
}

TEST_F(RecoveryPromptTest, TheDiskVersionRemovesTheDraftOnlyWhenItsFolderWent) {
  struct Case {
    const char* name;
    bool removal_fails;
  } cases[] = {{"removed", false}, {"removal failed", true}};
  for (const auto& c : cases) {
    if (c.removal_fails) sessions_->fail_dismissals("disk full");
    const std::string key = std::string("draft-") + (c.removal_fails ? "f" : "r");
    const fs::path path = file(key + ".md");
    auto* ws = open({});
    settle();
    forget_notices(ws);
    const auto e = draft(key, path);
    ws->recovery().show_recovery_entry(e);
    settle();
    ASSERT_TRUE(answer(ws, "recovery.useDisk")) << c.name;
    // The disk text is placed before the draft's folder goes.
    pump();
    settle();
    ASSERT_EQ(ws->tabs_record().tabs.size(), 1u) << c.name;
    EXPECT_EQ(tab_path(ws, 0), path) << c.name;
    EXPECT_EQ(calls_of("dismiss_recovery:" + key), 1u) << c.name;
    EXPECT_EQ(listed(key), c.removal_fails) << c.name;
    EXPECT_FALSE(busy(key)) << c.name;
    if (c.removal_fails) {
      const auto shown = secondary_notice(ws);
      ASSERT_TRUE(shown) << c.name;
      EXPECT_NE(shown->find("disk full"), std::string::npos) << *shown;
    }
  }
}

TEST_F(RecoveryPromptTest, AnUntitledDraftRestoresWithoutAPathAndIsDiscardedOnlyAfterConfirming) {
  auto* ws = open({});
  settle();
  const auto u = draft("draft-u", std::nullopt);
  ws->recovery().show_recovery_entry(u);
  settle();
  ASSERT_TRUE(answer(ws, "recovery.discard"));
  // The confirmation; closing it keeps the draft.
  EXPECT_EQ(buttons(ws), (std::vector<std::string>{text("recovery.keep"), text("recovery.discard")}));
  EXPECT_TRUE(busy("draft-u"));
  EXPECT_TRUE(ws->dialogs_record().dialog_open);
  close_prompt(ws);
  EXPECT_EQ(calls_of("dismiss_recovery:draft-u"), 0u);
  EXPECT_TRUE(listed("draft-u"));
  EXPECT_FALSE(busy("draft-u"));
  EXPECT_FALSE(ws->dialogs_record().dialog_open);
  // Keep, likewise.
  ws->recovery().show_recovery_entry(u);
  settle();
  ASSERT_TRUE(answer(ws, "recovery.discard"));
  ASSERT_TRUE(answer(ws, "recovery.keep"));
  EXPECT_TRUE(listed("draft-u"));
  // A failed removal keeps it and says why.
  sessions_->fail_dismissals("locked");
  ws->recovery().show_recovery_entry(u);
  settle();
  ASSERT_TRUE(answer(ws, "recovery.discard"));
  ASSERT_TRUE(answer(ws, "recovery.discard"));
  EXPECT_EQ(calls_of("dismiss_recovery:draft-u"), 1u);
  EXPECT_TRUE(listed("draft-u"));
  ASSERT_TRUE(secondary_notice(ws));
  EXPECT_NE(secondary_notice(ws)->find("locked"), std::string::npos);
  // Restore opens it without a path.
  ws->recovery().show_recovery_entry(u);
  settle();
  ASSERT_TRUE(answer(ws, "recovery.restore"));
  settle();
  EXPECT_EQ(calls_of("open_recovery:"), 1u);
  ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
  EXPECT_FALSE(tab_path(ws, 0));
  EXPECT_FALSE(listed("draft-u"));
}

TEST_F(RecoveryPromptTest, ADiscardConfirmedRemovesTheDraft) {
  auto* ws = open({});
  settle();
  const auto u = draft("draft-u", std::nullopt);
  ws->recovery().show_recovery_entry(u);
  settle();
  ASSERT_TRUE(answer(ws, "recovery.discard"));
  ASSERT_TRUE(answer(ws, "recovery.discard"));
  EXPECT_EQ(calls_of("dismiss_recovery:draft-u"), 1u);
  EXPECT_FALSE(listed("draft-u"));
  EXPECT_FALSE(busy("draft-u"));
  EXPECT_FALSE(ws->dialogs_record().dialog_open);
  EXPECT_TRUE(ws->tabs_record().tabs.empty());
}

TEST_F(RecoveryPromptTest, AnOpenOfADraftAnotherWindowHandlesIsRefused) {
  auto* ws = open({});
  settle();
  const auto e = draft("draft-a", file("a.md"));
  ws->recovery().show_recovery_entry(e);
  settle();
  // Meanwhile another window's open (a layout restore of the same document) took the draft.
  QObject other;
  catalog().busy["draft-a"] = &other;
  EXPECT_EQ(notice_after(ws, "recovery.restore", true), text("recovery.handled"));
  EXPECT_EQ(calls_of("open_recovery:" + (dir_.path() / "a.md").string()), 0u);
  EXPECT_TRUE(listed("draft-a"));
  EXPECT_EQ(catalog().busy["draft-a"], &other);
  catalog().busy.clear();
  // A busy key shows no prompt at all.
  catalog().busy["draft-a"] = &other;
  ws->recovery().show_recovery_entry(e);
  settle();
  EXPECT_FALSE(asks(ws));
  catalog().busy.clear();
}

TEST_F(RecoveryPromptTest, TheActiveDocumentsVerifiedDraftIsOfferedOnceByItself) {
  auto* ws = window_with({"b.md", "a.md"});
  draft("draft-unverified", dir_.path() / "a.md", false);
  draft("draft-b", dir_.path() / "b.md");
  draft("draft-a", dir_.path() / "a.md");
  foreground().advance(framework::Millis(1200));
  settle();
  ASSERT_TRUE(asks(ws));
  EXPECT_TRUE(busy("draft-a"));
  EXPECT_FALSE(busy("draft-b"));  // not the active document's
  ASSERT_TRUE(answer(ws, "recovery.later"));
  foreground().advance(framework::Millis(1200));
  settle();
  EXPECT_FALSE(asks(ws));  // offered once; the unverified draft waits for the list
  // The other tab's draft, once it is active.
  activate(ws, 0);
  foreground().advance(framework::Millis(1200));
  settle();
  ASSERT_TRUE(asks(ws));
  EXPECT_TRUE(busy("draft-b"));
  ASSERT_TRUE(answer(ws, "recovery.later"));
  EXPECT_TRUE(listed("draft-a"));
  EXPECT_TRUE(listed("draft-b"));
}

TEST_F(RecoveryPromptTest, ADraftAClosedWindowHeldIsNotOfferedByItself) {
  auto* ws = window_with({"a.md"});
  draft("draft-a", dir_.path() / "a.md");
  {
    QObject gone;
    catalog().busy["draft-a"] = &gone;
  }
  foreground().advance(framework::Millis(1200));
  settle();
  EXPECT_FALSE(asks(ws));
  EXPECT_TRUE(busy("draft-a"));  // the list or an open prunes it, the offer does not
  EXPECT_TRUE(catalog().offered.empty());
  catalog().busy.clear();
}

TEST_F(RecoveryPromptTest, AClosedWindowEndsItsWaitLoop) {
  auto* ws = window_with({"a.md"});
  QPointer<Workspace> weak(ws);
  close_all();
  ASSERT_FALSE(weak);
  // The draft of its document is offered by no one.
  draft("draft-a", dir_.path() / "a.md");
  foreground().advance(framework::Millis(2400));
  settle();
  EXPECT_FALSE(busy("draft-a"));
  EXPECT_TRUE(catalog().offered.empty());
}

// The window's own offer appears while the user may be typing: it leaves the keyboard with the
// document, and keys that reach it in its first half second choose nothing.
TEST_F(RecoveryPromptTest, AnUnpromptedOfferNeverTakesTheUsersKeys) {
  framework::App::get().set_clock(&foreground().clock());
  auto* ws = window_with({"a.md"});
  draft("draft-a", dir_.path() / "a.md");
  QWidget* editor = ws->tabs_record().tabs.at(0).view.get();
  editor->setFocus();
  ASSERT_EQ(ws->window()->focusWidget(), editor);
  foreground().advance(framework::Millis(1200));
  settle();
  ASSERT_TRUE(asks(ws));
  QWidget* prompt = test::prompt_view(ws->window());
  (void)prompt->grab();  // a painted frame does not pull the focus in either
  EXPECT_EQ(ws->window()->focusWidget(), editor);
  EXPECT_FALSE(prompt->hasFocus());
  for (const char* key : {"space", "enter", "h", "shift-t"}) test::press(prompt, key);
  foreground().advance(framework::Millis(300));
  settle();
  EXPECT_TRUE(asks(ws));
  EXPECT_EQ(calls_of("open_recovery_as_new:"), 0u);
  EXPECT_EQ(save_dialog_.prompts, 0);
  EXPECT_TRUE(ws->dialogs_record().dialog_open);
  // Once it has stood half a second, its keys answer as usual.
  foreground().advance(framework::Millis(300));
  test::press(prompt, "escape");
  foreground().advance(framework::Millis(200));
  settle();
  EXPECT_FALSE(asks(ws));
  EXPECT_TRUE(listed("draft-a"));
  EXPECT_EQ(ws->window()->focusWidget(), editor);
  // A prompt the user asked for (from the list) takes the keyboard at once.
  ws->recovery().show_recovery_entry(catalog().entries.front());
  settle();
  ASSERT_TRUE(asks(ws));
  EXPECT_EQ(ws->window()->focusWidget(), test::prompt_view(ws->window()));
  test::press(test::prompt_view(ws->window()), "escape");
  foreground().advance(framework::Millis(200));
  settle();
  framework::App::get().set_clock(nullptr);
}

// The window's own offer answers the keyboard once the user has tabbed into it: Tab and Return
// restore the draft.
TEST_F(RecoveryPromptTest, TheOfferIsAnsweredFromTheKeyboardOnceTabbedInto) {
  framework::App::get().set_clock(&foreground().clock());
  auto* ws = window_with({"a.md"});
  const fs::path a = dir_.path() / "a.md";
  draft("draft-a", a);
  QWidget* editor = ws->tabs_record().tabs.at(0).view.get();
  editor->setFocus();
  foreground().advance(framework::Millis(1200));
  settle();
  ASSERT_TRUE(asks(ws));
  EXPECT_EQ(ws->window()->focusWidget(), editor);
  foreground().advance(framework::Millis(600));
  // The first Tab enters at the default "Restore draft".
  test::press(QApplication::focusWidget(), "tab");
  auto* prompt = dynamic_cast<dialogs::Confirmation*>(test::prompt_view(ws->window()));
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->focused_action(), std::optional<std::size_t>(1));
  EXPECT_TRUE(prompt->focus_ring_visible());
  test::press(QApplication::focusWidget(), "enter");
  foreground().advance(framework::Millis(200));
  settle();
  EXPECT_FALSE(asks(ws));
  EXPECT_EQ(calls_of("open_recovery:" + a.string()), 1u);
  ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
  EXPECT_EQ(tab_path(ws, 0), a);
  framework::App::get().set_clock(nullptr);
}

// Once the user edits or saves the document, its drafts are no longer offered by themselves:
// they would put older text over newer work. They stay in the list.
TEST_F(RecoveryPromptTest, AnEditOrASaveDropsTheDocumentsPendingOffer) {
  struct Case {
    const char* name;
    bool dirty;
    host::HostEvent event;
  } cases[] = {
      {"saved", false, host::hev::FileWritten{}},
      {"edited", true, host::hev::RevisionMoved{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path m = dir_.write(std::string(c.name) + ".md", "# m\n");
    sessions_->script(m, {.dirty = c.dirty});
    auto* ws = open({m});
    settle();
    draft(std::string("draft-") + c.name, m);
    Q_EMIT ws->tabs_record().tabs.at(0).host->host_event(c.event);
    foreground().advance(framework::Millis(2400));
    settle();
    EXPECT_FALSE(asks(ws));
    EXPECT_TRUE(catalog().offered.count(std::string("draft-") + c.name));
    EXPECT_TRUE(listed(std::string("draft-") + c.name));
    close_all();
  }
}

// No offer interrupts a document being worked on or one a draft was just restored into; the
// drafts stay in the list.
TEST_F(RecoveryPromptTest, NoOfferOverAModifiedOrJustRestoredDocument) {
  framework::App::get().set_clock(&foreground().clock());
  const fs::path m = dir_.write("m.md", "# m\n");
  sessions_->script(m, {.dirty = true});
  auto* ws = open({m});
  settle();
  draft("draft-m", m);
  foreground().advance(framework::Millis(2400));
  settle();
  EXPECT_FALSE(asks(ws));
  EXPECT_FALSE(catalog().offered.count("draft-m"));
  EXPECT_TRUE(listed("draft-m"));
  close_all();
  // Restored from its newest draft: the older one waits while the restore is fresh.
  auto* other = open({});
  settle();
  const fs::path a = file("a.md");
  const auto newest = draft("draft-new", a);
  draft("draft-old", a);
  other->recovery().show_recovery_entry(newest);
  settle();
  ASSERT_TRUE(answer(other, "recovery.restore"));
  settle();
  ASSERT_EQ(other->tabs_record().tabs.size(), 1u);
  foreground().advance(framework::Millis(1200));
  settle();
  foreground().advance(framework::Millis(1200));
  settle();
  EXPECT_FALSE(asks(other));
  EXPECT_FALSE(catalog().offered.count("draft-old"));
  foreground().advance(framework::Millis(4000));
  settle();
  EXPECT_TRUE(asks(other));  // a clean document, once the restore is a few seconds old
  ASSERT_TRUE(answer(other, "recovery.later"));
  framework::App::get().set_clock(nullptr);
}

// The caret of a restored draft stands where its last edit left it.
TEST_F(RecoveryPromptTest, ARestoredDraftPutsTheCaretAtItsLastEdit) {
  auto* ws = open({});
  settle();
  const fs::path a = file("a.md");
  sessions_->script(a, {.length = 100, .selection = records::MarkdownSelection{42, 42}});
  const auto e = draft("draft-a", a);
  ws->recovery().show_recovery_entry(e);
  settle();
  ASSERT_TRUE(answer(ws, "recovery.restore"));
  settle();
  ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
  const auto caret = ws->tabs_record().tabs[0].host->primary_selection();
  EXPECT_EQ(caret.head, 42u);
  EXPECT_EQ(caret.anchor, 42u);
}

}  // namespace
