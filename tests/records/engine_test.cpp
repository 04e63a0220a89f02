// The shared reader and writer rules, exercised through LayoutBook and a few
// small records, plus the public JSON parsing suite.
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "records/catalog_records.h"
#include "records/layout.h"
#include "records/recovery.h"
#include "records/structure.h"
#include "records/theme_records.h"
#include "support.h"

namespace kova::records {
namespace {

using test::error_text;

// Checks the rules that records share when they are read from JSON and written back, using small
// records as samples. Text goes through from_json, already parsed values through from_value, and
// untyped JSON through parse_value. The results are compared either with the full message, which
// carries a position for text input, or with error_text, which is compared without one. Writing is
// checked by exact text and usually by reading that text back. The last tests feed in a public
// parsing suite and randomly damaged records.
struct BookCase {
  const char* input;
  const char* error;  // nullptr: reads
  // The expected window count and legacy flag are compared only in cases whose error is null.
  size_t windows = 0;
  bool legacy = false;
};

// A LayoutBook reads from an object or from an array in field order. The windows list is required,
// while legacy_imported falls back to false, so [[]] reads and [] does not. Unknown members are
// skipped but must still be well-formed JSON, which is why the bad note, tru and 01 cases fail.
TEST(RecordEngine, LayoutBookReadingRules) {
  const BookCase cases[] = {
      {R"({"windows":[]})", nullptr, 0, false},
      {"[[]]", nullptr, 0, false},
      {"[[],true]", nullptr, 0, true},
      {"[[],true,1]", "trailing characters"},
      {"[[],true,]", "trailing comma"},
      {R"({"legacy_imported":true})", "missing field `windows`"},
      {R"({"Windows":[]})", "missing field `windows`"},
      {R"({"windows":[],"windows":[]})", "duplicate field `windows`"},
      {R"({"windows":[],"note":{"a":[1,2,{"b":null}]}})", nullptr},
      {R"({"windows":[],"note":[1,}})", "expected value"},
      {"[]", "invalid length 0, expected struct LayoutBook with 2 elements"},
      {R"("x")", R"(invalid type: string "x", expected struct LayoutBook)"},
      {"{\"windows\":[]}\n", nullptr},
      {"\t {\"windows\":[]} \r\n", nullptr},
      {"{\"windows\":[]}x", "trailing characters"},
      {"{\"windows\":[]}{}", "trailing characters"},
      {"", "EOF while parsing a value"},
      {"   ", "EOF while parsing a value"},
      {R"({"windows":[)", "EOF while parsing a list"},
      {R"({"windows":[])", "EOF while parsing an object"},
      {R"({"windows" [])", "expected `:`"},
      {R"({"windows":[] "x":1})", "expected `,` or `}`"},
      {R"({"windows":[],})", "trailing comma"},
      {R"({windows:[]})", "key must be a string"},
      {R"({"windows":[],"legacy_imported":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"windows":{}})", "invalid type: map, expected a sequence"},
      {R"({"windows":null})", "invalid type: null, expected a sequence"},
      {R"({"wind\u006fws":[]})", nullptr},  // escapes resolved before matching
      {R"({"windows":[],"x":[1,2,3,]})", "trailing comma"},
      {"{\"windows\":[],\"x\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string"},
      {R"({"windows":[],"x":tru})", "expected ident"},
      {R"({"windows":[],"x":01})", "invalid number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = from_json<LayoutBook>(c.input);
    if (!c.error) {
      ASSERT_TRUE(r.ok()) << r.message();
      EXPECT_EQ(r->windows.size(), c.windows);
      EXPECT_EQ(r->legacy_imported, c.legacy);
    } else {
      EXPECT_EQ(error_text(r), c.error);
    }
  }
}

// Lines and columns count from 1 and point at the offending byte: in the first text the extra 1 is
// the tenth character. Empty input has no character to point at and reports column 0.
TEST(RecordEngine, MessagesCarryLineAndColumn) {
  EXPECT_EQ(from_json<LayoutBook>("[[],true,1]").message(), "trailing characters at line 1 column 10");
  EXPECT_EQ(from_json<LayoutBook>("{\n  \"windows\": [],\n  \"legacy_imported\": 7\n}").message(),
            "invalid type: integer `7`, expected a boolean at line 3 column 22");
  EXPECT_EQ(from_json<LayoutBook>("").message(), "EOF while parsing a value at line 1 column 0");
}

// Nested arrays read as generic values: 127 levels read, the 128th fails.
TEST(RecordEngine, RecursionLimit) {
  // Builds n opening brackets followed by n closing ones, so nested(3) is [[[]]].
  auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_TRUE(parse_value(nested(127)).ok());
  EXPECT_EQ(error_text(parse_value(nested(128))), "recursion limit exceeded");
  // The depth error must come before the end of input is noticed, although these brackets are
  // never closed.
  EXPECT_EQ(error_text(parse_value(std::string(100000, '['))), "recursion limit exceeded");
  // A skipped unknown member is only checked for well-formedness, at any depth.
  std::string deep = R"({"windows":[],"x":)" + nested(5000) + "}";
  EXPECT_TRUE(from_json<LayoutBook>(deep).ok());
  // Skipping still matches brackets, so 5000 arrays that are never closed make the whole read
  // fail.
  std::string broken = R"({"windows":[],"x":)" + std::string(5000, '[') + "}";
  EXPECT_FALSE(from_json<LayoutBook>(broken).ok());
  // Values handed in already parsed obey the same limit.
  Json v = Json::parse(R"({"hexcode":"1","unicode":"x","label":"l"})");
  // Each pass puts the previous value into the skins of a new record, so 200 passes leave 201
  // records nested inside one another.
  for (int i = 0; i < 200; ++i) {
    Json outer = Json::parse(R"({"hexcode":"1","unicode":"x","label":"l"})");
    outer["skins"] = Json::array({v});
    v = std::move(outer);
  }
  EXPECT_EQ(error_text(from_value<Compact>(v)), "recursion limit exceeded");
}

// A number with a fraction or exponent counts as floating point even when it is whole, so 12.0 and
// 1e3 are refused. Integers that fit neither 64-bit form also become floating point:
// 18446744073709551616 is one above the largest u64 and is reported in its rounded form. 1e400
// exceeds what a double can hold and fails as a number, before its type matters.
TEST(RecordEngine, UnsignedIntegerMessages) {
  struct Case {
    const char* value;
    const char* error;
  } cases[] = {
      {"-1", "invalid value: integer `-1`, expected u64"},
      {"2.5", "invalid type: floating point `2.5`, expected u64"},
      {"12.0", "invalid type: floating point `12.0`, expected u64"},
      {"1e3", "invalid type: floating point `1000.0`, expected u64"},
      {"18446744073709551615", nullptr},
      {"18446744073709551616", "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {"-9223372036854775809", "invalid type: floating point `-9223372036854776000.0`, expected u64"},
      {"\"12\"", "invalid type: string \"12\", expected u64"},
      {"true", "invalid type: boolean `true`, expected u64"},
      {"null", "invalid type: null, expected u64"},
      {"[]", "invalid type: sequence, expected u64"},
      {"{}", "invalid type: map, expected u64"},
      {"1e400", "number out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The value is spliced in as raw JSON text, so the reader sees the exact spelling, such as
    // 12.0 and not 12.
    std::string text = std::string(R"({"anchorByte":)") + c.value + R"(,"headByte":0})";
    auto r = from_json<MarkdownSelection>(text);
    if (!c.error) {
      ASSERT_TRUE(r.ok()) << r.message();
      EXPECT_EQ(r->anchor_byte, UINT64_MAX);
    } else {
      EXPECT_EQ(error_text(r), c.error);
    }
  }
  // The message names the width of the target field: 256 is one too many for the u8 level, and
  // layoutUnits is a usize.
  EXPECT_EQ(error_text(from_json<Heading>(R"({"level":256,"text":"","title":"","byte":0,"line":1})")),
            "invalid value: integer `256`, expected u8");
  EXPECT_EQ(error_text(from_json<Block>("{\"layoutUnits\":-3}")), "invalid value: integer `-3`, expected usize");
}

// A tag reads from a plain string or from an object with that tag as its single key and null as
// its value. Names match by exact case, and an object with no key or with two keys is refused.
TEST(RecordEngine, TextEncodingTags) {
  auto r = from_json<SourceEncoding>(R"("utf-16le-bom")");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, SourceEncoding::Utf16LeBom);
  auto obj = from_json<SourceEncoding>(R"({"gbk":null})");
  ASSERT_TRUE(obj.ok());
  EXPECT_EQ(*obj, SourceEncoding::Gbk);
  EXPECT_EQ(error_text(from_json<SourceEncoding>(R"("UTF-8")")),
            "unknown variant `UTF-8`, expected one of `utf-8`, `utf-8-bom`, `utf-16le-bom`, `utf-16be-bom`, `gbk`");
  EXPECT_EQ(error_text(from_json<SourceEncoding>(R"({"gbk":1})")), "invalid type: integer `1`, expected unit");
  EXPECT_FALSE(from_json<SourceEncoding>(R"({"gbk":null,"utf-8":null})").ok());
  EXPECT_FALSE(from_json<SourceEncoding>("{}").ok());
  EXPECT_EQ(error_text(from_json<EditorMode>(R"("split")")),
            "unknown variant `split`, expected one of `Semantic`, `Source`, `Split`");
}

// Values are written with the fewest digits that identify the float, so 0.1f gives 0.1 and not the
// longer digits of its double value. Whole numbers keep a fraction, and the exponent form takes
// over between 1e12 and 1e13 for these values. NaN and infinity have no JSON number and become
// null.
TEST(RecordEngine, FloatsWrittenShortestWithFraction) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {0.5f, "0.5"},       {1280.0f, "1280.0"},  {0.0f, "0.0"},         {-0.0f, "-0.0"},
      {-40.0f, "-40.0"},   {0.1f, "0.1"},        {1e-7f, "1e-7"},       {1.5e-7f, "1.5e-7"},
      {1e13f, "1e13"},     {1e12f, "1000000000000.0"}, {3.4028235e38f, "3.4028235e38"},
      {0.2f, "0.2"},       {820.5f, "820.5"},    {16777216.0f, "16777216.0"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    Pair p{1, 2, 1, c.value};
    std::string text = to_json(SavedLayoutItem{p});
    std::string expected = std::string(R"({"Pair":{"left":1,"right":2,"focused":1,"ratio":)") + c.text + "}}";
    EXPECT_EQ(text, expected);
    // Non-finite values were written as null, so there is no number to read back for them.
    if (std::isfinite(c.value)) {
      auto back = from_json<SavedLayoutItem>(text);
      ASSERT_TRUE(back.ok()) << back.message();
      // Zero and negative zero compare equal here, so the sign of -0.0 is checked only by the text
      // comparison above.
      EXPECT_EQ(std::get<Pair>(*back).ratio, c.value);
    }
  }
}

TEST(RecordEngine, StringsEscapedOnWrite) {
  Reference r{"a\"b\\c/d\b\f\n\r\t\x01\x1f", "日本 é"};
  EXPECT_EQ(to_json(r), R"({"href":"a\"b\\c/d\b\f\n\r\t\u0001\u001f","title":"日本 é"})");
  auto back = from_json<Reference>(to_json(r));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, r);
  // Text that is not UTF-8 is written as U+FFFD so the output stays valid JSON.
  Reference bad{"a\xff" "b", ""};
  EXPECT_EQ(to_json(bad), "{\"href\":\"a\xEF\xBF\xBD" "b\",\"title\":\"\"}");
  // Escapes, surrogate pairs and raw UTF-8 read back.
  auto esc = from_json<Reference>(R"({"href":"\u00e9\ud83d\ude00\/","title":"ok"})");
  ASSERT_TRUE(esc.ok());
  // The pair d83d and de00 joins into the single code point U+1F600, which is four bytes in UTF-8.
  EXPECT_EQ(esc->href, "é\xF0\x9F\x98\x80/");
  // Half a surrogate pair names no character, so reading fails instead of putting in a
  // replacement.
  EXPECT_FALSE(from_json<Reference>(R"({"href":"\ud83d","title":""})").ok());
  // C0 AF is an overlong form of the slash and not valid UTF-8. Reading refuses such bytes,
  // whereas writing replaces them.
  EXPECT_FALSE(from_json<Reference>("{\"href\":\"\xC0\xAF\",\"title\":\"\"}").ok());
}

// Keys of a string map are data, so a repeated key overwrites: b ends as 3. A repeated record
// field is a duplicate error instead.
TEST(RecordEngine, StringMapsSortedAndLaterKeyWins) {
  auto r = from_json<Variant>(R"({"tokens":{"b":"1","a":"2","b":"3"},"styleTokens":{},"shikiTheme":"x","mermaid":{"theme":"t"}})");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->tokens.at("a"), "2");
  EXPECT_EQ(r->tokens.at("b"), "3");
  EXPECT_EQ(to_json(*r), R"({"tokens":{"a":"2","b":"3"},"styleTokens":{},"shikiTheme":"x","mermaid":{"theme":"t"}})");
}

