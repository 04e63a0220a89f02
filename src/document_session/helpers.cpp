/*
 * Tests whether a quote or list item contains a byte position.
 */
#include "document_session/helpers.h"

namespace kova::table_insert {

bool is_container_at(const WindowNode& node, uint64_t position, std::string_view text) {
  if (node.kind != "quote" && node.kind != "item") return false;
  if (node.start <= position && position < node.end) return true;
  if (position != node.end) return false;
  if (position == text.size()) return true;
  // For "> a\nb" and a node ending at 4, byte 3 is a line feed, so position 4 is outside.
  return position == 0 || position > text.size() || text[position - 1] != '\n';
}

}  // namespace kova::table_insert
