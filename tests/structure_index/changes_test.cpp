// Change sets of incremental builds: the heading phases that compare only the stretches the two
// generations do not share must agree with the walk over every heading.
#include <random>

#include "fixture.h"

namespace kova::structure_index::test {
namespace {

using Kind = StructureQuery::Kind;

struct Lines {
  std::vector<std::string> lines;
  std::string text() const {
    std::string t;
    for (const auto& l : lines) t += l + "\n";
    return t;
  }
  uint64_t offset(std::size_t i) const {
    uint64_t o = 0;
    for (std::size_t k = 0; k < i; ++k) o += lines[k].size() + 1;
    return o;
  }
};

// Block ids come from a process-wide counter, so two indexes name the same block apart.
std::vector<Json> without_block_ids(std::vector<Json> headings) {
  for (auto& h : headings) h.erase("blockId");
  return headings;
}

Json without_generations(Json set) {
  set.erase("fromGeneration");
  set.erase("referenceVersion");
  return set;
}

TEST(Changes, HeadingPhasesOverUnsharedStretchesAgreeWithTheWalkOverEveryHeading) {
  IndexFixture fast, walk;
  {
    std::lock_guard g(walk.index.shared().store_mutex);
    walk.index.shared().store.exhaustive_heading_changes = true;
  }
  const std::vector<std::string> titles = {"Intro", "Notes", "Intro 2", "Setup", "Über"};
  std::mt19937 rng(7);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  Lines doc;
  for (int i = 0; i < 90; ++i) {
    if (i % 6 == 0) doc.lines.push_back(std::string(1 + pick(3), '#') + " " + titles[pick(titles.size())]);
    else doc.lines.push_back(i % 2 ? "" : "Paragraph " + std::to_string(i) + " with [a link][x].");
  }
  doc.lines.push_back("[x]: https://example.com/");
  std::string text = doc.text();
  uint64_t revision = 1;
  auto prev_fast = fast.build("doc", text, revision);
  auto prev_walk = walk.build("doc", text, revision);
  int outline_changes = 0;
  const int steps = 20;
  for (int step = 0; step < steps; ++step) {
    const std::size_t i = pick(doc.lines.size() - 1);
    const uint64_t from = doc.offset(i);
    uint64_t to = from;
    std::string inserted;
    switch (pick(4)) {
      case 0:  // a heading appears, or one is renamed or changes level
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
        doc.lines[i] += " more";
        inserted = doc.lines[i] + "\n";
        break;
    }
    text = doc.text();
    ++revision;
    StructureIdentity next[2];
    IndexFixture* fixtures[2] = {&fast, &walk};
    for (int k = 0; k < 2; ++k) {
      fixtures[k]->index.schedule_build("doc", revision, {{from, to, inserted.size()}});
      next[k] = fixtures[k]->build("doc", text, revision);
    }
    StructureQuery changes;
    changes.kind = Kind::ChangesSince;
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
  EXPECT_LT(outline_changes, steps);
  EXPECT_EQ(fast.integrity(), "ok");
}

}  // namespace
}  // namespace kova::structure_index::test
