/*
 * Checks cuts, edits, range reads and comparisons of a text kept as a tree of pieces, each naming
 * a span of the Original or the Added buffer. TextFixture applies an edit to the tree and to a
 * plain string model, so content is tested by comparing f.text() with f.model, while pieces_of and
 * check_invariants look at structure without reading text bytes. An edit yields a new root and
 * leaves the old one usable; the tests for failed edits, saved copies and snapshots rely on that.
 * The property tests use fixed seeds, so a failing step can be repeated.
 */
#include "text_document/piece_tree.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "text_document/chunk_reader.h"
#include "text_fixture.h"

namespace kova::text_document {
namespace {

using test::TextFixture;

// Without a third argument the piece has an unknown line break count, which is not the same as a
// count of 0.
Piece added_piece(uint64_t offset, uint64_t length, std::optional<uint64_t> breaks = std::nullopt) {
  return Piece{{PieceBuffer::Added, offset, length}, breaks};
}

// Visits left subtree, node, right subtree, so the pieces come out in text order whatever shape
// the random priorities gave the tree.
std::vector<Piece> pieces_of(const NodeRef& root) {
  std::vector<Piece> out;
  std::function<void(const NodeRef&)> walk = [&](const NodeRef& n) {
    if (!n) return;
    walk(n->left);
    out.push_back(n->piece);
    walk(n->right);
  };
  walk(root);
  return out;
}

// Checks the sums of every node; returns the maximum depth. Heap order is not checked: the
// two halves of a cut piece draw fresh priorities and may sit below a node of higher
// priority; balance is checked by depth instead.
int check_invariants(const NodeRef& n, int depth = 1) {
  // A missing child reports the depth of its parent, so a leaf at depth 1 yields 1 and an empty
  // tree yields 0.
  if (!n) return depth - 1;
  const uint64_t len = (n->left ? n->left->length : 0) + n->piece.source.length + (n->right ? n->right->length : 0);
  EXPECT_EQ(n->length, len);
  // One uncounted piece makes the sum unknown for its node and all ancestors, so the total is
  // compared only when both subtrees and the piece itself are counted.
  const bool known = (!n->left || n->left->line_breaks_known) && n->piece.line_breaks.has_value() &&
                     (!n->right || n->right->line_breaks_known);
  EXPECT_EQ(n->line_breaks_known, known);
  if (known) {
    EXPECT_EQ(n->line_breaks, (n->left ? n->left->line_breaks : 0) + *n->piece.line_breaks +
                                  (n->right ? n->right->line_breaks : 0));
  }
  return std::max(check_invariants(n->left, depth + 1), check_invariants(n->right, depth + 1));
}

// Forces a later read of the Original buffer to fail, so a test can show that no byte was read.
void touch_original(const TextFixture& f) {
  // The first entry is the access time, left as it is; the second sets the modification time to
  // 12345 seconds after the epoch. The contents stay the same, so a read that fails afterwards
  // fails because of the changed time stamp.
  struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (f.dir / "raw").c_str(), times, 0), 0);
}

TEST(PiecePriority, MixingFunctionMatchesSplitMix64) {
  // The bare xor-shift and multiply steps map 0 to 0, so a nonzero result here shows that the
  // increment is added before mixing.
  EXPECT_EQ(piece_tree::mix_priority(0), 0xE220A8397B1DCDAFULL);
  EXPECT_EQ(piece_tree::mix_priority(1), 0x910A2DEC89025CC1ULL);
}

TEST(PiecePriority, FirstFreshPriorityOfAProcessUsesCounterValueOne) {
  // The threadsafe style runs this test in a fresh process, where nothing drew a priority yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child process reports through its exit code. && evaluates left to right, so the first draw
  // is matched with counter value 1 and the second with 2.
  EXPECT_EXIT(std::exit(piece_tree::fresh_priority() == 0x910A2DEC89025CC1ULL &&
                                piece_tree::fresh_priority() == piece_tree::mix_priority(2)
                            ? 0
                            : 1),
              testing::ExitedWithCode(0), "");
}

