// Builds of generations: block writes, heading slugs, paging, changes and
// the incremental rescan that stops at the first equal block after an edit.
#include <algorithm>
#include <optional>
#include <string_view>
#include <tuple>

#include "fixture.h"

namespace kova::structure_index::test {
namespace {

using Kind = StructureQuery::Kind;

std::string headings_doc(int n, const std::string& prefix = "Heading") {
  std::string text;
  for (int i = 0; i < n; ++i) text += "# " + prefix + " " + std::to_string(i) + "\n\n";
  return text;
}

std::string paragraphs(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "Paragraph number " + std::to_string(i) + " with some words in it.\n\n";
  return text;
}

TEST(Slugs, RepeatedTitlesAreNumberedAndATitleThatReadsLikeANumberedSlugGetsItsOwnSuffix) {
  IndexFixture f;
  auto id = f.build("doc", "# Intro\n\n## Intro\n\n# Intro 2\n\n# Über Maß!\n\n# ???\n", 1);
  ASSERT_EQ(f.state(id), "ready");
  auto hs = f.headings(id);
  std::vector<std::string> slugs;
  for (const auto& h : hs) slugs.push_back(h["id"].get<std::string>());
  EXPECT_EQ(slugs, (std::vector<std::string>{"intro", "intro-2", "intro-2-2", "über-maß", "heading-5"}));
  EXPECT_EQ(hs[1].dump(), "{\"blockId\":\"" + hs[1]["blockId"].get<std::string>() +
                              "\",\"blockHeadingIndex\":0,\"level\":2,\"title\":\"Intro\",\"id\":\"intro-2\","
                              "\"byte\":9,\"line\":3}");
}

TEST(Slugs, BaseSlugRules) {
  const std::pair<const char*, const char*> cases[] = {
      {"Hello, World!", "hello-world"}, {"a - b", "a---b"}, {"  Über   Maß ", "über-maß"}, {"?!", ""}, {"Ⅻ 42", "ⅻ-42"}};
  for (const auto& [title, want] : cases) EXPECT_EQ(base_slug(title), want) << title;
}

TEST(Slugs, ThreeHundredHeadingsAreCopiedInBatchesOf256And44) {
  IndexFixture f;
  auto id = f.build("doc", headings_doc(300), 1);
  ASSERT_EQ(f.state(id), "ready");
  // Replay the copy on the stored headings: a fresh slug page in the same file.
  StructureStore& store = f.index.shared().store;
  std::lock_guard g(f.index.shared().store_mutex);
  ASSERT_TRUE(store.db->run("DELETE FROM heading_slugs WHERE generation=?1", id.index_generation).ok());
  auto first = store.full_slug_batch(id.index_generation, 0);
  ASSERT_TRUE(first.ok() && first->has_value());
  EXPECT_EQ(*store.db->scalar("SELECT COUNT(*) FROM heading_slugs WHERE generation=?1", id.index_generation),
            256);
  auto second = store.full_slug_batch(id.index_generation, **first);
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second->has_value());
  EXPECT_EQ(*store.db->scalar("SELECT COUNT(*) FROM heading_slugs WHERE generation=?1", id.index_generation),
            300);
  EXPECT_EQ(*store.db->scalar("SELECT COUNT(*) FROM heading_slugs WHERE end_byte IS NOT NULL"), 0);
}

TEST(Pages, SixHundredHeadingsComeInPagesOf256) {
  IndexFixture f;
  auto id = f.build("doc", headings_doc(600), 1);
  StructureQuery q;
  q.kind = Kind::AllHeadings;
  std::vector<std::pair<std::string, std::string>> pages;
  for (;;) {
    auto p = f.page(id, q);
    pages.emplace_back(p.items.front()["title"], p.items.back()["title"]);
    if (!p.cursor) break;
    EXPECT_GT(p.cursor->start, p.items.back()["byte"].get<uint64_t>());
    q.cursor = p.cursor;
  }
  EXPECT_EQ(pages, (std::vector<std::pair<std::string, std::string>>{{"Heading 0", "Heading 255"},
                                                                      {"Heading 256", "Heading 511"},
                                                                      {"Heading 512", "Heading 599"}}));
}

TEST(Pages, BlockPagesSummariesAndChecks) {
  IndexFixture f;
  auto id = f.build("doc", paragraphs(257), 1);
  StructureQuery q;
  q.kind = Kind::BlocksInRange;
  q.to = UINT64_MAX >> 1;
  auto p = f.page(id, q);
  EXPECT_EQ(p.items.size(), 256u);
  ASSERT_TRUE(p.cursor);
  auto second = f.page(id, StructureQuery{q.kind, p.cursor, 0, q.to});
  EXPECT_EQ(second.items.size(), 1u);
  EXPECT_FALSE(second.cursor);
  EXPECT_EQ(second.items[0]["fromByte"], p.cursor->start);

  StructureQuery s;
  s.kind = Kind::BlockSummaries;
  s.to = 1000000;
  s.group = 100;
  auto sums = f.page(id, s);
  ASSERT_EQ(sums.items.size(), 3u);
  EXPECT_EQ(sums.items[2]["blockCount"], 57);
  EXPECT_EQ(sums.items[0].begin().key(), "ordinal");

  auto foreign = q;
  foreign.cursor = PageCursor{id.index_generation + 1, 0, 0};
  auto r = f.index.query(f.owner, id, foreign);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "structure-cursor-expired");
}

