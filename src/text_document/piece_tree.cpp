/*
 * Holds a document's text as a treap of pieces in text order, each piece a byte range of the
 * original or the added buffer. An edit splits the tree at both ends of its range and merges the
 * parts around the new piece; nodes along the cut are rebuilt and the rest are shared, so an
 * earlier root still describes its own text. Reads find pieces by subtree lengths, and
 * chunk_reader fetches the bytes where characters or line ends matter. Comparison and offset
 * lookup rely on pieces naming the same buffer bytes, which avoids reading text.
 */
#include "text_document/piece_tree.h"

#include <algorithm>

#include "text_document/chunk_reader.h"
#include "text_document/utf8_check.h"

namespace kova::text_document {

namespace {

inline uint64_t len_of(const NodeRef& n) { return n ? n->length : 0; }

NodeRef leaf(const Piece& piece, uint64_t priority) {
  return PieceTree::node_new(piece, nullptr, nullptr, priority);
}

// The split proper; the caller has checked 0 <= k <= length.
std::pair<NodeRef, NodeRef> split_node(const NodeRef& n, uint64_t k) {
  if (!n) return {nullptr, nullptr};
  // c is the length before this piece and d the length of the piece. k lies in the left subtree,
  // in the right one, on an edge of the piece, or inside it.
  const uint64_t c = len_of(n->left);
  const uint64_t d = n->piece.source.length;
  if (n->left && k < c) {
    auto [l, r] = split_node(n->left, k);
    // The node keeps its priority: its subtree only lost nodes, so heap order still holds.
    return {std::move(l), PieceTree::node_new(n->piece, std::move(r), n->right, n->priority)};
  }
  if (k > c + d) {
    auto [l, r] = split_node(n->right, k - c - d);
    return {PieceTree::node_new(n->piece, n->left, std::move(l), n->priority), std::move(r)};
  }
  // A cut on an edge keeps the piece whole, and with it its line-break count.
  if (k == c) return {n->left, PieceTree::node_new(n->piece, nullptr, n->right, n->priority)};
  if (k == c + d) return {PieceTree::node_new(n->piece, n->left, nullptr, n->priority), n->right};
  // Example: c = 10, d = 5, k = 12 gives j = 2, so the halves take 2 and 3 bytes of the same
  // buffer. How the line breaks divide isn't known without reading, so both counts are dropped.
  const uint64_t j = k - c;
  Piece p1{{n->piece.source.buffer, n->piece.source.offset, j}, std::nullopt};
  Piece p2{{n->piece.source.buffer, n->piece.source.offset + j, d - j}, std::nullopt};
  NodeRef l1 = leaf(p1, piece_tree::fresh_priority());
  NodeRef l2 = leaf(p2, piece_tree::fresh_priority());
  // The halves have fresh priorities that may belong anywhere in the heap, so they go in through
  // merge and not directly as children.
  return {persistent_treap::merge(n->left, l1), persistent_treap::merge(l2, n->right)};
}

void collect(const NodeRef& n, uint64_t start, uint64_t from, uint64_t to, std::vector<PieceSlice>& out) {
  // Iterative along right spines, recursive into left subtrees: depth stays logarithmic.
  const PieceNode* node = n.get();
  while (node) {
    if (from >= start + node->length) return;  // the whole subtree ends at or before from
    if (start >= to) return;                   // ...or starts at or after to
    const uint64_t c = len_of(node->left);
    if (node->left) collect(node->left, start, from, to, out);
    const uint64_t s = start + c;
    const uint64_t e = s + node->piece.source.length;
    if (s < to && from < e) {
      // skip and take are relative to the piece: for 12..20 and a piece at 10..15, skip is 2 and
      // take is 3. An empty range strictly inside a piece yields a slice with take 0.
      const uint64_t lo = std::max(from, s);
      out.push_back(PieceSlice{node->piece, lo - s, std::min(e, to) - lo});
    }
    // The right subtree's text begins where this piece ends.
    start = e;
    node = node->right.get();
  }
}

// The node whose piece holds byte b, with the text offset where that piece starts.
const PieceNode* find_piece(const NodeRef& root, uint64_t b, uint64_t* piece_start) {
  const PieceNode* n = root.get();
  uint64_t base = 0;
  while (n) {
    const uint64_t c = len_of(n->left);
    if (n->left && b < c) {
      n = n->left.get();
      continue;
    }
    const uint64_t e = c + n->piece.source.length;
    if (b < e) {
      *piece_start = base + c;
      return n;
    }
    // b becomes relative to the right subtree while base grows by the same amount, so base + b
    // stays the offset asked for. An offset at or past the end runs off the tree and gives null.
    b -= e;
    base += e;
    n = n->right.get();
  }
  return nullptr;
}

// Walks the pieces of a tree in text order; the stack holds the path, so a whole walk costs
// one visit per node instead of one descent per piece.
class PieceCursor {
 public:
  // Holds raw pointers, so the tree must outlive the cursor.
  explicit PieceCursor(const NodeRef& root) { descend(root.get()); }
  const PieceNode* node() const { return stack_.empty() ? nullptr : stack_.back(); }
  uint64_t start() const { return start_; }
  // Like next(), this needs a current node; check node() first.
  uint64_t end() const { return start_ + stack_.back()->piece.source.length; }
  void next() {
    const PieceNode* n = stack_.back();
    stack_.pop_back();
    start_ += n->piece.source.length;
    // Everything left of n has been visited, so the next piece is the leftmost one in its right
    // subtree or, if that is empty, the ancestor now on top of the stack.
    descend(n->right.get());
  }

