// The text forms of kova-tool's case tables (edit --cases, object --cases): escaped texts and
// blank-separated words.
#pragma once

#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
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

// Runs a case table: each line that is not blank and does not start with "#" is cut at tabs and
// handed to `check`, which answers nothing when the case passed, or why it failed. Prints each
// failure with its line, then the counts; 0 when all passed, 1 when one failed, 2 when the file
// cannot be read.
inline int run_case_table(const std::string& path,
                          const std::function<std::optional<std::string>(const std::vector<std::string>&)>& check) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << path << "\n";
    return 2;
  }
  int passed = 0, failed = 0, number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cols;
    std::stringstream ss(line);
    for (std::string c; std::getline(ss, c, '\t');) cols.push_back(c);
    if (auto why = check(cols)) {
      ++failed;
      std::cout << path << ":" << number << ": " << *why << "\n";
    } else {
      ++passed;
    }
  }
  std::cout << passed << " passed, " << failed << " failed\n";
  return failed == 0 ? 0 : 1;
}

}  // namespace kova::tool
