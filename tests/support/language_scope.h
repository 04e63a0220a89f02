#pragma once

#include <string_view>

#include "i18n/interface_texts.h"

namespace kova::test {

// Shows every interface text in one language while it lives, then follows the system again.
//   LanguageScope chinese("zh-CN");
class LanguageScope {
 public:
  explicit LanguageScope(std::string_view code) { i18n::set_interface_language(code); }
  ~LanguageScope() { i18n::set_interface_language("system"); }
  LanguageScope(const LanguageScope&) = delete;
  LanguageScope& operator=(const LanguageScope&) = delete;
};

}  // namespace kova::test
