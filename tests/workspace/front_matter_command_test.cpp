// The front-matter command from a real window: an existing front matter opens in the editor's
// object editor with its title's value selected; a missing one is inserted by the host.
#include <gtest/gtest.h>

#include "editor_view/kova_mark.h"
#include "editor_window_fixture.h"

namespace kova::workspace {
namespace {

class FrontMatterCommand : public test::EditorWindowFixture {};

TEST_F(FrontMatterCommand, AnExistingFrontMatterOpensWithItsTitleSelected) {
  auto* ws = window_with("---\ntitle: Notes\n---\n\nbody\n", 22);
  ws->edit_front_matter();
  settle();
  const auto* open = editor(ws)->object_editor();
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->kind(), ObjectKind::FrontMatter);
  ASSERT_NE(open->nested, nullptr);
  const auto& np = open->nested->record().projection;
  EXPECT_EQ(np.window_model->text->substr(std::min(np.anchor, np.head), 5), "Notes");
  EXPECT_EQ(std::max(np.anchor, np.head) - std::min(np.anchor, np.head), 5u);
  EXPECT_EQ(text(ws), "---\ntitle: Notes\n---\n\nbody\n");
}

TEST_F(FrontMatterCommand, AMissingFrontMatterIsInserted) {
  auto* ws = window_with("body\n", 0);
  ws->edit_front_matter();
  settle();
  EXPECT_TRUE(text(ws).starts_with("---\ntitle: "));
  EXPECT_EQ(editor(ws)->object_editor(), nullptr);
}

}  // namespace
}  // namespace kova::workspace
