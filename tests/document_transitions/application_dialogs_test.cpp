// The external-change prompt: its texts and answers, the setting's values and the failure hash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document_transitions/application_dialogs.h"

using namespace kova;

namespace {

TEST(ExternalChangePromptTest, MessagesButtonsAndAnswers) {
  using document_transitions::ExternalChangeAction;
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
    for (const auto& a : p.actions) buttons.emplace_back(a.label.key());
    EXPECT_EQ(buttons, c.buttons);
    EXPECT_EQ(p.dismiss_answer, 3u);
    for (int answer = 0; answer < 4; ++answer)
      EXPECT_EQ(document_transitions::external_change_action(answer, c.missing), c.actions[answer]) << answer;
    EXPECT_EQ(document_transitions::external_change_action(7, c.missing), ExternalChangeAction::Keep);
  }
}

TEST(ExternalChangePromptTest, TheSettingsValuesAndTheFailureHash) {
  using document_transitions::ExternalChangeBehavior;
  EXPECT_EQ(document_transitions::external_change_behavior("reload-external"), ExternalChangeBehavior::Reload);
  EXPECT_EQ(document_transitions::external_change_behavior("overwrite-external"), ExternalChangeBehavior::Overwrite);
  EXPECT_EQ(document_transitions::external_change_behavior("ignore"), ExternalChangeBehavior::Ignore);
  for (const char* other : {"", "Ignore", "reload", "ask-every-time"})
    EXPECT_EQ(document_transitions::external_change_behavior(other), ExternalChangeBehavior::Ask) << other;
  using document_transitions::check_failure_hash;
  EXPECT_EQ(check_failure_hash("doc-1", "/a.md", "boom"), check_failure_hash("doc-1", "/a.md", "boom"));
  EXPECT_NE(check_failure_hash("doc-1", "/a.md", "boom"), check_failure_hash("doc-2", "/a.md", "boom"));
  EXPECT_NE(check_failure_hash("doc-1", "/a.md", "boom"), check_failure_hash("doc-1", "/b.md", "boom"));
  EXPECT_NE(check_failure_hash("doc-1", "/a.md", "boom"), check_failure_hash("doc-1", "/a.md", "boom!"));
  // The parts do not run into each other.
  EXPECT_NE(check_failure_hash("ab", "c", "d"), check_failure_hash("a", "bc", "d"));
}

}  // namespace
