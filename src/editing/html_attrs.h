// Attributes of the HTML tags the link commands write.
//
//   std::string tag = "<a";
//   html_attrs::write_attribute(tag, "title", "say \"hi\"");   // <a title="say &quot;hi&quot;"
//   tag += html_attrs::write_attributes({{"href", "x.md"}, {"id", "n"}}) + ">";
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace kova::html_attrs {

// Appends a blank, the name, "=" and the value in double quotes with & < > " as references.
void write_attribute(std::string& sink, std::string_view name, std::string_view value);
// Every entry in key order, each as write_attribute writes it.
std::string write_attributes(const std::map<std::string, std::string>& attributes);

}  // namespace kova::html_attrs
