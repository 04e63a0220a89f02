// Inline formats read back through the window parser after toggles over random paragraphs,
// and the block conversion's answers that a table of marked texts cannot show.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "editing/convert_to_block.h"
#include "editing/inline_format.h"
#include "kova_mark/parse.h"

namespace kova {
namespace {

namespace cmd = host::cmd;

// Parses the text as a window that begins at the absolute offset base. The size must be read into
// window_end before the string is moved away.
parse::ParsedWindow inline_fmt_window(std::string text, uint64_t base = 0) {
  WindowIdentity id;
  id.window_start = base;
  id.window_end = base + text.size();
  return parse::parse_window(id, std::make_shared<const std::string>(std::move(text)), {});
}

// Each shown character of the paragraph: its source offset and the kinds whose content holds it.
struct InlineFmtShown {
  char c;
  uint64_t at;
  std::set<int> kinds;
};

// Flattens the text events into one entry per byte, so two parses can be compared character by
// character although their delimiters differ. Event and mark offsets are local to the window text;
// callers add base themselves.
std::vector<InlineFmtShown> inline_fmt_shown(const parse::ParsedWindow& w) {
  std::vector<InlineFmtShown> out;
  for (const WindowEvent& ev : w.events) {
    if (ev.kind != markdown_parser::EventKind::text) continue;
    // The per-byte mapping holds only while the shown text equals its source slice. The generated
    // paragraphs contain just letters, spaces and markers, with no entity or escape that would
    // break this.
    EXPECT_EQ(ev.text, w.text->substr(ev.start, ev.end - ev.start));
    for (uint64_t i = ev.start; i < ev.end; ++i) {
      InlineFmtShown sc{(*w.text)[i], i, {}};
      // The bounds are those of the content, so delimiters do not count. Nested marks add several
      // kinds to one character, and the set folds repeats of the same kind.
      for (const InlineMark& m : w.marks)
        if (m.content_start <= i && i < m.content_end) sc.kinds.insert(static_cast<int>(m.format));
      out.push_back(sc);
    }
  }
  return out;
}

// Applies the edits from last to first, so a change in length never shifts an offset still to be
// used. This relies on the list being in ascending order without overlaps.
std::string inline_fmt_applied(const std::string& text, const std::vector<host::Replacement>& edits, uint64_t base) {
  std::string out = text;
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) out.replace(it->start - base, it->end - it->start, it->text);
  return out;
}

// Builds two to seven words of one to four letters, each with its own wrapper, such as "ab **c**
// ~~de~~". Two of the six wrappers are empty, so about a third of the words stay plain.
std::string inline_fmt_paragraph(std::mt19937& rng) {
  static const char* kWraps[][2] = {{"", ""}, {"", ""}, {"**", "**"}, {"*", "*"}, {"~~", "~~"}, {"<strong>", "</strong>"}};
  std::string out;
  const int words = 2 + static_cast<int>(rng() % 6);
  for (int i = 0; i < words; ++i) {
    if (i > 0) out += ' ';
    const auto& wrap = kWraps[rng() % std::size(kWraps)];
    std::string word;
    const int n = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < n; ++k) word += static_cast<char>('a' + rng() % 26);
    out += wrap[0] + word + wrap[1];
  }
  return out + "\n";
}

