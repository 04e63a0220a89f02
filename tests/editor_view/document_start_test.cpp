// The first key of a document, as a view over a hosted document takes it: the caret the view
// holds is the one it draws, so typing at the start never lands in a block shown as an object
// (front matter, a comment, a rule) or in syntax it hides (a task box, a list marker).
#include <algorithm>

#include "hosted_keys.h"

namespace kova::editor_view {
namespace {

struct DocumentStart : LaunchKeys {};

const std::string kFrontMatter = "---\ntitle: Front matter\ntags: [a, b]\n---\n\n# Heading one\n\nText.\n";

// Each document opened with the caret at byte 0 (as the host places it), then Ctrl+Home from
// the end: what one letter typed after each gives.
TEST_F(DocumentStart, TheFirstLetterGoesIntoTheFirstText) {
  struct Case {
    const char* name;
    std::string text;
    std::string at_open;
    std::string after_home;
  } cases[] = {
      {"front matter", kFrontMatter, "---\ntitle: Front matter\ntags: [a, b]\n---\n\n# XHeading one\n\nText.\n",
       "---\ntitle: Front matter\ntags: [a, b]\n---\n\n# YXHeading one\n\nText.\n"},
      {"task item", "- [ ] first task\n- [ ] second\n", "- [ ] Xfirst task\n- [ ] second\n",
       "- [ ] YXfirst task\n- [ ] second\n"},
      {"checked task item", "- [x] done\n", "- [x] Xdone\n", "- [x] YXdone\n"},
      {"leading rule", "***\n\nText.\n", "***\n\nXText.\n", "***\n\nYXText.\n"},
      {"a rule alone", "***\n", "***\n\nX\n", "***\n\nYX\n"},
      {"leading comment", "<!-- note -->\n\nText.\n", "<!-- note -->\n\nXText.\n", "<!-- note -->\n\nYXText.\n"},
      {"plain paragraph", "Text.\n", "XText.\n", "YXText.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostedDoc doc(dir, c.text, 0);
    EXPECT_EQ(doc.typed("X"), c.at_open);
    doc.keys("ctrl-end");
    doc.keys("ctrl-home");
    EXPECT_EQ(doc.typed("Y"), c.after_home);
  }
}

// Delete, Tab and Shift+Enter at open edit the first text too, never the card above it.
TEST_F(DocumentStart, KeysAtOpenKeepTheFrontMatter) {
  const std::pair<const char*, std::string> cases[] = {
      {"delete", "# eading one"},
      {"shift-enter", "# <br>Heading one"},
  };
  for (const auto& [key, heading] : cases) {
    SCOPED_TRACE(key);
    HostedDoc doc(dir, kFrontMatter, 0);
    EXPECT_EQ(doc.keys(key), "---\ntitle: Front matter\ntags: [a, b]\n---\n\n" + heading + "\n\nText.\n");
  }
}

// A selection of syntax the view does not draw (a jump to a list marker) collapses to a caret
// where the item's text starts; one over drawn text stays and is typed over.
TEST_F(DocumentStart, ASelectionOfHiddenSyntaxCollapsesToTheText) {
  const std::string text = "- item one\n+ item two\n";
  {
    HostedDoc doc(dir, text, 11, 12);
    EXPECT_EQ(doc.view.projection().anchor, doc.view.projection().head);
    EXPECT_EQ(doc.typed("Z"), "- item one\n+ Zitem two\n");
  }
  {
    HostedDoc doc(dir, text, 13, 17);
    EXPECT_EQ(doc.typed("Z"), "- item one\n+ Z two\n");
  }
}

// The lint list's jump to a list-style issue selects the marker the view hides: the next
// letter goes into the item's text, and the item stays an item.
TEST_F(DocumentStart, ALintJumpToAHiddenMarkerTypesIntoTheItem) {
  HostedDoc doc(dir, "- item one\n+ item two\n", 0);
  doc.h->settings().set_value("markdownLintEnabled", nlohmann::json(true), false);
  doc.h->settings().set_value("markdownLintRuleSet", nlohmann::json("default"), false);
  doc.h->host().schedule_lint(true);
  ASSERT_TRUE(doc.h->wait());
  const auto report = doc.h->host().lint_state().lint_report;
  ASSERT_TRUE(report);
  const auto issue = std::find_if(report->issues.begin(), report->issues.end(),
                                  [](const auto& i) { return i.start == 11 && i.end == 12; });
  ASSERT_NE(issue, report->issues.end());
  ASSERT_TRUE(doc.h->host().reveal_lint_issue(report, static_cast<uint64_t>(issue - report->issues.begin())));
  ASSERT_TRUE(doc.h->wait());
  doc.view.ensure_layout();
  EXPECT_EQ(doc.typed("Z"), "- item one\n+ Zitem two\n");
}

// Rendered Tab where a paragraph starts would indent it into a code block: it does nothing
// there, and still inserts a tab inside the text.
TEST_F(DocumentStart, TabAtAParagraphsStartLeavesItAParagraph) {
  struct Case {
    std::string text;
    uint64_t caret;
    std::string want;
  } cases[] = {
      {"Before.\n\nPara text.\n", 9, "Before.\n\nPara text.\n"},
      {"Para text.\n", 0, "Para text.\n"},
      {"> Quoted text.\n", 2, "> Quoted text.\n"},
      {"Para text.\n", 4, "Para\t text.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    HostedDoc doc(dir, c.text, c.caret);
    EXPECT_EQ(doc.keys("tab"), c.want);
  }
}

}  // namespace
}  // namespace kova::editor_view