// A path is not repaired with U+FFFD as ordinary text is, because the altered path would name
// another file. The write reports an error, so callers need try_to_json and its result for records
// that hold paths.
TEST(RecordEngine, PathsMustBeUtf8ToWrite) {
  SavedDocument d;
  d.path = std::filesystem::path("/tmp/a\xED\xA0\x80.md");  // an encoded lone surrogate
  d.session = "s";
  auto text = try_to_json(d);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.message(), "path contains invalid UTF-8 characters");
  LayoutBook book;
  book.windows.push_back(SavedLayout{1, {}, {{3, d}}, std::nullopt, std::nullopt});
  // The bad path sits in a document inside a window, and its error has to fail the whole book.
  EXPECT_FALSE(try_to_json(book).ok());
  d.path = std::filesystem::path("/tmp/ünï.md");
  EXPECT_TRUE(try_to_json(d).ok());
}

TEST(RecordEngine, PrettyLayout) {
  // The schema version is not set here, so the 1 in the expected text comes from the default of
  // the field.
  ColorTheme t;
  t.id = "a";
  t.version = "1";
  t.author = "b";
  t.style_profile = "c";
  t.localized_names = {{"en-US", "A"}};
  t.variants["light"] = Variant{{{"x", "#fff"}}, {}, "s", {"default"}};
  EXPECT_EQ(to_json_pretty(t),
            "{\n"
            "  \"schemaVersion\": 1,\n"
            "  \"id\": \"a\",\n"
            "  \"version\": \"1\",\n"
            "  \"author\": \"b\",\n"
            "  \"localizedNames\": {\n"
            "    \"en-US\": \"A\"\n"
            "  },\n"
            "  \"styleProfile\": \"c\",\n"
            "  \"variants\": {\n"
            "    \"light\": {\n"
            "      \"tokens\": {\n"
            "        \"x\": \"#fff\"\n"
            "      },\n"
            "      \"styleTokens\": {},\n"
            "      \"shikiTheme\": \"s\",\n"
            "      \"mermaid\": {\n"
            "        \"theme\": \"default\"\n"
            "      }\n"
            "    }\n"
            "  }\n"
            "}");
  auto back = from_json<ColorTheme>(to_json_pretty(t));
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(*back, t);
  // Untyped values follow the same layout: two spaces for each level, and empty arrays and objects
  // kept on one line.
  EXPECT_EQ(write_value(Json::parse(R"({"a":[1,{"b":[]}],"c":{}})"), true),
            "{\n  \"a\": [\n    1,\n    {\n      \"b\": []\n    }\n  ],\n  \"c\": {}\n}");
}

