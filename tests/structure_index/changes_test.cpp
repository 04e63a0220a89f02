// Change sets of incremental builds: the heading and definition phases that compare only what the
// two generations do not share must agree with the walks over everything, and the lookups that
// seek per mapping row must answer as the projection views do.
#include <random>

#include "fixture.h"

namespace kova::structure_index::test {
namespace {

using Kind = StructureQuery::Kind;

// Block ids come from a process-wide counter, so two indexes name the same block apart.
std::vector<Json> without_block_ids(std::vector<Json> headings) {
  for (auto& h : headings) h.erase("blockId");
  return headings;
}

// The two erased members are left out of the comparison between indexes; all else in the change
// set has to match exactly. Taking the set by value leaves the caller's copy whole for the checks
// that follow.
Json without_generations(Json set) {
  set.erase("fromGeneration");
  set.erase("referenceVersion");
  return set;
}

// Both indexes get the same text, revisions and edits, and differ only in the flag set on walk.
// After each edit, each index is asked what changed since its own previous generation, and the two
// answers are compared.
TEST(Changes, HeadingPhasesOverUnsharedStretchesAgreeWithTheWalkOverEveryHeading) {
  IndexFixture fast, walk;
  {
    std::lock_guard g(walk.index.shared().store_mutex);
    // The flag is set before the first build, so every generation of walk is made under it. The
    // lock ends with this block, before the builds start.
    walk.index.shared().store.exhaustive_heading_changes = true;
  }
  const std::vector<std::string> titles = {"Intro", "Notes", "Intro 2", "Setup", "Über"};
  // The standard fixes the values mt19937 yields for a seed, and the plain modulo below keeps
  // them. A uniform_int_distribution could map them differently in another library.
  std::mt19937 rng(7);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  Lines doc;
  for (int i = 0; i < 90; ++i) {
    if (i % 6 == 0) doc.lines.push_back(std::string(1 + pick(3), '#') + " " + titles[pick(titles.size())]);
    else doc.lines.push_back(i % 2 ? "" : "Paragraph " + std::to_string(i) + " with [a link][x].");
  }
  // This stays the last line: the edits pick an index of at most size - 2, so the target of every
  // [x] survives.
  doc.lines.push_back("[x]: https://example.com/");
  std::string text = doc.text();
  uint64_t revision = 1;
  auto prev_fast = fast.build("doc", text, revision);
  auto prev_walk = walk.build("doc", text, revision);
  int outline_changes = 0;
  const int steps = 20;
  for (int step = 0; step < steps; ++step) {
    const std::size_t i = pick(doc.lines.size() - 1);
    // Offsets count bytes in the text before the edit, so from and to must be taken before
    // doc.lines changes. Where to stays equal to from, the edit only inserts.
    const uint64_t from = doc.offset(i);
    uint64_t to = from;
    std::string inserted;
    switch (pick(4)) {
      case 0:  // a heading appears, or one is renamed or changes level
        // The 1 takes in the newline. Replacing "# Intro" at offset 0 by "## Notes" gives from 0,
        // to 8 and 9 inserted bytes.
        to = from + doc.lines[i].size() + 1;
        doc.lines[i] = std::string(1 + pick(3), '#') + " " + titles[pick(titles.size())];
        inserted = doc.lines[i] + "\n";
        break;
      case 1:  // a new paragraph
        doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(i), "Inserted words");
        inserted = "Inserted words\n";
        break;
      case 2:  // a line goes
        to = from + doc.lines[i].size() + 1;
        doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      default:  // a line gets longer
        to = from + doc.lines[i].size() + 1;
        // On a blank line this leaves " more", which is paragraph text and can join the paragraphs
        // above and below into one block.
        doc.lines[i] += " more";
        inserted = doc.lines[i] + "\n";
        break;
    }
    text = doc.text();
    ++revision;
    StructureIdentity next[2];
    IndexFixture* fixtures[2] = {&fast, &walk};
    for (int k = 0; k < 2; ++k) {
      // The edit is announced with the revision before that revision is built, and both indexes
      // get the same span.
      fixtures[k]->index.schedule_build("doc", revision, {{from, to, inserted.size()}});
      next[k] = fixtures[k]->build("doc", text, revision);
    }
    StructureQuery changes;
    changes.kind = Kind::ChangesSince;
    // Each index is asked about its own previous generation; the number from one means nothing to
    // the other.
    changes.from_generation = prev_fast.index_generation;
    const Json a = fast.page(next[0], changes).items.at(0);
    changes.from_generation = prev_walk.index_generation;
    const Json b = walk.page(next[1], changes).items.at(0);
    ASSERT_EQ(without_generations(a), without_generations(b)) << "step " << step;
    EXPECT_EQ(without_block_ids(fast.headings(next[0])), without_block_ids(walk.headings(next[1])));
    if (a["outlineChanged"] == true) ++outline_changes;
    prev_fast = next[0];
    prev_walk = next[1];
  }
  // Both answers occur.
  EXPECT_GT(outline_changes, 0);
  // A count of 0 or 20 would mean that one of the two answers was never compared.
  EXPECT_LT(outline_changes, steps);
  EXPECT_EQ(fast.integrity(), "ok");
}

// Random edits to a document of link and footnote definitions (repeated labels, definitions that
// a paragraph swallows) and references to them.
struct DefinitionEdits {
  std::mt19937 rng{11};
  Lines doc;
  // The list of keys in expect_lookups_agree names these labels and the notes f0 to f2; a label
  // added here needs adding there.
  const std::vector<std::string> labels = {"a", "b", "c", "d"};
  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng() % n); }
  std::string definition() {
    return "[" + labels[pick(labels.size())] + "]: https://example.com/" + std::to_string(pick(5));
  }
  std::string paragraph() {
    return "Text [x][" + labels[pick(labels.size())] + "] and a note[^f" + std::to_string(pick(3)) + "].";
  }
  DefinitionEdits() {
    // The 80 lines hold 20 link definitions for four labels and 5 footnote definitions for three
    // names, so both kinds have repeats. Two link definitions stand on adjacent lines, and a
    // paragraph put on the blank line above them swallows both.
    for (int i = 0; i < 80; ++i) {
      switch (i % 8) {
        case 0: doc.lines.push_back("# Part " + std::to_string(i)); break;
        case 2: case 3: doc.lines.push_back(definition()); break;
        case 5: doc.lines.push_back(i % 16 == 5 ? "[^f" + std::to_string(pick(3)) + "]: note" : paragraph()); break;
        default: doc.lines.push_back(""); break;
      }
    }
  }
  // One edit: (from, to, inserted length) in the text before it.
  EditSpan edit() {
    const std::size_t i = pick(doc.lines.size() - 1);
    const uint64_t from = doc.offset(i);
    // Taken before the line changes, since it needs the old length and its newline.
    const uint64_t line_end = from + doc.lines[i].size() + 1;
    std::string line;
    switch (pick(5)) {
      case 0: line = definition(); break;
      case 1: line = paragraph(); break;
      case 2: line = "[^f" + std::to_string(pick(3)) + "]: another note"; break;
      case 3:  // a line goes
        doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(i));
        return {from, line_end, 0};
      default:  // a blank line splits a block, or a new line joins one
        doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(i), pick(2) ? "" : definition());
        // After the insertion doc.lines[i] is the new line, so a blank one counts as 1 byte.
        // Nothing is replaced, hence from twice.
        return {from, from, doc.lines[i].size() + 1};
    }
    doc.lines[i] = line;
    return {from, line_end, line.size() + 1};
  }
};

