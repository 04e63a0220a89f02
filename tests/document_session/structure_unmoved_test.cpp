// The session hands the index its piece trees, so blocks between two committed edits, whose text
// neither edit touched, keep their identifiers in the next generation.
#include <gtest/gtest.h>

#include "document_session/structure_calls.h"
#include "session_fixture.h"

namespace kova::test {
namespace {

namespace si = structure_index;

// Checks that block identifiers survive a rebuild after two separate edits. The helper waits for
// the index and maps heading titles to block ids; the test takes one map before the edits and one
// after, then compares them title by title. This relies on unique titles, since a repeated one
// would overwrite its entry.
std::map<std::string, std::string> block_ids_by_title(ms::MarkdownSessionService& svc, const std::string& owner,
                                                      const si::StructureIdentity& id) {
  ms::structure_index_of(svc).wait_idle();
  si::StructureQuery q;
  q.kind = si::StructureQuery::Kind::AllHeadings;
  auto page = ms::query_structure(svc, owner, id, q);
  EXPECT_TRUE(page.ok()) << (page.ok() ? "" : page.error().message);
  std::map<std::string, std::string> out;
  if (page.ok())
    for (const auto& h : page->items) out[h["title"].get<std::string>()] = h["blockId"].get<std::string>();
  return out;
}

TEST(StructureUnmoved, HeadingsBetweenTwoCommittedEditsKeepTheirBlocks) {
  SessionFixture f;
  std::string text;
  for (int i = 0; i < 60; ++i) text += "## Heading " + std::to_string(i) + "\n\nSome paragraph text.\n\n";
  auto st = f.open_text(text);
  auto first = ms::ensure_structure(*f.svc, f.owner, st.document_id, st.revision);
  ASSERT_TRUE(first.ok());
  const auto before = block_ids_by_title(*f.svc, f.owner, *first);
  ASSERT_EQ(before.size(), 60u);

  // The newline in the search keeps "Heading 3" from matching "Heading 30"; + 5 steps past "Some
  // ".
  const uint64_t early = text.find("Some paragraph", text.find("## Heading 3\n")) + 5;
  ASSERT_TRUE(f.edit(st.document_id, early, early, "more ").ok());
  const std::string now = f.text(st.document_id);
  // Searched in the edited text, because the first insertion moved everything after it by 5 bytes.
  const uint64_t late = now.find("Some paragraph", now.find("## Heading 50\n")) + 5;
  // Removes the 10 bytes of "paragraph ". No structure is requested between the edits, so the next
  // request covers both.
  auto edited = f.edit(st.document_id, late, late + 10, "");
  ASSERT_TRUE(edited.ok());

  auto second = ms::ensure_structure(*f.svc, f.owner, st.document_id, edited->revision);
  ASSERT_TRUE(second.ok());
  const auto after = block_ids_by_title(*f.svc, f.owner, *second);
  ASSERT_EQ(after.size(), 60u);
  for (int i = 0; i < 60; ++i) {
    const std::string title = "Heading " + std::to_string(i);
    EXPECT_EQ(after.at(title), before.at(title)) << title;
  }
}

}  // namespace
}  // namespace kova::test
