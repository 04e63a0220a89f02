// Toolbar operations over whole documents, against a real session with its structure index:
// flattening a rendered selection, formats across windows, selections into blocks, the table of
// contents and footnotes, and cancellation after every read.
#include <gtest/gtest.h>

#include <functional>

#include "document_host/harness.h"
#include "editing/semantic_global.h"
#include "editing/toolbar_commands.h"
#include "editing/toolbar_global.h"
#include "kova_mark/parse.h"

namespace kova::toolbar_global {
namespace {

namespace cmd = host::cmd;
namespace md = markdown_parser;
using host::HostHarness;
using host::Selection;

// Applies the edits from last to first so that earlier offsets stay valid. The edits must be
// sorted and must not overlap, as normalize_patches leaves them.
std::string applied(std::string text, const std::vector<Replacement>& edits) {
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) text.replace(it->start, it->end - it->start, it->text);
  return text;
}

// A document in a session of its own (an untitled one holding the text).
struct Session {
  // The context handed out by ctx() belongs to this harness, so a Session must outlive the
  // references taken from it.
  std::unique_ptr<HostHarness> h;
  explicit Session(const std::string& text) : h(std::make_unique<HostHarness>(std::nullopt, text)) {
    EXPECT_TRUE(h->ok()) << h->error();
  }
  const SessionContext& ctx() { return h->context(); }
  // Takes a fresh snapshot on each call, so it gives the current revision and not the one the
  // session began with.
  uint64_t revision() { return session_calls::snapshot(h->context())->revision; }
};

// n paragraphs of `width` bytes each (line break included), blank lines between.
std::string paragraphs(int n, size_t width = 40) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    std::string p = "p" + std::to_string(i) + " ";
    while (p.size() + 2 < width) p += "w";
    // The padding stops two bytes short of width and both line breaks fill the rest. With width
    // 40, paragraph i therefore starts at offset 40 * i, p3 for example at 120.
    text += p + "\n\n";
  }
  return text;
}

// ---- Flattening ----

TEST(SemanticFlattening, Cases) {
  // The prefix closes a format cut at the start of the selection and the suffix reopens one cut at
  // its end. In "**ab** c *de*" the selection 3 to 11 runs from b to d: "a" on the left needs "**"
  // after it, "e" on the right needs "*" before it, and the selection itself flattens to "b c d".
  struct Case {
    std::string name, text;
    uint64_t start, end;
    std::string flattened;  // [wide start, wide end) after the replacements; empty when refused
    std::string prefix, suffix, refusal;
  } cases[] = {
      {"escape", "a \\* b\n", 0, 6, "a * b", "", "", ""},
      {"exactly bold", "x **bold** y\n", 4, 8, "**bold**", "", "", ""},
      {"middle of bold on", "x **two words** y\n", 8, 17, "words y", "**", "", ""},
      {"bold end into italic", "**ab** c *de*\n", 3, 11, "b c d", "**", "*", ""},
      {"inline math", "a $x+1$ b\n", 0, 9, "a x+1 b", "", "", ""},
      {"inside math", "a $x+1$ b\n", 4, 9, "", "", "", "行内公式的部分选区需要完整公式边界"},
      {"br slash", "a<br/>b\n", 0, 7, "", "", "", "选区包含不能安全拆分的 HTML"},
      {"br capital", "a<Br>b\n", 0, 6, "a\nb", "", "", ""},
      {"inline code", "a `c*d` b\n", 0, 9, "a c*d b", "", "", ""},
      {"list item", "- item text\n", 2, 11, "", "", "", "跨窗口选区包含尚不能安全拆分的结构容器"},
      {"quote", "> quoted\n", 2, 8, "", "", "", "跨窗口选区包含尚不能安全拆分的结构容器"},
      {"heading elsewhere", "# Title\n\nplain text\n", 9, 19, "plain text", "", "", ""},
      {"cut escape", "a \\* b\n", 0, 3, "", "", "", "选区截断了转义或实体字符"},
      {"cut marker", "x **bold** y\n", 3, 8, "", "", "", "选区截断了行内格式标记"},
      {"footnote reference", "a[^1] b\n\n[^1]: n\n", 0, 7, "", "", "", "选区包含需要单独处理的结构对象"},
      {"crlf escape", "a \\*\r\nb\r\n", 0, 7, "a *\r\nb", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(c.text);
    framework::CancelToken token;
    auto f = semantic_global::flatten_selection(s.ctx(), token, s.revision(), c.start, c.end);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(f);
      EXPECT_EQ(f.error(), EditWindowError::context(c.refusal));
      continue;
    }
    ASSERT_TRUE(f) << f.error().detail;
    auto edits = normalize_patches(f->replacements);
    ASSERT_TRUE(edits);
    const std::string after = applied(c.text, *edits);
    // Signed, because flattening usually shortens the text. The replacements lie within the
    // widened range, so its end moves by this amount: "a \\* b" loses its backslash, and the range
    // of 6 bytes becomes 5.
    const int64_t grown = static_cast<int64_t>(after.size()) - static_cast<int64_t>(c.text.size());
    EXPECT_EQ(after.substr(f->wide_start, f->wide_end - f->wide_start + grown), c.flattened);
    EXPECT_EQ(f->prefix, c.prefix);
    EXPECT_EQ(f->suffix, c.suffix);
  }
}

