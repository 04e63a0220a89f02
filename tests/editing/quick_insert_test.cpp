// Quick insert: the keyword catalogue's matching, the panel's groups and navigation, where the
// trigger may open the panel, and what a chosen option writes in place of the trigger.
#include "editing/quick_insert.h"

#include <gtest/gtest.h>

#include "kova_mark/parse.h"

namespace kova::quick_insert {
namespace {

// Follows a quick insert from the typed trigger to the edited text. The catalogue turns a query
// into labelled commands, the panel state keeps the selected group and the option chosen in a
// group, and matches tells whether that state still fits the window and caret. A choice then goes
// through apply_item, which returns an edit plan or a refusal with a detail text. Trigger offsets
// count from the window start, while the positions in plans are document positions, so windows
// that do not start at 0 show any mix-up.
parse::ParsedWindow window_of(std::string text, uint64_t start = 0) {
  WindowIdentity id{"doc", "v", 1, 1, 0, start, start + text.size()};
  return parse::parse_window(id, std::make_shared<const std::string>(std::move(text)), ParseContext{});
}

// Keeps the catalogue's order, so the comparisons in the test check the order of the matches as
// well as the matches themselves.
std::vector<std::string> labels(std::string_view query) {
  std::vector<std::string> out;
  for (const auto& item : catalog(query, "zh-CN")) out.push_back(item.label);
  return out;
}

TEST(QuickInsertCatalogue, MatchesLowerCasedQueryInLabelOrKeywords) {
  using V = std::vector<std::string>;
  // The expected lists are built on one another: "heading" finds the six headings and also the
  // body text item, and "paragraph" finds those seven plus the two items that insert a paragraph.
  const std::vector<std::string> headings = {"一级标题", "二级标题", "三级标题", "四级标题", "五级标题", "六级标题"};
  V heading_and_body = headings;
  heading_and_body.push_back("正文");
  V paragraph = heading_and_body;
  paragraph.insert(paragraph.end(), {"在上方插入段落", "在下方插入段落"});
  struct Case {
    const char* query;
    V want;
  } cases[] = {
      {"code", {"行内代码", "代码块"}},
      {"list", {"无序列表", "有序列表"}},
      {"heading", heading_and_body},
      {"paragraph", paragraph},
      {"标题", headings},
      {"表", {"无序列表", "有序列表", "任务列表", "表格", "Mermaid 图表"}},
      {"Bold", {"粗体"}},
      {"MERMAID", {"Mermaid 图表"}},
      {"Front", {}},
      {"front", {}},
      {" bold", {}},
  };
  // The query is lower-cased but not trimmed: "Bold" finds the bold item, while " bold" with its
  // leading blank finds nothing.
  for (const auto& c : cases) EXPECT_EQ(labels(c.query), c.want) << c.query;
  // An empty query filters nothing out, so this is the whole catalogue, and its first and last
  // labels pin the order.
  const auto all = catalog("", "zh-CN");
  ASSERT_EQ(all.size(), 39u);
  EXPECT_EQ(all.front().label, "粗体");
  EXPECT_EQ(all.back().label, "目录");
  // The table item is the table insertion of one body row and two columns (its 29-byte template).
  const auto table = catalog("table", "zh-CN");
  ASSERT_EQ(table.size(), 1u);
  const auto* insert = std::get_if<host::cmd::InsertTable>(&table[0].command);
  ASSERT_NE(insert, nullptr);
  EXPECT_EQ(insert->rows, 1u);
  EXPECT_EQ(insert->columns, 2u);
}

// The English words "warning" and "comment" find items whose labels are Chinese or Japanese, so
// keywords match whatever the language. The language decides both the label and the placeholder
// text that is inserted.
TEST(QuickInsertCatalogue, LabelsAndInsertedTextsAreInTheLanguage) {
  struct Case {
    const char* language;
    const char* query;
    const char* label;
    const char* inserted;
  } cases[] = {
      {"zh-CN", "warning", "警告", "> [!WARNING]\n> 警告内容"},
      {"en-US", "warning", "Warning", "> [!WARNING]\n> Warning text"},
      {"ja-JP", "warning", "警告", "> [!WARNING]\n> 警告の内容"},
      {"zh-TW", "comment", "註解", "<!-- 註解 -->"},
      // The query matches the label in the language asked for.
      {"en-US", "Mermaid", "Mermaid diagram", "```mermaid\nflowchart LR\n  A --> B\n```"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.query);
    const auto items = catalog(c.query, c.language);
    // The checks below read items[0], so a query with no match must stop the test here.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].label, c.label);
    const auto* insert = std::get_if<host::cmd::InsertTemplate>(&items[0].command);
    ASSERT_NE(insert, nullptr);
    EXPECT_EQ(insert->text, c.inserted);
  }
  // The language changes the wording, not the number of items.
  EXPECT_EQ(catalog("", "en-US").size(), 39u);
}

TEST(QuickInsertPanel, OpensOnDefaultsAndNavigationWraps) {
  auto s = open(host::WindowIdentity{}, 0, 1, "/");
  EXPECT_EQ(s.selected_group, 0u);
  EXPECT_EQ(current_option(s, kTableGroup).label, "3×2");
  EXPECT_EQ(current_option(s, 11).label, "quick_inline");
  EXPECT_EQ(current_option(s, 0).label, "H1");
  // The steps share one state, so a row starts from what the rows before it left and their order
  // matters. Cycling an option also selects its group: the fifth row moves from group 0 to group
  // 2, and the table option goes from the default 3×2 to 3×3.
  struct Step {
    enum { Group, Option } kind;
    size_t group;
    bool forward;
    size_t want_group;
    std::string_view want_label;  // the selected group's option after the step
  } steps[] = {
      {Step::Group, 0, false, 13, ""},         // Up on headings: emoji
      {Step::Group, 0, true, 0, "H1"},         // Down on emoji: headings
      {Step::Option, 0, false, 0, "H6"},       // Left on H1
      {Step::Option, 0, true, 0, "H1"},        // and back
      {Step::Option, 2, true, 2, "3×3"},       // Right on the table row
      {Step::Option, 2, true, 2, "4×3"},
      {Step::Option, 2, true, 2, "2×2"},
      {Step::Option, 3, true, 3, "JS"},        // the code row's next arrow while the table is selected
      {Step::Option, 4, true, 4, ""},          // one option: stays
      {Step::Option, 14, true, 4, ""},         // out of range: nothing
  };
  for (const auto& st : steps) {
    // The hint is set again before the step, so finding it gone shows that this step cleared it.
    s.hint = "busy";
    if (st.kind == Step::Group)
      move_group(s, st.forward);
    else
      cycle_option(s, st.group, st.forward);
    EXPECT_EQ(s.selected_group, st.want_group);
    EXPECT_EQ(current_option(s, s.selected_group).label, st.want_label);
    // The row with group 14 is out of range and must leave the selection alone; its hint is not
    // checked. Group rows carry 0 here only so that they pass this condition, since move_group
    // does not use the number.
    if (st.group < kGroupCount) {
      EXPECT_FALSE(s.hint);
    }
  }
}

TEST(QuickInsertPanel, MatchesOnlyTheWindowAndCaretItWasOpenedFor) {
  auto model = host::make_model(host::WindowIdentity{"doc", "v", 3, 1, 2, 10, 13}, "ab/", {}, {});
  // The trigger is given as bytes 2 to 3 of the window, but matches takes document positions: the
  // window starts at 10, so the caret after the slash is 13.
  const auto s = open(model->identity, 2, 3, "/");
  EXPECT_TRUE(matches(s, *model, 13, 13));
  EXPECT_FALSE(matches(s, *model, 12, 12));  // caret moved off the trigger
  EXPECT_FALSE(matches(s, *model, 12, 13));  // a selection
  // The identity is the same and only the trigger's character differs, so the text itself has to
  // be compared.
  auto edited = host::make_model(model->identity, "ab?", {}, {});
  EXPECT_FALSE(matches(s, *edited, 13, 13));
  // One identity field is changed at a time while text and caret stay right, so the refusal can
  // only come from that field. The plus signs turn the lambdas into plain function pointers, which
  // gives the list a single element type.
  for (auto change : {+[](host::WindowIdentity& i) { ++i.revision; }, +[](host::WindowIdentity& i) { ++i.index_generation; },
                      +[](host::WindowIdentity& i) { i.syntax_version = "w"; }}) {
    host::WindowIdentity id = model->identity;
    change(id);
    EXPECT_FALSE(matches(s, *host::make_model(id, "ab/", {}, {}), 13, 13));
  }
  // The end is moved past the three-byte text and the caret is moved with it, 10 + 9 = 19. The
  // caret therefore agrees with the trigger's end, and the range itself must be what fails.
  auto wrong = s;
  wrong.trigger_end = 9;
  EXPECT_FALSE(matches(wrong, *model, 19, 19));
}

// A trigger is a single character that is no letter, digit or blank, and it may take several
// bytes, as "€" does. Empty text, two characters and a byte that is not UTF-8 are refused.
TEST(QuickInsertOpening, TriggerCharactersAndDiagramKinds) {
  for (const char* ok : {"/", "、", "€", "+"}) EXPECT_TRUE(is_trigger_char(ok)) << ok;
  for (const char* no : {"a", "1", " ", "//", "", "\xff"}) EXPECT_FALSE(is_trigger_char(no)) << no;
  struct Case {
    const char* keyword;
    uint8_t kind;
  } kinds[] = {{"flowchart", 0}, {"gantt", 5}, {"Gantt", 0}, {"erDiagram", 6}, {"ErDiagram", 0}, {"mindmap", 0}};
  // Keywords are case-sensitive, and one that is not known falls back to kind 0, the same as
  // "flowchart": "Gantt" gives 0 where "gantt" gives 5.
  for (const auto& c : kinds) EXPECT_EQ(diagram_kind(c.keyword), c.kind) << c.keyword;
  // Lengths in bytes, indexed by diagram kind. Editing a template's text means updating its entry
  // here.
  const size_t lengths[] = {97, 110, 122, 93, 77, 122, 167};
  for (uint8_t k = 0; k < 7; ++k) EXPECT_EQ(diagram_template(k).size(), lengths[k]) << int(k);
}

// Positions are bytes. The ideographic space takes bytes 2 to 4, so 5 is the place right after it,
// while 1 in the Chinese text falls inside a three-byte character. For inline code both edges are
// refused, 2 before the opening backtick and 8 after the closing one.
TEST(QuickInsertOpening, AllowedAt) {
  struct Case {
    const char* text;
    uint64_t p;
    bool want;
  } cases[] = {
      {"- \n", 2, true},              // after a list marker at a line start
      {"> \n", 2, true},              // after a quote marker
      {"ab\n", 2, false},             // right after a letter in a paragraph
      {"ab cd\n", 3, true},           // after a blank in a paragraph
      {"ab\u3000cd\n", 5, true},      // after an ideographic space
      {"a `code` b\n", 2, false},     // inside inline code, delimiters included
      {"a `code` b\n", 8, false},
      {"a [l](u) b\n", 5, false},     // inside a link
      {"```\nx\n```\n", 4, false},    // in a code block
      {"$$\nx\n$$\n", 3, false},      // in a display formula
      {"\n", 0, true},                // an empty document
      {"ab\n", 0, true},              // a paragraph's start
      {"中文\n", 1, false},           // inside a character
  };
  for (const auto& c : cases) EXPECT_EQ(allowed_at(window_of(c.text), c.p), c.want) << c.text << " at " << c.p;
}

struct ApplyCase {
  const char* name;
  const char* text;
  uint64_t a, b;  // the trigger
  // Filled in the order group, option, table rows, table columns, keyword: {2, 0, 3, 2} is a table
  // of three body rows and two columns, and {5, 0, 0, 0, "TIP"} a callout of type TIP.
  QuickInsertChoice choice;
  const char* want;  // the window text after the edit, or the refusal's detail
  bool refused = false;
};

// Subtracts the window start because edits carry document positions, and goes backwards so that
// earlier positions stay valid while the length changes.
std::string applied(const parse::ParsedWindow& w, const host::EditPlan& plan) {
  std::string t = *w.text;
  for (auto it = plan.edits.rbegin(); it != plan.edits.rend(); ++it)
    t.replace(it->start - w.identity.window_start, it->end - it->start, it->text);
  return t;
}

TEST(QuickInsertApply, ChoicesWriteOneReplacementInPlaceOfTheTrigger) {
  // Choosing what the line already is, an ordered item or a quote, only removes the trigger. Block
  // content takes over the surroundings: a table in a list item is indented by the item's two
  // blanks, and a callout uses the CR LF of its text.
  const ApplyCase cases[] = {
      {"heading", "ab /\n", 3, 4, {0, 2}, "## ab \n"},
      {"ordered on ordered", "1. x /\n", 5, 6, {1, 1}, "1. x \n"},
      {"ordered on task", "- [ ] x /\n", 8, 9, {1, 1}, "1. [ ] x \n"},
      {"quote on quote", "> x /\n", 4, 5, {4}, "> x \n"},
      {"table 3x2 is three rows of two columns", "/\n", 0, 1, {2, 0, 3, 2},
       "|  |  |\n| --- | --- |\n|  |  |\n|  |  |\n|  |  |\n\n"},
      {"table in a list item", "- x/\n", 3, 4, {2, 0, 1, 2}, "- x\n  \n  |  |  |\n  | --- | --- |\n  |  |  |\n  \n"},
      {"table in a fenced block", "```\n/\n```\n", 4, 5, {2, 0, 2, 1}, "代码块和表格内不能嵌套插表；原文已保留", true},
      {"table of 7 columns", "/\n", 0, 1, {2, 0, 1, 7}, "", true},
      {"table of 6 rows", "/\n", 0, 1, {2, 0, 6, 2}, "", true},
      {"divider", "/\n", 0, 1, {12}, "---\n\n"},
      {"divider next to a rule removes it", "---\n\n/\n", 5, 6, {12}, "\n\n"},
      {"callout on two lines", "ab\ncd /\n", 6, 7, {5, 0, 0, 0, "TIP"}, "> [!TIP]\n> ab\n> cd \n"},
      {"callout crlf", "ab\r\ncd /\r\n", 7, 8, {5, 0, 0, 0, "TIP"}, "> [!TIP]\r\n> ab\r\n> cd \r\n"},
      {"callout replaces the type", "> [!NOTE] x /\n", 12, 13, {5, 0, 0, 0, "TIP"}, "> [!TIP] x \n"},
      {"callout on a plain quote", "> x /\n", 4, 5, {5, 0, 0, 0, "TIP"}, "> [!TIP]\n> x \n"},
      {"callout without the bracket", "> [!NOTE x /\n", 11, 12, {5, 0, 0, 0, "TIP"}, "", true},
      {"callout in a pipe cell", "| a | b |\n| --- | --- |\n| /c  | d |\n", 26, 27, {5, 0, 0, 0, "TIP"},
       "当前格式或容器内不能安全插入此块；原文已保留", true},
      {"callout in an HTML block", "<div>\n/x\n</div>\n", 6, 7, {5, 0, 0, 0, "TIP"},
       "当前格式或容器内不能安全插入此块；原文已保留", true},
      {"link is the host's", "/\n", 0, 1, {8}, "此项目需要选择器确认", true},
      {"details inside bold", "**a / b**\n", 4, 5, {7}, "当前格式或容器内不能安全插入此块；原文已保留", true},
      {"reversed range", "ab/\n", 3, 2, {0, 1}, "", true},
  };
  for (const auto& c : cases) {
    // The window starts at 100 while c.a and c.b stay offsets into the text, so using one kind of
    // position for the other would fail.
    const auto w = window_of(c.text, 100);
    auto out = apply_item(w, c.a, c.b, c.choice);
    if (c.refused) {
      ASSERT_FALSE(out) << c.name;
      // Placement refusals carry a message. Those for a bad range, a table too large or a broken
      // callout marker have an empty detail, and that is compared too.
      EXPECT_EQ(out.error().detail, c.want) << c.name;
      continue;
    }
    ASSERT_TRUE(out) << c.name << ": " << out.error().detail;
    // The heading case changes the line's start and also removes the trigger three bytes later,
    // yet both must come as a single replacement.
    EXPECT_EQ(out->edits.size(), 1u) << c.name;
    EXPECT_EQ(applied(w, *out), c.want) << c.name;
  }
}

// Uses the same text and trigger as the details case above, which is refused inside bold; a code
// block must not be stopped by that rule.
TEST(QuickInsertApply, CodeBlockInsideBoldPassesThePlacementRules) {
  const auto w = window_of("**a / b**\n");
  auto out = apply_item(w, 4, 5, {3, 0, 0, 0, "js"});
  // Whatever the command layer decides there, it is not the placement refusal.
  if (!out) {
    EXPECT_NE(out.error().detail, "当前格式或容器内不能安全插入此块；原文已保留");
  }
}

TEST(QuickInsertApply, DiagramInAListItemContinuesTheItem) {
  const auto w = window_of("- /\n");
  auto out = apply_item(w, 2, 3, {10, 0, 0});
  ASSERT_TRUE(out) << out.error().detail;
  const std::string text = applied(w, *out);
  // Every inserted line feed is followed by the item's two blanks; a blank line follows.
  const auto body = text.substr(2);
  // The last line feed is left out because nothing follows it. Without the two blanks a line of
  // the diagram would fall out of the list item and the fence would break.
  for (size_t at = body.find('\n'); at != std::string::npos && at + 1 < body.size(); at = body.find('\n', at + 1))
    EXPECT_TRUE(body.compare(at + 1, 2, "  ") == 0 || body.compare(at + 1, 1, "\n") == 0) << text;
  EXPECT_NE(text.find("```mermaid"), std::string::npos) << text;
  EXPECT_NE(text.find("flowchart TD"), std::string::npos) << text;
  EXPECT_EQ(text,
            "- \n  \n  ```mermaid\n  flowchart TD\n    A[Start] --> B{Continue?}\n    B -- Yes --> C[Process]\n"
            "    B -- No --> D[End]\n    C --> D\n  ```\n  \n");
  // The caret stands on the line after the blank line that follows the block.
  EXPECT_EQ(out->head, text.size());
}

// The block has to be followed by two line breaks, counting those already in the window. In the
// last row one CR LF follows, so one more is added in the same style: the text becomes "x", CR LF,
// CR LF, "y", and the caret is at 1 + 2 + 2 = 5, before the "y".
TEST(QuickInsertApply, ParagraphAfterBlock) {
  struct Case {
    const char* name;
    const char* text;
    host::Replacement r;
    const char* want_text;
    uint64_t want_caret;
  } cases[] = {
      {"one line feed at the end", "", {"x\n", 0, 0}, "x\n\n", 3},
      {"two line feeds: nothing", "", {"x\n\n", 0, 0}, "x\n\n", 3},
      {"CR LF after the block counts once", "\r\ny", {"x", 0, 0}, "x\r\n", 5},
  };
  for (const auto& c : cases) {
    const auto w = window_of(c.text);
    // Anchor and head start at 0, so the expected caret can only come from the call, which changes
    // the plan in place.
    host::EditPlan plan{{c.r}, std::nullopt, 0, 0};
    ASSERT_TRUE(paragraph_after_block(w, plan)) << c.name;
    EXPECT_EQ(plan.edits[0].text, c.want_text) << c.name;
    EXPECT_EQ(plan.head, c.want_caret) << c.name;
    EXPECT_EQ(plan.anchor, c.want_caret) << c.name;
  }
  // With two replacements there is no single block to put a paragraph after, so the call reports
  // false.
  host::EditPlan two{{{"a", 0, 0}, {"b", 0, 0}}, std::nullopt, 0, 0};
  EXPECT_FALSE(paragraph_after_block(window_of(""), two));
}

}  // namespace
}  // namespace kova::quick_insert
