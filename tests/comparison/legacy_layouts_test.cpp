// The earlier generation's workspace records imported as saved layouts: documents by tab
// position, groups from its items, modes, reading positions, the active document, identical
// records once, handled untitled drafts left out, ids stable across imports.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "document_session/legacy_records.h"
#include "document_session/recovery_catalogue.h"
#include "records/digest.h"
#include "records/recovery.h"
#include "subprocess.h"
#include "temp_dir.h"
#include "comparison/legacy_layouts.h"

namespace kova::test {
namespace {

namespace fs = std::filesystem;
namespace lr = legacy_records;
using Json = nlohmann::ordered_json;
using records::EditorMode;
using records::Pair;
using records::SavedLayout;
using records::SavedLayoutItem;

// The tests put hand-made settings into a temporary folder's config.json, import them and compare
// the resulting layouts with expected values. Settings gather in memory and the whole file is
// written anew on each import, so entries added between two imports join the earlier ones. An
// import that returns an error string becomes a test failure with empty layouts. A test that
// expects such an error, or that reads the folder through the draft listing or the command-line
// tool, therefore has to write config.json itself before the call.
struct LegacyData {
  TempDir dir{"kova-legacy-layouts"};
  Json settings = Json::object();

  // The value is stored as JSON text inside JSON: value_json holds the dumped string, not a nested
  // object. A second call with the same key replaces the first. updated_at matters once several
  // records are imported together, as it decides their order and which of two identical ones is
  // kept.
  void record(const std::string& key, const Json& value, uint64_t updated_at = 1) {
    settings[key] = {{"value_json", value.dump()}, {"updated_at", updated_at}};
  }
  // Settings carry no updated_at, which sets them apart from workspace records in the same object.
  void setting(const std::string& key, const Json& value) { settings[key] = {{"value_json", value.dump()}}; }

