// Automatic tables of contents over a real structure index: the generated list, line endings,
// escapes, the original text restored while the headings are the original ones, and the
// refusals before anything is computed.
#include "document_session/toc.h"
#include "indexed_fixture.h"

namespace kova::test {
namespace {

// Binds the calls under test to the fixture's service and owner. Each regenerate call takes a
// fresh identity and therefore works on the document's present revision; a test that needs a stale
// identity has to call toc::regenerate_toc itself.
struct TocSession : IndexedSession {
  text_document::Result<std::vector<toc::TocEdit>> regenerate(const std::string& id, uint64_t budget = 4 << 20) {
    std::atomic<bool> cancel{false};
    return toc::regenerate_toc(*svc, owner, identity(id), budget, cancel);
  }
  // Commits the edits as one derived transaction, as the document host does.
  void apply(const std::string& id, const std::vector<toc::TocEdit>& edits) {
    // The ranges are copied unchanged, so the edits must still belong to the revision they were
    // computed for: commit nothing between regenerate and apply.
    std::vector<ms::SourceEdit> source;
    for (const auto& e : edits) source.push_back({e.start, e.end, e.text});
    auto t = tx(id, source);
    t.derived = true;
    // A fatal assertion inside a void helper returns from the helper only; the calling test goes
    // on with its next line.
    ASSERT_TRUE(ms::commit(*svc, owner, t).ok());
  }
};

TEST(AutomaticToc, GeneratedListsFollowTheHeadings) {
  struct Case {
    const char* name;
    const char* original;
    const char* added;  // appended as the first edit
    // Null when only the escaped heading text is checked and not the whole region.
    const char* region;
  };
  const Case cases[] = {
      {"two levels", "# A\n\n<!-- toc -->\nold\n<!-- /toc -->\n", "\n## B\n",
       "<!-- toc -->\n- [A](#a)\n  - [B](#b)\n<!-- /toc -->"},
      {"CR LF", "# A\r\n\r\n<!-- toc -->\r\n<!-- /toc -->\r\n", "\r\n## B\r\n",
       "<!-- toc -->\r\n- [A](#a)\r\n  - [B](#b)\r\n<!-- /toc -->"},
      {"escapes", "<!-- toc -->\n<!-- /toc -->\n", "\n# a_b [c]\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TocSession f;
    auto st = f.open_text(c.original);
    // Start and end are both the byte length of the original, which makes this an insertion at the
    // end. The headings have to change first: an untouched document gives no edits, as the next
    // test shows.
    ASSERT_TRUE(f.edit(st.document_id, std::string(c.original).size(), std::string(c.original).size(), c.added).ok());
    auto edits = f.regenerate(st.document_id);
    ASSERT_TRUE(edits.ok()) << edits.error().code << " " << edits.error().message;
    ASSERT_EQ(edits->size(), 1u);
    const auto& e = (*edits)[0];
    // An exact match also proves that the old list line is gone and that the new ones take the
    // document's own line ending, CR LF in the second case.
    if (c.region) {
      EXPECT_EQ(e.text, c.region);
    } else {
      // The search text stops at the start of the link target, which leaves the anchor made from
      // such a heading open.
      EXPECT_NE(e.text.find("- [a\\_b \\[c\\]](#"), std::string::npos) << e.text;
    }
    // The markers are 12 and 13 bytes long. The range begins with the opening one and ends right
    // after the closing one, so the line ending behind the region stays outside the edit.
    EXPECT_EQ(f.text(st.document_id).substr(e.start, 12), "<!-- toc -->");
    EXPECT_EQ(f.text(st.document_id).substr(e.end - 13, 13), "<!-- /toc -->");
  }
}

TEST(AutomaticToc, OriginalRegionsReturnWithTheOriginalHeadings) {
  TocSession f;
  const std::string original = "# A\n\n<!-- toc -->\nhand written\n<!-- /toc -->\n";
  auto st = f.open_text(original);
  // Opened and untouched: nothing to change.
  auto none = f.regenerate(st.document_id);
  ASSERT_TRUE(none.ok()) << none.error().message;
  EXPECT_TRUE(none->empty());
  ASSERT_TRUE(f.edit(st.document_id, original.size(), original.size(), "\n## B\n").ok());
  auto edits = f.regenerate(st.document_id);
  ASSERT_TRUE(edits.ok()) << edits.error().message;
  ASSERT_EQ(edits->size(), 1u);
  // The generated list has to be in the document, or the last step could not tell a restored
  // region from one that was never replaced.
  f.apply(st.document_id, *edits);
  const std::string text = f.text(st.document_id);
  // The heading goes again: the hand-written region comes back byte for byte.
  const auto b = text.find("\n## B\n");
  ASSERT_NE(b, std::string::npos);
  // The piece is 6 bytes long with both line endings. Its position is searched for because the 21
  // bytes of generated list replaced 12 bytes of hand-written text and moved everything behind
  // them.
  ASSERT_TRUE(f.edit(st.document_id, b, b + 6, "").ok());
  auto back = f.regenerate(st.document_id);
  ASSERT_TRUE(back.ok()) << back.error().message;
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ((*back)[0].text, "<!-- toc -->\nhand written\n<!-- /toc -->");
}

TEST(AutomaticToc, RegionsAndEscapes) {
  struct EscapeCase {
    const char* in;
    const char* out;
  };
  // An ampersand is escaped only where it opens something shaped like an entity: &amp; and &#35;
  // get a backslash, while &x y; with its space and &; with no name stay as they are.
  const EscapeCase escapes[] = {
      {"&amp;", "\\&amp;"}, {"&x y;", "&x y;"}, {"&;", "&;"}, {"a_b*c", "a\\_b\\*c"}, {"\\`~^<>[]$", "\\\\\\`\\~\\^\\<\\>\\[\\]\\$"},
      {"&#35;", "\\&#35;"},
  };
  for (const auto& e : escapes) EXPECT_EQ(toc::escape_heading_text(e.in), e.out) << e.in;

  SessionFixture f;
  const std::string text = "x\n  <!-- toc -->\na\n<!-- toc -->\nb\n<!-- /toc -->  \nc\n<!-- /toc -->\n";
  auto st = f.open_text(text);
  auto cell = ms::find_document(*f.svc, st.document_id);
  records::Block block;
  block.kind = "html_block";
  block.mode = "semantic";
  // The block starts behind the x and its line ending, at the indented opening line, and runs to
  // the end of the text: bytes 2 to 66.
  block.from_byte = 2;
  block.to_byte = text.size();
  auto regions = toc::find_toc_regions((*cell)->doc.tree, block, 1 << 20);
  ASSERT_TRUE(regions.ok());
  ASSERT_EQ(regions->size(), 1u);  // the later opening line wins; the stray closing line is ignored
  EXPECT_EQ((*regions)[0].text, "<!-- toc -->\nb\n<!-- /toc -->  ");
  // Offsets count from the start of the document, not of the block: the second opening line is at
  // byte 19, where a count from the block would give 17.
  EXPECT_EQ((*regions)[0].from, text.find("<!-- toc -->\nb"));
  block.kind = "paragraph";
  EXPECT_TRUE(toc::find_toc_regions((*cell)->doc.tree, block, 1 << 20)->empty());
  block.kind = "toc_block";
  block.mode = "raw";
  EXPECT_EQ(toc::find_toc_regions((*cell)->doc.tree, block, 1 << 20).error().message,
            "目录所在语法块不完整，不能生成部分目录。");
  block.mode = "semantic";
  // The budget is held against the block's size: 4 is far below its 64 bytes.
  EXPECT_EQ(toc::find_toc_regions((*cell)->doc.tree, block, 4).error().message, "目录语法块超过派生工作预算。");
}

TEST(AutomaticToc, RefusalsBeforeWork) {
  TocSession f;
  auto st = f.open_text("# A\n<!-- toc -->\n<!-- /toc -->\n");
  auto zero = f.regenerate(st.document_id, 0);
  EXPECT_EQ(zero.error().message, "目录派生工作预算为空。");
  std::atomic<bool> cancel{true};
  auto c = toc::regenerate_toc(*f.svc, f.owner, f.identity(st.document_id), 100, cancel);
  EXPECT_EQ(c.error().code, "cancelled");
  // Taken before the edit, so it names a revision that is no longer current when it is used below.
  auto id = f.identity(st.document_id);
  ASSERT_TRUE(f.edit(st.document_id, 0, 0, "x").ok());
  // Cleared so that the stale revision is the only reason left to refuse.
  cancel = false;
  EXPECT_EQ(toc::regenerate_toc(*f.svc, f.owner, id, 100, cancel).error().code, "revision-conflict");
}

TEST(AutomaticToc, OnlyATextWithAnOpeningMarkerMayHoldATable) {
  // Pieces of the text are read 1 MiB at a time; a marker across two of them still counts.
  const std::string filler(1 << 20, 'a');
  struct Case {
    const char* name;
    std::string text;
    bool holds;
  } cases[] = {
      {"no marker", "# A\n\ntext\n", false},
      {"closing marker only", "# A\n<!-- /toc -->\n", false},
      {"marker", "# A\n<!-- toc -->\n<!-- /toc -->\n", true},
      {"marker inside other text", "x <!-- toc --> y\n", true},
      {"marker across two pieces", filler.substr(0, (1 << 20) - 5) + "\n<!-- toc -->\n", true},
      {"marker at the very end", filler + "<!-- toc -->", true},
      {"empty", "", false},
  };
  // In the case across two pieces the marker starts at byte 1048572: its first 4 bytes end one
  // piece and the other 8 begin the next. In the case at the very end it starts exactly on the
  // boundary and has no line ending behind it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TocSession f;
    auto st = f.open_text(c.text);
    std::atomic<bool> cancel{false};
    auto holds = toc::may_hold_toc(*f.svc, f.owner, st.document_id, st.revision, cancel);
    ASSERT_TRUE(holds.ok()) << holds.error().message;
    EXPECT_EQ(*holds, c.holds);
  }
  // A marker typed in later is found in the new revision; the old revision is refused.
  TocSession f;
  auto st = f.open_text("# A\n");
  auto typed = f.edit(st.document_id, 4, 4, "<!-- toc -->\n");
  ASSERT_TRUE(typed.ok());
  std::atomic<bool> cancel{false};
  EXPECT_TRUE(*toc::may_hold_toc(*f.svc, f.owner, st.document_id, typed->revision, cancel));
  EXPECT_EQ(toc::may_hold_toc(*f.svc, f.owner, st.document_id, st.revision, cancel).error().code, "revision-conflict");
  cancel = true;
  EXPECT_EQ(toc::may_hold_toc(*f.svc, f.owner, st.document_id, typed->revision, cancel).error().code, "cancelled");
}

}  // namespace
}  // namespace kova::test