TEST(PieceTreeSplit, EdgeCases) {
  TextFixture f("abcdefg");
  // A cut at either end makes no new node: one half is null and the other is the root that was
  // passed in.
  auto at0 = PieceTree::split_at(f.tree.root, 0);
  ASSERT_TRUE(at0.ok());
  EXPECT_EQ(at0->first, nullptr);
  EXPECT_EQ(at0->second, f.tree.root);
  auto at_end = PieceTree::split_at(f.tree.root, 7);
  ASSERT_TRUE(at_end.ok());
  EXPECT_EQ(at_end->first, f.tree.root);
  EXPECT_EQ(at_end->second, nullptr);
  // Offset 7 is the last valid cut in a text of 7 bytes; 8 is the first one refused.
  auto beyond = PieceTree::split_at(f.tree.root, 8);
  ASSERT_FALSE(beyond.ok());
  EXPECT_EQ(beyond.error().code, "piece-tree-split-invalid");
  EXPECT_EQ(beyond.error().message, "Piece Tree 分割位置越界");

  // A null root stands for the empty text, where 0 is the only valid cut.
  auto empty = PieceTree::split_at(nullptr, 0);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->first, nullptr);
  EXPECT_EQ(empty->second, nullptr);
  EXPECT_EQ(PieceTree::split_at(nullptr, 1).error().code, "piece-tree-split-invalid");
}

TEST(PieceTreeSplit, CutInsideAPieceDropsTheCountAndAtABoundaryMakesNoPiece) {
  // Five bytes at buffer offset 10 with one line break. Cutting at 2 gives 10..12 and 12..15, and
  // without reading bytes nobody can say which half holds the break, so both halves lose their
  // count.
  NodeRef leaf = PieceTree::node_new(added_piece(10, 5, 1), nullptr, nullptr, 7);
  auto parts = PieceTree::split_at(leaf, 2);
  ASSERT_TRUE(parts.ok());
  EXPECT_EQ(pieces_of(parts->first), std::vector<Piece>{added_piece(10, 2)});
  EXPECT_EQ(pieces_of(parts->second), std::vector<Piece>{added_piece(12, 3)});
  EXPECT_FALSE(parts->first->line_breaks_known);

  // The pieces have 5 and 3 bytes, so a cut at 5 falls between them. No piece is cut and both keep
  // their counts.
  NodeRef two = persistent_treap::merge(leaf, PieceTree::node_new(added_piece(40, 3, 0), nullptr, nullptr, 9));
  auto at_boundary = PieceTree::split_at(two, 5);
  ASSERT_TRUE(at_boundary.ok());
  EXPECT_EQ(pieces_of(at_boundary->first), std::vector<Piece>{added_piece(10, 5, 1)});
  EXPECT_EQ(pieces_of(at_boundary->second), std::vector<Piece>{added_piece(40, 3, 0)});
}

TEST(PersistentTreap, EqualPrioritiesKeepTheLeftNodeOnTop) {
  NodeRef a = PieceTree::node_new(added_piece(0, 1, 0), nullptr, nullptr, 5);
  NodeRef b = PieceTree::node_new(added_piece(1, 1, 1), nullptr, nullptr, 5);
  // With both priorities at 5, the left argument becomes the root and the right one its right
  // child. The sums are then rebuilt: length 1 + 1 and line breaks 0 + 1.
  NodeRef m = persistent_treap::merge(a, b);
  EXPECT_EQ(m->piece, a->piece);
  EXPECT_EQ(m->right->piece, b->piece);
  EXPECT_EQ(m->length, 2u);
  EXPECT_TRUE(m->line_breaks_known);
  EXPECT_EQ(m->line_breaks, 1u);
}

TEST(PieceTreeEdits, SeveralPiecesLandInListOrder) {
  TextFixture f("0123456");
  // These buffer offsets need no stored text behind them, because the test compares pieces and
  // never reads the result.
  const Piece p1 = added_piece(100, 1, 0), p2 = added_piece(200, 2, 0), p3 = added_piece(300, 3, 0);
  // Replacing 3..5 of seven bytes cuts the Original piece twice and leaves 0..3 and 5..7 around
  // the three new pieces.
  auto r = PieceTree::apply_edits(f.tree.root, {TreeEdit{3, 5, {p1, p2, p3}}});
  ASSERT_TRUE(r.ok());
  const std::vector<Piece> want = {Piece{{PieceBuffer::Original, 0, 3}, std::nullopt}, p1, p2, p3,
                                   Piece{{PieceBuffer::Original, 5, 2}, std::nullopt}};
  EXPECT_EQ(pieces_of(*r), want);
}

