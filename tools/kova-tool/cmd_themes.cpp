// theme-check FILE: validates a theme file against the built-in themes and prints its first
// fault as "KEY: text" (exit 1) or "ok". theme-export ID: prints a built-in theme in the
// theme file form.
#include <iostream>

#include "i18n/i18n_message.h"
#include "themes/catalog.h"
#include "tool.h"

namespace {

using kova::ThemeCatalog;

int fault(const kova::LocalizedMessage& m) {
  std::cout << m.key() << ": " << m.to_zh_cn_text() << "\n";
  return 1;
}

int run_theme_check(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::cerr << "usage: kova-tool theme-check FILE\n";
    return 2;
  }
  auto text = ThemeCatalog::read_theme_file(args[0]);
  if (!text) return fault(text.error());
  auto theme = ThemeCatalog::parse_theme_file(*text, ThemeCatalog::builtin_themes());
  if (!theme) return fault(theme.error());
  std::cout << "ok\n";
  return 0;
}

int export_builtin(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::cerr << "usage: kova-tool theme-export ID\n";
    return 2;
  }
  for (const auto& t : ThemeCatalog::builtin_themes()) {
    if (t->id == args[0]) {
      std::cout << ThemeCatalog::theme_json(*t) << "\n";
      return 0;
    }
  }
  std::cerr << "no built-in theme " << args[0] << "\n";
  return 1;
}

const kova::tool::Registration check_reg{"theme-check", "theme-check FILE", run_theme_check};
const kova::tool::Registration export_reg{"theme-export", "theme-export ID", export_builtin};

}  // namespace
