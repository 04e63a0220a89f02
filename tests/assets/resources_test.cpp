/*
 * Exercises the bookkeeping that decides which images and rendered embeds stay in memory, with
 * in-memory stores in place of real ones. A ResourceContext looks a key up in its store, records
 * it in a ResourceUsage and queues a request if nothing is there yet. ResourceOwners later gathers
 * the usage of its live owners and lets the stores drop the rest. The tests edit the stores' maps
 * directly to play the part of finished, pending or failed work.
 */
#include <gtest/gtest.h>

#include <QObject>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kova_mark/resources.h"

using namespace kova::resources;

namespace {

// An image store: path -> (ready size or not), each entry with its rendering id.
class FakeImages : public ImageStoreAccess {
 public:
  // An entry without a ready size is an image the store knows but has not decoded; rendering is
  // the id handed back when the entry is dropped.
  struct Entry {
    std::optional<ImageSize> ready;
    RenderingId rendering;
  };
  std::map<ImageKey, Entry> entries;
  // Counts calls of retain_only, not dropped entries, so a test can tell one sweep from several.
  int evictions = 0;

  // Gives nullopt both for an unknown key and for one still decoding; contains() tells the two
  // apart.
  std::optional<ImageSize> ready_size(const ImageKey& key) const override {
    auto it = entries.find(key);
    return it == entries.end() ? std::nullopt : it->second.ready;
  }
  bool contains(const ImageKey& key) const override { return entries.count(key) != 0; }
  std::vector<RenderingId> retain_only(const ResourceUsage& c) override {
    ++evictions;
    std::vector<RenderingId> out;
    for (auto it = entries.begin(); it != entries.end();) {
      if (c.uses_image(it->first)) {
        ++it;
      } else {
        // The id is read before erase destroys the entry, and erase returns the next position, so
        // this branch does not advance the iterator itself.
        out.push_back(it->second.rendering);
        it = entries.erase(it);
      }
    }
    return out;
  }
};

// An embed store keyed by (scale, source); the key is a plain function of both.
class FakeEmbeds : public EmbedStoreAccess {
 public:
  std::map<RenderKey, EmbedStatus> states;
  int evictions = 0;

  // A missing theme or scale hashes as "?" or -1, so a request with gaps gets another key than the
  // same request filled in. The view's defaults must therefore be applied before the key is taken.
  RenderKey render_key(const EmbedRequest& r, const std::string& source) const override {
    return std::hash<std::string>()(source + "|" + r.theme.value_or("?") + "|" +
                                    std::to_string(r.scale.value_or(-1)) + "|" + std::to_string(r.flags));
  }
  // An unknown key gives a default EmbedStatus, not an error.
  EmbedStatus status(RenderKey key) const override {
    auto it = states.find(key);
    return it == states.end() ? EmbedStatus{} : it->second;
  }
  // Tries 1, 2 and 1.5 in that fixed order, skips the scale asked for, and returns the first
  // rendering that is Ready. A request at scale 2 thus gets the one at scale 1 if it exists.
  std::optional<std::pair<RenderKey, EmbedStatus>> nearest_scale_fallback(const EmbedRequest& r,
                                                                          const std::string& source) const override {
    for (float scale : {1.0f, 2.0f, 1.5f}) {
      if (r.scale && *r.scale == scale) continue;
      EmbedRequest other = r;
      other.scale = scale;
      auto it = states.find(render_key(other, source));
      if (it != states.end() && it->second.state == RenderState::Ready) return std::pair{it->first, it->second};
    }
    return std::nullopt;
  }
  std::vector<RenderingId> retain_only(const ResourceUsage& c) override {
    ++evictions;
    std::vector<RenderingId> out;
    for (auto it = states.begin(); it != states.end();) {
      if (c.uses_embed(it->first)) {
        ++it;
      } else {
        // The render key doubles as the rendering id here, so the sweep test can look for it among
        // the released ids.
        out.push_back(it->first);
        it = states.erase(it);
      }
    }
    return out;
  }
};

// A document host: an entity with one resource context per view.
class FakeHost : public QObject, public ResourceOwner {
 public:
  FakeHost(FakeImages& images, FakeEmbeds& embeds) : view(images, embeds, RenderDefaults{"light", 1.0f, 0}) {}
  // Set by a test to make a living host report that its editor windows are gone.
  bool released = false;
  ResourceContext view;
  bool released_editor_windows() const override { return released; }
  void collect_resources(ResourceUsage& collection) const override { view.collect_into(collection); }
};

}  // namespace

