// Plain records of the document text: pieces of the two buffers and tree edits.
// Their JSON forms live with the other records of this folder.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kova::records {

// Which buffer a piece's bytes lie in.
enum class PieceBuffer : uint8_t { Original, Added };

struct PieceSource {
  PieceBuffer buffer = PieceBuffer::Original;
  uint64_t offset = 0;
  uint64_t length = 0;

  bool operator==(const PieceSource&) const = default;
};

struct Piece {
  PieceSource source;
  std::optional<uint64_t> line_breaks;  // count of 0x0A bytes; absent when not counted

  bool operator==(const Piece&) const = default;
};

// Replaces from..to (offsets in the text as it stands when applied) with pieces.
struct TreeEdit {
  uint64_t from = 0;
  uint64_t to = 0;
  std::vector<Piece> pieces;

  bool operator==(const TreeEdit&) const = default;
};

}  // namespace kova::records
