// Structure payloads, outline pages, enhancement and geometry records, and the
// table-of-contents baseline.
#include <sqlite3.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "records/change_set.h"
#include "records/outline_records.h"
#include "records/structure.h"
#include "records/text_value.h"
#include "support.h"

namespace kova::records {
namespace {

using test::error_text;

// Checks the JSON text, reading rules and error wording of structure, outline, position and
// baseline records, where from_json reads text and from_value reads an already parsed Json. Tests
// typically take a valid record or text, change one thing, and compare the record or message that
// comes back. A block's text must also serve as stored data, so one test queries it through
// SQLite. expect_text_and_its_value and expect_same_value hold the value built by
// to_json_with_value against a real parse of the same text, node by node. Many tests start from
// sample_block, so changing it moves several expected strings.
Block sample_block() {
  Block b;
  b.id = "native-block-7";
  b.version = 3;
  b.content_version = 3;
  b.from_byte = 10;
  b.to_byte = 42;
  b.from_line = 2;
  b.to_line = 4;
  b.kind = "heading_open";
  b.mode = "semantic";
  b.layout_units = 5;
  // Set by hand to agree with the counts below: 2 inline formulas and 1 image.
  b.enhancement_objects = 3;
  b.enhancements.inline_math = 2;
  b.enhancements.images = 1;
  b.metrics_complete = true;
  b.semantic_complete = true;
  b.headings.push_back({2, "Title *x*", "Title x", 10, 2});
  b.references = {"foo"};
  // b is inserted before a on purpose. The expected text lists a first, which shows that
  // definitions are written in key order, not in order of insertion.
  b.definitions["b"] = {"https://b", ""};
  b.definitions["a"] = {"https://a", "A"};
  // The largest u32, so a reader that went through a signed 32-bit number would fail the round
  // trip.
  b.source_hash = 4294967295u;
  b.footnotes.push_back({"n1", 20, 25, false});
  return b;
}

// The text of a block with no content. It is used both as the expected output and as input that
// tests edit, so it must stay byte for byte what the writer gives, including the null sourceHash
// and the empty footnotes list.
const char* kEmptyBlockText =
    R"({"id":"x","version":0,"contentVersion":0,"fromByte":0,"toByte":0,"fromLine":1,"toLine":1,)"
    R"("kind":"paragraph_open","mode":"raw","layoutUnits":0,"enhancementObjects":0,)"
    R"("enhancements":{"inlineCode":0,"inlineMath":0,"images":0,"codeBlocks":0,"diagrams":0,"blockMath":0,"htmlDetails":0},)"
    R"("metricsComplete":false,"semanticComplete":false,"headings":[],"references":[],"definitions":{},)"
    R"("sourceHash":null,"footnotes":[]})";

TEST(StructureRecords, BlockWrittenInDeclaredOrder) {
  // Struct members follow their declared order. Only the entries inside definitions are sorted.
  EXPECT_EQ(to_json(sample_block()),
            R"({"id":"native-block-7","version":3,"contentVersion":3,"fromByte":10,"toByte":42,"fromLine":2,"toLine":4,)"
            R"("kind":"heading_open","mode":"semantic","layoutUnits":5,"enhancementObjects":3,)"
            R"("enhancements":{"inlineCode":0,"inlineMath":2,"images":1,"codeBlocks":0,"diagrams":0,"blockMath":0,"htmlDetails":0},)"
            R"("metricsComplete":true,"semanticComplete":true,)"
            R"("headings":[{"level":2,"text":"Title *x*","title":"Title x","byte":10,"line":2}],"references":["foo"],)"
            R"("definitions":{"a":{"href":"https://a","title":"A"},"b":{"href":"https://b","title":""}},)"
            R"("sourceHash":4294967295,"footnotes":[{"label":"n1","fromByte":20,"toByte":25,"definition":false}]})");
  Block empty;
  empty.id = "x";
  empty.from_line = empty.to_line = 1;
  empty.kind = "paragraph_open";
  empty.mode = "raw";
  EXPECT_EQ(to_json(empty), kEmptyBlockText);
  auto back = from_json<Block>(to_json(sample_block()));
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(*back, sample_block());
}

TEST(StructureRecords, BlockPresenceAndBounds) {
  Json full = Json::parse(to_json(sample_block()));
  // Each row makes one change to a full block, and a null error means the result must still load.
  // sourceHash and footnotes may be missing, but definitions may not. Numbers are not converted:
  // 12.0 is refused for an integer although it is whole, 1 is not a boolean and "12" is not a
  // number. 255 is the last heading level that fits a u8.
  struct Case {
    const char* name;
    std::function<void(Json&)> edit;
    const char* error;
  } cases[] = {
      {"no footnotes", [](Json& j) { j.erase("footnotes"); }, nullptr},
      {"no hash", [](Json& j) { j.erase("sourceHash"); }, nullptr},
      {"null hash", [](Json& j) { j["sourceHash"] = nullptr; }, nullptr},
      {"no definitions", [](Json& j) { j.erase("definitions"); }, "missing field `definitions`"},
      {"hash too big", [](Json& j) { j["sourceHash"] = 4294967296u; }, "invalid value: integer `4294967296`, expected u32"},
      {"hash negative", [](Json& j) { j["sourceHash"] = -1; }, "invalid value: integer `-1`, expected u32"},
      {"hash fraction", [](Json& j) { j["sourceHash"] = 1.5; }, "invalid type: floating point `1.5`, expected u32"},
      {"definitions array", [](Json& j) { j["definitions"] = Json::array(); }, "invalid type: sequence, expected a map"},
      {"fromByte string", [](Json& j) { j["fromByte"] = "12"; }, R"(invalid type: string "12", expected u64)"},
      {"fromByte 12.0", [](Json& j) { j["fromByte"] = 12.0; }, "invalid type: floating point `12.0`, expected u64"},
      {"metricsComplete 1", [](Json& j) { j["metricsComplete"] = 1; }, "invalid type: integer `1`, expected a boolean"},
      {"heading level 256", [](Json& j) { j["headings"][0]["level"] = 256; }, "invalid value: integer `256`, expected u8"},
      {"heading level 255", [](Json& j) { j["headings"][0]["level"] = 255; }, nullptr},
      {"heading no title", [](Json& j) { j["headings"][0].erase("title"); }, "missing field `title`"},
      {"footnote array of 3", [](Json& j) { j["footnotes"][0] = Json::parse(R"(["n",1,2])"); },
       "invalid length 3, expected struct Footnote with 4 elements"},
      {"extra nested key", [](Json& j) { j["future"] = Json::parse(R"({"a":[[1],{"b":[]}]})"); }, nullptr},
      {"enhancements missing key", [](Json& j) { j["enhancements"].erase("htmlDetails"); }, "missing field `htmlDetails`"},
      {"enhancements -1", [](Json& j) { j["enhancements"]["images"] = -1; }, "invalid value: integer `-1`, expected u64"},
      {"enhancements 2.0", [](Json& j) { j["enhancements"]["images"] = 2.0; }, "invalid type: floating point `2.0`, expected u64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The edit works in place, so each row needs its own copy of the full block.
    Json j = full;
    c.edit(j);
    // The same edited block is read once from text and once as a value. Both readers must accept
    // the same input with equal results, or refuse it for the same reason.
    auto text = from_json<Block>(j.dump());
    auto value = from_value<Block>(j);
    if (!c.error) {
      ASSERT_TRUE(text.ok()) << text.message();
      ASSERT_TRUE(value.ok()) << value.message();
      EXPECT_EQ(*text, *value);
    } else {
      EXPECT_EQ(error_text(text), c.error);
      EXPECT_EQ(value.message(), c.error);  // no position for values
    }
  }
  // Gives enhancements as an array of seven counts and leaves out sourceHash and footnotes. The
  // writer must still give the full form, with an object of named counts, a null hash and an empty
  // list.
  auto no_hash = from_json<Block>(R"({"id":"x","version":0,"contentVersion":0,"fromByte":0,"toByte":0,"fromLine":1,)"
                                  R"("toLine":1,"kind":"paragraph_open","mode":"raw","layoutUnits":0,"enhancementObjects":0,)"
                                  R"("enhancements":[0,0,0,0,0,0,0],"metricsComplete":false,"semanticComplete":false,)"
                                  R"("headings":[],"references":[],"definitions":{}})");
  ASSERT_TRUE(no_hash.ok()) << no_hash.message();
  EXPECT_FALSE(no_hash->source_hash);
  EXPECT_TRUE(no_hash->footnotes.empty());
  EXPECT_EQ(to_json(*no_hash), kEmptyBlockText);
}

TEST(StructureRecords, BlockDuplicateAndRepeatedDefinitions) {
  Json j = Json::parse(kEmptyBlockText);
  std::string dup = j.dump();
  // Puts a second id just before the closing brace. It has to be done on the text, because a
  // parsed Json object holds each key once.
  dup.insert(dup.size() - 1, R"(,"id":"y")");
  EXPECT_EQ(error_text(from_json<Block>(dup)), "duplicate field `id`");
  std::string defs = kEmptyBlockText;
  // 16 is the length of the replaced text, the definitions key with its colon and empty braces.
  defs.replace(defs.find(R"("definitions":{})"), 16,
               R"("definitions":{"l":{"href":"1","title":""},"l":{"href":"2","title":""}})");
  auto r = from_json<Block>(defs);
  ASSERT_TRUE(r.ok()) << r.message();
  // Labels are data, not members, so a repeated one is no error: the later entry replaces the
  // earlier. A repeated member such as id is refused.
  EXPECT_EQ(r->definitions.at("l").href, "2");
}

TEST(StructureRecords, BlockArrayForm) {
  Json arr = Json::array();
  const Json obj = Json::parse(to_json(sample_block()));
  // Copies the values in the order the object holds them, which must be the written order. If Json
  // sorted its keys, the values would land in the wrong places of the array form.
  for (auto it = obj.begin(); it != obj.end(); ++it) arr.push_back(*it);
  ASSERT_EQ(arr.size(), 19u);
  auto full = from_json<Block>(arr.dump());
  ASSERT_TRUE(full.ok()) << full.message();
  EXPECT_EQ(*full, sample_block());
  // Index 18 is footnotes, the only member the array form may leave off.
  arr.erase(18);
  auto no_footnotes = from_json<Block>(arr.dump());
  ASSERT_TRUE(no_footnotes.ok()) << no_footnotes.message();
  EXPECT_TRUE(no_footnotes->footnotes.empty());
  // Now sourceHash is gone too. An object may omit it, but an array needs a place for it, so 17
  // elements are too few.
  arr.erase(17);
  EXPECT_EQ(error_text(from_json<Block>(arr.dump())), "invalid length 17, expected struct Block with 19 elements");
  EXPECT_EQ(from_value<Block>(arr).message(), "invalid length 17, expected struct Block with 19 elements");
}

TEST(StructureRecords, SummaryAndWindowViewsOfABlock) {
  Json full = Json::parse(to_json(sample_block()));
  // The summary is read from the JSON of a whole block, so the members it does not use have to be
  // passed over. Those it does use, such as layoutUnits, are required.
  auto s = from_value<BlockSummary>(full);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(*s, (BlockSummary{"native-block-7", 10, 42, 2, 4, "semantic", "heading_open", true, 5}));
  Json lacking = full;
  lacking.erase("layoutUnits");
  EXPECT_EQ(from_value<BlockSummary>(lacking).message(), "missing field `layoutUnits`");
  // Array form: mode is 6th, kind 7th; values in Block order read swapped, silently.
  auto swapped = from_value<BlockSummary>(Json::parse(R"(["b",0,1,1,1,"heading_open","semantic",true,2])"));
  ASSERT_TRUE(swapped.ok());
  EXPECT_EQ(swapped->mode, "heading_open");
  EXPECT_EQ(swapped->kind, "semantic");

  auto w = from_value<session_window::Block>(full);
  ASSERT_TRUE(w.ok()) << w.message();
  EXPECT_EQ(*w, (session_window::Block{10, 42, "semantic", "heading_open", true, {"foo"}}));
  Json no_refs = full;
  no_refs.erase("references");
  EXPECT_EQ(from_value<session_window::Block>(no_refs).message(), "missing field `references`");
  // Null is not the same as missing: the key is found, and its value is then refused for not being
  // a list.
  no_refs["references"] = nullptr;
  EXPECT_EQ(from_value<session_window::Block>(no_refs).message(), "invalid type: null, expected a sequence");
  Json one = full;
  one["semanticComplete"] = 1;
  EXPECT_EQ(from_value<session_window::Block>(one).message(), "invalid type: integer `1`, expected a boolean");
  // One bad block fails the whole list, with the same message as when that block is read alone.
  Json list = Json::array({full, one});
  EXPECT_EQ(from_value<std::vector<session_window::Block>>(list).message(),
            "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(from_value<session_window::Block>(Json(3)).message(), "invalid type: integer `3`, expected struct Block");
}

TEST(StructureRecords, EnhancementsForms) {
  // Positions follow the declared order, so 2 is inlineMath and 1 is images. The array form
  // further down uses the same order.
  Enhancements e{0, 2, 1, 0, 0, 0, 0};
  EXPECT_EQ(to_json(e), R"({"inlineCode":0,"inlineMath":2,"images":1,"codeBlocks":0,"diagrams":0,"blockMath":0,"htmlDetails":0})");
  Json v = to_value(e);
  // There are two ways to write this record, and their keys and order must agree.
  EXPECT_EQ(v.dump(), to_json(e));
  EXPECT_EQ(from_value<Enhancements>(Json::parse(R"({"inlineCode":1,"inlineMath":0,"images":0,"codeBlocks":0,"diagrams":0,"blockMath":0})")).message(),
            "missing field `htmlDetails`");
  auto arr = from_value<Enhancements>(Json::parse("[0,2,1,0,0,0,0]"));
  ASSERT_TRUE(arr.ok());
  EXPECT_EQ(*arr, e);
}

TEST(StructureRecords, SavedOutlinePosition) {
  // Rows with an error leave the numbers at zero, and these are not compared. positioned is not a
  // member and is ignored. 1e40 is beyond the largest float, about 3.4e38, and reads as infinity
  // instead of failing. right may be missing from an object, but the array form needs a third
  // element, if only null.
  struct Case {
    const char* input;
    const char* error;
    float left, top;
    std::optional<float> right;
  } cases[] = {
      {R"({"positioned": true, "left": 24, "top": 96})", nullptr, 24, 96, std::nullopt},
      {R"({"positioned": true, "left": 24, "top": 96, "right": null})", nullptr, 24, 96, std::nullopt},
      {R"({"positioned": true, "left": 24.5, "top": 96, "right": 12})", nullptr, 24.5f, 96, 12.0f},
      {R"({"positioned": true, "top": 96})", "missing field `left`"},
      {R"({"left": "24", "top": 96})", R"(invalid type: string "24", expected f32)"},
      {R"({"left": -40, "top": 0})", nullptr, -40, 0, std::nullopt},
      {R"({"left": 1e40, "top": -1e40})", nullptr, std::numeric_limits<float>::infinity(),
       -std::numeric_limits<float>::infinity(), std::nullopt},
      {"[24, 96]", "invalid length 2, expected struct SavedOutlinePosition with 3 elements"},
      {"[24, 96, null]", nullptr, 24, 96, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = from_value<SavedOutlinePosition>(Json::parse(c.input));
    if (c.error) {
      EXPECT_EQ(r.message(), c.error);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.message();
    // Exact comparison works because the finite values used, such as 24.5, have exact float forms.
    EXPECT_EQ(r->left, c.left);
    EXPECT_EQ(r->top, c.top);
    EXPECT_EQ(r->right, c.right);
  }
}

TEST(StructureRecords, BaselineAndRanges) {
  // Ranges may mix array and object form in one list. The last two numbers may be missing from
  // either and read as 0, but the text may not, so [5,9] fails.
  auto r = from_json<Baseline>(R"({"signature":[],"ranges":[[5,9,"t"],{"from":1,"to":2,"text":"x","block_from":7}],"complete":true})");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->ranges[0], (Range{5, 9, "t", 0, 0}));
  EXPECT_EQ(r->ranges[1], (Range{1, 2, "x", 7, 0}));
  EXPECT_EQ(error_text(from_json<Baseline>(R"({"signature":[],"ranges":[[5,9]],"complete":true})")),
            "invalid length 2, expected struct Range with 5 elements");
  EXPECT_EQ(error_text(from_json<Baseline>(R"({"signature":[256],"ranges":[],"complete":true})")),
            "invalid value: integer `256`, expected u8");
  Baseline b;
  // The signature is written as a list of numbers, each of which must fit a byte. 32 equal bytes
  // are enough to check the length after reading back.
  b.signature.assign(32, 7);
  b.ranges.push_back({1, 2, "x", 3, 4});
  b.complete = true;
  std::string text = to_json(b);
  // 14 is the length of the expected prefix, so this checks only that signature comes first and is
  // an array.
  EXPECT_EQ(text.substr(0, 14), R"({"signature":[)");
  auto back = from_json<Baseline>(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->signature.size(), 32u);
  EXPECT_EQ(*back, b);
}

TEST(StructureRecords, StoredBlockAnswersJsonExtract) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE blocks(id TEXT, payload TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
  Block toc = sample_block();
  toc.kind = "toc_block";
  toc.mode = "raw";
  sqlite3_stmt* ins = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO blocks VALUES(?1, ?2)", -1, &ins, nullptr), SQLITE_OK);
  // Both rows carry the same id, which the table allows. They differ only in kind and mode, so the
  // query below must tell them apart by the payload alone.
  for (const Block& b : {sample_block(), toc}) {
    std::string payload = to_json(b);
    sqlite3_bind_text(ins, 1, b.id.c_str(), -1, SQLITE_TRANSIENT);
    // SQLITE_TRANSIENT makes SQLite copy the text, since payload ends with each pass of the loop
    // while the statement lives on.
    sqlite3_bind_text(ins, 2, payload.c_str(), static_cast<int>(payload.size()), SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(ins), SQLITE_DONE);
    // A stepped statement must be reset before new values can be bound. Without this the second
    // pass could not bind its row.
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_stmt* q = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT json_extract(payload,'$.kind'), json_extract(payload,'$.mode') FROM blocks "
                               "WHERE json_extract(payload,'$.kind') IN ('toc_block','html_block')",
                               -1, &q, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
  // The column text stays valid only until the next step or finalize, so it is compared before
  // moving on.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)), "toc_block");
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(q, 1)), "raw");
  // No second row may come back, which shows that the heading block was filtered out by its kind.
  EXPECT_EQ(sqlite3_step(q), SQLITE_DONE);
  // Statements must be finalized first, because sqlite3_close refuses a connection that still has
  // one open.
  sqlite3_finalize(q);
  sqlite3_close(db);
}

// Each node's type as well as its value: the parser reads 5 as unsigned, -5 as signed.
void expect_same_value(const Json& built, const Json& parsed, const std::string& where) {
  // The library's equality treats a signed 5 and an unsigned 5 as equal, so the type has to be
  // compared separately.
  ASSERT_EQ(built.type(), parsed.type()) << where;
  if (built.is_object()) {
    // Equal sizes must be settled first, because the loop below moves b along without checking for
    // its end.
    ASSERT_EQ(built.size(), parsed.size()) << where;
    auto b = built.begin();
    for (auto p = parsed.begin(); p != parsed.end(); ++p, ++b) {
      // Both objects are walked in step, so members in a different order fail here even when their
      // contents match.
      ASSERT_EQ(b.key(), p.key()) << where;
      // The path grows with each level, for example $.headings[0].level. A fatal check ends only
      // the call it is in, so the callers go on and may report further differences.
      expect_same_value(*b, *p, where + "." + p.key());
    }
  } else if (built.is_array()) {
    ASSERT_EQ(built.size(), parsed.size()) << where;
    for (std::size_t i = 0; i < parsed.size(); ++i) expect_same_value(built[i], parsed[i], where + "[" + std::to_string(i) + "]");
  } else {
    EXPECT_EQ(built, parsed) << where;
  }
}

// The value beside the text is what parsing the text gives, and a text that does not parse
// fails as its parse does.
template <class T>
void expect_text_and_its_value(const T& record) {
  // The plain writer gives the reference text, and parsing it gives the reference value.
  const std::string expected = to_json(record);
  Json parsed;
  try {
    parsed = Json::parse(expected);
  } catch (const Json::parse_error&) {
    // When the reference text cannot be parsed, the combined writer must throw the same kind of
    // error and not return a value that no parse could give.
    Json value;
    EXPECT_THROW(to_json_with_value(record, value), Json::parse_error);
    return;
  }
  // Starts with old content, so a writer that added to the value instead of replacing it would
  // fail.
  Json value = Json::array({"left over"});
  const std::string text = to_json_with_value(record, value);
  EXPECT_EQ(text, expected);
  expect_same_value(value, parsed, "$");
  // Catches what equality lets pass: -0.0 equals 0.0 but is dumped differently. dump also throws
  // on a string that is not valid UTF-8, so broken bytes copied into the value unchanged would
  // show up.
  EXPECT_EQ(value.dump(), parsed.dump());
}

TEST(StructureRecords, TextWithValueIsTheParsedText) {
  // Strings that are written as they are, escaped, non-ASCII, broken UTF-8 (written as U+FFFD)
  // and a key that needs escaping (a definition label).
  const std::string strings[] = {"",
                                 "plain ascii",
                                 "quote \" and backslash \\",
                                 std::string("tab\tnew\nline\x01\x1f", 15),
                                 "中文标题 é",
                                 "broken \xff\xfe and cut \xe4\xb8",
                                 "\xed\xa0\x80 a lone surrogate",
                                 "overlong \xc0\xaf and \xe0\x80\xaf",
                                 "past U+10FFFF \xf4\x90\x80\x80",
                                 "noncharacter \xef\xbf\xbf",
                                 "emoji \xf0\x9f\x98\x80"};
  // The control-character entry is given length 15, one more than the 14 characters written, so
  // the literal's closing NUL becomes part of the string and a zero byte is tested too.
  for (const std::string& text : strings) {
    SCOPED_TRACE(text);
    Block b = sample_block();
    b.id = text;
    b.kind = text;
    // UINT64_MAX fits neither a signed 64-bit integer nor a double exactly, so it shows whether
    // the value is built with the unsigned type that the parser uses.
    b.headings.push_back({6, text, text, UINT64_MAX, 0});
    b.references = {text, "x"};
    // The same text serves as key and as values here, because keys need the same escaping and
    // repair as ordinary strings. The empty text gives an empty key.
    b.definitions[text] = {text, text};
    b.footnotes.push_back({text, 0, UINT64_MAX, true});
    expect_text_and_its_value(b);
  }
  Block empty;
  expect_text_and_its_value(empty);
  Block plain = sample_block();
  // Removes the hash, the headings and the definitions to compare a null, an empty array and an
  // empty object.
  plain.source_hash.reset();
  plain.headings.clear();
  plain.definitions.clear();
  expect_text_and_its_value(plain);
}

TEST(StructureRecords, TextWithValueOfSignedAndFloatFields) {
  // The parser gives 0 and 5 an unsigned type and -5 a signed one, so a signed field has to choose
  // its type by value. The two extremes test the ends of the range.
  for (int64_t delta : {int64_t{0}, int64_t{5}, int64_t{-5}, INT64_MIN, INT64_MAX}) {
    SCOPED_TRACE(delta);
    StructureChangeSet set;
    set.ranges.push_back({1, 2});
    // Negating INT64_MIN overflows, which is undefined, so that row uses 0. The other nonzero
    // deltas put both signs into one record, such as 5 and -5.
    set.mappings.push_back({3, 4, delta, delta == INT64_MIN ? 0 : -delta});
    set.references.push_back({"link", "k\"ey"});
    expect_text_and_its_value(set);
  }
  // Covers both zeros, a very small number, one near the top of the float range, and infinity and
  // NaN, for which JSON has no number form. Whatever the writer makes of those, the helper asks
  // the text and the value to agree or to fail alike.
  for (float f : {0.0f, -0.0f, 1.0f, 24.5f, -40.0f, 1e-7f, 3e38f, std::numeric_limits<float>::infinity(),
                  std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(f);
    expect_text_and_its_value(SavedOutlinePosition{f, -f, f});
    expect_text_and_its_value(SavedOutlinePosition{f, 2, std::nullopt});
  }
}

TEST(OutlineRecords, PageReading) {
  // Carries id and parentByte, which a row record does not hold. They must be passed over, as the
  // array form further down confirms.
  const char* row = R"({"id":"s","position":0,"blockId":"b","blockHeadingIndex":0,"byte":3,"toByte":9,"line":1,)"
                    R"("level":6,"title":"T","collapsed":false,"hasChildren":true,"parentByte":null})";
  // Pastes rows and extra into the page as raw text, so extra has to begin with its own comma.
  auto page_with = [&](const std::string& rows, const std::string& extra = "") {
    return Json::parse(R"({"viewId":"0123","viewGeneration":1,"visibleCount":1,"projectionComplete":true,"fromIndex":0)" +
                       extra + R"(,"rows":)" + rows + "}");
  };
  auto p = from_value<Page>(page_with(std::string("[") + row + "]"));
  ASSERT_TRUE(p.ok()) << p.message();
  EXPECT_EQ(p->rows.size(), 1u);
  EXPECT_EQ(p->rows[0].level, 6);
  // The flag is optional, so false here means that it was not given.
  EXPECT_FALSE(p->has_collapsed);
  auto flags = from_value<Page>(page_with("[]", R"(,"hasCollapsed":true,"hasExpandable":false)"));
  ASSERT_TRUE(flags.ok());
  EXPECT_EQ(flags->has_collapsed, true);
  // Compared with false on purpose: the flag was given as false, which is not the same as being
  // unset.
  EXPECT_EQ(flags->has_expandable, false);

  // A single row out of range fails the whole page. 300 does not fit a u8.
  Json level300 = Json::parse(row);
  level300["level"] = 300;
  EXPECT_EQ(from_value<Page>(page_with("[" + level300.dump() + "]")).message(),
            "invalid value: integer `300`, expected u8");
  Json neg = Json::parse(row);
  neg["byte"] = -1;
  EXPECT_FALSE(from_value<Page>(page_with("[" + neg.dump() + "]")).ok());
  neg["byte"] = 1.5;
  EXPECT_FALSE(from_value<Page>(page_with("[" + neg.dump() + "]")).ok());

  Json no_view = page_with("[]");
  // Two members are removed, but only viewId, the earlier one, is named in the message.
  no_view.erase("viewId");
  no_view.erase("viewGeneration");
  EXPECT_EQ(from_value<Page>(no_view).message(), "missing field `viewId`");
  Json no_rows = page_with("[]");
  no_rows.erase("rows");
  EXPECT_EQ(from_value<Page>(no_rows).message(), "missing field `rows`");
  no_rows["rows"] = nullptr;
  EXPECT_EQ(from_value<Page>(no_rows).message(), "invalid type: null, expected a sequence");

  // Ten values in declared order, with no place for id or parentByte. The result must equal the
  // row read from the object form.
  Json arr_row = Json::parse(R"([0,"b",0,3,9,1,6,"T",false,true])");
  auto from_arr = from_value<Page>(page_with("[" + arr_row.dump() + "]"));
  ASSERT_TRUE(from_arr.ok()) << from_arr.message();
  EXPECT_EQ(from_arr->rows[0], p->rows[0]);
  // Drops the last value, hasChildren. No member of a row may be left off, so nine elements fail.
  arr_row.erase(9);
  EXPECT_EQ(from_value<Page>(page_with("[" + arr_row.dump() + "]")).message(),
            "invalid length 9, expected struct OutlineHeading with 10 elements");

  // All eight places are needed because rows comes last. The two flags before it may be null but
  // cannot be skipped.
  EXPECT_EQ(from_value<Page>(Json::parse(R"(["v",0,0,true,0,null,null])")).message(),
            "invalid length 7, expected struct Page with 8 elements");
  // A value that is too long is reported by its element count, whereas reading an overlong array
  // from text stops at the extra element and complains of trailing characters.
  EXPECT_EQ(from_value<Page>(Json::parse(R"(["v",0,0,true,0,null,null,[],1])")).message(),
            "invalid length 9, expected fewer elements in array");
  auto eight = from_value<Page>(Json::parse(R"(["v",0,0,true,0,null,null,[]])"));
  ASSERT_TRUE(eight.ok());
  EXPECT_FALSE(eight->has_collapsed || eight->has_expandable);
  EXPECT_EQ(from_value<Page>(Json("p")).message(), R"(invalid type: string "p", expected struct Page)");
}

}  // namespace
}  // namespace kova::records
