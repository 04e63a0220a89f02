// Compiled-in assets, font resolution and the fixed patterns, from the command line.
#include <cstdio>
#include <iostream>
#include <string>

#include "assets/embedded_files.h"
#include "app/fonts.h"
#include "app/patterns.h"
#include "tool.h"

namespace {

using kova::tool::Registration;

// Takes the first argument as the prefix and ignores further ones. The exit code is 0 even when
// nothing was listed.
int asset_list(const std::vector<std::string>& args) {
  std::string prefix = args.empty() ? "" : args[0];
  for (const std::string& path : kova::assets::EmbeddedFiles::list(prefix)) std::cout << path << "\n";
  return 0;
}

// Exit codes: 0 when written, 1 when there is no such asset, 2 for wrong usage. Messages go to
// standard error, so standard output carries asset bytes and nothing else.
int asset_cat(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::cerr << "usage: kova-tool asset-cat <path>\n";
    return 2;
  }
  std::optional<std::string_view> bytes = kova::assets::EmbeddedFiles::load(args[0]);
  if (!bytes) {
    std::cerr << "no such asset: " << args[0] << "\n";
    return 1;
  }
  // Written by length, since an asset may hold NUL bytes, and with no newline added.
  std::fwrite(bytes->data(), 1, bytes->size(), stdout);
  return 0;
}

// Fallback names are quoted because they may hold blanks. After the font's own fields comes one
// line for each face that match_font() returns.
void print_font(const kova::fonts::Font& font) {
  std::cout << "family: " << font.family << "\nfallbacks:";
  for (const std::string& f : font.fallbacks) std::cout << " \"" << f << "\"";
  std::cout << "\nweight: " << font.weight
            << "\nstyle: " << (font.style == kova::fonts::FontStyle::Italic ? "italic" : "normal") << "\n";
  for (const kova::fonts::FaceMatch& face : kova::fonts::match_font(font))
    std::cout << "face: " << face.family << "\t" << face.file << "#" << face.index << "\n";
}

// Looks up either a role, printed in full through print_font(), or a family, printed as its one
// matching face. A role wins if both are given, and of several plain words the last one is the
// family.
int font_resolve(const std::vector<std::string>& args) {
  bool bold = false, italic = false;
  std::string family, role;
  for (const std::string& a : args) {
    if (a == "--bold") bold = true;
    else if (a == "--italic") italic = true;
    else if (a.rfind("--role=", 0) == 0) role = a.substr(7);
    else family = a;
  }
  // Both calls come before either kind of lookup, so role and family are resolved in the same
  // state.
  kova::fonts::install_font_aliases();
  kova::fonts::resolve_installed_code_family();
  if (!role.empty()) {
    using kova::fonts::FontRole;
    // 255 stands for a name that is none of the three; it is caught right below and never reaches
    // resolve_font().
    FontRole r = role == "document" ? FontRole::Document
               : role == "monospace" ? FontRole::Monospace
               : role == "code" ? FontRole::Code
               : static_cast<FontRole>(255);
    if (static_cast<int>(r) == 255) {
      std::cerr << "unknown role: " << role << " (document, monospace or code)\n";
      return 2;
    }
    print_font(kova::fonts::resolve_font(r, bold, italic));
    return 0;
  }
  if (family.empty()) {
    std::cerr << "usage: kova-tool font-resolve <family>|--role=<role> [--bold] [--italic]\n";
    return 2;
  }
  // Without --bold the regular weight, 400, is asked for.
  std::optional<kova::fonts::FaceMatch> face = kova::fonts::match_face(family, bold ? 700 : 400, italic);
  if (!face) {
    std::cerr << "no face for " << family << "\n";
    return 1;
  }
  std::cout << face->family << "\t" << face->file << "#" << face->index << "\n";
  return 0;
}

// Exit codes follow grep: 0 with matches, 1 without, 2 for wrong usage or an unknown pattern. The
// pattern is looked up before standard input is read, so a wrong name fails at once.
int pattern_test(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::cerr << "usage: kova-tool pattern-test <name|1..18>  (text on standard input)\npatterns:\n";
    for (const kova::patterns::Info& i : kova::patterns::table())
      std::cerr << "  " << static_cast<int>(i.id) << " " << i.name << "  " << i.source << "\n";
    return 2;
  }
  std::optional<kova::patterns::Id> id = kova::patterns::find_id(args[0]);
  if (!id) {
    std::cerr << "unknown pattern: " << args[0] << "\n";
    return 2;
  }
  std::string text = kova::tool::read_stdin();
  auto matches = kova::patterns::find_all(*id, text);
  // The end is exclusive: a match from 3 to 7 is printed as 3, 7 and the four bytes between.
  for (auto [begin, end] : matches) std::cout << begin << "\t" << end << "\t" << text.substr(begin, end - begin) << "\n";
  return matches.empty() ? 1 : 0;
}

// These objects are built during static initialisation, each passing on a command's name, help
// text and function. Nothing else in here calls the four functions.
const Registration reg_list{"asset-list", "[prefix]  list the embedded asset paths", asset_list};
const Registration reg_cat{"asset-cat", "<path>  write an embedded asset to standard output", asset_cat};
const Registration reg_font{"font-resolve", "<family>|--role=<document|monospace|code> [--bold] [--italic]",
                            font_resolve};
const Registration reg_pattern{"pattern-test", "<name|1..18>  print the byte ranges of matches on standard input",
                               pattern_test};

}  // namespace
