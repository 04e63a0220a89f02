// The host's view-event dispatch: the event filter, resource keys and the emoji load.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "document_host/harness.h"
#include "temp_dir.h"

namespace kova::host {
namespace {

namespace fs = std::filesystem;

// The order of the members matters: path is initialised by dir.write(), so dir has to be declared
// and constructed first. The temporary directory lives as long as the DocFile, which each test
// therefore declares before the harness that opens it.
struct DocFile {
  test::TempDir dir;
  fs::path path;
  explicit DocFile(const std::string& text, const std::string& name = "doc.md") : path(dir.write(name, text)) {}
};

// Records what the host asked of the stores.
class FakeServices final : public HostServices {
 public:
  // Appends without removing duplicates, so the lists keep the requests of all calls in order and
  // a test can count repeats.
  void request_images(const std::vector<std::pair<std::string, uint8_t>>& paths) override {
    images.insert(images.end(), paths.begin(), paths.end());
  }
  void request_embeds(const std::vector<ev::EmbedResourceRequest>& e) override {
    embeds.insert(embeds.end(), e.begin(), e.end());
  }
  std::vector<std::pair<std::string, uint8_t>> images;
  std::vector<ev::EmbedResourceRequest> embeds;
};

// A second view that never becomes primary.
HeadlessView& other_view() {
  // Built once on first use and then shared, so it outlives the harness of any single test.
  static HeadlessView view(99);
  return view;
}

// Only the source string varies with n: embed(3) is "x^3" each time it is built, which lets a test
// send the same request twice.
ev::EmbedResourceRequest embed(int n) { return {1, "x^" + std::to_string(n), 0, 10, 10}; }

TEST(Dispatch, OtherViewsReachOnlyTheirEvents) {
  DocFile d("# a\n\nbody\n");
  auto services = std::make_shared<FakeServices>();
  HostHarness h(d.path, std::nullopt, HostOptions{.services = services});
  ASSERT_TRUE(h.ok()) << h.error();
  DocumentHost& host = h.host();
  HeadlessView& other = other_view();
  // A copy, so the later events carry the identity as it was at this point.
  const WindowIdentity id = h.view().projection().window_model->identity;
  // A ViewChanged of another view is dropped; a ResourcesChanged of it is honoured.
  uint64_t renders = host.render_requests();
  host.on_view_event(other, ev::QuickInsertChanged{});
  EXPECT_EQ(host.render_requests(), renders);
  host.on_view_event(other, ev::MemoryReport{});
  // The count was still equal to renders after the previous event, so this rise comes from the
  // second event alone.
  EXPECT_GT(host.render_requests(), renders);
  // ResourcesNeeded from another view is honoured only for the window that view shows.
  host.on_view_event(other, ev::RenderRequests{id, {ev::ImageResourceRequest{"a.png", 1}}});
  EXPECT_TRUE(services->images.empty());
  // The same event as before, with only the sender changed. The list then holds exactly one entry,
  // because the first attempt left nothing behind.
  host.on_view_event(h.view(), ev::RenderRequests{id, {ev::ImageResourceRequest{"a.png", 1}}});
  EXPECT_EQ(services->images, (std::vector<std::pair<std::string, uint8_t>>{{"a.png", 1}}));
  // Events the primary view alone may send: a status text from another view changes nothing.
  host.on_view_event(other, ev::StatusText{"from elsewhere"});
  // Checks inequality only, so the test does not depend on which status text opening the document
  // left.
  EXPECT_NE(host.session().status_text, "from elsewhere");
  host.on_view_event(h.view(), ev::StatusText{"from the primary"});
  EXPECT_EQ(host.session().status_text, "from the primary");
}

TEST(Dispatch, ResourceKeysStopAtTheBudgetButEveryRequestGoesOut) {
  DocFile d("body\n");
  auto services = std::make_shared<FakeServices>();
  HostHarness h(d.path, std::nullopt, HostOptions{.services = services});
  ASSERT_TRUE(h.ok()) << h.error();
  const WindowIdentity id = h.view().projection().window_model->identity;
  std::vector<ev::ResourceRequest> requests;
  // 600 distinct sources are 88 more than the 512 keys that can be recorded.
  for (int i = 0; i < 600; ++i) requests.emplace_back(embed(i));
  h.host().on_view_event(h.view(), ev::RenderRequests{id, requests});
  // A reference into the session, so the checks after the second event see its effect too.
  const ResourceKeys& keys = h.host().session().resource_keys;
  // 48 bytes a key: 262144 / 48 = 5461 keys would fit the bytes, so the 512-key count stops first.
  EXPECT_EQ(keys.embeds().size(), 512u);
  EXPECT_EQ(keys.charged(), 512u * 48);
  EXPECT_TRUE(keys.budget_exceeded());
  // The 88 requests without a recorded key are passed on as well; the budget limits the
  // bookkeeping, not the loading.
  EXPECT_EQ(services->embeds.size(), 600u);
  // A key already recorded is requested again and changes nothing.
  h.host().on_view_event(h.view(), ev::RenderRequests{id, {embed(3)}});
  EXPECT_EQ(keys.embeds().size(), 512u);
  EXPECT_EQ(services->embeds.size(), 601u);
  // Images and embeds share the count.
  ResourceKeys mixed;
  // 511 images leave one free place. The first embed takes it as key 512 and the budget still
  // counts as kept; only the refused 513th key sets budget_exceeded().
  for (int i = 0; i < 511; ++i) mixed.add_image("p" + std::to_string(i));
  EXPECT_TRUE(mixed.add_embed(1));
  EXPECT_FALSE(mixed.budget_exceeded());
  EXPECT_FALSE(mixed.add_embed(2));
  EXPECT_TRUE(mixed.budget_exceeded());
}

TEST(Dispatch, TaskToggleCommitsDoNotFollowTheCaret) {
  DocFile d("- [ ] task\n\nbody\n");
  HostHarness h(d.path);
  ASSERT_TRUE(h.ok()) << h.error();
  struct Case {
    const char* group;
    bool follows;
  } cases[] = {{"task-toggle", false}, {"typing", true}};
  // Both cases run on one host and make the same edit, so the second is applied on top of the
  // first one's commit. The group name decides the expected result.
  for (const Case& c : cases) {
    h.host().active_pane().follow_caret = false;
    ASSERT_TRUE(h.view().select(5, 5));
    // Cleared again after the select, so that a true value at the end has to come from the steps
    // below and not from moving the selection.
    h.host().active_pane().follow_caret = false;
    auto& p = h.view().projection();
    ASSERT_TRUE(apply_local_edit(p, {{"x", 3, 3}}, 4, 4, c.group, std::nullopt));
    ASSERT_FALSE(p.edit_history.empty());
    // The group is completed by hand here: it is given the projection's current base revision and
    // sealed, and is then handed to the host directly as a finished group.
    p.edit_history.back().base_revision = p.base_revision;
    p.group_sealed = true;
    h.host().on_view_event(h.view(), ev::EditGroupReady{p.edit_history.back()});
    EXPECT_EQ(h.host().active_pane().follow_caret, c.follows) << c.group;
    // Lets this commit settle before the next case edits the same projection.
    ASSERT_TRUE(h.wait());
  }
}

TEST(Dispatch, AStaleAdjacentWindowRequestTellsTheUser) {
  DocFile d("body\n");
  HostHarness h(d.path);
  ASSERT_TRUE(h.ok()) << h.error();
  WindowIdentity old = h.view().projection().window_model->identity;
  // One step away from the mounted window's version is enough for the identity not to match.
  old.local_version += 1;
  h.view().send(ev::DocumentEdgeReached{old, 1, 0});
  EXPECT_EQ(h.host().session().status_text, kDemoBoundary);
  // The refused request must not leave the session marked as busy.
  EXPECT_FALSE(h.host().session().session_busy);
}

// ---- The emoji catalogue ----

class FakeCatalogue final : public EmojiCatalogueSource {
 public:
  explicit FakeCatalogue(Expected<std::shared_ptr<const EmojiCatalogue>> answer) : answer_(std::move(answer)) {}
  // Returns a copy of the stored answer, success or failure, so every call gives the same result.
  Expected<std::shared_ptr<const EmojiCatalogue>> load() override { return answer_; }

