// Tab layouts, window placement, theme records, fetched-data records and the
// structure change-set budget.
#include <nlohmann/json.hpp>

#include "records/catalog_records.h"
#include "records/change_set.h"
#include "records/layout.h"
#include "records/theme_records.h"
#include "support.h"

namespace kova::records {
namespace {

using test::error_text;

// Checks the records for tab layouts, window placement, themes, release and emoji data, and the
// size budget of a structure change set. Most tests read a short JSON text, sometimes with one
// member changed, and compare the record or the error. Others write a record and compare the exact
// text, so field names, field order and left-out members are fixed here. The document text below
// omits revision and legacy_line, and several tests build on it by editing it or by placing it in
// a layout.
const char* kDoc = R"({"path":null,"session":"s","mode":"Split","dirty":true,"byte":5,"fraction":0.25,)"
                   R"("selection":{"anchorByte":1,"headByte":2}})";

// Optional fields are not all written alike: an unset path, active or folder appears as null,
// while an unset legacy_line is left out altogether. The text is compared in full, so a change in
// field order fails too.
TEST(LayoutRecords, BookWrittenCompactInOrder) {
  SavedDocument d;
  d.path = "/home/u/a.md";
  d.session = "sess";
  d.mode = EditorMode::Source;
  d.revision = 3;
  d.byte = 40;
  d.fraction = 0.5f;
  d.selection = {1, 4};
  SavedDocument legacy = d;
  legacy.path.reset();
  legacy.legacy_line = 12;
  // The documents are given as 10 and then 9 but are written with 9 first, since the map sorts its
  // ids as numbers.
  SavedLayout w{7, {uint64_t{10}, Pair{9, 10, 9, 0.3f}}, {{10, d}, {9, legacy}}, 10, std::nullopt};
  LayoutBook book{{w}, true};
  auto text = try_to_json(book);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text,
            R"({"windows":[{"id":7,"items":[{"Single":10},{"Pair":{"left":9,"right":10,"focused":9,"ratio":0.3}}],)"
            R"("documents":{"9":{"path":null,"session":"sess","mode":"Source","dirty":false,"revision":3,"byte":40,)"
            R"("fraction":0.5,"selection":{"anchorByte":1,"headByte":4},"legacy_line":12},)"
            R"("10":{"path":"/home/u/a.md","session":"sess","mode":"Source","dirty":false,"revision":3,"byte":40,)"
            R"("fraction":0.5,"selection":{"anchorByte":1,"headByte":4}}},"active":10,"folder":null}],"legacy_imported":true})");
  auto back = from_json<LayoutBook>(*text);
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(*back, book);
}

TEST(LayoutRecords, SavedDocumentRules) {
  // Reads the sample document with one member changed. An empty value removes the member, and
  // anything else must be JSON text that replaces or adds it.
  auto doc = [](const std::string& edit_key, const std::string& value) {
    Json j = Json::parse(kDoc);
    if (value.empty()) j.erase(edit_key);
    else j[edit_key] = Json::parse(value);
    return from_json<SavedDocument>(j.dump());
  };
  auto plain = from_json<SavedDocument>(kDoc);
  ASSERT_TRUE(plain.ok()) << plain.message();
  // The sample has no revision, and a missing one reads as 0.
  EXPECT_EQ(plain->revision, 0u);
  EXPECT_EQ(plain->mode, EditorMode::Split);
  EXPECT_FALSE(plain->legacy_line);
  EXPECT_FALSE(plain->path);
  // A document without a path member reads just like one whose path is null.
  EXPECT_TRUE(doc("path", "").ok());
  EXPECT_TRUE(doc("legacy_line", "null").ok());
  // Each of these members is required, and removing it must name exactly that member in the error.
  for (const char* key : {"session", "mode", "dirty", "byte", "fraction", "selection"}) {
    EXPECT_EQ(error_text(doc(key, "")), std::string("missing field `") + key + "`");
  }
  EXPECT_EQ(error_text(doc("mode", R"("split")")), "unknown variant `split`, expected one of `Semantic`, `Source`, `Split`");
  auto obj_mode = doc("mode", R"({"Split":null})");
  ASSERT_TRUE(obj_mode.ok());
  EXPECT_EQ(obj_mode->mode, EditorMode::Split);

  // In array form the values follow field order: path, session, mode, dirty, revision, byte,
  // fraction, selection, legacy_line. Eight elements are enough because only the last, optional
  // one is missing. Seven also lack the selection and are refused, with a message that still
  // speaks of nine.
  auto eight = from_json<SavedDocument>(R"([null,"s","Semantic",false,0,5,1,{"anchorByte":0,"headByte":0}])");
  ASSERT_TRUE(eight.ok()) << eight.message();
  EXPECT_FALSE(eight->legacy_line);
  EXPECT_EQ(eight->fraction, 1.0f);
  EXPECT_EQ(error_text(from_json<SavedDocument>(R"([null,"s","Semantic",false,0,5,1])")),
            "invalid length 7, expected struct SavedDocument with 9 elements");
  // Ten elements are one more than the record has fields, so the array is refused although the
  // first nine would read.
  EXPECT_FALSE(from_json<SavedDocument>(R"([null,"s","Semantic",false,0,5,1,[0,0],null,1])").ok());
  EXPECT_EQ(try_to_json(*eight)->find("legacy_line"), std::string::npos);
}

TEST(LayoutRecords, DocumentsMapAndItems) {
  // Wraps the given documents and items in a window without active and folder, which shows that
  // both may be missing in object form.
  auto layout = [](const std::string& documents, const std::string& items = "[]") {
    return from_json<SavedLayout>(R"({"id":1,"items":)" + items + R"(,"documents":)" + documents + "}");
  };
  // The same id appears twice and the later document replaces the first, so session t remains.
  auto twice = layout(std::string(R"({"4":)") + kDoc + R"(,"4":{"path":"/x","session":"t","mode":"Source","dirty":false,"byte":0,"fraction":0,"selection":[0,0]}})");
  ASSERT_TRUE(twice.ok()) << twice.message();
  EXPECT_EQ(twice->documents.at(4).session, "t");
  EXPECT_FALSE(twice->active);
  // Ids are JSON keys and so arrive as strings, but they must be plain decimal u64 text. A sign, a
  // space, a fraction, an empty key or a number one above the u64 maximum is refused, and the
  // message quotes the key.
  for (const char* key : {"-1", "a", "1.0", "", " 1", "+1", "18446744073709551616"}) {
    SCOPED_TRACE(key);
    auto r = layout(std::string(R"({")") + key + R"(":)" + kDoc + "}");
    EXPECT_EQ(error_text(r), std::string("invalid type: string \"") + key + "\", expected u64");
  }
  auto ordered = layout(std::string(R"({"10":)") + kDoc + R"(,"9":)" + kDoc + "}");
  ASSERT_TRUE(ordered.ok());
  std::string text = *try_to_json(*ordered);
  // Sorted as text, 10 would come before 9, so this order shows that the ids are compared as
  // numbers.
  EXPECT_LT(text.find("\"9\":"), text.find("\"10\":"));

  // An item is an object with exactly one key, which names the variant and holds its content. A
  // bare Single names a variant without content and fails, as do two keys, an unknown name and an
  // array.
  struct Case {
    const char* items;
    const char* error;
  } cases[] = {
      {R"([{"Single":7}])", nullptr},
      {R"([{"Pair":[1,2,1,1]}])", nullptr},
      {R"(["Single"])", "invalid type: unit variant, expected newtype variant"},
      {R"([{"Single":7,"Pair":[1,2,1,1]}])", "invalid value: map, expected map with a single key"},
      {R"([{"Triple":7}])", "unknown variant `Triple`, expected `Pair` or `Single`"},
      {R"([{"Single":1.0}])", "invalid type: floating point `1.0`, expected u64"},
      {R"([[7]])", "invalid type: sequence, expected string or map"},
      {R"([{"Pair":[1,2,1]}])", "invalid length 3, expected struct Pair with 4 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.items);
    auto r = layout("{}", c.items);
    if (c.error) EXPECT_EQ(error_text(r), c.error);
    else EXPECT_TRUE(r.ok()) << r.message();
  }
  auto pair = layout("{}", R"([{"Pair":[1,2,1,1]}])");
  // The ratio was given as the integer 1, which a float field accepts.
  EXPECT_EQ(std::get<Pair>(pair->items[0]).ratio, 1.0f);
  // In array form active and folder need their places even when they are null, so four elements
  // fail. This is stricter than for SavedDocument, whose last element may be left off.
  EXPECT_EQ(error_text(from_json<SavedLayout>(R"([1,[],{},null])")),
            "invalid length 4, expected struct SavedLayout with 5 elements");
  EXPECT_TRUE(from_json<SavedLayout>(R"([1,[],{},null,null])").ok());
}

// Bounds and maximized are required, while display may be missing or null. When it is present it
// must be an array of exactly sixteen numbers from 0 to 255.
TEST(LayoutRecords, WindowPlacement) {
  WindowPlacement p{{{-10.5f, 20}, {1280, 820}}, std::nullopt, true};
  EXPECT_EQ(to_json(p), R"({"bounds":{"origin":{"x":-10.5,"y":20.0},"size":{"width":1280.0,"height":820.0}},"display":null,"maximized":true})");
  p.display = std::array<uint8_t, 16>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 255};
  auto back = from_json<WindowPlacement>(to_json(p));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, p);
  // Arrays can be used at every level of the record: the outer array holds the bounds, which hold
  // the origin and the size as pairs.
  auto arr = from_json<WindowPlacement>(R"([[[0,0],[640,420]],null,false])");
  ASSERT_TRUE(arr.ok()) << arr.message();
  EXPECT_EQ(arr->bounds.size.width, 640.0f);
  const std::string bounds = R"("bounds":{"origin":{"x":0,"y":0},"size":{"width":1,"height":1}})";
  auto with_display = [&](const std::string& d) {
    return from_json<WindowPlacement>("{" + bounds + R"(,"display":)" + d + R"(,"maximized":false})");
  };
  EXPECT_TRUE(with_display("[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]").ok());
  // One element too few, one too many, a first value of 256 and a hex string are all refused.
  EXPECT_FALSE(with_display("[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]").ok());
  EXPECT_FALSE(with_display("[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]").ok());
  EXPECT_FALSE(with_display("[256,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]").ok());
  EXPECT_FALSE(with_display(R"("00112233")").ok());
  EXPECT_TRUE(from_json<WindowPlacement>("{" + bounds + R"(,"maximized":false})").ok());
  // Both required members are missing here, and the error names the one that comes first in field
  // order.
  EXPECT_EQ(error_text(from_json<WindowPlacement>(R"({"display":null})")), "missing field `bounds`");
  EXPECT_EQ(error_text(from_json<WindowPlacement>("{" + bounds + "}")), "missing field `maximized`");
}

// Returns a theme with one-character texts and empty maps, small enough for its written size to be
// counted by hand. Callers change single fields on their own copy.
ColorTheme tiny_theme() {
  ColorTheme t;
  t.schema_version = 1;
  t.id = "a";
  t.version = "1";
  t.author = "b";
  t.style_profile = "c";
  return t;
}

TEST(ThemeRecords, VariantReadingAndCompactText) {
  const char* base = R"({"tokens":{},"styleTokens":{},"shikiTheme":"x","mermaid":{"theme":"dark"}})";
  auto v = from_json<Variant>(base);
  ASSERT_TRUE(v.ok());
  auto arr = from_json<Variant>(R"([{},{},"x",["dark"]])");
  ASSERT_TRUE(arr.ok()) << arr.message();
  // The array form has to give the same record as the object form, including the nested mermaid
  // value written as an array.
  EXPECT_EQ(*arr, *v);
  EXPECT_EQ(error_text(from_json<Variant>(R"({"tokens":{},"styleTokens":{},"shikiTheme":"x"})")), "missing field `mermaid`");
  // The mermaid member is missing as well, but styleTokens comes first in field order and is the
  // one reported.
  EXPECT_EQ(error_text(from_json<Variant>(R"({"tokens":{},"shikiTheme":"x"})")), "missing field `styleTokens`");
  EXPECT_EQ(error_text(from_json<Variant>(R"({"tokens":{"a":1},"styleTokens":{},"shikiTheme":"x","mermaid":{"theme":"d"}})")),
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ(error_text(from_json<Variant>(R"({"tokens":[],"styleTokens":{},"shikiTheme":"x","mermaid":{"theme":"d"}})")),
            "invalid type: sequence, expected a map");
  EXPECT_EQ(error_text(from_json<Variant>(R"([{},{},"x"])")), "invalid length 3, expected struct Variant with 4 elements");
  EXPECT_EQ(error_text(from_json<Mermaid>("[]")), "invalid length 0, expected struct Mermaid with 1 element");
  auto extra = from_json<Variant>(
      R"({"tokens":{"b":"#000","a":"#fff"},"styleTokens":{},"shikiTheme":"x","mermaid":{"theme":"default","extra":true}})");
  ASSERT_TRUE(extra.ok());
  // The unknown member inside mermaid was skipped on reading, so it is gone from the written text.
  // The tokens come out sorted by key.
  EXPECT_EQ(to_json(*extra),
            R"({"tokens":{"a":"#fff","b":"#000"},"styleTokens":{},"shikiTheme":"x","mermaid":{"theme":"default"}})");
  auto map = from_json<VariantMap>(std::string(R"({"light":)") + base +
                                   R"(,"light":{"tokens":{},"styleTokens":{},"shikiTheme":"y","mermaid":["base"]}})");
  ASSERT_TRUE(map.ok());
  // The light variant appears twice, and the later one wins as a whole.
  EXPECT_EQ(map->at("light").shiki_theme, "y");
  EXPECT_EQ(error_text(from_json<VariantMap>("[]")), "invalid type: sequence, expected a map");
}

// The size counts bytes of the compact text, not characters, and includes the escapes. Starting
// from 108 with a one-byte author, the two-byte letter gives 109, a tab written as \t gives 109,
// and the byte 01 written as a six-character escape gives 108 - 1 + 6 = 113.
TEST(ThemeRecords, JsonSizeCountsWrittenBytes) {
  ColorTheme t = tiny_theme();
  EXPECT_EQ(color_theme_json_size(t), 108u);
  EXPECT_EQ(to_json(t), R"({"schemaVersion":1,"id":"a","version":"1","author":"b","localizedNames":{},"styleProfile":"c","variants":{}})");
  t.author = "\xC3\xA9";
  EXPECT_EQ(color_theme_json_size(t), 109u);
  t.author = "\t";
  EXPECT_EQ(color_theme_json_size(t), 109u);
  t.author = "\x01";
  EXPECT_EQ(color_theme_json_size(t), 113u);
}

TEST(ThemeRecords, FindBuiltinTheme) {
  // Each call makes a separate theme object, so two themes with the same id can still be told
  // apart by pointer.
  auto make = [](std::string id) {
    auto t = std::make_shared<ColorTheme>(tiny_theme());
    t->id = std::move(id);
    return std::shared_ptr<const ColorTheme>(t);
  };
  std::vector<std::shared_ptr<const ColorTheme>> none;
  EXPECT_FALSE(find_builtin_theme(none, "kova-default"));
  auto user = make("user-kova-default");
  auto builtin = make("kova-default");
  auto shorty = make("ab");
  auto second = make("kova-default");
  std::vector<std::shared_ptr<const ColorTheme>> list = {user, builtin, shorty, second, make("USER-x")};
  // Shared pointers compare by address, so this requires the first of the two themes with that id
  // and not merely an equal one.
  EXPECT_EQ(find_builtin_theme(list, "kova-default"), builtin);
  // The theme is in the list, yet an id that starts with user- is not returned as a built-in one.
  // USER-x below is found, so the prefix check depends on case.
  EXPECT_FALSE(find_builtin_theme(list, "user-kova-default"));
  EXPECT_FALSE(find_builtin_theme(list, "KOVA-DEFAULT"));
  EXPECT_FALSE(find_builtin_theme(list, "kova-default "));
  // This id is shorter than the user- prefix and must still be found.
  EXPECT_EQ(find_builtin_theme(list, "ab"), shorty);
  EXPECT_TRUE(find_builtin_theme(list, "USER-x"));
}

TEST(ThemeRecords, ThemeListAndViewportPolicy) {
  std::string one = to_json(tiny_theme());
  // The same theme may appear twice in a list, and a newline after the closing bracket is
  // accepted.
  auto list = from_json<std::vector<ColorTheme>>("[" + one + "," + one + "]\n");
  ASSERT_TRUE(list.ok()) << list.message();
  EXPECT_EQ(list->size(), 2u);
  // The first element is checked against its field as it is read, so its wrong type is reported
  // before the missing elements are.
  EXPECT_EQ(error_text(from_json<ColorTheme>(R"(["1"])")), R"(invalid type: string "1", expected u32)");

  const char* policy = R"({"baseScreens":2,"forwardScreens":4,"retainScreens":6,"quietMs":120,"batchMs":16,"groupBytes":65536,"groupBlocks":64})";
  auto p = from_json<ViewportPolicy>(policy);
  ASSERT_TRUE(p.ok()) << p.message();
  // The object names the fields in the same order as this initializer, so a swapped pair of fields
  // would show up as wrong numbers.
  EXPECT_EQ(*p, (ViewportPolicy{2, 4, 6, 120, 16, 65536, 64}));
  Json j = Json::parse(policy);
  j.erase("quietMs");
  EXPECT_EQ(error_text(from_json<ViewportPolicy>(j.dump())), "missing field `quietMs`");
  j = Json::parse(policy);
  j["batchMs"] = -4;
  EXPECT_EQ(error_text(from_json<ViewportPolicy>(j.dump())), "invalid value: integer `-4`, expected u64");
  EXPECT_EQ(error_text(from_json<ViewportPolicy>("[1,2,3,4,5,6]")),
            "invalid length 6, expected struct ViewportPolicy with 7 elements");
  // The type in the message follows the field: baseScreens is a usize, while batchMs above is a
  // u64.
  EXPECT_EQ(error_text(from_json<ViewportPolicy>(R"([-1,2,3,4,5,6,7])")), "invalid value: integer `-1`, expected usize");
}

// Members the records do not know, such as the author, draft and uploader, are skipped wherever
// they appear.
TEST(CatalogRecords, ReleaseAndCache) {
  auto rel = from_json<Release>(
      R"({"id":1,"tag_name":"v1.2.0","html_url":"https://x/r","author":{"login":"a","id":2,"site_admin":false},)"
      R"("body":null,"assets":[{"name":"k.zip","browser_download_url":"https://x/k.zip","digest":null,"uploader":{}}],"draft":false})");
  ASSERT_TRUE(rel.ok()) << rel.message();
  // The body was null and published_at was missing, and both end up unset.
  EXPECT_FALSE(rel->body || rel->published_at);
  EXPECT_EQ(rel->assets.size(), 1u);
  // An asset without a size reads as size 0, not as an error.
  EXPECT_EQ(rel->assets[0].size, 0u);
  EXPECT_FALSE(rel->assets[0].digest);
  // The assets list may be missing, as the four-element array below shows, but an explicit null is
  // not taken as an empty list.
  EXPECT_EQ(error_text(from_json<Release>(R"({"tag_name":"v","html_url":"u","assets":null})")),
            "invalid type: null, expected a sequence");
  auto four = from_json<Release>(R"(["v","u",null,"2024-01-01"])");
  ASSERT_TRUE(four.ok());
  EXPECT_TRUE(four->assets.empty());
  EXPECT_EQ(error_text(from_json<ReleaseAsset>(R"(["n","u",0])")),
            "invalid length 3, expected struct ReleaseAsset with 4 elements");

  CachedCatalog c{"17.0.0", {"[]", "[{\"a\":1}]", "x"}};
  // The files are strings that contain JSON text, so their quotes are escaped and the content is
  // not embedded as JSON.
  EXPECT_EQ(to_json(c), R"({"version":"17.0.0","files":["[]","[{\"a\":1}]","x"]})");
  EXPECT_EQ(*from_json<CachedCatalog>(to_json(c)), c);
  EXPECT_EQ(error_text(from_json<CachedCatalog>(R"({"version":"17.0.0"})")), "missing field `files`");
}

// In object form only hexcode, unicode and label are required. In array form group and order must
// also have their places, even as null, so five elements read and four do not, while tags and
// skins may be left off the end.
TEST(CatalogRecords, CompactEmoji) {
  struct Case {
    const char* input;
    const char* error;
  } cases[] = {
      {R"({"hexcode":"1F600","unicode":"😀","label":"grin"})", nullptr},
      {R"({"hexcode":"1F600","unicode":"😀","label":"grin","group":null,"order":null,"tags":[],"emoticon":":D"})", nullptr},
      {R"({"hexcode":"1F600","unicode":"😀"})", "missing field `label`"},
      {R"({"unicode":"😀"})", "missing field `hexcode`"},
      {R"({"hexcode":"1","unicode":"x","label":"l","group":256})", "invalid value: integer `256`, expected u8"},
      {R"({"hexcode":"1","unicode":"x","label":"l","order":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"hexcode":"1","unicode":"x","label":"l","tags":null})", "invalid type: null, expected a sequence"},
      {R"({"hexcode":"1","unicode":"x","label":"l","skins":[{"hexcode":"2","label":"s"}]})", "missing field `unicode`"},
      {R"(["1","x","l",null,null])", nullptr},
      {R"(["1","x","l",null])", "invalid length 4, expected struct Compact with 7 elements"},
      {R"(["1","x","l",null,null,[],[],1])", "invalid length 8, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = from_value<Compact>(Json::parse(c.input));
    if (!c.error) {
      ASSERT_TRUE(r.ok()) << r.message();
      // The accepted inputs in this table either omit the optional fields or give them as null or
      // empty, so one set of checks fits them all.
      EXPECT_FALSE(r->group || r->order);
      EXPECT_TRUE(r->tags.empty() && r->skins.empty());
    } else {
      EXPECT_EQ(r.message(), c.error);
    }
  }
  // Skins are records of the same type as their parent and follow the same rules, including the
  // required label.
  auto list = from_value<std::vector<Compact>>(Json::parse(
      R"([{"hexcode":"1","unicode":"x","label":"l","group":9,"order":3,"tags":["a"],)"
      R"("skins":[{"hexcode":"1-2","unicode":"y","label":"m"}]},{"hexcode":"2","unicode":"z","label":"n"}])"));
  ASSERT_TRUE(list.ok()) << list.message();
  EXPECT_EQ((*list)[0].group, 9);
  EXPECT_EQ((*list)[0].skins[0].unicode, "y");
  // One entry without its required members fails the whole list, so no partial list is returned.
  EXPECT_FALSE(from_value<std::vector<Compact>>(Json::parse(R"([{"hexcode":"1","unicode":"x","label":"l"},{"hexcode":"2"}])")).ok());
}

// A change set is kept as long as each list stays within the entry limit and the written lists
// stay within the byte limit. Beyond either limit enforce_budget sets invalidate_all and empties
// the lists, so a reader is told that everything changed.
TEST(ChangeSet, BudgetByCountAndBytes) {
  StructureChangeSet empty;
  EXPECT_EQ(change_lists_json_size(empty), 10u);
  empty.enforce_budget();
  EXPECT_FALSE(empty.invalidate_all);

  StructureChangeSet full;
  full.from_generation = 4;
  full.reference_version = 3;
  full.outline_changed = true;
  for (size_t i = 0; i < kChangeEntryLimit; ++i) {
    full.ranges.push_back({i, i + 1});
    full.mappings.push_back({i, i + 1, -1, 2});
    full.references.push_back({"link", "k" + std::to_string(i)});
  }
  // All three lists hold exactly the permitted number of entries, and the set must come through
  // unchanged. The copy leaves the full set available for the cases that follow.
  StructureChangeSet at_limit = full;
  at_limit.enforce_budget();
  EXPECT_FALSE(at_limit.invalidate_all);
  EXPECT_EQ(at_limit.ranges.size(), kChangeEntryLimit);

  // Each pass puts one entry too many into a different list, and that one list is enough to empty
  // all three.
  for (int list = 0; list < 3; ++list) {
    StructureChangeSet over = full;
    if (list == 0) over.ranges.push_back({1, 2});
    if (list == 1) over.mappings.push_back({1, 2, 0, 0});
    if (list == 2) over.references.push_back({"n", "k"});
    over.enforce_budget();
    EXPECT_TRUE(over.invalidate_all);
    EXPECT_TRUE(over.ranges.empty() && over.mappings.empty() && over.references.empty());
    // The generation, the reference version and the outline flag are not part of the budget and
    // must survive the invalidation.
    EXPECT_EQ(to_json(over), R"({"fromGeneration":4,"invalidateAll":true,"ranges":[],"mappings":[],"references":[],)"
                             R"("referenceVersion":3,"outlineChanged":true})");
    over.ranges.push_back({5, 6});  // a later check keeps the set invalidated
    over.enforce_budget();
    EXPECT_TRUE(over.invalidate_all && over.ranges.empty());
  }

  // Byte budget: one reference whose key fills the text to exactly the limit.
  StructureChangeSet sized;
  sized.references.push_back({"n", ""});
  // Measuring with an empty key gives the fixed cost. Each k then adds one byte, so a key of the
  // limit minus that cost lands exactly on the limit.
  const size_t base = change_lists_json_size(sized);
  sized.references[0].key.assign(kChangeBudgetBytes - base, 'k');
  EXPECT_EQ(change_lists_json_size(sized), kChangeBudgetBytes);
  // The check runs on a copy, because the original is needed to test one byte more.
  StructureChangeSet exact = sized;
  exact.enforce_budget();
  EXPECT_FALSE(exact.invalidate_all);
  sized.references[0].key += 'k';
  sized.enforce_budget();
  EXPECT_TRUE(sized.invalidate_all);

  // The set at the limit must also survive writing and reading, with its negative byte deltas
  // intact.
  auto back = from_json<StructureChangeSet>(to_json(at_limit));
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(*back, at_limit);
  EXPECT_NE(to_json(at_limit).find(R"({"fromByte":0,"toByte":1,"byteDelta":-1,"lineDelta":2})"), std::string::npos);
}

}  // namespace
}  // namespace kova::records
