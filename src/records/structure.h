// Structure payload records: what the structure parser produces, the structure
// index stores as compact JSON, and the editor reads back.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/api.h"

namespace kova::records {

// Counts of items with enhanced rendering in one block.
struct Enhancements {
  uint64_t inline_code = 0;
  uint64_t inline_math = 0;
  uint64_t images = 0;
  uint64_t code_blocks = 0;
  uint64_t diagrams = 0;
  uint64_t block_math = 0;
  uint64_t html_details = 0;

  uint64_t total() const {
    return inline_code + inline_math + images + code_blocks + diagrams + block_math + html_details;
  }
  bool operator==(const Enhancements&) const = default;
};

struct Heading {
  uint8_t level = 0;
  std::string text;
  std::string title;
  uint64_t byte = 0;
  uint64_t line = 0;
  bool operator==(const Heading&) const = default;
};

struct Footnote {
  std::string label;
  uint64_t from_byte = 0;
  uint64_t to_byte = 0;
  bool definition = false;
  bool operator==(const Footnote&) const = default;
};

// A link reference definition; also stored alone as a definition row payload.
struct Reference {
  std::string href;
  std::string title;
  bool operator==(const Reference&) const = default;
};

struct Block {
  std::string id;
  uint64_t version = 0;
  uint64_t content_version = 0;
  uint64_t from_byte = 0;
  uint64_t to_byte = 0;
  uint64_t from_line = 0;
  uint64_t to_line = 0;
  std::string kind;  // "paragraph_open", "toc_block", ...
  std::string mode;  // "semantic" or "raw"
  uint64_t layout_units = 0;
  uint64_t enhancement_objects = 0;
  Enhancements enhancements;
  bool metrics_complete = false;
  bool semantic_complete = false;
  std::vector<Heading> headings;
  std::vector<std::string> references;
  std::map<std::string, Reference> definitions;
  std::optional<uint32_t> source_hash;
  std::vector<Footnote> footnotes;
  bool operator==(const Block&) const = default;
};

// The nine fields of a block the editor needs to place it; only read.
struct BlockSummary {
  std::string id;
  uint64_t from_byte = 0;
  uint64_t to_byte = 0;
  uint64_t from_line = 0;
  uint64_t to_line = 0;
  std::string mode;
  std::string kind;
  bool semantic_complete = false;
  uint64_t layout_units = 0;
  bool operator==(const BlockSummary&) const = default;
};

// The length of to_json(block), counted without writing it: a page of blocks is budgeted by
// its blocks' texts but seldom needs them.
std::size_t compact_json_size(const Block& block);

namespace session_window {
// The six keys of a block item that the structure window builder reads.
struct Block {
  uint64_t from_byte = 0;
  uint64_t to_byte = 0;
  std::string mode;
  std::string kind;
  bool semantic_complete = false;
  std::vector<std::string> references;
  bool operator==(const Block&) const = default;
};
}  // namespace session_window

// Where the floating outline panel was left (inside the setting outlinePanelPosition).
struct SavedOutlinePosition {
  float left = 0;
  float top = 0;
  std::optional<float> right;
  bool operator==(const SavedOutlinePosition&) const = default;
};

// One range of a table-of-contents baseline.
struct Range {
  uint64_t from = 0;
  uint64_t to = 0;
  std::string text;
  uint64_t block_from = 0;
  uint64_t block_to = 0;
  bool operator==(const Range&) const = default;
};

// The table-of-contents baseline of one document.
struct Baseline {
  std::vector<uint8_t> signature;  // written as 32 bytes of a SHA-256 digest; any length reads
  std::vector<Range> ranges;
  bool complete = false;
  bool operator==(const Baseline&) const = default;
};

}  // namespace kova::records

KOVA_RECORD_READ_API(kova::records::Block);
KOVA_RECORD_WRITE_API(kova::records::Block);
KOVA_RECORD_READ_API(kova::records::Enhancements);
KOVA_RECORD_WRITE_API(kova::records::Enhancements);
KOVA_RECORD_READ_API(kova::records::Reference);
KOVA_RECORD_WRITE_API(kova::records::Reference);
KOVA_RECORD_READ_API(kova::records::Heading);
KOVA_RECORD_READ_API(kova::records::Footnote);
KOVA_RECORD_READ_API(kova::records::BlockSummary);
KOVA_RECORD_WRITE_API(kova::records::BlockSummary);
KOVA_RECORD_READ_API(kova::records::session_window::Block);
KOVA_RECORD_READ_API(std::vector<kova::records::session_window::Block>);
KOVA_RECORD_READ_API(kova::records::SavedOutlinePosition);
KOVA_RECORD_WRITE_API(kova::records::SavedOutlinePosition);
KOVA_RECORD_READ_API(kova::records::Baseline);
KOVA_RECORD_WRITE_API(kova::records::Baseline);