// The selection 4 to 8 is exactly the word between its markers. Widening to 2 to 10 takes the
// markers in whole, so the bold can stay and no marker has to be removed or reopened.
TEST(SemanticFlattening, ExactBoldWidensWithoutRemovingMarkers) {
  Session s("x **bold** y\n");
  framework::CancelToken token;
  auto f = semantic_global::flatten_selection(s.ctx(), token, s.revision(), 4, 8);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->wide_start, 2u);
  EXPECT_EQ(f->wide_end, 10u);
  EXPECT_TRUE(f->replacements.empty());
}

TEST(SemanticFlattening, PushPatchBudgets) {
  std::vector<Replacement> list;
  uint64_t weight = 0;
  // Leaves 40 bytes of the weight budget. The next patch has no text and is refused all the same,
  // so a patch must weigh something beyond its text.
  EXPECT_TRUE(semantic_global::push_patch(list, weight, {std::string(4194304 - 40, 'x'), 0, 0}));
  EXPECT_EQ(semantic_global::push_patch(list, weight, {"", 1, 1}).error(),
            EditWindowError::context(semantic_global::kPatchBudget));
  EXPECT_EQ(list.size(), 1u);
  // The weight is set back to 0 so that the number of patches, 4096, is what refuses the next one.
  // A refused patch must not be added to the list.
  list.assign(4096, Replacement{});
  weight = 0;
  EXPECT_FALSE(semantic_global::push_patch(list, weight, {"", 1, 1}));
  EXPECT_EQ(list.size(), 4096u);
}

// ---- Formats across windows ----

TEST(FormatAcrossWindows, NormalizePatches) {
  // An absent result means the patches conflict. The output is sorted, an insertion at the start
  // of a replacement joins it, and identical patches collapse into one. Ranges that just touch, 3
  // to 5 and 5 to 7, are both kept, while 3 to 6 and 5 to 7 overlap and refuse.
  struct Case {
    std::vector<Replacement> in;
    std::optional<std::vector<Replacement>> out;
  } cases[] = {
      {{{"b", 5, 6}, {"a", 1, 2}}, std::vector<Replacement>{{"a", 1, 2}, {"b", 5, 6}}},
      {{{"", 3, 5}, {"**", 3, 3}}, std::vector<Replacement>{{"**", 3, 5}}},  // insertion then replacement
      {{{"", 3, 5}, {"", 3, 5}}, std::vector<Replacement>{{"", 3, 5}}},
      {{{"x", 3, 5}, {"y", 3, 5}}, std::nullopt},
      {{{"x", 3, 6}, {"y", 5, 7}}, std::nullopt},
      {{{"x", 3, 5}, {"y", 5, 7}}, std::vector<Replacement>{{"x", 3, 5}, {"y", 5, 7}}},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_patches(c.in), c.out);
}

TEST(FormatAcrossWindows, BoldEveryWindowOrNone) {
  // A window holds at most 64 blocks: the selection crosses three windows.
  const std::string text = paragraphs(200);
  Session s(text);
  framework::CancelToken token;
  // The space in "p3 " keeps p30 from matching. The selection runs from 120 to 6004, right behind
  // "p150", so the last paragraph is bold only in its first four bytes.
  const uint64_t a = text.find("p3 "), h = text.find("p150 ") + 4;
  auto bold = format_across_windows(s.ctx(), token, s.revision(), a, h, 0);
  ASSERT_TRUE(bold) << bold.error().detail;
  const std::string after = applied(text, bold->edits);
  // Every paragraph of the selection is bold, none outside it.
  EXPECT_EQ(after.substr(a, 6), "**p3 w");
  EXPECT_NE(after.find("**p100 w"), std::string::npos);
  EXPECT_EQ(after.find("**p2 "), std::string::npos);
  EXPECT_EQ(after.find("**p151"), std::string::npos);
  EXPECT_EQ(after.substr(bold->after.head, 2), "**");  // the head stops before the closing marker
  // The anchor stands after the opening marker, so the new selection covers the text and neither
  // outer marker.
  EXPECT_EQ(after.substr(bold->after.anchor - 2, 2), "**");

  // All bold: bold goes everywhere.
  Session b(after);
  // Uses the selection returned by the first call. Toggling twice has to give back the starting
  // text byte for byte.
  auto off = format_across_windows(b.ctx(), token, b.revision(), bold->after.anchor, bold->after.head, 0);
  ASSERT_TRUE(off) << off.error().detail;
  EXPECT_EQ(applied(after, off->edits), text);

  // One window part without bold: bold is applied everywhere.
  auto bolded = [&](int skip) {
    std::string out;
    for (int i = 0; i < 200; ++i) {
      std::string p = "p" + std::to_string(i) + " ";
      while (p.size() + 2 < 40) p += "w";
      out += (i >= 3 && i <= 150 && i != skip ? "**" + p + "**" : p) + "\n\n";
    }
    return out;
  };
  const std::string all = bolded(-1), mixed = bolded(100);
  Session m(mixed);
  // Two bytes before p151 is the end of p150, right after its closing marker, so the selection
  // takes in whole bold spans at both ends.
  const uint64_t from = mixed.find("**p3 "), to = mixed.find("p151 ") - 2;
  auto on = format_across_windows(m.ctx(), token, m.revision(), from, to, 0);
  ASSERT_TRUE(on) << on.error().detail;
  // The inline layer merges the bold spans it meets (in HTML form); every paragraph is bold.
  const std::string result = applied(mixed, on->edits);
  // 2 and 151 are the neighbours that must stay plain, 3 and 150 the ends of the selection, and
  // 100 the paragraph that was not bold before.
  for (int i : {2, 3, 70, 100, 150, 151}) {
    const uint64_t at = result.find("p" + std::to_string(i) + " ");
    const bool bold = result.substr(at - 2, 2) == "**" || result.substr(at - 8, 8) == "<strong>";
    EXPECT_EQ(bold, i >= 3 && i <= 150) << i;
  }
  (void)all;
}

