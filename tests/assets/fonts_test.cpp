#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/fonts.h"

using namespace kova::fonts;
using Names = std::vector<std::string>;

namespace {

class Fonts : public ::testing::Test {
 protected:
  void SetUp() override {
    test_hooks::reset();
    unsetenv("KOVA_TEXT_FONT");
  }
  void TearDown() override {
    test_hooks::reset();
    unsetenv("KOVA_TEXT_FONT");
  }
};

Font font(std::string family, Names fallbacks, float weight = 400, FontStyle style = FontStyle::Normal) {
  return Font{std::move(family), {}, std::move(fallbacks), weight, style};
}

}  // namespace

TEST_F(Fonts, BuiltInFamiliesWhenNothingIsSet) {
  std::string code = installed_code_family();
  EXPECT_EQ(ui_font_family(), "Segoe UI");
  EXPECT_EQ(resolve_font(FontRole::Document, false, false),
            font("Microsoft YaHei", {"Segoe UI", "Microsoft YaHei"}));
  EXPECT_EQ(resolve_font(FontRole::Monospace, false, false),
            font("Consolas", {"Microsoft YaHei", "Microsoft YaHei"}));
  EXPECT_EQ(resolve_font(FontRole::Code, false, false),
            font(code, {"JetBrains Mono", "Consolas", "Microsoft YaHei"}));
  EXPECT_EQ(resolve_font(FontRole::Document, true, true),
            font("Microsoft YaHei", {"Segoe UI", "Microsoft YaHei"}, 700, FontStyle::Italic));
}

TEST_F(Fonts, PrecedenceOfSettingsEnvironmentAndTheme) {
  set_theme_families({"Theme UI", "Other"}, {"Theme Doc"}, {"Theme Mono"});
  EXPECT_EQ(ui_font_family(), "Theme UI");
  EXPECT_EQ(resolve_font(FontRole::Document, false, false).family, "Theme Doc");
  EXPECT_EQ(resolve_font(FontRole::Document, false, false).fallbacks, (Names{"Theme UI", "Microsoft YaHei"}));
  // A theme monospace list makes the code role use it instead of the installed code family.
  EXPECT_EQ(resolve_font(FontRole::Code, false, false).family, "Theme Mono");

  setenv("KOVA_TEXT_FONT", "Env Font", 1);
  EXPECT_EQ(resolve_font(FontRole::Document, false, false).family, "Env Font");
  EXPECT_EQ(resolve_font(FontRole::Monospace, false, false), font("Theme Mono", {"Env Font", "Microsoft YaHei"}));

  // Blank settings count as empty; real ones win over the variable and the theme.
  set_text_families(" \t\xE3\x80\x80", "  ");
  EXPECT_EQ(resolve_font(FontRole::Document, false, false).family, "Env Font");
  set_text_families("  Doc Setting\xC2\xA0", " Mono Setting ");
  EXPECT_EQ(resolve_font(FontRole::Document, false, false).family, "Doc Setting");
  EXPECT_EQ(resolve_font(FontRole::Monospace, false, false).family, "Mono Setting");
  EXPECT_EQ(resolve_font(FontRole::Code, false, false),
            font("Mono Setting", {"JetBrains Mono", "Consolas", "Doc Setting"}));
}

TEST_F(Fonts, TextFontVariableIsTakenAsItIs) {
  setenv("KOVA_TEXT_FONT", "", 1);
  EXPECT_EQ(resolve_font(FontRole::Document, false, false).family, "");
  setenv("KOVA_TEXT_FONT", " Padded ", 1);
  EXPECT_EQ(resolve_font(FontRole::Document, false, false).family, " Padded ");
  setenv("KOVA_TEXT_FONT", "bad\xFF", 1);  // not valid Unicode: ignored
  EXPECT_EQ(resolve_font(FontRole::Document, false, false).family, "Microsoft YaHei");
  // It never applies to the monospace family.
  setenv("KOVA_TEXT_FONT", "Env", 1);
  EXPECT_EQ(resolve_font(FontRole::Monospace, false, false).family, "Consolas");
}

