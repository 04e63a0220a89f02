// Tab drags against a fake window: a drop reorders the strip and asks for a frame, a refused
// drop asks for nothing, and a move waits for a saving document with a notice.
#include <gtest/gtest.h>

#include <QWidget>

#include "comparison/tab_drag.h"
#include "document_host/harness.h"
#include "fake_window_services.h"
#include "i18n/interface_texts.h"
#include "pair_window_stand_in.h"
#include "temp_dir.h"

namespace kova::test {
namespace {

using comparison::ComparisonGroup;
using comparison::TabDropSlot;

class StandInDragWindow final : public comparison::TabDragHost {
 public:
  QWidget* top_level() const override { return nullptr; }
  QWindow* native_window() const override { return nullptr; }
  framework::Window* frame_window() const override { return nullptr; }
  std::vector<QPointer<comparison::TabDrags>> window_drags() const override { return {}; }
  bool opening() const override { return false; }
  bool folder_open_pending() const override { return false; }
  bool shows_path(const std::filesystem::path&) const override { return false; }
  comparison::comparison_drag::StripGeometry strip_geometry() const override { return {}; }
  void switch_to_tab(const ComparisonGroup&) override {}
  // Returning true without keeping the callback means a drop can't resume later; whatever it does
  // happens within the call.
  bool prepare_tabs_for_drop(const std::vector<uint64_t>&, std::function<void()>) override { return true; }
  std::string_view language() const override { return i18n::interface_language(); }
  records::SavedLayout capture_saved_layout() override { return {}; }
  void save_layout_now() override { ++layout_saves; }
  void register_with_layout_store() override {}
  std::unique_ptr<comparison::HandedDocuments> hand_over(const std::vector<uint64_t>&,
                                                         const records::SavedLayout&) override {
    ++hand_overs;
    return nullptr;
  }
  std::optional<std::string> adopt(comparison::HandedDocuments&, std::optional<uint8_t>,
                                   comparison::GroupList) override {
    return std::string();
  }
  void release_tabs(const std::vector<uint64_t>&, std::optional<uint64_t>) override {}
  void pass_open_requests(QObject*) override {}
  void close_empty_window() override {}
  void come_forward() override {}
  void window_open_failed(const LocalizedMessage&) override {}

  int layout_saves = 0, hand_overs = 0;
};

// Members are built in the order written and destroyed in reverse. The folder must come before the
// documents written into it, and the services, window, host, pairs, state and the three flags
// before drags, which is built from them.
struct TabDragSteps : ::testing::Test {
  TempDir dir{"kova-tab-drags"};
  host::HostHarness a{dir.write("a.md", "# A\n")};
  host::HostHarness b{dir.write("b.md", "# B\n")};
  FakeWindowServices services;
  comparison::test::PairWindowStandIn window;
  StandInDragWindow host;
  comparison::PairSteps pairs{services, window, window.divider()};
  comparison::TabDragState state;
  bool home_shown = false, window_removed = false;
  std::optional<framework::Instant> click_hold;
  comparison::TabDrags drags{services, window, pairs, host, state, {home_shown, window_removed, click_hold}};

  void SetUp() override {
    ASSERT_TRUE(a.ok() && b.ok());
    // The map only borrows the hosts from the harnesses a and b, under the ids 1 and 2 that the
    // tests use.
    window.hosts = {{1, &a.host()}, {2, &b.host()}};
    window.groups() = {ComparisonGroup::single(1), ComparisonGroup::single(2)};
  }
  // Reading only the left id is enough because the tests here keep every group single.
  std::vector<uint64_t> order() const {
    std::vector<uint64_t> ids;
    for (const auto& g : window.groups()) ids.push_back(g.left);
    return ids;
  }
};

TEST_F(TabDragSteps, ADropReordersTheStripAndAsksForAFrame) {
  // Tab 1 leaves the strip 1, 2 and goes back in behind tab 2, which gives 2, 1.
  drags.drop_dragged_tab(ComparisonGroup::single(1), std::nullopt, TabDropSlot::after(2));
  EXPECT_EQ(order(), (std::vector<uint64_t>{2, 1}));
  EXPECT_GE(services.redraws, 1);
  EXPECT_TRUE(services.notices.empty());
}

TEST_F(TabDragSteps, ADropThatCannotGoChangesNothingAndAsksForNothing) {
  struct Case {
    const char* name;
    bool allowed;
    ComparisonGroup group;
    TabDropSlot slot;
  };
  // The first case is the drop that succeeds in the test above, so only the withheld permission
  // can stop it. The second names tab 3, which no group holds, and the third aims tab 1 at its own
  // place.
  for (const Case& c : {Case{"tab operations held", false, ComparisonGroup::single(1), TabDropSlot::after(2)},
                        Case{"a group no longer there", true, ComparisonGroup::single(3), TabDropSlot::after(2)},
                        Case{"beside itself", true, ComparisonGroup::single(1), TabDropSlot::before(1)}}) {
    window.allowed = c.allowed;
    // One fixture serves the whole loop, so the frame count starts over for each case. The strip
    // needs no reset, since a refused drop leaves it at 1, 2.
    services.redraws = 0;
    drags.drop_dragged_tab(c.group, std::nullopt, c.slot);
    EXPECT_EQ(order(), (std::vector<uint64_t>{1, 2})) << c.name;
    EXPECT_EQ(services.redraws, 0) << c.name;
  }
}

TEST_F(TabDragSteps, AMoveWaitsForASavingDocumentWithTheSecondaryNotice) {
  // Set by hand in place of a real save, so no finishing save will clear it; the test does that
  // itself at its end.
  b.host().session().saving = true;
  drags.move_tab_to_window(ComparisonGroup::single(2), std::nullopt, nullptr, TabDropSlot::append());
  ASSERT_EQ(services.notices.size(), 1u);
  EXPECT_EQ(services.notices[0].level, framework::Notice::Secondary);
  EXPECT_EQ(services.secondary(), std::string(i18n::app_text(i18n::interface_language(), "drag.waitSave")));
  // The wait is decided before any hand-over is asked for, so the strip still holds both tabs.
  EXPECT_EQ(host.hand_overs, 0);
  EXPECT_EQ(order(), (std::vector<uint64_t>{1, 2}));
  b.host().session().saving = false;
}

}  // namespace
}  // namespace kova::test