TEST(FormatAcrossWindows, BackwardSelectionKeepsAnchorBeforeClosing) {
  const std::string text = paragraphs(200);
  Session s(text);
  framework::CancelToken token;
  // The anchor is the later offset here. The new selection must keep that direction, with the
  // anchor before the closing marker and the head after the opening one.
  const uint64_t a = text.find("p150 ") + 4, h = text.find("p3 ");
  auto bold = format_across_windows(s.ctx(), token, s.revision(), a, h, 0);
  ASSERT_TRUE(bold);
  const std::string after = applied(text, bold->edits);
  EXPECT_EQ(after.substr(bold->after.anchor, 2), "**");
  EXPECT_EQ(after.substr(bold->after.head - 2, 2), "**");
  EXPECT_GT(bold->after.anchor, bold->after.head);
}

TEST(FormatAcrossWindows, Refusals) {
  framework::CancelToken token;
  {
    Session s("a\n\n\n\n\nb\n");  // blank lines only: nothing to format
    auto r = format_across_windows(s.ctx(), token, s.revision(), 2, 5, 0);
    ASSERT_TRUE(r);
    // A selection of nothing but line breaks succeeds without edits and keeps the selection. An
    // empty selection, tested next, is a Range refusal instead.
    EXPECT_TRUE(r->edits.empty());
    EXPECT_EQ(r->after, (Selection{2, 5}));
    EXPECT_EQ(format_across_windows(s.ctx(), token, s.revision(), 3, 3, 0).error(), EditWindowError::range());
  }
  {
    const std::string text = paragraphs(200);
    Session s(text);
    const uint64_t edge = text.find("p100 ");  // inline code is refused whatever the span
    EXPECT_EQ(format_across_windows(s.ctx(), token, s.revision(), edge - 1, edge + 1, 2).error(),
              EditWindowError::context(kFormatCode));
  }
  {
    Session s("text\n\n```\ncode\n```\n\nmore\n");
    // The code block starts at 6 and its content at 10, so a selection up to 12 ends two letters
    // into the code.
    EXPECT_EQ(format_across_windows(s.ctx(), token, s.revision(), 0, 12, 0).error(),
              EditWindowError::context(kFormatContainer));
  }
  {
    // A line that fills a window is raw source, read in slices: formats would pair up per slice.
    std::string line;
    while (line.size() < 40000) line += "word ";
    Session s(line + "\n\nnext\n");
    // The selection covers plain words near the start of the line, yet it is refused because of
    // the block it lies in. Flattening refuses the same selection with a message of its own.
    EXPECT_EQ(format_across_windows(s.ctx(), token, s.revision(), 0, 100, 0).error(),
              EditWindowError::context(kFormatContainer));
    EXPECT_EQ(semantic_global::flatten_selection(s.ctx(), token, s.revision(), 0, 100).error(),
              EditWindowError::context(semantic_global::kContainer));
  }
  {
    Session s("text\n\n<div>\nhtml\n</div>\n\nmore\n");
    // The HTML block starts at 6 and offset 20 falls inside its closing tag.
    EXPECT_EQ(format_across_windows(s.ctx(), token, s.revision(), 0, 20, 1).error(),
              EditWindowError::context(kFormatContainer));
  }
}

TEST(FormatAcrossWindows, SelectionBudgetAtFourMebibytes) {
  // 42 rounds of 100000 bytes make 4200000, so both selections below end inside the document and
  // the budget alone separates them.
  std::string text;
  while (text.size() < 4194400) text += paragraphs(100, 1000);
  Session s(text);
  framework::CancelToken token;
  // Inline code is refused right after the budget check, before any window is read.
  EXPECT_EQ(format_across_windows(s.ctx(), token, s.revision(), 0, 4194304, 2).error(),
            EditWindowError::context(kFormatCode));
  // One byte more changes the error although the format is still inline code, which shows that the
  // budget is checked before the format.
  EXPECT_EQ(format_across_windows(s.ctx(), token, s.revision(), 0, 4194305, 2).error(),
            EditWindowError::context(kFormatSelectionBudget));
}