TEST_F(Fonts, PoisonedPartsReadAsEmptyAndKeepTheirValue) {
  set_theme_families({"Theme UI"}, {"Theme Doc"}, {"Theme Mono"});
  set_text_families("Doc", "Mono");
  test_hooks::set_poisoned(test_hooks::Part::Settings, true);
  EXPECT_EQ(resolve_font(FontRole::Document, false, false).family, "Theme Doc");
  set_text_families("New Doc", "New Mono");  // refused while poisoned
  test_hooks::set_poisoned(test_hooks::Part::Settings, false);
  EXPECT_EQ(resolve_font(FontRole::Document, false, false).family, "Doc");

  test_hooks::set_poisoned(test_hooks::Part::Theme, true);
  EXPECT_EQ(ui_font_family(), "Segoe UI");
  EXPECT_EQ(resolve_font(FontRole::Monospace, false, false).family, "Mono");
  set_text_families("", "");
  EXPECT_EQ(resolve_font(FontRole::Code, false, false).family, installed_code_family());
}

TEST_F(Fonts, ReadersAndWritersOnManyThreads) {
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      while (!stop) {
        Font f = resolve_font(FontRole::Document, false, false);
        if (f.family != "Microsoft YaHei" && f.family != "Doc A" && f.family != "Doc B") ++bad;
      }
    });
  for (int i = 0; i < 2000; ++i) set_text_families(i % 2 ? "Doc A" : "Doc B", "Mono");
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad, 0);
}

TEST(FontFamilyList, ParseTable) {
  struct Case {
    const char* text;
    std::optional<Names> names;
  };
  const Case cases[] = {
      {R"( 'Segoe UI' , "Microsoft YaHei",Consolas )", Names{"Segoe UI", "Microsoft YaHei", "Consolas"}},
      {"Noto Sans CJK SC", Names{"Noto Sans CJK SC"}},
      {"\xE5\xBE\xAE\xE8\xBD\xAF\xE9\x9B\x85\xE9\xBB\x91, Font-1.2_b", Names{"\xE5\xBE\xAE\xE8\xBD\xAF\xE9\x9B\x85\xE9\xBB\x91", "Font-1.2_b"}},
      {"A, A", Names{"A", "A"}},
      {"\"'Quoted'\"", Names{"Quoted"}},
      {"", std::nullopt},
      {"A,,B", std::nullopt},
      {"A,", std::nullopt},
      {"A; B", std::nullopt},
      {"'', A", std::nullopt},
      {"Font(1)", std::nullopt},
      {"a,b,c,d,e,f,g,h,i,j,k,l", Names{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}},
      {"a,b,c,d,e,f,g,h,i,j,k,l,m", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_family_list(c.text), c.names);
  }
}

TEST(CodeFamily, ChoiceAmongInstalledFamilies) {
  EXPECT_EQ(choose_code_family({"Consolas", "JetBrains Mono"}), "JetBrains Mono");
  EXPECT_EQ(choose_code_family({"Consolas", "cascadia CODE"}), "Cascadia Code");
  EXPECT_EQ(choose_code_family({"DejaVu Sans Mono"}), "Consolas");
  EXPECT_EQ(choose_code_family({"JetBrains Mono NL"}), "Consolas");  // whole names only
  EXPECT_EQ(choose_code_family({}), "Consolas");
}

