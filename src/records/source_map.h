// How a document's UTF-8 text maps back to the bytes of its source file.
#pragma once

#include <cstdint>
#include <string_view>
#include <optional>
#include <vector>

namespace kova::records {

enum class SourceEncoding : uint8_t { Utf8 = 0, Utf8Bom = 1, Utf16LeBom = 2, Utf16BeBom = 3, Gbk = 4 };

// The stored names: "utf-8", "utf-8-bom", "utf-16le-bom", "utf-16be-bom", "gbk".
std::string_view encoding_name(SourceEncoding e);
std::optional<SourceEncoding> encoding_from_name(std::string_view name);
uint64_t bom_length(SourceEncoding e);

struct SourceCheckpoint {
  uint64_t utf8 = 0;  // offset in the decoded text
  uint64_t raw = 0;   // byte offset in the source file, byte-order mark included

  bool operator==(const SourceCheckpoint&) const = default;
};

struct MarkdownSourceMap {
  SourceEncoding encoding = SourceEncoding::Utf8;
  uint64_t bom_len = 0;
  uint64_t utf8_len = 0;
  std::vector<SourceCheckpoint> checkpoints;

  bool operator==(const MarkdownSourceMap&) const = default;
};

}  // namespace kova::records
