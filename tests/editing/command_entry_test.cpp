// Edit errors, window offsets and the command entry's line helpers and dispatch.
#include <gtest/gtest.h>

#include <memory>

#include "editing/commands.h"
#include "document_host/projection.h"
#include "editing/inline_commands.h"
#include "editing/quick_insert.h"
#include "i18n/interface_texts.h"
#include "kova_mark/parse.h"

namespace kova {
namespace {

using Kind = EditWindowError::Kind;

// Starts from an empty string because fmt appends to its argument instead of replacing it.
std::string display_of(const EditWindowError& e) {
  std::string out;
  e.fmt(out);
  return out;
}

// The code decides the kind by its full text: structure-cancelled is Stale, but
// structure-cancelled-x falls through to Host. Only a Host error carries the session's message on
// as its detail; a Stale one drops it.
TEST(EditWindowErrors, SessionErrorsBecomeStaleOrHost) {
  struct Case {
    const char* code;
    Kind kind;
  };
  const Case cases[] = {{"revision-conflict", Kind::Stale},
                        {"structure-cancelled", Kind::Stale},
                        {"structure-generation-expired", Kind::Stale},
                        {"structure-read", Kind::Host},
                        {"structure-cancelled-x", Kind::Host},
                        {"invalid-range", Kind::Host}};
  for (const auto& c : cases) {
    const auto e = EditWindowError::from_session_error(text_document::SessionError::make(c.code, "代码块位置已失效"));
    EXPECT_EQ(e.kind, c.kind) << c.code;
    EXPECT_EQ(e.detail, c.kind == Kind::Host ? "代码块位置已失效" : "") << c.code;
  }
  // The conflict's message and revision show nowhere.
  const auto conflict = EditWindowError::from_session_error(text_document::SessionError::revision_conflict(3, 4));
  EXPECT_EQ(display_of(conflict), "窗口映射已过期");
}

// fmt gives one fixed Simplified Chinese text, while edit_error_text picks by locale. The two can
// differ even for zh-CN, as the stale error shows. An empty detail still leaves the lead-in with
// its colon.
TEST(EditWindowErrors, DisplayAndLocalisedTexts) {
  EXPECT_EQ(display_of(EditWindowError::host("")), "宿主提交失败：");
  EXPECT_EQ(i18n::edit_error_text("en-US", EditWindowError::host("")), "Could not apply edit: ");
  EXPECT_EQ(display_of(EditWindowError::context("x")), "窗口上下文未就绪：x");
  EXPECT_EQ(i18n::edit_error_text("en-US", EditWindowError::context("x")), "Editor context is not ready: x");
  EXPECT_EQ(i18n::edit_error_text("zh-TW", EditWindowError::utf8()), "位置不在 UTF-8 字元邊界");
  EXPECT_EQ(display_of(EditWindowError::utf8()), "位置不在 UTF-8 字符边界");
  EXPECT_EQ(display_of(EditWindowError::stale()), "窗口映射已过期");
  EXPECT_EQ(i18n::edit_error_text("zh-CN", EditWindowError::stale()), "文档或选区已变化，请重新操作");
  EXPECT_EQ(display_of(EditWindowError::unsupported("y")), "当前控件尚不支持：y");
  // Appends to what the sink holds.
  std::string sink = "> ";
  EditWindowError::detached().fmt(sink);
  EXPECT_EQ(sink, "> 窗口已卸载");
}

// Equality covers the wording as well as the kind, so a changed message fails here.
TEST(EditWindowErrors, TableConstructors) {
  EXPECT_EQ(table_clipboard::local_budget_error(), EditWindowError::context("粘贴表格超过局部编辑预算；原文已保留"));
  EXPECT_EQ(table_clipboard::invalid_grid_error(), EditWindowError::host("粘贴表格产生无效网格，原文已保留"));
  EXPECT_EQ(html_table::paragraph_table_refusal(),
            EditWindowError::unsupported("请在同一个 HTML 正文段落内插表；原文已保留"));
}

// Positions are absolute and the window starts at 100, so the local range is each position less
// 100: 101 to 103 in the CR LF text becomes 1 to 3. A range must lie inside the window, run
// forwards, and have neither end inside a character or a CR LF pair.
TEST(InlineCommands, WindowLocalRangeTable) {
  struct Case {
    const char* text;
    uint64_t start, end;
    std::optional<std::pair<uint64_t, uint64_t>> want;
    // Rows without a wanted range expect Range unless they name another kind.
    Kind refusal = Kind::Range;
  };
  const Case cases[] = {
      {"abc", 100, 103, std::pair<uint64_t, uint64_t>{0, 3}},
      {"abc", 100, 100, std::pair<uint64_t, uint64_t>{0, 0}},
      {"abc", 103, 103, std::pair<uint64_t, uint64_t>{3, 3}},
      {"abc", 102, 101, std::nullopt},  // start after end, both inside
      {"abc", 99, 101, std::nullopt},
      {"abc", 101, 104, std::nullopt},  // ends past the window
      {"a\r\nb", 102, 102, std::nullopt},  // between CR and LF
      {"a\r\nb", 100, 102, std::nullopt},
      {"a\r\nb", 101, 103, std::pair<uint64_t, uint64_t>{1, 3}},
      {"é", 101, 101, std::nullopt, Kind::Utf8},
      // Off a boundary wins over a CR LF split at the other end.
      {"\r\né", 101, 103, std::nullopt, Kind::Utf8},
      {"", 100, 100, std::pair<uint64_t, uint64_t>{0, 0}},
  };
  for (const auto& c : cases) {
    auto r = inline_commands::window_local_range(c.text, 100, c.start, c.end);
    if (c.want) {
      ASSERT_TRUE(r.ok()) << c.text << ' ' << c.start;
      EXPECT_EQ(*r, *c.want);
    } else {
      ASSERT_FALSE(r.ok()) << c.text << ' ' << c.start;
      EXPECT_EQ(r.error().kind, c.refusal) << c.text << ' ' << c.start;
    }
  }
  // The window end saturates instead of wrapping.
  EXPECT_FALSE(inline_commands::window_local_range("ab", UINT64_MAX - 1, 0, 1).ok());
  // The start plus two bytes would wrap to 0 and refuse this position. With the end held at
  // UINT64_MAX it is accepted, one byte into the text.
  EXPECT_TRUE(inline_commands::window_local_range("ab", UINT64_MAX - 1, UINT64_MAX, UINT64_MAX).ok());
}

// The prefix for the next line keeps indentation and quote markers, clears a ticked task box and
// adds one to an ordered number, so 9. becomes 10. with its delimiter kept. A marker needs a space
// after it, hence nothing for 1.x. When a number does not fit 64 bits, the list part is dropped
// and a quote marker before it stays.
TEST(Commands, ContinuationPrefixTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"  - [x] t", "  - [ ] "},
      {"> > 3. t", "> > 4. "},
      {"9. ", "10. "},
      {"* [X] x", "* [ ] "},
      {"- item", "- "},
      {"+ item", "+ "},
      {"\t3) x", "\t4) "},
      {"> quote", "> "},
      {">quote", ">"},
      {">>", ">>"},
      {"  text", "  "},
      {"text", ""},
      {"", ""},
      {"18446744073709551615. x", "18446744073709551615. "},  // cannot grow
      {"18446744073709551616. x", ""},                         // too large for 64 bits
      {"> 99999999999999999999. x", "> "},
      {"1.x", ""},
  };
  for (const auto& [line, want] : cases) EXPECT_EQ(commands::continuation_prefix(line), want) << line;
}

