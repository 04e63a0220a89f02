// A link over a selection in a real editor view over a hosted document, applied through the
// view's popover commit as the link popover will: what the session holds, and after Ctrl+Z.
#include "editing/link_edit.h"
#include "hosted_keys.h"

namespace kova::editor_view {
namespace {

struct LinkWindow : LaunchKeys {};

// Bold wholly inside the selection stays inside the one link.
TEST_F(LinkWindow, LinkAcrossBoldIsOneLinkAndUndoesAtOnce) {
  const std::string text = "a b **c** d e\n";
  HostedDoc doc(dir, text, 2, 11);
  const auto& model = doc.view.record().projection.window_model;
  ASSERT_TRUE(model && model->parsed);
  auto req = link_edit::link_at_selection(*model->parsed, 2, 11);
  ASSERT_TRUE(req);
  EXPECT_EQ(req->text, "b c d");
  auto plan = link_edit::apply_link(*req, *model->parsed, req->text, "https://x");
  ASSERT_TRUE(plan);
  ASSERT_TRUE(doc.view.commit_popover_edit(std::move(*plan)));
  EXPECT_EQ(doc.text(), "a [b **c** d](https://x) e\n");
  EXPECT_EQ(doc.keys("ctrl-z"), text);
}

}  // namespace
}  // namespace kova::editor_view
