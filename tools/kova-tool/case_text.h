// The text forms of kova-tool's case tables (edit --cases, object --cases): escaped texts and
// blank-separated words.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::tool {

inline std::string case_unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    switch (s[++i]) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '\\': out += '\\'; break;
      case '#': out += '#'; break;  // a case whose text starts with "#" is written "\#"
      default: out += '\\'; out += s[i]; break;
    }
  }
  return out;
}

// Words separated by blanks; a double-quoted word may hold blanks and \" (escapes kept).
inline std::optional<std::vector<std::string>> case_words(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    std::string word;
    if (line[i] == '"') {
      ++i;
      while (i < line.size() && line[i] != '"') {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '"') ++i;
        word += line[i++];
      }
      if (i == line.size()) return std::nullopt;
      ++i;
    } else {
      while (i < line.size() && line[i] != ' ') word += line[i++];
    }
    out.push_back(std::move(word));
  }
  return out;
}

}  // namespace kova::tool
