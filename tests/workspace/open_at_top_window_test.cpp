// A long document opens at its very top, a front matter's card included, and Ctrl+Home brings
// that top back after the caret went to the end.
#include <gtest/gtest.h>

#include <string>

#include "editor_window_fixture.h"

using namespace kova;

namespace {

class OpenAtTopWindowTest : public test::EditorWindowFixture {
 protected:
  float offset(workspace::Workspace* ws) { return ws->tabs_record().tabs.at(0).host->session().panes.at(0).scroll_handle.offset; }
  void run_frames() {
    for (int i = 0; i < 20; ++i) {
      foreground().advance(framework::Millis(100));
      settle();
    }
  }
  static std::string long_body() {
    std::string t = "# Heading one\n\n";
    for (int i = 0; i < 300; ++i) t += "Paragraph " + std::to_string(i) + " with some words in it.\n\n";
    return t;
  }
};

TEST_F(OpenAtTopWindowTest, ALongDocumentOpensAtItsTopWithOrWithoutFrontMatter) {
  for (const std::string head : {std::string("---\ntitle: Long notes\ntags: [alpha, beta]\n---\n\n"), std::string()}) {
    SCOPED_TRACE(head.empty() ? "plain" : "front matter");
    auto* ws = window_with(head + long_body());
    ws->window_handle()->resize(900, 600);
    run_frames();
    EXPECT_FLOAT_EQ(offset(ws), 0.0f);
    keys(ws, "ctrl-end");
    run_frames();
    EXPECT_LT(offset(ws), -100.0f);
    keys(ws, "ctrl-home");
    run_frames();
    EXPECT_FLOAT_EQ(offset(ws), 0.0f);
    close_all();
  }
}

}  // namespace
