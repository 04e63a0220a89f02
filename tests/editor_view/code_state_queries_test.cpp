// The code blocks' states of a document's views asked together: a burst of asks from several
// views is one lookup, each view gets the answer for its own blocks and revision, a view that
// went gets nothing, and a new document after a quiet while is asked at once.
#include <gtest/gtest.h>

#include <QObject>

#include <memory>
#include <optional>

#include "document_session/service.h"
#include "document_session/structure_calls.h"
#include "drivers.h"
#include "editor_view/code_state_queries.h"
#include "temp_dir.h"

namespace kova::editor_view {
namespace {

// "a\n```\nx\n```\n" twice: code blocks at 2 and 14.
const std::string kText = "a\n```\nx\n```\nb\n```\ny\n```\n";

class CodeStateQueriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto svc = markdown_session::service_new(dir_.path() / "session");
    ASSERT_TRUE(svc) << svc.error().message;
    ctx_.service = std::shared_ptr<markdown_session::MarkdownSessionService>(std::move(*svc));
    ctx_.owner = "code-states-test";
    auto opened = markdown_session::open(*ctx_.service, ctx_.owner, dir_.write("doc.md", kText), std::nullopt, false);
    ASSERT_TRUE(opened) << opened.error().message;
    ctx_.document_id = opened->document_id;
    revision_ = opened->revision;
    // The second block is wrapped.
    ASSERT_TRUE(markdown_session::set_code_block_view_state(*ctx_.service, ctx_.owner, ctx_.document_id, revision_,
                                                            14, true));
    auto st = markdown_session::document_status(*ctx_.service, ctx_.owner, ctx_.document_id);
    ASSERT_TRUE(st);
    revision_ = st->revision;
  }

  struct Seen {
    int answers = 0;
    std::optional<CodeStateQueries::States> last;
  };
  void ask(QObject* view, std::vector<uint64_t> blocks, Seen& seen) {
    code_state_queries().ask(ctx_, view, revision_, std::move(blocks), [&seen](CodeStateQueries::States s) {
      ++seen.answers;
      seen.last = std::move(s);
    });
  }
  static bool wrapped(const Seen& seen, uint64_t block) {
    if (!seen.last || !*seen.last) return false;
    auto it = (**seen.last).find(block);
    return it != (**seen.last).end() && it->second.first;
  }

  test::TestApp app_;
  test::TempDir dir_{"kova-code-states"};
  session_calls::SessionContext ctx_;
  uint64_t revision_ = 0;
};

TEST_F(CodeStateQueriesTest, ABurstFromSeveralViewsIsOneLookupAndEachViewGetsItsOwnAnswer) {
  QObject first, second;
  auto gone = std::make_unique<QObject>();
  Seen a, b, c;
  const uint64_t base = code_state_queries().lookups();
  auto lookups = [&] { return code_state_queries().lookups() - base; };
  // The first ask of a quiet document goes out at once.
  ask(&first, {2}, a);
  EXPECT_EQ(lookups(), 1u);
  app_.run_until_idle();
  EXPECT_EQ(a.answers, 1);
  EXPECT_FALSE(wrapped(a, 2));
  const uint64_t blocking_before = app_.blocking().posted();
  // Then every view asks on every key for 300 ms: nothing goes out until the keys pause.
  for (int key = 0; key < 10; ++key) {
    ask(&first, {2}, a);
    ask(&second, {14}, b);
    ask(gone.get(), {2, 14}, c);
    app_.advance(framework::Millis(30));
  }
  EXPECT_EQ(lookups(), 1u);
  gone.reset();
  app_.advance(framework::Millis(100));
  EXPECT_EQ(lookups(), 2u);
  EXPECT_EQ(app_.blocking().posted() - blocking_before, 1u);  // one task for the whole burst
  EXPECT_EQ(a.answers, 2);
  EXPECT_EQ(b.answers, 1);
  EXPECT_TRUE(wrapped(b, 14));
  EXPECT_EQ(c.answers, 0);
  app_.advance(framework::Millis(1000));
  EXPECT_EQ(lookups(), 2u);
}

TEST_F(CodeStateQueriesTest, AnAskAtAnOldRevisionGetsTheSessionsError) {
  QObject view;
  Seen seen;
  code_state_queries().ask(ctx_, &view, revision_ + 5, {2}, [&seen](CodeStateQueries::States s) {
    ++seen.answers;
    seen.last = std::move(s);
  });
  app_.run_until_idle();
  ASSERT_EQ(seen.answers, 1);
  ASSERT_TRUE(seen.last);
  EXPECT_FALSE(*seen.last);
  EXPECT_EQ(seen.last->error().code, "revision-conflict");
}

}  // namespace
}  // namespace kova::editor_view