TEST(CodeFamily, WithoutThePreferredFamiliesTheMonospaceMatchServes) {
  const auto mono = [] { return std::optional<std::string>("DejaVu Sans Mono"); };
  const auto nothing = [] { return std::optional<std::string>(); };
  EXPECT_EQ(pick_code_family({"Noto Sans", "JetBrains Mono"}, mono), "JetBrains Mono");
  EXPECT_EQ(pick_code_family({"Noto Sans", "Liberation Sans"}, mono), "DejaVu Sans Mono");
  EXPECT_EQ(pick_code_family({"Noto Sans"}, nothing), "Consolas");
  EXPECT_EQ(find_code_family({"Noto Sans"}), std::nullopt);
  // The system's own answer is a monospace family, not the document face.
  const std::optional<std::string> real = monospace_family();
  ASSERT_TRUE(real);
  EXPECT_NE(real->find("Mono"), std::string::npos) << *real;
}

TEST(Fontconfig, WindowsFamilyNamesResolveToTheShippedFonts) {
  ASSERT_TRUE(install_font_aliases());
  const std::pair<const char*, const char*> cases[] = {
      {"Segoe UI", "Noto Sans"},          {"Microsoft YaHei", "Noto Sans CJK SC"},
      {"Consolas", "JetBrains Mono"},     {"Times New Roman", "Liberation Serif"},
      {"Arial", "Liberation Sans"},       {"Courier New", "Liberation Mono"},
  };
  for (auto [asked, expected] : cases) {
    SCOPED_TRACE(asked);
    std::optional<FaceMatch> face = match_face(asked, 400, false);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->family, expected);
    EXPECT_FALSE(face->file.empty());
  }
  std::optional<FaceMatch> bold_italic = match_face("Arial", 700, true);
  ASSERT_TRUE(bold_italic);
  EXPECT_NE(bold_italic->file.find("BoldItalic"), std::string::npos) << bold_italic->file;
}

TEST(Fontconfig, ResolvedFontWalksItsFallbacksWithoutRepeats) {
  test_hooks::reset();
  std::vector<FaceMatch> faces = match_font(resolve_font(FontRole::Monospace, false, false));
  ASSERT_EQ(faces.size(), 2u);  // Consolas, then Microsoft YaHei twice
  EXPECT_EQ(faces[0].family, "JetBrains Mono");
  EXPECT_EQ(faces[1].family, "Noto Sans CJK SC");
}

TEST(Fontconfig, InstalledCodeFamilyIsChosenOnce) {
  Names installed = installed_families();
  EXPECT_TRUE(std::is_sorted(installed.begin(), installed.end()));
  EXPECT_NE(std::find(installed.begin(), installed.end(), "JetBrains Mono"), installed.end());
  // Aliases are not installed families.
  EXPECT_EQ(std::find(installed.begin(), installed.end(), "Consolas"), installed.end());
  EXPECT_EQ(resolve_installed_code_family(), "JetBrains Mono");
  EXPECT_EQ(installed_code_family(), "JetBrains Mono");
  test_hooks::reset();
  EXPECT_EQ(resolve_font(FontRole::Code, false, false).family, "JetBrains Mono");
}

