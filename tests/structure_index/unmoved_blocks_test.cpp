// Block identifiers across incremental builds over piece-tree snapshots: a block whose text the
// edits did not touch keeps its identifier even when it lies between two edits (where the texts
// do not yet realign), and a block whose ends or heading are new text gets a new one.
#include <random>
#include <set>

#include "fixture.h"
#include "../text_document/text_fixture.h"

namespace kova::structure_index::test {
namespace {

using Kind = StructureQuery::Kind;
constexpr uint64_t kNowhere = UINT64_MAX;

// A document as a piece tree over real buffer files, with each byte's offset in the text of the
// last built revision (kNowhere for bytes typed since).
struct TreeDoc {
  kova::test::TextFixture f;
  const std::string& text = f.model;
  std::vector<uint64_t> tags;
  uint64_t revision = 1;

  explicit TreeDoc(const std::string& original) : f(original) { built(); }
  void built() {
    tags.resize(text.size());
    for (uint64_t i = 0; i < tags.size(); ++i) tags[i] = i;
  }
  EditSpan replace(uint64_t from, uint64_t to, const std::string& with) {
    f.replace(from, to, with);
    tags.erase(tags.begin() + static_cast<std::ptrdiff_t>(from), tags.begin() + static_cast<std::ptrdiff_t>(to));
    tags.insert(tags.begin() + static_cast<std::ptrdiff_t>(from), with.size(), kNowhere);
    return {from, to, with.size()};
  }
  TextSnapshot snapshot() const { return snapshot_of(f.tree, revision); }
};

struct Built {
  StructureIdentity id;
  std::vector<records::Block> blocks;
};

Built build(IndexFixture& f, TreeDoc& d) {
  auto id = f.index.ensure_generation(f.owner, "doc", d.snapshot(), nullptr, f.token);
  EXPECT_TRUE(id.ok()) << (id.ok() ? "" : id.error().message);
  f.index.wait_idle();
  if (!id.ok()) return {};
  EXPECT_EQ(f.state(*id), "ready");
  d.built();
  return {*id, f.blocks(*id, d.text.size())};
}

// Commits each edit as its own revision, as a session does.
void commit(IndexFixture& f, TreeDoc& d, uint64_t from, uint64_t to, const std::string& with) {
  const EditSpan span = d.replace(from, to, with);
  f.index.schedule_build("doc", ++d.revision, {span});
}

const records::Block* block_starting(const std::vector<records::Block>& blocks, const std::string& text,
                                     const std::string& start) {
  const uint64_t at = text.find(start);
  for (const auto& b : blocks)
    if (b.from_byte == at) return &b;
  return nullptr;
}

const std::string kDoc =
    "# Title\n\n"
    "Alpha paragraph one.\n\n"
    "Bravo paragraph two.\n\n"
    "## Section\n\n"
    "Charlie paragraph three.\n\n"
    "<p>w</p>\n<p>x</p>\n<h2>Inner</h2>\n\n"
    "<h3>One</h3>\n<h3>Two</h3>\n\n"
    "Delta paragraph four.\n\n"
    "Echo paragraph five.\n";

TEST(UnmovedBlocks, BlocksBetweenTwoEditsKeepTheirIdsUnlessTheirEndsOrHeadingAreNewText) {
  struct Edit {
    const char* at;  // the edit starts where this text starts (after `skip` bytes)
    uint64_t skip;
    uint64_t remove;
    const char* insert;
  };
  struct Case {
    const char* name;
    std::vector<Edit> edits;
    std::vector<const char*> kept;   // starts of blocks that keep their ids
    std::vector<const char*> fresh;  // starts of blocks that get new ids
  };
  const std::vector<const char*> between = {"Bravo", "## Section", "Charlie", "<p>w"};
  const std::vector<Case> cases = {
      {"insert before them", {{"Alpha", 6, 0, "long "}, {"Echo", 5, 0, "last "}}, between, {"<h3>One"}},
      {"delete before them", {{"Alpha", 0, 6, ""}, {"Echo", 5, 10, ""}}, between, {"<h3>One"}},
      {"edit inside a neighbour",
       {{"Charlie", 8, 9, "section"}, {"Delta", 6, 9, "text"}},
       {"<p>w", "Charlie"},
       {"<h3>One"}},
      {"text changed at a block's end",
       {{"Alpha", 6, 0, "long "}, {"Bravo paragraph two", 16, 6, "two!\n\n"}, {"Echo", 5, 0, "last "}},
       {"## Section", "Charlie", "<p>w"},
       {"Bravo"}},
      {"heading moved inside its block",
       {{"Alpha", 6, 0, "long "}, {"<p>x</p>\n<h2>Inner</h2>", 0, 23, "<h2>Inner</h2>\n<p>x</p>"}, {"Echo", 5, 0, "!"}},
       {"Bravo", "## Section", "Charlie"},
       {"<p>w"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IndexFixture f;
    TreeDoc d(kDoc);
    const Built before = build(f, d);
    const std::string before_text = d.text;
    for (const Edit& e : c.edits) {
      const uint64_t at = d.text.find(e.at) + e.skip;
      commit(f, d, at, at + e.remove, e.insert);
    }
    const Built after = build(f, d);
    std::set<std::string> old_ids;
    for (const auto& b : before.blocks) old_ids.insert(b.id);
    std::set<std::string> new_ids;
    for (const auto& b : after.blocks) {
      EXPECT_EQ(b.mode, "semantic") << b.id;
      EXPECT_TRUE(new_ids.insert(b.id).second) << "duplicate id " << b.id;
    }
    for (const char* start : c.kept) {
      const records::Block* was = block_starting(before.blocks, before_text, start);
      const records::Block* now = block_starting(after.blocks, d.text, start);
      ASSERT_TRUE(was && now) << start;
      EXPECT_EQ(now->id, was->id) << start;
    }
    for (const char* start : c.fresh) {
      const records::Block* now = block_starting(after.blocks, d.text, start);
      ASSERT_TRUE(now) << start;
      EXPECT_EQ(old_ids.count(now->id), 0u) << start;
    }
    // The first and last blocks: the reused prefix and the edited end keep theirs as before.
    EXPECT_EQ(after.blocks.front().id, before.blocks.front().id);
    EXPECT_EQ(f.integrity(), "ok");
  }
}

// The changes of an edit pair name only the edited blocks, not the unmoved ones between them.
TEST(UnmovedBlocks, ChangesBetweenTwoEditsNameOnlyTheEditedBlocks) {
  IndexFixture f;
  TreeDoc d(kDoc);
  const Built before = build(f, d);
  commit(f, d, d.text.find("Alpha") + 6, d.text.find("Alpha") + 6, "long ");
  commit(f, d, d.text.find("Echo") + 5, d.text.find("Echo") + 5, "last ");
  const Built after = build(f, d);
  StructureQuery q;
  q.kind = Kind::ChangesSince;
  q.from_generation = before.id.index_generation;
  auto set = f.page(after.id, q).items.at(0);
  ASSERT_EQ(set["invalidateAll"], false);
  std::vector<uint64_t> starts;
  for (const auto& r : set["ranges"]) starts.push_back(r["fromByte"].get<uint64_t>());
  // A block of two headings is not carried over by its unmoved text.
  EXPECT_EQ(starts, (std::vector<uint64_t>{d.text.find("Alpha"), d.text.find("<h3>One"), d.text.find("Echo")}))
      << set.dump();
}

// A reference model of the identifier rules, with the unmoved text taken from per-byte tags
// instead of the piece tree, checked over random edits of a mixed document.
struct Model {
  const std::vector<records::Block>& old_blocks;
  const std::string& old_text;
  const std::string& text;
  const std::vector<uint64_t> tags;  // taken before the build resets them

  const records::Block* at(uint64_t byte) const {
    const records::Block* found = nullptr;
    for (const auto& b : old_blocks)
      if (b.from_byte <= byte) found = &b;
    return found;
  }
  uint64_t tag(uint64_t byte) const { return byte < tags.size() ? tags[byte] : kNowhere; }

  // The expected id of every new block; empty for a new identifier.
  std::vector<std::string> expected(const std::vector<records::Block>& blocks, const DirtyRange& w) const {
    std::vector<std::string> ids(blocks.size());
    const records::Block* resume = at(w.start == 0 ? 0 : w.start - 1);
    if (!resume) return ids;
    const bool pieces = w.end > resume->to_byte;
    const int64_t delta = w.byte_delta;
    std::optional<std::size_t> realigned;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const records::Block& b = blocks[i];
      if (b.from_byte < resume->from_byte) {
        ids[i] = at(b.from_byte)->id;
        continue;
      }
      if (realigned) {
        ids[i] = at(static_cast<uint64_t>(static_cast<int64_t>(b.from_byte) - delta))->id;
        continue;
      }
      if (b.mode != "semantic") continue;
      if (pieces && b.from_byte < b.to_byte && tag(b.from_byte) != kNowhere && tag(b.to_byte - 1) != kNowhere) {
        const records::Block* o = at(tag(b.from_byte));
        bool same = o && o->mode == "semantic" && o->kind == b.kind && o->from_byte == tag(b.from_byte) && o->to_byte == tag(b.to_byte - 1) + 1 &&
                    o->headings.size() == b.headings.size() && b.headings.size() <= 1;
        for (std::size_t h = 0; same && h < b.headings.size(); ++h) same = tag(b.headings[h].byte) == o->headings[h].byte;
        if (same) ids[i] = o->id;
      }
      if (b.from_byte <= w.start) {
        const records::Block* o = at(b.from_byte);
        if (o && o->mode == "semantic" && o->kind == b.kind && o->from_byte == b.from_byte &&
            static_cast<int64_t>(o->to_byte) + delta == static_cast<int64_t>(b.to_byte) && o->to_byte >= w.end)
          ids[i] = o->id;
      }
      if (static_cast<int64_t>(b.from_byte) >= static_cast<int64_t>(w.end) + delta) {
        const uint64_t back = static_cast<uint64_t>(static_cast<int64_t>(b.from_byte) - delta);
        const records::Block* o = at(back);
        if (o && o->mode == "semantic" && o->kind == b.kind && o->source_hash == b.source_hash && o->from_byte == back &&
            static_cast<int64_t>(o->to_byte) + delta == static_cast<int64_t>(b.to_byte) &&
            old_text.substr(o->from_byte, o->to_byte - o->from_byte) ==
                text.substr(b.from_byte, b.to_byte - b.from_byte)) {
          ids[i] = o->id;
          realigned = i;
        }
      }
    }
    return ids;
  }
};

TEST(UnmovedBlocks, IdsOfRandomEditsAgreeWithAReferenceModel) {
  const std::vector<std::string> shapes = {
      "Paragraph {} with a few words.\n\n", "# Heading {}\n\n", "- item {}\n- item b\n\n",
      "<p>x</p>\n<h2>Inner {}</h2>\n\n", "<h3>A</h3>\n<h3>B {}</h3>\n\n", "```\ncode {}\n```\n\n", "> quote {}\n\n"};
  const std::vector<std::string> inserts = {"word ", "\n\n", "# New\n\n", "x", "<div>\n", "- ", "\n"};
  std::mt19937 rng(1217);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  std::string text;
  for (int i = 0; i < 40; ++i) {
    std::string s = shapes[pick(shapes.size())];
    s.replace(s.find("{}"), 2, std::to_string(i));
    text += s;
  }
  IndexFixture f;
  TreeDoc d(text);
  Built ref = build(f, d);
  std::string ref_text = d.text;
  int kept_between = 0;
  for (int round = 0; round < 16; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::optional<DirtyRange> window;
    const std::size_t edits = 1 + pick(3);
    for (std::size_t e = 0; e < edits; ++e) {
      const uint64_t from = pick(d.text.size() + 1);
      const uint64_t to = std::min<uint64_t>(d.text.size(), from + (pick(3) == 0 ? pick(12) : 0));
      const std::string with = pick(4) == 0 ? "" : inserts[pick(inserts.size())];
      if (from == to && with.empty()) continue;
      const EditSpan span = d.replace(from, to, with);
      window = widen_dirty_range(window, {span});
      f.index.schedule_build("doc", ++d.revision, {span});
    }
    if (!window) continue;
    const Model model{ref.blocks, ref_text, d.text, d.tags};
    Built next = build(f, d);
    const std::vector<std::string> want = model.expected(next.blocks, *window);
    std::set<std::string> old_ids;
    for (const auto& b : ref.blocks) old_ids.insert(b.id);
    std::set<std::string> seen;
    for (std::size_t i = 0; i < next.blocks.size(); ++i) {
      const records::Block& b = next.blocks[i];
      EXPECT_TRUE(seen.insert(b.id).second) << "duplicate id " << b.id;
      if (want[i].empty()) {
        EXPECT_EQ(old_ids.count(b.id), 0u) << "block at " << b.from_byte << " kept " << b.id << " window " << window->start << ".." << window->end << " " << window->byte_delta << " [" << d.text.substr(b.from_byte, b.to_byte - b.from_byte) << "]";
      } else {
        EXPECT_EQ(b.id, want[i]) << "block at " << b.from_byte;
        if (b.from_byte > window->start &&
            static_cast<int64_t>(b.from_byte) < static_cast<int64_t>(window->end) + window->byte_delta)
          ++kept_between;
      }
    }
    ref = std::move(next);
    ref_text = d.text;
  }
  // The sequence must reach the case this is about: unmoved blocks inside a widened window.
  EXPECT_GT(kept_between, 0);
  EXPECT_EQ(f.integrity(), "ok");
}

}  // namespace
}  // namespace kova::structure_index::test
