// How the store keeps a block: the `blocks` row holds its id and byte range in
// columns, and its payload is a JSON array of the other fields by position, so
// that a real document's store stays smaller than its text. Statements read
// members by position: kind $[0], mode $[1], semanticComplete $[2], sourceHash $[3].
//
//   [kind, mode, semanticComplete, sourceHash|null, version, contentVersion, fromLine, toLine,
//    layoutUnits, enhancementObjects, enhancements, metricsComplete,
//    headings, references, definitions, footnotes]
//
// Booleans are 0 or 1; enhancements is the array of its seven counts in record order; a heading
// is [level, text, title, byte, line], a definition [label, href, title], a footnote
// [label, fromByte, toByte, definition]. Empty lists at the end are left out.
//
//   std::string payload = encode_block_payload(block);
//   auto back = decode_block_payload(payload, id, from_byte, to_byte);  // == block
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/structure.h"
#include "structure_index/db.h"

namespace kova::structure_index {

std::string encode_block_payload(const records::Block& block);
Result<records::Block> decode_block_payload(std::string_view payload, std::string id, uint64_t from_byte,
                                            uint64_t to_byte);

// The enhancement counts as the `geometry` row keeps them: the array of the seven counts.
std::string encode_enhancements(const records::Enhancements& e);
Result<records::Enhancements> decode_enhancements(std::string_view text);

}  // namespace kova::structure_index