namespace {

struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

std::string unparsed(FcPattern* p) {
  FcChar8* text = FcNameUnparse(p);
  std::string out = text ? reinterpret_cast<const char*>(text) : "";
  FcStrFree(text);
  return out;
}

// A pattern as Qt builds it for a font engine's render settings: family, file, index and
// pixel size, then the configuration's and the default substitutions.
Pattern engine_pattern(const std::string& family, const std::optional<std::string>& file, int index,
                       std::optional<double> pixel_size) {
  Pattern p(FcPatternCreate());
  FcPatternAddString(p.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  if (file) {
    FcPatternAddString(p.get(), FC_FILE, reinterpret_cast<const FcChar8*>(file->c_str()));
    FcPatternAddInteger(p.get(), FC_INDEX, index);
  }
  if (pixel_size) FcPatternAddDouble(p.get(), FC_PIXEL_SIZE, *pixel_size);
  FcConfigSubstitute(nullptr, p.get(), FcMatchPattern);
  FcDefaultSubstitute(p.get());
  return p;
}

void expect_same_match(FcPattern* pattern) {
  FcResult ours_result = FcResultNoMatch;
  int library_result = -1;
  Pattern ours(FcFontMatch(nullptr, pattern, &ours_result));
  Pattern library(static_cast<FcPattern*>(test_hooks::library_font_match(nullptr, pattern, &library_result)));
  EXPECT_EQ(static_cast<int>(ours_result), library_result);
  ASSERT_EQ(ours == nullptr, library == nullptr);
  if (!ours) return;
  EXPECT_TRUE(FcPatternEqual(ours.get(), library.get()));
  EXPECT_EQ(unparsed(ours.get()), unparsed(library.get()));
}

}  // namespace

TEST(Fontconfig, QtsFontMatchesReachTheProcesssOwnMatch) {
  void* library = dlopen("libfontconfig.so.1", RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  // What a library's call binds to: the executable's definition, not fontconfig's.
  EXPECT_NE(dlsym(RTLD_DEFAULT, "FcFontMatch"), dlsym(library, "FcFontMatch"));
  dlclose(library);
}

// Every installed font asked for by its file as Qt asks for a font engine's settings, and
// patterns that name no file, a missing file or a file of several faces: the same answer as
// fontconfig's own match, value for value.
TEST(Fontconfig, MatchOfEveryInstalledFontByFileIsFontconfigsOwn) {
  ASSERT_TRUE(install_font_aliases());
  FcFontSet* fonts = FcConfigGetFonts(nullptr, FcSetSystem);
  ASSERT_NE(fonts, nullptr);
  ASSERT_GT(fonts->nfont, 0);
  std::map<std::string, int> faces_of_file;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
      ++faces_of_file[reinterpret_cast<const char*>(file)];
  }
  // Both kinds are installed: files of one face and collections of several.
  EXPECT_TRUE(std::any_of(faces_of_file.begin(), faces_of_file.end(), [](auto& f) { return f.second == 1; }));
  EXPECT_TRUE(std::any_of(faces_of_file.begin(), faces_of_file.end(), [](auto& f) { return f.second > 1; }));
  for (int i = 0; i < fonts->nfont; ++i) {
    FcChar8* file = nullptr;
    FcChar8* family = nullptr;
    int index = 0;
    if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
    if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch) continue;
    FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index);
    for (std::optional<double> size : {std::optional<double>(), std::optional<double>(13.0), std::optional<double>(20.0)}) {
      SCOPED_TRACE(std::string(reinterpret_cast<const char*>(file)) + " " + std::to_string(index) + " " +
                   std::to_string(size.value_or(0)));
      Pattern p = engine_pattern(reinterpret_cast<const char*>(family), std::string(reinterpret_cast<const char*>(file)),
                                 index, size);
      expect_same_match(p.get());
    }
  }
  const struct {
    const char* family;
    std::optional<std::string> file;
  } others[] = {
      {"Segoe UI", std::nullopt},
      {"Noto Sans", std::string("/nonexistent/NotoSans-Regular.ttf")},
      {"Noto Sans", std::string("")},
  };
  for (const auto& c : others) {
    SCOPED_TRACE(std::string(c.family) + " " + c.file.value_or("(no file)"));
    Pattern p = engine_pattern(c.family, c.file, 0, 13.0);
    expect_same_match(p.get());
  }
}

// A file that comes to hold a second font (an application font added over an installed one) is
// matched by fontconfig again, and so is it once the application fonts are gone.
TEST(Fontconfig, MatchFollowsFontsAddedAndClearedAtRunTime) {
  ASSERT_TRUE(install_font_aliases());
  std::optional<FaceMatch> face = match_face("Segoe UI", 400, false);
  ASSERT_TRUE(face);
  Pattern p = engine_pattern(face->family, face->file, face->index, 13.0);
  expect_same_match(p.get());
  ASSERT_TRUE(FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(face->file.c_str())));
  expect_same_match(p.get());
  FcConfigAppFontClear(nullptr);
  expect_same_match(p.get());
}

