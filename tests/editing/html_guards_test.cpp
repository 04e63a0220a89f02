// Typing and commands inside raw HTML, and the guard that keeps HTML blocks and semantic tables
// readable. Windows start at document offset 1000 so local and document offsets differ.
#include <gtest/gtest.h>

#include "editing/html_guards.h"

namespace kova {
namespace {

// Two kinds of offset meet in these tests: build_replacement and check_object_insertion take local
// ones, while replacements and carets in an edit plan are document offsets with this base added.
constexpr uint64_t kGuardBase = 1000;

// The window's end must match the text's length, so both are derived from the same string.
parse::ParsedWindow guard_window(const std::string& text) {
  WindowIdentity id;
  id.window_start = kGuardBase;
  id.window_end = kGuardBase + text.size();
  return parse::parse_window(id, std::make_shared<const std::string>(text), {});
}

// The first cell has text inside a strong span and the second has an entity, so one text serves
// for splitting spans, cutting entities and crossing cells.
const std::string kGuardCell =
    "<table data-kova-table=\"semantic\"><tbody><tr><td><p><strong>ab</strong></p></td><td><p>x&amp;y</p></td></tr>"
    "</tbody></table>\n";

// A needle that is missing fails the test but does not stop it, and the offset returned is then
// meaningless.
uint64_t guard_at(const std::string& text, std::string_view needle, uint64_t plus = 0) {
  const auto i = text.find(needle);
  EXPECT_NE(i, std::string::npos) << needle;
  return i + plus;
}

// The other tests rely on this split: paragraphs in an ordinary HTML block are found through
// html_tables, a semantic table through html_grids.
TEST(HtmlGuards, WindowsHoldTheHtmlParts) {
  EXPECT_EQ(guard_window("<div><p>x</p></div>\n").html_tables.size(), 1u);
  EXPECT_EQ(guard_window(kGuardCell).html_grids.size(), 1u);
}

// The three named offsets are 13 between "b" and "c", 24 after "d", and 4 just before the strong
// tag. Replacing 13..24 removes the closing tag, so the result has to write it again after the
// typed text; 4..13 removes the opening tag in the same way. 4..24 holds both tags, so nothing
// needs restoring. The caret goes after the escaped text and before a restored tag: 13 + 4 for
// "&lt;".
TEST(HtmlGuards, BuildReplacementTable) {
  const std::string p = "<p>a<strong>bc</strong>d &amp; <img src=\"i.png\"></p>\n";
  struct Case {
    const char* name;
    uint64_t s, e;
    const char* typed;
    host::EditResult<commands::BuiltReplacement> want;
  };
  const uint64_t in_bc = guard_at(p, "bc", 1), after_d = guard_at(p, "d ", 1), before_strong = guard_at(p, "a<", 1);
  const Case cases[] = {
      {"< escaped", in_bc, in_bc, "<", commands::BuiltReplacement{"&lt;", in_bc + 4}},
      {"> and & escaped, quotes kept", in_bc, in_bc, "\">&'", commands::BuiltReplacement{"\"&gt;&amp;'", in_bc + 11}},
      {"leaving a span closes it", in_bc, after_d, "X", commands::BuiltReplacement{"X</strong>", in_bc + 1}},
      {"entering a span opens it", before_strong, in_bc, "X", commands::BuiltReplacement{"X<strong>", before_strong + 1}},
      {"deleting across spans", before_strong, after_d, "", commands::BuiltReplacement{"", before_strong}},
      {"a caret inside a tag", 1, 1, "x", EditWindowError::unsupported(commands::kCutsHtmlMarkup)},
      {"a caret inside the span's tag", guard_at(p, "strong>", 2), guard_at(p, "strong>", 2), "x",
       EditWindowError::unsupported(commands::kCutsHtmlMarkup)},
      {"a range ending inside an entity", in_bc, guard_at(p, "amp;", 1), "x",
       EditWindowError::unsupported(commands::kCutsHtmlMarkup)},
      {"a caret inside an image tag", guard_at(p, "src"), guard_at(p, "src"), "x",
       EditWindowError::unsupported(commands::kCutsHtmlMarkup)},
      {"at an entity's end", guard_at(p, "; ", 1), guard_at(p, "; ", 1), "z", commands::BuiltReplacement{"z", guard_at(p, "; ", 2)}},
      {"a range past the item", in_bc, p.size(), "x", EditWindowError::range()},
  };
  const parse::ParsedWindow w = guard_window(p);
  // All the offsets above are meant for this single item, so a different reading of the text would
  // make the rows pointless.
  ASSERT_EQ(w.html_tables.size(), 1u);
  for (const Case& c : cases) {
    auto got = commands::build_replacement(w, c.s, c.e, c.typed);
    // Success is compared first, because the branches below read either the value or the error and
    // need both sides to agree.
    ASSERT_EQ(got.ok(), c.want.ok()) << c.name;
    if (got) {
      EXPECT_EQ(*got, *c.want) << c.name;
    } else {
      EXPECT_EQ(got.error(), c.want.error()) << c.name;
    }
  }
  // Without an HTML item at the position there is no markup to balance, and the answer is a range
  // error, not an unsupported one.
  EXPECT_EQ(commands::build_replacement(guard_window("plain text\n"), 2, 2, "x").error(), EditWindowError::range());
}

// The three refusals differ in what is damaged. A range that crosses the block's border cuts the
// container, as 28..32 does with the block ending at 31. An edit within the block that leaves it
// unreadable breaks the markup, or the table when it is a semantic one. Replacing the whole block
// is allowed, since nothing of it is left to break, and an insertion at either border lies outside
// it.
TEST(HtmlGuards, CheckHtmlIntegrityTable) {
  const std::string div = "<div><p>one</p><p>two</p></div>\n";
  const uint64_t b = kGuardBase;
  const uint64_t div_end = guard_at(div, "\n");
  struct Case {
    const char* name;
    const std::string* text;
    std::vector<host::Replacement> edits;
    // No value means that the edits must be accepted.
    std::optional<const char*> refusal;
  };
  const Case cases[] = {
      {"text inside an item", &div, {{"x", b + 9, b + 9}}, std::nullopt},
      {"insertion at the block's start", &div, {{"<b>", b, b}}, std::nullopt},
      {"insertion at the block's end", &div, {{"<b>", b + div_end, b + div_end}}, std::nullopt},
      {"a dropped end tag", &div, {{"", b + guard_at(div, "</p>"), b + guard_at(div, "</p>", 4)}}, commands::kBreaksHtmlMarkup},
      {"a typed raw tag", &div, {{"<em>", b + 9, b + 9}}, commands::kBreaksHtmlMarkup},
      {"two edits, each harmless", &div, {{"&lt;", b + 9, b + 9}, {"Z", b + 19, b + 20}}, std::nullopt},
      {"crossing the block's end", &div, {{"", b + div_end - 3, b + div_end + 1}}, commands::kCutsHtmlContainer},
      {"cutting the block's opening tag", &div, {{"", b, b + 3}}, commands::kBreaksHtmlMarkup},
      {"the whole block replaced", &div, {{"plain", b, b + div_end}}, std::nullopt},
      {"more than the whole block", &div, {{"", b, b + div.size()}}, std::nullopt},
      {"text inside a table cell", &kGuardCell, {{"z", b + guard_at(kGuardCell, "ab<", 1), b + guard_at(kGuardCell, "ab<", 1)}}, std::nullopt},
      {"a cell's end tag dropped", &kGuardCell, {{"", b + guard_at(kGuardCell, "</td>"), b + guard_at(kGuardCell, "</td>", 5)}},
       commands::kBreaksHtmlTable},
      {"the whole table replaced", &kGuardCell, {{"", b, b + guard_at(kGuardCell, "\n")}}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The edits are judged together against the window's text, as in the row with two changes in
    // separate paragraphs.
    auto st = commands::check_html_integrity(guard_window(*c.text), c.edits);
    if (c.refusal) {
      ASSERT_FALSE(st) << c.name;
      EXPECT_EQ(st.error(), EditWindowError::unsupported(*c.refusal)) << c.name;
    } else {
      EXPECT_TRUE(st) << c.name << ": " << (st ? "" : st.error().detail);
    }
  }
}

// The plain path, standing in for the block commands: records that it ran.
struct GuardBlockStub {
  // Tells whether the HTML handling answered by itself (0) or passed the command on (1).
  int calls = 0;
  host::EditResult<host::EditPlan> answer = host::EditPlan{};
  // The function returned holds a pointer to this stub, so the stub must stay alive and in place
  // while the command runs.
  commands::BlockCommand fn() {
    return [this](const parse::ParsedWindow&, uint64_t, uint64_t, const host::EditorCommand&) {
      ++calls;
      return answer;
    };
  }
};

// Takes local offsets and passes them on in both forms, document and local, as html_item_command
// expects. s must lie in an HTML item.
host::EditResult<host::EditPlan> guard_item_command(const std::string& text, uint64_t s, uint64_t e,
                                              const host::EditorCommand& command, GuardBlockStub& stub) {
  const parse::ParsedWindow w = guard_window(text);
  const html_table::SemanticCell* item = w.node_at(s);
  EXPECT_TRUE(item) << text << " at " << s;
  // The expectation above does not end the function, so this return is what prevents a null item
  // from being dereferenced.
  if (!item) return EditWindowError::range();
  return commands::html_item_command(w, kGuardBase + s, kGuardBase + e, s, e, *item, command, stub.fn());
}

// Typing, line breaks and deletions around markup are answered here, while a heading command or a
// deletion of plain text goes to the block path. An entity or image is deleted as one unit from
// either side: Backspace at 14 removes the five bytes 9..14 of "&amp;". Splitting inside a strong
// span closes and reopens it around the new paragraph, and those 24 bytes are also how far the
// caret moves.
TEST(HtmlGuards, ItemCommandsTable) {
  namespace cmd = host::cmd;
  const std::string div = "<div><p>a&amp;b<img src=\"i.png\">c</p></div>\n";
  const uint64_t b = kGuardBase;
  const uint64_t strong_ab = guard_at(kGuardCell, "ab<", 1), amp_end = guard_at(div, "b<"), img_end = guard_at(div, "c</");
  struct Case {
    const char* name;
    const std::string* text;
    uint64_t s, e;
    host::EditorCommand command;
    host::EditResult<host::EditPlan> want;
    int block_calls;
  };
  const Case cases[] = {
      {"typed < escaped", &div, 8, 8, cmd::InsertText{"<"}, host::EditPlan{{{"&lt;", b + 8, b + 8}}, {}, b + 12, b + 12}, 0},
      {"typed inside a tag", &div, 6, 6, cmd::InsertText{"x"},
       EditWindowError::unsupported(commands::kCutsHtmlMarkup), 0},
      {"Newline is <br>", &div, 8, 9, cmd::InsertNewline{}, host::EditPlan{{{"<br>", b + 8, b + 9}}, {}, b + 12, b + 12}, 0},
      {"SoftBreak is <br>", &div, 8, 8, cmd::SoftBreak{}, host::EditPlan{{{"<br>", b + 8, b + 8}}, {}, b + 12, b + 12}, 0},
      {"NewParagraph in a block is <br>", &div, 8, 8, cmd::SplitBlock{},
       host::EditPlan{{{"<br>", b + 8, b + 8}}, {}, b + 12, b + 12}, 0},
      {"NewParagraph in a cell's strong span", &kGuardCell, strong_ab, strong_ab, cmd::SplitBlock{},
       host::EditPlan{{{"</strong></p><p><strong>", b + strong_ab, b + strong_ab}}, {}, b + strong_ab + 24,
                      b + strong_ab + 24},
       0},
      {"Backspace after an entity deletes it whole", &div, amp_end, amp_end, cmd::DeleteBackward{},
       host::EditPlan{{{"", b + 9, b + amp_end}}, {}, b + 9, b + 9}, 0},
      {"Backspace after an image deletes it whole", &div, img_end, img_end, cmd::DeleteBackward{},
       host::EditPlan{{{"", b + guard_at(div, "<img"), b + img_end}}, {}, b + guard_at(div, "<img"), b + guard_at(div, "<img")}, 0},
      {"Delete before an image deletes it whole", &div, guard_at(div, "<img"), guard_at(div, "<img"), cmd::DeleteForward{},
       host::EditPlan{{{"", b + guard_at(div, "<img"), b + img_end}}, {}, b + guard_at(div, "<img"), b + guard_at(div, "<img")}, 0},
      {"Backspace after plain text takes the plain path", &div, 9 + 5 + 1, 9 + 5 + 1, cmd::DeleteBackward{},
       host::EditPlan{}, 1},
      {"Backspace with nothing before", &div, 5, 5, cmd::DeleteBackward{}, host::EditPlan{{}, {}, b + 5, b + 5}, 0},
      {"a selection deleted within the item", &div, 8, amp_end, cmd::DeleteForward{},
       host::EditPlan{{{"", b + 8, b + amp_end}}, {}, b + 8, b + 8}, 0},
      {"other commands take the plain path", &div, 8, 8, cmd::SetHeading{2}, host::EditPlan{}, 1},
  };
  for (const Case& c : cases) {
    GuardBlockStub stub;
    auto got = guard_item_command(*c.text, c.s, c.e, c.command, stub);
    // The stub's default answer is an empty plan, so the count is what shows clearly which path
    // was taken.
    EXPECT_EQ(stub.calls, c.block_calls) << c.name;
    ASSERT_EQ(got.ok(), c.want.ok()) << c.name << (got ? "" : ": " + got.error().detail);
    if (got) {
      EXPECT_EQ(*got, *c.want) << c.name;
    } else {
      EXPECT_EQ(got.error(), c.want.error()) << c.name;
    }
  }
}

// The caret is at the start of the second paragraph, with "</p><p>" directly before it. Backspace
// is refused here with the table's reason, so the two paragraphs stay as they are.
TEST(HtmlGuards, BackspaceAtASecondCellParagraphKeepsTheTableReadable) {
  const std::string two = "<table data-kova-table=\"semantic\"><tbody><tr><td><p>a</p><p>b</p></td></tr></tbody></table>\n";
  GuardBlockStub stub;
  const uint64_t c = guard_at(two, "b<");
  auto got = guard_item_command(two, c, c, host::cmd::DeleteBackward{}, stub);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), EditWindowError::unsupported(commands::kBreaksHtmlTable));
}

TEST(HtmlGuards, LargeTextIsCheckedThroughAProbe) {
  const std::string p = "<p>a<strong>bc</strong></p>\n";
  const parse::ParsedWindow w = guard_window(p);
  const std::string big = std::string(40000, 'x') + "<";
  // The range 13..23 covers "c" and the closing strong tag, so the tag is written again behind the
  // text.
  auto built = commands::build_replacement(w, 13, 23, big);  // from inside the span to past its end
  ASSERT_TRUE(built);
  EXPECT_EQ(built->text, std::string(40000, 'x') + "&lt;</strong>");
  // 40004 is the 40000 letters plus the four bytes of "&lt;"; the restored closing tag lies after
  // the caret.
  EXPECT_EQ(built->caret, 13 + 40004u);
  // Long text does not get past the check for cut markup: offset 1 is inside the opening paragraph
  // tag.
  EXPECT_EQ(commands::build_replacement(w, 1, 1, big).error(), EditWindowError::unsupported(commands::kCutsHtmlMarkup));
}

// A plan from the block path goes through the same integrity check as one made by the HTML
// handling. The stub's plan deletes local 10..14, which is the "</p>", so it has to be refused.
TEST(HtmlGuards, ThePlainPathsAnswerIsChecked) {
  const std::string div = "<div><p>ab</p></div>\n";
  GuardBlockStub stub;
  stub.answer = host::EditPlan{{{"", kGuardBase + 10, kGuardBase + 14}}, {}, kGuardBase + 10, kGuardBase + 10};
  auto got = guard_item_command(div, 8, 8, host::cmd::SetHeading{1}, stub);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), EditWindowError::unsupported(commands::kBreaksHtmlMarkup));
  // An error from the block path comes back unchanged and is not replaced by a markup refusal.
  stub.answer = EditWindowError::read_only();
  EXPECT_EQ(guard_item_command(div, 8, 8, host::cmd::SetHeading{1}, stub).error(), EditWindowError::read_only());
}