// A construct larger than the scanner's window comes back page after page as the same raw
// block with a later end: its row is written again in place, never a second time. Blocks after
// it on its last page (written by runs of rows) keep their rows and ordinals of their own.
TEST(Build, ARawBlockReportedOnEveryPageKeepsOneRowAndItsLastEnd) {
  struct Case {
    const char* name;
    std::string body;
    int paragraphs_after = 0;
  };
  std::string fence = "```\n";
  for (int i = 0; i < 3000; ++i) fence += "code line " + std::to_string(i) + " of a long fence\n";
  fence += "```\n";
  const Case cases[] = {{"long fence", fence},
                        {"long line", std::string(70000, 'x') + "\n"},
                        {"long fence, short paragraphs after it", fence, 45}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IndexFixture f;
    std::string after;
    for (int i = 0; i < c.paragraphs_after; ++i) after += "p" + std::to_string(i) + "\n\n";
    const std::string text = "# Before\n\n" + c.body + "\n" + after + "# After\n\ntail\n";
    auto id = f.build("doc", text, 1);
    ASSERT_EQ(f.state(id), "ready");
    EXPECT_EQ(f.integrity(), "ok");
    Peek peek(f.index.path());
    const std::string g = std::to_string(id.index_generation);
    EXPECT_EQ(peek.number("SELECT COUNT(*) FROM blocks WHERE generation=" + g),
              peek.number("SELECT COUNT(DISTINCT id) FROM blocks WHERE generation=" + g));
    EXPECT_GE(peek.number("SELECT COUNT(*) FROM blocks WHERE generation=" + g +
                          " AND json_extract(payload,'$[1]')='raw'"),
              1);
    // The store's own json_extract filled the index of blocks not semantically complete as
    // SQLite's own (this connection's) reads it.
    EXPECT_EQ(peek.text("PRAGMA integrity_check"), "ok");
    const std::string unsemantic = " WHERE generation=" + g + " AND json_extract(payload,'$[2]')=0";
    EXPECT_GE(peek.number("SELECT COUNT(*) FROM blocks NOT INDEXED" + unsemantic), 1);
    EXPECT_EQ(peek.number("SELECT COUNT(*) FROM blocks INDEXED BY blocks_unsemantic" + unsemantic),
              peek.number("SELECT COUNT(*) FROM blocks NOT INDEXED" + unsemantic));
    // The pages list each block once, in order, none overlapping the next, the long one
    // covering the body to its last line.
    StructureQuery q;
    q.kind = Kind::BlocksInRange;
    q.to = text.size();
    std::vector<std::pair<uint64_t, uint64_t>> listed;
    for (;;) {
      auto p = f.page(id, q);
      for (const auto& item : p.items) listed.emplace_back(item["fromByte"].get<uint64_t>(), item["toByte"].get<uint64_t>());
      if (!p.cursor) break;
      q.cursor = p.cursor;
    }
    EXPECT_EQ(static_cast<int64_t>(listed.size()), peek.number("SELECT COUNT(*) FROM blocks WHERE generation=" + g));
    EXPECT_EQ(peek.number("SELECT COUNT(*) FROM blocks WHERE generation=" + g),
              peek.number("SELECT COUNT(DISTINCT ordinal) FROM blocks WHERE generation=" + g));
    for (int i = 0; i < c.paragraphs_after; ++i) {
      const uint64_t at = text.find("\np" + std::to_string(i) + "\n") + 1;
      EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const auto& b) { return b.first == at; })) << i;
    }
    for (std::size_t i = 1; i < listed.size(); ++i) EXPECT_LE(listed[i - 1].second, listed[i].first) << i;
    const uint64_t body_from = std::string("# Before\n\n").size();
    const uint64_t body_last = body_from + c.body.size() - 1;  // the body's final newline
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const auto& b) {
      return b.first <= body_from + 1 && b.second >= body_last;
    })) << "one block spans the body";
    auto heads = f.headings(id);
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[1]["title"], "After");
    EXPECT_EQ(heads[1]["byte"], text.find("# After"));
  }
}