namespace {

struct FontSetDeleter {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
using FontSet = std::unique_ptr<FcFontSet, FontSetDeleter>;

// A pattern as Qt's font database sorts it for a family's fallbacks: the family, a slant, the
// default language (or a script's), the substitutions.
Pattern fallback_pattern(const std::string& family, int slant, const char* lang) {
  Pattern p(FcPatternCreate());
  FcPatternAddString(p.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(p.get(), FC_SLANT, slant);
  if (lang) FcPatternAddString(p.get(), FC_LANG, reinterpret_cast<const FcChar8*>(lang));
  FcConfigSubstitute(nullptr, p.get(), FcMatchPattern);
  FcDefaultSubstitute(p.get());
  return p;
}

// Both sets hold the same fonts in the same order, or neither is there.
void expect_same_fonts(const FcFontSet* ours, const FcFontSet* library) {
  ASSERT_EQ(ours == nullptr, library == nullptr);
  if (!ours) return;
  ASSERT_EQ(ours->nfont, library->nfont);
  for (int i = 0; i < ours->nfont; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(FcPatternEqual(ours->fonts[i], library->fonts[i]));
  }
}

// The process's sort of `pattern` gives fontconfig's own answer: the same fonts in the same order.
void expect_same_sort(FcPattern* pattern, FcBool trim) {
  FcResult ours_result = FcResultNoMatch;
  int library_result = -1;
  FontSet ours(FcFontSort(nullptr, pattern, trim, nullptr, &ours_result));
  FontSet library(static_cast<FcFontSet*>(test_hooks::library_font_sort(nullptr, pattern, trim, &library_result)));
  EXPECT_EQ(static_cast<int>(ours_result), library_result);
  expect_same_fonts(ours.get(), library.get());
}

}  // namespace

// Sorts are kept by pattern: asked again, before or after a sort made ahead, each answer is
// fontconfig's own; patterns that differ only in a value's binding or type are sorts of their own.
TEST(Fontconfig, KeptSortsAnswerAsFontconfigSorts) {
  ASSERT_TRUE(install_font_aliases());
  presort_fallbacks({"Segoe UI", resolved_family("Segoe UI"), "Sans Serif"});
  const std::size_t ahead = test_hooks::kept_sorts();
  EXPECT_GE(ahead, 3u);
  // The default language, when the locale gives one, as Qt adds it.
  FcChar8* lang = nullptr;
  Pattern defaults(FcPatternCreate());
  FcDefaultSubstitute(defaults.get());
  const std::string default_lang = FcPatternGetString(defaults.get(), FC_LANG, 0, &lang) == FcResultMatch
                                       ? reinterpret_cast<const char*>(lang)
                                       : "";
  const char* const default_or_none = default_lang.empty() ? nullptr : default_lang.c_str();
  // The first is the sort made ahead, as Qt asks for it: it is answered from what is kept.
  Pattern first = fallback_pattern("Segoe UI", FC_SLANT_ROMAN, default_or_none);
  expect_same_sort(first.get(), FcFalse);
  EXPECT_EQ(test_hooks::kept_sorts(), ahead);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    expect_same_sort(first.get(), FcFalse);
    for (const char* family : {"Noto Sans", "DejaVu Sans Mono", "No Such Family"})
      for (const char* l : {default_or_none, "zh-cn", "ja"}) {
        SCOPED_TRACE(std::string(family) + " " + (l ? l : "(no language)"));
        Pattern p = fallback_pattern(family, FC_SLANT_ITALIC, l);
        expect_same_sort(p.get(), FcFalse);
        expect_same_sort(p.get(), FcTrue);
      }
  }
  EXPECT_GT(test_hooks::kept_sorts(), ahead);

