// The list item model read from a parsed window: marker facts and the caret's item.
#include <gtest/gtest.h>

#include "editing/list_items.h"
#include "editing/list_structure.h"
#include "kova_mark/parse.h"

namespace kova {
namespace {

// Reads list items out of small parsed texts and compares their positions, then runs the list
// commands over whole fixtures and checks the edits they plan. The first tests look up an item
// from a caret and go on from it to its list, its siblings, its nested list and the place where a
// following item would join. Windows made here start at 0, so expected positions are plain byte
// offsets into the text; the last test builds its own windows at 100 to keep document and window
// positions apart.
parse::ParsedWindow items_window(const std::string& text) {
  WindowIdentity id;
  id.window_end = text.size();
  return parse::parse_window(id, std::make_shared<const std::string>(text), {});
}

TEST(ListItems, MarkerFacts) {
  struct Case {
    const char* text;
    uint64_t at;  // a position inside the item
    uint64_t prefix_end, marker_start, after_marker, content_start;
    bool task;
  };
  // In the first row the quote prefix takes bytes 0 and 1, the marker starts at 2, the text after
  // "3. " at 5, and the content after "[x] " at 9. A box counts as a task only when a blank or the
  // line's end follows it, so in "- [x]a" the content starts at the bracket, 2.
  const Case cases[] = {
      {"> 3. [x] a\n", 9, 2, 2, 5, 9, true},
      {"  - \n", 4, 0, 2, 4, 4, false},
      {"3)  text\n", 5, 0, 0, 4, 4, false},
      {"-\n", 1, 0, 0, 1, 1, false},
      {"- [x]\n", 5, 0, 0, 2, 5, true},
      {"- [x]   \n", 5, 0, 0, 2, 8, true},
      {"- [x]a\n", 5, 0, 0, 2, 2, false},
      {">\t- a\n", 4, 1, 2, 4, 4, false},
      {"> > 1. a\n", 7, 4, 4, 7, 7, false},
  };
  for (const Case& c : cases) {
    const auto w = items_window(c.text);
    const auto m = list_commands::item_at(w, c.at);
    ASSERT_TRUE(m) << c.text;
    EXPECT_EQ(m->line_start, 0u) << c.text;
    EXPECT_EQ(m->prefix_end, c.prefix_end) << c.text;
    EXPECT_EQ(m->marker_start, c.marker_start) << c.text;
    EXPECT_EQ(m->after_marker, c.after_marker) << c.text;
    EXPECT_EQ(m->content_start, c.content_start) << c.text;
    EXPECT_EQ(m->task, c.task) << c.text;
    EXPECT_GE(m->end, m->content_start) << c.text;
  }
}

// With a letter directly after the dash or the dot the line is ordinary paragraph text, so no item
// is found.
TEST(ListItems, NoMarkerWithoutABlankAfterIt) {
  for (const char* text : {"-a\n", "1.a\n", "a\n"}) EXPECT_FALSE(list_commands::item_at(items_window(text), 1)) << text;
}

TEST(ListItems, CaretLines) {
  // An empty line inside a loose item is not in the item; a line of spaces is.
  const std::string loose = "- a\n\n  b\n";
  EXPECT_FALSE(list_commands::item_at(items_window(loose), 4));
  EXPECT_TRUE(list_commands::item_at(items_window("- a\n  \n  b\n"), 5));
  // After the last character of a final item without a line break, also past trailing blanks.
  EXPECT_TRUE(list_commands::item_at(items_window("- a"), 3));
  const auto spaced = list_commands::item_at(items_window("- a  "), 5);
  ASSERT_TRUE(spaced);
  // The two trailing blanks belong to the item: the letter ends at 3, the item at 5.
  EXPECT_EQ(spaced->end, 5u);
  // The deepest item wins; on a line of two markers the inner one is the line's item.
  const std::string nested = "- a\n  - b\n";
  // Position 9 is just after "b", which lies in both the outer and the inner item; the inner
  // marker is at 6.
  EXPECT_EQ(list_commands::item_at(items_window(nested), 9)->marker_start, 6u);
  EXPECT_EQ(list_commands::item_on_line(items_window("- - x\n"), 5, 0)->marker_start, 2u);
}

TEST(ListItems, Searches) {
  const std::string text = "- a\n- b\n\n\n1. c\n   - d\n";
  const auto w = items_window(text);
  const auto c = list_commands::item_at(w, text.find('c'));
  ASSERT_TRUE(c);
  // The two blank lines between the lists do not stop the search for the earlier sibling.
  const auto before = list_commands::previous_sibling_list(w, c->list, c->line_start);
  ASSERT_TRUE(before);
  EXPECT_EQ(list_commands::items_of_list(w, *before).size(), 2u);
  // The last item is "b", whose content is at byte 6; finding 2 here would mean the first item was
  // returned.
  EXPECT_EQ(list_commands::last_item(w, *before)->content_start, 6u);
  const auto nested = list_commands::nested_list_of(w, c->item);
  ASSERT_TRUE(nested);
  // The nested list has only a dash item, so there is no ordered item to return, while the list
  // around it starts with "1.".
  EXPECT_FALSE(list_commands::first_ordered_item(text, list_commands::items_of_list(w, *nested)));
  EXPECT_TRUE(list_commands::first_ordered_item(text, list_commands::items_of_list(w, c->list)));
  const auto items = list_commands::items_of_list(w, *before);
  EXPECT_EQ(list_commands::items_from(items, 0, 0, 0).size(), 1u);
  // The second item starts at byte 4, so a range reaching 5 takes it in, while the range ending at
  // 0 above stays with the first.
  EXPECT_EQ(list_commands::items_from(items, 0, 1, 5).size(), 2u);
  // The line ends before its carriage return, not before the line feed, and without a line break
  // it ends with the text.
  EXPECT_EQ(list_commands::line_end("ab\r\ncd", 0), 2u);
  EXPECT_EQ(list_commands::line_end("ab", 1), 2u);
}

TEST(ListItems, JoinTarget) {
  const std::string text = "- a  \n- b\n";
  const auto w = items_window(text);
  const auto a = list_commands::item_at(w, 2);
  ASSERT_TRUE(a);
  // The target is 5, after the two trailing blanks and just before the line feed, not 3 where the
  // letter ends.
  EXPECT_EQ(list_commands::join_target(w, a->end, a->content_start), std::optional<uint64_t>(5));
  // An item ending in a fenced code block gives no target.
  const std::string code = "- a\n\n  ```\n  x\n  ```\n- b\n";
  const auto wc = items_window(code);
  const auto first = list_commands::items_of_list(wc, list_commands::item_at(wc, 2)->list).front();
  // The content starts at 2, so the second position is 7, the first backtick of the opening fence.
  EXPECT_FALSE(list_commands::join_target(wc, first.end, first.content_start + 5));
}

TEST(ListItems, NormalizeMarker) {
  // Leading blanks are dropped, "*" and "+" become "-", and an upper-case box mark becomes "x".
  // Nine digits are accepted and ten are not, which is the limit for ordered markers in
  // CommonMark. Text after the marker, as in "- x", gives no result.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"*", "- "},         {"  +", "- "},      {"12.", "12. "},      {"+ [X]", "- [x] "}, {"- [ ]  ", std::nullopt},
      {"1)", std::nullopt}, {"1234567890.", std::nullopt}, {"-[x]", std::nullopt}, {"- x", std::nullopt},
      {"", std::nullopt},  {"123456789.", "123456789. "},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(list_commands::normalize_marker(text), want) << text;
}

// Every list command at every caret and over every line range of small list fixtures: sorted,
// non-overlapping edits inside the window, a selection inside the edited text.
TEST(ListItems, EveryCaretGivesSoundEdits) {
  namespace cmd = host::cmd;
  // The fixtures mix what makes positions hard to compute: quote prefixes, tabs, CR LF breaks,
  // empty items, fenced code, a missing final line break and a number far past nine digits.
  const char* texts[] = {
      "- a\n  - b\n    c\n- [x] d\n\n  e\n",
      "> 1. a\n>    b\n> 2. [ ] c\n>\n> 10) d\n",
      "1. **a b**\n\n   - x\n   - \n2.\n-\n* [X]\r\n+ q\r\n",
      "- a\n\n\n1. b\n   ```\n   x\n   ```\n2. c",
      "- a\n >- b\n\t- c\n  99999999999999999999. d\n",
  };
  const std::vector<commands::EditCommand> all = {
      cmd::ToggleLinePrefix{"- "}, cmd::ToggleLinePrefix{"1. "}, cmd::ToggleLinePrefix{"- [ ] "},
      cmd::IndentList{0},          cmd::IndentList{1},          cmd::InsertNewline{},
      cmd::SplitBlock{},           cmd::DeleteBackward{},       cmd::DeleteForward{}};
  for (const char* t : texts) {
    const std::string text = t;
    WindowIdentity id;
    id.window_start = 100;
    id.window_end = 100 + text.size();
    const auto w = parse::parse_window(id, std::make_shared<const std::string>(text), {});
    for (uint64_t s = 0; s <= text.size(); ++s) {
      // Tries a bare caret, a short range cut off at the text's end, and a range to the very end;
      // near the end some of these coincide.
      for (uint64_t e : {s, std::min<uint64_t>(s + 5, text.size()), static_cast<uint64_t>(text.size())}) {
        std::vector<commands::StepAnswer> answers;
        for (const auto& c : all) answers.push_back(list_commands::apply_list_command(w, 100 + s, 100 + e, c));
        answers.push_back(list_commands::indent_selection(w, 100 + s, 100 + e, false));
        // The ends are swapped here, so a selection made backwards is covered too.
        answers.push_back(list_commands::indent_selection(w, 100 + e, 100 + s, true));
        answers.push_back(list_commands::space_after_marker(w, 100 + s, 100 + e));
        for (const auto& a : answers) {
          const auto* out = std::get_if<commands::CommandOutcome>(&a);
          // An answer that holds no plan is accepted as it is; the checks below concern only
          // planned edits.
          if (!out || !*out) continue;
          // The variable at is the end of the previous edit, so the next one may touch it but not
          // overlap it; grown becomes the length of the edited text.
          uint64_t at = 100, grown = text.size();
          for (const auto& r : (*out)->edits) {
            ASSERT_LE(at, r.start) << t << " at " << s << "," << e;
            ASSERT_LE(r.start, r.end);
            ASSERT_LE(r.end, 100 + text.size());
            at = r.end;
            // The difference is unsigned and wraps when an edit shortens the text, but the sum
            // wraps back: three bytes replaced by one still lowers grown by 2.
            grown += r.text.size() - (r.end - r.start);
          }
          EXPECT_GE((*out)->head, 100u);
          EXPECT_LE((*out)->head, 100 + grown) << t << " at " << s << "," << e;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kova
