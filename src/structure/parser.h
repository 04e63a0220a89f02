// The structure block parser: one fragment of a text becomes one `Block` with
// its extent, kind, content hash, layout units, enhancement counts, headings
// (with plain titles), footnotes, link references and definitions.
//
//   auto blocks = structure_index::parse_fragments(text, version, at_start, 0);
//   // offsets and lines are relative to `text`; the page scanner moves them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/structure.h"
#include "structure/fragments.h"

namespace kova::structure_index {

// Deeper `details` bodies are left unparsed.
inline constexpr uint64_t kMaxDetailsDepth = 100;
// The largest text parsed as a whole.
inline constexpr std::size_t kSemanticWindow = 32768;
inline constexpr std::string_view kFragmentTooLarge = "结构语义片段超过 32 KiB";

records::Block parse_page(std::string_view text, const StructureFragment& fragment, uint64_t version, uint64_t depth);
std::vector<records::Block> parse_fragments(std::string_view text, uint64_t version, bool at_document_start,
                                            uint64_t depth);
// parse_fragments over fragments already classified (those of `text`).
std::vector<records::Block> parse_classified(std::string_view text, std::vector<StructureFragment> fragments,
                                             uint64_t version, uint64_t depth);
// parse_fragments at depth 0 for a text of at most 32 KiB; the message otherwise.
std::variant<std::vector<records::Block>, std::string> parse_semantic_fragment(std::string_view text,
                                                                                 uint64_t version,
                                                                                 bool at_document_start);

// "native-block-N" from the process-wide block counter.
std::string next_block_id();
// FNV-1a over the UTF-16 code units of the text.
uint32_t source_hash(std::string_view text);
// The outline's plain-text form of a heading's content.
std::string heading_title(std::string_view text);
// A heading's content as written (its source): ATX markers or the setext underline removed.
std::string heading_text(std::string_view source, int level);

}  // namespace kova::structure_index
