// The text of a document as a persistent treap of pieces over two immutable buffers:
// the Original buffer (the text as opened) and the append-only added store.
//
// No operation changes a node. An edit builds new nodes along the paths it touches and
// shares every other subtree, so any older tree (a snapshot, the saved baseline) stays
// valid while someone holds it, and a failed edit leaves its input untouched.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "records/piece.h"
#include "text_document/session_error.h"

namespace kova::text_document {

using records::Piece;
using records::PieceBuffer;
using records::PieceSource;
using records::TreeEdit;

class SegmentedDocument;
class AddedStore;

struct PieceNode;
using NodeRef = std::shared_ptr<const PieceNode>;

// Immutable; shared by every tree that contains it.
struct PieceNode {
  Piece piece;
  bool line_breaks_known = true;  // every piece of this subtree has a count
  uint64_t line_breaks = 0;       // their sum; meaningless when not known
  NodeRef left;
  NodeRef right;
  uint64_t priority = 0;  // heap key: never greater than a child's
  uint64_t length = 0;    // bytes of this subtree
};

// One piece as seen through a byte range: bytes offset + skip .. offset + skip + take.
struct PieceSlice {
  Piece piece;
  uint64_t skip = 0;
  uint64_t take = 0;

  bool operator==(const PieceSlice&) const = default;
};

// A position-table entry for PieceTree::locate; tables are sorted by (buffer, buffer_offset).
struct PieceSpan {
  PieceBuffer buffer = PieceBuffer::Original;
  uint64_t buffer_offset = 0;
  uint64_t length = 0;
  uint64_t position = 0;
};

// A window of text widened to character boundaries. The session adds the inline templates
// that overlap it to make its source window.
struct WindowText {
  std::string document_id;
  std::string text;
  uint64_t revision = 0;
  uint64_t from = 0;
  uint64_t to = 0;
};

// Selection ends as (anchor, head).
using SelectionEnds = std::pair<uint64_t, uint64_t>;

// Copying a tree copies four references.
struct PieceTree {
  std::shared_ptr<SegmentedDocument> original;
  std::shared_ptr<AddedStore> added;
  uint64_t revision = 0;
  NodeRef root;

  uint64_t length() const;

  static NodeRef node_new(Piece piece, NodeRef left, NodeRef right, uint64_t priority);
  // (first k bytes, the rest).
  static Result<std::pair<NodeRef, NodeRef>> split_at(const NodeRef& root, uint64_t k);
  static Result<NodeRef> apply_edits(const NodeRef& root, const std::vector<TreeEdit>& edits);
  // Unchecked: the caller passes a range inside the text.
  static std::vector<PieceSlice> collect_slices(const NodeRef& root, uint64_t from, uint64_t to);
  static Result<std::vector<Piece>> pieces_in_range(const NodeRef& root, uint64_t from, uint64_t to);
  static std::optional<uint64_t> locate(std::span<const PieceSpan> table, const NodeRef& root,
                                        uint64_t offset);
  // The position table of a text for locate: none when it has more than `max_pieces` pieces or
  // two of them share buffer bytes (a byte would map to two positions).
  static std::optional<std::vector<PieceSpan>> piece_list(const NodeRef& root, std::size_t max_pieces);

  Result<bool> is_boundary(uint64_t k) const;
  // Like is_boundary, but offset 0 always counts as a cut (for callers that split text).
  Result<bool> is_valid_cut(uint64_t k) const;
  Result<void> check_selection(const std::optional<SelectionEnds>& selection) const;
  static Result<bool> same_text(const PieceTree& a, const PieceTree& b, const std::atomic<bool>& cancel);
};

}  // namespace kova::text_document

namespace kova::persistent_treap {
// Concatenation: every byte of a before every byte of b; ties of priority keep a on top.
text_document::NodeRef merge(const text_document::NodeRef& a, const text_document::NodeRef& b);
}  // namespace kova::persistent_treap

namespace kova::piece_tree {

using text_document::NodeRef;
using text_document::Piece;
using text_document::PieceSlice;
using text_document::PieceTree;
using text_document::Result;

// The SplitMix64 output function applied to n + 0x9E3779B97F4A7C15.
uint64_t mix_priority(uint64_t n);
// Draws the next value of the process-wide priority counter (first value 1) and mixes it.
uint64_t fresh_priority();

// One Original piece 0..length, or no root for an empty text.
NodeRef new_root(uint64_t length);
Result<NodeRef> replace_range(const NodeRef& root, uint64_t from, uint64_t to,
                              const std::optional<Piece>& piece);
Result<std::vector<PieceSlice>> collect_range(const NodeRef& root, uint64_t from, uint64_t to);

// At most 1 MiB of text, widened to character and CR LF boundaries and checked as UTF-8.
Result<text_document::WindowText> read_window_text(std::string document_id, const PieceTree& tree,
                                                   uint64_t from, uint64_t to);

}  // namespace kova::piece_tree
