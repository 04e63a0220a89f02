// The background work of typing in a real window: a burst of keys commits each key and posts
// little else (statistics, lint, outline, table of contents, the window's re-read and the code
// blocks' states wait for a pause), and right after the pause each of them has caught up with
// the last key.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "document_host/document_host.h"
#include "drivers.h"
#include "editor_window_fixture.h"
#include "workspace_panels/outline_panel.h"

namespace kova::workspace {
namespace {

const std::string kDocument =
    "# Title\n\nSome words here.\n\n```js\nlet a = 1;\n```\n\n## Second\n\nMore words.\n\n"
    "```\nplain\n```\n\n## Third\n\nEnd.\n";

class TypingTrafficTest : public test::EditorWindowFixture {
 protected:
  void SetUp() override {
    EditorWindowFixture::SetUp();
    // The debounces and the window's timers on one clock.
    framework::App::get().set_clock(&foreground().clock());
    use_settings({{"writingStatsVisible", true},
                  {"outlineVisible", true},
                  {"markdownLintEnabled", true},
                  {"sidebarHidden", true}});
  }
  void TearDown() override {
    EditorWindowFixture::TearDown();
    framework::App::get().set_clock(nullptr);
  }
  host::DocumentHost& host(Workspace* ws) { return *ws->tabs_record().tabs.at(0).host; }
  uint64_t posted() { return blocking().posted() + background_pool().posted(); }
  // Lets the window settle for `ms` of its clock, giving the index's own thread time too.
  void pause(Workspace* ws, int ms) {
    for (int t = 0; t < ms; t += 20) {
      ws->render();
      settle();
      foreground().advance(framework::Millis(20));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    settle();
  }
  // A key every 30 ms: each key's commit comes back before the next key, as on a quiet machine.
  void burst(Workspace* ws, const std::string& text) {
    for (char c : text) {
      test::type_text(editor(ws), QString(QChar(c)));
      ws->render();
      settle();
      foreground().advance(framework::Millis(30));
      settle();
    }
  }
};

TEST_F(TypingTrafficTest, ABurstCommitsEachKeyAndTheRestCatchesUpAfterThePause) {
  auto* ws = window_with(kDocument, 7);  // after "# Title"
  ws->window()->resize(1200, 800);
  pause(ws, 1500);
  auto& h = host(ws);
  ASSERT_TRUE(h.outline_state().visible);
  ASSERT_TRUE(h.stats_state().stats_result);
  const uint64_t before = h.status().revision;

  const uint64_t posted_before = posted();
  const std::string typed = " with more words typed in one go";  // 32 keys, about a second
  burst(ws, typed);
  const uint64_t keys = typed.size();
  ASSERT_EQ(h.status().revision, before + keys);  // one commit per key
  // Besides the commits, over the burst's 960 ms: the re-read and the code blocks' states of the
  // first key, then one each of them, of the statistics and of the outline at their 900 ms
  // bound, and the window's own checks (its file on disk, its layout). Asked once per key
  // they would be dozens.
  const uint64_t others = posted() - posted_before - keys;
  EXPECT_LE(others, 8u) << "tasks posted besides the commits";

  // Right after the pause everything speaks of the last key.
  pause(ws, 1500);
  const uint64_t revision = h.status().revision;
  EXPECT_EQ(revision, before + keys);
  EXPECT_EQ(text(ws).substr(0, 7 + keys + 1), "# Title" + typed + "\n");
  EXPECT_EQ(h.stats_state().stats_result_revision, revision);
  ASSERT_TRUE(h.lint_state().lint_report);
  EXPECT_EQ(h.lint_state().lint_report->revision, revision);
  EXPECT_EQ(h.outline_state().refreshed_revision, revision);
  const auto rows = h.outline_rows();
  const auto* first = outline::find_row(rows, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->title, "Title" + typed);
  EXPECT_EQ(h.session().status_text, std::string(host::kAcknowledgedPrefix) + std::to_string(revision));
  const auto& asked = editor(ws)->record().code_states_identity;
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->revision, revision);
}

}  // namespace
}  // namespace kova::workspace
