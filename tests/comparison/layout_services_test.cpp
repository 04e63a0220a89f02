// The window's saved layout against a fake window: when a save or a restore waits, and which
// notice line tells the user why.
#include <gtest/gtest.h>

#include <QObject>

#include "comparison/layout_restore.h"
#include "comparison/layout_store.h"
#include "fake_window_services.h"
#include "framework/app.h"
#include "i18n/i18n_message.h"
#include "i18n/interface_texts.h"

namespace kova::test {
namespace {

namespace cmp = comparison;

// Stands in for a window by answering with fixed values. Only closing and idle change between the
// cases, and home_leaves counts how often a restore got as far as leaving the home screen.
class StandInLayoutWindow final : public cmp::LayoutHost {
 public:
  explicit StandInLayoutWindow(FakeWindowServices& services) : services_(services) {}
  framework::WindowServices& services() override { return services_; }
  cmp::LayoutRestoreState& layout_state() override { return state_; }
  const cmp::LayoutRestoreState& layout_state() const override { return state_; }
  cmp::GroupList& tab_groups() override { return groups_; }
  QObject* layout_owner() override { return &owner_; }
  std::vector<std::pair<uint64_t, records::SavedDocument>> saved_tabs() const override { return {}; }
  std::optional<uint64_t> active_tab_id() const override { return std::nullopt; }
  std::optional<std::filesystem::path> explorer_root() const override { return std::nullopt; }
  void restore_explorer_root(std::optional<std::filesystem::path>) override {}
  bool window_closing_or_dialog() const override { return closing; }
  bool application_dialog_open() const override { return false; }
  bool layout_saves_allowed() const override { return true; }
  bool folder_open_closing_tabs() const override { return false; }
  bool window_idle_for_restore() const override { return idle; }
  bool document_open_in_flight() const override { return false; }
  void clear_pending_open_error() override {}
  void give_up_application_dialog() override {}
  void leave_home_for_layout() override { ++home_leaves; }
  // Ids start at 1 and are not given out twice by one window.
  uint64_t new_tab_id() override { return ++last_id_; }
  uint64_t& activation_generation() override { return generation_; }
  bool open_layout_member(const records::SavedDocument&, std::optional<markdown_session::RecoveryEntry>, uint64_t,
                          uint64_t) override {
    return false;
  }
  std::optional<size_t> tab_with_id(uint64_t) const override { return std::nullopt; }
  void activate_restored_tab(size_t, uint64_t, const std::optional<std::string>&) override {}
  void close_restored_group(const cmp::ComparisonGroup&) override {}
  bool restore_in_new_window(records::SavedLayout) override { return false; }

  bool closing = false, idle = true;
  int home_leaves = 0;

 private:
  FakeWindowServices& services_;
  cmp::LayoutRestoreState state_;
  cmp::GroupList groups_;
  QObject owner_;
  uint64_t last_id_ = 0, generation_ = 0;
};

std::string layout_text(const char* key) {
  return i18n_message::render(LocalizedMessage::make(key), i18n::interface_language());
}

TEST(LayoutServices, ASaveWaitsForTheCloseAndSaysWhenThereIsNoStore) {
  // The store is a global of the whole process, so one left by another test has to go before a
  // missing store can be tested.
  framework::App::get().remove_global<cmp::LayoutStore>();
  struct Case {
    const char* name;
    bool closing;
    std::string secondary;
  };
  // Both rows run without a store, yet only the second expects the layout.directory notice. The
  // closing check must therefore come before the look for the store, or a closing window would
  // raise a notice.
  for (const Case& c : {Case{"the window closes", true, ""}, Case{"no store", false, layout_text("layout.directory")}}) {
    FakeWindowServices services;
    StandInLayoutWindow window(services);
    window.closing = c.closing;
    cmp::save_layout_now(window);
    EXPECT_EQ(services.secondary(), c.secondary) << c.name;
    // A save that is told about gives one notice, and a save that only waits gives none.
    EXPECT_EQ(services.notices.size(), c.secondary.empty() ? 0u : 1u) << c.name;
    if (c.closing) EXPECT_EQ(services.redraws, 0) << c.name;
  }
}

TEST(LayoutServices, ARestoreWaitsForTheWindowAndForTheEarlierLayoutsToArrive) {
  cmp::LayoutStore store;
  // Marks the earlier layouts as still being imported. A restore now could miss one of them, so it
  // has to wait.
  store.legacy_pending = true;
  framework::App::get().set_global<cmp::LayoutStore>(std::move(store));
  struct Case {
    const char* name;
    bool idle;
    std::string primary;
  };
  for (const Case& c : {Case{"the window is busy", false, ""}, Case{"layouts arriving", true, layout_text("layout.loading")}}) {
    FakeWindowServices services;
    StandInLayoutWindow window(services);
    window.idle = c.idle;
    // The import is pending in both rows, but the busy window stays silent: idleness is checked
    // first, and only an idle window says that layouts are loading.
    cmp::restore_saved_layout(window);
    EXPECT_EQ(services.primary(), c.primary) << c.name;
    // A redraw is asked for exactly when there is a new notice line to show.
    EXPECT_EQ(services.redraws > 0, !c.primary.empty()) << c.name;
    // The restore stops before it changes the window, so the home screen stays in both cases.
    EXPECT_EQ(window.home_leaves, 0) << c.name;
  }
  // Later tests in this process must not find a store whose import never ends.
  framework::App::get().remove_global<cmp::LayoutStore>();
}

}  // namespace
}  // namespace kova::test
