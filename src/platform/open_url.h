// Handing a link target to the desktop: a web or mail address, or a local file for the
// application registered for it (the desktop's URL handler, xdg-open on Linux).
//
//   if (auto error = platform::url_opener().open("https://example.org")) report(*error);
//
// Tests install a fake with set_url_opener().
#pragma once

#include <optional>
#include <string>

namespace kova::platform {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // `target` is a URL or an absolute local path; the error text when the desktop refused.
  virtual std::optional<std::string> open(const std::string& target) = 0;
};

UrlOpener& url_opener();
// Replaces the opener (tests, headless drivers); nullptr restores the desktop's.
void set_url_opener(UrlOpener* opener);

}  // namespace kova::platform
