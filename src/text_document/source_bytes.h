// The bytes a save writes: the byte-order mark, original text copied back from the source
// file's bytes ("raw") exactly as they were, and only inserted text encoded.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

#include "records/source_map.h"
#include "text_document/markdown_codec.h"
#include "text_document/piece_tree.h"

namespace kova::markdown_session {

using text_document::ByteSink;
using text_document::PieceTree;
using text_document::Result;

// The original bytes come from the file the tree's Original buffer was decoded from
// (`SegmentedDocument::source`), by descriptor: the recovery folder may be gone meanwhile.
Result<void> write_source_bytes(const PieceTree& tree, const records::MarkdownSourceMap& map, ByteSink& sink);

// Feeds exactly the bytes write_source_bytes would write into the hasher.
Result<void> source_digest(const PieceTree& tree, const records::MarkdownSourceMap& map,
                           text_document::Sha256Sink& hasher);

}  // namespace kova::markdown_session