TEST(FormatAcrossWindows, TopLevelBlockBudget) {
  // A top-level list grows by each item's markers; its items are not checked one by one. A
  // window holds at most 64 blocks: 64 items of 510 bytes fill one to 32640 bytes.
  framework::CancelToken token;
  for (int items : {10, 64}) {
    std::string text;
    for (int i = 0; i < items; ++i) {
      std::string item = "- item " + std::to_string(1000 + i);
      while (item.size() < 509) item += " w";
      // Cuts the item to 509 bytes, as padding by two can overshoot, and the line feed makes it
      // 510.
      text += item.substr(0, 509) + "\n";
    }
    text += "\nnext\n";
    Session s(text);
    // Starts behind the first "- " and ends with the last item's text, so all items are covered in
    // full.
    auto r = format_across_windows(s.ctx(), token, s.revision(), 2, text.find("\n\nnext"), 0);
    if (items == 64) {
      // Bold adds four bytes per item, so 64 items grow from 32640 to 32896 bytes.
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), EditWindowError::context(kFormatBlockBudget));
    } else {
      ASSERT_TRUE(r) << r.error().detail;
      // Ten items with an opening and a closing marker each.
      EXPECT_EQ(r->edits.size(), 20u);
    }
  }
}

// ---- Selection into a block ----

TEST(ConvertSelection, FenceScan) {
  // The scan object carries an unfinished run from one call to the next: two backticks at the end
  // of the first piece and three at the start of the second count as five. The pieces of one text
  // must therefore go to the same object in order.
  FenceScan scan;
  ASSERT_TRUE(scan_fence_markers(scan, "a``"));
  ASSERT_TRUE(scan_fence_markers(scan, "```b"));
  EXPECT_EQ(scan.longest, 5u);
  FenceScan math;
  // In math mode a "$$" refuses, because it would end the block early. Here it is split between
  // two pieces, so it is found only if the first "$" is remembered.
  math.math = true;
  ASSERT_TRUE(scan_fence_markers(math, "a $"));
  EXPECT_EQ(scan_fence_markers(math, "$ b").error(), EditWindowError::unsupported(kMathFence));
  FenceScan many;
  // A run of 4095 is accepted and one more backtick refuses. The run is again counted over both
  // calls, since neither piece alone reaches the limit.
  EXPECT_TRUE(scan_fence_markers(many, std::string(4095, '`')));
  EXPECT_EQ(scan_fence_markers(many, "`").error(), EditWindowError::context(kFenceBudget));
  // The second argument is the offset of a line feed, and the byte before it decides between the
  // two endings. At offset 0 there is no such byte, and without a line feed at all the answer is
  // "\n".
  EXPECT_EQ(line_ending_of("a\r\nb", 2), "\r\n");
  EXPECT_EQ(line_ending_of("\nb", 0), "\n");
  EXPECT_EQ(line_ending_of("ab", std::nullopt), "\n");
}

TEST(ConvertSelection, RunAcrossChunksCountsWhole) {
  std::string text(65533, 'a');
  text += "`````";  // 65533..65537: three backticks in the first chunk, two in the next
  text += "b\n";
  Session s(text);
  framework::CancelToken token;
  FenceScan scan;
  // Reading stops between the third and fourth backtick. A count that started over with the next
  // chunk would find 3 at most, and a fence chosen from it would be shorter than the run in the
  // content.
  ASSERT_TRUE(scan_document_range(s.ctx(), token, s.revision(), 0, text.size(), scan));
  EXPECT_EQ(scan.longest, 5u);
}

TEST(ConvertSelection, Cases) {
  // The fence is one backtick longer than the longest run in the content and at least three long,
  // so five backticks inside give six. Blank lines are completed around the block where text
  // stands next to it, and a line feed that ends the content is not doubled. A language with a
  // space or of 33 letters is dropped while the block is still written, and a diagram is always
  // "mermaid".
  struct Case {
    std::string name, text;
    uint64_t anchor, head;
    host::EditorCommand command;
    // False puts the selected source into the block as it stands; true flattens it first and
    // closes or reopens formats that the selection cuts.
    bool semantic;
    std::string result;  // empty: refused with `refusal`
    EditWindowError refusal;
  } cases[] = {
      {"five backticks", "a\n\nx `````y\n\nb\n", 3, 12, cmd::InsertCodeBlock{""}, false,
       "a\n\n``````\nx `````y\n``````\n\nb\n", {}},
      {"plain three, start of document", "code line\nnext\n", 0, 9, cmd::InsertCodeBlock{"c++"}, false,
       "```c++\ncode line\n```\n\nnext\n", {}},
      {"end of document", "a\n\ncode", 3, 7, cmd::InsertCodeBlock{"a b"}, false, "a\n\n```\ncode\n```", {}},
      {"one line feed before", "a\ncode\n\nb", 2, 6, cmd::InsertCodeBlock{""}, false,
       "a\n\n```\ncode\n```\n\nb", {}},
      {"long language dropped", "x\n\ncode\n\ny", 3, 7, cmd::InsertCodeBlock{std::string(33, 'a')}, false,
       "x\n\n```\ncode\n```\n\ny", {}},
      {"crlf", "a\r\n\r\ncode\r\n\r\nb", 5, 9, cmd::InsertDiagram{"ignored"}, false,
       "a\r\n\r\n```mermaid\r\ncode\r\n```\r\n\r\nb", {}},
      {"content ends with a line feed", "a\n\ncode\n\nb", 3, 8, cmd::InsertCodeBlock{""}, false,
       "a\n\n```\ncode\n```\n\nb", {}},
      {"math $$ refused", "a\n\nx $$ y\n\nb", 3, 9, cmd::InsertMathBlock{}, false, "",
       EditWindowError::unsupported(kMathFence)},
      {"math $ kept", "a\n\nx $ y\n\nb", 3, 8, cmd::InsertMathBlock{}, false, "a\n\n$$\nx $ y\n$$\n\nb", {}},
      {"code $$ kept", "a\n\nx $$ y\n\nb", 3, 9, cmd::InsertCodeBlock{""}, false, "a\n\n```\nx $$ y\n```\n\nb", {}},
      {"other command", "a\n\nb", 0, 1, cmd::InsertText{"x"}, false, "", EditWindowError::range()},
      // The blank between the cut bold and the block goes: "**two **" would not close.
      {"semantic bold edge", "x **two words** y\n", 8, 17, cmd::InsertCodeBlock{""}, true,
       "x **two**\n\n```\nwords y\n```\n\n", {}},
      {"semantic into italic", "a *one two* b\n", 0, 6, cmd::InsertCodeBlock{""}, true,
       "```\na one\n```\n\n*two* b\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(c.text);
    framework::CancelToken token;
    auto r = convert_selection(s.ctx(), token, s.revision(), c.anchor, c.head, c.command, c.semantic);
    // An empty result stands for a refusal, so a case that expects an empty document cannot be
    // written in this table.
    if (c.result.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.refusal);
      continue;
    }
    ASSERT_TRUE(r) << r.error().detail;
    const std::string after = applied(c.text, r->edits);
    EXPECT_EQ(after, c.result);
  }
}

