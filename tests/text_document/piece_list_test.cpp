// Position tables of a reference text and locate through later edits: every byte that still
// comes from the reference text maps back to where it stood there, every other byte maps nowhere.
#include <gtest/gtest.h>

#include <random>

#include "text_document/piece_tree.h"
#include "text_fixture.h"

namespace kova::text_document {
namespace {

using test::TextFixture;
constexpr uint64_t kNowhere = UINT64_MAX;

// The text with, per byte, its offset in the reference text (kNowhere for bytes added later).
struct Tagged {
  TextFixture& f;
  std::vector<uint64_t> tags;

  void reset() {
    tags.resize(f.model.size());
    for (uint64_t i = 0; i < tags.size(); ++i) tags[i] = i;
  }
  void replace(uint64_t from, uint64_t to, const std::string& text) {
    f.replace(from, to, text);
    tags.erase(tags.begin() + static_cast<std::ptrdiff_t>(from), tags.begin() + static_cast<std::ptrdiff_t>(to));
    tags.insert(tags.begin() + static_cast<std::ptrdiff_t>(from), text.size(), kNowhere);
  }
  // Moves from..to to `at` (an offset of the text without the range) by reusing its pieces.
  void move(uint64_t from, uint64_t to, uint64_t at) {
    auto pieces = PieceTree::pieces_in_range(f.tree.root, from, to);
    ASSERT_TRUE(pieces.ok());
    auto root = PieceTree::apply_edits(f.tree.root, {{from, to, {}}, {at, at, *pieces}});
    ASSERT_TRUE(root.ok()) << root.error().message;
    f.tree.root = *root;
    const std::string bytes = f.model.substr(from, to - from);
    std::vector<uint64_t> moved(tags.begin() + static_cast<std::ptrdiff_t>(from),
                                tags.begin() + static_cast<std::ptrdiff_t>(to));
    f.model.erase(from, to - from);
    tags.erase(tags.begin() + static_cast<std::ptrdiff_t>(from), tags.begin() + static_cast<std::ptrdiff_t>(to));
    f.model.insert(at, bytes);
    tags.insert(tags.begin() + static_cast<std::ptrdiff_t>(at), moved.begin(), moved.end());
  }
  void expect_all_located(const std::vector<PieceSpan>& table) {
    ASSERT_EQ(f.text(), f.model);
    for (uint64_t k = 0; k < tags.size(); ++k) {
      const auto found = PieceTree::locate(table, f.tree.root, k);
      ASSERT_EQ(found.value_or(kNowhere), tags[k]) << "offset " << k << " of \"" << f.model << "\"";
    }
    EXPECT_EQ(PieceTree::locate(table, f.tree.root, tags.size()), std::nullopt);
    EXPECT_EQ(PieceTree::locate(table, f.tree.root, tags.size() + 100), std::nullopt);
  }
};

TEST(PieceList, IsSortedByBufferThenOffsetWithTheReferencePositions) {
  TextFixture f("abcdefgh");
  f.replace(6, 6, "XY");   // abcdefXYgh: Added 0..2
  f.replace(2, 2, "Z");    // abZcdefXYgh: Added 2..3
  auto list = PieceTree::piece_list(f.tree.root, 4096);
  ASSERT_TRUE(list.has_value());
  const std::vector<PieceSpan> want = {{PieceBuffer::Original, 0, 2, 0},
                                       {PieceBuffer::Original, 2, 4, 3},
                                       {PieceBuffer::Original, 6, 2, 9},
                                       {PieceBuffer::Added, 0, 2, 7},
                                       {PieceBuffer::Added, 2, 1, 2}};
  ASSERT_EQ(list->size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(list->at(i).buffer, want[i].buffer) << i;
    EXPECT_EQ(list->at(i).buffer_offset, want[i].buffer_offset) << i;
    EXPECT_EQ(list->at(i).length, want[i].length) << i;
    EXPECT_EQ(list->at(i).position, want[i].position) << i;
  }
  TextFixture empty;
  auto none = PieceTree::piece_list(empty.tree.root, 4096);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST(PieceList, TooManyPiecesOrSharedBufferBytesGiveNoList) {
  TextFixture f("0123456789");
  for (int i = 0; i < 5; ++i) f.replace(2 * i + 1, 2 * i + 1, "+");  // 6 Original pieces and 5 Added ones
  EXPECT_TRUE(PieceTree::piece_list(f.tree.root, 11).has_value());
  EXPECT_FALSE(PieceTree::piece_list(f.tree.root, 10).has_value());

  // The same bytes twice (a copy that reuses its pieces): a byte would map to two places.
  TextFixture copy("abcdef");
  auto pieces = PieceTree::pieces_in_range(copy.tree.root, 1, 3);
  ASSERT_TRUE(pieces.ok());
  auto doubled = PieceTree::apply_edits(copy.tree.root, {{6, 6, *pieces}});
  ASSERT_TRUE(doubled.ok());
  EXPECT_FALSE(PieceTree::piece_list(*doubled, 4096).has_value());
}

// Table of single edits against a reference text of three pieces, so that edits fall before,
// inside and after a piece and on the boundaries between pieces of one buffer.
TEST(PieceList, LocateThroughOneEdit) {
  struct Case {
    const char* name;
    uint64_t from, to;
    const char* text;
  };
  const Case cases[] = {
      {"insert at the start", 0, 0, "new "},
      {"insert at the end", 23, 23, "!"},
      {"insert inside the first piece", 3, 3, "--"},
      {"insert on a piece boundary", 8, 8, "--"},
      {"delete before a piece", 0, 5, ""},
      {"delete across a boundary", 6, 10, ""},
      {"delete inside the added piece", 9, 11, ""},
      {"replace the whole text", 0, 23, "other"},
      {"delete everything", 0, 23, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextFixture f("first second third");
    f.replace(8, 8, "added");  // "first seaddedcond third": pieces O, A, O
    Tagged t{f, {}};
    t.reset();
    auto table = PieceTree::piece_list(f.tree.root, 4096);
    ASSERT_TRUE(table.has_value());
    t.replace(c.from, c.to, c.text);
    t.expect_all_located(*table);
  }
}

TEST(PieceList, LocateAgreesWithTaggedBytesOverRandomEditsAndMoves) {
  std::mt19937 rng(20261217);
  auto pick = [&](uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n)(rng); };
  for (int round = 0; round < 12; ++round) {
    TextFixture f("The quick brown fox jumps over the lazy dog.\nPack my box with five dozen jugs.\n");
    Tagged t{f, {}};
    t.reset();
    // The reference text itself holds pieces of both buffers, some adjacent in the added buffer.
    for (int i = 0; i < 6; ++i) {
      const uint64_t at = pick(f.model.size());
      t.replace(at, at, std::string(1 + pick(4), static_cast<char>('a' + i)));
    }
    auto table = PieceTree::piece_list(f.tree.root, 4096);
    ASSERT_TRUE(table.has_value());
    t.reset();
    for (int step = 0; step < 8; ++step) {
      const uint64_t len = f.model.size();
      const uint64_t from = pick(len);
      const uint64_t to = std::min(len, from + pick(6));
      switch (pick(2)) {
        case 0: t.replace(from, to, std::string(pick(3), 'x')); break;
        case 1: t.replace(from, to, ""); break;
        default:
          if (to > from) t.move(from, to, pick(len - (to - from)));
      }
      t.expect_all_located(*table);
    }
  }
}

}  // namespace
}  // namespace kova::text_document
