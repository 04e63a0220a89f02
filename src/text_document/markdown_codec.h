// Documents are edited as UTF-8 while the file keeps the encoding it was found in:
// detection, decoding to UTF-8 with a source map, mapping text offsets back to source
// offsets, and encoding UTF-8 back into the source encoding. Every operation streams.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "records/source_map.h"
#include "text_document/chunk_reader.h"
#include "text_document/session_error.h"

namespace kova::text_document {

using records::MarkdownSourceMap;
using records::SourceCheckpoint;
using records::SourceEncoding;

// Where encoded bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual Result<void> write(std::string_view bytes) = 0;
};

class StringSink : public ByteSink {
 public:
  Result<void> write(std::string_view bytes) override {
    out.append(bytes);
    return {};
  }
  std::string out;
};

// Digest of the bytes written into it.
class Sha256Sink : public ByteSink {
 public:
  Sha256Sink();
  ~Sha256Sink() override;
  Sha256Sink(const Sha256Sink&) = delete;
  Sha256Sink& operator=(const Sha256Sink&) = delete;
  Result<void> write(std::string_view bytes) override;
  std::array<uint8_t, 32> finish();

 private:
  EVP_MD_CTX* ctx_;
};

}  // namespace kova::text_document

namespace kova::markdown_codec {

using text_document::ByteReader;
using text_document::ByteSink;
using text_document::MarkdownSourceMap;
using text_document::Result;
using text_document::SourceEncoding;

// Decoded text grows by at least this much between two checkpoints.
inline constexpr uint64_t kCheckpointInterval = 16384;

// The byte-order mark of an encoding (empty for "utf-8" and "gbk").
std::string_view bom_bytes(SourceEncoding e);

// From the byte-order mark, else UTF-8, else GBK; then decode_to_utf8 with it.
Result<MarkdownSourceMap> detect_encoding(const std::filesystem::path& source,
                                          const std::filesystem::path& decoded);

// UTF-8 sources are only validated (the decoded path is not touched); UTF-16 and GBK
// sources are transcoded into the decoded path, created or truncated.
Result<MarkdownSourceMap> decode_to_utf8(const std::filesystem::path& source,
                                         const std::filesystem::path& decoded, SourceEncoding encoding);

// Checks the bytes [from, to) of an open file as strict UTF-8, in up to `parts` pieces read side
// by side, each cut at a character's first byte: the verdict is that of one pass over the range.
Result<void> check_utf8_range(int fd, uint64_t from, uint64_t to, unsigned parts);

// Encodes the UTF-8 text from the reader (no byte-order mark). A null sink only checks.
Result<void> encode_for_write(ByteReader& reader, ByteSink* sink, SourceEncoding encoding);

}  // namespace kova::markdown_codec

namespace kova::source_map {

// The byte offset in the source file (mark included, open as `source`) of a decoded-text
// offset.
text_document::Result<uint64_t> to_source_offset(const records::MarkdownSourceMap& map, int source,
                                                 uint64_t offset);

}  // namespace kova::source_map