// An object such as an image must fit inside one cell, because a selection across cells, or from a
// cell out of its table, would remove the borders between them. The rule is the same for pipe and
// semantic tables. Outside tables a selection is free, but an offset inside an entity is refused
// with a reason of its own.
TEST(ObjectInsertion, OneCellOrOneItem) {
  const std::string pipe = "| ab | cd |\n| - | - |\n| ef | gh |\n\nxy\n";
  const uint64_t a = pipe.find("ab"), c = pipe.find("cd"), x = pipe.find("xy");
  struct Case {
    const std::string* text;
    uint64_t s, e;
    std::optional<std::string> refusal;
  };
  const std::string cell = kGuardCell;
  const uint64_t in = cell.find("ab</strong>"), amp = cell.find("&amp;"), y = cell.find("y</p>");
  const Case cases[] = {
      {&pipe, a, a, std::nullopt},                          // a caret in a cell
      {&pipe, a, a + 2, std::nullopt},                      // a selection in one cell
      {&pipe, a, c + 1, table_inline::kObjectOutsideOneCell},  // across two cells
      {&pipe, a, x + 1, table_inline::kObjectOutsideOneCell},  // from a cell out of the table
      {&pipe, x, x + 1, std::nullopt},                      // outside every table
      {&cell, in, in + 2, std::nullopt},                    // inside one semantic cell
      {&cell, in, y, table_inline::kObjectOutsideOneCell},     // across two semantic cells
      {&cell, amp + 1, amp + 1, table_inline::kObjectCutsHtml},  // inside an entity
  };
  for (const Case& c : cases) {
    const auto st = table_inline::check_object_insertion(guard_window(*c.text), c.s, c.e);
    if (c.refusal) {
      ASSERT_FALSE(st) << *c.text << " " << c.s << ".." << c.e;
      EXPECT_EQ(st.error(), EditWindowError::unsupported(*c.refusal)) << c.s << ".." << c.e;
    } else {
      EXPECT_TRUE(st) << *c.text << " " << c.s << ".." << c.e << ": " << (st ? "" : st.error().detail);
    }
  }
}

// In a pipe-table cell a pipe would start another cell and a line feed would end the row, so both
// are written as character references. In the paragraph below the table the same pipe stays as it
// is.
TEST(ObjectInsertion, MarkupForTheCellOrItem) {
  const std::string pipe = "| ab |\n| - |\n\nxy\n";
  const auto w = guard_window(pipe);
  EXPECT_EQ(*table_inline::cell_object_replacement(w, 2, 2, "<img alt=\"a|b\nc\">"), "<img alt=\"a&#124;b&#10;c\">");
  EXPECT_EQ(*table_inline::cell_object_replacement(w, pipe.find("xy"), pipe.find("xy"), "a|b"), "a|b");
  // A caret inside an HTML paragraph item's span cuts nothing: the markup alone.
  const auto h = guard_window(kGuardCell);
  const uint64_t in = kGuardCell.find("ab</strong>");
  EXPECT_EQ(*table_inline::cell_object_replacement(h, in + 1, in + 1, "M"), "M");
}

}  // namespace
}  // namespace kova
