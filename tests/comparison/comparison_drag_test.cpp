// Dragging tabs: the list operations, the slots under a pointer and the strip's indicators, as
// tables of cases.
#include <gtest/gtest.h>

#include "comparison/comparison_drag.h"
#include "i18n/interface_texts.h"

using namespace kova;
using comparison::ComparisonGroup;
using comparison::GroupList;
using comparison::TabDropSlot;
namespace drag = comparison::comparison_drag;

namespace comparison_drag_cases {

ComparisonGroup group_of(uint64_t id) { return ComparisonGroup::single(id); }
// Group equality takes in the focused tab and the ratio, as the stale rows of the first test show,
// so each expected pair has to spell out both.
ComparisonGroup pair_of(uint64_t l, uint64_t r, uint64_t focused, float ratio = 0.5f) {
  return {ComparisonGroup::Kind::Pair, l, r, focused, ratio};
}

constexpr uint64_t A = 1, B = 2, C = 3, D = 4;  // tab ids

// Without a member the whole group is removed and returned. With one, that tab is returned as a
// single and its partner stays as a single at the pair's index. The group passed in must equal the
// one in the list exactly; on any mismatch nothing is returned and the list stays as it was.
TEST(TakeGroup, TakesWholeGroupsOrOneMemberOfAPair) {
  struct Case {
    GroupList list;
    ComparisonGroup group;
    std::optional<uint64_t> member;
    std::optional<ComparisonGroup> taken;
    GroupList after;
    const char* why;
  } cases[] = {
      {{group_of(A), group_of(B), group_of(C)}, group_of(A), {}, group_of(A), {group_of(B), group_of(C)}, "a single goes"},
      {{pair_of(A, B, B), group_of(C)}, pair_of(A, B, B), A, group_of(A), {group_of(B), group_of(C)}, "member A leaves B in place"},
      {{group_of(C), pair_of(A, B, A)}, pair_of(A, B, A), B, group_of(B), {group_of(C), group_of(A)}, "member B leaves A"},
      {{pair_of(A, B, B), group_of(C)}, pair_of(A, B, B), {}, pair_of(A, B, B), {group_of(C)}, "a whole pair"},
      {{pair_of(A, B, B, 0.4f)}, pair_of(A, B, B, 0.5f), {}, {}, {pair_of(A, B, B, 0.4f)}, "a stale ratio takes nothing"},
      {{pair_of(A, B, B)}, pair_of(A, B, A), A, {}, {pair_of(A, B, B)}, "a stale focus takes nothing"},
      {{group_of(A), group_of(B)}, group_of(A), A, {}, {group_of(A), group_of(B)}, "a member with a single"},
      {{pair_of(A, B, B)}, pair_of(A, B, B), C, {}, {pair_of(A, B, B)}, "an id that is no member"},
      {{group_of(B)}, group_of(A), {}, {}, {group_of(B)}, "absent"},
  };
  // Each case is copied because take_group edits the list it is given.
  for (auto c : cases) {
    EXPECT_EQ(drag::take_group(c.list, c.group, c.member), c.taken) << c.why;
    EXPECT_EQ(c.list, c.after) << c.why;
  }
}

TEST(PlaceDroppedGroup, PlacesAtTheSlotOrSaysWhyNot) {
  const std::string changed(i18n::app_text("en-US", "drag.targetChanged"));
  const std::string cannot(i18n::app_text("en-US", "drag.cannotCombine"));
  // Pins the real wording once, so the error rows below cannot pass by comparing two copies of a
  // missing text.
  ASSERT_EQ(changed, "The target tab has changed.");
  // Combining works only for a single dropped on another single: the target becomes the left tab,
  // the dropped one the right and focused tab, and the pair takes the target's index. Other
  // combinations give the cannot-combine text, while a target that is not in the list gives the
  // changed text.
  struct Case {
    GroupList list;
    ComparisonGroup group;
    TabDropSlot slot;
    std::optional<ComparisonGroup> placed;  // none: the error below
    std::string error;
    GroupList after;
    const char* why;
  } cases[] = {
      {{group_of(B), group_of(C)}, group_of(A), TabDropSlot::after(C), group_of(A), "", {group_of(B), group_of(C), group_of(A)},
       "after the last"},
      {{group_of(B), group_of(C)}, group_of(A), TabDropSlot::before(B), group_of(A), "", {group_of(A), group_of(B), group_of(C)},
       "before the first"},
      {{group_of(B), pair_of(C, D, D)}, group_of(A), TabDropSlot::before(D), group_of(A), "", {group_of(B), group_of(A), pair_of(C, D, D)},
       "a pair's right member names the pair"},
      {{group_of(B)}, group_of(A), TabDropSlot::append(), group_of(A), "", {group_of(B), group_of(A)}, "append"},
      {{group_of(A), group_of(C)}, group_of(B), TabDropSlot::combine(A), pair_of(A, B, B), "", {pair_of(A, B, B), group_of(C)},
       "B onto A pairs at A's place"},
      {{group_of(B)}, group_of(A), TabDropSlot::after(C), {}, changed, {group_of(B)}, "an unknown target"},
      {{pair_of(B, C, C)}, group_of(A), TabDropSlot::combine(B), {}, cannot, {pair_of(B, C, C)}, "onto a pair"},
      {{group_of(C)}, pair_of(A, B, B), TabDropSlot::combine(C), {}, cannot, {group_of(C)}, "a pair onto anything"},
      {{group_of(A)}, group_of(A), TabDropSlot::combine(A), {}, cannot, {group_of(A)}, "a tab onto itself"},
  };
  for (auto c : cases) {
    auto r = drag::place_dropped_group(c.list, c.group, c.slot, "en-US");
    if (c.placed) {
      ASSERT_TRUE(r.ok()) << c.why;
      EXPECT_EQ(*r, *c.placed) << c.why;
      // A new pair starts evenly split.
      if (c.placed->kind == ComparisonGroup::Kind::Pair) EXPECT_EQ(r->ratio, 0.5f) << c.why;
    } else {
      ASSERT_FALSE(r.ok()) << c.why;
      EXPECT_EQ(r.error(), c.error) << c.why;
    }
    // Checked for refused drops as well: an error must leave the list untouched.
    EXPECT_EQ(c.list, c.after) << c.why;
  }
}

TEST(DropSlotAt, HalvesQuartersAndTheAppendBand) {
  // Three items of 100 px from x = 20 in a strip at y 40..70; C is not Markdown; the visible part
  // ends at 300, where the third item ends too.
  const GroupList groups{group_of(A), pair_of(B, D, D), group_of(C)};
  // The strip is wider than its visible part, 0 to 400 against 20 to 300, so a point can be inside
  // the strip and still miss the tabs, as x = 10 does.
  drag::StripGeometry g;
  g.strip = QRectF(0, 40, 400, 30);
  g.visible = QRectF(20, 40, 280, 30);
  g.items = {QRectF(20, 40, 100, 30), QRectF(120, 40, 100, 30), QRectF(220, 40, 80, 30)};
  // The middle of C must not offer to combine: x = 250 is inside its middle half, 240 to 280, but
  // left of its centre at 260, so it gives before(C).
  auto markdown = [](uint64_t id) { return id != C; };
  // Item A runs from 20 to 120, so its middle half starts at 20 + 25 = 45 and ends just short of
  // 95. The pair runs from 120 to 220 and splits at 170, and its slots name its left tab, B. When
  // combining is not allowed, the middle half of a Markdown single gives no slot at all instead of
  // falling back to a side. The strip's lower edge, y = 70, is already outside.
  struct Case {
    double x, y;
    bool may_combine;
    std::optional<TabDropSlot> slot;
    const char* why;
  } cases[] = {
      {30, 50, true, TabDropSlot::before(A), "left quarter of a Markdown single"},
      {44.9, 50, true, TabDropSlot::before(A), "just before the middle half"},
      {45, 50, true, TabDropSlot::combine(A), "the middle half combines"},
      {94.9, 50, true, TabDropSlot::combine(A), "still the middle half"},
      {95, 50, true, TabDropSlot::after(A), "right quarter"},
      {70, 50, false, std::nullopt, "a pair dragged over the middle half has no slot"},
      {150, 50, true, TabDropSlot::before(B), "a pair's left half"},
      {190, 50, true, TabDropSlot::after(B), "a pair's right half"},
      {250, 50, true, TabDropSlot::before(C), "a text file only by halves"},
      {300, 50, true, TabDropSlot::append(), "right of the last item"},
      {390, 50, true, TabDropSlot::append(), "far right in the strip"},
      {10, 50, true, std::nullopt, "left of the visible part"},
      {150, 39, true, std::nullopt, "above the strip"},
      {150, 70, true, std::nullopt, "below the strip"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(drag::drop_slot_at(QPointF(c.x, c.y), c.may_combine, false, groups, g, markdown), c.slot) << c.why;

  // A scrolled strip: the last item reaches past the visible part, whose right edge appends.
  drag::StripGeometry scrolled = g;
  // The last item now covers 220 to 400, so x = 310 is on the item itself but past the visible
  // edge at 300, and the edge decides.
  scrolled.items.back() = QRectF(220, 40, 180, 30);
  EXPECT_EQ(drag::drop_slot_at(QPointF(310, 50), true, false, groups, scrolled, markdown), TabDropSlot::append());
  // An item not laid out yet.
  scrolled.items[1].reset();
  // The point is over the first item, which does have a rectangle; one missing rectangle is enough
  // to give no slot for the whole strip.
  EXPECT_EQ(drag::drop_slot_at(QPointF(30, 50), true, false, groups, scrolled, markdown), std::nullopt);

  // The home screen takes an append only without groups, in its band.
  for (auto [y, slot] : {std::pair{35.9, false}, {36.0, true}, {75.9, true}, {76.0, false}}) {
    // The geometry is empty here, so the band does not depend on the strip: it takes y from 36 up
    // to, but not including, 76.
    EXPECT_EQ(drag::drop_slot_at(QPointF(200, y), true, true, {}, {}, markdown).has_value(), slot) << y;
  }
  // This point is inside both the band and the strip, and yet neither applies while the home
  // screen is shown with groups open.
  EXPECT_EQ(drag::drop_slot_at(QPointF(200, 50), true, true, groups, g, markdown), std::nullopt);
}

// A before or after slot shows on the item that holds the named tab, whichever side of a pair it
// is on: after(B) marks the pair of A and B. An append names no tab, so it is drawn as a right bar
// on the last item, where index + 1 equals count; with two items that is index 1.
TEST(DropIndicator, ShowsTheHoveredSlotOnItsItem) {
  using I = drag::DropIndicator;
  struct Case {
    std::optional<TabDropSlot> hover;
    ComparisonGroup item;
    size_t index, count;
    I shown;
  } cases[] = {
      {{}, group_of(A), 0, 2, I::None},
      {TabDropSlot::before(A), group_of(A), 0, 2, I::BarLeft},
      {TabDropSlot::before(A), group_of(B), 1, 2, I::None},
      {TabDropSlot::after(B), pair_of(A, B, A), 0, 2, I::BarRight},
      {TabDropSlot::combine(A), group_of(A), 0, 2, I::CombineFrame},
      {TabDropSlot::append(), group_of(A), 0, 2, I::None},
      {TabDropSlot::append(), group_of(B), 1, 2, I::BarRight},
  };
  for (const auto& c : cases) EXPECT_EQ(drag::render_drop_indicator(c.hover, c.item, c.index, c.count), c.shown);
  // The names are joined by a full-width vertical bar, not the ASCII one, with no spaces around
  // it.
  EXPECT_EQ(drag::drag_label({"a.md", "b.md"}), "a.md\uFF5Cb.md");
}

}  // namespace comparison_drag_cases
