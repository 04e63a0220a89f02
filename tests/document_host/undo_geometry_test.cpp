// Undo in a document whose whole-document geometry the index cannot give within the host's
// metadata budgets. A real one holds a few hundred thousand blocks; here the index's answers for
// the whole document carry long block ids, so a small file passes the same 32 MiB count.
#include <gtest/gtest.h>

#include <atomic>

#include "document_host/geometry.h"
#include "document_host/harness.h"
#include "temp_dir.h"

namespace kova::host {
namespace {

using structure_index::StructureQuery;

class LongIdStructure final : public session_calls::StructureSource {
 public:
  std::atomic<bool> long_ids{false};
  text_document::Result<structure_index::StructureIdentity> ensure(const session_calls::SessionContext& ctx,
                                                                   uint64_t revision) override {
    return inner_->ensure(ctx, revision);
  }
  text_document::Result<structure_index::StructurePage> query(const session_calls::SessionContext& ctx,
                                                              const structure_index::StructureIdentity& id,
                                                              const StructureQuery& q) override {
    auto page = inner_->query(ctx, id, q);
    // Only the geometry asks for [0, length) here: the test's windows start further in.
    if (!page || !long_ids || q.kind != StructureQuery::Kind::BlocksInRange || q.from != 0 || q.to != page->total)
      return page;
    for (auto& item : page->items) item["id"] = item["id"].get<std::string>() + std::string(34 << 10, 'i');
    return page;
  }

 private:
  std::shared_ptr<session_calls::StructureSource> inner_ = session_calls::session_structure_source();
};

// 1,000 paragraphs of 17 bytes: 1,000 ids of 34 KiB pass the 32 MiB count.
std::string paragraphs() {
  std::string out;
  for (int i = 0; i < 1000; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "para %04d text.\n\n", i);
    out += line;
  }
  return out;
}

TEST(HostUndoGeometry, AGeometryOverTheBudgetStillMountsTheRestoredWindow) {
  test::TempDir dir;
  const std::string text = paragraphs();
  HostHarness h(dir.write("doc.md", text), std::nullopt, HostOptions{.session_ready = true});
  ASSERT_TRUE(h.ok()) << h.error();
  auto structure = std::make_shared<LongIdStructure>();
  h.host().session().context.structure = structure;
  h.context().structure = structure;

  const uint64_t at = 8500;
  h.host().request_window_at(at, Selection{at, at}, true);
  ASSERT_TRUE(h.wait());
  ASSERT_TRUE(h.view().select(at, at));
  ASSERT_TRUE(h.view().type("XY"));
  ASSERT_TRUE(h.wait());

  structure->long_ids = true;
  framework::CancelToken token;
  const auto revision = session_calls::snapshot(h.context())->revision;
  auto geometry = session_window::document_geometry(h.context(), token, revision, {});
  ASSERT_FALSE(geometry);
  ASSERT_EQ(geometry.error().detail, session_window::kReceivedOverBudget);

  struct Step {
    bool redo;
    std::string text;
    uint64_t caret;
  };
  std::string typed = text;
  typed.insert(at, "XY");
  for (const Step& step : {Step{false, text, at}, Step{true, typed, at + 2}}) {
    SCOPED_TRACE(step.redo ? "redo" : "undo");
    h.host().undo_redo(step.redo);
    ASSERT_TRUE(h.wait());
    auto source = h.source(0, UINT64_MAX);
    ASSERT_TRUE(source);
    EXPECT_EQ(*source, step.text);
    // The view shows the stepped text, not the window from before the step behind an error.
    const auto& model = h.view().projection().model;
    ASSERT_TRUE(model);
    EXPECT_EQ(*model->text, step.text.substr(model->identity.window_start,
                                             model->identity.window_end - model->identity.window_start));
    EXPECT_EQ(h.host().primary_selection(), (Selection{step.caret, step.caret}));
    EXPECT_FALSE(h.host().active_pane().error_text);
    EXPECT_FALSE(h.view().host_busy());
    EXPECT_FALSE(h.host().session().session_busy);
  }
}

}  // namespace
}  // namespace kova::host
