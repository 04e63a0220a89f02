// The end of every list edit: collected replacements made into one outcome.
//
//   auto plan = list_commands::finish_edits({{"- ", 4, 4}, {"[ ] ", 4, 4}}, 4, 4);
//   // one insertion "- [ ] " at 4, caret at 10
#pragma once

#include <cstdint>
#include <vector>

#include "document_host/records.h"

namespace kova::list_commands {

// Drops replacements that change nothing, sorts the rest stably by (start, end), folds an
// insertion into the replacement that starts where it stands, and maps anchor and head: a
// position inside a replaced range or at either of its edges lands at the end of the new text.
host::EditPlan finish_edits(std::vector<host::Replacement> replacements, uint64_t anchor, uint64_t head);

}  // namespace kova::list_commands
