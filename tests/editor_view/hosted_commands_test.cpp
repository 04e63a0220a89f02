// Keys in a real editor view over a hosted document reach the command layer: what the session
// then holds.
#include "hosted_keys.h"

namespace kova::editor_view {
namespace {

struct HostedCommands : LaunchKeys {
  HostedDoc doc{dir, "<p>ab</p>\n\nsee ![i](p.png) here\n", 0};
  KovaMark& view = doc.view;
  std::unique_ptr<host::HostHarness>& h = doc.h;
  std::string source() { return *h->source(0, UINT64_MAX); }
};

TEST_F(HostedCommands, LessThanTypedInAnHtmlBlockIsEscapedInTheSession) {
  view.set_selection_from_host(4, 4);  // between "a" and "b"
  test::type_text(&view, "<");
  ASSERT_TRUE(h->wait());
  EXPECT_EQ(source(), "<p>a&lt;b</p>\n\nsee ![i](p.png) here\n");
  const auto* item = view.record().projection.window_model->parsed->node_at(4);
  ASSERT_TRUE(item);
  std::string shown;
  for (const auto& node : item->nodes) shown += node.text;
  EXPECT_EQ(shown, "a<b");
}

TEST_F(HostedCommands, BackspaceAfterAnImageDeletesItsSource) {
  const uint64_t after_image = std::string("<p>ab</p>\n\nsee ![i](p.png)").size();
  view.set_selection_from_host(after_image, after_image);
  test::press(&view, "backspace");
  ASSERT_TRUE(h->wait());
  EXPECT_EQ(source(), "<p>ab</p>\n\nsee  here\n");
}

}  // namespace
}  // namespace kova::editor_view
