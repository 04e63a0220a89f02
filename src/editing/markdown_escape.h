// Text written into Markdown so that it stays literal (the text leaving an inline code span).
//
//   inline_commands::escape_markdown_text("f(*x*)")   // f&#40;\*x\*&#41;
#pragma once

#include <string>
#include <string_view>

namespace kova::inline_commands {

// ASCII punctuation gets a backslash, except "(", ")", "[" and "]", which become decimal
// character references ("&#40;"); every other character comes back as it is (UTF-8).
std::string escape_markdown_char(char32_t c);
// Each character of the UTF-8 text through escape_markdown_char.
std::string escape_markdown_text(std::string_view text);

}  // namespace kova::inline_commands