// Nesting this deep could exhaust the stack of a scan that recursed once per marker.
TEST(Commands, ContinuationPrefixOfAMebibyteOfQuoteMarkers) {
  const std::string line(1u << 20, '>');
  EXPECT_EQ(commands::continuation_prefix(line), line);
  const std::string spaced = [] {
    std::string s;
    for (int i = 0; i < (1 << 19); ++i) s += "> ";
    return s + "7. x";
  }();
  // Cuts the four bytes of the last item, 7. x, and puts the next number after the untouched
  // markers.
  const std::string want = spaced.substr(0, spaced.size() - 4) + "8. ";
  EXPECT_EQ(commands::continuation_prefix(spaced), want);
}

// The ranges leave out the line endings, both bytes of a CR LF included: the second line of the CR
// LF text is 4 to 6. A caret gives the one line it stands on, which may be empty, as after a final
// line break.
TEST(Commands, SelectionLinesTable) {
  using Lines = std::vector<std::pair<uint64_t, uint64_t>>;
  struct Case {
    const char* text;
    uint64_t start, end;
    Lines want;
  };
  const Case cases[] = {
      {"ab\ncd\nef", 4, 4, {{3, 5}}},
      {"ab\ncd\nef", 1, 4, {{0, 2}, {3, 5}}},
      {"ab\ncd\nef", 1, 3, {{0, 2}}},  // the line starting at the end is not touched
      {"ab\ncd\nef", 0, 8, {{0, 2}, {3, 5}, {6, 8}}},
      {"ab\r\ncd\r\n", 0, 5, {{0, 2}, {4, 6}}},
      {"ab\n", 3, 3, {{3, 3}}},
      {"", 0, 0, {{0, 0}}},
  };
  for (const auto& c : cases) EXPECT_EQ(commands::selection_lines(c.text, c.start, c.end), c.want) << c.start;
}