TEST(ConvertSelection, NewSelectionIsTheContentInItsDirection) {
  const std::string text = "a\n\nsome code\n\nb\n";
  Session s(text);
  framework::CancelToken token;
  // The selection 3 to 12 is exactly "some code". The returned selection must cover the same words
  // inside the fence, not the fence lines.
  auto forward = convert_selection(s.ctx(), token, s.revision(), 3, 12, cmd::InsertCodeBlock{""}, false);
  auto backward = convert_selection(s.ctx(), token, s.revision(), 12, 3, cmd::InsertCodeBlock{""}, false);
  ASSERT_TRUE(forward && backward);
  const std::string after = applied(text, forward->edits);
  EXPECT_EQ(after.substr(forward->after.anchor, forward->after.head - forward->after.anchor), "some code");
  // The same selection made backward gives the same ends exchanged.
  EXPECT_EQ(backward->after, (Selection{forward->after.head, forward->after.anchor}));
}

TEST(ConvertSelection, SelectionBudgetWithAndWithoutFlattening) {
  // 32769 bytes of short paragraphs, five italic words among them: their markers go, the block fits.
  std::string body;
  for (int i = 0; body.size() < 33000; ++i) body += (i < 5 ? "*ab* " : "") + std::string("some words here\n\n");
  const std::string text = "a\n\n" + body + "b\n";
  const uint64_t start = 3, end = start + 32769;
  // The selection ends inside a word. The expected text below adds a line feed before the closing
  // fence, which would be one too many if the content already ended with one.
  ASSERT_NE(text[end - 1], '\n');
  Session s(text);
  framework::CancelToken token;
  // Without flattening, the 32769 source bytes count as they are and are over the budget.
  EXPECT_EQ(convert_selection(s.ctx(), token, s.revision(), start, end, cmd::InsertCodeBlock{""}, false).error(),
            EditWindowError::context(kConvertSelectionBudget));
  // Flattening takes out the ten asterisks of the five italic words, which leaves 32759 bytes.
  auto r = convert_selection(s.ctx(), token, s.revision(), start, end, cmd::InsertCodeBlock{""}, true);
  ASSERT_TRUE(r) << r.error().detail;
  std::string literal = text.substr(start, end - start);
  // Builds the expected content by erasing the asterisks. This is enough because the text holds no
  // other markup.
  for (size_t i; (i = literal.find('*')) != std::string::npos;) literal.erase(i, 1);
  EXPECT_EQ(applied(text, r->edits), "a\n\n```\n" + literal + "\n```\n\n" + text.substr(end));
}

// ---- Table of contents and footnotes ----

TEST(TocAndFootnotes, EntriesAndLabels) {
  using toolbar_commands::toc_entry;
  // Two spaces of indentation per level of depth, so depth 5 gives ten.
  EXPECT_EQ(toc_entry("A", "a", 0), "- [A](#a)");
  EXPECT_EQ(toc_entry("B", "b", 1), "  - [B](#b)");
  EXPECT_EQ(toc_entry("C", "c", 5), "          - [C](#c)");
  // Characters that would act as markup are escaped, so the title shows as written. "&amp;" gets a
  // backslash because it would otherwise be read as an entity, while the "&" on its own can stay.
  EXPECT_EQ(toc_entry("a_b ]c[ &amp; & x", "s", 0), "- [a\\_b \\]c\\[ \\&amp; & x](#s)");
  // A "]" after a "[" would close display math: it is written as a character reference.
  EXPECT_EQ(toc_entry("f [x]", "s", 0), "- [f \\[x&#93;](#s)");
  struct Case {
    std::string in, out;
  } labels[] = {{"", "1"}, {"0", "1"}, {"10", "11"}, {"99", "100"}, {"1999", "2000"}, {"909", "910"}};
  // Labels are counted up as decimal text. A carry stops at the first digit that is not 9, as in
  // 909 to 910, and lengthens the label when all are 9, as in 99 to 100. An empty label counts as
  // 0.
  for (const auto& c : labels) EXPECT_EQ(toolbar_commands::increment_decimal(c.in), c.out);
}