TEST(Build, AStrayContinuationByteFailsTheGeneration) {
  IndexFixture f;
  auto id = f.build("doc", "# Fine\n\nbad \x80 byte\n", 1);
  auto p = f.page(id, {});
  EXPECT_EQ(p.state, "failed");
  EXPECT_EQ(p.failure, "Markdown 快照包含无效 UTF-8");
  // The failed generation answers its revision again instead of failing once more.
  const uint64_t steps = f.index.shared().stats.steps.load();
  auto again = f.ensure("doc", "# Fine\n\nbad \x80 byte\n", 1);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->index_generation, id.index_generation);
  f.index.wait_idle();
  EXPECT_EQ(f.index.shared().stats.steps.load(), steps);
  // A change to the document builds anew.
  f.index.schedule_build("doc", 2, {{12, 13, 1}});
  auto mended = f.build("doc", "# Fine\n\nbad x byte\n", 2);
  EXPECT_NE(mended.index_generation, id.index_generation);
  EXPECT_EQ(f.state(mended), "ready");
}

TEST(Build, ACharacterAcrossThePageBoundaryIsReadWithTheNextPage) {
  IndexFixture f;
  std::string text(16383, 'a');
  text += "\xF0\x9F\x98\x80 tail\n";
  auto id = f.build("doc", text, 1);
  EXPECT_EQ(f.state(id), "ready");
  EXPECT_EQ(f.index.shared().stats.pages_scanned.load(), 2u);
}

TEST(Build, AnIncompleteSequenceAtTheEndDoesNotAdvance) {
  IndexFixture f;
  auto id = f.build("doc", "text \xE4\xB8", 1);
  auto p = f.page(id, {});
  EXPECT_EQ(p.failure, "结构扫描未推进");
}

TEST(Build, AnEmptyDocumentBecomesReady) {
  IndexFixture f;
  auto id = f.build("doc", "", 1);
  auto p = f.page(id, {});
  EXPECT_EQ(p.state, "ready");
  EXPECT_EQ(p.total, 0u);
}

TEST(Changes, MoreThan256ChangedBlocksInvalidateAll) {
  for (int n : {256, 257}) {
    IndexFixture f;
    auto first = f.build("doc", paragraphs(n), 1);
    f.index.schedule_build("doc", 2, {});  // no spans: a full rebuild with new block ids
    auto second = f.build("doc", paragraphs(n), 2);
    StructureQuery q;
    q.kind = Kind::ChangesSince;
    q.from_generation = first.index_generation;
    auto p = f.page(second, q);
    ASSERT_EQ(p.items.size(), 1u);
    const Json& set = p.items[0];
    EXPECT_EQ(set["invalidateAll"], n == 257) << n;
    EXPECT_EQ(set["ranges"].size(), n == 257 ? 0u : 256u);
    EXPECT_EQ(set["fromGeneration"], first.index_generation);
    // The reference generation went when the new one completed.
    EXPECT_EQ(f.index.query(f.owner, first, {}).error().code, "structure-generation-expired");
  }
}

TEST(Changes, ChangeSetBudgetEmptiesTheLists) {
  ChangeTask t;
  for (int i = 0; i < 256; ++i) t.ranges.push_back(Json::object({{"fromByte", i}, {"toByte", i + 1}}));
  t.enforce_budget();
  EXPECT_FALSE(t.invalidate_all);
  t.ranges.push_back(Json::object({{"fromByte", 1}, {"toByte", 2}}));
  t.enforce_budget();
  EXPECT_TRUE(t.invalidate_all);
  EXPECT_TRUE(t.ranges.empty());
}

