// A reading position remembered as a line number (by the earlier generation of records) turned
// into a byte offset of an open document's current text.
#pragma once

#include <atomic>

#include "document_session/service.h"

namespace kova::legacy {

// The first byte of line `line` (counted from 1; CR, LF and CR LF each end one line), or the
// text's length when the text ends first. Streams a snapshot taken under the document's lock.
text_document::Result<uint64_t> restore_read_position(markdown_session::MarkdownSessionService& svc,
                                                      std::string_view owner, const std::string& document_id,
                                                      uint64_t line, const std::atomic<bool>& cancel);

}  // namespace kova::legacy