TEST(PieceTreeEdits, LaterEditsCountInTheTextTheEarlierOnesLeft) {
  TextFixture f("abcdef");
  // Delete "ab", then offsets 0..1 name "c".
  auto r = PieceTree::apply_edits(f.tree.root, {TreeEdit{0, 2, {}}, TreeEdit{0, 1, {}}});
  ASSERT_TRUE(r.ok());
  f.tree.root = *r;
  EXPECT_EQ(f.text(), "def");
}

TEST(PieceTreeEdits, BadRangesFailAndLeaveTheTreeAlone) {
  struct Case {
    std::vector<TreeEdit> edits;
    std::string message;
  };
  // In the last row the first edit shortens the text from 7 to 5 bytes, so 4..6 is out of range
  // although it would fit the starting text; the message gives the length at that moment.
  const std::vector<Case> cases = {
      {{TreeEdit{5, 3, {}}}, "编辑范围越界：5..3, len=7"},
      {{TreeEdit{2, 8, {}}}, "编辑范围越界：2..8, len=7"},
      // The first edit succeeds on a scratch root; the second then fails: nothing changes.
      {{TreeEdit{0, 2, {}}, TreeEdit{4, 6, {}}}, "编辑范围越界：4..6, len=5"},
  };
  TextFixture f("0123456");
  const NodeRef before = f.tree.root;
  for (const auto& c : cases) {
    auto r = PieceTree::apply_edits(f.tree.root, c.edits);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "invalid-edit-range");
    EXPECT_EQ(r.error().message, c.message);
  }
  // The root handed in is still the current one, so a failed list of edits needs no undo.
  EXPECT_EQ(f.tree.root, before);
  EXPECT_EQ(f.text(), "0123456");
}

TEST(PieceTreeRanges, PiecesInRange) {
  TextFixture f("hello");
  f.replace(5, 5, " world");  // two pieces: Original 0..5, Added 0..6
  struct Case {
    uint64_t from, to;
    std::vector<Piece> want;
  };
  // An empty range inside a piece yields one piece of length 0 that still names its place,
  // Original offset 2. At a piece boundary the list is empty instead, so callers cannot take an
  // empty range to mean an empty list.
  const Piece none{{PieceBuffer::Original, 2, 0}, std::nullopt};
  // In the last row 3..7 takes the final two bytes of "hello" and the first two of " world", so
  // both pieces are trimmed.
  const std::vector<Case> cases = {
      {2, 2, {none}},  // empty range strictly inside a piece
      {5, 5, {}},      // at a piece boundary
      {0, 11, {Piece{{PieceBuffer::Original, 0, 5}, std::nullopt}, added_piece(0, 6)}},
      {3, 7, {Piece{{PieceBuffer::Original, 3, 2}, std::nullopt}, added_piece(0, 2)}},
  };
  for (const auto& c : cases) {
    auto r = PieceTree::pieces_in_range(f.tree.root, c.from, c.to);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, c.want) << c.from << ".." << c.to;
  }
  auto bad = PieceTree::pieces_in_range(f.tree.root, 4, 12);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().code, "invalid-read-range");
  EXPECT_EQ(bad.error().message, "Piece 读取范围越界：4..12, len=11");
}

TEST(PieceTreeBoundaries, IsBoundaryAndSelections) {
  TextFixture f("a\r\nb\xC3\xA9");  // a CR LF b é
  // Bytes: a(0) CR(1) LF(2) b(3) C3(4) A9(5); 2 lies between CR and LF, 5 inside é.
  const std::vector<std::pair<uint64_t, bool>> cases = {
      {0, true}, {1, true}, {2, false}, {3, true}, {4, true}, {5, false}, {6, true}, {7, false}};
  for (auto [k, want] : cases) {
    // An offset past the end, such as 7 here, is answered with false and not with an error.
    auto r = f.tree.is_boundary(k);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, want) << k;
  }
  // Both ends must be boundaries: 0..6 spans the whole text, while 5 lies between the two bytes of
  // é.
  EXPECT_TRUE(f.tree.check_selection(SelectionEnds{0, 6}).ok());
  auto bad = f.tree.check_selection(SelectionEnds{0, 5});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().code, "invalid-selection");
  EXPECT_EQ(bad.error().message, "选区不是完整字符边界");

  TextFixture empty;
  EXPECT_TRUE(empty.tree.check_selection(SelectionEnds{0, 0}).ok());
  EXPECT_FALSE(empty.tree.check_selection(SelectionEnds{0, 1}).ok());
  // No selection at all is valid for any text, here even the empty one.
  EXPECT_TRUE(empty.tree.check_selection(std::nullopt).ok());
}

