// A record's compact text together with the value that parsing it gives, for callers that
// need both (a structure page keeps each block as a value and budgets it by its text).
#pragma once

#include <string>

#include "records/api.h"

namespace kova::records {

// The text of to_json and, in `value`, what parsing it gives, without parsing the whole text;
// a text that does not parse throws as its parse does. Instantiated for Block, BlockSummary,
// SavedOutlinePosition and StructureChangeSet.
template <class T>
std::string to_json_with_value(const T& record, Json& value);

}  // namespace kova::records