// Edit offsets refer to the text before any edit, so shifts add up from left to right: 8 gains
// three from the insertion and loses two to the deletion, giving 9. A position touching an edit
// goes to the end of its replacement, which is why 2 becomes 5 and both 9 and 10 become 11.
TEST(Commands, MapRangeThroughEdits) {
  const std::vector<commands::Replacement> edits = {{"xyz", 2, 2}, {"", 5, 7}, {"q", 9, 10}};
  struct Case {
    uint64_t in, out;
  };
  const Case cases[] = {{0, 0}, {2, 5}, {3, 6}, {5, 8}, {6, 8}, {7, 8}, {8, 9}, {9, 11}, {10, 11}, {12, 13}};
  for (const auto& c : cases) EXPECT_EQ(commands::map_range_through_edits(c.in, c.in, edits).first, c.out) << c.in;
  // The ends are mapped separately and keep their order, so a backward selection stays backward.
  EXPECT_EQ(commands::map_range_through_edits(12, 0, edits), (std::pair<uint64_t, uint64_t>{13, 0}));
}

// Without any line ending in the text the answer is LF. An ending behind the position serves when
// none follows, but in mixed text the one at the position wins over an earlier CR LF.
TEST(Commands, LineEndingNear) {
  EXPECT_EQ(commands::line_ending_near("\nabc", 2), "\n");
  EXPECT_EQ(commands::line_ending_near("abc", 1), "\n");
  EXPECT_EQ(commands::line_ending_near("a\r\nb", 0), "\r\n");
  EXPECT_EQ(commands::line_ending_near("a\r\nb", 4), "\r\n");
  EXPECT_EQ(commands::line_ending_near("a\r\nb\nc", 4), "\n");
}

// An empty language is valid, and 32 characters is the longest accepted. A space, a backtick or a
// character outside ASCII is refused.
TEST(Commands, ValidCodeLanguage) {
  EXPECT_TRUE(commands::valid_code_language(""));
  EXPECT_TRUE(commands::valid_code_language("c++"));
  EXPECT_TRUE(commands::valid_code_language("objective-c.v_2#"));
  EXPECT_TRUE(commands::valid_code_language(std::string(32, 'a')));
  EXPECT_FALSE(commands::valid_code_language(std::string(33, 'a')));
  EXPECT_FALSE(commands::valid_code_language("py thon"));
  EXPECT_FALSE(commands::valid_code_language("js`"));
  EXPECT_FALSE(commands::valid_code_language("é"));
}

// Names need not match the type, as SplitBlock gives NewParagraph, so they cannot be derived from
// it.
TEST(Commands, CommandNamesByIndex) {
  EXPECT_EQ(commands::command_name(host::cmd::InsertText{}), "InsertText");
  EXPECT_EQ(commands::command_name(host::cmd::InsertNewline{}), "Newline");
  EXPECT_EQ(commands::command_name(host::cmd::SplitBlock{}), "NewParagraph");
  EXPECT_EQ(commands::command_name(host::cmd::InsertTemplate{}), "InsertBlock");
  EXPECT_EQ(commands::command_name(host::cmd::InsertBlock{}), "InsertTemplate");
  EXPECT_EQ(commands::command_name(host::cmd::InsertLink{}), "InsertLink");
  EXPECT_EQ(commands::command_name(host::cmd::InsertTable{}), "InsertTable");
  // Adding or removing a command stops the build here, a prompt to look at its name too.
  static_assert(std::variant_size_v<commands::EditCommand> == 23);
}