TEST(TocAndFootnotes, Documents) {
  // Kind 0 adds a footnote, kind 1 the table of contents. The new label is one above the highest
  // numeric label: with 1, 02, note and 10 it is 11, and labels that are not numbers are passed
  // over. A table of contents asked for in the middle of "ab" splits the line, so that it stands
  // between blank lines as a block. Seven "#" are no heading in Markdown and give no entry.
  struct Case {
    std::string name, text;
    uint64_t at;
    uint8_t kind;
    std::string result;
  } cases[] = {
      {"empty document", "", 0, 1, "<!-- toc -->\n<!-- /toc -->"},
      {"start of document", "# A\n\n## B\n", 0, 1, "<!-- toc -->\n- [A](#a)\n  - [B](#b)\n<!-- /toc -->\n\n# A\n\n## B\n"},
      {"middle of a line", "# A\n\nab\n", 6, 1, "# A\n\na\n\n<!-- toc -->\n- [A](#a)\n<!-- /toc -->\n\nb\n"},
      {"labels", "a[^1] b[^02] c[^note] d[^10]\n\n[^1]: x\n[^02]: y\n[^note]: z\n[^10]: w\n", 1, 0,
       "a[^11][^1] b[^02] c[^note] d[^10]\n\n[^1]: x\n[^02]: y\n[^note]: z\n[^10]: w\n\n[^11]: \n"},
      {"no numeric label", "a[^x]\n\n[^x]: y\n", 1, 0, "a[^1][^x]\n\n[^x]: y\n\n[^1]: \n"},
      {"after 99", "a[^99]\n\n[^99]: y", 1, 0, "a[^100][^99]\n\n[^99]: y\n\n[^100]: "},
      {"end without line feed", "text", 4, 0, "text[^1]\n\n[^1]: "},
      // The file keeps its final line ending, after the new definition.
      {"ending kept", "Hello world here.\n", 17, 0, "Hello world here.[^1]\n\n[^1]: \n"},
      {"caret after the ending", "Hello\n", 6, 0, "Hello\n[^1]\n\n[^1]: \n"},
      // Entries step in from the shallowest level present, one step below their parent at most:
      // deeper indentation would read as a code block or as text of the entry above.
      {"all third level", "### A\n\n### B\n", 0, 1, "<!-- toc -->\n- [A](#a)\n- [B](#b)\n<!-- /toc -->\n\n### A\n\n### B\n"},
      {"skipped levels", "# T\n\n#### D\n\n## E\n", 0, 1,
       "<!-- toc -->\n- [T](#t)\n  - [D](#d)\n  - [E](#e)\n<!-- /toc -->\n\n# T\n\n#### D\n\n## E\n"},
      {"levels 1, 2 and 7", "# A\n\n## B\n\n####### C\n", 0, 1,
       "<!-- toc -->\n- [A](#a)\n  - [B](#b)\n<!-- /toc -->\n\n# A\n\n## B\n\n####### C\n"},
      {"shallower later", "### A\n\n# B\n\n## C\n", 0, 1,
       "<!-- toc -->\n- [A](#a)\n- [B](#b)\n  - [C](#c)\n<!-- /toc -->\n\n### A\n\n# B\n\n## C\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(c.text);
    framework::CancelToken token;
    // Both ends of the selection are the same offset, so these cases are about a caret.
    auto r = toolbar_commands::update_toc_and_footnotes(s.ctx(), token, s.revision(), c.at, c.at, c.kind, "\n");
    ASSERT_TRUE(r) << r.error().detail;
    const std::string after = applied(c.text, r->edits);
    EXPECT_EQ(after, c.result);
    EXPECT_EQ(r->after.anchor, r->after.head);
    if (c.kind == 0) {
      // The caret is ready for typing the note. If the document ended with a line feed, that byte
      // now follows the definition, so the caret stands one before the end.
      EXPECT_EQ(r->after.head, after.size() - (c.text.ends_with('\n') ? 1 : 0));  // after the definition's ": "
    } else {
      // The caret follows the inserted text. This holds because the first edit is an insertion at
      // c.at.
      EXPECT_EQ(r->after.head, c.at + r->edits.front().text.size());
    }
  }
}

// A selection keeps its text: the footnote's reference follows it, the table of contents goes
// before the block it starts in. Texts marked with « » as in the command tables.
TEST(TocAndFootnotes, SelectionsKeepTheirText) {
  struct Case {
    std::string marked;
    uint8_t kind;
    std::string result;  // with ‸ at the caret after
  } cases[] = {
      {"Some \u00abwords\u00bb here.\n", 0, "Some words[^1] here.\n\n[^1]: \u2038\n"},
      {"Some \u00bbwords\u00ab here.", 0, "Some words[^1] here.\n\n[^1]: \u2038"},
      {"end \u00abwords\u00bb", 0, "end words[^1]\n\n[^1]: \u2038"},
      {"# A\n\npara \u00abtext\u00bb\n", 1, "# A\n\n<!-- toc -->\n- [A](#a)\n<!-- /toc -->\n\n\u2038para text\n"},
      {"# A\n\n- one\n- t\u00abwo\n\nnext\u00bb\n", 1,
       "# A\n\n<!-- toc -->\n- [A](#a)\n<!-- /toc -->\n\n\u2038- one\n- two\n\nnext\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.marked);
    std::string text = c.marked;
    size_t a = text.find("\u00ab"), h = text.find("\u00bb");  // two bytes each
    // The later mark is erased first so that the earlier offset stays right. The offset behind the
    // earlier mark then moves back by its two bytes: in the first case the marks are at 5 and 12,
    // and the selection becomes 5 to 10.
    text.erase(std::max(a, h), 2);
    text.erase(std::min(a, h), 2);
    (a < h ? h : a) -= 2;
    Session s(text);
    framework::CancelToken token;
    auto r = toolbar_commands::update_toc_and_footnotes(s.ctx(), token, s.revision(), a, h, c.kind, "\n");
    ASSERT_TRUE(r) << r.error().detail;
    std::string after = applied(text, r->edits);
    ASSERT_EQ(r->after.anchor, r->after.head);
    ASSERT_LE(r->after.head, after.size());
    // Puts a visible mark at the caret, so that one comparison checks both the text and the caret.
    after.insert(r->after.head, "\u2038");
    EXPECT_EQ(after, c.result);
  }
}

// A structure index whose block page or heading page is scripted.
class ScriptedPages final : public session_calls::StructureSource {
 public:
  std::string state = "ready";
  std::vector<structure_index::Json> items;
  // Answers for whatever document and revision it is asked about, so a refusal in the test comes
  // from the pages and not from a missing index.
  text_document::Result<structure_index::StructureIdentity> ensure(const SessionContext& ctx, uint64_t rev) override {
    return structure_index::StructureIdentity{ctx.document_id, rev, 7};
  }
  text_document::Result<structure_index::StructurePage> query(const SessionContext&,
                                                              const structure_index::StructureIdentity& id,
                                                              const structure_index::StructureQuery& q) override {
    structure_index::StructurePage page;
    page.identity = id;
    page.state = "ready";
    // A status query reports "ready" whatever the script says. The scripted state and items show
    // up just in the content pages, so the operation gets past the status and meets the page under
    // test.
    if (q.kind == structure_index::StructureQuery::Kind::GenerationStatus) return page;
    page.state = state;
    page.items = items;
    return page;
  }
};

TEST(TocAndFootnotes, IncompleteIndexRefuses) {
  Session s("a\n");
  // A copy of the context, so the scripted source replaces the index for these calls and the
  // session keeps its own.
  SessionContext ctx = s.ctx();
  auto pages = std::make_shared<ScriptedPages>();
  ctx.structure = pages;
  framework::CancelToken token;
  // The page itself is ready, but a block in it is not fully read, and it could hold labels not
  // listed yet. A new label might then repeat one in use.
  pages->items = {structure_index::Json{{"semanticComplete", false}}};
  EXPECT_EQ(toolbar_commands::update_toc_and_footnotes(ctx, token, s.revision(), 1, 1, 0, "\n").error(),
            EditWindowError::context(toolbar_commands::kBlockIncomplete));
  // A label of 4097 digits is refused by its length and is not counted up.
  pages->items = {structure_index::Json{{"semanticComplete", true},
                                        {"footnotes", {{{"label", std::string(4097, '1')}}}}}};
  EXPECT_EQ(toolbar_commands::update_toc_and_footnotes(ctx, token, s.revision(), 1, 1, 0, "\n").error(),
            EditWindowError::context(toolbar_commands::kLabelBudgetMessage));
  // The items still hold the overlong label, yet the error names the incomplete index: the state
  // of the page is checked before its items.
  pages->state = "building";
  EXPECT_EQ(toolbar_commands::update_toc_and_footnotes(ctx, token, s.revision(), 1, 1, 0, "\n").error(),
            EditWindowError::context(toolbar_commands::kFootnotesIncomplete));
  EXPECT_EQ(toolbar_commands::update_toc_and_footnotes(ctx, token, s.revision(), 1, 1, 1, "\n").error(),
            EditWindowError::context(toolbar_commands::kHeadingsIncomplete));
  pages->state = "ready";
  // The heading has no "id", and an entry cannot link to it without one, so the whole operation
  // refuses instead of leaving the entry out.
  pages->items = {structure_index::Json{{"title", "t"}, {"level", 1}}};
  EXPECT_EQ(toolbar_commands::update_toc_and_footnotes(ctx, token, s.revision(), 1, 1, 1, "\n").error(),
            EditWindowError::range());
  EXPECT_EQ(toolbar_commands::update_toc_and_footnotes(ctx, token, s.revision(), 1, 3, 1, "\n").error(),
            EditWindowError::range());  // beyond the document
}

TEST(TocAndFootnotes, TocParsesBackAsLinksToEachSlug) {
  const std::string text =
      "# Call (one) [x]\n\n## a < b  and  c\n\n### 中文标题\n\n## Emoji 🎉 party\n\n# a_b *c* &amp;\n";
  Session s(text);
  framework::CancelToken token;
  auto r = toolbar_commands::update_toc_and_footnotes(s.ctx(), token, s.revision(), 0, 0, 1, "\n");
  ASSERT_TRUE(r) << r.error().detail;
  // The table of contents is the text of the first edit. It is parsed alone below, to check what a
  // reader sees and not how it was escaped.
  const std::string toc = r->edits.front().text;
  // The headings as the index has them.
  auto id = session_window::locate_target(s.ctx(), token, s.revision(), false, 0);
  ASSERT_TRUE(id);
  structure_index::StructureQuery q;
  // Asks the index for the headings, so the test compares with the slugs and titles it really
  // gives and does not compute them itself.
  q.kind = structure_index::StructureQuery::Kind::AllHeadings;
  auto page = session_calls::query_structure(s.ctx(), *id, q);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->items.size(), 5u);
  auto parsed = parse::parse_window(WindowIdentity{}, std::make_shared<const std::string>(toc), {});
  std::vector<std::pair<std::string, std::string>> links;  // destination, text
  bool in_link = false;
  // Gathers one destination and one text per link. Text is appended, because escapes and
  // references can split a link's text into several events.
  for (const WindowEvent& e : parsed.events) {
    if (e.is_start(md::Tag::link)) {
      links.push_back({e.destination, ""});
      in_link = true;
    } else if (e.is_end(md::Tag::link)) {
      in_link = false;
    } else if (in_link && e.kind == md::EventKind::text) {
      links.back().second += e.text;
    }
  }
  // The sizes must match before the loop indexes both lists with one counter. Entry i belongs to
  // heading i, in document order.
  ASSERT_EQ(links.size(), page->items.size());
  for (size_t i = 0; i < links.size(); ++i) {
    EXPECT_EQ(links[i].first, "#" + page->items[i]["id"].get<std::string>());
    EXPECT_EQ(links[i].second, page->items[i]["title"].get<std::string>());
  }
}

// ---- Cancellation ----

// Runs `op` once to count its reads, then again with the flag set after each read in turn:
// every run ends Stale.
void cancel_after_each_read(Session& s, const std::function<EditResult<CommandEdit>(const SessionContext&,
                                                                                    const CancelToken&)>& op) {
  framework::CancelToken plain;
  uint64_t reads = 0;
  // The hook is set on a copy of the context, so it does not stay on the session for later runs.
  SessionContext counting = s.ctx();
  counting.after_read = [&] { ++reads; };
  auto first = op(counting, plain);
  ASSERT_TRUE(first) << first.error().detail;
  // Without any read the loop below would not run and the check would pass without testing
  // anything.
  ASSERT_GT(reads, 0u);
  const uint64_t revision = s.revision();
  // The count from the first run is used as the limit, so the operation must do the same reads
  // each time. The last round cancels after the final read, which means the flag has to be checked
  // once more before a result is returned.
  for (uint64_t k = 1; k <= reads; ++k) {
    SCOPED_TRACE(k);
    framework::CancelToken token;
    uint64_t seen = 0;
    SessionContext ctx = s.ctx();
    ctx.after_read = [&] {
      if (++seen == k) token.cancel();
    };
    auto r = op(ctx, token);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), EditWindowError::stale());
  }
  // The operations return edits and do not apply them, so neither a finished nor a cancelled run
  // may move the revision.
  EXPECT_EQ(s.revision(), revision);
}

