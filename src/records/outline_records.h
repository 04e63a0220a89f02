// Outline page records: one page of an outline view as the structure index answers it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/api.h"

namespace kova::records {

struct OutlineHeading {
  uint64_t position = 0;
  std::string block_id;
  uint64_t block_heading_index = 0;
  uint64_t byte = 0;
  uint64_t to_byte = 0;
  uint64_t line = 0;
  uint8_t level = 0;
  std::string title;
  bool collapsed = false;
  bool has_children = false;
  bool operator==(const OutlineHeading&) const = default;
};

struct Page {
  std::string view_id;
  uint64_t view_generation = 0;
  uint64_t visible_count = 0;
  bool projection_complete = false;
  uint64_t from_index = 0;
  std::optional<bool> has_collapsed;   // not known when absent
  std::optional<bool> has_expandable;  // not known when absent
  std::vector<OutlineHeading> rows;
  bool operator==(const Page&) const = default;
};

}  // namespace kova::records

KOVA_RECORD_READ_API(kova::records::OutlineHeading);
KOVA_RECORD_READ_API(kova::records::Page);
KOVA_RECORD_WRITE_API(kova::records::Page);