TEST(PieceTreeCompare, SameTextReadsOnlyWhereBuffersDiffer) {
  TextFixture f("hello world");
  std::atomic<bool> cancel{false};
  PieceTree copy = f.tree;
  PieceTree shorter = f.tree;
  // One byte shorter than f.tree, so the later comparison can be decided from the lengths 10 and
  // 11.
  shorter.root = *piece_tree::replace_range(f.tree.root, 0, 1, std::nullopt);
  touch_original(f);  // any read of the Original buffer now fails
  auto same = PieceTree::same_text(f.tree, copy, cancel);
  ASSERT_TRUE(same.ok()) << same.error().message;
  EXPECT_TRUE(*same);
  auto diff_len = PieceTree::same_text(f.tree, shorter, cancel);
  ASSERT_TRUE(diff_len.ok());
  EXPECT_FALSE(*diff_len);
  // The same pair compared equal just before, so this shows that cancellation wins even where no
  // byte would have to be read.
  cancel = true;
  auto cancelled = PieceTree::same_text(f.tree, copy, cancel);
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().code, "task-cancelled");
  EXPECT_EQ(cancelled.error().message, "搜索替换任务已取消");
}

TEST(PieceTreeCompare, SameBytesFromDifferentPlacesAreCompared) {
  TextFixture f("hello world");
  std::atomic<bool> cancel{false};
  PieceTree saved = f.tree;
  // The length stays 11 but the last five bytes now lie in another buffer than in saved, so
  // matching pieces cannot settle the answer and the bytes must be compared.
  f.replace(6, 11, "world");  // same text, now from the added store
  EXPECT_TRUE(*PieceTree::same_text(f.tree, saved, cancel));
  // Again five bytes for five, so the lengths agree and only the content tells the texts apart.
  f.replace(6, 11, "there");
  EXPECT_FALSE(*PieceTree::same_text(f.tree, saved, cancel));
}

TEST(PieceTreeWindow, WidensToBoundariesAndChecksTheLimit) {
  std::string text = "ab\xE4\xB8\xAD" "cd\r\nef";  // a b 中 c d CR LF e f
  TextFixture f(text);
  // 中 takes bytes 2..5, so 3 moves back to 2. CR is byte 7 and LF byte 8, so an end at 8 moves
  // forward to 9. The window only ever grows here, to seven bytes.
  auto w = piece_tree::read_window_text("md-1", f.tree, 3, 8);  // from inside 中, to between CR and LF
  ASSERT_TRUE(w.ok()) << w.error().message;
  EXPECT_EQ(w->from, 2u);
  EXPECT_EQ(w->to, 9u);
  EXPECT_EQ(w->text, "\xE4\xB8\xAD" "cd\r\n");
  EXPECT_EQ(w->document_id, "md-1");

  TextFixture big(std::string(1048577, 'x'));
  // 1048576 bytes is exactly 1 MiB and still allowed; one byte more is refused, although the text
  // is long enough.
  auto exact = piece_tree::read_window_text("md-2", big.tree, 0, 1048576);
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(exact->text.size(), 1048576u);
  auto over = piece_tree::read_window_text("md-2", big.tree, 0, 1048577);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().code, "invalid-read-range");
  EXPECT_EQ(over.error().message, "正文窗口越界或超过 1 MiB");

  // Only two of the three bytes of 中 are present. The index in the message is where the broken
  // character starts, not where the text ends.
  TextFixture broken("ab\xE4\xB8");
  auto bad = piece_tree::read_window_text("md-3", broken.tree, 0, 4);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().code, "invalid-working-source");
  EXPECT_EQ(bad.error().message, "incomplete utf-8 byte sequence from index 2");
}