TEST(ToolbarCancel, EveryReadThenStale) {
  // The text has a heading, an escape, a bold word and a footnote, so flattening, formatting, the
  // table of contents and the labels all have something to read.
  const std::string text = "# T\n\n" + paragraphs(20) + "x \\* **y** z[^3]\n\n[^3]: n\n";
  Session s(text);
  const uint64_t rev = s.revision();
  // The selection starts inside the first paragraph, past the heading, and stops before the
  // footnote reference, which flattening would refuse.
  const uint64_t a = 10, h = text.find("z[^3]");
  cancel_after_each_read(s, [&](const SessionContext& c, const CancelToken& t) {
    return format_across_windows(c, t, rev, a, h, 0);
  });
  cancel_after_each_read(s, [&](const SessionContext& c, const CancelToken& t) {
    return convert_selection(c, t, rev, a, h, cmd::InsertCodeBlock{""}, true);
  });
  cancel_after_each_read(s, [&](const SessionContext& c, const CancelToken& t) {
    return toolbar_commands::update_toc_and_footnotes(c, t, rev, 0, 0, 1, "\n");
  });
  cancel_after_each_read(s, [&](const SessionContext& c, const CancelToken& t) {
    return toolbar_commands::update_toc_and_footnotes(c, t, rev, a, a, 0, "\n");
  });
}

TEST(ToolbarCancel, MovedRevisionIsStale) {
  Session s("# T\n\nsome text\n");
  framework::CancelToken token;
  // One ahead of the current revision. The selections are valid in this text, with 5 to 9 being
  // "some", so the revision is the one reason to refuse.
  const uint64_t moved = s.revision() + 1;
  EXPECT_EQ(format_across_windows(s.ctx(), token, moved, 5, 9, 0).error(), EditWindowError::stale());
  EXPECT_EQ(convert_selection(s.ctx(), token, moved, 5, 9, cmd::InsertCodeBlock{""}, true).error(),
            EditWindowError::stale());
  EXPECT_EQ(toolbar_commands::update_toc_and_footnotes(s.ctx(), token, moved, 0, 0, 1, "\n").error(),
            EditWindowError::stale());
}

}  // namespace
}  // namespace kova::toolbar_global
