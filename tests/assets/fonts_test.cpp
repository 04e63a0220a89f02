#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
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
