/*
 * Finds a line's start by copying the document's tree inside a short access scope, then counting
 * line breaks chunk by chunk with a cancel check before each read.
 */
#include "document_session/read_position.h"

#include "text_document/chunk_reader.h"

namespace kova::legacy {

text_document::Result<uint64_t> restore_read_position(markdown_session::MarkdownSessionService& svc,
                                                      std::string_view owner, const std::string& document_id,
                                                      uint64_t line, const std::atomic<bool>& cancel) {
  constexpr uint64_t kChunk = 65536;
  text_document::PieceTree text;
  {
    auto access = markdown_session::access_document(svc, owner, document_id);
    if (!access) return std::move(access).error();
    text = access->doc().tree;
  }
  const uint64_t len = text.length();
  uint64_t current = 1;
  // Lives outside the chunk loop so that a CR LF pair split between two chunks still counts once.
  bool after_cr = false;  // the previous byte was a CR: an LF now belongs to its break
  for (uint64_t pos = 0; pos < len;) {
    if (cancel.load()) return text_document::SessionError::make("request-cancelled", "阅读位置恢复已取消");
    auto chunk = chunk_reader::read_range(text, pos, kChunk);
    if (!chunk) return std::move(chunk).error();
    // An empty chunk would leave `pos` unchanged and loop forever.
    if (chunk->empty()) break;
    for (size_t i = 0; i < chunk->size(); ++i) {
      const char c = (*chunk)[i];
      const bool joins = after_cr && c == '\n';
      if (!joins && current >= line) return pos + i;
      after_cr = c == '\r';
      if (!joins && (c == '\r' || c == '\n')) ++current;
    }
    pos += chunk->size();
  }
  return len;
}

}  // namespace kova::legacy
