/*
 * Exercises the life of a theme file: reading bytes from disk, parsing them against a list of base
 * themes, checking single values, and fitting the result into the count and size budgets. Most
 * cases start from one minimal valid JSON object and change a single key, so a failure points at
 * one rule. The built-in themes serve both as bases for parsing and as test data, and their order
 * in the list matters because several tests pick them by index. Errors are compared by message key
 * and arguments, not by translated text.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "assets/embedded_files.h"
#include "temp_dir.h"
#include "themes/catalog.h"

namespace kova {
namespace {

using Json = nlohmann::ordered_json;

const ThemeList& builtins() { return ThemeCatalog::builtin_themes(); }

// "ok", or the message key with its argument ("theme.tokenInvalid name=accent").
std::string outcome(const std::string& text, const ThemeList& bases = builtins()) {
  // Parsing needs the bases because a file may name one in baseThemeId and takes what it leaves
  // out from its base.
  auto r = ThemeCatalog::parse_theme_file(text, bases);
  if (r) return "ok";
  std::string out(r.error().key());
  for (const auto& a : r.error().args()) out += " " + std::string(a.name) + "=" + a.value;
  return out;
}

// The smallest object the parser accepts. The keys built on top of it depend on this staying
// valid, since a fault here would hide the one under test.
Json minimal() { return {{"schemaVersion", 1}, {"id", "user-a"}, {"localizedNames", {{"en", "A"}}}}; }

// Sets one key of the minimal file. An existing key such as "id" is overwritten, a new one such as
// "author" is added, so the text never holds a key twice.
std::string with(const char* key, Json value) {
  Json j = minimal();
  j[key] = std::move(value);
  return j.dump();
}

// Nests the value as variants, then light, then the chosen map. Passing "styleTokens" as the map
// reaches the lengths, shadows and fonts instead of the colours.
std::string with_token(const char* name, const char* value, const char* map = "tokens") {
  return with("variants", {{"light", {{map, {{name, value}}}}}});
}

TEST(ThemeValues, ColoursTable) {
  struct Case {
    const char* text;
    int64_t rgba;  // -1: refused
  };
  // Short hex doubles each digit, so #ABC gives aabbcc with full alpha. Channels are rounded after
  // the range check: 254.6 becomes 255, yet 255.4 is refused although it would round to 255 too.
  // An alpha of 0.18 gives 0.18 * 255 = 45.9, rounded to 46, which is 2e in hex.
  const Case cases[] = {
      {"white", 0xffffffff}, {"black", 0x000000ff}, {"transparent", 0x00000000}, {"#ABC", 0xaabbccff},
      {"#abcd", 0xaabbccdd}, {"#2f7d6f2e", 0x2f7d6f2e}, {"rgb(254.6, 0, 0)", 0xff0000ff},
      {"rgba(47, 125, 111, 0.18)", 0x2f7d6f2e}, {"hsl(-90, 50%, 50%)", -2}, {"hsla(0, 100%, 50%, 1)", 0xff0000ff},
      {"red", -1}, {"#abcde", -1}, {"RGB(0,0,0)", -1}, {"rgba(0,0,0,1.5)", -1}, {"rgb(256,0,0)", -1},
      {"rgb(255.4, 0, 0)", -1}, {"rgb(0,0,0,1)", -1}, {"rgb(10%,0,0)", -1}, {"hsl(0, 50 %, 50%)", -1},
      {"(0,0,0)", -1}, {"rgb(0,0,0,)", -1}, {"#-12", -1}, {"rgb(", -1}, {"hsl(inf, 1%, 1%)", -1},
  };
  for (const auto& c : cases) {
    auto v = ThemeCatalog::parse_color(c.text);
    if (c.rgba == -1) {
      EXPECT_FALSE(v) << c.text;
    } else if (c.rgba == -2) {
      ASSERT_TRUE(v) << c.text;
      // A negative hue wraps around the circle instead of being refused: -90 + 360 = 270, and 270
      // / 360 = 0.75. The packed colour is not compared for this case, hence the separate marker
      // -2.
      EXPECT_NEAR(v->h, 0.75f, 1e-6);  // 270 degrees
    } else {
      ASSERT_TRUE(v) << c.text;
      EXPECT_EQ(color::pack_rgba32(*v), static_cast<uint32_t>(c.rgba)) << c.text;
    }
  }
}

TEST(ThemeValues, LengthsShadowsAndFontsAsStyleTokens) {
  struct Case {
    const char* name;
    const char* value;
    bool ok;
  };
  // The limits depend on the token: radiusMd stops at 128px, radiusPill at 1000px. Zero may go
  // without a unit, 12 may not. In a shadow a negative offset, a 65px offset, a 97px blur, a
  // missing colour and a doubled space are each refused, and a list of 13 font families is too
  // long.
  const Case cases[] = {
      {"radiusMd", "0", true}, {"radiusMd", "0px", true}, {"radiusMd", "1.5rem", true}, {"radiusMd", "128px", true},
      {"radiusMd", "12", false}, {"radiusMd", "129px", false}, {"radiusMd", "-1px", false},
      {"radiusMd", "8 px", false}, {"radiusMd", "1em", false}, {"radiusMd", "1000px", false},
      {"radiusPill", "1000px", true}, {"radiusPill", "1001px", false},
      {"shadowRaised", "0 1px 4px rgba(22, 32, 44, 0.08)", true}, {"shadowRaised", "0 0 0 transparent", true},
      {"shadowRaised", "-1px 2px 3px #000", false}, {"shadowRaised", "0 65px 4px #000", false},
      {"shadowRaised", "0 1px 97px #000", false}, {"shadowRaised", "0 1px 4px", false},
      {"shadowRaised", "0  1px 4px #000", false},
      {"fontUi", "'Segoe UI', 'Microsoft YaHei', sans-serif", true}, {"fontUi", "a,b,c,d,e,f,g,h,i,j,k,l,m", false},
      {"fontUi", "a,,b", false}, {"fontUi", "a;b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ThemeCatalog::token_value_ok(c.name, c.value, TokenKind::Style), c.ok) << c.name << " " << c.value;
  }
  // A rem counts as 16 px, so 1.5 * 16 = 24.
  EXPECT_FLOAT_EQ(*ThemeCatalog::parse_length("1.5rem"), 24.0f);
  auto s = ThemeCatalog::parse_shadow("0 14px 34px rgba(22, 32, 44, 0.08)");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->y, 14);
  EXPECT_EQ(s->blur, 34);
}

TEST(ThemeFile, ChecksInOrderWithTheirMessages) {
  struct Case {
    std::string text;
    const char* expected;
  };
  // "user-" has 5 characters and 59 more make 64, the longest id accepted; the table adds one more
  // "a" to get the refusal at 65.
  std::string long_id = "user-" + std::string(59, 'a');
  // Each row carries one fault, so the expected key names the rule that caught it. The schema
  // version must be the integer 1: 1.0 and "1" are both refused. Author length is counted in
  // characters and not bytes, which is why 80 Chinese characters of three bytes each pass while 81
  // Latin letters fail. Wrong types and wrong values have separate keys, as with
  // theme.metadataString and theme.metadata.
  const Case cases[] = {
      {minimal().dump(), "ok"},
      {"{} {}", "theme.json error=trailing characters at line 1 column 4"},
      {"[]", "theme.object"},
      {with("schemaVersion", 1.0), "theme.schema"},
      {with("schemaVersion", 2), "theme.schema"},
      {with("schemaVersion", "1"), "theme.schema"},
      {R"({"id":"user-a","localizedNames":{"en":"A"}})", "theme.schema"},
      {with("id", 5), "theme.idMissing"},
      {with("id", "user-dark-2"), "ok"},
      {with("id", long_id), "ok"},
      {with("id", long_id + "a"), "theme.id"},
      {with("id", "user-"), "theme.id"},
      {with("id", "user--a"), "theme.id"},
      {with("id", "user-a-"), "theme.id"},
      {with("id", "user-A"), "theme.id"},
      {with("id", "User-a"), "theme.id"},
      {with("id", "kova-default"), "theme.id"},
      {with("baseThemeId", 3), "theme.baseString"},
      {with("baseThemeId", "user-x"), "theme.baseBuiltin"},
      {with("baseThemeId", "kova-github"), "ok"},
      {with("author", "  "), "theme.metadata"},
      {with("author", std::string(80, 'x')), "ok"},
      {with("author", std::string(81, 'x')), "theme.metadata"},
      {with("author", [] { std::string s; for (int i = 0; i < 80; ++i) s += "字"; return s; }()), "ok"},
      {with("author", 5), "theme.metadataString"},
      {with("author", "a\x01"), "theme.metadata"},
      {with("styleProfile", "fancy"), "theme.profile"},
      {with("localizedNames", Json::object()), "theme.namesCount"},
      {with("localizedNames", "x"), "theme.namesObject"},
      {with("localizedNames", {{"zh-Hant-TW", "x"}, {"zh-CN", "y"}}), "ok"},
      {with("localizedNames", {{"en_US", "x"}}), "theme.locale"},
      {with("localizedNames", {{"en-", "x"}}), "theme.locale"},
      {with("localizedNames", {{"en-a", "x"}}), "theme.locale"},
      {with("localizedNames", {{"english", "x"}}), "theme.locale"},
      {with("localizedNames", {{"e", "x"}}), "theme.locale"},
      {with("variants", "x"), "theme.variantsObject"},
      {with("variants", {{"sepia", Json::object()}}), "theme.schemes"},
      {with("variants", {{"dark", 1}}), "theme.variantObject"},
      {with("variants", {{"dark", Json::object()}}), "ok"},
      {with("variants", {{"dark", {{"tokens", 1}}}}), "theme.tokensObject"},
      {with_token("foo", "#fff"), "theme.tokenUnknown name=foo"},
      {with("variants", {{"light", {{"tokens", {{"accent", 0}}}}}}), "theme.tokenString name=accent"},
      {with_token("accent", "red"), "theme.tokenInvalid name=accent"},
      {with_token("accent", "  #ABC "), "ok"},
      {with_token("accent", "#abc!"), "theme.tokenInvalid name=accent"},
      {with_token("radiusMd", "129px", "styleTokens"), "theme.tokenInvalid name=radiusMd"},
      {with("variants", {{"light", {{"shikiTheme", "monokai"}}}}), "theme.highlight"},
      {with("variants", {{"light", {{"mermaid", "dark"}}}}), "theme.mermaidObject"},
      {with("variants", {{"light", {{"mermaid", {{"theme", "forest"}}}}}}), "theme.mermaid"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text.substr(0, 200);
  // 17 names
  Json names = Json::object();
  // The letter in the middle runs from a to q, which gives 17 different keys; repeated keys would
  // collapse in the object and leave the count too low.
  for (int i = 0; i < 17; ++i) names["l" + std::string(1, char('a' + i)) + "a"] = "n";
  EXPECT_EQ(outcome(with("localizedNames", names)), "theme.namesCount");
}

TEST(ThemeFile, AMinimalFileIsACopyOfTheDefaultWithItsOwnNames) {
  auto r = ThemeCatalog::parse_theme_file(
      with("localizedNames", {{"en-US", "  Ocean  "}}), builtins());
  ASSERT_TRUE(r);
  // Starting from the first built-in theme and changing four fields makes the comparison cover the
  // rest as well: whatever the file does not set has to equal the default. The spaces around the
  // name are gone.
  ColorTheme expected = *builtins().front();
  expected.id = "user-a";
  expected.author = "User";
  expected.version = "1.0.0";
  expected.localized_names = {{"en-US", "Ocean"}};
  EXPECT_EQ(*r, expected);
  // An empty mermaid object keeps the base's diagram theme; a token is stored trimmed.
  auto t = ThemeCatalog::parse_theme_file(
      with("variants", {{"dark", {{"mermaid", Json::object()}, {"tokens", {{"accent", " #123 "}}}}}}), builtins());
  ASSERT_TRUE(t);
  EXPECT_EQ(t->variants.at("dark").mermaid.theme, "dark");
  EXPECT_EQ(t->variants.at("dark").tokens.at("accent"), "#123");
}

TEST(ThemeFile, ReadingWithinTheBudget) {
  test::TempDir dir;
  std::string body = minimal().dump();
  // Trailing spaces are valid after a JSON value, so the size changes and the content does not.
  // The size must not be below that of the body, or the unsigned subtraction would wrap to a huge
  // count.
  auto padded = [&](size_t size) { return body + std::string(size - body.size(), ' '); };
  EXPECT_TRUE(ThemeCatalog::read_theme_file(dir.write("exact.json", padded(131072))));
  auto over = ThemeCatalog::read_theme_file(dir.write("over.json", padded(131073)));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().key(), "theme.fileBudget");
  // Two byte order marks in a row are both removed, and the result equals the body exactly.
  auto boms = ThemeCatalog::read_theme_file(dir.write("bom.json", "\xEF\xBB\xBF\xEF\xBB\xBF" + body));
  ASSERT_TRUE(boms);
  EXPECT_EQ(*boms, body);
  // The byte E9 opens a three-byte sequence in UTF-8, but a quote follows it, so the text is not
  // valid UTF-8.
  EXPECT_EQ(ThemeCatalog::read_theme_file(dir.write("latin1.json", "{\"a\":\"\xE9\"}")).error().key(), "theme.encoding");
  std::filesystem::create_directories(dir / "folder.json");
  EXPECT_EQ(ThemeCatalog::read_theme_file(dir / "folder.json").error().key(), "theme.regularFile");
  // Opening a pipe for reading normally waits for a writer, and none exists here, so the kind of
  // file has to be checked before a blocking open or the test would hang.
  ASSERT_EQ(mkfifo((dir / "pipe.json").c_str(), 0600), 0);
  EXPECT_EQ(ThemeCatalog::read_theme_file(dir / "pipe.json").error().key(), "theme.regularFile");
  // The target is the valid file written above, so the refusal is about the link itself and not
  // about what it points to.
  std::filesystem::create_symlink(dir / "exact.json", dir / "link.json");
  EXPECT_EQ(ThemeCatalog::read_theme_file(dir / "link.json").error().key(), "theme.regularFile");
  auto missing = ThemeCatalog::read_theme_file(dir / "missing.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().key(), "app.raw");
  EXPECT_NE(missing.error().args().at(0).value.find("No such file"), std::string::npos);
}

// Builds the theme directly and not through the parser, so the author may be far longer than the
// 80 characters a file is allowed. Each 'p' needs no escape in JSON and adds exactly one byte to
// the written size.
SharedTheme user_theme(const std::string& id, size_t padding = 0) {
  ColorTheme t = *builtins().front();
  t.id = id;
  t.author = std::string(padding, 'p');
  return std::make_shared<const ColorTheme>(t);
}

TEST(ThemeFile, CountAndTotalBudgets) {
  ThemeList list = builtins();
  // With 32 user themes present a new id is refused, but user-t5 replaces an entry with the same
  // id and does not raise the count. The built-in themes in the list do not use up places.
  for (int i = 0; i < 32; ++i) list.push_back(user_theme("user-t" + std::to_string(i)));
  EXPECT_EQ(ThemeCatalog::check_budgets(list, *user_theme("user-new")).error().key(), "theme.countBudget");
  EXPECT_TRUE(ThemeCatalog::check_budgets(list, *user_theme("user-t5")));

  // Exactly 2 MiB in all passes, one byte more fails.
  ThemeList two = builtins();
  two.push_back(user_theme("user-a"));
  const uint64_t one = records::color_theme_json_size(*two.back());
  const uint64_t base = records::color_theme_json_size(*user_theme("user-b"));
  // The padding fills what the stored theme and the unpadded new one leave of the budget, so the
  // sum is exact. Built-in themes are not part of the sum, or the first check would already fail.
  const size_t pad = static_cast<size_t>(kUserThemeTotalBudget - one - base);
  auto fits = ThemeCatalog::check_budgets(two, *user_theme("user-b", pad));
  ASSERT_TRUE(fits);
  EXPECT_EQ(*fits, kUserThemeTotalBudget);
  EXPECT_EQ(ThemeCatalog::check_budgets(two, *user_theme("user-b", pad + 1)).error().key(), "theme.totalBudget");
}

TEST(BuiltinThemes, FourThemesEveryValuePassesTheValidator) {
  const auto& list = builtins();
  // This has to stop the test on a mismatch, because the loop below indexes the list up to 3.
  ASSERT_EQ(list.size(), 4u);
  const char* ids[] = {"kova-default", "kova-amber-paper", "kova-classic-gray", "kova-github"};
  for (size_t i = 0; i < 4; ++i) {
    const ColorTheme& t = *list[i];
    EXPECT_EQ(t.id, ids[i]);
    EXPECT_EQ(t.localized_names.size(), 4u);
    ASSERT_EQ(t.variants.size(), 2u);
    for (const auto& [name, v] : t.variants) {
      EXPECT_EQ(v.tokens.size(), 65u) << t.id << " " << name;
      EXPECT_EQ(v.style_tokens.size(), 20u) << t.id << " " << name;
      for (const auto& [token, value] : v.tokens) {
        EXPECT_TRUE(ThemeCatalog::token_value_ok(token, value, TokenKind::Color)) << t.id << " " << token;
        if (t.id == "kova-github") EXPECT_NE(value, "transparent") << token;
      }
      for (const auto& [token, value] : v.style_tokens) {
        EXPECT_TRUE(ThemeCatalog::token_value_ok(token, value, TokenKind::Style)) << t.id << " " << token;
      }
    }
  }
  // The whole definition in the theme file form passes too, against itself as base.
  for (const auto& t : list) {
    Json file = Json::parse(ThemeCatalog::theme_json(*t));
    // The built-in id would be refused with theme.id, so the copy needs one that starts with
    // "user-".
    file["id"] = "user-copy";
    file["baseThemeId"] = t->id;
    auto parsed = ThemeCatalog::parse_theme_file(file.dump(), list);
    ASSERT_TRUE(parsed) << t->id << " " << parsed.error().key();
    EXPECT_EQ(parsed->variants, t->variants);
  }
  // kova-github fills its blockquote and callout backgrounds; the default keeps them transparent.
  EXPECT_EQ(list[0]->variants.at("light").tokens.at("blockquoteBackground"), "transparent");
  EXPECT_EQ(list[3]->variants.at("light").tokens.at("blockquoteBackground"), "#DDF4FF");
}

TEST(BuiltinThemes, TheEmbeddedTextIsPrettyWithCrlfAndWritesBackTheSame) {
  std::string_view text = assets::builtin_themes_json();
  EXPECT_TRUE(text.ends_with("  }\r\n]\r\n"));
  // Each record written in the pretty record form is the embedded text, line ends aside.
  std::string lf;
  // The embedded text ends its lines with CR LF and the record writer uses LF alone, so the CRs
  // are dropped before searching.
  for (char c : text) {
    if (c != '\r') lf += c;
  }
  for (const auto& t : builtins()) {
    std::string pretty = ThemeCatalog::theme_json(*t);
    std::string indented;
    for (char c : pretty) {
      indented += c;
      // A record sits one level deep in the array, so its lines need two more spaces than
      // theme_json gives them. The loop adds them after each line break, and the search below puts
      // them before the first line.
      if (c == '\n') indented += "  ";
    }
    EXPECT_NE(lf.find("  " + indented), std::string::npos) << t->id;
  }
}

TEST(ThemeCatalog, CustomCopyOfABuiltinTheme) {
  ColorTheme c = ThemeCatalog::make_custom_copy(*builtins()[1]);
  EXPECT_EQ(c.id, "user-amber-paper-custom");
  EXPECT_EQ(c.author, "User");
  EXPECT_EQ(c.localized_names.at("zh-CN"), "琥珀纸页（自定义）");
  EXPECT_EQ(c.localized_names.at("zh-TW"), "琥珀紙頁（自訂）");
  EXPECT_EQ(c.localized_names.at("ja-JP"), "琥珀の紙面（カスタム）");
  EXPECT_EQ(c.localized_names.at("en-US"), "Amber Paper Custom");
  EXPECT_TRUE(ThemeCatalog::is_user_id(c.id));
  ColorTheme twice = *builtins()[0];
  // The "kova-" prefix is stripped repeatedly: "kova-kova-x" loses both and becomes
  // "user-x-custom", not "user-kova-x-custom".
  twice.id = "kova-kova-x";
  EXPECT_EQ(ThemeCatalog::make_custom_copy(twice).id, "user-x-custom");
}

}  // namespace
}  // namespace kova
