/*
 * Checks how three emoji JSON documents become one searchable index, using both small inline
 * documents and the committed files. The inline ones go through build, which parses the texts and
 * hands them to build_index; the committed ones pass validate_catalog first. The text rules for
 * shortcodes and label aliases are tested on their own before the tests that see them combined in
 * aliases and keywords. The last tests cover order, rejected input and the memory limit.
 */
#include <gtest/gtest.h>

#include "components/match_ranking.h"
#include "fixtures.h"
#include "kova_mark/native_emoji/emoji_index.h"

namespace kova::emoji_index {
namespace {

using Json = nlohmann::ordered_json;

// Json::parse throws on malformed text, so the failure cases have to be well-formed JSON of the
// wrong shape.
Expected<EmojiIndex> build(const char* en, const char* zh, const char* codes, std::string version = "17.0.0") {
  return build_index(std::move(version), Json::parse(en), Json::parse(zh), Json::parse(codes));
}

TEST(EmojiIndex, NormalisationMatchesPythonNfkcThenLower) {
  // Expected values from Python: unicodedata.normalize("NFKC", s).strip(), colons stripped, lower().
  struct Case {
    // The order of the steps shows in the results. ": ok :" keeps its inner blanks because blanks
    // are trimmed before the colons go, and a full-width colon is stripped because NFKC has
    // already made it a plain one. Lower-casing is not case folding, so "ß" stays.
    const char* in;
    const char* out;
  } cases[] = {
      {":Smile:", "smile"},
      {"ＯＫ", "ok"},
      {"::", ""},
      {":::", ""},
      {": ok :", " ok "},
      {"  :Grinning_Face:  ", "grinning_face"},
      {"\u3000ｈｅａｒｔ\u3000", "heart"},
      {"İstanbul", "i̇stanbul"},
      {"ΟΔΟΣ", "οδος"},
      {"ﬁre", "fire"},
      {"①", "1"},
      {"Straße", "straße"},
      {"㎏", "kg"},
      {"\u00a0:x:\u00a0", "x"},
      {"Côte", "côte"},
      {"Ⅻ", "xii"},
      {"ǅ", "dž"},
      {"\u2003tab\u2003", "tab"},
      {"Ｈｅｌｌｏ：", "hello"},
      {"한국", "한국"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_shortcode(c.in), c.out) << c.in;
    EXPECT_EQ(components::search_filter::normalize_shortcode(c.in), c.out) << "one normalisation for search";
  }
}

TEST(EmojiIndex, LabelAliasJoinsAlphanumericRunsWithOneUnderscore) {
  struct Case {
    // Letters and digits are kept in lower case, and a run of other characters between them
    // becomes one underscore: in "Flag: Côte" the colon and the blank give a single one. Runs at
    // either end give none, so "#*!" yields an empty alias.
    const char* label;
    const char* alias;
  } cases[] = {
      {"grinning face", "grinning_face"},
      {"Flag: Côte d’Ivoire", "flag_côte_d_ivoire"},
      {"keycap: #", "keycap"},
      {"#*!", ""},
      {"  leading blanks", "leading_blanks"},
      {"A1 — B2", "a1_b2"},
      {"日本語 ラベル", "日本語_ラベル"},
  };
  for (const auto& c : cases) EXPECT_EQ(label_alias(c.label), c.alias) << c.label;
}

TEST(EmojiIndex, TheCommittedDataGivesWhatPythonGives) {
  auto catalog = native_emoji::validate_catalog(native_emoji::testing::real_catalog());
  ASSERT_TRUE(catalog.ok()) << catalog.message();
  // The three documents are moved out, so the catalogue must not be read for them afterwards.
  auto index = build_index(catalog->version, std::move(catalog->english), std::move(catalog->chinese),
                           std::move(catalog->shortcodes));
  ASSERT_TRUE(index.ok()) << index.message();
  // bench/emoji/index_reference.py over the same files.
  EXPECT_EQ(index->version, "17.0.0");
  ASSERT_EQ(index->entries.size(), 3944u);
  const EmojiEntry& first = index->entries.front();
  EXPECT_EQ(first.unicode(), "😀");
  EXPECT_EQ(first.hexcode, "1F600");
  EXPECT_EQ(first.label, "grinning face");
  EXPECT_EQ(first.localized_label, "嘿嘿");
  EXPECT_EQ(first.aliases(), (std::vector<std::string>{"grinning", "grinning_face"}));
  // The order is aliases, English label, Chinese label, English tags, Chinese tags.
  EXPECT_EQ(first.keywords,
            (std::vector<std::string>{"grinning", "grinning_face", "grinning face", "嘿嘿", "cheerful", "cheery", "face",
                                      "grin", "happy", "laugh", "nice", "smile", "smiling", "teeth", "笑脸", "脸",
                                      "高兴"}));
  EXPECT_EQ(first.group, 0);
  EXPECT_EQ(first.order, 1u);
  std::size_t aliases = 0, keywords = 0;
  for (const auto& e : index->entries) {
    aliases += e.names.size();
    keywords += e.keywords.size();
    EXPECT_NE(e.group, 2);
  }
  // The totals cover the whole data set, so a changed skipping or duplicate rule can show here
  // even when the first entry stays the same.
  EXPECT_EQ(aliases, 4850u);
  EXPECT_EQ(keywords, 30021u);
  // A search over the index: the shortcode itself ranks first.
  auto hits = components::search_filter::rank_matches(index->entries, ":grinning_face:", false, 0, 3);
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(index->entries[hits[0]].unicode(), "😀");
}

TEST(EmojiIndex, GroupsVariantsAndChineseNames) {
  auto index = build(R"([
    {"hexcode":"A","unicode":"a","label":"component","group":2,"order":1,
     "skins":[{"hexcode":"A1","unicode":"a1","label":"tone one","group":0,"order":2,
               "skins":[{"hexcode":"A11","unicode":"a11","label":"deep","group":0,"order":3}]}]},
    {"hexcode":"B","unicode":"b","label":"no group","order":4,
     "skins":[{"hexcode":"B1","unicode":"b1","label":"Same Name","group":1,"order":5,"tags":["same name"]}]},
    {"hexcode":"C","unicode":"c","label":"ten","group":10,"order":6},
    {"hexcode":"D","unicode":"d","label":"nine","group":9,"order":7,"extra":{"ignored":true}}
  ])",
                     R"([{"hexcode":"A1","unicode":"a1","label":"一号","tags":["肤色"]},
                         {"hexcode":"D","unicode":"d","label":"旧"},
                         {"hexcode":"D","unicode":"d","label":"九"},
                         {"hexcode":"Z","unicode":"z","label":"只有中文"}])",
                     R"({"A1":["tone1", 5, "tone_one"],"B1":"same","D":{"not":"codes"}})");
  ASSERT_TRUE(index.ok()) << index.message();
  std::vector<std::string> units;
  // A is group 2 and B has none, yet A1 and B1 are read from their skins; A11 sits one level
  // deeper and is left out. Group 10 drops C while group 9 keeps D, and Z, known only to the
  // Chinese list, adds nothing.
  for (const auto& e : index->entries) units.push_back(e.unicode());
  // Group 2 and no group are skipped, their variants are not; a variant's variants are not used.
  EXPECT_EQ(units, (std::vector<std::string>{"a1", "b1", "d"}));
  const auto& a1 = index->entries[0];
  EXPECT_EQ(a1.aliases(), (std::vector<std::string>{"tone1", "tone_one"})) << "the number dropped, label alias known";
  EXPECT_EQ(a1.localized_label, "一号");
  EXPECT_EQ(a1.keywords, (std::vector<std::string>{"tone1", "tone_one", "tone one", "一号", "肤色"}));
  const auto& b1 = index->entries[1];
  EXPECT_EQ(b1.localized_label, "Same Name") << "no Chinese entry";
  EXPECT_EQ(b1.aliases(), (std::vector<std::string>{"same", "same_name"}));
  // The lower-cased label, the fallback Chinese label and the tag all come to "same name", which
  // is listed once.
  EXPECT_EQ(b1.keywords, (std::vector<std::string>{"same", "same_name", "same name"}));
  const auto& d = index->entries[2];
  EXPECT_EQ(d.localized_label, "九") << "the later Chinese entry wins";
  // The object given as D's shortcodes yields none, which leaves the alias made from the label.
  EXPECT_EQ(d.aliases(), (std::vector<std::string>{"nine"}));
}

