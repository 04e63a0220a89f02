// The earlier generation's records: reading config.json, its workspace records and drafts
// (hostile ones included), listing them beside current drafts, importing one into a recovery
// folder of this session and retiring it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "document_session/legacy_records.h"
#include "catalogue_fixture.h"
#include "platform/files.h"

namespace kova::test {
namespace {

namespace fs = std::filesystem;
namespace lr = legacy_records;
using Json = lr::Json;

// A config.json whose app.settings hold the given workspace records as JSON text.
std::string config_with(const std::vector<std::pair<std::string, Json>>& records, uint64_t updated = 1) {
  // Each record is dumped to text and stored as a string under value_json, so a reader must parse
  // twice: first the file, then each record's text. All records get the same updated_at; a test
  // that needs two different times adds the second record by hand.
  Json settings = Json::object();
  for (const auto& [key, value] : records) settings[key] = {{"value_json", value.dump()}, {"updated_at", updated}};
  return Json{{"app", {{"settings", settings}}}}.dump();
}

// The version is a Json and not a number, so that the table below can also pass text such as "9"
// or a negative value.
Json workspace(Json tabs, Json version = 2) { return Json{{"version", version}, {"tabs", std::move(tabs)}}; }

// Success gives an empty string, so one table column can hold either the expected message or ""
// and be compared without a branch.
std::string error_of(const Expected<std::vector<lr::LegacyWorkspaceRecord>>& r) { return r ? "" : r.message(); }

TEST(LegacyRecords, ConfigIsReadWithinSixteenMiB) {
  TempDir d("kova-legacy");
  auto missing = lr::read_legacy_config(d.path());
  // A missing file counts as success with a null value, not as an error. WorkspaceRecordsTable
  // covers the next step: a null configuration yields no records and no message.
  ASSERT_TRUE(missing.ok());
  EXPECT_TRUE(missing->is_null());
  // Exactly 16 MiB is read; one byte more is refused.
  const std::string big = "\"" + std::string(lr::kConfigBudget - 2, 'a') + "\"";
  // The two quotes count towards the budget, so kConfigBudget - 2 letters plus 2 quotes fill it
  // exactly. The content is a valid JSON string, which leaves the size as the only possible reason
  // to refuse it.
  d.write("config.json", big);
  EXPECT_TRUE(lr::read_legacy_config(d.path()).ok());
  // A trailing space is legal JSON whitespace, so this file would still parse. Only the one byte
  // over the budget can cause the refusal.
  d.write("config.json", big + " ");
  EXPECT_EQ(lr::read_legacy_config(d.path()).message(), "旧版配置超过 16 MiB，原记录已保留");
  d.write("config.json", "{not json");
  EXPECT_TRUE(lr::read_legacy_config(d.path()).message().starts_with("旧版配置无效："));
}

// A config.json that is no JSON says where, as a reader of the file counts (characters from 1,
// per line), and what in the reader's language; a special file is refused unread.
TEST(LegacyRecords, AConfigThatIsNoJsonSaysWhereAndWhy) {
  TempDir d("kova-legacy");
  const std::string full =
      R"({"recent":{"entries":[{"entry_type":"file","path":"/home/writer/notes/weekly.md","opened_at":1700000000},)"
      R"({"entry_type":"folder","path":"/home/writer/notes","opened_at":1700000001}]}})";
  // Without enough text, substr(0, 154) would return the whole valid document and the first case
  // would no longer be a cut one. The text is ASCII on a single line, so 154 bytes are 154 columns
  // and the error lies one past them, at 155.
  ASSERT_GT(full.size(), 154u);
  // Columns can be checked by hand. In "{not json" the n could begin null, so the first wrong
  // character is the o in column 3. On the second line of the third case two spaces, a quote, two
  // characters, a quote, a colon and a space take columns 1 to 8, which puts x at 9; counted in
  // bytes it would be 13.
  struct Case {
    const char* name;
    std::string text;
    const char* en;
    const char* zh;
  } cases[] = {
      {"cut after 154 bytes", full.substr(0, 154), "The earlier settings file is not valid JSON (line 1, column 155)",
       "旧版配置无效：不是有效的 JSON（第 1 行，第 155 列）"},
      {"a word that is no literal", "{not json", "The earlier settings file is not valid JSON (line 1, column 3)", nullptr},
      {"characters, not bytes, on the second line", "{\n  \"标题\": x}",
       "The earlier settings file is not valid JSON (line 2, column 9)", nullptr},
      {"empty", "", "The earlier settings file is empty", "旧版配置无效：文件为空"},
  };
  // The message form is rendered in a chosen language, while read_legacy_config gives the Chinese
  // text directly. A null zh means that only the English rendering is compared for that case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    d.write("config.json", c.text);
    auto r = lr::read_legacy_config_message(d.path());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(i18n_message::render(r.error(), "en-US"), c.en);
    if (c.zh) EXPECT_EQ(lr::read_legacy_config(d.path()).message(), c.zh);
  }
  // A FIFO would read as empty and a folder not at all: both are refused as what they are.
  fs::remove(d.path() / "config.json");
  // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test
  // here instead of failing it.
  ASSERT_EQ(mkfifo((d.path() / "config.json").c_str(), 0600), 0);
  auto fifo = lr::read_legacy_config_message(d.path());
  ASSERT_FALSE(fifo.ok());
  EXPECT_EQ(i18n_message::render(fifo.error(), "en-US"), "The earlier settings file is not a regular file");
  // The same name is used for each kind of file, so the FIFO has to go before a directory can take
  // its place.
  fs::remove(d.path() / "config.json");
  fs::create_directory(d.path() / "config.json");
  auto folder = lr::read_legacy_config_message(d.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(i18n_message::render(folder.error(), "ja-JP"), "以前の設定ファイルは通常のファイルではありません");
}

TEST(LegacyRecords, WorkspaceRecordsTable) {
  const Json one_tab = Json::array({Json{{"id", "t"}}});
  struct Case {
    const char* what;
    Json config;
    std::string error;               // empty: succeeds
    std::vector<std::string> keys;  // in the returned order
  };
  // Workspace w1 exists twice here: as the setting workspaceTabs:w1 and as the stored record w1.
  // The expected keys show that stored names gain the workspaceTabs: prefix and that w1 is
  // returned once. The stored w2 has no update time and comes out ahead of w1, whose time is 1.
  Json both = Json::parse(config_with({{"workspaceTabs:w1", workspace(one_tab)}}));
  both["workspace"]["settings"]["w1"] = Json{{"tabs", "not an array"}};
  both["workspace"]["settings"]["w2"] = workspace(one_tab);
  // The plain key gets time 9 and workspaceTabs:a gets time 3, so the expected order is the
  // reverse of the alphabetical one. A sort by key would fail this case.
  Json ordered = Json::parse(config_with({{"workspaceTabs", workspace(one_tab)}}, 9));
  ordered["app"]["settings"]["workspaceTabs:a"] = {{"value_json", workspace(one_tab).dump()}, {"updated_at", 3}};
  // This value is broken JSON on purpose: the case still succeeds, so a setting outside the
  // workspaceTabs names cannot make the read fail.
  ordered["app"]["settings"]["other"] = {{"value_json", "{"}};
  // A value_json that is not text is treated as null and then fails for want of a tab list. Text
  // that does not parse, as in bad_text, gets a different message.
  Json no_text = Json::parse(R"({"app": {"settings": {"workspaceTabs": {"value_json": 5}}}})");
  Json bad_text = Json::parse(R"({"app": {"settings": {"workspaceTabs": {"value_json": "{"}}}})");
  Json many_records = Json{{"workspace", {{"settings", Json::object()}}}};
  // Every record has an empty tab list, so the limit on tabs cannot trigger and only the number of
  // records is tested.
  for (int i = 0; i < 513; ++i) many_records["workspace"]["settings"][std::to_string(i)] = workspace(Json::array());
  Json many_tabs = Json{{"workspace", {{"settings", Json::object()}}}};
  // The tab limit applies to the sum over all records: 300 and 213 are each below 512, but
  // together they make 513.
  many_tabs["workspace"]["settings"]["a"] = workspace(Json(std::vector<Json>(300, Json::object())));
  many_tabs["workspace"]["settings"]["b"] = workspace(Json(std::vector<Json>(213, Json::object())));
  // The version check looks at type and sign as well as value. The numbers 0 and 5 are refused,
  // while the text "9" and the number -1 pass. The other cases use the default 2 from workspace().
  const std::vector<Case> cases = {
      {"no configuration", Json(), "", {}},
      {"a setting wins over the stored record of the same key", both, "", {"workspaceTabs:w2", "workspaceTabs:w1"}},
      {"ascending update time, other settings ignored", ordered, "", {"workspaceTabs:a", "workspaceTabs"}},
      {"version 0", Json::parse(config_with({{"workspaceTabs", workspace(one_tab, 0)}})),
       "无法识别旧版工作区版本，原记录已保留", {}},
      {"version 5", Json::parse(config_with({{"workspaceTabs", workspace(one_tab, 5)}})),
       "无法识别旧版工作区版本，原记录已保留", {}},
      {"a text version passes", Json::parse(config_with({{"workspaceTabs", workspace(one_tab, "9")}})), "",
       {"workspaceTabs"}},
      {"a negative version passes", Json::parse(config_with({{"workspaceTabs", workspace(one_tab, -1)}})), "",
       {"workspaceTabs"}},
      {"value_json not text is null", no_text, "旧版工作区缺少标签列表，原记录已保留", {}},
      {"value_json not JSON", bad_text, "", {}},
      {"513 records", many_records, "旧版工作区记录过多，原记录已保留", {}},
      {"513 tabs in all", many_tabs, "旧版工作区超过 512 个标签记录，原记录已保留", {}},
  };
  for (const auto& c : cases) {
    auto r = lr::read_legacy_workspace(c.config);
    // The end of this message holds the parser's own detail, so only the prefix is compared. The
    // case's error column is empty, which would otherwise mean success, so the loop must skip the
    // general checks.
    if (std::string(c.what) == "value_json not JSON") {
      EXPECT_TRUE(error_of(r).starts_with("旧版 workspaceTabs 记录无效：")) << error_of(r);
      continue;
    }
    EXPECT_EQ(error_of(r), c.error) << c.what;
    if (!r) continue;
    std::vector<std::string> keys;
    for (const auto& rec : *r) keys.push_back(rec.key);
    EXPECT_EQ(keys, c.keys) << c.what;
  }
  // The setting's value is the one used for w1.
  auto r = lr::read_legacy_workspace(both);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE((*r)[0].value["tabs"].is_array());
}

TEST(LegacyRecords, NativePaths) {
  TempDir d("kova-legacy");
  const auto file = d.write("a.md", "x");
  // The leading ASCII space and the trailing ideographic space U+3000 are trimmed and the "."
  // component is dropped, so the result equals the plain path.
  EXPECT_EQ(lr::native_path(Json(" " + (d / "." / "a.md").string() + "\u3000")), file);
  // The file need not exist: a well-formed absolute path is returned even when nothing is there.
  EXPECT_EQ(lr::native_path(Json("/gone/b.md")), fs::path("/gone/b.md"));
  // Refused are a relative path, an empty one, a value that is not text, a path of 8193 bytes and
  // one with a NUL inside. The explicit length 10 keeps that NUL in the string; built from the
  // pointer alone it would end at /tmp/a, which is an ordinary absolute path.
  for (const Json& bad : {Json("a.md"), Json(""), Json(5), Json("/" + std::string(8192, 'a')),
                          Json(std::string("/tmp/a\0/b", 10))}) {
    EXPECT_FALSE(lr::native_path(bad)) << bad.dump();
  }
}

TEST(LegacyRecords, TabDrafts) {
  TempDir d("kova-legacy");
  const auto file = d.write("doc.md", "on disk");
  struct Case {
    const char* what;
    Json tab;
    std::string error;  // empty: no error
    bool draft;
  };
  // An inline draft is made when the text may exist nowhere else. A clean tab with a usable
  // absolute path yields none, but a relative path does not count as a file, so its text is kept.
  // A dirty tab is kept even with empty text, because emptying a document is an edit too, whereas
  // an empty tab without a path has nothing to keep.
  const std::vector<Case> cases = {
      {"saved tab with its file", {{"nativePath", file.string()}, {"markdown", "text"}, {"dirty", false}}, "", false},
      {"relative path: inline", {{"nativePath", "doc.md"}, {"markdown", "text"}, {"dirty", false}}, "", true},
      {"dirty tab: inline", {{"nativePath", file.string()}, {"markdown", ""}, {"dirty", true}}, "", true},
      {"empty untitled tab", {{"markdown", ""}}, "", false},
      {"draft id with a slash", {{"markdown", ""}, {"draftId", "a/b"}}, "旧草稿标识无效，未读取目录外文件", false},
      {"draft id climbing out", {{"draftId", ".."}}, "旧草稿标识无效，未读取目录外文件", false},
      {"draft id of 97 characters", {{"draftId", std::string(97, 'a')}}, "旧草稿标识无效，未读取目录外文件", false},
      {"draft file missing", {{"draftId", "gone"}}, "旧草稿 gone 无法读取：No such file or directory", false},
      {"not an object", Json::array(), "", false},
  };
  for (const auto& c : cases) {
    auto r = lr::tab_draft(d.path(), "workspaceTabs", 0, c.tab);
    EXPECT_EQ(r ? "" : r.message(), c.error) << c.what;
    if (r) {
      EXPECT_EQ(r->has_value(), c.draft) << c.what;
    }
  }
  // Tabs without an id differ by index; the same text in two records gives two drafts.
  const Json tab = {{"markdown", "same"}};
  // These three calls share the same text and vary only the index or the record key, so any
  // difference in folder_name must come from those two. An import uses this name for its folder in
  // the session, where equal names would collide.
  auto a = lr::tab_draft(d.path(), "workspaceTabs", 0, tab);
  auto b = lr::tab_draft(d.path(), "workspaceTabs", 1, tab);
  auto c = lr::tab_draft(d.path(), "workspaceTabs:w", 0, tab);
  ASSERT_TRUE(a.ok() && b.ok() && c.ok() && *a && *b && *c);
  EXPECT_NE((*a)->folder_name, (*b)->folder_name);
  EXPECT_NE((*a)->folder_name, (*c)->folder_name);
  // The prefix md-legacy- has 10 characters and the identifying part after it has 64, whatever the
  // title or text.
  EXPECT_EQ((*a)->folder_name.size(), 10u + 64u);
  EXPECT_TRUE((*a)->folder_name.starts_with("md-legacy-"));
  EXPECT_EQ((*a)->title, "旧版未命名草稿");
  // Titles keep their first 256 characters.
  std::string long_name;
  // Each character takes three bytes in UTF-8, so the name has 900 bytes. The limit counts
  // characters: 256 of them are 768 bytes, hence the 256 * 3 below. A limit of 256 bytes would cut
  // through a character.
  for (int i = 0; i < 300; ++i) long_name += "文";
  auto titled = lr::tab_draft(d.path(), "k", 0, {{"markdown", "x"}, {"fileName", long_name}});
  ASSERT_TRUE(titled.ok() && *titled);
  EXPECT_EQ((*titled)->title, long_name.substr(0, 256 * 3));
}

TEST(LegacyRecords, HostileDraftFiles) {
  TempDir d("kova-legacy");
  TempDir outside("kova-outside");
  const auto secret = outside.write("secret.md", "not yours");
  fs::create_directories(d / "drafts");
  // The link's target is a readable regular file, so following the link would succeed and return
  // text from outside the data folder. The refusal therefore has to come from looking at the link
  // itself.
  fs::create_symlink(secret, d / "drafts" / "link.md");
  fs::create_directories(d / "drafts" / "dir.md");
  ASSERT_EQ(::mkfifo((d / "drafts" / "fifo.md").c_str(), 0600), 0);
  for (const char* id : {"link", "dir", "fifo"}) {
    EXPECT_EQ(lr::read_legacy_draft(d.path(), id, std::nullopt, id).message(), "旧草稿不是普通文件") << id;
  }
  TempDir linked("kova-legacy");
  // Here secret.md is an ordinary file and only the folder above it is a link. A check of the last
  // path component alone would let it through, so the drafts folder needs a check of its own.
  fs::create_directory_symlink(outside.path(), linked / "drafts");
  EXPECT_EQ(lr::read_legacy_draft(linked.path(), "secret", std::nullopt, "s").message(),
            "旧草稿目录是符号链接，原资料已保留");
}

// The caller owns the returned descriptor and wraps it in a UniqueFd at once. It is opened for
// reading and writing because one test first sets the file's size through it and then copies from
// it.
int temp_fd(const TempDir& d, const std::string& name) {
  return ::open((d / name).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

TEST(LegacyRecords, RestoreChecksWhatWasListed) {
  TempDir d("kova-legacy");
  std::atomic<bool> cancel{false};
  platform::UniqueFd sink(temp_fd(d, "sink"));
  d.write("drafts/a.md", "draft text");
  auto draft = lr::read_legacy_draft(d.path(), "a", std::nullopt, "a");
  ASSERT_TRUE(draft.ok());
  // The returned count is the number of bytes written: "draft text" has 10. The later restores
  // reuse the same sink, so for them only the count or the message is checked, not the sink's
  // content.
  auto n = lr::restore_legacy_draft(*draft, sink.get(), cancel);
  ASSERT_TRUE(n.ok()) << n.message();
  EXPECT_EQ(*n, 10u);
  EXPECT_EQ(read_file(d / "sink"), "draft text");
  cancel = true;
  EXPECT_EQ(lr::restore_legacy_draft(*draft, sink.get(), cancel).message(), "旧草稿恢复已取消，原记录仍保留");
  // The flag is read by every restore, so it must be cleared here; otherwise the next call would
  // report the cancellation and not the changed draft.
  cancel = false;
  // The draft still describes the file as it was when read. A rewrite in between must be refused,
  // so that nobody imports text other than what was listed.
  d.write("drafts/a.md", "changed since");
  EXPECT_EQ(lr::restore_legacy_draft(*draft, sink.get(), cancel).message(), "旧草稿已变化，请重启后重新检查恢复记录");

  // An inline draft is read again from the configuration and must not have changed.
  const Json tabs = Json::array({Json{{"markdown", "inline"}}});
  d.write("config.json", config_with({{"workspaceTabs", workspace(tabs)}}));
  // tab_draft takes the tab from memory, but a restore goes back to config.json. The record key
  // and index 0 given here must therefore lead to the same tab in the file written above.
  auto in = lr::tab_draft(d.path(), "workspaceTabs", 0, tabs[0]);
  ASSERT_TRUE(in.ok() && *in);
  EXPECT_EQ(*lr::restore_legacy_draft(**in, sink.get(), cancel), 6u);
  d.write("config.json", config_with({{"workspaceTabs", workspace(Json::array({Json{{"markdown", "edited"}}}))}}));
  EXPECT_EQ(lr::restore_legacy_draft(**in, sink.get(), cancel).message(),
            "旧内嵌草稿已变化，请重启后重新检查恢复记录");
  // With an empty tab list, index 0 leads nowhere. That is reported as a draft that is gone, not
  // as one that has changed.
  d.write("config.json", config_with({{"workspaceTabs", workspace(Json::array())}}));
  EXPECT_EQ(lr::restore_legacy_draft(**in, sink.get(), cancel).message(), "旧内嵌草稿已不存在");
}

TEST(LegacyRecords, CopiesStopPastTwoHundredFiftySixMiB) {
  TempDir d("kova-legacy");
  std::atomic<bool> cancel{false};
  platform::UniqueFd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  // Both sides of the limit are tested: exactly kRestoreBudget bytes are copied in full, and a
  // single byte more is refused.
  for (uint64_t size : {lr::kRestoreBudget, lr::kRestoreBudget + 1}) {
    platform::UniqueFd src(temp_fd(d, "sparse"));
    // Growing an empty file this way leaves a hole that reads as zeros, so a 256 MiB source needs
    // hardly any disk space. Writing to /dev/null keeps the copy from using any either.
    ASSERT_EQ(::ftruncate(src.get(), static_cast<off_t>(size)), 0);
    auto n = lr::copy_bounded(src.get(), null.get(), cancel);
    if (size == lr::kRestoreBudget) {
      EXPECT_EQ(n ? *n : 0, size);
    } else {
      EXPECT_EQ(n.message(), "旧草稿或磁盘保存点超过 256 MiB，原文件已保留");
    }
  }
}

// The catalogue with the earlier generation's records of its data folder.
struct LegacyCatalogue : Catalogue {
  // A second name for the fixture's dir, as the folder where config.json and drafts are looked
  // for; it is not a separate folder.
  const TempDir& data = dir;

  // The result is sorted because files written in quick succession can share a modification time,
  // which makes the listing's own order unfit for comparison.
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (const auto& e : list().found) out.push_back(e.legacy_draft ? e.legacy_draft->title : e.folder_name);
    std::sort(out.begin(), out.end());
    return out;
  }
  // A gtest ASSERT needs a function returning void, so this one records a non-fatal failure and
  // returns an empty entry. The test then goes on, without an out-of-range access to found.
  ms::RecoveryEntry only_entry() {
    auto l = list();
    EXPECT_EQ(l.found.size(), 1u);
    return l.found.empty() ? ms::RecoveryEntry{} : l.found[0];
  }
  // An import builds its folder under a legacy-staging- name before moving it into place. Tests
  // call this after a success and after a failure to see that no such folder remains.
  bool staging_left() {
    for (const auto& e : fs::directory_iterator(own)) {
      if (e.path().filename().string().starts_with("legacy-staging-")) return true;
    }
    return false;
  }
};

TEST(LegacyCatalogue, TabsAndTheDraftsFolderAreListed) {
  LegacyCatalogue c;
  const auto file = c.data.write("notes.md", "saved");
  const Json tabs = Json::array({Json{{"draftId", "abc"}, {"fileName", "Notes"}, {"nativePath", file.string()}},
                                 Json{{"markdown", "untitled text"}}, Json{{"draftId", "a/b"}}});
  c.data.write("config.json", config_with({{"workspaceTabs", workspace(tabs)}}));
  // The first tab names this file by its draft id, and the file also lies in the drafts folder. It
  // must be listed once, under the tab's title: Notes, the untitled tab and loose make the three
  // entries expected below.
  c.data.write("drafts/abc.md", "draft of notes");
  c.data.write("drafts/loose.md", "loose");
  // Files that do not fit a draft name are skipped without a note: a wrong extension, a stem of 97
  // characters, a space and a second dot.
  for (const std::string& name : {std::string("x.txt"), std::string(97, 'a') + ".md", std::string("a b.md"),
                                  std::string("a.b.md")}) {
    c.data.write("drafts/" + name, "ignored");
  }
  auto listing = c.list();
  ASSERT_EQ(listing.found.size(), 3u);
  // The tab's bad draft id is the note; the others list normally.
  EXPECT_EQ(listing.legacy_note, "旧草稿标识无效，未读取目录外文件");
  EXPECT_EQ(c.titles(), (std::vector<std::string>{"Notes", "loose", "旧版未命名草稿"}));
  for (const auto& e : listing.found) {
    ASSERT_TRUE(e.legacy_draft);
    EXPECT_TRUE(e.verified);
    // A legacy entry points to the data folder and holds no session guard, because no earlier
    // session folder stands behind it.
    EXPECT_EQ(e.session_folder, c.data.path());
    EXPECT_FALSE(e.session_guard);
    if (e.legacy_draft->title == "Notes") {
      EXPECT_EQ(e.document_path, file);
      EXPECT_TRUE(e.disk_known);
      ASSERT_TRUE(e.disk);
      EXPECT_EQ(e.disk->revision, 1u);
      EXPECT_FALSE(e.disk->missing);
    } else {
      EXPECT_FALSE(e.disk_known);
    }
  }
  // Newest first.
  for (size_t i = 1; i < listing.found.size(); ++i) EXPECT_GE(listing.found[i - 1].modified, listing.found[i].modified);
}

TEST(LegacyCatalogue, DraftsFolderProblemsBecomeTheNote) {
  {
    LegacyCatalogue c;
    // Of the 600 files 512 are listed and 88 left out. Which ones depends on the order the
    // directory returns them in, so the test checks only the count and the note.
    for (int i = 0; i < 600; ++i) c.data.write("drafts/d" + std::to_string(i) + ".md", "x");
    auto listing = c.list();
    EXPECT_EQ(listing.legacy_note, "旧草稿目录超过 512 项，超出部分仍在原目录保留");
    EXPECT_EQ(listing.found.size(), 512u);
  }
  {
    // A linked drafts folder hides the tab drafts too.
    LegacyCatalogue c;
    TempDir elsewhere("kova-outside");
    elsewhere.write("x.md", "x");
    c.data.write("config.json", config_with({{"workspaceTabs", workspace(Json::array({Json{{"markdown", "t"}}}))}}));
    fs::create_directory_symlink(elsewhere.path(), c.data / "drafts");
    auto listing = c.list();
    EXPECT_TRUE(listing.found.empty());
    EXPECT_EQ(listing.legacy_note, "旧草稿目录是符号链接，原资料已保留");
  }
  {
    // A broken configuration is the note; draft files are still listed.
    LegacyCatalogue c;
    c.data.write("config.json", "{");
    c.data.write("drafts/a.md", "x");
    auto listing = c.list();
    EXPECT_EQ(listing.found.size(), 1u);
    ASSERT_TRUE(listing.legacy_note);
    EXPECT_TRUE(listing.legacy_note->starts_with("旧版配置无效："));
  }
  {
    // Outside a folder named kova-sessions there are no legacy drafts and never a note.
    TempDir data("kova-legacy-data");
    // The folder holds a valid draft and a broken configuration, so looking at either would show
    // up as an entry or as a note. The service is created directly to give its session a parent
    // called sessions.
    data.write("drafts/a.md", "x");
    data.write("config.json", "{");
    auto svc = ms::service_new(data / "sessions" / "1-1");
    std::atomic<bool> cancel{false};
    auto listing = ms::list_recovery(**svc, cancel);
    ASSERT_TRUE(listing.ok());
    EXPECT_TRUE(listing->found.empty());
    EXPECT_FALSE(listing->legacy_note);
  }
}

TEST(LegacyCatalogue, WithoutAConfigurationOnlyTheDraftFilesAreListed) {
  LegacyCatalogue c;
  c.data.write("drafts/a.md", "kept a");
  c.data.write("drafts/b.md", "kept b");
  auto listing = c.list();
  EXPECT_FALSE(listing.legacy_note);
  EXPECT_EQ(listing.found.size(), 2u);
  for (const auto& e : listing.found) {
    ASSERT_TRUE(e.legacy_draft);
    // Without a tab record nothing links a draft to a document, so the file itself is the source
    // and there is no document path.
    EXPECT_TRUE(std::holds_alternative<lr::FileSource>(e.legacy_draft->source));
    EXPECT_FALSE(e.document_path);
  }
}

TEST(LegacyCatalogue, ImportKeepsTheDiskTextAsTheOriginal) {
  LegacyCatalogue c;
  const auto file = c.data.write("notes.md", "on disk\n");
  const Json tabs = Json::array({Json{{"draftId", "n1"}, {"nativePath", file.string()}}});
  c.data.write("config.json", config_with({{"workspaceTabs", workspace(tabs)}}));
  c.data.write("drafts/n1.md", "edited later\n");
  const auto entry = c.only_entry();
  ASSERT_TRUE(entry.legacy_draft);

  // The fourth argument chooses an import as a new file; false keeps the link to the document's
  // path.
  auto st = ms::open_recovery(*c.svc, "w", entry, false, c.cancel);
  ASSERT_TRUE(st.ok()) << st.error().code << " " << st.error().message;
  EXPECT_EQ(st->document_id, entry.folder_name);
  EXPECT_EQ(st->path, file.string());
  EXPECT_TRUE(st->dirty);
  EXPECT_EQ(c.text(st->document_id), "edited later\n");
  // The disk text is the document's original, as the file was when imported.
  EXPECT_EQ(read_file(c.own / entry.folder_name / "raw"), "on disk\n");
  EXPECT_FALSE(c.staging_left());
  // This marker takes the draft off later listings. The draft file and the configuration stay
  // untouched, as the checks at the end show for the file.
  EXPECT_EQ(read_file(lr::record_path(*entry.legacy_draft)), "1\n");
  // The disk version was never seen by this session: saving over it needs a confirmation.
  auto snap = ms::take_snapshot(*c.svc, "w", st->document_id, false);
  ASSERT_TRUE(snap.ok());
  auto saved = ms::save(*c.svc, "w", {snap->snapshot_id, std::nullopt, false, false, std::nullopt});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message, "旧草稿的磁盘版本尚未确认，请确认覆盖或另存为新文件");
  // The refused save did not use up the snapshot, so it is still held and has to be released here.
  ASSERT_TRUE(ms::release_snapshot(*c.svc, "w", snap->snapshot_id).ok());
  // Handled: never offered again, and a second open of the old entry restores what is in place.
  EXPECT_TRUE(c.list().found.empty());
  // The marker already exists, but so does the imported folder in this session, so the open
  // succeeds. With the marker and no folder it fails with legacy-handled, as
  // FailedImportsLeaveTheDraftAsItWas shows.
  EXPECT_TRUE(ms::open_recovery(*c.svc, "w", entry, false, c.cancel).ok());
  EXPECT_EQ(read_file(file), "on disk\n");
  EXPECT_EQ(read_file(c.data / "drafts" / "n1.md"), "edited later\n");
}

TEST(LegacyCatalogue, ImportVariants) {
  struct Case {
    const char* what;
    bool delete_file;
    bool as_new_file;
    std::string draft;
    bool has_path;
    std::string original;  // the imported `raw`
  };
  // The original is the disk text only when the path is kept and the file still exists; otherwise
  // raw is empty. In each case it differs from the draft ("draft" against "", or "" against
  // "disk"), which fits the dirty state expected for all three.
  const std::vector<Case> cases = {
      {"file deleted", true, false, "draft", true, ""},
      {"as a new file", false, true, "draft", false, ""},
      {"empty draft", false, false, "", true, "disk"},
  };
  for (const auto& k : cases) {
    LegacyCatalogue c;
    const auto file = c.data.write("doc.md", "disk");
    const Json tab = {{"markdown", k.draft}, {"dirty", true}, {"nativePath", file.string()}};
    c.data.write("config.json", config_with({{"workspaceTabs", workspace(Json::array({tab}))}}));
    const auto entry = c.only_entry();
    // The deletion comes after the listing, so the entry already carries the path. The import
    // keeps that path, although there is no longer a file to copy.
    if (k.delete_file) fs::remove(file);
    auto st = ms::open_recovery(*c.svc, "w", entry, k.as_new_file, c.cancel);
    ASSERT_TRUE(st.ok()) << k.what << ": " << st.error().message;
    EXPECT_EQ(st->path.has_value(), k.has_path) << k.what;
    EXPECT_EQ(c.text(st->document_id), k.draft) << k.what;
    auto manifest = records::from_json<records::Manifest>(read_file(c.own / entry.folder_name / "manifest.json"));
    ASSERT_TRUE(manifest.ok());
    // The unconfirmed flag follows the path: only a document tied to a file can overwrite a disk
    // version that this session has not seen. The identity stays empty even where the file exists.
    EXPECT_EQ(manifest->legacy_unconfirmed, k.has_path) << k.what;
    EXPECT_FALSE(manifest->identity) << k.what;
    EXPECT_EQ(read_file(c.own / entry.folder_name / "raw"), k.original) << k.what;
    EXPECT_TRUE(st->dirty) << k.what;
  }
}

TEST(LegacyCatalogue, ADiskFileThatIsALinkOrAFifoIsNotRead) {
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "fifo" : "link");
    LegacyCatalogue c;
    const auto elsewhere = c.data.write("elsewhere.md", "not the document");
    const auto file = c.data.write("doc.md", "disk");
    const Json tab = {{"markdown", "draft"}, {"dirty", true}, {"nativePath", file.string()}};
    c.data.write("config.json", config_with({{"workspaceTabs", workspace(Json::array({tab}))}}));
    const auto entry = c.only_entry();
    // Swapped after the listing resolved the path.
    fs::remove(file);
    if (fifo) {
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    } else {
      // The link leads to a readable file with other text. Following it would silently make that
      // text the document's original.
      fs::create_symlink(elsewhere, file);
    }
    auto st = ms::open_recovery(*c.svc, "w", entry, false, c.cancel);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().code, "legacy-baseline");
    EXPECT_NE(st.error().message.find(platform::kNotRegularText), std::string::npos) << st.error().message;
    EXPECT_FALSE(c.staging_left());
    // Saved as a new file, the draft needs nothing from the disk.
    auto as_new = ms::open_recovery(*c.svc, "w", entry, true, c.cancel);
    ASSERT_TRUE(as_new.ok()) << as_new.error().message;
    EXPECT_EQ(c.text(as_new->document_id), "draft");
  }
}