 private:
  void descend(const PieceNode* n) {
    for (; n; n = n->left.get()) stack_.push_back(n);
  }
  std::vector<const PieceNode*> stack_;
  uint64_t start_ = 0;
};

bool buffers_same(const PieceTree& a, const PieceTree& b, PieceBuffer buf) {
  // Two absent buffers don't count as the same, which sends same_text to the byte comparison.
  return buf == PieceBuffer::Original ? (a.original && a.original == b.original)
                                      : (a.added && a.added == b.added);
}

}  // namespace

uint64_t PieceTree::length() const { return len_of(root); }

NodeRef PieceTree::node_new(Piece piece, NodeRef left, NodeRef right, uint64_t priority) {
  auto n = std::make_shared<PieceNode>();
  // The totals must be computed before the moves below empty piece, left and right.
  n->length = len_of(left) + piece.source.length + len_of(right);
  n->line_breaks_known = (!left || left->line_breaks_known) && piece.line_breaks.has_value() &&
                         (!right || right->line_breaks_known);
  // An unknown count adds 0, so the sum means something only while line_breaks_known is true.
  n->line_breaks = (left ? left->line_breaks : 0) + piece.line_breaks.value_or(0) +
                   (right ? right->line_breaks : 0);
  n->piece = std::move(piece);
  n->left = std::move(left);
  n->right = std::move(right);
  n->priority = priority;
  return n;
}

Result<std::pair<NodeRef, NodeRef>> PieceTree::split_at(const NodeRef& root, uint64_t k) {
  const uint64_t len = len_of(root);
  // split_node relies on this bound.
  if (k > len) return SessionError::make("piece-tree-split-invalid", "Piece Tree 分割位置越界");
  // Cuts at either end share the whole tree instead of rebuilding an edge path.
  if (k == 0) return std::pair<NodeRef, NodeRef>{nullptr, root};
  if (k == len) return std::pair<NodeRef, NodeRef>{root, nullptr};
  return split_node(root, k);
}

// Each edit's range refers to the text left by the edits before it. Offsets taken from the
// starting text therefore fit only if the edits run from the back of the text to the front. On
// failure the caller's root is unchanged, as the work is done on new nodes.
Result<NodeRef> PieceTree::apply_edits(const NodeRef& root, const std::vector<TreeEdit>& edits) {
  NodeRef cur = root;
  for (const TreeEdit& e : edits) {
    if (e.pieces.size() >= 2) {
      auto r = piece_tree::replace_range(cur, e.from, e.to, std::nullopt);
      if (!r) return std::move(r).error();
      cur = std::move(*r);
      // Inserting backwards at one fixed offset leaves the pieces in order: for A, B, C the text
      // grows as C, BC, ABC.
      for (auto it = e.pieces.rbegin(); it != e.pieces.rend(); ++it) {
        auto r2 = piece_tree::replace_range(cur, e.from, e.from, *it);
        if (!r2) return std::move(r2).error();
        cur = std::move(*r2);
      }
    } else {
      std::optional<Piece> p;
      if (e.pieces.size() == 1) p = e.pieces.front();
      auto r = piece_tree::replace_range(cur, e.from, e.to, p);
      if (!r) return std::move(r).error();
      cur = std::move(*r);
    }
  }
  return cur;
}

// Doesn't check the range; piece_tree::collect_range does so first.
std::vector<PieceSlice> PieceTree::collect_slices(const NodeRef& root, uint64_t from, uint64_t to) {
  std::vector<PieceSlice> out;
  collect(root, 0, from, to, out);
  return out;
}

Result<std::vector<Piece>> PieceTree::pieces_in_range(const NodeRef& root, uint64_t from, uint64_t to) {
  auto slices = piece_tree::collect_range(root, from, to);
  if (!slices) return std::move(slices).error();
  std::vector<Piece> out;
  out.reserve(slices->size());
  for (const PieceSlice& s : *slices) {
    // Trimmed to the range and without a line-break count, which was for the whole piece.
    out.push_back(Piece{{s.piece.source.buffer, s.piece.source.offset + s.skip, s.take}, std::nullopt});
  }
  return out;
}

// Finds where the byte at offset in root's text stands in the text that table was made from. table
// must be sorted by buffer and buffer offset without overlaps, as piece_list returns it. Nothing
// is returned for an offset past the end or a byte the table doesn't hold.
std::optional<uint64_t> PieceTree::locate(std::span<const PieceSpan> table, const NodeRef& root,
                                          uint64_t offset) {
  uint64_t start = 0;
  const PieceNode* n = find_piece(root, offset, &start);
  if (!n || table.empty()) return std::nullopt;
  const PieceBuffer buf = n->piece.source.buffer;
  const uint64_t p = n->piece.source.offset + (offset - start);
  auto key_le = [&](const PieceSpan& s) {
    return s.buffer < buf || (s.buffer == buf && s.buffer_offset <= p);
  };
  // First entry whose key is greater; the one before it is the last not greater.
  auto it = std::partition_point(table.begin(), table.end(), key_le);
  if (it == table.begin()) return std::nullopt;
  const PieceSpan& s = *(it - 1);
  if (s.buffer != buf || p >= s.buffer_offset + s.length) return std::nullopt;
  // Example: an entry with buffer_offset 100, length 50 and position 7 puts buffer byte 120 at
  // text offset 27.
  return s.position + (p - s.buffer_offset);
}

std::optional<std::vector<PieceSpan>> PieceTree::piece_list(const NodeRef& root, std::size_t max_pieces) {
  std::vector<PieceSpan> out;
  for (PieceCursor c(root); c.node(); c.next()) {
    const PieceSource& p = c.node()->piece.source;
    if (p.length == 0) continue;
    // Gives up instead of returning part of the list, since a partial table would make present
    // bytes look absent.
    if (out.size() == max_pieces) return std::nullopt;
    out.push_back(PieceSpan{p.buffer, p.offset, p.length, c.start()});
  }
  // From text order to buffer order, which the binary search in locate needs; position keeps the
  // text offset.
  std::sort(out.begin(), out.end(), [](const PieceSpan& a, const PieceSpan& b) {
    return a.buffer != b.buffer ? a.buffer < b.buffer : a.buffer_offset < b.buffer_offset;
  });
  for (std::size_t i = 1; i < out.size(); ++i) {
    const PieceSpan& a = out[i - 1];
    // Two pieces showing the same buffer bytes would give those bytes two positions, so there is
    // no table then. Comparing neighbours is enough once the list is sorted.
    if (a.buffer == out[i].buffer && a.buffer_offset + a.length > out[i].buffer_offset) return std::nullopt;
  }
  return out;
}

// A boundary is a place that splits neither a UTF-8 character nor a CR LF pair. The end of the
// text counts without reading.
Result<bool> PieceTree::is_boundary(uint64_t k) const {
  const uint64_t len = length();
  if (len == 0) return k == 0;
  if (k == len) return true;
  if (k > len) return false;
  auto b = chunk_reader::byte_at(*this, k);
  if (!b) return std::move(b).error();
  if (!b->has_value()) return false;
  if (utf8::is_continuation(**b)) return false;
  if (k > 0 && **b == 0x0A) {
    auto p = chunk_reader::byte_at(*this, k - 1);
    if (!p) return std::move(p).error();
    if (p->has_value() && **p == 0x0D) return false;
  }
  return true;
}

Result<bool> PieceTree::is_valid_cut(uint64_t k) const {
  // Offset 0 passes unread, while is_boundary would look at the first byte.
  if (k == 0) return true;
  return is_boundary(k);
}

Result<void> PieceTree::check_selection(const std::optional<SelectionEnds>& selection) const {
  // No selection is valid. The two ends are tested separately, and their order isn't looked at.
  if (!selection) return {};
  for (uint64_t k : {selection->first, selection->second}) {
    auto b = is_boundary(k);
    if (!b) return std::move(b).error();
    if (!*b) return SessionError::make("invalid-selection", "选区不是完整字符边界");
  }
  return {};
}

// Moves a cursor through each tree and compares one stretch at a time, a stretch being the text
// both current pieces cover. Bytes are read only where the pieces point to different places.
Result<bool> PieceTree::same_text(const PieceTree& a, const PieceTree& b, const std::atomic<bool>& cancel) {
  const uint64_t len = a.length();
  if (len != b.length()) return false;
  if (len == 0) return true;
  const auto cancelled = [] { return SessionError::make("task-cancelled", "搜索替换任务已取消"); };
  // A tree and a copy of it hold the same pieces of the same buffers.
  if (a.root == b.root && a.original == b.original && a.added == b.added) {
    // A cancelled task gets the cancellation even where the answer is already known.
    if (cancel.load(std::memory_order_relaxed)) return cancelled();
    return true;
  }
  PieceCursor ca(a.root), cb(b.root);
  uint64_t pos = 0;
  while (pos < len) {
    if (cancel.load(std::memory_order_relaxed)) return cancelled();
    while (ca.node() && ca.end() <= pos) ca.next();
    while (cb.node() && cb.end() <= pos) cb.next();
    const PieceNode* na = ca.node();
    // The root's length promised text up to len, so running out of pieces earlier means a damaged
    // tree.
    if (!na) return SessionError::make("invalid-piece-tree", "正文片段缺失");
    const PieceNode* nb = cb.node();
    if (!nb) return SessionError::make("invalid-piece-tree", "保存点片段缺失");
    const uint64_t sa = ca.start(), sb = cb.start();
    const uint64_t ea = ca.end(), eb = cb.end();
    // The nearer piece end closes the stretch: at pos 12, with ends at 30 and 20, m is 20. Both
    // ends lie past pos, so the loop advances each time.
    const uint64_t m = pos + std::min(ea - pos, eb - pos);
    const auto& pa = na->piece.source;
    const auto& pb = nb->piece.source;
    // The same bytes of the same buffer object are equal without being read.
    const bool same_place = pa.buffer == pb.buffer && buffers_same(a, b, pa.buffer) &&
                            pa.offset + (pos - sa) == pb.offset + (pos - sb);
    if (!same_place) {
      constexpr uint64_t kChunk = 65536;
      // Reading in chunks bounds the memory used and lets a cancellation through during a long
      // piece.
      for (uint64_t c = pos; c < m; c += kChunk) {
        if (cancel.load(std::memory_order_relaxed)) return cancelled();
        const uint64_t n = std::min(kChunk, m - c);
        auto ra = chunk_reader::read_range(a, c, n);
        if (!ra) return std::move(ra).error();
        auto rb = chunk_reader::read_range(b, c, n);
        if (!rb) return std::move(rb).error();
        if (*ra != *rb) return false;
      }
    }
    pos = m;
  }
  return true;
}

}  // namespace kova::text_document