// The lookups of a generation against the projection views they stand in for.
void expect_lookups_agree(IndexFixture& f, const StructureIdentity& id, uint64_t total) {
  const uint64_t g = id.index_generation;
  {
    // The store is read directly here, so its lock is held, and let go before the page queries
    // below.
    std::lock_guard lock(f.index.shared().store_mutex);
    StructureStore& store = f.index.shared().store;
    // Every third byte is probed, up to and around the end of the text. The view's query tests no
    // block end, so a byte in a gap or past the end is expected to give the last block starting
    // before it.
    for (uint64_t byte = 0; byte <= total + 1; byte += 3) {
      auto block = store.block_at(id, byte);
      ASSERT_TRUE(block.ok());
      auto view = store.db->scalar_text(
          "SELECT start||' '||id FROM projected_blocks WHERE generation=?1 AND start<=?2 ORDER BY start DESC LIMIT 1",
          g, byte);
      ASSERT_TRUE(view.ok());
      const std::optional<std::string> got =
          *block ? std::optional(std::to_string((*block)->from_byte) + " " + (*block)->id) : std::nullopt;
      EXPECT_EQ(got, *view) << "byte " << byte;
    }
    for (const auto& [ns, key] : {std::pair<std::string, std::string>{"footnote", "f0"}, {"footnote", "f1"},
                                  {"footnote", "f2"}, {"link", "a"}, {"link", "b"}, {"link", "c"}, {"link", "d"}}) {
      auto found = store.first_definition(g, ns, key);
      ASSERT_TRUE(found.ok());
      // Of several definitions with one key the earliest counts. A key with no definition must
      // give nothing on both sides.
      auto view = store.db->scalar_text("SELECT byte||' '||end||' '||payload FROM projected_definitions WHERE "
                                        "generation=?1 AND namespace=?2 AND key=?3 ORDER BY byte LIMIT 1",
                                        g, ns, key);
      ASSERT_TRUE(view.ok());
      const std::optional<std::string> got =
          *found ? std::optional(std::to_string((*found)->byte) + " " + std::to_string((*found)->end) + " " +
                                 (*found)->payload)
                 : std::nullopt;
      EXPECT_EQ(got, *view) << ns << " " << key;
    }
  }
  // For 1000 bytes the ranges start at 0, 201, 402, 603 and 804 and are 333 long, so they overlap
  // and the last runs past the end. The + 1 keeps the loop moving when total is below 5.
  for (uint64_t from = 0; from < total; from += total / 5 + 1) {
    const uint64_t to = from + total / 3;
    StructureQuery q;
    q.kind = Kind::BlocksInRange;
    q.from = from;
    q.to = to;
    std::string got;
    for (const auto& item : f.page(id, q).items) got += std::to_string(item["fromByte"].get<uint64_t>()) + ",";
    q.kind = Kind::BlockSummaries;
    // With groups of one, each summary can be held against a single row of projected_geometry.
    q.group = 1;
    std::string summaries;
    for (const auto& item : f.page(id, q).items)
      summaries += std::to_string(item["fromByte"].get<uint64_t>()) + ",";
    std::lock_guard lock(f.index.shared().store_mutex);
    Db& db = *f.index.shared().store.db;
    // A block ending exactly at from or starting at to is outside the range; one that straddles
    // from is inside. The inner query sorts the rows before they are joined.
    auto view = db.scalar_text("SELECT group_concat(start||',','') FROM (SELECT start FROM projected_blocks WHERE "
                               "generation=?1 AND end>?2 AND start<?3 ORDER BY start)",
                               g, from, to);
    ASSERT_TRUE(view.ok());
    // group_concat over no rows is NULL, which stands for an empty listing.
    EXPECT_EQ(got, view->value_or("")) << from << "-" << to;
    auto geometry = db.scalar_text("SELECT group_concat(start||',','') FROM (SELECT start FROM projected_geometry "
                                   "WHERE generation=?1 AND end>?2 AND start<?3 ORDER BY start)",
                                   g, from, to);
    ASSERT_TRUE(geometry.ok());
    EXPECT_EQ(summaries, geometry->value_or("")) << from << "-" << to;
  }
}

