// The image store's admission, job limit, completion, eviction, remembered failures, revisions
// and pruning, driven with fake load jobs on manual executors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i18n/interface_texts.h"
#include "store_harness.h"

namespace kova::store_test {
namespace {

using State = ImageStore::State;

// A failure or notice as its Chinese text.
std::optional<std::string> zh(const std::optional<LocalizedMessage>& message) {
  if (!message) return std::nullopt;
  return message->to_zh_cn_text();
}

std::vector<std::string> keys(const std::string& prefix, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i) + ".png");
  return out;
}

TEST(ImageStore, OneKeyTwiceInAListIsOneEntryAndOneLoad) {
  StoreHarness h;
  h.still("/d/a.png");
  // "/d/./a.png" is the renderer's spelling of the same file.
  h.request({"/d/a.png", "/d/a.png", "/d/./a.png"});
  EXPECT_EQ(h.store->entry_count(), 1u);
  EXPECT_EQ(h.state("/d/a.png"), State::Loading);
  EXPECT_EQ(h.store->jobs_in_flight(), 1u);
  h.settle();
  EXPECT_EQ(h.loads["/d/a.png"], 1);
  EXPECT_EQ(h.state("/d/a.png"), State::Ready);
  EXPECT_EQ(h.store->image_size(ImageSource("/d/a.png")), std::make_pair(4u, 4u));
  EXPECT_EQ(h.refreshes, 1);  // one redraw of all windows per completion
}

TEST(ImageStore, AtMostTwoJobsRunAndTheOutstandingLimitDropsNewKeys) {
  StoreHarness h;
  const auto many = keys("/d/k", 66);
  for (const auto& k : many) h.still(k);
  // Admission counts the queue before any job starts: 64 of 66 are taken in one list.
  h.request(many);
  EXPECT_EQ(h.store->entry_count(), 64u);
  EXPECT_EQ(h.store->jobs_in_flight(), 2u);
  EXPECT_EQ(h.store->pending_count(), 62u);
  h.request(many);
  EXPECT_EQ(h.store->pending_count(), 64u);
  EXPECT_EQ(h.blocking.pending(), 2u);
  // The 67th key is neither admitted nor remembered.
  h.still("/d/late.png");
  h.request({"/d/late.png"});
  EXPECT_FALSE(h.store->contains(ImageSource("/d/late.png")));
  EXPECT_EQ(h.store->revision(ImageSource("/d/late.png")).first, 3);
  h.settle();
  EXPECT_EQ(h.store->pending_count(), 0u);
  EXPECT_EQ(h.store->entry_count(), 66u);
  h.request({"/d/late.png"});
  EXPECT_TRUE(h.store->contains(ImageSource("/d/late.png")));
  h.settle();
  EXPECT_EQ(h.state("/d/late.png"), State::Ready);
}

TEST(ImageStore, AFullTableOfWaitingEntriesRefusesANewcomerUntilAFailedOneCanGo) {
  // Keys cost at least 1024 bytes each, so the key budget fills (here at 491 short keys) before
  // the table reaches 512 entries: either way only Ready and Failed entries can make room.
  struct Case {
    const char* what;
    bool one_failed;
    bool admitted;
  };
  const Case cases[] = {{"all waiting", false, false}, {"all waiting but one failed", true, true}};
  for (const Case& c : cases) {
    StoreHarness h(1000);
    h.request(keys("/d/w", 600));  // their jobs never finish here
    const size_t full = h.store->entry_count();
    EXPECT_LT(full, ImageStore::kMaxEntries) << c.what;
    EXPECT_GT(h.store->key_cost() + ImageStore::key_cost_of(ImageSource("/d/w600.png")), ImageStore::kMaxKeyCost)
        << c.what;
    if (c.one_failed) {
      // The first job (id 1) comes back failed.
      std::vector<images::SharedBitmap> retired;
      h.store->complete_load(ImageSource("/d/w0.png"), 1, ImageLoadError::Unsupported, retired);
      ASSERT_EQ(h.state("/d/w0.png"), State::Failed);
    }
    h.request({"/d/new.png"});
    EXPECT_EQ(h.state("/d/new.png").has_value(), c.admitted) << c.what;
    EXPECT_EQ(h.store->entry_count(), full) << c.what;
    if (c.one_failed) {
      EXPECT_FALSE(h.state("/d/w0.png")) << "the failed entry was evicted";
      EXPECT_TRUE(h.store->contains(ImageSource("/d/w0.png"))) << "and is still remembered";
    }
  }
}