TEST(EmojiIndex, OrderIsStableAndMissingOrderSortsLast) {
  auto index = build(R"([
    {"hexcode":"1","unicode":"u1","label":"x","group":0},
    {"hexcode":"2","unicode":"u2","label":"x","group":0,"order":5},
    {"hexcode":"3","unicode":"u3","label":"x","group":0,"order":null},
    {"hexcode":"4","unicode":"u4","label":"x","group":0,"order":5},
    {"hexcode":"5","unicode":"u5","label":"x","group":null,"order":1},
    {"hexcode":"6","unicode":"u6","label":"x","group":0,"order":9007199254740990}
  ])",
                     "[]", "{}");
  ASSERT_TRUE(index.ok()) << index.message();
  std::vector<std::string> units;
  for (const auto& e : index->entries) units.push_back(e.unicode());
  // u2 and u4 share order 5 and keep their input order. u5 is absent because its group is null,
  // despite its low order. u1 and u3, with a missing and a null order, come after u6, so kNoOrder
  // must be greater than 9007199254740990.
  EXPECT_EQ(units, (std::vector<std::string>{"u2", "u4", "u6", "u1", "u3"}));
  EXPECT_EQ(index->entries.back().order, kNoOrder);
}

TEST(EmojiIndex, BuildFailures) {
  struct Case {
    // A null is accepted for group and order but not for tags; group 256 fails the build, whereas
    // group 10 only skips its entry.
    const char* en;
    const char* zh;
    const char* codes;
    std::string error;  // empty: the reader's own text
  } cases[] = {
      {"[]", "[]", "[]", "无效的 Emoji 别名数据"},
      {R"([{"hexcode":"1","unicode":"u","label":"l","group":0}])", "[]", R"("codes")", "无效的 Emoji 别名数据"},
      {"{}", "[]", "{}", ""},
      {"[]", "{}", "{}", ""},
      {R"([{"hexcode":"1","unicode":"u","label":"l","tags":null}])", "[]", "{}", ""},
      {R"([{"hexcode":"1","unicode":"u","label":"l","group":256}])", "[]", "{}", ""},
      {R"([{"hexcode":"1","unicode":"u","label":"l","order":-1}])", "[]", "{}", ""},
      {R"([{"hexcode":"1","unicode":"u"}])", "[]", "{}", ""},
      {"[]", R"([{"hexcode":"1","unicode":"u","label":"l","tags":[1]}])", "{}", ""},
  };
  for (const auto& c : cases) {
    auto r = build(c.en, c.zh, c.codes);
    ASSERT_FALSE(r.ok()) << c.en << " " << c.zh << " " << c.codes;
    if (!c.error.empty()) EXPECT_EQ(r.message(), c.error);
    else EXPECT_FALSE(r.message().empty());
  }
}

