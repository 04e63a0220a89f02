/*
 * Tests how inline Markdown and raw HTML become the text a reader sees, and how many words and
 * characters that text counts. Most tests go through scan_text, which runs a whole scan in a
 * temporary job folder, uses the block records to cut the body into texts, and then counts the
 * same body. The tests of delimiter pairing call scan_inline directly with a TapeWriter instead,
 * because the marks of what is to be removed are no longer in the folder after a whole scan. Two
 * tests move constructs across the border between source windows.
 */
#include "writing_stats/inline_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "stats_fixture.h"
#include "temp_dir.h"
#include "writing_stats/count.h"
#include "writing_stats/references.h"
#include "writing_stats/scan.h"

namespace kova::writing_stats {
namespace {

using test_support::flag;
using test_support::take;

// A whole scan of a text: each block's compacted body text (without its NUL) and the words.
struct Scan {
  std::vector<std::string> texts;
  uint64_t words = 0;
  uint64_t visible_chars = 0;
};

Scan scan_text(const std::string& text) {
  test::TempDir dir{"kova-inline"};
  auto source = take(StatsSource::over_file(dir.write("source.md", text), flag()));
  const auto folder = dir / "job";
  std::filesystem::create_directories(folder);
  auto r = take(scan_document(source, folder, std::nullopt));
  const std::string body = test::read_file(folder / "body");
  auto fd = ::open((folder / "blocks").c_str(), O_RDONLY | O_CLOEXEC);
  tape::BufferedReader reader(fd);
  Scan out;
  // Records have a fixed size, so the file length gives the number of blocks and the loop reads
  // exactly that many.
  const uint64_t n = std::filesystem::file_size(folder / "blocks") / tape::kBlockRecordSize;
  for (uint64_t i = 0; i < n; ++i) {
    auto b = take(tape::read_record(reader));
    // body_end lies past the block's closing NUL, hence the minus one: a block "ab" that starts at
    // 0 ends at 3 and gives two characters. NULs inside the block, as after table cells, stay in
    // the text.
    out.texts.push_back(body.substr(b.body_start, b.body_end - b.body_start - 1));
  }
  // Counts the body as one range from 0 to its length, as only the totals over all blocks are
  // compared.
  const auto counts = take(count::count_body_range(folder, 0, r.body_length, {}, flag(), count::ignore_block_end));
  out.words = counts.words;
  out.visible_chars = counts.visible_chars;
  // The folder must hold exactly these six files after a scan. The "removed" file that the direct
  // tests below read is not among them, so a working file left behind fails every test that uses
  // this helper.
  EXPECT_EQ(test::names_in(folder),
            (std::set<std::string>{"blocks", "body", "lookup", "reference-signature", "references", "spans"}))
      << text;
  return out;
}

// Wraps "x" from the inside out: n = 2 gives "[[x](u)](u)".
std::string nested_links(int n) {
  std::string s = "x";
  for (int i = 0; i < n; ++i) s = "[" + s + "](u)";
  return s;
}

TEST(ScanInline, WritesTheVisibleText) {
  struct Case {
    const char* name;
    std::string source;
    std::vector<std::string> texts;
    uint64_t words;
  };
  const std::vector<Case> cases{
      {"emphasis delimiters go", "*word* and __strong__ ~~gone~~\n", {"word and strong gone"}, 4},
      {"a lone asterisk stays", "a * b *c\n", {"a * b *c"}, 3},
      {"rule of three keeps one", "***a**\n", {"*a"}, 1},
      {"intraword underscore stays", "snake_case_name\n", {"snake_case_name"}, 1},
      {"inline math goes with its dollars", "x $y+1$ z\n", {"x  z"}, 2},
      {"blank math stays", "a $ $ b\n", {"a $ $ b"}, 2},
      {"unclosed math stays", "costs $5\n", {"costs $5"}, 2},
      {"code span with a backtick", "``a`b``\n", {"a`b"}, 2},
      {"code span trims one space", "` x `\n", {"x"}, 1},
      {"unmatched backticks stay", "``a`\n", {"``a`"}, 1},
      {"unsafe link stays whole", "[t](vbscript:x)\n", {"[t](vbscript:x)"}, 3},
      {"link writes its text", "see [the docs](https://x.test \"T\") now\n", {"see the docs now"}, 4},
      {"image writes nothing", "![alt text](p.png)\n", {""}, 0},
      {"image attribute block goes", "a ![i](p.png){width=3} b\n", {"a  b"}, 2},
      {"self-closing br is a line feed", "a<br/>b\n", {"a\nb"}, 2},
      {"br without slash is a line feed", "a<br>b\n", {"a\nb"}, 2},
      {"span goes, its text stays", "<span>x</span> y\n", {"x y"}, 2},
      {"kbd keys", "x <kbd>Ctrl</kbd>+<kbd>S</kbd> y\n", {"x Ctrl+S y"}, 4},
      {"anchor without href", "para <a id=\"x\"></a> text\n", {"para  text"}, 2},
      {"attributes never count", "<abbr title=\"many words here\">HTML</abbr> page\n", {"HTML page"}, 2},
      {"block element inline breaks the words", "one<div>two</div>\n", {"one\ntwo\n"}, 2},
      {"raw table cell", "| <b>one</b> <i class=\"x\">two</i> | <span>c</span> |\n|---|---|\n",
       {std::string("one two\0c\0", 10)}, 3},
      {"less-than before a space stays", "a < b\n", {"a < b"}, 2},
      {"placeholder that is no element stays", "cmake <path to source>\n", {"cmake <path to source>"}, 4},
      {"b writes its word", "<b>x</b> y\n", {"x y"}, 2},
      {"img tag goes", "a <img src=\"p.png\"> b\n", {"a  b"}, 2},
      {"html code element", "<code>a&amp;b</code> c\n", {"a&b c"}, 3},
      {"comment goes", "a <!-- hidden words --> b\n", {"a  b"}, 2},
      {"autolink that reads as no tag", "<ftp://a'b>\n", {"ftp://a'b"}, 2},
      {"unsafe autolink stays", "<javascript://a'b>\n", {"<javascript://a'b>"}, 2},
      {"autolink loses its brackets", "See <https://a.example/x> now.\n", {"See https://a.example/x now."}, 6},
      {"email autolink loses its brackets", "Mail <me@a.example> now\n", {"Mail me@a.example now"}, 5},
      {"autolink alone on a line", "<https://a.example/x>\n", {"https://a.example/x"}, 4},
      {"footnote reference goes", "a[^1] b\n", {"a b"}, 2},
      {"footnote label with a space is text", "[^a b]\n", {"[^a b]"}, 2},
      {"escapes", "\\*not\\* \\q\n", {"*not* \\q"}, 2},
      {"hard break", "a\\\nb\n", {"a\nb"}, 2},
      {"superscript and subscript", "x^2^ H~2~O\n", {"x2 H2O"}, 2},
      {"long caret run is text", "a^^b^^\n", {"a^^b^^"}, 2},
      {"entities", "&#x80; &#0; &amp; &nosuch;\n", {"\u20AC \uFFFD & &nosuch;"}, 1},
      {"20 levels of link text", nested_links(21), {"[x](u)"}, 2},
      {"quote lines lose their markers", "> a\n> b\n", {"a\nb"}, 2},
      {"table cell escape", "| a \\| b | c |\n|---|---|\n", {std::string("a | b\0c\0", 8)}, 3},
      // A list item's paragraph is one block however many lines it has: links, emphasis and
      // code spans across its line ends read as in any other paragraph.
      {"link over an item's lines", "- The LLVM [Bench\n  tips](https://l.org/x).\n", {"The LLVM Bench\ntips."}, 4},
      {"link over a lazy line", "1. as [discussed\nabove](x).\n", {"as discussed\nabove."}, 3},
      {"emphasis in a nested item", "- a\n  - b *c\n    d* e\n", {"a", "b c\nd e"}, 5},
      {"link in an item in a quote", "> - a [b\n>   c](https://x.test/y) d\n", {"a b\nc d"}, 4},
      {"item paragraph after a blank line", "- a\n\n  b [c\n  d](u)\n", {"a", "", "b c\nd"}, 4},
      {"the next item is a block of its own", "- x\n- y [z\n  w](u)\n", {"x", "y z\nw"}, 4},
      {"code span in an item in a quote", "> - a `b\n>   c` d\n", {"a b c d"}, 4},
      {"code span over quote lines", "> a `b\n> c` d\n", {"a b c d"}, 4},
      {"code span over an indented line", "a `b\n   c` d\n", {"a b c d"}, 4},
  };
  for (const auto& c : cases) {
    // One scan serves both checks, and the second still runs when the first fails, which tells a
    // wrong text from a wrong count.
    const Scan s = scan_text(c.source);
    EXPECT_EQ(s.texts, c.texts) << c.name;
    EXPECT_EQ(s.words, c.words) << c.name;
  }
}

// The source is read a window at a time: an escape, a bracket or a run of backticks on the seam
// between two windows reads as it does anywhere else.
TEST(ScanInline, ConstructsOnTheSourceWindowSeam) {
  struct Case {
    const char* name;
    std::string construct;
    size_t last_of_window;  // the construct's byte that ends the first window
    std::string text;
  };
  // Each index splits the construct at a place where the next byte matters. In the first case byte
  // 5 is the backslash, so the parenthesis it escapes is the first byte of the next window.
  const std::vector<Case> cases{
      {"escaped parenthesis in a destination", "[t](a\\)b) z", 5, "t z"},
      {"nested parenthesis in a destination", "[t](a(b)c) z", 4, "t z"},
      {"escaped bracket in link text", "[a\\]b](u) z", 2, "a]b z"},
      {"closing backticks", "``c`` z", 3, "c z"},
      {"opening backticks", "``c`` z", 0, "c z"},
  };
  for (const auto& c : cases) {
    // Puts the chosen byte at offset kWindowSize - 1: with last_of_window 5 there are kWindowSize
    // - 6 letters, and adding 5 gives the last byte of the window. The letters belong to the same
    // paragraph, so they are expected back in front of the text.
    const std::string pad(kWindowSize - 1 - c.last_of_window, 'p');
    const Scan s = scan_text(pad + c.construct + "\n");
    EXPECT_EQ(s.texts, std::vector<std::string>{pad + c.text}) << c.name;
  }
}

// A line's quote and list markers and its trimmed ends read the same when the seam between two
// source windows falls anywhere in the line as away from it.
TEST(ScanInline, LineMarkersOnTheSourceWindowSeam) {
  for (const std::string line : {"> - item  ", "12. > b", "   > >  c d \t", "- [x] done"}) {
    // The line scanned alone supplies the expected blocks, so none are written by hand and this
    // test checks only that the position makes no difference.
    const Scan away = scan_text(line + "\n");
    // Both ends are included: at 0 the line begins the second window, and at line.size() its line
    // feed does. For "12. > b" a cut of 3 splits between "12." and the space after it. The 2 in
    // the padding below stands for the two line feeds, so the line starts at kWindowSize - cut.
    for (size_t cut = 0; cut <= line.size(); ++cut) {
      // The line starts `cut` bytes before the seam, after a paragraph and a blank line.
      const Scan s = scan_text(std::string(kWindowSize - cut - 2, 'p') + "\n\n" + line + "\n");
      // With fewer blocks than this, the iterator arithmetic below would step back past the
      // beginning.
      ASSERT_GE(s.texts.size(), away.texts.size()) << line << " " << cut;
      // The paragraph in front adds blocks of its own, so only the last away.texts.size() blocks
      // are compared.
      EXPECT_EQ(std::vector<std::string>(s.texts.end() - static_cast<std::ptrdiff_t>(away.texts.size()), s.texts.end()),
                away.texts)
          << line << " " << cut;
    }
  }
}

// The document of bench/writing_stats/visible_text_check.py: its words and visible characters
// are those the independent counting finds in its visible text written by hand.
TEST(ScanInline, CountsWhatAReaderSees) {
  // The raw string keeps backslashes as they are, so "\*escaped\*" and "a\|b" reach the scan as
  // Markdown escapes. An edit to this text can change both totals below and has to be made in the
  // script's document too.
  const std::string text = R"md(# Notes on *emphasis* and **strong** words

A paragraph with _underscores_, ~~struck~~ text, `inline code`, and $e = mc^2$ math.
See [the guide](https://example.test/guide "Guide") and [a reference][ref], or [ref] alone.
An image ![alt words here](img.png) and a footnote[^1] follow; &copy; 2024 &amp; more.
<b>Bold tag</b>, <span>span</span>, <img src="x.png"> and <!-- hidden comment --> end.
Unsafe [click](javascript:alert) stays, H~2~O and x^2^ shrink, \*escaped\* stars.

- [x] finished task item
- [ ] open task item
  [x] continuation text

| Name | Value |
|------|------:|
| `a\|b` | **12** |

[ref]: https://example.test/ref
[^1]: The footnote text counts too.
)md";
  test::TempDir dir{"kova-visible"};
  auto source = take(StatsSource::over_file(dir.write("source.md", text), flag()));
  const auto folder = dir / "job";
  std::filesystem::create_directories(folder);
  auto r = take(scan_document(source, folder, std::nullopt));
  auto c = take(count::count_body_range(folder, 0, r.body_length, {}, flag(), count::ignore_block_end));
  EXPECT_EQ(c.words, 68u);
  EXPECT_EQ(c.visible_chars, 331u);
}

// The page shows an autolink without its angle brackets, and so the count reads it.
TEST(ScanInline, AutolinksCountTheCharactersThePageShows) {
  // Spaces are not counted: "See" has 3 characters, the address 19 and "now." 4, which makes 26.
  // With its angle brackets the address would bring this to 28.
  EXPECT_EQ(scan_text("See <https://a.example/x> now.\n").visible_chars, 26u);
  EXPECT_EQ(scan_text("<https://a.example/x>\n").visible_chars, 19u);
  // A tag that is no link keeps its brackets out of the count as before.
  EXPECT_EQ(scan_text("<b>bold</b>\n").visible_chars, 4u);
}

// Raw HTML counts the text a browser shows between its tags, never the tags or attributes;
// what a details element folds away counts like any other content.
TEST(ScanInline, RawHtmlCountsTheTextBetweenTags) {
  struct Case {
    const char* name;
    std::string source;
    uint64_t words;
  };
  // The table case would give one word, "onetwo", if the cell tags did not break words. In the
  // last case the "<?" is never closed, so it stays in the text, where it is no word of its own
  // and leaves "a" and "b".
  const std::vector<Case> cases{
      {"centred paragraph", "<p align=\"center\">one two</p>\n", 2},
      {"keyboard keys", "x <kbd>Ctrl</kbd>+<kbd>S</kbd> y\n", 4},
      {"empty anchor", "para <a id=\"x\"></a> text\n", 2},
      {"raw table", "<table><tr><td align=\"left\">one</td><td>two</td></tr></table>\n", 2},
      {"details content", "<details>\n<summary>Click here</summary>\n\nhidden words *count*\n\n</details>\n", 5},
      {"details on one line", "<details><summary>S</summary>inside</details>\n", 2},
      {"autolink stays", "see <https://example.com/a>\n", 5},
      // What a browser never shows counts nothing inline either.
      {"inline script", "Inline <script>alert(3)</script> end.\n", 2},
      {"inline style", "Inline <style>.a{color:red}</style> end.\n", 2},
      {"processing instruction", "Inline <?php echo \"x y z\"; ?> end.\n", 2},
      {"cdata section", "Inline <![CDATA[ a b c ]]> end.\n", 2},
      {"processing instruction line", "<?php echo \"x y z\"; ?>\n", 0},
      {"unclosed processing instruction is text", "a <? b\n", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(scan_text(c.source).words, c.words) << c.name;
}

TEST(ScanInline, TaskMarkersOnlyWhereTheListMarkerIs) {
  struct Case {
    std::string source;
    std::vector<std::string> texts;
  };
  // One marker is dropped, and only straight after the list marker: in "- [ ] [x] done" the second
  // stays, as does one behind "**" or on a continuation line. It needs no space after it, and a
  // no-break space (U+00A0) or an ideographic space (U+3000) goes with it like a plain one.
  const std::vector<Case> cases{
      {"- [x] done\n", {"done"}},
      {"- [ ]done\n", {"done"}},
      {"- [ ] [x] done\n", {"[x] done"}},
      {"- **[x]** done\n", {"[x] done"}},
      {"- a\n  [x] marks\n", {"a\n[x] marks"}},
      {"- [X]\u00A0done\n", {"done"}},
      {"- [x]\u3000done\n", {"done"}},
      {"[x] not a list\n", {"[x] not a list"}},
  };
  for (const auto& c : cases) EXPECT_EQ(scan_text(c.source).texts, c.texts) << c.source;
}

TEST(ScanInline, ReferenceLinksFollowTheFirstDefinition) {
  struct Case {
    std::string source;
    std::string text;
  };
  // The first definition decides even when it is the unsafe one: the second case keeps "[a]" in
  // brackets although a usable definition follows. Labels match without regard to case or to the
  // length of a run of spaces, and "ß" matches "SS". "[c][]" has no definition, so it stays as
  // written.
  const std::vector<Case> cases{
      {"[a]: https://x.test\n[a]: javascript:x\n\n[a] [b][A] [c][]\n", "a b [c][]"},
      {"[a]: javascript:x\n[a]: https://x.test\n\n[a]\n", "[a]"},
      {"[Foo  Bar]: /u\n\n[foo bar] [t][FOO BAR]\n", "foo bar t"},
      {"[straße]: /u\n\n[STRASSE]\n", "STRASSE"},
  };
  for (const auto& c : cases) {
    const Scan s = scan_text(c.source);
    // Calling back() on an empty vector is undefined, so the test stops here instead.
    ASSERT_FALSE(s.texts.empty()) << c.source;
    // The line with the links ends each source, so its block is the last one, whatever the
    // definitions above it give.
    EXPECT_EQ(s.texts.back(), c.text) << c.source;
  }
}

TEST(ScanInline, EmphasisIsMarkedRemovedBeforeCompaction) {
  test::TempDir dir{"kova-inline-raw"};
  const std::string text = "*word* a * b";
  auto source = take(StatsSource::over_file(dir.write("source.md", text), flag()));
  const auto folder = dir / "job";
  std::filesystem::create_directories(folder);
  auto writer = take(TapeWriter::create(folder));
  ScanContext ctx{source, writer, nullptr, folder};
  // Calling scan_inline by itself ends the work before compaction, so the body still holds the
  // asterisks and the "removed" file says which pieces are to go.
  ASSERT_TRUE(scan_inline(ctx, 0, text.size(), 0, 0).ok());
  // finish takes the writer as an rvalue and uses it up, and the files are read only after it.
  ASSERT_TRUE(std::move(writer).finish().ok());
  EXPECT_EQ(test::read_file(folder / "body"), text);
  // "*", "word", "*", " a ", "*", " b": the pair is removed, the lone one stays.
  EXPECT_EQ(test::read_file(folder / "removed"), std::string("\1\0\1\0\0\0", 6));
}

TEST(ScanInline, DelimiterStackSpillsAndIsRemoved) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "*a* ";
  text += "_unclosed";
  test::TempDir dir{"kova-inline-spill"};
  auto source = take(StatsSource::over_file(dir.write("source.md", text), flag()));
  const auto folder = dir / "job";
  std::filesystem::create_directories(folder);
  auto writer = take(TapeWriter::create(folder));
  ScanContext ctx{source, writer, nullptr, folder};
  ASSERT_TRUE(scan_inline(ctx, 0, text.size(), 0, 0).ok());
  ASSERT_TRUE(std::move(writer).finish().ok());
  EXPECT_FALSE(std::filesystem::exists(folder / "delimiters-0"));
  const std::string removed = test::read_file(folder / "removed");
  // The file has a "\1" for each removed piece: 40 pairs give 80, and a mark on the unclosed "_"
  // would make it 81.
  EXPECT_EQ(std::count(removed.begin(), removed.end(), '\1'), 80);
}

// Past the delimiters held in memory the stack spills to its file, which matching removes: the
// unclosed "_" is the first spilled entry, then a stack well past the held ones.
TEST(ScanInline, DelimiterStackSpillsPastTheHeldEntries) {
  // 512 pairs put 1024 asterisks before the "_", which makes it delimiter 1025; 700 pairs put 1400
  // before it.
  for (int pairs : {512, 700}) {
    std::string text;
    for (int i = 0; i < pairs; ++i) text += "*a* ";
    text += "_unclosed";
    test::TempDir dir{"kova-inline-spill-far"};
    auto source = take(StatsSource::over_file(dir.write("source.md", text), flag()));
    const auto folder = dir / "job";
    std::filesystem::create_directories(folder);
    auto writer = take(TapeWriter::create(folder));
    ScanContext ctx{source, writer, nullptr, folder};
    ASSERT_TRUE(scan_inline(ctx, 0, text.size(), 0, 0).ok()) << pairs;
    ASSERT_TRUE(std::move(writer).finish().ok()) << pairs;
    // The test deletes nothing itself, so the spill file must be gone once scan_inline and finish
    // have run.
    EXPECT_FALSE(std::filesystem::exists(folder / "delimiters-0")) << pairs;
    const std::string removed = test::read_file(folder / "removed");
    EXPECT_EQ(std::count(removed.begin(), removed.end(), '\1'), 2 * pairs) << pairs;
  }
}

// Nested pairs past the held entries: each closer steps over the pairs already made inside it,
// and an unclosed "_" between stays; every "*" pairs, and an outer "_" pair around them too.
TEST(ScanInline, NestedDelimitersPastTheHeldEntriesAllPair) {
  auto rep = [](std::string_view unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += unit;
    return out;
  };
  // A star before a letter opens and a star after one closes, so the units on the left of each
  // text open and those on the right close. The first case has 700 of each, hence 1400 marks. The
  // second has 1200 stars and the two outer "_", hence 1202. In the third, 600 "_" have no closer
  // and stay, so only the 1200 stars are marked.
  const struct {
    std::string text;
    long removed;
  } cases[] = {
      {rep("*a ", 700) + "b" + rep(" a*", 700), 1400},
      {"_u " + rep("*a ", 600) + "b" + rep(" a*", 600) + " u_", 1202},
      {rep("*a _b ", 600) + "x" + rep(" a*", 600), 1200},
  };
  for (const auto& c : cases) {
    test::TempDir dir{"kova-inline-nested"};
    auto source = take(StatsSource::over_file(dir.write("source.md", c.text), flag()));
    const auto folder = dir / "job";
    std::filesystem::create_directories(folder);
    auto writer = take(TapeWriter::create(folder));
    ScanContext ctx{source, writer, nullptr, folder};
    ASSERT_TRUE(scan_inline(ctx, 0, c.text.size(), 0, 0).ok()) << c.removed;
    ASSERT_TRUE(std::move(writer).finish().ok());
    EXPECT_FALSE(std::filesystem::exists(folder / "delimiters-0"));
    const std::string removed = test::read_file(folder / "removed");
    // The first 12 bytes are enough to tell the cases apart in a failure message, while the whole
    // texts run to thousands.
    EXPECT_EQ(std::count(removed.begin(), removed.end(), '\1'), c.removed) << c.text.substr(0, 12);
  }
}

TEST(ScanInline, CancelledScanStops) {
  std::string text(20000, 'a');
  test::TempDir dir{"kova-inline-cancel"};
  auto cancel = flag();
  auto source = take(StatsSource::over_file(dir.write("source.md", text), cancel));
  auto writer = take(TapeWriter::create(dir.path()));
  ScanContext ctx{source, writer, nullptr, dir.path()};
  // Set only once the source and the writer exist, so the failure comes from the scan and not from
  // opening them. The source was given this same flag, and through it the scan learns of the
  // change.
  cancel->store(true);
  auto r = scan_inline(ctx, 0, text.size(), 0, 0);
  // The result is examined and not unwrapped with take, since an error is the expected outcome;
  // the test stops here if there is none to read.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "stats-cancelled");
}

}  // namespace
}  // namespace kova::writing_stats
