// A faster json_extract for the store's connection. Every block row written passes the
// partial index blocks_unsemantic, whose condition reads the payload's third element with
// json_extract; SQLite's own parses the whole payload into nodes on the heap for it.
//
// The store's json_extract(X, '$[N]') answers directly when X is plain JSON of the payload's
// kind (arrays, strings, unsigned integers, null, nothing else) and element N is an integer,
// null or a string without escapes; every other call is answered by SQLite's own json_extract
// (on a private in-memory connection), so the results are the same for every input.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string_view>

namespace kova::structure_index {

// Installs the function on a connection; SQLite's result code.
int install_payload_extract(sqlite3* db);

// The direct answer: the element as written in `json` (a number, "null", or a string with its
// quotes), or none when SQLite's own must answer (for tests).
std::optional<std::string_view> payload_element(std::string_view json, std::string_view path);

}  // namespace kova::structure_index
