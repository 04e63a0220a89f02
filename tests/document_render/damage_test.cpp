// Where a tree laid out again after a key paints differently from the one painted: only the
// paragraph laid out again and whatever moved, each where it stood and where it stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include <QRect>
#include <QRegion>

#include "document_render/damage.h"
#include "fixture.h"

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

// Typing into real renders (the fake text system, the layout cache shared between them as the
// editor shares it): the damage stays with the lines whose pixels changed, inside a code block
// as in a wrapped paragraph, and takes in the later lines whose highlighting changed.
QRegion damage_between(const RenderTree& painted, const RenderTree& now) {
  QRegion out;
  for (const Rect& r : changed_rects(painted, now))
    out += QRect(static_cast<int>(std::floor(r.x)), static_cast<int>(std::floor(r.y)),
                 static_cast<int>(std::ceil(r.x + r.width) - std::floor(r.x)),
                 static_cast<int>(std::ceil(r.y + r.height) - std::floor(r.y)));
  return out;
}

// Where each code line shows in the tree, by its text.
std::vector<std::pair<std::string, QRect>> code_lines(const RenderTree& t) {
  std::vector<std::pair<std::string, QRect>> out;
  for (const ScrollArea* a : test::nodes_of<ScrollArea>(t)) {
    const Viewport v = scroll_viewport(*a);
    for (const TextBox* b : test::nodes_of<TextBox>(a->content->body))
      out.emplace_back(b->layout->text, QRect(static_cast<int>(v.x + b->x - a->content->scroll_x),
                                              static_cast<int>(a->box.y + b->y - a->content->scroll_y),
                                              static_cast<int>(b->width()), static_cast<int>(b->height())));
  }
  return out;
}

TEST(Damage, AKeyInACodeBlockRepaintsItsLineAndWhatItsHighlightingChanged) {
  layout::ParagraphLayoutCache cache;
  LayoutCacheCell cell(&cache);
  struct Case {
    const char* name;
    std::string before, after;
    std::vector<std::string> changed;  // the lines (after) the damage must cover; it misses the rest
  } cases[] = {
      {"a letter on the fifth line", "```\nl1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9\n```",
       "```\nl1\nl2\nl3\nl4\nl5x\nl6\nl7\nl8\nl9\n```", {"l5x"}},
      {"a comment opened on the second line colours the lines after it",
       "```c\nint a;\nint b;\nint c;\nint d;\nint e;\nint f;\n```",
       "```c\nint a;\n/* b;\nint c;\nint d;\nint e;\nint f;\n```", {"/* b;", "int c;", "int d;", "int e;", "int f;"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Fixture f;
    f.options.layout_cache = &cell;
    const RenderTree painted = f.render(c.before, 600);
    const RenderTree now = f.render(c.after, 600);
    const QRegion damage = damage_between(painted, now);
    const auto shown = code_lines(now);
    ASSERT_FALSE(shown.empty());
    int missed = 0;
    for (const auto& [text, rect] : shown) {
      const bool changed = std::find(c.changed.begin(), c.changed.end(), text) != c.changed.end();
      // A line's middle row of pixels: the overhang around a changed line reaches into its
      // neighbours, never across them.
      const QRect middle(rect.x(), rect.center().y(), std::max(rect.width(), 1), 1);
      if (changed) EXPECT_TRUE((QRegion(middle) - damage).isEmpty()) << text << " not repainted";
      else if (!damage.intersects(middle)) ++missed;
    }
    // Every line the key left alone, but the two beside a changed one, stays as painted.
    EXPECT_GE(missed, static_cast<int>(shown.size() - c.changed.size()) - 2);
  }
}

TEST(Damage, AParagraphLaidOutAgainRepaintsTheLinesThatChanged) {
  layout::ParagraphLayoutCache cache;
  LayoutCacheCell cell(&cache);
  test::Fixture f;
  f.options.layout_cache = &cell;
  // Lines of 10 px letters at 100 px: "aaaa bbbb" per line, and the last line has room left.
  const std::string text = "aaaa bbbb cccc dddd eeee ffff gg";
  const RenderTree painted = f.render(text, 100);
  const TextBox* before = test::nodes_of<TextBox>(painted).at(0);
  ASSERT_GE(before->layout->lines.size(), 3u);
  const float h = before->layout->line_height;
  // The same text again: nothing. A letter at the end: the last line, and no line two or more
  // above it.
  EXPECT_TRUE(damage_between(painted, f.render(text, 100)).isEmpty());
  const RenderTree now = f.render(text + "g", 100);
  const TextBox* after = test::nodes_of<TextBox>(now).at(0);
  const size_t n = after->layout->lines.size();
  ASSERT_EQ(n, before->layout->lines.size());
  const QRegion damage = damage_between(painted, now);
  for (size_t k = 0; k < n; ++k) {
    const QRect middle(static_cast<int>(after->x), static_cast<int>(after->y + (static_cast<float>(k) + 0.5f) * h),
                       static_cast<int>(after->width()), 1);
    if (k + 1 == n) EXPECT_TRUE((QRegion(middle) - damage).isEmpty()) << "the last line not repainted";
    else if (k + 2 < n) EXPECT_FALSE(damage.intersects(middle)) << "line " << k << " repainted";
  }
}

}  // namespace
}  // namespace kova::markdown_render
