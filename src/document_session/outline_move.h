// Moving a heading's section (the heading with everything up to the next heading of the same
// or a higher rank) before, inside or after another heading, as one undoable change. The move
// is worked out from the structure index at the revision the user looked at, outside the
// document lock, and applied only when the document is still at that revision. Heading levels
// inside the section shift so that it fits its new place; a repeated request with the same
// operation identity returns the first result.
//
//   auto r = outline_move::move_section(svc, owner, {sel, identity, "b", "a", "op-1", SectionPlacement::Inside});
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "document_session/structure_calls.h"

namespace kova::outline_move {

using markdown_session::MarkdownSessionService;
using markdown_session::StructureIdentity;
using records::MarkdownSelection;
using records::Piece;
using records::TreeEdit;
using text_document::PieceTree;
using text_document::Result;
using text_document::SessionError;

enum class SectionPlacement : uint8_t { Before, Inside, After };

struct SectionMoveRequest {
  std::optional<MarkdownSelection> selection;
  StructureIdentity identity;
  std::string source;  // heading ids (the index's anchors)
  std::string target;
  std::string operation;
  SectionPlacement placement = SectionPlacement::Before;
};

struct SectionMoveResult {
  markdown_session::DocumentStatus status;
  uint64_t heading_offset = 0;  // the moved heading in the new text
};

Result<SectionMoveResult> move_section(MarkdownSessionService& svc, std::string_view owner,
                                       const SectionMoveRequest& request);

// ---- building blocks ----

struct HeadingSection {
  uint64_t from = 0;
  uint64_t to = 0;
  uint8_t level = 0;
};
// [from, to) of the current text replaced by `text`.
struct HeadingEdit {
  uint64_t from = 0;
  uint64_t to = 0;
  std::string text;
  bool operator==(const HeadingEdit&) const = default;
};
struct HeadingLine {
  std::string text;   // without its line break
  uint64_t next = 0;  // where the next line starts
};

inline constexpr uint64_t kMoveWorkBudget = 8388608;
inline constexpr uint64_t kHeadingLineBudget = 32768;

Result<HeadingSection> read_heading(MarkdownSessionService& svc, std::string_view owner,
                                    const StructureIdentity& identity, const std::string& heading_id);
// The boundary is the end of the text or the first byte of a completely parsed block.
Result<void> check_boundary(MarkdownSessionService& svc, std::string_view owner, const StructureIdentity& identity,
                            uint64_t boundary, uint64_t text_length);
Result<unsigned char> read_byte_at(const PieceTree& text, uint64_t at);
Result<HeadingLine> read_heading_line(const PieceTree& text, uint64_t at);
// The edits that turn the heading at `at` from level `from` into level `to` (ATX or Setext).
Result<std::vector<HeadingEdit>> relevel_heading(const PieceTree& text, uint64_t at, uint8_t from, uint8_t to);
// Appends the pieces covering [from, to), 40 units of work each.
Result<void> section_bounds(const text_document::NodeRef& root, uint64_t from, uint64_t to, std::vector<Piece>& out,
                            uint64_t& work);
// Replaces [from, to) of the scratch text by `pieces`, recording the edit and (in front) its
// inverse.
Result<void> build_move_edits(PieceTree& scratch, std::vector<TreeEdit>& edits, std::vector<TreeEdit>& inverse,
                              uint64_t from, uint64_t to, const std::vector<Piece>& pieces, uint64_t& work);

}  // namespace kova::outline_move
