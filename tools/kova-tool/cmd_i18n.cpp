// i18n-lookup: renders a catalogue text for a language, filling name=value arguments.
#include <iostream>
#include <string>
#include <vector>

#include "i18n/i18n_message.h"
#include "i18n/interface_texts.h"
#include "tool.h"

namespace {

using kova::i18n::Catalogue;

// Returns 2 for every argument error and 0 after printing. All arguments are checked before the
// lookup, so a malformed one leaves standard output empty.
int lookup(const std::vector<std::string>& args) {
  Catalogue catalogue = Catalogue::Application;
  std::size_t i = 0;
  // Only the first argument can choose the catalogue, and without a flag the application's is
  // used. Anything there that starts with "--" must be a known flag.
  if (i < args.size() && args[i].rfind("--", 0) == 0) {
    const std::string& flag = args[i++];
    if (flag == "--app") {
      catalogue = Catalogue::Application;
    } else if (flag == "--toolbar") {
      catalogue = Catalogue::Toolbar;
    } else if (flag == "--context-menu") {
      catalogue = Catalogue::ContextMenu;
    } else if (flag == "--lint") {
      catalogue = Catalogue::MarkdownLint;
    } else {
      std::cerr << "unknown catalogue " << flag << "\n";
      return 2;
    }
  }
  // Counts from i, which is 1 after a flag and 0 otherwise: "--lint en" has two arguments but
  // needs three, so it gets the usage text.
  if (args.size() < i + 2) {
    std::cerr << "usage: kova-tool i18n-lookup [--app|--toolbar|--context-menu|--lint] <language|system> <key> "
                 "[name=value...]\n";
    return 2;
  }
  std::string language = args[i++];
  if (language == "system") language = std::string(kova::i18n::system_language());
  const std::string key = args[i++];

  std::vector<kova::i18n::Arg> pairs;
  for (; i < args.size(); ++i) {
    // Splits at the first '=', so a value may contain more of them: "a=b=c" gives the name "a" and
    // the value "b=c". An empty value is accepted.
    const auto eq = args[i].find('=');
    if (eq == std::string::npos) {
      std::cerr << "argument without '=': " << args[i] << "\n";
      return 2;
    }
    // Name and value are passed as views into args, which outlives pairs.
    pairs.push_back({std::string_view(args[i]).substr(0, eq), std::string_view(args[i]).substr(eq + 1)});
  }

  namespace t = kova::i18n;
  std::string_view tmpl;
  switch (catalogue) {
    case Catalogue::Application: tmpl = t::app_text(language, key); break;
    case Catalogue::Toolbar: tmpl = t::toolbar_text(language, key); break;
    case Catalogue::ContextMenu: tmpl = t::context_menu_text(language, key); break;
    case Catalogue::MarkdownLint: tmpl = t::markdown_lint_text(language, key); break;
  }
  std::cout << t::fill_placeholders(tmpl, pairs) << "\n";
  return 0;
}

const kova::tool::Registration i18n_reg{
    "i18n-lookup", "[--app|--toolbar|--context-menu|--lint] <language|system> <key> [name=value...]", lookup};

}  // namespace