TEST(ResourceUsage, LimitsOnKeysAndBytes) {
  ResourceUsage u;
  for (RenderKey k = 0; k < 512; ++k) ASSERT_TRUE(u.record_embed(k));
  // At 48 bytes a key this is 24,576 bytes, far under the byte limit, so it is the number of keys
  // that stops the next one.
  EXPECT_EQ(u.accounted_bytes(), 512u * 48);
  EXPECT_FALSE(u.overflowed());
  EXPECT_FALSE(u.record_embed(7));  // present: no change, no overflow
  EXPECT_FALSE(u.overflowed());
  EXPECT_FALSE(u.record_embed(512));  // the 513th key
  EXPECT_TRUE(u.overflowed());
  EXPECT_EQ(u.embed_keys().size(), 512u);

  ResourceUsage bytes;
  std::string long_name(4000, 'x');
  int recorded = 0;
  // Ten keys cost 4,132 bytes and the later ones 4,133, so 63 keys take 260,369 bytes. The 1,775
  // left are too few for another, but enough for the 48 bytes of an embed key below.
  for (int i = 0; i < 100; ++i) recorded += bytes.record_image(ImageKey("/d/" + std::to_string(i) + long_name));
  // Each key costs its length + 128 bytes; 262,144 bytes hold 63 of them.
  EXPECT_EQ(recorded, 63);
  EXPECT_TRUE(bytes.overflowed());
  EXPECT_LE(bytes.accounted_bytes(), ResourceUsage::kMaxBytes);
  // A small key still fits where a large one did not.
  EXPECT_TRUE(bytes.record_embed(1));

  ResourceUsage merged;
  merged.record_image(ImageKey("a.png"));
  merged.merge(u);
  EXPECT_TRUE(merged.overflowed());
  // Images and embeds share the limit of 512 keys: the one image leaves room for only 511 of the
  // embed keys merged in.
  EXPECT_EQ(merged.image_keys().size() + merged.embed_keys().size(), 512u);
}

TEST(ResourceUsage, ImageKeysCompareByComponent) {
  ResourceUsage u;
  EXPECT_TRUE(u.record_image(ImageKey("a/b.png")));
  EXPECT_FALSE(u.record_image(ImageKey("a//b.png")));  // the same components
  EXPECT_FALSE(u.record_image(ImageKey("a/./b.png")));  // the renderer's key of the same file
  // Seven characters plus the fixed 128 bytes; the two repeated keys cost nothing.
  EXPECT_EQ(u.accounted_bytes(), 7u + 128);
}

TEST(ResourceContext, AnImageUsedTwiceIsRecordedAndRequestedOnce) {
  FakeImages images;
  FakeEmbeds embeds;
  ResourceContext ctx(images, embeds);
  EXPECT_FALSE(image_ready(ctx, ImageKey("/doc/a.png")));
  EXPECT_FALSE(image_ready(ctx, ImageKey("/doc/a.png")));
  std::vector<PendingRequest> pending = ctx.take_pending();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(std::get<ImageLoadRequest>(pending[0]).key, ImageKey("/doc/a.png"));
  // take_pending empties the queue, so a request is handed out once.
  EXPECT_TRUE(ctx.take_pending().empty());

  // Known to the store but still decoding: not requested again.
  images.entries[ImageKey("/doc/b.png")] = {std::nullopt, 2};
  EXPECT_FALSE(image_ready(ctx, ImageKey("/doc/b.png")));
  EXPECT_TRUE(ctx.take_pending().empty());
  images.entries[ImageKey("/doc/b.png")].ready = ImageSize{640, 480};
  EXPECT_EQ(image_ready(ctx, ImageKey("/doc/b.png")), (ImageSize{640, 480}));
  // Both keys are recorded whether or not the image was ready, since usage is what protects them
  // in a sweep.
  EXPECT_EQ(ctx.usage().image_keys().size(), 2u);
}

