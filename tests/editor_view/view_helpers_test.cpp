// The view's caret step onto an inline element's content and its local edit budget.
#include <gtest/gtest.h>

#include "editor_view/view_helpers.h"
#include "editor_view/view_record.h"

namespace kova::view {
namespace {

TEST(ViewHelpers, FirstChildOffset) {
  const InlineMark strong{4, 12, 12, 15, 15, 24, InlineFormat::Strong};
  EXPECT_EQ(first_child_offset(&strong, 4), 12u);
  EXPECT_EQ(first_child_offset(nullptr, 4), 4u);  // no element at the "<": the caret stays
}

TEST(ViewHelpers, GroupBudgetAfterPendingEdits) {
  using host::Replacement;
  struct Case {
    uint64_t length;
    std::vector<Replacement> edits;
    bool exceeds;
  } cases[] = {
      {32767, {{"x", 0, 0}}, false},              // exactly 32768: edited in the view
      {32768, {{"x", 0, 0}}, true},               // 32769: the host's path
      {32770, {{"", 0, 2}}, false},
      {40000, {{"x", 5, 3}}, false},              // a reversed edit fails: never over
      {32768, {{"ab", 0, 1}, {"", 4, 4}}, true},
  };
  for (const auto& c : cases) {
    const auto length = editor_view::length_after_edits(c.length, c.edits);
    EXPECT_EQ(exceeds_group_bytes(length), c.exceeds) << c.length;
  }
  EXPECT_FALSE(exceeds_group_bytes(EditWindowError::busy()));
}

}  // namespace
}  // namespace kova::view
