// One line of an ignore file in parsed form: the folder snapshot parses ".gitignore" lines
// into it and the explorer matches entries against a list of them.
#pragma once

#include <string>

namespace kova::folder_snapshot {

struct IgnoreRule {
  std::string pattern;  // never empty; slashes at both ends removed, backslashes made "/"
  bool negated = false;
  bool directory_only = false;
  bool operator==(const IgnoreRule&) const = default;
};

}  // namespace kova::folder_snapshot
