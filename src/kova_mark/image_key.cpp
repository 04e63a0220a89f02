#include "kova_mark/image_key.h"

#include <functional>

namespace kova {

bool ImageSource::is_remote() const { return text_.starts_with("http://") || text_.starts_with("https://"); }

std::vector<std::string_view> ImageSource::components() const {
  std::vector<std::string_view> out;
  std::string_view rest = text_;
  if (rest.starts_with('/')) out.emplace_back("/");
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (!part.empty() && part != ".") out.push_back(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return out;
}

bool ImageSource::operator==(const ImageSource& other) const { return components() == other.components(); }

bool ImageSource::operator<(const ImageSource& other) const { return components() < other.components(); }

size_t ImageSource::hash() const {
  size_t h = 0;
  for (std::string_view c : components()) h = h * 1000003u ^ std::hash<std::string_view>{}(c);
  return h;
}

}  // namespace kova
