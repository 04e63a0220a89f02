// Link lookup and the popover's link edit over parsed windows: the answers' replacements applied
// to the source, refusals by message, and the escapes.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "editing/link_edit.h"
#include "kova_mark/parse.h"

namespace kova {
namespace {

// Builds a window at the given absolute offset with an empty parse context. The end is computed
// before the move, while the text still has its length.
parse::ParsedWindow lnk_window(std::string text, uint64_t base = 0) {
  WindowIdentity id;
  id.window_start = base;
  id.window_end = base + text.size();
  return parse::parse_window(id, std::make_shared<const std::string>(std::move(text)), {});
}

// Works from the last edit back to the first so that earlier offsets stay valid; the plan's
// offsets are absolute, hence the subtraction of base.
std::string lnk_apply_edits(std::string text, const host::EditPlan& plan, uint64_t base) {
  for (auto it = plan.edits.rbegin(); it != plan.edits.rend(); ++it)
    text.replace(it->start - base, it->end - it->start, it->text);
  return text;
}

// Renders the error as the text a user would see, which lets one expected string in the table
// stand for either an edited source or a refusal.
std::string lnk_error_text(const EditWindowError& e) {
  std::string s;
  e.fmt(s);
  return s;
}

TEST(LinkEdit, DestinationValidationTable) {
  // Schemes are matched without regard to case. A drive letter needs a slash or backslash after
  // the colon, so C:/a.md passes and C:a does not. A colon after a slash or after a name starting
  // with a digit does not make a scheme. Spaces are accepted, but tab and DEL are refused.
  const std::pair<const char*, bool> cases[] = {
      {"https://a.b", true},  {"HTTP://a", true},     {"mailto:a@b", true}, {"file:///x", true},
      {"C:\\a.md", true},     {"C:/a.md", true},      {"#top", true},       {"../a.md", true},
      {"a b", true},          {"x/y:z", true},        {"1a:b", true},       {"", false},
      {"JavaScript:x", false}, {"DATA:x", false},    {"vbscript:x", false}, {"ftp://h", false},
      {"C:a", false},         {"C:", false},          {"a\tb", false},      {"a\x7f", false},
      {"\xe2\x84\xaa:x", true},  // a colon after a non-ASCII prefix is no scheme separator
  };
  for (const auto& [dest, want] : cases) EXPECT_EQ(link_edit::valid_destination(dest), want) << dest;
}

TEST(LinkEdit, EscapesTable) {
  // Square brackets become numeric entities while the other markers get a backslash, so the label
  // holds no literal bracket that could be matched against its own.
  EXPECT_EQ(link_edit::escape_label("*[x]*"), "\\*&#91;x&#93;\\*");
  EXPECT_EQ(link_edit::escape_label("a&b_`{}<>~^\\"), "a&amp;b\\_\\`\\{\\}\\<\\>\\~\\^\\\\");
  // A space forces the angle-bracket form; without one the destination stays bare and only its
  // special characters are escaped.
  EXPECT_EQ(link_edit::format_destination("a b"), "<a b>");
  EXPECT_EQ(link_edit::format_destination("x)&y"), "x\\)&amp;y");
  EXPECT_EQ(link_edit::format_destination("a\xe3\x80\x80(b"), "<a\xe3\x80\x80\\(b>");  // ideographic space
  // What counts is whether the backslashes before a pipe are odd or even in number. One already
  // escapes the pipe and nothing is added; two escape each other, so the pipe still needs its own.
  EXPECT_EQ(link_edit::escape_table_pipes("a|b\\|c\\\\|d"), "a\\|b\\|c\\\\\\|d");
  // Line ends turn into entities, so the title stays on a single source line.
  EXPECT_EQ(link_edit::escape_link_title("a\"b\\&\r\n"), "a\\\"b\\\\&amp;&#13;&#10;");
  // Tags vanish, br becomes a line end, and both named and numeric entities are decoded.
  EXPECT_EQ(link_edit::html_fragment_text("a<b>b</b><br>&amp;&#x6587;"), "ab\n&\xe6\x96\x87");
}

TEST(LinkEdit, LabelEndTable) {
  // The answer is the index of the bracket that closes the first one. Nested pairs, escaped
  // brackets and brackets in a closed code span are passed over: in "[a[b]c](d)" it is 6, not 4. A
  // backtick with no partner is plain text, so "[`a](x)" ends at 3.
  const std::pair<const char*, std::optional<uint64_t>> cases[] = {
      {"[a](b)", 2},          {"[a[b]c](d)", 6},    {"[a\\]b](c)", 5},  {"[`]`](x)", 4},
      {"[``a]``](x)", 7},     {"[`a](x)", 3},       {"[a", std::nullopt}, {"]", std::nullopt},
  };
  for (const auto& [src, want] : cases) EXPECT_EQ(link_edit::label_end(src), want) << src;
}

// (source, anchor, head local, new text, destination or none) → source after, or the error shown.
struct LinkCase {
  const char* text;
  // Local to the text; the loop adds the window's base before the lookup.
  uint64_t anchor, head;
  const char* label;
  // No value asks for the link to be removed, whereas an empty string is a destination, and an
  // invalid one.
  std::optional<const char*> dest;
  const char* want;
};

TEST(LinkEdit, ApplyLinkTable) {
  const char* bad = "当前控件尚不支持：请输入有效的网页、邮件、锚点或文件路径链接";
  // Several rows pin side effects: a reference link turns inline and leaves its definition in
  // place, the attributes id, href, class come out as class, href, id, and pipes typed inside a
  // table cell gain a backslash. In the table rows offset 15 is the first byte of the label.
  const LinkCase cases[] = {
      {"see [a](x%20y \"t\") end", 5, 5, "b", "x%20y", "see [b](x%20y \"t\") end"},   // label only
      {"see [a](x) end", 5, 5, "", "y", "see [a](y) end"},                            // blank text keeps label
      {"see [*a*](x) end", 5, 5, "", std::nullopt, "see *a* end"},                    // removal keeps format
      {"see <https://a.b> end", 5, 5, "c", "https://a.b", "see [c](https://a.b) end"},  // autolink inline
      {"[r][k]\n\n[k]: https://z\n", 1, 1, "n", "https://z", "[n](https://z)\n\n[k]: https://z\n"},
      {"x ", 0, 0, "t", "a b)", "[t](<a b\\)>)x "},
      {"x ", 0, 0, "*[x]*", "#top", "[\\*&#91;x&#93;\\*](#top)x "},
      {"x ", 0, 0, " ", "../a.md", "[../a.md](../a.md)x "},   // blank text falls back to the destination
      {"x ", 0, 0, "t", "JavaScript:x", bad},
      {"x ", 0, 0, "t", "C:a", bad},
      {"x ", 0, 0, "t", "", bad},
      {"x ", 0, 0, "t", std::nullopt, "窗口或编辑范围无效"},  // nothing to remove
      {"a <a id=\"i\" href=\"x\" class=\"c\">l</a> b", 3, 3, "m", "y",
       "a <a class=\"c\" href=\"y\" id=\"i\">m</a> b"},
      {"a <a href=\"x\">l</a> b", 3, 3, "<&>", "x", "a <a href=\"x\">&lt;&amp;&gt;</a> b"},
      {"| h |\n|---|\n| [a](x) |\n", 15, 15, "a|b", "x", "| h |\n|---|\n| [a\\|b](x) |\n"},
      {"| h |\n|---|\n| [a\\|b](x) |\n", 15, 15, "", "y", "| h |\n|---|\n| [a\\|b](y) |\n"},  // "\|" stays
      {"| h |\n|---|\n| [a](x) |\n", 15, 15, "a", "y|z", "| h |\n|---|\n| [a](y\\|z) |\n"},
  };
  // Running the table at both 0 and 1000 catches any mix-up of local and absolute offsets, which
  // would go unnoticed at 0 alone.
  for (uint64_t base : {0, 1000}) {
    for (const LinkCase& c : cases) {
      const auto w = lnk_window(c.text, base);
      auto req = link_edit::link_at_selection(w, c.anchor + base, c.head + base);
      // The lookup has to succeed in these rows, even those that end in a refusal, so the expected
      // errors come from apply_link.
      ASSERT_TRUE(req) << c.text << " " << lnk_error_text(req.error());
      std::optional<std::string_view> dest;
      if (c.dest) dest = *c.dest;
      auto out = link_edit::apply_link(*req, w, c.label, dest);
      const std::string got = out ? lnk_apply_edits(c.text, *out, base) : lnk_error_text(out.error());
      EXPECT_EQ(got, c.want) << c.text << " base " << base;
    }
  }
}

TEST(LinkEdit, UnchangedSubmitSelectsLabelAndKeepsEscapes) {
  const std::string text = "go [\xe6\x96\x87](a%E6%96%87) now";
  const auto w = lnk_window(text, 10);
  // With the base of 10, the label's single three-byte character spans 14 to 17, and the caret
  // sits right before it.
  auto req = link_edit::link_at_selection(w, 14, 14);
  ASSERT_TRUE(req);
  EXPECT_EQ(req->text, "\xe6\x96\x87");
  EXPECT_EQ(link_display::display_destination(*req), "a\xe6\x96\x87");
  // The stored percent-encoded form and the decoded form shown to the user both count as
  // unchanged, so neither may produce an edit.
  for (const std::string dest : {std::string("a%E6%96%87"), link_display::display_destination(*req)}) {
    auto out = link_edit::apply_link(*req, w, req->text, dest);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->edits.empty());
    EXPECT_EQ(std::pair(out->anchor, out->head), (std::pair<uint64_t, uint64_t>(14, 17)));
  }
  // A relabel after a reversed selection of the label keeps the destination bytes.
  auto rev = link_edit::link_at_selection(w, 17, 14);
  ASSERT_TRUE(rev && rev->reversed && rev->is_link);
  // The destination is given in its displayed form, yet the encoded bytes must survive, since only
  // the label differs.
  auto out = link_edit::apply_link(*rev, w, "xy", "a\xe6\x96\x87");
  ASSERT_TRUE(out);
  EXPECT_EQ(lnk_apply_edits(text, *out, 10), "go [xy](a%E6%96%87) now");
  // The two-byte label now spans 14 to 16, and the reversed direction puts the anchor at its end.
  EXPECT_EQ(std::pair(out->anchor, out->head), (std::pair<uint64_t, uint64_t>(16, 14)));
}

TEST(LinkEdit, WindowLinksAndLookups) {
  const std::string text = "[a](x \"t\") <https://h> [b][r] <a href=\"y\" title=\"u\">c</a>\n\n[r]: z\n";
  const auto w = lnk_window(text);
  auto links = link_edit::window_links(w);
  ASSERT_TRUE(links);
  ASSERT_EQ(links->size(), 4u);
  EXPECT_EQ((*links)[0].title, "t");
  // The text range of an autolink leaves out its angle brackets, which stand at 11 and 21.
  EXPECT_EQ((*links)[1].text_range, (std::pair<uint64_t, uint64_t>(12, 21)));
  // The destination of a reference link comes from the definition at the end of the text.
  EXPECT_EQ((*links)[2].destination, "z");
  EXPECT_TRUE((*links)[3].is_html);
  EXPECT_EQ((*links)[3].title, "u");
  EXPECT_EQ(text.substr((*links)[3].text_range.first, 1), "c");
  // A caret inside a code block, and a new link in an HTML block.
  const auto code = lnk_window("```\nab\n```\n");
  auto refused = link_edit::link_at_selection(code, 5, 5);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), EditWindowError::unsupported(link_edit::kLinkInCode));
  const std::string html = "<p>ab</p>\n";
  const auto hw = lnk_window(html);
  // The caret is between the two letters. No link exists there, but the surrounding block is HTML,
  // so the new link is written as an anchor tag instead of Markdown.
  auto fresh = link_edit::link_at_selection(hw, 4, 4);
  ASSERT_TRUE(fresh);
  ASSERT_TRUE(fresh->is_html);
  {
    auto out = link_edit::apply_link(*fresh, hw, "t", "x");
    ASSERT_TRUE(out);
    EXPECT_EQ(lnk_apply_edits(html, *out, 0), "<p>a<a href=\"x\">t</a>b</p>\n");
  }
  // The quick-insert lookup empties the found link's text and destination.
  auto local = link_edit::link_context_for_range(w, 1, 1);
  ASSERT_TRUE(local);
  EXPECT_FALSE(local->is_link);
  EXPECT_TRUE(local->destination.empty());
}