TEST(ImageStore, KeyCostAtAndOverTheLongestKey) {
  const std::string longest = "/" + std::string(130'815, 'a');
  const std::string over = "/" + std::string(130'816, 'a');
  ASSERT_EQ(ImageStore::key_cost_of(ImageSource(longest)), 524'288u);
  struct Case {
    const char* what;
    std::optional<State> other_state;  // the one other entry, if any
    bool admitted;
  };
  const Case cases[] = {
      {"alone", std::nullopt, true},
      {"beside a ready entry, evicted for it", State::Ready, true},
      {"beside a loading entry", State::Loading, false},
  };
  for (const Case& c : cases) {
    StoreHarness h;
    if (c.other_state) {
      h.still("/d/other.png");
      h.request({"/d/other.png"});
      if (*c.other_state == State::Ready) h.settle();
    }
    h.request({longest});
    EXPECT_EQ(h.state(longest).has_value(), c.admitted) << c.what;
    if (c.admitted) {
      EXPECT_EQ(h.store->entry_count(), 1u) << c.what;
      EXPECT_EQ(h.store->key_cost(), 524'288u) << c.what;
    }
  }

  StoreHarness h;
  h.request({over});
  EXPECT_EQ(h.store->entry_count(), 0u);
  EXPECT_EQ(h.loads.size(), 0u);
  EXPECT_TRUE(h.store->contains(ImageSource(over)));
  EXPECT_EQ(zh(h.store->error_message(ImageSource(over))), "图片超过解码资源预算");
  EXPECT_EQ(h.store->revision(ImageSource(over)), std::make_pair(uint8_t{2}, uint64_t{0}));
}

TEST(ImageStore, AFailedKeyIsNotReloadedAfterItsEntryIsEvicted) {
  StoreHarness h;
  h.failing("/d/missing.png", ImageLoadError::Unreadable);
  h.request({"/d/missing.png"});
  h.settle();
  ASSERT_EQ(h.state("/d/missing.png"), State::Failed);
  EXPECT_EQ(zh(h.store->error_message(ImageSource("/d/missing.png"))), "图片文件无法读取");
  const auto failed_revision = h.store->revision(ImageSource("/d/missing.png"));
  EXPECT_EQ(failed_revision.first, 2);

  std::vector<images::SharedBitmap> retired;
  ASSERT_TRUE(h.store->evict_one(retired));
  EXPECT_FALSE(h.state("/d/missing.png"));
  h.request({"/d/missing.png"});
  h.settle();
  EXPECT_EQ(h.loads["/d/missing.png"], 1);
  EXPECT_FALSE(h.state("/d/missing.png"));
  EXPECT_EQ(zh(h.store->error_message(ImageSource("/d/missing.png"))), "图片文件无法读取");
  EXPECT_EQ(h.store->revision(ImageSource("/d/missing.png")), failed_revision);
}

TEST(ImageStore, UseClockAndRevisions) {
  StoreHarness h;
  for (const char* k : {"/d/a.png", "/d/b.png"}) h.still(k);
  const ImageSource a("/d/a.png"), b("/d/b.png"), unknown("/d/u.png");
  const auto unknown_before = h.store->revision(unknown);
  h.request({"/d/a.png", "/d/b.png"});
  EXPECT_EQ(h.store->revision(a), std::make_pair(uint8_t{0}, uint64_t{0}));
  h.settle();
  EXPECT_NE(h.store->revision(unknown), unknown_before);  // every completion moves it
  const auto ready_a = h.store->revision(a);
  EXPECT_EQ(ready_a.first, 1);
  // Touching b (and an unknown key) leaves a least recently used.
  EXPECT_TRUE(h.store->image(b));
  EXPECT_FALSE(h.store->image(unknown));
  EXPECT_EQ(h.store->revision(a), ready_a);
  std::vector<images::SharedBitmap> retired;
  ASSERT_TRUE(h.store->evict_one(retired));
  EXPECT_FALSE(h.state("/d/a.png"));
  ASSERT_EQ(retired.size(), 1u);
  // Reloaded, a has a new revision.
  h.request({"/d/a.png"});
  h.settle();
  EXPECT_EQ(h.store->revision(a).first, 1);
  EXPECT_NE(h.store->revision(a), ready_a);
}

TEST(ImageStore, BitmapBudgetEvictsLeastRecentlyUsed) {
  StoreHarness h;
  // Three previews that claim 100 MiB each: the third completion evicts the first.
  for (const auto& k : keys("/d/big", 3)) h.still(k, 4, 4, 100ull << 20);
  h.request({"/d/big0.png"});
  h.settle();
  h.request({"/d/big1.png"});
  h.settle();
  h.request({"/d/big2.png"});
  h.settle();
  EXPECT_FALSE(h.state("/d/big0.png"));
  EXPECT_EQ(h.state("/d/big1.png"), State::Ready);
  EXPECT_EQ(h.state("/d/big2.png"), State::Ready);
  EXPECT_EQ(h.store->decoded_bytes(), 200ull << 20);
  EXPECT_EQ(h.released.size(), 1u);
}

resources::ResourceUsage owning(const std::vector<std::string>& keys) {
  resources::ResourceUsage u;
  for (const auto& k : keys) u.record_image(ImageSource(k));
  return u;
}

TEST(ImageStore, PruningRemovesWhatNoOwnerUses) {
  StoreHarness h;
  h.still("/d/ready.png");
  h.still("/d/kept.png");
  h.failing("/d/bad.png", ImageLoadError::Unsupported);
  h.request({"/d/ready.png", "/d/kept.png", "/d/bad.png"});
  h.blocking.run_until_idle();
  h.foreground.run_until_idle();  // ready and kept applied; bad's job is now posted
  ASSERT_EQ(h.state("/d/bad.png"), State::Loading);
  const uint64_t ready_id = h.store->image(ImageSource("/d/ready.png"))->id;

  // An overflowed record names too little: nothing goes.
  resources::ResourceUsage overflowed = owning({"/d/kept.png"});
  for (int i = 0; i < 600; ++i) overflowed.record_embed(static_cast<uint64_t>(i));
  ASSERT_TRUE(overflowed.overflowed());
  EXPECT_TRUE(h.store->retain_only(overflowed).empty());
  EXPECT_EQ(h.store->entry_count(), 3u);

  const uint64_t completions = h.store->completions();
  EXPECT_EQ(h.store->retain_only(owning({"/d/kept.png"})), std::vector<resources::RenderingId>{ready_id});
  EXPECT_EQ(h.store->entry_count(), 1u);
  EXPECT_EQ(h.store->completions(), completions + 1);
  // The pruned loading entry's result is dropped.
  h.settle();
  EXPECT_FALSE(h.state("/d/bad.png"));
  EXPECT_FALSE(h.store->contains(ImageSource("/d/bad.png")));
  EXPECT_EQ(h.store->jobs_in_flight(), 0u);
}

TEST(ImageStore, PruningDropsQueuedLoadsAndForgetsFailuresWhenEmpty) {
  StoreHarness h;
  h.failing("/d/bad.png", ImageLoadError::Unreadable);
  h.request({"/d/bad.png"});
  h.settle();
  std::vector<images::SharedBitmap> retired;
  h.store->evict_one(retired);
  ASSERT_TRUE(h.store->contains(ImageSource("/d/bad.png")));
  // Three waiting keys, the third queued behind the two running jobs.
  h.request(keys("/d/q", 3));
  ASSERT_EQ(h.store->pending_count(), 1u);
  h.store->retain_only(owning({}));
  EXPECT_EQ(h.store->entry_count(), 0u);
  EXPECT_EQ(h.store->pending_count(), 0u);
  EXPECT_EQ(h.store->failure_count(), 0u);
  // With the store empty the failed key is read again.
  h.still("/d/bad.png");
  h.request({"/d/bad.png"});
  h.settle();
  EXPECT_EQ(h.loads["/d/bad.png"], 2);
  EXPECT_EQ(h.state("/d/bad.png"), State::Ready);
}

TEST(ImageStore, RememberedFailuresKeepTheLast2048) {
  StoreHarness h;
  // The stamp rule: each failure's record is removed only by its own queue item.
  for (int i = 0; i < 2049; ++i) h.store->remember_failure(ImageSource("/f/" + std::to_string(i)), ImageLoadError::Unreadable);
  // All stamped with the same completion count: one record each, the first forgotten.
  EXPECT_EQ(h.store->failure_count(), 2048u);
  EXPECT_FALSE(h.store->contains(ImageSource("/f/0")));
  EXPECT_TRUE(h.store->contains(ImageSource("/f/2048")));
  // A repeated failure at the same stamp changes its kind in place.
  h.store->remember_failure(ImageSource("/f/5"), ImageLoadError::Budget);
  EXPECT_EQ(zh(h.store->error_message(ImageSource("/f/5"))), "图片超过解码资源预算");
  EXPECT_EQ(h.store->failure_count(), 2048u);
}

TEST(ImageStore, NoticesAndBitmapIds) {
  StoreHarness h;
  h.results["/d/costly.gif"] = [] {
    images::DecodedImage d = still_image(1000, 1000);
    d.notice = ImageLoadError::Budget;
    return images::LoadResult(std::move(d));
  };
  h.still("/d/b.png");
  h.request({"/d/costly.gif", "/d/b.png"});
  h.settle();
  EXPECT_EQ(zh(h.store->animation_notice(ImageSource("/d/costly.gif"))), "动画超出预算，已显示静态预览");
  EXPECT_FALSE(h.store->animation_notice(ImageSource("/d/b.png")));
  EXPECT_NE(h.store->image(ImageSource("/d/costly.gif"))->id, h.store->image(ImageSource("/d/b.png"))->id);
}

// Why an image is not shown and the notice over a still animation carry their catalogue keys:
// the page shows them in its language exactly as the catalogue words them.
TEST(ImageStore, FailuresAndNoticesAreRaisedByKeyInEveryLanguage) {
  StoreHarness h;
  h.store->remember_failure(ImageSource("/f/budget"), ImageLoadError::Budget);
  h.store->remember_failure(ImageSource("/f/unreadable"), ImageLoadError::Unreadable);
  h.store->remember_failure(ImageSource("/f/unsupported"), ImageLoadError::Unsupported);
  for (const auto& [path, notice] : {std::pair{"/d/costly.gif", ImageLoadError::Budget},
                                     std::pair{"/d/broken.gif", ImageLoadError::Unsupported}}) {
    h.results[path] = [notice] {
      images::DecodedImage d = still_image(10, 10);
      d.notice = notice;
      return images::LoadResult(std::move(d));
    };
  }
  h.request({"/d/costly.gif", "/d/broken.gif"});
  h.settle();
  struct Case {
    std::optional<LocalizedMessage> message;
    std::string_view key;
  };
  const Case cases[] = {
      {h.store->error_message(ImageSource("/f/budget")), "image.decodeOverBudget"},
      {h.store->error_message(ImageSource("/f/unreadable")), "image.unreadable"},
      {h.store->error_message(ImageSource("/f/unsupported")), "image.unsupported"},
      {h.store->animation_notice(ImageSource("/d/costly.gif")), "image.animationBudget"},
      {h.store->animation_notice(ImageSource("/d/broken.gif")), "image.animationFrames"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(c.message);
    EXPECT_EQ(c.message->key(), c.key);
    for (std::string_view language : i18n::kLanguages) {
      EXPECT_EQ(i18n_message::render(*c.message, language), i18n::app_text(language, c.key)) << language;
    }
  }
}

TEST(ImageStore, AResultAfterTheStoreIsGoneIsDropped) {
  StoreHarness h;
  h.still("/d/a.png");
  h.request({"/d/a.png"});
  h.blocking.run_until_idle();
  h.store.reset();
  EXPECT_EQ(h.foreground.run_until_idle(), 1u);  // ran, and did nothing
}


// A picture the user agreed to download on its notice is loaded with consent while the setting
// stays off; any other remote picture is not, and a local path is no remote consent.
TEST(ImageStore, ConsentForOneRemotePictureReachesOnlyItsLoad) {
  StoreHarness h;
  h.store->consent_remote(ImageSource("https://example.org/a.png"));
  h.store->consent_remote(ImageSource("/d/local.png"));
  EXPECT_TRUE(h.store->remote_consented(ImageSource("https://example.org/a.png")));
  EXPECT_FALSE(h.store->remote_consented(ImageSource("/d/local.png")));
  h.request({"https://example.org/a.png", "https://example.org/b.png", "/d/local.png"});
  h.settle();
  EXPECT_EQ(h.remote_passed["https://example.org/a.png"], true);
  EXPECT_EQ(h.remote_passed["https://example.org/b.png"], false);
  EXPECT_EQ(h.remote_passed["/d/local.png"], false);
  // Bounded: past the cap a new key is not remembered.
  for (size_t i = 0; i < ImageStore::kMaxConsented + 10; ++i)
    h.store->consent_remote(ImageSource("https://example.org/" + std::to_string(i) + ".png"));
  EXPECT_FALSE(h.store->remote_consented(ImageSource("https://example.org/" + std::to_string(ImageStore::kMaxConsented + 5) + ".png")));
}

}  // namespace
}  // namespace kova::store_test
