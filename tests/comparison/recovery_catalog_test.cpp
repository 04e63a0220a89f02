// The draft catalogue's rules without a window: the first draft of a key wins, the label's name
// and age, the entries the recovery list may show, the once-per-run automatic offer, and busy
// keys of windows that are gone.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include "comparison/recovery_catalog.h"
#include "framework/app.h"
#include "temp_dir.h"

namespace kova {
namespace {

namespace fs = std::filesystem;
using comparison::RecoveryCatalog;
using markdown_session::RecoveryEntry;
using std::chrono::seconds;

RecoveryEntry draft(const std::string& key, std::optional<fs::path> path, bool verified = true) {
  RecoveryEntry e;
  e.folder_name = key;
  e.document_path = std::move(path);
  e.verified = verified;
  return e;
}

std::vector<std::string> keys(const std::vector<RecoveryEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.folder_name);
  return out;
}

TEST(RecoveryCatalogTest, TheFirstDraftOfAKeyIsKept) {
  RecoveryCatalog c;
  markdown_session::RecoveryListing listing;
  listing.found = {draft("md-1", "/d/first.md"), draft("md-2", "/d/b.md"), draft("md-1", "/d/second.md")};
  listing.legacy_note = "one record unreadable";
  comparison::apply_recovery_listing(c, std::move(listing));
  EXPECT_FALSE(c.loading);
  EXPECT_EQ(keys(c.entries), (std::vector<std::string>{"md-1", "md-2"}));
  EXPECT_EQ(c.entries[0].document_path, fs::path("/d/first.md"));
  EXPECT_EQ(c.legacy_warning, "one record unreadable");

  RecoveryCatalog failed;
  comparison::apply_recovery_listing(failed, text_document::SessionError::make("io-error", "disk gone"));
  EXPECT_FALSE(failed.loading);
  EXPECT_TRUE(failed.entries.empty());
  EXPECT_EQ(failed.error, "disk gone");
}

TEST(RecoveryCatalogTest, LabelNamesTheDraftAndItsAge) {
  const auto now = std::chrono::system_clock::time_point(seconds(1'000'000'000));
  struct Case {
    int64_t age;
    const char* text;
  } cases[] = {
      {-30, "刚刚"},          {0, "刚刚"},           {59, "刚刚"},
      {60, "约 1 分钟前"},    {3599, "约 59 分钟前"}, {3600, "约 1 小时前"},
      {86399, "约 23 小时前"}, {86400, "约 1 天前"},   {10 * 86400 + 5, "约 10 天前"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.age);
    auto e = draft("md-1", "/notes/a.md");
    e.modified = now - seconds(c.age);
    EXPECT_EQ(recovery::legacy_draft_label(e, now, "zh-CN"), std::string("a.md · ") + c.text);
  }
  auto untitled = draft("md-2", std::nullopt);
  untitled.modified = now;
  EXPECT_EQ(recovery::legacy_draft_label(untitled, now, "zh-CN"), "未命名 · 刚刚");
  auto no_name = draft("md-3", fs::path("/"));
  no_name.modified = now;
  EXPECT_EQ(recovery::legacy_draft_label(no_name, now, "zh-CN"), "未命名 · 刚刚");
  auto legacy = draft("md-4", "/notes/b.md");
  legacy.legacy_draft = legacy_records::LegacyDraft{.title = "周报"};
  legacy.modified = now - seconds(120);
  EXPECT_EQ(recovery::legacy_draft_label(legacy, now, "zh-CN"), "旧版 · 周报 · 约 2 分钟前");
  // A file name that is no valid UTF-8 still gives a label of valid text.
  auto odd = draft("md-5", fs::path("/notes/\xff.md"));
  odd.modified = now;
  EXPECT_EQ(recovery::legacy_draft_label(odd, now, "zh-CN"), "\xEF\xBF\xBD.md · 刚刚");
}

// Every piece of the label is in the reader's language; only the file name and the title stay.
TEST(RecoveryCatalogTest, LabelReadsInTheInterfaceLanguage) {
  const auto now = std::chrono::system_clock::time_point(seconds(1'000'000'000));
  struct Case {
    const char* language;
    int64_t age;
    bool legacy;
    const char* text;
  } cases[] = {
      {"en-US", 5, false, "a.md · just now"},
      {"en-US", 60, false, "a.md · about 1 minute ago"},
      {"en-US", 7200, false, "a.md · about 2 hours ago"},
      {"en-US", 86400, true, "Earlier version · 周报 · about 1 day ago"},
      {"en-US", 3 * 86400, false, "a.md · about 3 days ago"},
      {"zh-TW", 5, false, "a.md · 剛剛"},
      {"zh-TW", 120, true, "舊版 · 周报 · 約 2 分鐘前"},
      {"ja-JP", 5, false, "a.md · たった今"},
      {"ja-JP", 3600, false, "a.md · 約 1 時間前"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.age));
    auto e = draft("md-1", "/notes/a.md");
    if (c.legacy) e.legacy_draft = legacy_records::LegacyDraft{.title = "周报"};
    e.modified = now - seconds(c.age);
    EXPECT_EQ(recovery::legacy_draft_label(e, now, c.language), c.text);
  }
  auto untitled = draft("md-2", std::nullopt);
  untitled.modified = now;
  EXPECT_EQ(recovery::legacy_draft_label(untitled, now, "en-US"), "Untitled · just now");
  EXPECT_EQ(recovery::legacy_draft_label(untitled, now, "ja-JP"), "無題 · たった今");
}

TEST(RecoveryCatalogTest, OfferableEntriesSkipBusyKeysAndCountTheRest) {
  RecoveryCatalog c;
  for (int i = 0; i < 40; ++i) c.entries.push_back(draft("md-" + std::to_string(i), "/d/" + std::to_string(i) + ".md"));
  QObject window;
  c.busy["md-0"] = QPointer<QObject>(&window);
  c.busy["md-5"] = QPointer<QObject>(&window);
  auto offer = comparison::offerable_entries(c, 32);
  EXPECT_EQ(offer.total, 38u);
  ASSERT_EQ(offer.entries.size(), 32u);
  EXPECT_EQ(offer.entries.front().folder_name, "md-1");
  EXPECT_EQ(offer.entries[4].folder_name, "md-6");
  EXPECT_EQ(offer.entries.back().folder_name, "md-33");
  auto few = comparison::offerable_entries(c, 3);
  EXPECT_EQ(keys(few.entries), (std::vector<std::string>{"md-1", "md-2", "md-3"}));
  EXPECT_EQ(few.total, 38u);
}

TEST(RecoveryCatalogTest, TheAutomaticOfferShowsEachVerifiedDraftOnce) {
  RecoveryCatalog c;
  c.entries = {draft("md-u", "/d/a.md", false), draft("md-other", "/d/b.md"), draft("md-a1", "/d/a.md"),
               draft("md-a2", "/d//a.md"), draft("md-none", std::nullopt)};
  auto pick = [&] {
    auto e = comparison::automatic_offer(c, "/d/a.md");
    return e ? e->folder_name : std::string("none");
  };
  EXPECT_EQ(pick(), "md-a1");  // the unverified draft is never offered on its own
  comparison::mark_offered(c, "md-a1");
  EXPECT_TRUE(comparison::was_offered(c, "md-a1"));
  EXPECT_EQ(pick(), "md-a2");  // the same file, written another way
  QObject window;
  c.busy["md-a2"] = QPointer<QObject>(&window);
  EXPECT_EQ(pick(), "none");
  // Offered keys stay offered; the recovery list still shows them.
  EXPECT_EQ(comparison::offerable_entries(c, 32).total, 4u);
}

// An edit or a save of the document drops its drafts' automatic offer, for every way of writing
// its path; other files' drafts are still offered, and the list still shows them all.
TEST(RecoveryCatalogTest, AnEditedOrSavedDocumentsDraftsAreNoLongerOfferedByThemselves) {
  RecoveryCatalog c;
  c.entries = {draft("md-a1", "/d/a.md"), draft("md-a2", "/d//a.md"), draft("md-b", "/d/b.md"),
               draft("md-none", std::nullopt)};
  comparison::drop_automatic_offers(c, "/d/./a.md");
  EXPECT_FALSE(comparison::automatic_offer(c, "/d/a.md"));
  EXPECT_EQ(comparison::automatic_offer(c, "/d/b.md")->folder_name, "md-b");
  EXPECT_EQ(comparison::offerable_entries(c, 32).total, 4u);
}

// A later listing keeps what is listed (those drafts hold their sessions' locks, so it cannot see
// them again) and adds what it found, newest first; a failure keeps the catalogue.
TEST(RecoveryCatalogTest, ALaterListingJoinsTheListedDrafts) {
  const auto now = std::chrono::system_clock::now();
  auto at = [&](RecoveryEntry e, int minutes_ago) {
    e.modified = now - std::chrono::minutes(minutes_ago);
    return e;
  };
  RecoveryCatalog c;
  c.loading = false;
  c.entries = {at(draft("md-kept", "/d/k.md"), 5), at(draft("md-old", "/d/o.md"), 30)};
  c.error = "an earlier listing failed";
  c.legacy_warning = "old note";
  markdown_session::RecoveryListing listing;
  listing.found = {at(draft("md-new", "/d/n.md"), 1), at(draft("md-kept", "/d/other.md"), 0),
                   at(draft("md-mid", "/d/m.md"), 10)};
  EXPECT_FALSE(comparison::merge_recovery_listing(c, std::move(listing)));
  EXPECT_EQ(keys(c.entries), (std::vector<std::string>{"md-new", "md-kept", "md-mid", "md-old"}));
  EXPECT_EQ(c.entries[1].document_path, fs::path("/d/k.md"));  // the listed one stays
  EXPECT_FALSE(c.error);
  EXPECT_FALSE(c.legacy_warning);
  const auto failed = comparison::merge_recovery_listing(
      c, text_document::Result<markdown_session::RecoveryListing>(text_document::SessionError::make("io-error", "gone")));
  EXPECT_EQ(failed, "gone");
  EXPECT_EQ(c.entries.size(), 4u);
}

// A draft older than its file's last save is marked; a newer one, a missing file and a draft
// without a file are not.
TEST(RecoveryCatalogTest, DraftsOlderThanTheirSavedFile) {
  test::TempDir dir("kova-older-than-saved");
  const fs::path saved = dir.write("saved.md", "x");
  const auto written = fs::last_write_time(saved);
  const auto file_time =
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(written));
  const std::vector<comparison::DraftTime> drafts = {
      {"md-older", saved, file_time - seconds(60)},
      {"md-newer", saved, file_time + seconds(60)},
      {"md-missing", dir.path() / "missing.md", file_time - seconds(60)},
  };
  EXPECT_EQ(comparison::drafts_older_than_saved(drafts), std::set<std::string>{"md-older"});
  RecoveryEntry untitled = draft("md-u", std::nullopt);
  EXPECT_TRUE(comparison::draft_times({untitled}).empty());
}

TEST(RecoveryCatalogTest, ABusyKeyOfAClosedWindowHoldsUntilPruned) {
  RecoveryCatalog c;
  c.entries = {draft("md-1", "/d/a.md")};
  auto window = std::make_unique<QObject>();
  ASSERT_TRUE(comparison::claim_draft(c, "md-1", window.get()));
  QObject other;
  EXPECT_FALSE(comparison::claim_draft(c, "md-1", &other));
  window.reset();
  EXPECT_EQ(c.busy.count("md-1"), 1u);  // until the next pruning
  EXPECT_EQ(comparison::offerable_entries(c, 32).total, 0u);
  comparison::prune_busy(c);
  EXPECT_EQ(c.busy.count("md-1"), 0u);
  EXPECT_TRUE(comparison::claim_draft(c, "md-1", &other));
  comparison::release_draft(c, "md-1", &other, true);
  EXPECT_TRUE(c.entries.empty());
}

// The draft an open carries: claimed on the application's catalogue, freed at the open's end;
// left unused it points at the window's session folder when the recovery open moved it there.
TEST(RecoveryCatalogTest, AnOpensDraftIsClaimedAndFreedOnTheApplicationsCatalogue) {
  auto& app = framework::App::get();
  app.remove_global<RecoveryCatalog>();
  QObject window, other;
  const RecoveryEntry md1 = draft("md-1", "/d/a.md");
  EXPECT_FALSE(comparison::claim_open_draft(md1, &window)) << "no catalogue: nothing to claim";
  test::TempDir session("kova-session");
  std::filesystem::create_directories(session / "md-1");
  struct Case {
    const char* name;
    bool used;
    bool with_session;
    bool listed_after;
    bool relinked;
  } cases[] = {
      {"used: consumed", true, true, false, false},
      {"left: relinked into the session", false, true, true, true},
      {"left without a session", false, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecoveryCatalog catalog;
    catalog.entries = {md1, draft("md-2", "/d/b.md")};
    app.set_global<RecoveryCatalog>(std::move(catalog));
    ASSERT_TRUE(comparison::claim_open_draft(md1, &window));
    EXPECT_FALSE(comparison::claim_open_draft(md1, &other)) << "held by the first window";
    comparison::release_open_draft(md1, &window, c.used,
                                   c.with_session ? std::optional(session.path()) : std::nullopt);
    auto& after = *app.try_global<RecoveryCatalog>();
    EXPECT_EQ(after.busy.count("md-1"), 0u);
    EXPECT_EQ(comparison::is_listed(after, "md-1"), c.listed_after);
    if (c.listed_after) EXPECT_EQ(after.entries[0].session_folder == session.path(), c.relinked);
    EXPECT_TRUE(after.entries.back().session_folder.empty()) << "another draft is left alone";
    EXPECT_TRUE(comparison::claim_open_draft(md1, &other) == c.listed_after);
  }
  app.remove_global<RecoveryCatalog>();
}

TEST(RecoveryCatalogTest, QuittingRaisesTheScansCancelFlag) {
  RecoveryCatalog c;
  comparison::cancel_scan_at_quit(c);
  EXPECT_FALSE(c.cancel->load());
  ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
  EXPECT_TRUE(c.cancel->load());
}

}  // namespace
}  // namespace kova
