# cmake -DINPUT=encoding-indexes.js -DOUTPUT=gbk_index.cpp -P gbk_index.cmake
# Writes the WHATWG index-gb18030 (pointer -> code point) as a C++ array.
file(READ "${INPUT}" js)
string(FIND "${js}" "\"gb18030\":[" start)
if(start EQUAL -1)
  message(FATAL_ERROR "index gb18030 not found in ${INPUT}")
endif()
math(EXPR start "${start} + 11")
string(SUBSTRING "${js}" ${start} -1 rest)
string(FIND "${rest}" "]" stop)
string(SUBSTRING "${rest}" 0 ${stop} body)
# Unassigned pointers (none in current indexes) become 0, which no pointer maps to.
string(REPLACE "null" "0" body "${body}")
string(REGEX REPLACE "([0-9]+,[0-9]+,[0-9]+,[0-9]+,[0-9]+,[0-9]+,[0-9]+,[0-9]+,[0-9]+,[0-9]+,[0-9]+,[0-9]+,)" "\\1\n" body "${body}")
file(WRITE "${OUTPUT}.tmp" "// Generated from the WHATWG index-gb18030 (${INPUT}); do not edit.
#include <cstdint>

namespace kova::gbk {
extern const uint16_t kIndexGb18030[23940];
const uint16_t kIndexGb18030[23940] = {
${body}
};
}  // namespace kova::gbk
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