  // The same family bound weakly, and a slant given as a double: other patterns, other answers.
  Pattern weak(FcPatternCreate());
  FcValue v;
  v.type = FcTypeString;
  v.u.s = reinterpret_cast<const FcChar8*>("Noto Sans Mono");
  FcPatternAddWeak(weak.get(), FC_FAMILY, v, FcTrue);
  FcPatternAddString(weak.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("Noto Serif"));
  Pattern strong(FcPatternCreate());
  FcPatternAddString(strong.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("Noto Sans Mono"));
  FcPatternAddString(strong.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("Noto Serif"));
  for (FcPattern* p : {strong.get(), weak.get()}) {
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
  }
  const std::size_t before = test_hooks::kept_sorts();
  for (int round = 0; round < 2; ++round) {
    expect_same_sort(strong.get(), FcFalse);
    expect_same_sort(weak.get(), FcFalse);
  }
  EXPECT_EQ(test_hooks::kept_sorts(), std::min<std::size_t>(before + 2, 32));
}

// A sort asked for with its charset goes to fontconfig as it is, and what is kept goes with the
// font sets it was sorted from: an application font added or cleared gives fontconfig's answers.
TEST(Fontconfig, KeptSortsFollowFontsAddedAndCleared) {
  ASSERT_TRUE(install_font_aliases());
  std::optional<FaceMatch> face = match_face("Segoe UI", 400, false);
  ASSERT_TRUE(face);
  Pattern p = fallback_pattern("Noto Sans", FC_SLANT_ROMAN, "en");
  FcCharSet* cs = nullptr;
  FcResult r = FcResultNoMatch;
  FontSet with_charset(FcFontSort(nullptr, p.get(), FcTrue, &cs, &r));
  EXPECT_NE(with_charset, nullptr);
  EXPECT_NE(cs, nullptr);
  if (cs) FcCharSetDestroy(cs);
  expect_same_sort(p.get(), FcFalse);
  ASSERT_TRUE(FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(face->file.c_str())));
  expect_same_sort(p.get(), FcFalse);
  expect_same_sort(p.get(), FcFalse);
  FcConfigAppFontClear(nullptr);
  expect_same_sort(p.get(), FcFalse);
}

namespace {

// Every object, value, value type and binding of a pattern, in order, as one text.
std::string described(FcPattern* p) {
  std::string out;
  FcPatternIter it;
  FcPatternIterStart(p, &it);
  for (int o = 0, objects = FcPatternObjectCount(p); o < objects; ++o) {
    if (o > 0 && !FcPatternIterNext(p, &it)) break;
    out += FcPatternIterGetObject(p, &it);
    out += ':';
    for (int i = 0, n = FcPatternIterValueCount(p, &it); i < n; ++i) {
      FcValue v;
      FcValueBinding b = FcValueBindingStrong;
      FcPatternIterGetValue(p, &it, i, &v, &b);
      Pattern one(FcPatternCreate());
      FcPatternAdd(one.get(), "x", v, FcTrue);
      out += " " + std::to_string(static_cast<int>(v.type)) + "/" + std::to_string(static_cast<int>(b)) + "=" +
             unparsed(one.get());
    }
    out += '\n';
  }
  return out;
}

}  // namespace

