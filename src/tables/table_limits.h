// How large a table the editor writes on its own: a resize, a paste or a new table that would
// end up beyond these sizes is refused before any text is made. Adding one row or one column
// at a time is not bounded, so a large data table stays editable.
//
//   if (!table_limits::fits(rows, columns)) return EditWindowError::range();
#pragma once

#include <cstdint>

namespace kova::table_limits {

// The most each may be; one more is refused.
inline constexpr uint64_t kMostRows = 512;  // the header row included
inline constexpr uint64_t kMostColumns = 128;
// The most source one table may span: what one session window holds. Within it (and the rows
// and columns above) a table is read, drawn and written whole.
inline constexpr uint64_t kMostBytes = 1048576;

constexpr bool fits(uint64_t rows, uint64_t columns) {
  return rows <= kMostRows && columns <= kMostColumns;
}

}  // namespace kova::table_limits