// One paragraph edited in the middle of a long document: only the pages from
// the edit up to the first equal block after it are scanned again.
TEST(Incremental, AnEditInTheMiddleRescansOnlyUpToTheFirstEqualBlock) {
  IndexFixture f;
  std::string text;
  for (int i = 0; i < 12000; ++i) {
    if (i % 600 == 0) text += "# Part " + std::to_string(i / 600) + "\n\n";
    text += "Paragraph number " + std::to_string(i) + " with some words in it.\n\n";
  }
  ASSERT_GT(text.size(), 500000u);
  auto first = f.build("doc", text, 1);
  ASSERT_EQ(f.state(first), "ready");
  const uint64_t full_pages = f.index.shared().stats.pages_scanned.load();
  EXPECT_GE(full_pages, text.size() / 16384);

  const std::string needle = "Paragraph number 6300 with";
  const uint64_t at = text.find(needle);
  std::string edited = text;
  edited.replace(at + needle.size(), 0, " many more");
  const uint64_t inside = at + needle.size();

  // The edited block's old id, for checking that it survives.
  StructureQuery range;
  range.kind = Kind::BlocksInRange;
  range.from = inside;
  range.to = inside + 1;
  const std::string old_id = f.page(first, range).items.at(0)["id"];

  f.index.schedule_build("doc", 2, {{inside, inside, 10}});
  auto second = f.build("doc", edited, 2);
  ASSERT_EQ(f.state(second), "ready");
  const uint64_t rescanned = f.index.shared().stats.pages_scanned.load() - full_pages;
  EXPECT_LE(rescanned, 2u) << "pages scanned after the edit";
  EXPECT_GE(rescanned, 1u);

  auto edited_block = f.page(second, range).items.at(0);
  EXPECT_EQ(edited_block["id"], old_id);
  EXPECT_EQ(edited_block["version"], 2);

  // The tail comes shifted by the inserted bytes, with its old ids.
  range.from = range.to = edited.size() - 5;
  range.to += 1;
  auto tail = f.page(second, range).items.at(0);
  EXPECT_EQ(tail["fromByte"].get<uint64_t>(), edited.rfind("Paragraph number 11999"));
  EXPECT_EQ(tail["fromLine"].get<uint64_t>(), 2 * 11999 + 2 * 20 + 1);

  // Headings and slugs across the reused ranges.
  auto hs = f.headings(second);
  ASSERT_EQ(hs.size(), 20u);
  EXPECT_EQ(hs[19]["id"], "part-19");
  EXPECT_EQ(hs[19]["byte"].get<uint64_t>(), edited.find("# Part 19"));

  StructureQuery changes;
  changes.kind = Kind::ChangesSince;
  changes.from_generation = first.index_generation;
  auto set = f.page(second, changes).items.at(0);
  EXPECT_EQ(set["invalidateAll"], false);
  EXPECT_EQ(set["outlineChanged"], false);
  ASSERT_EQ(set["ranges"].size(), 1u) << set.dump();
  EXPECT_EQ(set["ranges"][0]["fromByte"].get<uint64_t>(), at);
  ASSERT_EQ(set["mappings"].size(), 2u) << set.dump();
  EXPECT_EQ(set["mappings"][1]["byteDelta"], 10);
  EXPECT_EQ(f.integrity(), "ok");
}