// A repeated key in an untyped object keeps its first position but takes the last value, so z
// stays in front and becomes 2.
TEST(RecordEngine, GenericValuesKeepMemberOrder) {
  auto v = parse_value(R"({"z":1,"a":[true,null,-2,1.5,"s"],"m":{"y":{},"b":[]},"z":2})");
  ASSERT_TRUE(v.ok()) << v.message();
  EXPECT_EQ(write_value(*v), R"({"z":2,"a":[true,null,-2,1.5,"s"],"m":{"y":{},"b":[]}})");
}

// An element too many is counted when the input is a parsed value, giving length 8 here. The text
// reader stops at the extra element and reports trailing characters instead.
TEST(RecordEngine, ReadFromValueHasNoPositionAndCountsExtraElements) {
  Json v = Json::parse(R"([1,2,3,4,5,6,7,8])");
  EXPECT_EQ(from_value<Enhancements>(v).message(), "invalid length 8, expected fewer elements in array");
  EXPECT_EQ(from_value<Enhancements>(Json::parse("[1,2]")).message(),
            "invalid length 2, expected struct Enhancements with 7 elements");
  EXPECT_EQ(from_value<Enhancements>(Json("x")).message(), R"(invalid type: string "x", expected struct Enhancements)");
}

// Values built in code carry signed integers; non-negative ones read as unsigned.
TEST(RecordEngine, ValuesBuiltInCode) {
  Json v = Json::object();
  v["anchorByte"] = 5;  // stored as a signed integer
  v["headByte"] = uint64_t{7};
  auto r = from_value<MarkdownSelection>(v);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(*r, (MarkdownSelection{5, 7}));
  v["headByte"] = -1;
  EXPECT_EQ(from_value<MarkdownSelection>(v).message(), "invalid value: integer `-1`, expected u64");
  // A double is refused for an integer field even when it is whole, the same rule as for text.
  v["headByte"] = 2.0;
  EXPECT_EQ(from_value<MarkdownSelection>(v).message(), "invalid type: floating point `2.0`, expected u64");
}