// The start makes offsets absolute: edits and carets come back counted from it, not from the first
// byte of the text.
parse::ParsedWindow entry_window(std::string text, uint64_t start) {
  WindowIdentity id;
  id.window_start = start;
  id.window_end = start + text.size();
  return parse::parse_window(id, std::make_shared<const std::string>(std::move(text)), ParseContext{});
}

// A callout or a comment put over a selection within one line keeps the words inside it; a
// selection over a line break, or a template that does not take it (a table), is replaced as
// a block insertion replaces it.
TEST(Commands, ACalloutOrCommentOverASelectionKeepsTheSelectedText) {
  struct Case {
    const char* name;
    std::string text;
    uint64_t s, e;
    // Holds the template text, the caret's offset in it, and whether it takes the selected words.
    // Words that are taken go in at that offset and the caret lands after them: eight bytes up to
    // the block, 12 into the template and five for world give 25.
    host::cmd::InsertBlock block;
    std::string want;
    uint64_t caret;
  } cases[] = {
      {"callout", "Hello world here.\n", 6, 11, {"> [!NOTE]\n> ", 12, true},
       "Hello \n\n> [!NOTE]\n> world\n\n here.\n", 25},
      {"comment", "Hello world here.\n", 6, 11, {"<!--  -->", 5, true}, "Hello \n\n<!-- world -->\n\n here.\n", 18},
      {"over a line break", "ab\ncd\n", 1, 4, {"> [!NOTE]\n> ", 12, true}, "a\n\n> [!NOTE]\n> \n\nd\n", 15},
      {"a template that does not take it", "Hello world here.\n", 6, 11, {"<!--  -->", 5, false},
       "Hello \n\n<!--  -->\n\n here.\n", 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto w = entry_window(c.text, 0);
    auto r = commands::run_block_command(w, c.s, c.e, c.block);
    ASSERT_TRUE(r.ok()) << host::display_text(r.error());
    // The replacement below applies just one edit. Its offsets index the string directly because
    // the window starts at 0.
    ASSERT_EQ(r->edits.size(), 1u);
    std::string out = c.text;
    out.replace(r->edits[0].start, r->edits[0].end - r->edits[0].start, r->edits[0].text);
    EXPECT_EQ(out, c.want);
    EXPECT_EQ(r->head, c.caret);
  }
}

TEST(Commands, ApplyCommandAnswers) {
  // The positions are a at 10, b at 11, CR at 12, LF at 13, c at 14 and d at 15, with the window's
  // end at 16.
  const auto w = entry_window("ab\r\ncd", 10);
  // Anchor after head works on [head, anchor).
  auto r = commands::apply_command(w, 12, 10, host::cmd::InsertText{"x"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->edits, (std::vector<commands::Replacement>{{"x", 10, 12}}));
  // The selection collapses to a caret after the inserted byte, 10 plus 1.
  EXPECT_EQ(r->anchor, 11u);
  EXPECT_EQ(r->head, 11u);
  EXPECT_FALSE(r->restore_marks);
  // An empty text at a caret is one empty replacement, the caret stays.
  r = commands::apply_command(w, 11, 11, host::cmd::InsertText{""});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->edits, (std::vector<commands::Replacement>{{"", 11, 11}}));
  EXPECT_EQ(r->head, 11u);
  // Between CR and LF, past the end: Range.
  EXPECT_EQ(commands::apply_command(w, 13, 13, host::cmd::InsertText{"x"}).error().kind, Kind::Range);
  // One end past 16 is enough to refuse the command, even with the other end inside.
  EXPECT_EQ(commands::apply_command(w, 11, 17, host::cmd::DeleteForward{}).error().kind, Kind::Range);
  // Backspace before the CR LF pair takes it whole.
  r = commands::apply_command(w, 14, 14, host::cmd::DeleteBackward{});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->edits, (std::vector<commands::Replacement>{{"", 12, 14}}));
  // The window edges need the neighbouring window.
  EXPECT_EQ(commands::apply_command(w, 10, 10, host::cmd::DeleteBackward{}).error(),
            EditWindowError::context("需要前一窗口以继续删除"));
  EXPECT_EQ(commands::apply_command(w, 16, 16, host::cmd::DeleteForward{}).error(),
            EditWindowError::context("需要后一窗口以继续删除"));
  // A rule goes in as a block of its own, with the window's CR LF endings.
  r = commands::apply_command(w, 10, 10, host::cmd::InsertRule{});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->edits.size(), 1u);
  EXPECT_NE(r->edits[0].text.find("---"), std::string::npos);
  // With CR LF endings the first LF is one byte past the start of the first pair. A text without
  // any line ending fails too, since npos plus 1 wraps to 0.
  EXPECT_EQ(r->edits[0].text.find("\n"), r->edits[0].text.find("\r\n") + 1);
}