  // Rewrites config.json from settings before reading it, so the file always matches the fixture
  // at the time of the call. On an error the empty result lets the test go on to its own checks.
  comparison::LegacyLayouts import() {
    dir.write("config.json", Json{{"app", {{"settings", settings}}}}.dump());
    auto result = comparison_legacy::import_legacy_workspaces(dir.path());
    if (auto* error = std::get_if<std::string>(&result)) {
      ADD_FAILURE() << *error;
      return {};
    }
    return std::get<comparison::LegacyLayouts>(result);
  }
  // For tests with a single record. The count is an EXPECT, which does not stop the function, so
  // an import without layouts returns a default SavedLayout instead of indexing an empty vector.
  SavedLayout only(const Json& value) {
    record("workspaceTabs", value);
    auto out = import();
    EXPECT_EQ(out.layouts.size(), 1u);
    return out.layouts.empty() ? SavedLayout{} : out.layouts[0];
  }
};

// The /docs paths are never created by these tests: a tab whose file is absent still becomes a
// document.
Json tab(const std::string& id, const std::string& name) {
  return Json{{"id", id}, {"nativePath", "/docs/" + name}, {"fileName", name}};
}
Json abc() { return Json::array({tab("a", "a.md"), tab("b", "b.md"), tab("c", "c.md")}); }
// extra is merged last and so wins over the defaults: passing {"id", "7"} replaces "i1", while a
// key such as leftPercent is added.
Json compare(Json left, Json right, Json extra = Json::object()) {
  Json item{{"id", "i1"}, {"kind", "comparison"}, {"leftTabId", left}, {"rightTabId", right}};
  item.update(extra);
  return item;
}

TEST(LegacyLayouts, TabsWithoutItemsAreSinglesInTabOrder) {
  LegacyData d;
  // Document ids are tab positions counted from 1, so a, b and c become 1, 2 and 3. The spaces
  // around the folder path are there to show that it is trimmed.
  const SavedLayout l = d.only(Json{{"version", 2}, {"tabs", abc()}, {"currentFolderPath", " /docs "}});
  // An item is either a document id or a Pair; the explicit uint64_t picks the id alternative.
  EXPECT_EQ(l.items, (std::vector<SavedLayoutItem>{uint64_t{1}, uint64_t{2}, uint64_t{3}}));
  ASSERT_EQ(l.documents.size(), 3u);
  EXPECT_EQ(l.documents.at(3).path, fs::path("/docs/c.md"));
  // A document's session name is derived from the record key and the tab id joined by a colon, the
  // same for every import of that record.
  EXPECT_EQ(l.documents.at(1).session, lr::staging_name("workspaceTabs:a"));
  EXPECT_FALSE(l.documents.at(1).dirty);
  EXPECT_EQ(l.folder, fs::path("/docs"));
  EXPECT_FALSE(l.active);
}

// Runs one item per case in front of a fixed single for b. Where b's id 2 lands in the result
// shows whether the item before it produced an entry.
TEST(LegacyLayouts, ComparisonItems) {
  struct Case {
    const char* name;
    Json item;
    std::vector<SavedLayoutItem> items;
  };
  // A Pair reads left id, right id, focused id, left share. leftPercent is divided by 100 and then
  // held within 0.2 to 0.8: 10 gives 0.1 and ends as 0.2, 30 stays 0.3.
  const std::vector<Case> cases = {
      {"percent 10 clamps to 0.2", compare("a", "c", {{"leftPercent", 10}}), {Pair{1, 3, 1, 0.2f}, uint64_t{2}}},
      {"percent 95 clamps to 0.8", compare("a", "c", {{"leftPercent", 95}}), {Pair{1, 3, 1, 0.8f}, uint64_t{2}}},
      {"no percent is half", compare("a", "c"), {Pair{1, 3, 1, 0.5f}, uint64_t{2}}},
      {"percent as text is half", compare("a", "c", {{"leftPercent", "30"}}), {Pair{1, 3, 1, 0.5f}, uint64_t{2}}},
      {"focus on the left", compare("a", "c", {{"focusedTabId", "a"}, {"leftPercent", 30}}),
       {Pair{1, 3, 1, 0.3f}, uint64_t{2}}},
      {"focus on the right", compare("a", "c", {{"focusedTabId", "c"}}), {Pair{1, 3, 3, 0.5f}, uint64_t{2}}},
      {"unknown focus is left", compare("a", "c", {{"focusedTabId", "zz"}}), {Pair{1, 3, 1, 0.5f}, uint64_t{2}}},
      // Documents no item names end as singles behind the items.
      {"unknown right is a single", compare("a", "zz"), {uint64_t{1}, uint64_t{2}, uint64_t{3}}},
      {"unknown left is a single", compare("zz", "c"), {uint64_t{3}, uint64_t{2}, uint64_t{1}}},
      {"the same tab twice is a single", compare("a", "a"), {uint64_t{1}, uint64_t{2}, uint64_t{3}}},
      {"both unknown is nothing", compare("x", "y"), {uint64_t{2}, uint64_t{1}, uint64_t{3}}},
      {"another kind is nothing", Json{{"kind", "grid"}, {"tabId", "a"}}, {uint64_t{2}, uint64_t{1}, uint64_t{3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LegacyData d;
    // With an unknown left and c on the right, the item gives 3, this single gives 2, and a, named
    // by no item, follows as 1. An item that yields nothing claims no tab either, so a then comes
    // after b.
    const Json items = Json::array({c.item, Json{{"kind", "single"}, {"tabId", "b"}}});
    const SavedLayout l = d.only(Json{{"tabs", abc()}, {"items", items}});
    EXPECT_EQ(l.items, c.items);
  }
}

// A document's mode comes from its kind if that forces Source, else from the pair item holding it,
// else from the editorMode setting.
TEST(LegacyLayouts, ModesComeFromTheSettingTheKindAndTheItem) {
  LegacyData d;
  // Split is set so that none of the four Source results below can have come from the setting.
  d.setting("editorMode", "split");
  Json tabs = abc();
  tabs[0]["documentKind"] = "json";
  tabs[1]["documentKind"] = "text";
  // The fourth tab gives the pair two members without a documentKind, so their mode can only come
  // from the item.
  tabs.push_back(tab("d", "d.md"));
  const Json items = Json::array({Json{{"kind", "single"}, {"tabId", "a"}}, Json{{"kind", "single"}, {"tabId", "b"}},
                                  compare("c", "d", {{"mode", "source"}})});
  const SavedLayout l = d.only(Json{{"tabs", tabs}, {"items", items}});
  EXPECT_EQ(l.documents.at(1).mode, EditorMode::Source);  // json, even with "split" set
  EXPECT_EQ(l.documents.at(2).mode, EditorMode::Source);
  EXPECT_EQ(l.documents.at(3).mode, EditorMode::Source);  // the item's mode
  EXPECT_EQ(l.documents.at(4).mode, EditorMode::Source);

  // The same setting without kinds: the pair's members ignore it even though the item has no mode,
  // while c, outside any item, takes it.
  LegacyData plain;
  plain.setting("editorMode", "split");
  const SavedLayout p = plain.only(Json{{"tabs", abc()}, {"items", Json::array({compare("a", "b")})}});
  EXPECT_EQ(p.documents.at(1).mode, EditorMode::Semantic);  // an item without mode is Semantic
  EXPECT_EQ(p.documents.at(3).mode, EditorMode::Split);     // the setting
}

TEST(LegacyLayouts, ReadingPositionsGiveTheLegacyLine) {
  LegacyData d;
  d.setting("readingPositions",
            Json{{"/docs/a.md", {{"anchor", {{"sourceLine", 1}}}}},
                 {"/docs/b.md", {{"anchor", nullptr}, {"semanticAnchor", {{"sourceLine", 2}}}}},
                 {"/docs/upper/c.md", {{"sourceAnchor", {{"sourceLine", 40}}}}},
                 {"/docs/d.md", {{"anchor", {{"sourceLine", "9"}}}}}});
  Json tabs = abc();
  // Normalizing turns this into /docs/upper/c.md, the key stored above; leaving out any one step
  // would miss it and give no line.
  tabs[2]["nativePath"] = "  /Docs\\Upper\\C.md\\ ";
  tabs.push_back(tab("d", "d.md"));
  const SavedLayout l = d.only(Json{{"tabs", tabs}});
  EXPECT_EQ(l.documents.at(1).legacy_line, std::nullopt);  // line 1 is the top
  EXPECT_EQ(l.documents.at(2).legacy_line, 2u);
  EXPECT_EQ(l.documents.at(3).legacy_line, 40u);  // trimmed, slashes turned, trailing one dropped, lower case
  EXPECT_EQ(l.documents.at(4).legacy_line, std::nullopt);
}

TEST(LegacyLayouts, ActiveDocumentPositionAndDirtiness) {
  LegacyData d;
  Json tabs = abc();
  tabs[0]["scrollAnchor"] = {{"byteOffset", 120}};
  // The numbers differ so that the source of each result is visible: the negative head ends at
  // 120, neither 0 nor the anchor's 5.
  tabs[0]["selection"] = {{"anchorByte", 5}, {"headByte", -3}};
  tabs[1]["dirty"] = true;
  tabs[2]["draftId"] = "";
  // The ids 7 and "7" belong to two different items, so a comparison that ignored the JSON type
  // would pick the wrong one.
  const Json items = Json::array({Json{{"id", 7}, {"kind", "single"}, {"tabId", "a"}},
                                  compare("b", "c", {{"id", "7"}, {"focusedTabId", "c"}})});
  {
    SCOPED_TRACE("the item named by activeItemId, compared as JSON");
    // activeItemId wins over activeTabId: "7" finds the pair, whose focused tab c is document 3,
    // although the active tab is a.
    const SavedLayout l = d.only(Json{{"tabs", tabs}, {"items", items}, {"activeTabId", "a"}, {"activeItemId", "7"}});
    EXPECT_EQ(l.active, 3u);
    EXPECT_EQ(l.documents.at(1).byte, 120u);
    EXPECT_EQ(l.documents.at(1).selection.anchor_byte, 5u);
    EXPECT_EQ(l.documents.at(1).selection.head_byte, 120u);  // not a position: the scroll byte
    EXPECT_TRUE(l.documents.at(2).dirty);
    EXPECT_FALSE(l.documents.at(3).dirty);
  }
  {
    SCOPED_TRACE("a number never names an item: the active tab holds");
    LegacyData e;
    // Matching the numeric id would give a, document 1. The result 2 can only come from the active
    // tab b.
    const SavedLayout l = e.only(Json{{"tabs", tabs}, {"items", items}, {"activeTabId", "b"}, {"activeItemId", 7}});
    EXPECT_EQ(l.active, 2u);
  }
}

// Record w1 has the lowest updated_at and comes first. The other two hold the same value, so the
// one from 9 stays and the one from 5 is dropped.
TEST(LegacyLayouts, IdenticalRecordsGiveOneLayoutAndIdsAreStable) {
  LegacyData d;
  const Json value{{"tabs", abc()}};
  d.record("workspaceTabs", value, 5);
  d.record("workspaceTabs:w2", value, 9);
  d.record("workspaceTabs:w1", Json{{"tabs", Json::array({tab("x", "x.md")})}}, 1);
  auto first = d.import();
  ASSERT_EQ(first.layouts.size(), 2u);
  // Oldest first; of the identical pair the newest key is the one kept.
  const std::string digest = records::sha256_hex("workspaceTabs:w2");
  // The layout id is the first 16 hex digits of the SHA-256 of the record key, read as a 64-bit
  // number. It depends on the key and not on the content or position, so a second import finds the
  // same layout again.
  EXPECT_EQ(first.layouts[1].id, std::stoull(digest.substr(0, 16), nullptr, 16));
  EXPECT_EQ(first.layouts[0].documents.at(1).path, fs::path("/docs/x.md"));
  auto second = d.import();
  ASSERT_EQ(second.layouts.size(), 2u);
  EXPECT_EQ(second.layouts[0].id, first.layouts[0].id);
  EXPECT_EQ(second.layouts[1].id, first.layouts[1].id);
}

// Walks drafts through their life: listed, matched to the imported documents by session name,
// marked as handled, then imported again to see which documents remain.
TEST(LegacyLayouts, DraftsGiveTheirSessionsAndHandledUntitledOnesAreLeftOut) {
  LegacyData d;
  const fs::path a = d.dir.write("docs/a.md", "saved a");
  // Three sources of unsaved text: a titled tab with inline text, an untitled tab with inline
  // text, and an untitled tab pointing to a draft file.
  Json tabs = Json::array({Json{{"id", "a"}, {"nativePath", a.string()}, {"markdown", "dirty a"}, {"dirty", true}},
                           Json{{"id", "u"}, {"markdown", "untitled words"}},
                           Json{{"id", "f"}, {"draftId", "loose"}}});
  d.dir.write("drafts/loose.md", "a draft file");
  d.record("workspaceTabs", Json{{"tabs", tabs}});
  d.record("workspaceTabs:only-handled", Json{{"tabs", Json::array({Json{{"id", "v"}, {"markdown", "gone"}}})}});
  // The listing below reads config.json before the first import would have written it.
  d.dir.write("config.json", Json{{"app", {{"settings", d.settings}}}}.dump());

  // The recovery list's drafts carry the same session keys.
  std::optional<std::string> note;
  auto drafts = lr::list_legacy_drafts(d.dir.path(), note);
  // Three from the first record and one from only-handled. The loose draft is counted once
  // although both a tab and the drafts folder lead to it.
  ASSERT_EQ(drafts.size(), 4u);
  for (const auto& draft : drafts) {
    // A draft kept in a file holds another alternative of source, so the pointer is null for it
    // and the record key is not looked at.
    const auto* in = std::get_if<lr::InlineSource>(&draft.source);
    if (in && in->record_key == "workspaceTabs:only-handled") ASSERT_TRUE(lr::write_handled_marker(draft).ok());
  }
  auto out = d.import();
  ASSERT_EQ(out.layouts.size(), 1u);  // the record left without documents makes none
  // l refers into out and must not be used once out is assigned again below.
  const SavedLayout& l = out.layouts[0];
  ASSERT_EQ(l.documents.size(), 3u);
  for (const auto& [key, doc] : l.documents) {
    EXPECT_TRUE(doc.dirty) << key;
    // The shared name is what lets a document find its draft: the layout's session equals the
    // draft's folder_name.
    EXPECT_TRUE(std::any_of(drafts.begin(), drafts.end(), [&](const auto& x) { return x.folder_name == doc.session; }))
        << key;
  }
  // Restored or discarded: the untitled draft goes, the titled one stays but is no longer dirty.
  for (const auto& draft : drafts) {
    if (draft.folder_name == l.documents.at(1).session || draft.folder_name == l.documents.at(2).session) {
      ASSERT_TRUE(lr::write_handled_marker(draft).ok());
    }
  }
  // Markers live outside config.json, so rewriting that file on import leaves them in force.
  out = d.import();
  ASSERT_EQ(out.layouts.size(), 1u);
  EXPECT_EQ(out.layouts[0].documents.size(), 2u);
  EXPECT_FALSE(out.layouts[0].documents.at(1).dirty);
  // Ids keep their tab positions: with document 2 gone, the third tab is still 3 and is not moved
  // up.
  EXPECT_FALSE(out.layouts[0].documents.count(2));
  EXPECT_TRUE(out.layouts[0].documents.at(3).dirty);
  // And the listing no longer offers either.
  EXPECT_EQ(lr::list_legacy_drafts(d.dir.path(), note).size(), 1u);
}

// An import has three outcomes: layouts alone, layouts with a warning, or an error string in place
// of any layouts.
TEST(LegacyLayouts, ErrorsAndWarnings) {
  {
    SCOPED_TRACE("no config.json: nothing, no warning");
    TempDir empty("kova-legacy-empty");
    auto result = comparison_legacy::import_legacy_workspaces(empty.path());
    ASSERT_TRUE(std::holds_alternative<comparison::LegacyLayouts>(result));
    EXPECT_TRUE(std::get<comparison::LegacyLayouts>(result).layouts.empty());
    EXPECT_FALSE(std::get<comparison::LegacyLayouts>(result).warning);
  }
  {
    SCOPED_TRACE("an unreadable draft is the warning, its tab kept");
    LegacyData d;
    // A draftId alone marks the tab dirty, even when its draft cannot be read.
    d.record("workspaceTabs",
             Json{{"tabs", Json::array({Json{{"id", "a"}, {"nativePath", "/docs/a.md"}, {"draftId", "missing"}}})}});
    auto out = d.import();
    ASSERT_EQ(out.layouts.size(), 1u);
    EXPECT_TRUE(out.layouts[0].documents.at(1).dirty);
    ASSERT_TRUE(out.warning);
    EXPECT_TRUE(out.warning->starts_with("旧草稿 missing 无法读取：")) << *out.warning;
  }
  {
    SCOPED_TRACE("invalid readingPositions text is the error");
    LegacyData d;
    d.record("workspaceTabs", Json{{"tabs", abc()}});
    // Written past setting(), which dumps a JSON value and so could not produce this broken text.
    // The workspace record beside it is valid, yet the whole import fails.
    d.settings["readingPositions"] = {{"value_json", "{"}};
    d.dir.write("config.json", Json{{"app", {{"settings", d.settings}}}}.dump());
    // Called directly because import() would report the expected error as a test failure.
    auto result = comparison_legacy::import_legacy_workspaces(d.dir.path());
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_TRUE(std::get<std::string>(result).starts_with("旧版 readingPositions 记录无效："));
  }
}

// Runs the real command-line program as a separate process and checks that its listings agree with
// one another, since a session name from one is the argument for the next.
TEST(LegacyLayouts, TheToolListsWhatItReadsAndChangesNothing) {
  LegacyData d;
  const fs::path a = d.dir.write("docs/a.md", "saved a");
  const fs::path b = d.dir.write("docs/b.md", "saved b");
  // Only a carries text of its own, so b adds a tab to the record but no draft to the listing.
  const Json tabs = Json::array({Json{{"id", "a"}, {"nativePath", a.string()}, {"markdown", "dirty a"}, {"dirty", true}},
                                 Json{{"id", "b"}, {"nativePath", b.string()}}});
  d.record("workspaceTabs", Json{{"tabs", tabs}, {"items", Json::array({compare("a", "b", {{"leftPercent", 30}})})}}, 4);
  d.dir.write("config.json", Json{{"app", {{"settings", d.settings}}}}.dump());
  d.dir.write("drafts/loose.md", "loose text");
  // Kept from before the first run to compare at the end.
  const std::string config = read_file(d.dir / "config.json");
  auto tool = [&](std::vector<std::string> args) {
    return run_process(kova_tool_binary(), args);
  };
  // The tool prints one JSON value per line. Json::parse throws on any other text, which fails the
  // test.
  auto lines = [](const std::string& out) {
    std::vector<Json> v;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) v.push_back(Json::parse(line));
    return v;
  };
  const std::string data = d.dir.path().string();

  auto drafts = tool({"legacy", "--data", data, "drafts"});
  ASSERT_EQ(drafts.exit_code, 0) << drafts.err;
  const auto listed = lines(drafts.out);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["kind"], "inline");
  EXPECT_EQ(listed[0]["title"], "旧版未命名草稿");
  EXPECT_EQ(listed[1]["kind"], "file");
  EXPECT_TRUE(listed[1]["path"].is_null());

  auto records = tool({"legacy", "--data", data, "workspaces"});
  ASSERT_EQ(records.exit_code, 0) << records.err;
  // ordered_json compares objects in insertion order, so this also fixes the order of the keys in
  // the output.
  EXPECT_EQ(lines(records.out), (std::vector<Json>{Json{{"key", "workspaceTabs"}, {"updated_at", 4}, {"tabs", 2}}}));

  auto layouts = tool({"legacy", "--data", data, "layouts"});
  ASSERT_EQ(layouts.exit_code, 0) << layouts.err;
  const auto imported = lines(layouts.out);
  ASSERT_EQ(imported.size(), 1u);
  // The printed line must read back through the same record parser as a SavedLayout, not just be
  // valid JSON.
  auto layout = records::from_json<SavedLayout>(imported[0].dump());
  ASSERT_TRUE(layout.ok()) << layout.message();
  ASSERT_EQ(layout->items.size(), 1u);
  EXPECT_FLOAT_EQ(std::get<Pair>(layout->items[0]).ratio, 0.3f);
  EXPECT_EQ(layout->documents.at(1).session, listed[0]["session"].get<std::string>());

  // restore writes the draft's text to standard output exactly, without an added newline.
  auto text = tool({"legacy", "restore", "--data", data, "--draft", listed[0]["session"].get<std::string>()});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(text.out, "dirty a");
  text = tool({"legacy", "restore", "--data", data, "--draft", listed[1]["session"].get<std::string>()});
  EXPECT_EQ(text.out, "loose text");
  // Exit code 1 means the named draft was not found; 2 means the command line itself was not
  // understood.
  EXPECT_EQ(tool({"legacy", "restore", "--data", data, "--draft", "md-legacy-0"}).exit_code, 1);
  EXPECT_EQ(tool({"legacy", "--data", data, "everything"}).exit_code, 2);

  // Only read: the earlier files are as they were and no marker was written.
  EXPECT_EQ(read_file(d.dir / "config.json"), config);
  EXPECT_EQ(read_file(d.dir / "drafts" / "loose.md"), "loose text");
  EXPECT_FALSE(fs::exists(lr::records_folder(d.dir.path())));
}

}  // namespace
}  // namespace kova::test