TEST(InlineFormatProperty, ToggledCharactersReadBackWithAndWithoutTheFormat) {
  // The fixed seed makes the same paragraphs and selections come up on every run, so a failure can
  // be repeated.
  std::mt19937 rng(51);
  int checked = 0;
  for (int round = 0; round < 400; ++round) {
    const std::string text = inline_fmt_paragraph(rng);
    const uint64_t base = rng() % 2 ? 0 : 1000;
    const auto w0 = inline_fmt_window(text, base);
    const auto before = inline_fmt_shown(w0);
    if (before.size() < 2) continue;
    const size_t i = rng() % before.size();
    // Picks a non-empty half-open range of shown characters. With 5 characters and i = 3, j is 4
    // or 5.
    const size_t j = i + 1 + rng() % (before.size() - i);
    // Kind 2, which the caret test below pairs with InlineFormat::Code, is left out of the draw.
    const uint8_t kind = std::array<uint8_t, 3>{0, 1, 3}[rng() % 3];
    const int k = kind;
    SCOPED_TRACE(text + " [" + std::to_string(i) + "," + std::to_string(j) + ") kind " + std::to_string(k));
    // Toggle twice: first to the state opposite that of the first character... as the
    // command decides; the two passes together must both set and clear the format.
    std::vector<InlineFmtShown> state = before;
    std::string current = text;
    bool saw_on = false, saw_off = false;
    for (int pass = 0; pass < 2; ++pass) {
      // Parsed afresh in both passes, because the first toggle moves the delimiters and with them
      // the source offset of a shown character.
      const auto w = inline_fmt_window(current, base);
      const auto chars = inline_fmt_shown(w);
      ASSERT_EQ(chars.size(), before.size());
      // The head is one past the last selected character, not the start of the next one. That
      // keeps delimiters between the two out of the selection, and still works when j equals the
      // size.
      const uint64_t a = base + chars[i].at, h = base + chars[j - 1].at + 1;
      auto out = inline_commands::apply_inline_format(w, a, h, kind, 2);
      ASSERT_TRUE(static_cast<bool>(out)) << current;
      current = inline_fmt_applied(current, out->edits, base);
      const auto after = inline_fmt_shown(inline_fmt_window(current, base));
      ASSERT_EQ(after.size(), before.size()) << current;
      // The selection after the edit holds the same shown characters, no more.
      const uint64_t lo = std::min(out->anchor, out->head) - base, hi = std::max(out->anchor, out->head) - base;
      for (size_t x = 0; x < after.size(); ++x)
        EXPECT_EQ(after[x].at >= lo && after[x].at < hi, x >= i && x < j) << current << " at " << x;
      // The first selected character decides which state this pass produced; the loop below holds
      // the rest of the selection to it.
      const bool on = after[i].kinds.count(k) > 0;
      (on ? saw_on : saw_off) = true;
      for (size_t x = 0; x < after.size(); ++x) {
        EXPECT_EQ(after[x].c, before[x].c) << current;
        if (x >= i && x < j) {
          EXPECT_EQ(after[x].kinds.count(k) > 0, on) << current << " at " << x;
        } else {
          // Outside the selection the whole set of kinds must survive, so splitting a mark at the
          // selection's edge may not lose formatting on either side.
          EXPECT_EQ(after[x].kinds, state[x].kinds) << current << " at " << x;
        }
      }
      // Inside the selection only the toggled kind may change. It is erased from both sets before
      // they are compared.
      for (size_t x = i; x < j; ++x) {
        auto others = after[x].kinds, was = state[x].kinds;
        others.erase(k);
        was.erase(k);
        EXPECT_EQ(others, was) << current << " at " << x;
      }
      // The second pass is measured against the result of the first, while the characters
      // themselves are still compared with the initial paragraph.
      state = after;
    }
    EXPECT_TRUE(saw_on && saw_off) << current;
    ++checked;
  }
  // Keeps the property from passing emptily: more than 300 of the 400 rounds must get past the
  // size check and run to the end.
  EXPECT_GT(checked, 300);
}

TEST(InlineFormatCaret, TemplatesRecordedAndDropped) {
  struct Case {
    const char* text;
    uint64_t caret;
    uint8_t kind;
    records::InlineTemplate want;
  };
  // Offsets at a window start of 100; the HTML form inside an HTML paragraph.
  const Case cases[] = {{"a \n", 2, 3, {InlineFormat::Strike, 102, 104, 104, 106, false}},
                        {"a \n", 2, 2, {InlineFormat::Code, 102, 103, 103, 104, false}},
                        {"<div><p>ab</p></div>\n", 9, 0, {InlineFormat::Strong, 109, 117, 117, 126, true}}};
  for (const Case& c : cases) {
    // A caret at 2 becomes 102. Strike then opens at 102 to 104 and closes at 104 to 106, while
    // the HTML form needs 8 bytes for the opening tag and 9 for the closing one, 109 to 117 to
    // 126.
    const auto w = inline_fmt_window(c.text, 100);
    auto out = inline_commands::toggle_inline(w, 100 + c.caret, 100 + c.caret, c.kind);
    ASSERT_TRUE(static_cast<bool>(out)) << c.text;
    ASSERT_TRUE(out->restore_marks.has_value()) << c.text;
    EXPECT_EQ(*out->restore_marks, std::vector<records::InlineTemplate>{c.want}) << c.text;
    // The caret lands between the two markers, where typed text takes the format.
    EXPECT_EQ(out->anchor, c.want.open_end_byte);
  }
  // A selection records none.
  auto selected = inline_commands::toggle_inline(inline_fmt_window("ab\n", 100), 100, 102, 0);
  ASSERT_TRUE(static_cast<bool>(selected));
  EXPECT_FALSE(selected->restore_marks.has_value());
  // Clearing at a caret drops the window's templates, and leaves the list alone without any.
  WindowIdentity id;
  // Eight is the length of "a **** b". The template covers the four asterisks, and the caret at 4
  // sits in their middle.
  id.window_end = 8;
  ParseContext context;
  context.templates = {{InlineFormat::Strong, 2, 4, 4, 6, false}};
  const auto with = parse::parse_window(id, std::make_shared<const std::string>("a **** b"), std::move(context));
  auto cleared = inline_commands::clear_format(with, 4, 4);
  ASSERT_TRUE(static_cast<bool>(cleared));
  // An optional holding an empty list replaces the stored templates with none; std::nullopt,
  // expected for the plain window below, leaves them untouched.
  EXPECT_EQ(cleared->restore_marks, std::optional<std::vector<records::InlineTemplate>>(std::vector<records::InlineTemplate>{}));
  auto plain = inline_commands::clear_format(inline_fmt_window("a **b** c"), 4, 4);
  ASSERT_TRUE(static_cast<bool>(plain));
  EXPECT_FALSE(plain->restore_marks.has_value());
  // A caret is enough to strip the whole surrounding mark: both pairs of asterisks go, and the
  // letter at 4 stays.
  EXPECT_EQ(plain->edits, (std::vector<host::Replacement>{{"", 2, 4}, {"", 5, 7}}));
}

