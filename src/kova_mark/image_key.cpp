#include "kova_mark/image_key.h"

#include <functional>

namespace kova {

namespace {

// Walks the components of a key text without allocating: a leading "/" is one component, then
// each part between slashes that is neither empty nor ".".
class Components {
 public:
  explicit Components(std::string_view text) : rest_(text), root_(text.starts_with('/')) {}
  bool next(std::string_view& out) {
    if (root_) {
      root_ = false;
      out = "/";
      return true;
    }
    while (!rest_.empty()) {
      const size_t slash = rest_.find('/');
      const std::string_view part = rest_.substr(0, slash);
      rest_ = slash == std::string_view::npos ? std::string_view() : rest_.substr(slash + 1);
      if (!part.empty() && part != ".") {
        out = part;
        return true;
      }
    }
    return false;
  }

 private:
  std::string_view rest_;
  bool root_;
};

// <0, 0 or >0 as a's components order before, equal to or after b's.
int compare(std::string_view a, std::string_view b) {
  Components ca(a), cb(b);
  std::string_view x, y;
  for (;;) {
    const bool hx = ca.next(x), hy = cb.next(y);
    if (!hx || !hy) return hx ? 1 : hy ? -1 : 0;
    if (const int c = x.compare(y); c != 0) return c;
  }
}

}  // namespace

bool ImageSource::is_remote() const { return text_.starts_with("http://") || text_.starts_with("https://"); }

std::vector<std::string_view> ImageSource::components() const {
  std::vector<std::string_view> out;
  Components c(text_);
  for (std::string_view part; c.next(part);) out.push_back(part);
  return out;
}

bool ImageSource::operator==(const ImageSource& other) const { return compare(text_, other.text_) == 0; }

bool ImageSource::operator<(const ImageSource& other) const { return compare(text_, other.text_) < 0; }

size_t ImageSource::hash() const {
  size_t h = 0;
  Components c(text_);
  for (std::string_view part; c.next(part);) h = h * 1000003u ^ std::hash<std::string_view>{}(part);
  return h;
}

}  // namespace kova