// Substitutions are kept by pattern: asked for again, on this thread or another, each is
// fontconfig's own substitution, every value typed and bound as fontconfig leaves it.
TEST(Fontconfig, KeptSubstitutionsAreFontconfigsOwn) {
  ASSERT_TRUE(install_font_aliases());
  FcFontSet* fonts = FcConfigGetFonts(nullptr, FcSetSystem);
  ASSERT_NE(fonts, nullptr);
  std::vector<std::function<Pattern()>> makers;
  for (int i = 0; i < fonts->nfont && makers.size() < 40; i += std::max(1, fonts->nfont / 20)) {
    FcChar8* file = nullptr;
    FcChar8* family = nullptr;
    if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch ||
        FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch)
      continue;
    const std::string f = reinterpret_cast<const char*>(file), fam = reinterpret_cast<const char*>(family);
    // A font engine's settings, as Qt asks for them.
    makers.push_back([f, fam] {
      Pattern p(FcPatternCreate());
      FcPatternAddString(p.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(fam.c_str()));
      FcPatternAddString(p.get(), FC_FILE, reinterpret_cast<const FcChar8*>(f.c_str()));
      FcPatternAddInteger(p.get(), FC_INDEX, 0);
      FcPatternAddDouble(p.get(), FC_PIXEL_SIZE, 13);
      return p;
    });
  }
  for (const char* family : {"Segoe UI", "Microsoft YaHei", "Consolas", "monospace", "No Such Family"})
    for (int weight : {FC_WEIGHT_REGULAR, FC_WEIGHT_BOLD})
      makers.push_back([family, weight] {
        Pattern p(FcPatternCreate());
        FcPatternAddString(p.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
        FcPatternAddInteger(p.get(), FC_SLANT, FC_SLANT_ROMAN);
        FcPatternAddInteger(p.get(), FC_WEIGHT, weight);
        return p;
      });
  for (std::size_t i = 0; i < makers.size(); ++i) {
    SCOPED_TRACE(i);
    Pattern library = makers[i]();
    ASSERT_TRUE(test_hooks::library_substitute(library.get()));
    const std::string want = described(library.get());
    for (int round = 0; round < 2; ++round) {
      Pattern ours = makers[i]();
      ASSERT_TRUE(FcConfigSubstitute(nullptr, ours.get(), FcMatchPattern));
      EXPECT_EQ(described(ours.get()), want);
      EXPECT_TRUE(FcPatternEqual(ours.get(), library.get()));
    }
    // Another thread gets the one kept here.
    const std::size_t kept = test_hooks::kept_substitutions();
    std::string theirs;
    std::thread([&] {
      Pattern p = makers[i]();
      FcConfigSubstitute(nullptr, p.get(), FcMatchPattern);
      theirs = described(p.get());
    }).join();
    EXPECT_EQ(theirs, want);
    EXPECT_EQ(test_hooks::kept_substitutions(), kept);
  }
}

// The render settings made ahead for a family's engines are the ones Qt's engines of those faces
// and sizes then ask for: each answered from what was kept, as fontconfig itself answers it.
TEST(Fontconfig, EngineSettingsMadeAheadAnswerQtsEngines) {
  ASSERT_TRUE(install_font_aliases());
  // The process keeps a bounded number; earlier tests may have filled them.
  test_hooks::forget_substitutions();
  const std::vector<int> sizes{23, 29}, weights{400, 600, 700};
  std::vector<FaceMatch> faces;
  std::vector<std::string> files;
  for (int weight : weights) {
    const auto face = match_face("Segoe UI", static_cast<float>(weight), false);
    ASSERT_TRUE(face);
    faces.push_back(*face);
    if (std::find(files.begin(), files.end(), face->file) == files.end()) files.push_back(face->file);
  }
  const std::size_t before = test_hooks::kept_substitutions();
  presubstitute_engines("Segoe UI", sizes, weights);
  const std::size_t ahead = test_hooks::kept_substitutions();
  // Weights that land on one face share its settings.
  EXPECT_EQ(ahead, before + files.size() * sizes.size());
  for (const FaceMatch& face : faces)
    for (int px : sizes) {
      SCOPED_TRACE(face.file + " " + std::to_string(px));
      // As Qt asks for an engine's settings: the face's family, file and index, the pixel size.
      auto qt_pattern = [&] {
        Pattern p(FcPatternCreate());
        FcPatternAddString(p.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(face.family.c_str()));
        FcPatternAddString(p.get(), FC_FILE, reinterpret_cast<const FcChar8*>(face.file.c_str()));
        FcPatternAddInteger(p.get(), FC_INDEX, face.index);
        FcPatternAddDouble(p.get(), FC_PIXEL_SIZE, px);
        return p;
      };
      Pattern library = qt_pattern();
      ASSERT_TRUE(test_hooks::library_substitute(library.get()));
      Pattern ours = qt_pattern();
      ASSERT_TRUE(FcConfigSubstitute(nullptr, ours.get(), FcMatchPattern));
      EXPECT_TRUE(FcPatternEqual(ours.get(), library.get()));
    }
  EXPECT_EQ(test_hooks::kept_substitutions(), ahead);
}

