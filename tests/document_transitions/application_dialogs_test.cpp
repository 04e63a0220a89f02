// The external-change prompt: its texts and answers, the setting's values and the failure hash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document_transitions/application_dialogs.h"
#include "i18n/interface_texts.h"

using namespace kova;

namespace {

// The message depends on both flags, but the buttons and their actions differ only with `missing`:
// a file that is still there offers the same four choices whether or not the document has unsaved
// edits.
TEST(ExternalChangePromptTest, MessagesButtonsAndAnswers) {
  using document_transitions::ExternalChangeAction;
  // `buttons` and `actions` are parallel, so position i in both describes answer i. Answer 1 is
  // "saveAs" with SaveAs while the file exists, but "recreateOriginalFile" with Recreate once it
  // is gone. Reordering one list means reordering the other.
  struct Case {
    bool missing;
    bool unsaved;
    const char* message;
    std::vector<std::string> buttons;
    std::vector<ExternalChangeAction> actions;
  } cases[] = {
      {false, false, "externalFileModifiedClean",
       {"reloadExternalShort", "saveAs", "overwriteExternalShort", "ignoreExternalChange"},
       {ExternalChangeAction::Reload, ExternalChangeAction::SaveAs, ExternalChangeAction::Overwrite,
        ExternalChangeAction::Keep}},
      {false, true, "externalFileModifiedDirty",
       {"reloadExternalShort", "saveAs", "overwriteExternalShort", "ignoreExternalChange"},
       {ExternalChangeAction::Reload, ExternalChangeAction::SaveAs, ExternalChangeAction::Overwrite,
        ExternalChangeAction::Keep}},
      {true, true, "externalFileDeleted", {"saveAs", "recreateOriginalFile", "closeAndDiscard", "keepTemporarily"},
       {ExternalChangeAction::SaveAs, ExternalChangeAction::Recreate, ExternalChangeAction::CloseAndDiscard,
        ExternalChangeAction::Keep}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto p = document_transitions::external_change_prompt(c.missing, c.unsaved);
    EXPECT_EQ(p.title.key(), "externalFileChanged");
    EXPECT_EQ(p.message.key(), c.message);
    std::vector<std::string> buttons;
    // Label keys are compared rather than rendered text, so the result does not depend on the
    // interface language.
    for (const auto& a : p.actions) buttons.emplace_back(a.label.key());
    EXPECT_EQ(buttons, c.buttons);
    // Answer 3 is the last button of each row and maps to Keep, so dismissing the prompt neither
    // reloads, overwrites nor discards.
    EXPECT_EQ(p.dismiss_answer, 3u);
    for (int answer = 0; answer < 4; ++answer)
      EXPECT_EQ(document_transitions::external_change_action(answer, c.missing), c.actions[answer]) << answer;
    // 7 lies past the four buttons; an answer out of range falls back to Keep as well.
    EXPECT_EQ(document_transitions::external_change_action(7, c.missing), ExternalChangeAction::Keep);
  }
}

TEST(ExternalChangePromptTest, TheSettingsValuesAndTheFailureHash) {
  using document_transitions::ExternalChangeBehavior;
  EXPECT_EQ(document_transitions::external_change_behavior("reload-external"), ExternalChangeBehavior::Reload);
  EXPECT_EQ(document_transitions::external_change_behavior("overwrite-external"), ExternalChangeBehavior::Overwrite);
  EXPECT_EQ(document_transitions::external_change_behavior("ignore"), ExternalChangeBehavior::Ignore);
  // Values are matched whole and by case: "Ignore" is not "ignore", and "reload" does not pass for
  // "reload-external". Whatever is not recognised asks the user instead of acting on the file.
  for (const char* other : {"", "Ignore", "reload", "ask-every-time"})
    EXPECT_EQ(document_transitions::external_change_behavior(other), ExternalChangeBehavior::Ask) << other;
  using document_transitions::check_failure_hash;
  // Equal parts must hash alike, or a repeated failure could not be recognised. The three checks
  // after this change one part at a time, so each part is shown to count.
  EXPECT_EQ(check_failure_hash("doc-1", "/a.md", "boom"), check_failure_hash("doc-1", "/a.md", "boom"));
  EXPECT_NE(check_failure_hash("doc-1", "/a.md", "boom"), check_failure_hash("doc-2", "/a.md", "boom"));
  EXPECT_NE(check_failure_hash("doc-1", "/a.md", "boom"), check_failure_hash("doc-1", "/b.md", "boom"));
  EXPECT_NE(check_failure_hash("doc-1", "/a.md", "boom"), check_failure_hash("doc-1", "/a.md", "boom!"));
  // The parts do not run into each other.
  EXPECT_NE(check_failure_hash("ab", "c", "d"), check_failure_hash("a", "bc", "d"));
}

// A window that could not open says why in the interface language: a reason raised by its key
// reads as the catalogue words it, free text (a window system's own) stays as it is.
TEST(OpenWindowFailedTest, TheReasonReadsInEveryLanguage) {
  struct Case {
    LocalizedMessage reason;
    std::string_view key;  // empty: free text
    std::string_view text;
  };
  const Case cases[] = {
      {LocalizedMessage::make("startup.windowFailed"), "startup.windowFailed", ""},
      {LocalizedMessage::raw("no window opened"), "", "no window opened"},
  };
  for (const auto& c : cases) {
    for (std::string_view language : i18n::kLanguages) {
      SCOPED_TRACE(std::string(language) + " " + std::string(c.key));
      // open_window_failed takes no language argument, so the interface language has to be set
      // before the call.
      i18n::set_interface_language(language);
      const std::string reason = c.key.empty() ? std::string(c.text) : std::string(i18n::app_text(language, c.key));
      EXPECT_EQ(document_transitions::open_window_failed(c.reason),
                i18n::fill_placeholders(i18n::app_text(language, "workspace.openWindowFailed"), {{"error", reason}}));
    }
  }
  // The language set in the loop outlives this test, so it is put back for tests that run later in
  // the same process.
  i18n::set_interface_language("");
}

}  // namespace