TEST(Lookups, HeadingAtResolveTargetAndLinkDefinitions) {
  IndexFixture f;
  auto id = f.build("doc", "# One\n\nSee [x].\n\n[X]: /target \"T\"\n\n## Two\n\ntext\n", 1);
  StructureQuery q;
  q.kind = Kind::HeadingAt;
  q.byte = 30;
  auto at = f.page(id, q).items.at(0);
  EXPECT_EQ(at["level"], 1);
  EXPECT_EQ(at["byte"], 0);
  q.byte = 40;
  EXPECT_EQ(f.page(id, q).items.at(0)["level"], 2);

  StructureQuery t;
  t.kind = Kind::ResolveTarget;
  t.name_space = "slug";
  t.key = "one";
  auto found = f.page(id, t).items.at(0);
  EXPECT_EQ(found["status"], "found");
  EXPECT_EQ(found["target"]["toByte"], 48);  // no later heading of its rank: the end of the text
  t.name_space = "link";
  t.key = "x";
  EXPECT_EQ(f.page(id, t).items.at(0)["target"]["definition"], "{\"href\":\"/target\",\"title\":\"T\"}");
  t.key = "nothing";
  EXPECT_EQ(f.page(id, t).items.at(0)["status"], "missing");
  t.name_space = "bogus";
  EXPECT_EQ(f.index.query(f.owner, id, t).error().code, "structure-namespace");

  StructureQuery l;
  l.kind = Kind::LinkDefinitions;
  l.labels = {"x", "y"};
  auto defs = f.page(id, l);
  ASSERT_EQ(defs.items.size(), 1u);
  EXPECT_EQ(defs.items[0].dump(), "{\"key\":\"X\",\"definition\":{\"href\":\"/target\",\"title\":\"T\"}}");
  l.labels.assign(257, "x");
  EXPECT_EQ(f.index.query(f.owner, id, l).error().message, "引用查询超过 256 项");
}

}  // namespace
}  // namespace kova::structure_index::test

