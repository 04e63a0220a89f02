// The grammar files compiled into the program (resources/grammars/), by file name;
// "grammars.json" is their manifest.
#pragma once

#include <string_view>
#include <vector>

namespace kova::highlight {

struct GrammarFile {
  std::string_view name;
  std::string_view bytes;
};

std::vector<GrammarFile> bundled_grammar_files();

}  // namespace kova::highlight
