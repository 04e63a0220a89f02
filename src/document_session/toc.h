// Automatic tables of contents: the regions between a "<!-- toc -->" line and a "<!-- /toc -->"
// line are regenerated from the document's headings. The edits are computed for one revision
// and returned; the caller commits them. While the headings are those of the text as it was
// opened, every region gets its original text back, so a document whose headings changed and
// changed back is restored byte for byte and a document that was only opened is not rewritten.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "document_session/structure_calls.h"
#include "records/structure.h"
#include "text_document/markdown_codec.h"

namespace kova::toc {

using text_document::PieceTree;
using text_document::Result;
using text_document::SessionError;

struct Range {
  uint64_t from = 0;  // first byte of the opening marker's line
  uint64_t to = 0;    // end of the closing marker's line, line break excluded
  std::string text;
  uint64_t block_from = 0;
  uint64_t block_to = 0;
  bool operator==(const Range&) const = default;
};

struct TocEdit {
  std::string text;
  uint64_t start = 0;
  uint64_t end = 0;
  bool operator==(const TocEdit&) const = default;
};

inline constexpr uint64_t kMaxBudget = 32ULL << 20;

// The edits that bring every region of the identity's revision up to date, in text order.
Result<std::vector<TocEdit>> regenerate_toc(markdown_session::MarkdownSessionService& svc, std::string_view owner,
                                            const markdown_session::StructureIdentity& identity, uint64_t budget,
                                            const std::atomic<bool>& cancel);

// Whether the revision's text holds an opening marker at all. A text without one has no region
// to regenerate, which this answers from the text alone, without waiting for the structure index.
Result<bool> may_hold_toc(markdown_session::MarkdownSessionService& svc, std::string_view owner,
                          const std::string& document_id, uint64_t revision, const std::atomic<bool>& cancel);

// A backslash before \ ` * _ ~ ^ < > [ ] $ and before an '&' that starts a character reference.
std::string escape_heading_text(std::string_view text);
// The regions of one html or toc block of `text`.
Result<std::vector<Range>> find_toc_regions(const PieceTree& text, const records::Block& block, uint64_t budget);
SessionError incomplete_with_message(std::string_view message);
// Adds a tag byte, the length (u64 little-endian) and the bytes to a signature.
void digest_field(text_document::Sha256Sink& state, uint8_t tag, std::string_view bytes);

}  // namespace kova::toc