namespace kova::structure_index::test {
namespace {

// Details nested past the parser's depth limit make a block that is not semantically complete.
std::string nested_details(int depth) {
  std::string open, close;
  for (int i = 0; i < depth; ++i) {
    open += "<details><summary>S</summary>\n\n";
    close += "</details>\n\n";
  }
  return open + "body\n\n" + close;
}

TEST(Incremental, ReusedBlocksCarryTheirSemanticFlagIntoTheNewGeneration) {
  struct Case {
    const char* name;
    std::string head;
    bool semantic;
  };
  for (const auto& c : {Case{"plain", "# Title\n\n", true}, Case{"too deep", nested_details(110), false}}) {
    SCOPED_TRACE(c.name);
    IndexFixture f;
    const std::string text = c.head + paragraphs(400);
    auto first = f.build("doc", text, 1);
    EXPECT_EQ(f.page(first, StructureQuery{}).semantic, c.semantic);
    // An edit near the end rescans only there: the head comes from the first generation.
    const uint64_t at = text.find("Paragraph number 390");
    std::string edited = text;
    edited.insert(at, "New ");
    f.index.schedule_build("doc", 2, {{at, at, 4}});
    auto second = f.build("doc", edited, 2);
    ASSERT_EQ(f.state(second), "ready");
    EXPECT_EQ(f.page(second, StructureQuery{}).semantic, c.semantic);
  }
}


// The rows of a page's headings, definitions and references go in by runs of several rows a
// statement; the same blocks written one at a time must leave the same rows in the same order
// (rowids included) and the same slug suffixes. The document repeats one title (suffixes
// within a page and across pages) and has more than 32 + 8 + 1 rows of each kind.
TEST(Build, RowsWrittenByPagesEqualRowsWrittenOneBlockAtATime) {
  std::string text;
  for (int i = 0; i < 45; ++i) text += "# Same\n\n## Same 2\n\n";
  for (int i = 0; i < 43; ++i) text += "[d" + std::to_string(i) + "]: /u" + std::to_string(i) + "\n";
  text += "\n";
  for (int i = 0; i < 50; ++i)
    text += "See [x][d" + std::to_string(i % 43) + "], [y][d" + std::to_string((i * 7) % 43) + "] and a note[^n" +
            std::to_string(i % 3) + "].\n\n";
  for (int i = 0; i < 3; ++i) text += "[^n" + std::to_string(i) + "]: Note " + std::to_string(i) + "\n\n";
  for (int i = 0; i < 12; ++i) text += "[d" + std::to_string(i) + "]: /again\n\n# Same\n\n";
  auto scanned = scan_text(text, 1);
  ASSERT_TRUE(std::holds_alternative<PageScan>(scanned));
  const std::vector<records::Block>& blocks = std::get<PageScan>(scanned).blocks;
  ASSERT_GT(blocks.size(), 100u);

  IndexFixture f;
  auto opened = f.build("doc", "# Open\n", 1);
  ASSERT_EQ(f.state(opened), "ready");
  std::lock_guard g(f.index.shared().store_mutex);
  StructureStore& store = f.index.shared().store;
  const StructureIdentity paged{"paged", 1, next_counter()}, single{"single", 1, next_counter()};
  ASSERT_TRUE(store.insert_generation(paged, text.size()).ok());
  ASSERT_TRUE(store.insert_generation(single, text.size()).ok());
  // Two pages for one generation, one block a call for the other.
  const std::size_t half = blocks.size() / 2;
  const std::vector<records::Block> first(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(half));
  const std::vector<records::Block> second(blocks.begin() + static_cast<std::ptrdiff_t>(half), blocks.end());
  ASSERT_TRUE(store.write_blocks(paged.index_generation, first, 0, false).ok());
  ASSERT_TRUE(store.write_blocks(paged.index_generation, second, text.size(), false).ok());
  for (const auto& b : blocks)
    ASSERT_TRUE(store.write_blocks(single.index_generation, {b}, text.size(), false).ok());

  // Rows in rowid order, each with its rowid counted from the generation's first.
  auto rows = [&](const std::string& columns, const std::string& table, uint64_t generation) {
    std::vector<std::string> out;
    auto s = store.db->prepare("SELECT " + columns + " FROM " + table + " WHERE generation=?1 ORDER BY rowid");
    EXPECT_TRUE(s.ok());
    if (!s.ok()) return out;
    EXPECT_TRUE(s->bind_all(generation).ok());
    for (;;) {
      auto st = s->step();
      EXPECT_TRUE(st.ok());
      if (!st.ok() || !*st) return out;
      out.push_back(s->text(0));
    }
  };
  const std::string from_first = "(rowid-(SELECT MIN(rowid) FROM ";
  const std::tuple<const char*, const char*, std::size_t> tables[] = {
      {"headings", "ordinal||' '||block_id||' '||heading_index||' '||level||' '||title||' '||slug||' '||byte||' '||line||' '||base", 102},
      {"definitions", "namespace||' '||key||' '||byte||' '||end||' '||payload||' '||block_id", 58},
      {"dependencies", "namespace||' '||key||' '||block_id||' '||byte||' '||end", 248},
  };
  for (const auto& [table, columns, count] : tables) {
    const std::string select =
        from_first + table + " WHERE generation=?1))||' '||" + columns;
    auto want = rows(select, table, single.index_generation);
    auto got = rows(select, table, paged.index_generation);
    EXPECT_EQ(want.size(), count) << table;
    EXPECT_EQ(got, want) << table;
    // No row was tried and dropped on the way: rowids follow each other.
    if (!got.empty()) EXPECT_EQ(got.back().substr(0, got.back().find(' ')), std::to_string(got.size() - 1)) << table;
  }
  EXPECT_EQ(rows("base||' '||next", "suffixes", paged.index_generation),
            rows("base||' '||next", "suffixes", single.index_generation));
  auto slugs = rows("slug", "headings", paged.index_generation);
  ASSERT_EQ(slugs.size(), 102u);
  EXPECT_EQ(slugs[0], "same");
  EXPECT_EQ(slugs[1], "same-2");
  EXPECT_EQ(slugs[2], "same-3");
  EXPECT_EQ(slugs[3], "same-2-2");
  EXPECT_EQ(slugs.back(), "same-58");
}

// Counts the statements the index's own connection starts whose text begins with one of the
// given heads, from when it is made until it goes.
class StatementCount {
 public:
  StatementCount(StructureIndex& index, std::vector<std::string> heads) : index_(index), heads_(std::move(heads)) {
    counts_.assign(heads_.size(), 0);
    std::lock_guard g(index_.shared().store_mutex);
    sqlite3_trace_v2(index_.shared().store.db->handle(), SQLITE_TRACE_STMT, &StatementCount::on_statement, this);
  }
  ~StatementCount() {
    index_.wait_idle();
    std::lock_guard g(index_.shared().store_mutex);
    if (index_.shared().store.is_open()) sqlite3_trace_v2(index_.shared().store.db->handle(), 0, nullptr, nullptr);
  }
  StatementCount(const StatementCount&) = delete;
  StatementCount& operator=(const StatementCount&) = delete;
  int count(std::size_t head) const { return counts_[head]; }

