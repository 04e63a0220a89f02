// Keys pressed while the host moves the window (a step across its edge) wait and run in order
// once the next window is in: quick keys end where the same keys pressed slowly end.
#include <gtest/gtest.h>

#include <vector>

#include "hosted_keys.h"

namespace kova::editor_view {
namespace {

// Short paragraphs: the first window ends long before the document does.
std::string held_keys_document() {
  std::string text;
  for (int i = 0; i < 600; ++i) text += "paragraph number " + std::to_string(i) + " of many\n\n";
  return text;
}

struct HeldKeys : LaunchKeys {
  // A view with the caret on the last caret stop of its first window.
  std::unique_ptr<HostedDoc> at_window_end(const std::string& text) {
    auto doc = std::make_unique<HostedDoc>(dir, text, 0);
    const auto& id = doc->view.record().projection.window_model->identity;
    EXPECT_LT(id.window_end, text.size());
    const uint64_t last = text.rfind(" of many", id.window_end) + 8;
    doc->view.set_selection_from_host(last, last);
    return doc;
  }
  uint64_t head(HostedDoc& doc) {
    EXPECT_TRUE(doc.h->wait());
    return doc.view.record().projection.head;
  }
};

TEST_F(HeldKeys, QuickStepsAcrossTheWindowEdgeAllMove) {
  const std::string text = held_keys_document();
  struct Case {
    std::vector<std::string> keys;  // each pressed, then "Z" typed
  } cases[] = {
      {{"ctrl-right", "ctrl-right", "ctrl-right"}},
      {{"right", "right", "ctrl-right", "shift-right"}},
      {{"ctrl-right", "backspace", "right"}},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const auto& k : c.keys) name += k + " ";
    // Pressed slowly: the host answers each key before the next.
    auto slow = at_window_end(text);
    const uint64_t edge = slow->view.record().projection.window_model->identity.window_end;
    std::vector<uint64_t> steps;
    for (const auto& k : c.keys) {
      test::press(&slow->view, k);
      steps.push_back(head(*slow));
    }
    EXPECT_GE(steps.front(), edge) << name;  // the first key left the window
    const std::string slow_text = slow->typed("Z");
    // Pressed at once, then typed: the same keys run in order after the window moved.
    auto quick = at_window_end(text);
    for (const auto& k : c.keys) test::press(&quick->view, k);
    test::type_text(&quick->view, "Z");
    EXPECT_EQ(quick->text(), slow_text) << name;
    EXPECT_EQ(head(*quick), head(*slow)) << name;
  }
  // Each word step moved: three quick steps are three words.
  auto slow = at_window_end(text);
  uint64_t before = slow->view.record().projection.head;
  for (int i = 0; i < 3; ++i) {
    test::press(&slow->view, "ctrl-right");
    const uint64_t now = head(*slow);
    EXPECT_GT(now, before) << i;
    before = now;
  }
}

}  // namespace
}  // namespace kova::editor_view