// A reference whose definition is still being looked up elsewhere cannot be edited yet.
TEST(LinkEdit, PendingReferenceIsRefused) {
  WindowIdentity id;
  const std::string text = "see [a][far] end\n";
  id.window_end = text.size();
  ParseContext context;
  // The text defines no "far", and this flag has the parser record such a reference as unresolved.
  // The assertion below makes sure that happened before the refusals are tested.
  context.keep_unresolved_links = true;
  const auto w = parse::parse_window(id, std::make_shared<const std::string>(text), std::move(context));
  ASSERT_FALSE(w.context.unresolved_links.empty());
  // The reference spans 4 to 12. The pairs are a caret within it, a selection reaching in from the
  // left, and one running out on the right.
  for (const auto& [a, b] : {std::pair<uint64_t, uint64_t>{6, 6}, {2, 6}, {6, 14}}) {
    auto req = link_edit::link_at_selection(w, a, b);
    ASSERT_FALSE(req) << a << "," << b;
    EXPECT_EQ(req.error(), EditWindowError::context(link_edit::kPendingReference));
  }
  EXPECT_TRUE(link_edit::link_at_selection(w, 0, 0));  // the caret before it
}

// An HTML link relabelled in a pipe cell with pipes in label and destination keeps the row.
TEST(LinkEdit, HtmlLinkInPipeCellKeepsCells) {
  const std::string text = "| h | k |\n|---|---|\n| <a href=\"x\">a</a> | q |\n";
  const auto w = lnk_window(text);
  // Offset 24 lies inside the opening tag and not in the label, and the link is still found.
  auto req = link_edit::link_at_selection(w, 24, 24);
  ASSERT_TRUE(req);
  ASSERT_TRUE(req->is_html);
  auto out = link_edit::apply_link(*req, w, "a|b", "y|z");
  ASSERT_TRUE(out);
  const std::string after = lnk_apply_edits(text, *out, 0);
  EXPECT_EQ(after, "| h | k |\n|---|---|\n| <a href=\"y\\|z\">a\\|b</a> | q |\n");
  const auto again = lnk_window(after);
  int cells = 0;
  for (const WindowNode& n : again.nodes) cells += n.kind == "table-cell";
  // Two header cells and two body cells; the delimiter row adds none.
  EXPECT_EQ(cells, 4);
  // The selection covers the label as written in the source, including the added backslash.
  EXPECT_EQ(after.substr(out->anchor, out->head - out->anchor), "a\\|b");
}

}  // namespace
}  // namespace kova