TEST(EmojiIndex, TheMemoryEstimateHasItsBudgetAsLimit) {
  const char* en = R"([{"hexcode":"1F600","unicode":"😀","label":"grinning face","group":0,"order":1}])";
  auto small = build(en, "[]", R"({"1F600":"grinning"})", "");
  ASSERT_TRUE(small.ok());
  // 160 + 5 + 4 + 13 + 13, aliases "grinning" and "grinning_face", keywords those and "grinning face".
  const std::size_t base = estimate_bytes(*small);
  // Alias and keyword strings are charged 24 bytes plus their length, and text found in both lists
  // is charged twice. The fixed part is 195 and the strings are 175, so 370 in total; the second
  // 13 is the label used in place of a Chinese one.
  EXPECT_EQ(base, 160u + 5 + 4 + 13 + 13 + (24 + 8) + (24 + 13) + (24 + 8) + (24 + 13) + (24 + 13));
  // The version text's length moves the estimate byte by byte.
  auto at_limit = build(en, "[]", R"({"1F600":"grinning"})", std::string(kMemoryBudget - base, 'v'));
  EXPECT_TRUE(at_limit.ok());
  auto over = build(en, "[]", R"({"1F600":"grinning"})", std::string(kMemoryBudget - base + 1, 'v'));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.message(), "Emoji 索引超出宿主资源预算");
}

}  // namespace
}  // namespace kova::emoji_index
