#include "editing/comments.h"

#include "common/ascii.h"
#include "common/white_space.h"

namespace kova::comments {

std::optional<std::string> parse_comment_block(std::string_view text) {
  text = white_space::trim(text);
  if (text.size() <= 6 || !text.starts_with("<!--") || !text.ends_with("-->")) return std::nullopt;
  const std::string_view inner = text.substr(4, text.size() - 7);
  const std::string_view marker = white_space::trim(inner);
  if (ascii::iequal(marker, "toc") || ascii::iequal(marker, "/toc")) return std::nullopt;
  std::string out;
  out.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '\r' && i + 1 < inner.size() && inner[i + 1] == '\n') continue;
    out += inner[i];
  }
  if (out.size() > 1 && out.front() == '\n' && out.back() == '\n') return out.substr(1, out.size() - 2);
  if (!out.empty() && (out.front() == ' ' || out.front() == '\t')) out.erase(0, 1);
  if (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  return out;
}

}  // namespace kova::comments
