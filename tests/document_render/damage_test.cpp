// Where a tree laid out again after a key paints differently from the one painted: only the
// paragraph laid out again and whatever moved, each where it stood and where it stands.
#include <gtest/gtest.h>

#include <memory>

#include "document_render/damage.h"

namespace kova::markdown_render {
namespace {

SharedLayout paragraph(float width, float line_height) {
  auto l = std::make_shared<layout::ParagraphLayout>();
  l->outer_width = width;
  l->line_height = line_height;
  return l;
}

Rect widened(Rect r) {
  const float m = kPaintOverhang;
  return {r.x - m, r.y - m, r.width + 2 * m, r.height + 2 * m};
}

// Three paragraphs and a rule between the second and the third.
RenderTree page(SharedLayout a, SharedLayout b, SharedLayout c, float shift = 0) {
  RenderTree t;
  t.nodes.emplace_back(TextBox{0, 0, a, {}});
  t.nodes.emplace_back(TextBox{0, 30, b, {}});
  t.nodes.emplace_back(StyledRect{Box{0, 60 + shift, 500, 1}, 0, {}, ColorRef::role(4)});
  t.nodes.emplace_back(TextBox{0, 70 + shift, c, {}});
  return t;
}

TEST(Damage, OnlyTheParagraphLaidOutAgainOrMovedIsChanged) {
  const auto a = paragraph(500, 24), b = paragraph(500, 24), c = paragraph(500, 24);
  const RenderTree painted = page(a, b, c);
  struct Case {
    const char* name;
    RenderTree now;
    std::vector<Rect> want;
  } cases[] = {
      {"the same layouts: nothing", page(a, b, c), {}},
      {"a key in the second paragraph", page(a, paragraph(500, 24), c),
       {widened({0, 30, 500, 24}), widened({0, 30, 500, 24})}},
      // The second paragraph gained a line: the rule and the third paragraph moved down.
      {"a new line pushes what follows", page(a, paragraph(500, 24), c, 24),
       {widened({0, 30, 500, 24}), widened({0, 30, 500, 24}), widened({0, 60, 500, 1}), widened({0, 84, 500, 1}),
        widened({0, 70, 500, 24}), widened({0, 94, 500, 24})}},
  };
  for (const auto& k : cases) {
    const auto got = changed_rects(painted, k.now);
    EXPECT_EQ(got, k.want) << k.name;
  }
}

TEST(Damage, ScrollAreasAndExtraNodesAlwaysCount) {
  const auto a = paragraph(400, 20);
  RenderTree painted;
  painted.nodes.emplace_back(TextBox{0, 0, a, {}});
  ScrollArea code;
  code.box = Box{0, 40, 400, 100};
  code.content = std::make_unique<ScrollContent>();
  painted.nodes.emplace_back(std::move(code));
  // A scroll area's content scrolls in place: the same tree still repaints it.
  EXPECT_EQ(changed_rects(painted, painted), (std::vector<Rect>{widened({0, 40, 400, 100}), widened({0, 40, 400, 100})}));
  // A node that is new at the end (a task box) counts where it stands.
  RenderTree now;
  now.nodes.emplace_back(TextBox{0, 0, a, {}});
  now.nodes.emplace_back(TaskCheckbox{0, 10, 150, 16, 7});
  const auto got = changed_rects(painted, now);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], widened({10, 150, 16, 16}));
  // A checkbox ticked paints differently; one whose text moved on by a typed byte does not, nor
  // does a link area (it paints nothing).
  EXPECT_FALSE(paints_same(TaskCheckbox{0, 10, 150, 16, 7}, TaskCheckbox{1, 10, 150, 16, 7}));
  EXPECT_TRUE(paints_same(TaskCheckbox{1, 10, 150, 16, 7}, TaskCheckbox{1, 10, 150, 16, 8}));
  EXPECT_TRUE(paints_same(LinkArea{Box{0, 0, 10, 10}, 3, "a"}, LinkArea{Box{0, 5, 10, 10}, 4, "b"}));
}

}  // namespace
}  // namespace kova::markdown_render