 private:
  static int on_statement(unsigned, void* self, void* stmt, void*) {
    auto* me = static_cast<StatementCount*>(self);
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    if (!sql) return 0;
    const std::string_view text(sql);
    for (std::size_t i = 0; i < me->heads_.size(); ++i)
      if (text.substr(0, me->heads_[i].size()) == me->heads_[i]) ++me->counts_[i];
    return 0;
  }
  StructureIndex& index_;
  std::vector<std::string> heads_;
  std::vector<int> counts_;
};

// Over several pages of a fresh build, a heading's slug and its base's next suffix are chosen
// from what the generation's earlier pages wrote, as their rows would answer, without reading
// those rows once per heading.
TEST(Slugs, AFreshBuildChoosesEachSlugWithoutReadingTheStoredSlugs) {
  IndexFixture f;
  ASSERT_EQ(f.state(f.build("opened", "# Open\n", 1)), "ready");
  constexpr int kPairs = 1500;  // 30 KB: two pages and more
  std::string text;
  for (int i = 0; i < kPairs; ++i) text += "# Same\n\n## Same 2\n\n";
  text += "# Same 2 2\n\n# Same\n";
  StatementCount statements(f.index, {"SELECT (SELECT next FROM suffixes", "SELECT EXISTS(SELECT 1 FROM headings"});
  auto id = f.build("doc", text, 1);
  ASSERT_EQ(f.state(id), "ready");
  auto hs = f.headings(id);
  ASSERT_EQ(hs.size(), 2u * kPairs + 2);
  // The n-th "Same" (from 0) is same or same-(n+2); the n-th "Same 2" is same-2 or same-2-(n+1).
  for (int i = 0; i < kPairs; ++i) {
    ASSERT_EQ(hs[2 * i]["id"], i == 0 ? "same" : "same-" + std::to_string(i + 2)) << i;
    ASSERT_EQ(hs[2 * i + 1]["id"], i == 0 ? "same-2" : "same-2-" + std::to_string(i + 1)) << i;
  }
  EXPECT_EQ(hs[2 * kPairs]["id"], "same-2-2-2");
  EXPECT_EQ(hs[2 * kPairs + 1]["id"], "same-" + std::to_string(kPairs + 2));
  Peek peek(f.index.path());
  const std::string g = std::to_string(id.index_generation);
  EXPECT_EQ(peek.text("SELECT group_concat(base||'='||next,' ') FROM (SELECT base,next FROM suffixes WHERE generation=" +
                      g + " ORDER BY rowid)"),
            "same=" + std::to_string(kPairs + 3) + " same-2=" + std::to_string(kPairs + 1) + " same-2-2=3");
  EXPECT_EQ(statements.count(0), 0);
  EXPECT_EQ(statements.count(1), 0);
}

// A fresh build's runs of new blocks cannot meet a stored block, so none is opened under a
// savepoint to be undone; a raw block that comes again on the next page still takes its row.
TEST(Build, AFreshBuildWritesItsRunsOfNewBlocksWithoutASavepoint) {
  struct Case {
    const char* name;
    std::string text;
    bool raw;
  };
  std::string fence = "```\n";
  for (int i = 0; i < 1500; ++i) fence += "code line " + std::to_string(i) + " of a long fence\n";
  fence += "```\n\n";
  const Case cases[] = {{"paragraphs", paragraphs(2000), false},
                        {"a fence across pages between paragraphs", paragraphs(600) + fence + paragraphs(600), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IndexFixture f;
    ASSERT_EQ(f.state(f.build("opened", "# Open\n", 1)), "ready");
    std::optional<StatementCount> statements;
    statements.emplace(f.index, std::vector<std::string>{"SAVEPOINT block_run"});
    auto id = f.build("doc", c.text, 1);
    ASSERT_EQ(f.state(id), "ready");
    const int savepoints = statements->count(0);
    statements.reset();
    if (!c.raw) {
      EXPECT_EQ(savepoints, 0);
    }
    Peek peek(f.index.path());
    const std::string g = " FROM blocks WHERE generation=" + std::to_string(id.index_generation);
    const int64_t rows = peek.number("SELECT COUNT(*)" + g);
    EXPECT_GT(rows, 1000);
    EXPECT_EQ(peek.number("SELECT COUNT(DISTINCT id)" + g), rows);
    EXPECT_EQ(peek.number("SELECT MAX(ordinal)+1" + g), rows);
    EXPECT_EQ(peek.number("SELECT COUNT(*)" + g + " AND json_extract(payload,'$[1]')='raw'") > 0, c.raw);
    EXPECT_EQ(f.blocks(id, c.text.size()).size(), static_cast<std::size_t>(rows));
  }
}

}  // namespace
}  // namespace kova::structure_index::test
