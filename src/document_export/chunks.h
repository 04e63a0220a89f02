// Long documents are exported piece by piece: the body is cut between top-level blocks, at
// places where parsing each piece alone gives the same blocks as parsing the whole, so that no
// writer ever holds more than one piece's parse. A cut lies at the start of a line that follows
// a blank line, starts in its first column and cannot continue what came before (no list item,
// quote or table row), outside fenced code, display formulas, comments and raw HTML elements
// that may hold blank lines. A piece with no such place stays whole.
//
//   for (size_t at = 0; at < body.size();) {
//     const size_t end = document_export::next_chunk_end(body, at, kChunkBytes);
//     const std::string_view piece = body.substr(at, end - at);
//     write(std::string(piece) + document_export::footnote_stubs(piece, labels), piece.size());
//     at = end;
//   }
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace kova::document_export {

inline constexpr size_t kChunkBytes = 2097152;  // 2 MiB
// The pieces of the PDF and Word tree, which holds more per byte than the HTML writer's parse.
inline constexpr size_t kTreeChunkBytes = 524288;  // 512 KiB

// A paragraph longer than the stretch of the tree's pieces is cut at a line start once it
// holds this many bytes or lines, so a pasted log of any length is set in bounded stretches.
inline constexpr size_t kTreeStretchBytes = 65536;  // 64 KiB: within the layout's pieces per paragraph
inline constexpr size_t kStretchLines = 4096;
// A line longer than a stretch is cut after a space looked for over this many bytes past the
// stretch, else before a character that opens no block.
inline constexpr size_t kStretchSpaceWindow = 4096;

// The end of the piece that starts at `from`: the first cut at or past `from + target`, else
// the body's end. With a `stretch`, a plain paragraph is also cut before a line that starts
// with a letter once it has run `stretch` bytes or kStretchLines lines, and a line of it longer
// than `stretch` is cut inside itself about every `stretch` bytes.
size_t next_chunk_end(std::string_view body, size_t from, size_t target, size_t stretch = 0);

// Whether a piece ends outside fenced code, formulas, comments and held raw elements, so that a
// block written after it stands alone.
bool ends_between_blocks(std::string_view piece);

// A piece parsed alone knows only its own footnote definitions. For each reference "[^label]"
// of the piece whose label (normalised) is in `labels`, one stub definition to put after the
// piece, so the reference reads as one; the writers stop at the piece's end and never write
// the stubs. Empty when none is needed or the piece does not end between blocks.
std::string footnote_stubs(std::string_view piece, const std::set<std::string>& labels);

}  // namespace kova::document_export