namespace kova::persistent_treap {

using text_document::NodeRef;
using text_document::PieceTree;

// All of a's text goes before b's. The smaller priority stays on top, and a wins a tie. Nodes
// along a's right edge and b's left edge are rebuilt; the other subtrees are shared.
NodeRef merge(const NodeRef& a, const NodeRef& b) {
  if (!a) return b;
  if (!b) return a;
  if (b->priority < a->priority) return PieceTree::node_new(b->piece, merge(a, b->left), b->right, b->priority);
  return PieceTree::node_new(a->piece, a->left, merge(a->right, b), a->priority);
}

}  // namespace kova::persistent_treap

namespace kova::piece_tree {

using text_document::SessionError;

namespace {
std::atomic<uint64_t> g_priority_counter{1};

std::string range_text(uint64_t from, uint64_t to, uint64_t len) {
  return std::to_string(from) + ".." + std::to_string(to) + ", len=" + std::to_string(len);
}
}  // namespace

// Scatters consecutive counter values. Used raw, they would rise steadily, and pieces appended one
// after another would hang in a single chain of right children. Each step is reversible in 64
// bits, so different inputs give different priorities.
uint64_t mix_priority(uint64_t n) {
  uint64_t z = n + 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Relaxed order is enough: threads need distinct numbers, not an order between them.
uint64_t fresh_priority() { return mix_priority(g_priority_counter.fetch_add(1, std::memory_order_relaxed)); }

NodeRef new_root(uint64_t length) {
  // Empty text is a null root, not a node of length 0.
  if (length == 0) return nullptr;
  return PieceTree::node_new(Piece{{text_document::PieceBuffer::Original, 0, length}, std::nullopt}, nullptr,
                             nullptr, fresh_priority());
}

Result<NodeRef> replace_range(const NodeRef& root, uint64_t from, uint64_t to, const std::optional<Piece>& piece) {
  const uint64_t len = root ? root->length : 0;
  if (to < from || to > len) {
    return SessionError::make("invalid-edit-range", "编辑范围越界：" + range_text(from, to, len));
  }
  auto ab = PieceTree::split_at(root, from);
  if (!ab) return std::move(ab).error();
  // The second cut counts from the start of the tail: replacing 4..9 cuts the tail at 5, and the
  // part before that cut is left out of the result.
  auto mc = PieceTree::split_at(ab->second, to - from);
  if (!mc) return std::move(mc).error();
  NodeRef mid;
  // Without a piece, or with an empty one, mid stays null and the call is a plain deletion.
  if (piece && piece->source.length != 0) mid = PieceTree::node_new(*piece, nullptr, nullptr, fresh_priority());
  return persistent_treap::merge(persistent_treap::merge(ab->first, mid), mc->second);
}

Result<std::vector<PieceSlice>> collect_range(const NodeRef& root, uint64_t from, uint64_t to) {
  const uint64_t len = root ? root->length : 0;
  if (to < from || to > len) {
    return SessionError::make("invalid-read-range", "Piece 读取范围越界：" + range_text(from, to, len));
  }
  return PieceTree::collect_slices(root, from, to);
}

Result<text_document::WindowText> read_window_text(std::string document_id, const PieceTree& tree, uint64_t from,
                                                   uint64_t to) {
  const uint64_t len = tree.length();
  // to < from is tested first so that the subtraction can't wrap. The limit applies to the range
  // asked for; the widening below may add a few bytes.
  if (to < from || to - from > 1048576 || to > len) {
    return SessionError::make("invalid-read-range", "正文窗口越界或超过 1 MiB");
  }
  auto byte = [&](uint64_t k) -> Result<int> {
    auto r = chunk_reader::read_range(tree, k, 1);
    if (!r) return std::move(r).error();
    // -1 stands for no byte. Cast to unsigned char it is 0xFF, which is no continuation byte, so
    // the loops stop there.
    if (r->empty()) return -1;
    return static_cast<unsigned char>((*r)[0]);
  };
  // Step back off continuation bytes and off the LF of a CR LF.
  while (from > 0 && from < len) {
    auto b = byte(from);
    if (!b) return std::move(b).error();
    bool back = utf8::is_continuation(static_cast<unsigned char>(*b));
    if (!back && *b == 0x0A) {
      auto p = byte(from - 1);
      if (!p) return std::move(p).error();
      back = *p == 0x0D;
    }
    if (!back) break;
    --from;
  }
  // The end moves outward by the same rule. With a euro sign in bytes 5 to 7, a window 6..7
  // becomes 5..8.
  while (to < len) {
    auto b = byte(to);
    if (!b) return std::move(b).error();
    bool forward = utf8::is_continuation(static_cast<unsigned char>(*b));
    if (!forward && to > 0 && *b == 0x0A) {
      auto p = byte(to - 1);
      if (!p) return std::move(p).error();
      forward = *p == 0x0D;
    }
    if (!forward) break;
    ++to;
  }
  auto text = chunk_reader::read_range(tree, from, to - from);
  if (!text) return std::move(text).error();
  // The window now begins and ends on whole characters, so a fault here lies in the stored text
  // and not in the cut.
  const utf8::Check c = utf8::check(text->data(), text->size());
  if (!c.ok()) return SessionError::make("invalid-working-source", utf8::describe(c));
  // from and to are the widened bounds, the ones that match the returned text.
  return text_document::WindowText{std::move(document_id), std::move(*text), tree.revision, from, to};
}

}  // namespace kova::piece_tree