namespace {

struct ObjectSetDeleter {
  void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};
using Objects = std::unique_ptr<FcObjectSet, ObjectSetDeleter>;

// The process's listing of `pattern` with `objects` gives fontconfig's own: the same fonts, in order.
void expect_same_listing(FcPattern* pattern, FcObjectSet* objects) {
  FontSet ours(FcFontList(nullptr, pattern, objects));
  FontSet library(static_cast<FcFontSet*>(test_hooks::library_font_list(pattern, objects)));
  expect_same_fonts(ours.get(), library.get());
}

}  // namespace

// Listings are kept by pattern and the objects asked for, in whatever order the set holds them:
// the one made ahead answers Qt's, every answer is fontconfig's own, and a caller that changes the
// fonts it was given changes no later answer. Fonts added or cleared give fontconfig's answers.
TEST(Fontconfig, KeptListingsAnswerAsFontconfigLists) {
  ASSERT_TRUE(install_font_aliases());
  presort_fallbacks({});
  const std::size_t ahead = test_hooks::kept_listings();
  EXPECT_GE(ahead, 1u);
  // Qt's font database adds its properties one by one, in this order.
  const char* qt_order[] = {FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_SPACING, FC_FILE, FC_INDEX, FC_LANG,
                            FC_CHARSET, FC_FOUNDRY, FC_SCALABLE, FC_PIXEL_SIZE, FC_WIDTH, FC_FAMILYLANG, FC_CAPABILITY};
  Objects qt(FcObjectSetCreate());
  for (const char* o : qt_order) FcObjectSetAdd(qt.get(), o);
  Objects reversed(FcObjectSetCreate());
  for (int i = static_cast<int>(std::size(qt_order)) - 1; i >= 0; --i) FcObjectSetAdd(reversed.get(), qt_order[i]);
  Pattern all(FcPatternCreate());
  expect_same_listing(all.get(), qt.get());
  expect_same_listing(all.get(), reversed.get());
  EXPECT_EQ(test_hooks::kept_listings(), ahead);

  // Other patterns and objects: listings of their own.
  Objects files(FcObjectSetBuild(FC_FILE, FC_INDEX, static_cast<char*>(nullptr)));
  Pattern mono(FcPatternCreate());
  FcPatternAddInteger(mono.get(), FC_SPACING, FC_MONO);
  for (int round = 0; round < 2; ++round) {
    expect_same_listing(mono.get(), qt.get());
    expect_same_listing(all.get(), files.get());
  }

  // A caller's changes to its fonts stay its own.
  {
    FontSet given(FcFontList(nullptr, all.get(), qt.get()));
    ASSERT_TRUE(given && given->nfont > 0);
    FcPatternDel(given->fonts[0], FC_FILE);
    FcPatternAddString(given->fonts[0], FC_FAMILY, reinterpret_cast<const FcChar8*>("Changed By Caller"));
  }
  expect_same_listing(all.get(), qt.get());

  std::optional<FaceMatch> face = match_face("Segoe UI", 400, false);
  ASSERT_TRUE(face);
  ASSERT_TRUE(FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(face->file.c_str())));
  expect_same_listing(all.get(), qt.get());
  FcConfigAppFontClear(nullptr);
  expect_same_listing(all.get(), qt.get());
}