TEST(ResourceContext, RemoteImagesAreRecordedButNotFetchedUnlessAllowed) {
  FakeImages images;
  FakeEmbeds embeds;
  ResourceContext ctx(images, embeds);
  EXPECT_FALSE(image_ready(ctx, ImageKey("https://example.com/a.png")));
  // The scheme is recognised in capitals too, and plain http counts as remote like https.
  EXPECT_FALSE(image_ready(ctx, ImageKey("HTTP://lan.local/b.png")));
  EXPECT_TRUE(ctx.take_pending().empty());
  EXPECT_EQ(ctx.usage().image_keys().size(), 2u);
  EXPECT_FALSE(image_ready(ctx, ImageKey("https://example.com/c.png"), /*allow_remote=*/true));
  EXPECT_EQ(ctx.take_pending().size(), 1u);
}

TEST(ResourceContext, FormulaShowsAnotherScaleUntilItsOwnIsReady) {
  FakeImages images;
  FakeEmbeds embeds;
  ResourceContext ctx(images, embeds, RenderDefaults{"light", 2.0f, 0});
  EmbedRequest at_one{1, "light", 1.0f, 0};
  RenderKey one = embeds.render_key(at_one, "x^2");
  embeds.states[one] = {RenderState::Ready, 30, 12, ""};

  EmbedRequest bare{1, std::nullopt, std::nullopt, 0};  // takes theme and scale 2 from the view
  EmbedRequest at_two{1, "light", 2.0f, 0};
  RenderKey two = embeds.render_key(at_two, "x^2");
  // The view turns the bare request into scale 2, which the store does not have. The answer is the
  // 30 by 12 rendering at scale 1, while a request for scale 2 is queued.
  EmbedAnswer a = embed_render_state(ctx, bare, "x^2");
  EXPECT_EQ(a, (EmbedAnswer{one, RenderState::Ready, 30, 12, ""}));
  std::vector<PendingRequest> pending = ctx.take_pending();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(std::get<EmbedRenderRequest>(pending[0]).request, at_two);
  // Both keys are recorded, so a sweep keeps the rendering on screen as well as the one that will
  // replace it.
  EXPECT_TRUE(ctx.usage().uses_embed(one));
  EXPECT_TRUE(ctx.usage().uses_embed(two));

  // Asked again while pending: same answer, no second request.
  embeds.states[two] = {RenderState::Pending, 0, 0, ""};
  EXPECT_EQ(embed_render_state(ctx, bare, "x^2").key, one);
  EXPECT_TRUE(ctx.take_pending().empty());

  embeds.states[two] = {RenderState::Ready, 60, 24, ""};
  EXPECT_EQ(embed_render_state(ctx, bare, "x^2"), (EmbedAnswer{two, RenderState::Ready, 60, 24, ""}));

  embeds.states[two] = {RenderState::Failed, 0, 0, "bad formula"};
  // A failure at the wanted scale is reported even though scale 1 is still Ready; the fallback
  // covers only the wait.
  EmbedAnswer failed = embed_render_state(ctx, bare, "x^2");
  EXPECT_EQ(failed.state, RenderState::Failed);
  EXPECT_EQ(failed.message, "bad formula");

  // No other scale: unknown answers as pending.
  EmbedAnswer lone = embed_render_state(ctx, bare, "y");
  EXPECT_EQ(lone.state, RenderState::Pending);
  EXPECT_EQ(lone.key, embeds.render_key(at_two, "y"));
}