TEST(Changes, DefinitionPhasesOverUnsharedPlacesAgreeWithTheWalkOverEveryKey) {
  IndexFixture fast, walk;
  {
    std::lock_guard g(walk.index.shared().store_mutex);
    walk.index.shared().store.exhaustive_definition_changes = true;
  }
  DefinitionEdits edits;
  std::string text = edits.doc.text();
  uint64_t revision = 1;
  auto prev_fast = fast.build("doc", text, revision);
  auto prev_walk = walk.build("doc", text, revision);
  // The first generation, built without any edit, is checked too.
  expect_lookups_agree(fast, prev_fast, text.size());
  int reference_changes = 0;
  const int steps = 24;
  for (int step = 0; step < steps; ++step) {
    const EditSpan span = edits.edit();
    // edit() has already changed the document, while span still refers to the text before it.
    text = edits.doc.text();
    ++revision;
    StructureIdentity next[2];
    IndexFixture* fixtures[2] = {&fast, &walk};
    for (int k = 0; k < 2; ++k) {
      fixtures[k]->index.schedule_build("doc", revision, {span});
      next[k] = fixtures[k]->build("doc", text, revision);
    }
    StructureQuery changes;
    changes.kind = Kind::ChangesSince;
    changes.from_generation = prev_fast.index_generation;
    const Json a = fast.page(next[0], changes).items.at(0);
    changes.from_generation = prev_walk.index_generation;
    const Json b = walk.page(next[1], changes).items.at(0);
    ASSERT_EQ(without_generations(a), without_generations(b)) << "step " << step;
    if (!a["references"].empty()) ++reference_changes;
    // A failed ASSERT in the helper leaves only the helper, so the remaining steps still run.
    expect_lookups_agree(fast, next[0], text.size());
    prev_fast = next[0];
    prev_walk = next[1];
  }
  // Both answers occur.
  EXPECT_GT(reference_changes, 0);
  EXPECT_LT(reference_changes, steps);
  EXPECT_EQ(fast.integrity(), "ok");
}

}  // namespace
}  // namespace kova::structure_index::test
