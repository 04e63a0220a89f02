// Undo in a document whose whole-document geometry the index cannot give within the host's
// metadata budgets. A real one holds a few hundred thousand blocks; here the index's answers for
// the whole document carry long block ids, so a small file passes the same 32 MiB count.
#include <gtest/gtest.h>

#include <atomic>

#include "document_host/geometry.h"
#include "document_host/harness.h"
#include "records/structure.h"
#include "temp_dir.h"

namespace kova::host {
namespace {

using structure_index::StructureQuery;

// Wraps the session's own structure source and can make its whole-document block answers huge.
// Everything else passes through unchanged, so windows still build from ordinary ids while the
// geometry runs over its budget.
class LongIdStructure final : public session_calls::StructureSource {
 public:
  // Starts false so that opening, mounting and typing see ordinary answers; the test turns it on
  // only once those are done. Atomic, so the flip is well defined whichever thread a query runs
  // on.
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
    // Appending the same 34,816 characters to each id keeps distinct ids distinct. Only the page
    // being returned changes, not the inner source.
    for (auto& item : page->items) item["id"] = item["id"].get<std::string>() + std::string(34 << 10, 'i');
    return page;
  }

 private:
  std::shared_ptr<session_calls::StructureSource> inner_ = session_calls::session_structure_source();
};

// Answers every block page with one given item.
class OneItemStructure final : public session_calls::StructureSource {
 public:
  // Public so that a test can swap it between calls; each query copies it into a new page.
  nlohmann::ordered_json item;
  text_document::Result<structure_index::StructureIdentity> ensure(const session_calls::SessionContext& ctx,
                                                                   uint64_t revision) override {
    return structure_index::StructureIdentity{ctx.document_id, revision, 7};
  }
  // The requested range is ignored, so the item itself must fit the range the caller asks for.
  text_document::Result<structure_index::StructurePage> query(const session_calls::SessionContext&,
                                                              const structure_index::StructureIdentity& id,
                                                              const StructureQuery&) override {
    structure_index::StructurePage page;
    page.identity = id;
    page.state = "ready";
    page.items.push_back(item);
    return page;
  }
};

// Calls the summary collector directly, without a host. An intact item has to pass first, which
// ties each later failure to the one field that was changed.
TEST(HostUndoGeometry, ABlockItemThatDoesNotReadFailsWithTheReadersText) {
  test::TempDir dir;
  auto service = markdown_session::service_new(dir.path() / "session");
  ASSERT_TRUE(service);
  std::shared_ptr<markdown_session::MarkdownSessionService> svc(std::move(*service));
  // The 100 bytes match the good item's fromByte 0 and toByte 100 and the range 0 to 100 collected
  // below.
  auto opened = markdown_session::open(*svc, "owner", std::nullopt, std::string(100, 'a'), false);
  ASSERT_TRUE(opened);
  auto source = std::make_shared<OneItemStructure>();
  session_calls::SessionContext ctx;
  ctx.service = svc;
  ctx.owner = "owner";
  ctx.document_id = opened->document_id;
  ctx.structure = source;
  const nlohmann::ordered_json good = {{"id", "b0"},       {"fromByte", 0},   {"toByte", 100},
                                       {"fromLine", 0},    {"toLine", 1},     {"mode", "semantic"},
                                       {"kind", "paragraph"}, {"semanticComplete", true}, {"layoutUnits", 1},
                                       {"inlines", nlohmann::ordered_json::array()}};
  struct Case {
    const char* key;
    nlohmann::ordered_json value;  // null takes the key away
  };
  // In turn: a number for a string, a negative offset, a missing key, a string for a boolean and a
  // fraction for a string.
  const Case cases[] = {{"id", 5}, {"toByte", -1}, {"fromLine", nullptr}, {"semanticComplete", "yes"}, {"mode", 1.5}};
  framework::CancelToken token;
  // Carries the same 7 as OneItemStructure::ensure, so the identity passed in agrees with the one
  // the source reports.
  const structure_index::StructureIdentity identity{ctx.document_id, opened->revision, 7};
  source->item = good;
  ASSERT_TRUE(session_window::collect_range_summaries(ctx, token, opened->revision, identity, 0, 100, false, {}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Restored in every round, so the damage of one case does not carry over into the next.
    source->item = good;
    if (c.value.is_null())
      source->item.erase(c.key);
    else
      source->item[c.key] = c.value;
    auto r = session_window::collect_range_summaries(ctx, token, opened->revision, identity, 0, 100, false, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, EditWindowError::Kind::Host);
    // The reader's text for the item, without a line and column of a JSON text nobody wrote.
    auto read = records::from_json<records::BlockSummary>(source->item.dump());
    ASSERT_FALSE(read);
    EXPECT_FALSE(r.error().detail.empty());
    // rfind from position 0 is a starts-with test: the reader's message must begin with the
    // reported detail, directly followed by its position.
    EXPECT_EQ(read.message().rfind(r.error().detail + " at line ", 0), 0u) << r.error().detail;
  }
}

// 1,000 paragraphs of 17 bytes: 1,000 ids of 34 KiB pass the 32 MiB count.
std::string paragraphs() {
  std::string out;
  for (int i = 0; i < 1000; ++i) {
    char line[32];
    // The zero-padded number keeps every paragraph at 17 bytes, so paragraph n starts at byte 17 *
    // n. With the terminator that is 18 bytes, within the 32 of the buffer.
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
  // Set in the session's context and in the harness's own, so host actions and the test's direct
  // calls meet the same source.
  h.host().session().context.structure = structure;
  h.context().structure = structure;

  // 500 * 17, the start of paragraph 500 and the middle of the 17,000 bytes.
  const uint64_t at = 8500;
  h.host().request_window_at(at, Selection{at, at}, true);
  ASSERT_TRUE(h.wait());
  ASSERT_TRUE(h.view().select(at, at));
  ASSERT_TRUE(h.view().type("XY"));
  // The typing must be settled before the long ids go on, so that the undo below has a finished
  // edit to take back.
  ASSERT_TRUE(h.wait());

  structure->long_ids = true;
  framework::CancelToken token;
  const auto revision = session_calls::snapshot(h.context())->revision;
  // Proves the premise: if the geometry still fitted the budget, the steps below would pass
  // without exercising the failure.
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
  // Undo comes first because the redo needs its result. The caret returns to 8500, then stands
  // after the two inserted bytes at 8502.
  for (const Step& step : {Step{false, text, at}, Step{true, typed, at + 2}}) {
    SCOPED_TRACE(step.redo ? "redo" : "undo");
    h.host().undo_redo(step.redo);
    ASSERT_TRUE(h.wait());
    auto source = h.source(0, UINT64_MAX);
    ASSERT_TRUE(source);
    EXPECT_EQ(*source, step.text);
    // The view shows the stepped text, not the window from before the step behind an error.
    const auto& model = h.view().projection().window_model;
    ASSERT_TRUE(model);
    // Window offsets count from the start of the document, so the mounted text must equal that
    // slice of the expected source.
    EXPECT_EQ(*model->text, step.text.substr(model->identity.window_start,
                                             model->identity.window_end - model->identity.window_start));
    EXPECT_EQ(h.host().primary_selection(), (Selection{step.caret, step.caret}));
    // Mounting the right text is not enough: the step must leave no load error and clear both busy
    // flags, or the next one would start from an unsettled host.
    EXPECT_FALSE(h.host().active_pane().load_error);
    EXPECT_FALSE(h.view().host_busy());
    EXPECT_FALSE(h.host().session().session_busy);
  }
}

}  // namespace
}  // namespace kova::host