TEST(ResourceOwners, ClosingThreeTabsInOneUpdateRunsOneSweep) {
  FakeImages images;
  FakeEmbeds embeds;
  ResourceOwners owners;
  std::vector<std::function<void()>> deferred;
  std::vector<RenderingId> released;
  // Deferred calls are kept in a list, so the test decides when the sweep runs and can count how
  // many were queued.
  owners.set_defer([&](std::function<void()> f) { deferred.push_back(std::move(f)); });
  owners.set_release_texture([&](RenderingId id) { released.push_back(id); });
  owners.set_stores(&images, &embeds);

  images.entries[ImageKey("/shared.png")] = {ImageSize{1, 1}, 100};
  std::vector<std::unique_ptr<FakeHost>> hosts;
  for (int i = 0; i < 4; ++i) {
    hosts.push_back(std::make_unique<FakeHost>(images, embeds));
    // The host is passed as both of its bases, the QObject and the ResourceOwner.
    owners.register_owner(hosts.back().get(), hosts.back().get());
    std::string own = "/own" + std::to_string(i) + ".png";
    images.entries[ImageKey(own)] = {ImageSize{1, 1}, static_cast<RenderingId>(i)};
    image_ready(hosts.back()->view, ImageKey(own));
    image_ready(hosts.back()->view, ImageKey("/shared.png"));
  }
  RenderKey formula = embeds.render_key(EmbedRequest{1, "light", 1.0f, 0}, "a");
  embeds.states[formula] = {RenderState::Ready, 1, 1, ""};
  embed_render_state(hosts[0]->view, EmbedRequest{}, "a");

  // Close three tabs in one update: one released entity, one host that released its windows,
  // one more released entity.
  hosts[0].reset();
  owners.schedule_sweep();
  hosts[1]->released = true;
  owners.schedule_sweep();
  hosts[2].reset();
  owners.schedule_sweep();
  EXPECT_TRUE(owners.sweep_scheduled());
  // Three requests before the sweep runs leave just one deferred call.
  ASSERT_EQ(deferred.size(), 1u);
  deferred[0]();

  EXPECT_FALSE(owners.sweep_scheduled());
  // Only hosts[3] remains: hosts[1] still exists, but having released its windows it no longer
  // counts as an owner.
  EXPECT_EQ(owners.owner_count(), 1u);
  EXPECT_EQ(images.evictions, 1);
  EXPECT_EQ(embeds.evictions, 1);
  EXPECT_TRUE(images.contains(ImageKey("/shared.png")));
  EXPECT_TRUE(images.contains(ImageKey("/own3.png")));
  EXPECT_FALSE(images.contains(ImageKey("/own0.png")));
  EXPECT_FALSE(images.contains(ImageKey("/own1.png")));
  EXPECT_FALSE(embeds.states.count(formula));
  std::sort(released.begin(), released.end());
  // Ids 0 to 2 are the closed hosts' own images. Id 100 is absent because hosts[3] still uses the
  // shared image. Sorting removes any dependence on release order.
  EXPECT_EQ(released, (std::vector<RenderingId>{0, 1, 2, formula}));

  // A new request after the sweep schedules a new one.
  owners.schedule_sweep();
  EXPECT_EQ(deferred.size(), 2u);
}

TEST(ResourceOwners, AnOverflowedCollectionKeepsEveryRendering) {
  FakeImages images;
  FakeEmbeds embeds;
  ResourceOwners owners;
  // Runs the sweep at once, so its effects can be checked right after schedule_sweep.
  owners.set_defer([](std::function<void()> f) { f(); });
  owners.set_stores(&images, &embeds);
  FakeHost host(images, embeds);
  owners.register_owner(&host, &host);
  for (RenderKey k = 0; k < 513; ++k) host.view.record_embed(k);
  ASSERT_TRUE(host.view.usage().overflowed());
  embeds.states[9999] = {RenderState::Ready, 1, 1, ""};  // used by the 513th key, say
  images.entries[ImageKey("/unused.png")] = {ImageSize{1, 1}, 5};
  owners.schedule_sweep();
  EXPECT_TRUE(embeds.states.count(9999));
  // An overflowed usage lacks keys that may be in use, so absence from it proves nothing, and the
  // embed store is not asked to drop anything.
  EXPECT_EQ(embeds.evictions, 0);
  // The image store is still swept in the same pass, and loses an image that no view recorded.
  EXPECT_FALSE(images.contains(ImageKey("/unused.png")));
}