TEST(ConvertToBlock, StepsItDoesNotTake) {
  const auto w = inline_fmt_window("a `x` b\n\n```\ncode\n```\n\n$$\nm\n$$\n");
  // The range is passed twice, as absolute and as window-local offsets. They coincide here because
  // the window starts at 0.
  const auto not_handled = [&](uint64_t s, uint64_t e, commands::EditCommand c) {
    auto a = semantic_selection::convert_to_block(w, s, e, s, e, c);
    return std::holds_alternative<commands::NotHandled>(a);
  };
  EXPECT_TRUE(not_handled(2, 2, cmd::InsertCodeBlock{}));    // empty selection
  EXPECT_TRUE(not_handled(13, 15, cmd::InsertCodeBlock{}));  // inside a fenced block
  EXPECT_TRUE(not_handled(28, 29, cmd::InsertMathBlock{}));  // inside display math
  EXPECT_TRUE(not_handled(0, 1, cmd::InsertDetails{}));      // another command
  // Same range as the line before with a command that is taken, which shows that the refusal there
  // came from the command and not from the selection.
  EXPECT_FALSE(not_handled(0, 1, cmd::InsertCodeBlock{}));
}

TEST(ConvertToBlock, ContainerAtTheWindowStartRefuses) {
  auto w = inline_fmt_window("x ab y\n");
  // The helper parses with an empty context, so the quote container is added by hand to stand for
  // a window that starts inside one.
  w.container_prefix.push_back({parse::WindowContainer::Kind::Quote, false, 0});
  auto a = semantic_selection::convert_to_block(w, 2, 4, 2, 4, cmd::InsertCodeBlock{});
  auto* out = std::get_if<commands::CommandOutcome>(&a);
  // The variant must hold an outcome, and that outcome must be an error. A refusal with a message
  // is a different answer from NotHandled.
  ASSERT_TRUE(out && !*out);
  EXPECT_EQ(out->error().detail, "此容器中的格式选区不能安全转换为块");
}

TEST(ConvertToBlock, TheBlockBudgetHoldsTheFencesAndTheLastLineEnd) {
  // "```\n" + body + "\n" + "```": eight bytes around the body.
  for (const uint64_t body : {semantic_selection::kBlockBudget - 8, semantic_selection::kBlockBudget - 7}) {
    const std::string text = "x " + std::string(body, 'a') + " y\n";
    const auto w = inline_fmt_window(text, 500);
    auto a = semantic_selection::convert_to_block(w, 502, 502 + body, 2, 2 + body, cmd::InsertCodeBlock{});
    auto* out = std::get_if<commands::CommandOutcome>(&a);
    ASSERT_NE(out, nullptr);
    // The first body fills the budget exactly and the second exceeds it by one byte. The two line
    // ends on either side of the block are inserted too but are not counted.
    if (body + 8 <= semantic_selection::kBlockBudget) {
      ASSERT_TRUE(static_cast<bool>(*out));
      EXPECT_EQ((*out)->edits.front().text, "\n\n```\n" + std::string(body, 'a') + "\n```\n\n");
      // Six bytes, two line ends and the opening fence with its own, come before the body in the
      // inserted text, so the selection still covers the body alone.
      EXPECT_EQ((*out)->anchor, 502 + 6);
      EXPECT_EQ((*out)->head, 502 + 6 + body);
    } else {
      ASSERT_FALSE(static_cast<bool>(*out));
      EXPECT_EQ(out->error().detail, "转换后的块超过语义窗口预算；选区原文已保留");
    }
  }
}

}  // namespace
}  // namespace kova
