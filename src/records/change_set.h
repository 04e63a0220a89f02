// The structure change set of one generation and its budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "records/api.h"

namespace kova::records {

struct ChangeRange {
  uint64_t from_byte = 0;
  uint64_t to_byte = 0;
  bool operator==(const ChangeRange&) const = default;
};

struct ChangeMapping {
  uint64_t from_byte = 0;
  uint64_t to_byte = 0;
  int64_t byte_delta = 0;
  int64_t line_delta = 0;
  bool operator==(const ChangeMapping&) const = default;
};

struct ChangeReference {
  std::string name_space;  // "namespace"
  std::string key;
  bool operator==(const ChangeReference&) const = default;
};

// Entries allowed in each list, and bytes allowed for the three lists as text.
inline constexpr size_t kChangeEntryLimit = 256;
inline constexpr size_t kChangeBudgetBytes = 258048;

// The stored payload of structure_changes, keys in this order.
struct StructureChangeSet {
  uint64_t from_generation = 0;
  bool invalidate_all = false;
  std::vector<ChangeRange> ranges;
  std::vector<ChangeMapping> mappings;
  std::vector<ChangeReference> references;
  uint64_t reference_version = 0;
  bool outline_changed = false;

  // A set that outgrows the budget is not truncated: its lists are emptied
  // and it invalidates everything.
  void enforce_budget();
  bool operator==(const StructureChangeSet&) const = default;
};

// Byte length of "[ranges,mappings,references]" as compact JSON.
size_t change_lists_json_size(const StructureChangeSet& set);

}  // namespace kova::records

KOVA_RECORD_READ_API(kova::records::StructureChangeSet);
KOVA_RECORD_WRITE_API(kova::records::StructureChangeSet);