TEST(PieceTreeLocate, MapsThroughPieceIdentity) {
  TextFixture f("0123456789");
  // Where the original bytes stood in an earlier text: Original 0..10 at position 100.
  const std::vector<PieceSpan> table = {{PieceBuffer::Original, 0, 10, 100}};
  f.replace(2, 4, "xyz");  // 01xyz456789
  // A byte maps to the table position plus its distance into the table's span: '4' is at Original
  // offset 4, so it gives 100 + 4 even though the edit moved it to offset 5.
  EXPECT_EQ(PieceTree::locate(table, f.tree.root, 0), 100u);
  EXPECT_EQ(PieceTree::locate(table, f.tree.root, 5), 104u);  // '4'
  EXPECT_EQ(PieceTree::locate(table, f.tree.root, 3), std::nullopt);  // came in with the edit
  EXPECT_EQ(PieceTree::locate({}, f.tree.root, 0), std::nullopt);
  // The edited text has 11 bytes, so 11 is the first offset with no byte behind it.
  EXPECT_EQ(PieceTree::locate(table, f.tree.root, 11), std::nullopt);
}

// Every piece that carries a count must count its own bytes.
void check_piece_counts(const TextFixture& f) {
  // Advances by piece length in step with the model, so the result means something only if
  // f.text() equals f.model; the caller asserts that first.
  uint64_t pos = 0;
  for (const Piece& p : pieces_of(f.tree.root)) {
    if (p.line_breaks) {
      const std::string bytes = f.model.substr(pos, p.source.length);
      EXPECT_EQ(*p.line_breaks, static_cast<uint64_t>(std::count(bytes.begin(), bytes.end(), '\n')));
    }
    pos += p.source.length;
  }
}

