// Kova Mini against a fake window: what a refused entry tells the window, and what it leaves.
#include <gtest/gtest.h>

#include <QWidget>

#include "fake_window_services.h"
#include "i18n/i18n_message.h"
#include "i18n/interface_texts.h"
#include "workspace_panels/mini_mode.h"

namespace kova::test {
namespace {

// A window without a native handle (not shown yet), or one that refuses Mini for its own reasons.
class StandInMiniHost final : public workspace_mini::MiniHost {
 public:
  QWidget* root() override { return &root_; }
  QWindow* native_window() override { return nullptr; }
  std::optional<records::WindowPlacement> capture_placement() override {
    ++placements;
    return std::nullopt;
  }
  QWidget* document_body() override { return nullptr; }
  bool shows_pair() const override { return pair; }
  bool opening() const override { return false; }
  bool has_pending_external_change(const host::DocumentHost*) const override { return false; }
  void prompt_pending_external_change(host::DocumentHost*) override {}
  std::uint8_t editor_mode() const override { return 0; }
  void set_editor_mode(std::uint8_t) override {}
  host::EditStatus arrange_panes(host::DocumentHost&, std::uint8_t) override { return {}; }
  void set_viewport_bounds(host::DocumentHost&, std::optional<std::pair<float, float>>) override {}
  void set_mini_mode(bool active) override { mini_set.push_back(active); }
  void close_main_layout() override { ++layout_closes; }
  void resume_main_layout() override {}
  void set_rows_amount(float) override {}
  void sync_now() override {}

  workspace_mini::MiniWindowFlags flags() const { return {home, removed, closing, reduced_motion}; }

  bool pair = false, removed = false, closing = false;
  bool home = false, reduced_motion = true;
  int placements = 0, layout_closes = 0;
  std::vector<bool> mini_set;

 private:
  QWidget root_;
};

TEST(MiniServices, AWindowWithoutItsNativeHandleRefusesOnThePrimaryLine) {
  FakeWindowServices services;
  StandInMiniHost host;
  workspace_mini::MiniController mini(services, host, host.flags());
  mini.toggle_mini_mode();
  ASSERT_EQ(services.notices.size(), 1u);
  EXPECT_EQ(services.notices[0].level, framework::Notice::Primary);
  EXPECT_EQ(services.primary(),
            i18n_message::render(LocalizedMessage::make("mini.windowUnavailable"), i18n::interface_language()));
  EXPECT_GE(services.redraws, 1);
  // Nothing of the main layout was touched and Mini never began.
  EXPECT_EQ(host.placements, 0);
  EXPECT_EQ(host.layout_closes, 0);
  EXPECT_TRUE(host.mini_set.empty());
  EXPECT_FALSE(mini.mini_presence().active);
  // Without a session, leaving is already done and asks nothing of the window.
  EXPECT_TRUE(mini.ensure_not_in_mini());
  EXPECT_EQ(services.notices.size(), 1u);
  EXPECT_EQ(services.focus_moves, 0);
}

TEST(MiniServices, APairAClosingOrARemovedWindowIgnoresTheToggle) {
  struct Case {
    const char* name;
    bool pair, removed, closing;
  };
  for (const Case c : {Case{"pair", true, false, false}, Case{"removed", false, true, false},
                       Case{"closing", false, false, true}}) {
    FakeWindowServices services;
    StandInMiniHost host;
    host.pair = c.pair;
    host.removed = c.removed;
    host.closing = c.closing;
    workspace_mini::MiniController mini(services, host, host.flags());
    mini.toggle_mini_mode();
    EXPECT_TRUE(services.notices.empty()) << c.name;
    EXPECT_EQ(services.redraws, 0) << c.name;
  }
}

}  // namespace
}  // namespace kova::test