 private:
  Expected<std::shared_ptr<const EmojiCatalogue>> answer_;
};

TEST(Emoji, TheLoadedCatalogueReachesTheStatusText) {
  DocFile d("body\n");
  auto catalogue = std::make_shared<EmojiCatalogue>();
  // The entries stay default-constructed, as only their number shows up in the status text.
  catalogue->entries.resize(3000);
  struct Case {
    Expected<std::shared_ptr<const EmojiCatalogue>> answer;
    std::string status;
  } cases[] = {
      {std::shared_ptr<const EmojiCatalogue>(catalogue), "Emoji 词库已就绪 · 3000 项"},
      {Expected<std::shared_ptr<const EmojiCatalogue>>::fail("offline"), "Emoji 暂不可用：offline"},
  };
  for (const Case& c : cases) {
    HostHarness h(d.path, std::nullopt, HostOptions{.emoji = std::make_shared<FakeCatalogue>(c.answer)});
    ASSERT_TRUE(h.ok()) << h.error();
    h.view().send(ev::EmojiIndexWanted{h.view().projection().window_model->identity});
    // Checked before h.wait(), while the answer has not yet been taken in; afterwards the final
    // text replaces this one.
    EXPECT_EQ(h.host().session().status_text, "正在获取 Emoji 词库");
    ASSERT_TRUE(h.wait());
    EXPECT_EQ(h.host().session().status_text, c.status);
  }
}

// Holds its answer until released, so the view can move on meanwhile.
class GatedCatalogue final : public EmojiCatalogueSource {
 public:
  // Blocks the calling thread until release(). The tests go on pumping the host meanwhile, so this
  // relies on load() running on a thread other than theirs.
  Expected<std::shared_ptr<const EmojiCatalogue>> load() override {
    std::unique_lock lock(m_);
    // The predicate covers spurious wake-ups and also a release() that comes before load() starts
    // waiting.
    cv_.wait(lock, [&] { return open_; });
    auto index = std::make_shared<EmojiCatalogue>();
    index->entries.resize(5);
    return std::shared_ptr<const EmojiCatalogue>(std::move(index));
  }
  void release() {
    // open_ changes under the mutex, so a waiter cannot miss the notification between testing the
    // flag and going to sleep. The gate never closes again.
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// The shortcode goes on being typed while the index loads: the window grows, and the answer
// still reaches it.
TEST(Emoji, AnAnswerReachesAWindowThatGrewMeanwhile) {
  DocFile d("body\n");
  auto gate = std::make_shared<GatedCatalogue>();
  HostHarness h(d.path, std::nullopt, HostOptions{.emoji = gate});
  ASSERT_TRUE(h.ok()) << h.error();
  const WindowIdentity asked = h.view().projection().window_model->identity;
  h.view().send(ev::EmojiIndexWanted{asked});
  ASSERT_TRUE(h.view().type(":grin").ok());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Pumps by hand because the gated load is still pending. The deadline turns a window that never
  // grows into a failed assertion below instead of an endless loop.
  while (h.view().projection().window_model->identity.window_end == asked.window_end &&
         std::chrono::steady_clock::now() < until) {
    h.pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(h.view().projection().window_model->identity.window_end, asked.window_end);
  gate->release();
  ASSERT_TRUE(h.wait());
  ASSERT_TRUE(h.view().emoji_catalogue());
  EXPECT_EQ(h.view().emoji_catalogue()->entries.size(), 5u);
}

TEST(Emoji, AnAnswerForAnotherWindowIsDropped) {
  std::string text;
  // Makes the text long enough that the first window ends well before the document does, leaving
  // somewhere to move to.
  for (int i = 0; i < 3000; ++i) text += "paragraph " + std::to_string(i) + "\n\n";
  DocFile d(text);
  auto gate = std::make_shared<GatedCatalogue>();
  HostHarness h(d.path, std::nullopt, HostOptions{.emoji = gate});
  ASSERT_TRUE(h.ok()) << h.error();
  h.view().send(ev::EmojiIndexWanted{h.view().projection().window_model->identity});
  // The view moves to another window before the catalogue arrives.
  const uint64_t end = h.view().projection().window_model->identity.window_end;
  // Ten past the end of the mounted window, so the host has to mount another one to show the
  // position.
  h.host().request_window_at(end + 10, Selection{end + 10, end + 10}, false);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // A window_start of 0 means that the first window is still mounted.
  while (h.view().projection().window_model->identity.window_start == 0 && std::chrono::steady_clock::now() < until) {
    h.pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(h.view().projection().window_model->identity.window_start, 0u);
  // Taken after the move and before the release, so any text set by the late answer would show up
  // as a difference.
  const std::string mounted = h.host().session().status_text;
  gate->release();
  ASSERT_TRUE(h.wait());
  EXPECT_EQ(h.host().session().status_text, mounted);
  // Another document's request is not answered at all.
  WindowIdentity foreign = h.view().projection().window_model->identity;
  foreign.document_id = "someone-else";
  h.view().send(ev::EmojiIndexWanted{foreign});
  // Read without pumping first: the foreign request must not have started a job at all.
  EXPECT_EQ(h.host().outstanding_jobs(), 0u);
}

}  // namespace
}  // namespace kova::host

namespace kova::host {
namespace {

// Typing in a second pane's view is committed and confirmed to that view, not dropped.
TEST(Dispatch, EditGroupsFromASecondPanesViewAreCommitted) {
  DocFile d("first\n\nsecond\n");
  HostHarness h(d.path, std::nullopt, HostOptions{});
  ASSERT_TRUE(h.ok()) << h.error();
  DocumentHost& host = h.host();
  const auto& primary = h.view().projection().window_model->identity;
  HeadlessView second(7);
  // Routes the second view's events into the same host entry point the other tests call directly.
  second.set_event_sink([&](HostedView& v, KovaMarkEvent e) { host.on_view_event(v, std::move(e)); });
  session_window::SessionWindow w;
  // 14 is the length of the whole text: 5 + 2 + 6 + 1. The window therefore covers the full
  // document, under the same identity values as the primary's.
  w.source = {primary.document_id, "first\n\nsecond\n", {}, primary.revision, 0, 14, {}};
  w.identity = {primary.document_id, primary.revision, primary.index_generation, primary.syntax_version};
  w.metadata = session_window::WindowMetadata{};
  ASSERT_TRUE(second.install_host_window(std::move(w), 1, true, Selection{0, 0}));
  second.projection().status = ProjectionStatus::Editable;  // as after its first layout
  host.session().panes.push_back(WindowPane::make(&second, {}, true, {}));
  // "second" occupies 7 to 13, so the caret sits behind its last letter and the "!" lands before
  // the final newline.
  ASSERT_TRUE(second.select(13, 13));
  ASSERT_TRUE(second.type("!"));
  ASSERT_TRUE(h.wait());
  EXPECT_EQ(*h.source(0, UINT64_MAX), "first\n\nsecond!\n");
  EXPECT_TRUE(second.projection().edit_history.empty());  // confirmed to the view that sent it
  // The pane holds a plain pointer to second, which is destroyed before the harness, so the pane
  // has to go first.
  host.session().panes.pop_back();
}

}  // namespace
}  // namespace kova::host
