// Typing into an HTML block through a real view: the text shows what was typed while the
// source holds it escaped, and a caret inside a tag takes nothing.
#include <gtest/gtest.h>

#include "editor_view/command_layer.h"
#include "editor_view/kova_mark.h"
#include "hand_window.h"

namespace kova::editor_view {
namespace {

// Holds a view over one window together with the events it emits. The sink captures this, so an
// object must stay where it was built.
struct HtmlTypingView {
  KovaMark view;
  std::vector<KovaMarkEvent> events;
  explicit HtmlTypingView(std::string text) {
    view.resize(600, 400);
    view.set_event_sink([this](host::HostedView&, KovaMarkEvent e) { events.push_back(std::move(e)); });
    // The window starts at document offset 100, while the tests pass ranges such as 4..4 to
    // replace_text_in_range: those count from the start of the window.
    EXPECT_TRUE(view.install_host_window(hand_window(std::move(text), 100), 1, true, std::nullopt));
  }
  const std::string& text() const { return *view.record().projection.window_model->text; }
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (const auto* s = std::get_if<host::ev::StatusError>(&e)) out.push_back(s->text);
    }
    return out;
  }
};

TEST(HtmlTyping, LessThanTypedInAnHtmlBlockIsEscapedInTheSource) {
  HtmlTypingView v("<p>ab</p>\n");
  // The opening tag takes bytes 0 to 3, so offset 4 lies between "a" and "b".
  v.view.replace_text_in_range(std::pair<uint64_t, uint64_t>{4, 4}, "<", std::nullopt, false);
  EXPECT_EQ(v.text(), "<p>a&lt;b</p>\n");
  const auto* item = v.view.record().projection.window_model->parsed->node_at(4);
  ASSERT_TRUE(item);
  std::string shown;
  for (const auto& node : item->nodes) shown += node.text;
  EXPECT_EQ(shown, "a<b");
  EXPECT_TRUE(v.errors().empty());
}

TEST(HtmlTyping, TextTypedInsideATagIsRefused) {
  HtmlTypingView v("<p>ab</p>\n");
  // Offset 1 lies between "<" and the tag's name.
  v.view.replace_text_in_range(std::pair<uint64_t, uint64_t>{1, 1}, "x", std::nullopt, false);
  EXPECT_EQ(v.text(), "<p>ab</p>\n");
}

TEST(HtmlTyping, TheLayerChecksEditsAgainstTheParsedWindow) {
  const std::string text = "<div><p>ab</p></div>\n";
  // The two calls below count differently: build_replacement takes offsets within the window,
  // check_html_integrity takes document offsets. The place between "a" and "b" is 9 for the first
  // and 109 for the second, and "</p>" is 110 to 114.
  auto model = host::make_model(host::WindowIdentity{"doc", "v1", 1, 1, 0, 100, 100 + text.size()}, text, {}, {});
  CommandLayer& layer = command_layer();
  EXPECT_EQ(*layer.build_replacement(*model, 9, 9, "&"), "&amp;");
  EXPECT_FALSE(layer.build_replacement(*model, 6, 6, "x"));
  EXPECT_TRUE(layer.check_html_integrity(*model, {{"x", 109, 109}}));
  EXPECT_FALSE(layer.check_html_integrity(*model, {{"", 110, 114}}));  // "</p>" dropped
}

}  // namespace
}  // namespace kova::editor_view
