// The drafts' prompts against a fake window: what holds the chooser and one draft's question
// back, which notice says so, and that Mini mode is left before either is asked.
#include <gtest/gtest.h>

#include <QObject>

#include "comparison/recovery_catalog.h"
#include "comparison/recovery_prompt.h"
#include "fake_window_services.h"
#include "framework/app.h"
#include "framework/window.h"
#include "i18n/i18n_message.h"
#include "i18n/interface_texts.h"

namespace kova::test {
namespace {

class StandInDraftWindow final : public recovery::RecoveryHost {
 public:
  QObject* owner() override { return &owner_; }
  framework::Window* prompt_window() override { return &window_; }
  bool window_shows_prompt() const override { return prompt_shown; }
  bool opening() const override { return loading; }
  bool may_offer_unasked() const override { return true; }
  std::optional<framework::Instant> active_restored_at() const override { return std::nullopt; }
  std::optional<std::filesystem::path> document_path(const host::DocumentHost&) const override { return std::nullopt; }
  std::optional<size_t> tab_showing(const std::filesystem::path&) const override { return std::nullopt; }
  host::DocumentHost* tab_host(size_t) override { return nullptr; }
  void show_tab(size_t) override {}
  void open_draft(recovery::DraftOpen, const markdown_session::RecoveryEntry&, host::DocumentHost*) override {
    ++drafts_opened;
  }
  std::optional<std::filesystem::path> session_folder() const override { return std::nullopt; }
  recovery::DraftRemoval draft_removal() override { return {}; }
  // Counting the calls lets a test prove that no prompt got as far as being waited on.
  void set_prompt_wait(dialogs::DialogWait) override { ++waits; }
  void process_open_queue() override {}
  void end_prompt_flow() override {}
  bool offer_in_another_window(const markdown_session::RecoveryEntry&) override { return false; }
  std::optional<comparison::RecoveryListFn> recovery_listing() override { return std::nullopt; }

  recovery::RecoveryWindowCells cells() { return {removed, dialog}; }

  bool removed = false, dialog = false, prompt_shown = false, loading = false;
  int drafts_opened = 0, waits = 0;

 private:
  QObject owner_;
  framework::Window window_{framework::WindowOptions{}};
};

// Renders the expected text in the current interface language, so the comparisons don't depend on
// the language the tests run in.
std::string draft_text(const char* key) {
  return i18n_message::render(LocalizedMessage::make(key), i18n::interface_language());
}

struct DraftPrompts : ::testing::Test {
  void SetUp() override {
    comparison::RecoveryCatalog catalog;
    // With the list still loading, a chooser request that passes the window and Mini checks ends
    // in the loading notice, so no case goes on to show a chooser.
    catalog.loading = true;
    framework::App::get().set_global<comparison::RecoveryCatalog>(std::move(catalog));
  }
  void TearDown() override { framework::App::get().remove_global<comparison::RecoveryCatalog>(); }
};

TEST_F(DraftPrompts, TheChooserWaitsForThePromptsAndMiniAndSaysWhileTheListLoads) {
  struct Case {
    const char* name;
    bool prompt_shown, dialog, mini_allows;
    int leaves;
    bool loading_notice;
  };
  // A shown prompt or an open dialog stops the flow before Mini is asked, hence 0 leaves. A
  // refusal by Mini stops it after one request and without a notice. Only the last case gets as
  // far as the catalogue and finds it loading.
  for (const Case c : {Case{"a prompt shows", true, false, true, 0, false},
                       Case{"a dialog is open", false, true, true, 0, false},
                       Case{"Mini stays", false, false, false, 1, false},
                       Case{"the list still loads", false, false, true, 1, true}}) {
    FakeWindowServices services;
    StandInDraftWindow window;
    window.prompt_shown = c.prompt_shown;
    window.dialog = c.dialog;
    services.mini_allows = c.mini_allows;
    recovery::RecoveryFlow flow(services, window, window.cells());
    flow.recover_documents();
    EXPECT_EQ(services.mini_leaves, c.leaves) << c.name;
    if (c.loading_notice) {
      ASSERT_EQ(services.notices.size(), 1u) << c.name;
      EXPECT_EQ(services.notices[0].level, framework::Notice::Primary) << c.name;
      EXPECT_EQ(services.notices[0].text, draft_text("recovery.loading")) << c.name;
      EXPECT_GE(services.redraws, 1) << c.name;
    } else {
      EXPECT_TRUE(services.notices.empty()) << c.name;
    }
    EXPECT_EQ(window.waits, 0) << c.name;
  }
}

TEST_F(DraftPrompts, ADraftIsNotAskedAboutWhileADocumentOpensOrMiniStays) {
  markdown_session::RecoveryEntry entry;
  {
    FakeWindowServices services;
    StandInDraftWindow window;
    // This flag answers opening(), the window's own document load; it is separate from the
    // catalogue's loading flag set in SetUp.
    window.loading = true;
    recovery::RecoveryFlow flow(services, window, window.cells());
    flow.show_recovery_entry(entry);
    EXPECT_EQ(services.primary(), draft_text("recovery.opening"));
    // Zero leaves shows that the opening check comes first, so Mini mode is not disturbed for a
    // question that can't be asked yet.
    EXPECT_EQ(services.mini_leaves, 0);
    EXPECT_FALSE(window.dialog);
  }
  {
    FakeWindowServices services;
    services.mini_allows = false;
    StandInDraftWindow window;
    recovery::RecoveryFlow flow(services, window, window.cells());
    flow.show_recovery_entry(entry);
    // Mini was asked once and refused, so the flow ends quietly, with no notice, dialog or wait.
    EXPECT_EQ(services.mini_leaves, 1);
    EXPECT_TRUE(services.notices.empty());
    EXPECT_FALSE(window.dialog);
    EXPECT_EQ(window.waits, 0);
  }
}

}  // namespace
}  // namespace kova::test