// The y_ cases of the public JSON parsing suite are accepted, the n_ cases refused.
TEST(RecordEngine, JsonParsingSuite) {
  std::ifstream in(std::string(KOVA_RECORDS_TEST_DATA) + "/json_test_suite.json", std::ios::binary);
  ASSERT_TRUE(in) << "missing suite data";
  std::stringstream ss;
  ss << in.rdbuf();
  // The suite file is parsed by the JSON library itself, so loading the cases does not depend on
  // the reader under test.
  Json suite = Json::parse(ss.str());
  size_t accepted = 0, refused = 0;
  for (const auto& c : suite) {
    const std::string name = c.at("name").get<std::string>();
    const std::string input = c.at("input").get<std::string>();
    auto r = parse_value(input);
    // Any name that does not start with y is treated as a case that must be refused.
    if (name[0] == 'y') {
      EXPECT_TRUE(r.ok()) << name << ": " << r.message();
      accepted += r.ok();
    } else {
      EXPECT_FALSE(r.ok()) << name << " was accepted";
      refused += !r.ok();
    }
  }
  // The exact totals make the test fail if cases are lost from the data file, which the loop alone
  // would not notice.
  EXPECT_EQ(accepted, 95u);
  EXPECT_EQ(refused, 188u);
}

// Random damage to valid records never crashes; a read is whole or an error.
TEST(RecordEngine, DamagedInputNeverHalfReads) {
  Block b;
  b.id = "native-block-1";
  b.kind = "heading_open";
  b.mode = "semantic";
  b.headings.push_back({2, "T", "T", 0, 1});
  b.definitions["x"] = {"https://a", "t"};
  b.footnotes.push_back({"n", 1, 2, true});
  const std::string good = to_json(b);
  // The seed is fixed and the 32-bit arithmetic wraps around, so every run makes the same 3000
  // damaged texts and a failure can be repeated.
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; i < 3000; ++i) {
    std::string t = good;
    int edits = 1 + next() % 3;
    for (int e = 0; e < edits; ++e) {
      size_t at = next() % t.size();
      switch (next() % 3) {
        case 0: t[at] = static_cast<char>(next() % 256); break;
        // Erasing up to four bytes near the end is fine, because std::string cuts the count at the
        // end of the text.
        case 1: t.erase(at, 1 + next() % 4); break;
        // The literal holds ten characters, so index 10 picks its terminating zero byte and
        // inserts that as well.
        default: t.insert(at, 1, "[]{},:\"0-e"[next() % 11]); break;
      }
      // The next edit takes a remainder by the size, which must not be zero.
      if (t.empty()) t = "{";
    }
    auto r = from_json<Block>(t);
    if (r.ok()) {
      // Damage may fall inside a string and still leave a valid record, so the result is not
      // compared with the original. What must hold is that writing, reading and writing again
      // gives the same text.
      EXPECT_EQ(to_json(*from_json<Block>(to_json(*r))), to_json(*r));
    }
  }
}

}  // namespace
}  // namespace kova::records
