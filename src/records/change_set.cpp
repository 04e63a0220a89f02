/*
 * Keeps a structure change set within its budget and maps it to JSON. The size is measured with
 * the engine's own writers, so renaming a key below also changes how many entries fit. The
 * descriptors apply no limit: a set must pass through enforce_budget() before it is written for
 * the budget to hold.
 */
#include "records/record_list.h"

namespace kova::records {

// Three empty lists give "[[],[],[]]", so the result is 10 at the least. The set's other members
// are not counted.
size_t change_lists_json_size(const StructureChangeSet& set) {
  engine::Sink k(false);
  k.begin_array();
  engine::write_from(k, set.ranges);
  engine::write_from(k, set.mappings);
  engine::write_from(k, set.references);
  k.end_array();
  return k.out.size();
}

void StructureChangeSet::enforce_budget() {
  // A set that already invalidates everything skips the measuring but still loses its lists.
  if (!invalidate_all) {
    // Counts first: an oversized list is refused without being written.
    bool over = ranges.size() > kChangeEntryLimit || mappings.size() > kChangeEntryLimit ||
                references.size() > kChangeEntryLimit;
    // Exactly 256 entries or 258048 bytes still pass. Few entries can be too large when reference
    // keys are long.
    if (!over) over = change_lists_json_size(*this) > kChangeBudgetBytes;
    if (!over) return;
  }
  // The generation, the reference version and the outline flag keep their values.
  invalidate_all = true;
  ranges.clear();
  mappings.clear();
  references.clear();
}

}  // namespace kova::records

using namespace kova::records;

KOVA_RECORD_DESC(ChangeRange, "struct ChangeRange",
                 field<&ChangeRange::from_byte>("fromByte"),
                 field<&ChangeRange::to_byte>("toByte"))

KOVA_RECORD_DESC(ChangeMapping, "struct ChangeMapping",
                 field<&ChangeMapping::from_byte>("fromByte"),
                 field<&ChangeMapping::to_byte>("toByte"),
                 field<&ChangeMapping::byte_delta>("byteDelta"),
                 field<&ChangeMapping::line_delta>("lineDelta"))

KOVA_RECORD_DESC(ChangeReference, "struct ChangeReference",
                 field<&ChangeReference::name_space>("namespace"),
                 field<&ChangeReference::key>("key"))

KOVA_RECORD_DESC(StructureChangeSet, "struct StructureChangeSet",
                 field<&StructureChangeSet::from_generation>("fromGeneration"),
                 field<&StructureChangeSet::invalidate_all>("invalidateAll"),
                 field<&StructureChangeSet::ranges>("ranges"),
                 field<&StructureChangeSet::mappings>("mappings"),
                 field<&StructureChangeSet::references>("references"),
                 field<&StructureChangeSet::reference_version>("referenceVersion"),
                 field<&StructureChangeSet::outline_changed>("outlineChanged"))

KOVA_RECORD_READ_IMPL(StructureChangeSet);
// The entry types have no instantiations of their own; they are read and written only inside a
// set.
KOVA_RECORD_WRITE_IMPL(StructureChangeSet);