// An HTML heading's level is not changed by the heading commands, which refuse with a pointer to
// source mode. Offsets 0 to 14 hold the heading, and plain starts at 16.
TEST(Commands, HtmlHeadingsKeepTheirLevel) {
  const auto w = entry_window("<h2>Title</h2>\n\nplain\n", 0);
  // This window holds a heading and no table, yet the parser is expected to record an entry here.
  ASSERT_FALSE(w.html_tables.empty());
  EXPECT_EQ(commands::apply_command(w, 2, 2, host::cmd::SetHeading{1}).error(),
            EditWindowError::unsupported("请在源码模式调整 HTML 标题级别。"));
  // The selection runs backwards from the plain line to the heading, so touching the heading is
  // enough for the refusal.
  EXPECT_EQ(commands::apply_command(w, 16, 0, host::cmd::ShiftHeading{1}).error(),
            EditWindowError::unsupported("请在源码模式调整 HTML 标题级别。"));
  // Not this step's business for other commands or other lines.
  const auto toggled = commands::apply_command(w, 9, 9, host::cmd::ToggleInline{0});
  ASSERT_TRUE(static_cast<bool>(toggled));
  // Offset 9 is right after Title and before the closing tag. Inside the HTML the command inserts
  // strong tags, not Markdown asterisks.
  EXPECT_EQ(toggled->edits, (std::vector<host::Replacement>{{"<strong></strong>", 9, 9}}));
  const auto plain = commands::apply_command(w, 17, 17, host::cmd::SetHeading{1});
  ASSERT_TRUE(plain) << plain.error().detail;
  // The caret is at 17, but the marker goes in at 16, the start of its line.
  EXPECT_EQ(plain->edits, (std::vector<host::Replacement>{{"# ", 16, 16}}));
}

// The keyword catalogue's table goes through the one table insertion: refused in a fenced block,
// the same bytes as a 1 x 2 table in a top-level paragraph.
TEST(Commands, CatalogueTableIsTheTableInsertion) {
  const auto items = quick_insert::catalog("表格", "zh-CN");
  ASSERT_FALSE(items.empty());
  const auto w = entry_window("```\nx\n```\n", 0);
  // Offset 5 is right after x, in the content of the fenced block.
  auto r = commands::apply_command(w, 5, 5, items.front().command);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().detail, "代码块和表格内不能嵌套插表；原文已保留");
  const auto p = entry_window("a\n", 0);
  auto got = commands::apply_command(p, 1, 1, items.front().command);
  auto want = commands::apply_command(p, 1, 1, host::cmd::InsertTable{1, 2});
  ASSERT_TRUE(got.ok());
  // Compares the whole outcomes, so the selection has to agree as well as the text.
  EXPECT_EQ(*got, *want);
  // One row by two columns means an empty header, the delimiter line and one body row. The two
  // leading line breaks set the table apart from the paragraph.
  EXPECT_EQ(got->edits.front().text, "\n\n|  |  |\n| --- | --- |\n|  |  |\n");
}

}  // namespace
}  // namespace kova
