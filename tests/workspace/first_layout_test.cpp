// An opened document's first window is laid out once, at the width its pane gives the view:
// neither at the width of a view not placed yet nor at the size of a tab page the stack has
// not sized yet. Both layouts were thrown away, and the first frame of a large document
// waited for them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "editor_window_fixture.h"

using namespace kova;

namespace {

class FirstLayoutTest : public test::EditorWindowFixture {
 protected:
  std::string text(const std::string& word) {
    std::string t = "# " + word + "\n\n";
    for (int i = 0; i < 40; ++i) t += word + " paragraph " + std::to_string(i) + " with a few more words in it.\n\n";
    return t;
  }
};

TEST_F(FirstLayoutTest, EachOpenedDocumentIsLaidOutOnceAtItsPanesWidth) {
  // The first tab of a window, then a second one opened beside it (its page added behind the
  // shown one), then a third.
  auto* ws = open({dir_.write("first.md", text("first"))});
  settle();
  for (const char* name : {"second", "third"}) {
    ws->open_document(dir_.write(std::string(name) + ".md", text(name)), false, std::nullopt, workspace::OpenTarget{},
                      ++ws->tabs_record().activation_generation);
    settle();
  }
  ASSERT_EQ(ws->tabs_record().tabs.size(), 3u);
  for (size_t i = 0; i < ws->tabs_record().tabs.size(); ++i) {
    SCOPED_TRACE("tab " + std::to_string(i));
    if (i > 0) activate(ws, i);
    auto* view = ws->tabs_record().tabs.at(i).view.get();
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->record().layout_key);
    EXPECT_EQ(view->layouts_built(), 1u);
    EXPECT_NEAR(view->record().layout_key->width, view->canvas_width_for(static_cast<float>(view->width())), 1.0f);
  }
}

}  // namespace
