// Section moves over a real structure index: the text, levels and line breaks after a move,
// one undo step, repeated requests, and the refusals that leave the document alone.
#include "document_session/outline_move.h"
#include "indexed_fixture.h"

namespace kova::test {
namespace {

namespace om = outline_move;
using om::SectionPlacement;

// Lets a test name headings by slug. Each helper asks the service for the current identity and
// heading ids when it is called, so ids taken before an edit or a move belong to the older
// revision.
struct MoveSession : IndexedSession {
  // Opens `original` and commits `text` over it, so that the index sees an edited revision.
  std::string open_edited(const std::string& original, const std::string& text) {
    // Replaces the whole of the opened text, bytes 0 to its size; with an empty `original` this is
    // a plain insert. EXPECT is used because gtest's ASSERT macros cannot return from a function
    // that has a result.
    auto st = open_text(original);
    EXPECT_TRUE(edit(st.document_id, 0, original.size(), text).ok());
    return st.document_id;
  }
  // The heading id (block id, ":", heading index) of the heading with `slug`; the slug itself
  // when no heading has it, so that a request can name a heading that is not there.
  std::string key(const std::string& id, const std::string& slug) {
    structure_index::StructureQuery q;
    q.kind = structure_index::StructureQuery::Kind::ResolveTarget;
    q.name_space = "slug";
    q.key = slug;
    auto page = ms::query_structure(*svc, owner, identity(id), q);
    // A failed query also falls back to the slug, so a broken lookup shows up later as a refused
    // move, not as a failure here.
    if (!page || page->items.empty()) return slug;
    const auto& target = page->items.front()["target"];
    if (!target.is_object()) return slug;
    return target["blockId"].get<std::string>() + ":" + std::to_string(target["blockHeadingIndex"].get<uint64_t>());
  }
  // Resolves both slugs against the revision it sends. An empty `op` gets a fresh numbered id, so
  // successive moves are not taken for repeats of one request; a test that needs a truly empty id
  // must call move_section itself.
  text_document::Result<om::SectionMoveResult> move(const std::string& id, const std::string& source,
                                                    const std::string& target, SectionPlacement placement,
                                                    const std::string& op = "") {
    return om::move_section(*svc, owner,
                            {std::nullopt, identity(id), key(id, source), key(id, target),
                             op.empty() ? "op-" + std::to_string(++next_op) : op, placement});
  }
};

TEST(SectionMove, Examples) {
  struct Case {
    const char* name;
    const char* text;
    const char* source;
    const char* target;
    SectionPlacement placement;
    const char* expected;
    // Byte offset of the moved heading in the text after the move: in the first case "#
    // A\n\na\n\n" is 8 bytes, so "## B" starts at 8.
    uint64_t heading_offset;
  };
  // The section's headings shift together: C going from level 3 to 1 takes E from 5 to 3. In the
  // CR LF case the text stays 16 bytes long: "y" gains the break that puts "# A" on its own line,
  // and the end keeps one of its two breaks.
  const Case cases[] = {
      {"inside a sibling, levels kept", "# A\n\na\n\n# Z\n\nz\n\n## B\n\nb\n\n### B1\n\nb1\n", "b", "a",
       SectionPlacement::Inside, "# A\n\na\n\n## B\n\nb\n\n### B1\n\nb1\n# Z\n\nz\n\n", 8},
      {"before a level-1 heading, two levels up", "# A\n\n### C\n\n##### E\n", "c", "a", SectionPlacement::Before,
       "# C\n\n### E\n# A\n\n", 0},
      {"after its next sibling", "# A\n\n## P\n\np\n\n## Q\n\nq\n", "p", "q", SectionPlacement::After,
       "# A\n\n## Q\n\nq\n## P\n\np\n\n", 13},
      {"setext to level 3", "Title\n=====\n\n# Z\n\n## Y\n", "title", "y", SectionPlacement::Inside,
       "# Z\n\n## Y\n### Title\n\n", 10},
      {"CR LF kept, no final break added", "# A\r\nx\r\n\r\n# B\r\ny", "b", "a", SectionPlacement::Before,
       "# B\r\ny\r\n# A\r\nx\r\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MoveSession f;
    const auto id = f.open_edited("", c.text);
    // Read after the setup edit, so the move alone must account for the one new revision.
    const auto before = ms::document_status(*f.svc, f.owner, id)->revision;
    auto r = f.move(id, c.source, c.target, c.placement);
    ASSERT_TRUE(r.ok()) << r.error().code << " " << r.error().message;
    EXPECT_EQ(f.text(id), c.expected);
    EXPECT_EQ(r->heading_offset, c.heading_offset);
    EXPECT_EQ(r->status.revision, before + 1);
    // One undo must bring back the edited text, not the empty text the document was opened with;
    // this shows that level changes and the move of the bytes share a step separate from the setup
    // edit.
    ASSERT_TRUE(f.step(id, ms::Direction::Undo).ok());
    EXPECT_EQ(f.text(id), c.text);
    ASSERT_TRUE(f.step(id, ms::Direction::Redo).ok());
    EXPECT_EQ(f.text(id), c.expected);
  }
}

TEST(SectionMove, ARepeatedRequestIsAnsweredFromItsReceipt) {
  MoveSession f;
  const auto id = f.open_edited("", "# A\n\n# Z\n\n## B\n");
  auto ident = f.identity(id);
  om::SectionMoveRequest req{std::nullopt, ident, f.key(id, "b"), f.key(id, "a"), "drag-1", SectionPlacement::Inside};
  auto first = om::move_section(*f.svc, f.owner, req);
  ASSERT_TRUE(first.ok()) << first.error().message;
  const std::string moved = f.text(id);
  // The request still carries the identity from before the first move. It succeeds because the
  // known operation id is answered ahead of the revision check, and the unchanged text shows that
  // nothing was moved twice.
  auto again = om::move_section(*f.svc, f.owner, req);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->status.revision, first->status.revision);
  EXPECT_EQ(again->heading_offset, first->heading_offset);
  EXPECT_EQ(f.text(id), moved);
  // Same operation id, other target: the conflict is reported even though the identity is out of
  // date as well.
  req.target = f.key(id, "z");
  auto conflict = om::move_section(*f.svc, f.owner, req);
  EXPECT_EQ(conflict.error().code, "operation-conflict");
  EXPECT_EQ(conflict.error().message, "同一操作身份携带了不同内容");
}

TEST(SectionMove, RefusalsLeaveTheDocumentAlone) {
  struct Case {
    const char* name;
    const char* text;
    const char* source;
    const char* target;
    SectionPlacement placement;
    const char* code;
    const char* message;
  };
  // The first two cases differ in which heading breaks the limit: S itself would become level 7
  // under F, while in the second S fits at level 3 but its child F would go from 6 to 7. The
  // unknown heading reaches the service as the bare slug "gone".
  const Case cases[] = {
      {"inside a level-6 heading", "# A\n\n###### F\n\n## S\n", "s", "f", SectionPlacement::Inside, "outline-level",
       "移动后标题会超过 H6。"},
      {"a level-6 heading pushed down", "# A\n\n## B\n\n## S\n\n###### F\n", "s", "b", SectionPlacement::Inside,
       "outline-level", "移动后标题会超过 H1–H6。"},
      {"after its previous sibling", "# A\n\n## P\n\n## Q\n", "q", "p", SectionPlacement::After, "outline-no-change",
       "章节位置没有变化。"},
      {"into itself", "# A\n\n## P\n\n### R\n", "p", "r", SectionPlacement::Inside, "outline-descendant",
       "不能把章节移动到自身或其子章节。"},
      {"an unknown heading", "# A\n\n## P\n", "gone", "a", SectionPlacement::Before, "outline-stale",
       "标题已变化，请重新选择。"},
      {"a setext heading in a list item to level 3", "# A\n\n## B\n\n- T\n  =\n", "t", "b", SectionPlacement::Inside,
       "outline-heading-syntax", "容器中的 Setext 标题无法安全调整层级。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MoveSession f;
    const auto id = f.open_edited("", c.text);
    auto r = f.move(id, c.source, c.target, c.placement);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(f.text(id), c.text);
  }
  MoveSession f;
  const auto id = f.open_edited("", "# A\n\n## B\n");
  const std::string b = f.key(id, "b"), a = f.key(id, "a");
  // Called directly, since the `move` helper would replace the empty operation id.
  EXPECT_EQ(om::move_section(*f.svc, f.owner, {std::nullopt, f.identity(id), b, a, "", SectionPlacement::Before})
                .error()
                .code,
            "invalid-transaction");
  // Identity and heading ids all predate the next edit; the refusal must name the revision, not a
  // heading that has changed.
  auto stale = f.identity(id);
  ASSERT_TRUE(f.edit(id, 0, 0, "x").ok());
  EXPECT_EQ(om::move_section(*f.svc, f.owner, {std::nullopt, stale, b, a, "op", SectionPlacement::Before})
                .error()
                .code,
            "revision-conflict");
}

TEST(SectionMove, HeadingLevelEdits) {
  struct Case {
    const char* text;
    uint8_t from, to;
    // Half-open byte ranges in the text before any edit. For the setext title going to level 3,
    // "### " goes in at 0 and the underline with its break is still 6 to 12, not shifted by the 4
    // inserted bytes.
    std::vector<om::HeadingEdit> edits;
    // Null when the edits are expected to succeed; otherwise the exact message, and `edits` is not
    // compared.
    const char* error;
  };
  const Case cases[] = {
      {"## Title\n", 2, 4, {{0, 2, "####"}}, nullptr},
      {"> ## Quote title\n", 2, 3, {{2, 4, "###"}}, nullptr},
      {"1. ## Item\n", 2, 1, {{3, 5, "#"}}, nullptr},
      {"- ## Item\n", 2, 5, {{2, 4, "#####"}}, nullptr},
      {"##Title", 2, 3, {}, "无法安全识别标题格式，文档未修改。"},
      {"Title\n=====\n", 1, 2, {{6, 11, "-----"}}, nullptr},
      {"Title\n=====\nnext\n", 1, 3, {{0, 0, "### "}, {6, 12, ""}}, nullptr},
      {"> Title\n> ===\n", 1, 3, {}, "容器中的 Setext 标题无法安全调整层级。"},
      {"Title\n-- x\n", 2, 1, {}, "无法安全识别 Setext 标题，文档未修改。"},
  };
  for (const auto& c : cases) {
    SessionFixture f;
    auto st = f.open_text(c.text);
    auto cell = ms::find_document(*f.svc, st.document_id);
    auto r = om::relevel_heading((*cell)->doc.tree, 0, c.from, c.to);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error().message, c.error);
    } else {
      ASSERT_TRUE(r.ok()) << c.text << " " << r.error().message;
      EXPECT_EQ(*r, c.edits) << c.text;
    }
  }
  // A heading line of exactly 32,768 bytes is read; one byte more is refused.
  for (uint64_t n : {uint64_t{32768}, uint64_t{32769}}) {
    SessionFixture f;
    // The line break is not part of the counted length: 32,768 letters plus the break still pass,
    // and `next` is the offset just after that break.
    auto st = f.open_text(std::string(n, 'h') + "\nnext");
    auto cell = ms::find_document(*f.svc, st.document_id);
    auto line = om::read_heading_line((*cell)->doc.tree, 0);
    EXPECT_EQ(line.ok(), n == 32768) << n;
    if (line.ok()) EXPECT_EQ(line->next, n + 1);
  }
}

}  // namespace
}  // namespace kova::test
