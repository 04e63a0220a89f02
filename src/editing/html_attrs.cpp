/*
 * Appends HTML attributes to a string the caller owns; the map form sends each entry through the
 * single writer, so both escape values alike.
 */
#include "editing/html_attrs.h"

#include "objects/link_display.h"

namespace kova::html_attrs {

void write_attribute(std::string& sink, std::string_view name, std::string_view value) {
  sink += ' ';
  sink += name;
  sink += "=\"";
  sink += link_display::escape_attribute(value);
  sink += '"';
}

std::string write_attributes(const std::map<std::string, std::string>& attributes) {
  std::string out;
  for (const auto& [name, value] : attributes) write_attribute(out, name, value);
  return out;
}

}  // namespace kova::html_attrs