TEST(LegacyCatalogue, FailedImportsLeaveTheDraftAsItWas) {
  LegacyCatalogue c;
  c.data.write("drafts/a.md", "draft");
  auto entry = c.only_entry();
  // Changed after listing: refused, nothing staged left, no marker.
  c.data.write("drafts/a.md", "draft, changed");
  auto changed = ms::open_recovery(*c.svc, "w", entry, false, c.cancel);
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error().code, "legacy-draft");
  EXPECT_EQ(changed.error().message, "旧草稿已变化，请重启后重新检查恢复记录");
  EXPECT_FALSE(c.staging_left());
  EXPECT_FALSE(fs::exists(c.own / entry.folder_name));
  EXPECT_FALSE(fs::exists(lr::record_path(*entry.legacy_draft)));

  // The marker cannot be written: the moved folder stays; the next open completes the import.
  entry = c.only_entry();
  {
    // The manifest's replace succeeds, the marker's fails.
    platform::ScopedFault fault(platform::FaultPoint::Rename, EIO, 1, 1);
    // The fault lets one rename pass and fails the next with EIO. It ends with this block, so the
    // later open runs undisturbed.
    auto receipt = ms::open_recovery(*c.svc, "w", entry, false, c.cancel);
    ASSERT_FALSE(receipt.ok());
    EXPECT_EQ(receipt.error().code, "legacy-receipt");
  }
  // The import moves the folder into place before it writes the marker. A failure between the two
  // leaves a complete document that can be opened again, never a marker without its document.
  EXPECT_TRUE(fs::exists(c.own / entry.folder_name / "manifest.json"));
  EXPECT_FALSE(fs::exists(lr::record_path(*entry.legacy_draft)));
  auto st = ms::open_recovery(*c.svc, "w", entry, false, c.cancel);
  ASSERT_TRUE(st.ok()) << st.error().message;
  EXPECT_EQ(c.text(st->document_id), "draft, changed");
  EXPECT_EQ(read_file(lr::record_path(*entry.legacy_draft)), "1\n");

  // A disk file over 256 MiB is not copied.
  {
    LegacyCatalogue big;
    const auto file = big.data.write("big.md", "");
    // Extending the empty file creates a hole, so being one byte over the budget costs hardly any
    // disk space.
    ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(lr::kRestoreBudget + 1)), 0);
    const Json tab = {{"markdown", "x"}, {"dirty", true}, {"nativePath", file.string()}};
    big.data.write("config.json", config_with({{"workspaceTabs", workspace(Json::array({tab}))}}));
    auto refused = ms::open_recovery(*big.svc, "w", big.only_entry(), false, big.cancel);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, "legacy-budget");
    EXPECT_FALSE(big.staging_left());
  }

  // A handled draft is refused when its folder is not here.
  LegacyCatalogue other;
  other.data.write("drafts/b.md", "b");
  auto handled = other.only_entry();
  // Writing the marker without an import gives a draft that counts as handled while this session
  // has no folder for it. Opening it must fail, as importing again could bring back a draft
  // already dealt with.
  ASSERT_TRUE(lr::write_handled_marker(*handled.legacy_draft).ok());
  EXPECT_EQ(ms::open_recovery(*other.svc, "w", handled, false, other.cancel).error().code, "legacy-handled");
  // The entry is still the handled one, yet the error changes to request-cancelled, so the flag is
  // checked before the marker.
  other.cancel = true;
  EXPECT_EQ(ms::open_recovery(*other.svc, "w", handled, false, other.cancel).error().code, "request-cancelled");
}

TEST(LegacyCatalogue, DismissWritesOnlyTheMarker) {
  LegacyCatalogue c;
  c.data.write("drafts/a.md", "draft");
  const auto entry = c.only_entry();
  ASSERT_TRUE(ms::dismiss_recovery(*c.svc, entry).ok());
  EXPECT_EQ(read_file(c.data / "drafts" / "a.md"), "draft");
  EXPECT_EQ(read_file(lr::record_path(*entry.legacy_draft)), "1\n");
  EXPECT_TRUE(c.list().found.empty());
  // Another holder of the records folder's lock makes the retirement fail, changing nothing.
  c.data.write("drafts/b.md", "b");
  const auto second = c.only_entry();
  // The result keeps the lock on the records folder for as long as held lives, so it must stay in
  // scope until the dismissal below has been tried.
  auto held = settings::check_session_directory(lr::records_folder(c.data.path()));
  ASSERT_TRUE(held.ok());
  auto refused = ms::dismiss_recovery(*c.svc, second);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "recovery-dismiss");
  EXPECT_FALSE(fs::exists(lr::record_path(*second.legacy_draft)));
}

}  // namespace
}  // namespace kova::test