TEST(PieceTreeProperty, RandomEditsMatchAStringModel) {
  std::mt19937_64 rng(42);
  // Holds characters of one, three and four bytes and CR LF. Edits use plain byte offsets, so they
  // may also cut through the middle of a character.
  const std::vector<std::string> alphabet = {"a", "b", "\n", "\r\n", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", " "};
  auto random_text = [&](size_t max) {
    std::string s;
    const size_t n = rng() % (max + 1);
    for (size_t i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
    return s;
  };
  std::string initial;
  for (int i = 0; i < 400; ++i) initial += random_text(8);
  TextFixture f(initial);
  for (int step = 0; step < 3000; ++step) {
    const uint64_t len = f.model.size();
    uint64_t from = len ? rng() % (len + 1) : 0;
    // About one step in three replaces up to 19 bytes, capped at the end of the text; the others
    // have from == to and only insert.
    uint64_t to = std::min<uint64_t>(len, from + (rng() % 3 == 0 ? rng() % 20 : 0));
    f.replace(from, to, rng() % 4 == 0 ? std::string() : random_text(6));
    if (step % 250 == 0) {
      ASSERT_EQ(f.text(), f.model) << "step " << step;
      check_invariants(f.tree.root);
    }
  }
  ASSERT_EQ(f.text(), f.model);
  check_invariants(f.tree.root);
  check_piece_counts(f);
  // Comparison against the same text from other buffers, and against a one-byte change.
  std::atomic<bool> cancel{false};
  // Holds the same bytes as one fresh Original text, so the comparison has to line up two quite
  // different divisions into pieces.
  TextFixture same(f.model);
  EXPECT_TRUE(*PieceTree::same_text(f.tree, same.tree, cancel));
  std::string changed = f.model;
  // Flipping one bit keeps the length, so the difference can be found only by comparing bytes. It
  // is checked in both argument orders.
  changed[changed.size() / 2] ^= 1;
  TextFixture other(changed);
  EXPECT_FALSE(*PieceTree::same_text(f.tree, other.tree, cancel));
  EXPECT_FALSE(*PieceTree::same_text(other.tree, f.tree, cancel));
  // Cut pieces lose their counts, so after random edits the total may be unknown; it is compared
  // only when the root has one.
  if (f.tree.root->line_breaks_known) {
    EXPECT_EQ(f.tree.root->line_breaks, static_cast<uint64_t>(std::count(f.model.begin(), f.model.end(), '\n')));
  }
}

TEST(PieceTreeProperty, InsertionsAtPieceEdgesKeepExactLineBreakCounts) {
  std::mt19937_64 rng(7);
  TextFixture f;
  std::vector<uint64_t> edges = {0};  // offsets between whole pieces
  for (int step = 0; step < 2000; ++step) {
    std::string text;
    for (size_t n = 1 + rng() % 6; n > 0; --n) text += (rng() % 3 == 0) ? "\n" : "x";
    // Insertions go only between whole pieces, so no piece is ever cut and every count stays
    // known.
    const uint64_t at = edges[rng() % edges.size()];
    f.replace(at, at, text);
    // An edge equal to at stays in front of the new text; only later ones shift. From {0},
    // inserting 3 bytes at 0 gives {0, 3}, and then 2 bytes at 0 gives {0, 5, 2}.
    for (auto& e : edges) {
      if (e > at) e += text.size();
    }
    edges.push_back(at + text.size());
  }
  // Each step inserts at least one byte, so the root is not null here.
  ASSERT_TRUE(f.tree.root->line_breaks_known);
  EXPECT_EQ(f.tree.root->line_breaks, static_cast<uint64_t>(std::count(f.model.begin(), f.model.end(), '\n')));
  EXPECT_EQ(f.text(), f.model);
}

TEST(PieceTreeProperty, DepthStaysLogarithmic) {
  // Many single-byte edits at random places, structure only (no bytes are read).
  std::mt19937_64 rng(3);
  NodeRef root = piece_tree::new_root(1'000'000);
  for (uint64_t i = 0; i < 20000; ++i) {
    const uint64_t len = root->length;
    const uint64_t at = rng() % (len + 1);
    // Even steps insert one byte, odd steps replace one, or append when at is the end. Each can
    // cut a piece and add nodes, which is what puts the balance to the test.
    auto r = piece_tree::replace_range(root, at, std::min(len, at + (i % 2)), added_piece(i, 1, 0));
    ASSERT_TRUE(r.ok());
    root = *r;
  }
  // Count nodes and sum depths.
  uint64_t nodes = 0, depth_sum = 0;
  // Counts the root as depth 1, as check_invariants does, so the average and the maximum use the
  // same scale.
  std::function<void(const NodeRef&, int)> walk = [&](const NodeRef& n, int d) {
    if (!n) return;
    ++nodes;
    depth_sum += d;
    walk(n->left, d + 1);
    walk(n->right, d + 1);
  };
  walk(root, 1);
  // Also verifies the length and line break sums of every node in the grown tree.
  const int max_depth = check_invariants(root);
  const double lg = std::log2(static_cast<double>(nodes));
  EXPECT_LT(static_cast<double>(depth_sum) / nodes, 3.0 * lg);  // random treap: about 1.39 lg n
  // The deepest path gets twice the margin of the average, since a few long paths are normal in a
  // tree balanced by random priorities.
  EXPECT_LT(max_depth, 6.0 * lg);
}

}  // namespace
}  // namespace kova::text_document

namespace kova::text_document {
namespace {

TEST(PieceTreeSnapshots, ReadersOfASnapshotSeeItUnchangedWhileTheTextIsEdited) {
  TextFixture f(std::string(20000, 'o'));
  f.replace(100, 200, "first edit\n");
  // Copies the tree value with its current root. Later edits put a new root into f.tree, and this
  // copy goes on naming the old one.
  const PieceTree snapshot = f.tree;
  const std::string expected = f.model;
  std::atomic<bool> stop{false};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      // Readers take no lock. They touch only snapshot, expected and the two atomics, never f,
      // which the main thread keeps changing.
      while (!stop.load()) {
        auto r = chunk_reader::read_range(snapshot, 0, snapshot.length());
        if (!r.ok() || *r != expected) ++mismatches;
      }
    });
  }
  std::mt19937_64 rng(8);
  for (int i = 0; i < 400; ++i) {
    const uint64_t at = rng() % (f.model.size() + 1);
    f.replace(at, std::min<uint64_t>(f.model.size(), at + rng() % 5), "edit");
  }
  // The order matters: stop ends the loops, join waits for reads still running, and only then is
  // the mismatch count final.
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(f.text(), f.model);
  // A reader that started late may have seen stop already set and read nothing, so the snapshot is
  // read once more after all the edits.
  EXPECT_EQ(*chunk_reader::read_range(snapshot, 0, snapshot.length()), expected);
}

}  // namespace
}  // namespace kova::text_document
