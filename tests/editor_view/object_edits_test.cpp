// The view's object edits: a control's guarded rewrite, context edits with their selection and
// labels, the clipboard copy of a context action, and the object preview's pause.
#include <gtest/gtest.h>

#include <memory>

#include "drivers.h"
#include "editor_view/kova_mark.h"
#include "hand_window.h"
#include "platform/clipboard.h"

namespace kova::editor_view {
namespace {

using host::KovaMarkEvent;

// The render requests that carry an embed: the preview's.
std::vector<host::ev::EmbedResourceRequest> previews(const std::vector<KovaMarkEvent>& events) {
  std::vector<host::ev::EmbedResourceRequest> out;
  for (const auto& e : events)
    if (const auto* r = std::get_if<host::ev::RenderRequests>(&e))
      for (const auto& q : r->requests)
        if (const auto* embed = std::get_if<host::ev::EmbedResourceRequest>(&q)) out.push_back(*embed);
  return out;
}

struct EditView {
  std::unique_ptr<KovaMark> view = std::make_unique<KovaMark>();
  std::shared_ptr<std::vector<KovaMarkEvent>> events = std::make_shared<std::vector<KovaMarkEvent>>();
  explicit EditView(std::string text, uint64_t from = 100) {
    view->resize(600, 400);
    view->set_event_sink([events = events](host::HostedView&, KovaMarkEvent e) { events->push_back(std::move(e)); });
    EXPECT_TRUE(view->install_host_window(hand_window(std::move(text), from), 1, true, std::nullopt));
  }
  const host::LocalProjection& p() const { return view->record().projection; }
  const std::string& text() const { return *p().window_model->text; }
  template <class E>
  std::vector<E> all() const {
    std::vector<E> out;
    for (const auto& e : *events)
      if (auto* v = std::get_if<E>(&e)) out.push_back(*v);
    return out;
  }
};

TEST(ObjectEdits, AControlRewritesOnlyTheWindowItWasDrawnFor) {
  EditView v("a $x$ b");
  const host::WindowIdentity drawn = v.view->identity();
  v.view->set_selection(105, 105, false);  // just after "$x$"
  v.view->apply_replacement_if_current(drawn, 2, 5, "$yy$");
  EXPECT_EQ(v.text(), "a $yy$ b");
  EXPECT_EQ(v.p().head, 106u);  // an end of the selection at the range's end goes past the text
  ASSERT_EQ(v.p().edit_history.size(), 1u);
  EXPECT_EQ(v.p().edit_history[0].group_label, drawn.syntax_version + ":node:" + std::to_string(v.view->record().edit_counter));
  EXPECT_TRUE(v.all<host::ev::StatusError>().empty());

  // A new revision of the same text: the control's identity is stale and nothing is written.
  EditView w("a $x$ b");
  const host::WindowIdentity old = w.view->identity();
  ASSERT_TRUE(w.view->install_host_window(hand_window("a $x$ b", 100, 2), 2, true, std::nullopt));
  w.view->apply_replacement_if_current(old, 2, 5, "$yy$");
  EXPECT_EQ(w.text(), "a $x$ b");
  EXPECT_TRUE(w.p().edit_history.empty());
  ASSERT_EQ(w.all<host::ev::StatusError>().size(), 1u);
  EXPECT_EQ(w.all<host::ev::StatusError>()[0].text, "窗口映射已过期");
}

TEST(ObjectEdits, ContextEditsCarryTheSelectionAndCountTheirLabels) {
  struct Case {
    uint64_t anchor, head;  // document offsets; the window starts at 100, the range is [102, 105)
    uint64_t want_anchor, want_head;
  };
  const Case cases[] = {
      {101, 101, 101, 101},  // before the range: stays
      {102, 102, 106, 106},  // at its start: just after the inserted text
      {103, 104, 106, 106},  // inside
      {105, 105, 106, 106},  // at its end
      {106, 107, 107, 108},  // after: moves by the length change (+1)
      {101, 107, 101, 108},  // across it
  };
  for (const auto& c : cases) {
    EditView v("a $x$ b");
    v.view->set_selection(c.anchor, c.head, false);
    v.view->replace_range(2, 5, "$yy$");
    EXPECT_EQ(v.text(), "a $yy$ b");
    EXPECT_EQ(v.p().anchor, c.want_anchor) << c.anchor << "," << c.head;
    EXPECT_EQ(v.p().head, c.want_head) << c.anchor << "," << c.head;
  }
  EditView v("a $x$ b");
  const std::string syntax = v.view->identity().syntax_version;
  const uint64_t n = v.view->record().edit_counter + 1;
  v.view->replace_range(0, 1, "A");
  host::EditPlan plan;
  plan.edits.push_back({"B", 106, 107});
  plan.anchor = plan.head = 107;
  v.view->apply_context_edit(plan);
  EXPECT_EQ(v.text(), "A $x$ B");
  ASSERT_EQ(v.p().edit_history.size(), 2u);
  EXPECT_EQ(v.p().edit_history[0].group_label, syntax + ":context:" + std::to_string(n));
  EXPECT_EQ(v.p().edit_history[1].group_label, syntax + ":context:" + std::to_string(n + 1));
  // A range the window cannot take is reported and changes nothing.
  v.view->replace_range(5, 99, "x");
  EXPECT_EQ(v.text(), "A $x$ B");
  EXPECT_EQ(v.all<host::ev::StatusError>().size(), 1u);
}

TEST(ObjectEdits, ACopyRefusedByTheClipboardIsAnErrorStatus) {
  EditView v("text");
  platform::set_clipboard(nullptr);  // the application's clipboard
  v.view->copy_text_to_clipboard(std::string("a\0b", 3));
  ASSERT_EQ(v.all<host::ev::StatusError>().size(), 1u);
  EXPECT_EQ(v.all<host::ev::StatusError>()[0].text, platform::kClipboardNul);
  v.view->copy_text_to_clipboard("plain copy");
  EXPECT_EQ(v.all<host::ev::StatusError>().size(), 1u);
  EXPECT_EQ(platform::clipboard().read_plain_text(), "plain copy");
  EXPECT_EQ(v.text(), "text");
}

host::ev::EmbedResourceRequest formula(std::string source) {
  host::ev::EmbedResourceRequest r;
  r.kind = 1;
  r.source = std::move(source);
  return r;
}

TEST(ObjectPreview, ABurstOfDraftChangesSendsOneRequestForTheLast) {
  test::TestApp app;
  EditView v("$$\nx\n$$\n");
  v.view->schedule_object_preview(formula("x"), 1, 7, 9);
  app.advance(framework::Millis(80));
  v.view->schedule_object_preview(formula("xy"), 2, 7, 9);
  app.advance(framework::Millis(80));
  v.view->schedule_object_preview(formula("xyz"), 3, 7, 9);
  app.advance(framework::Millis(199));
  EXPECT_TRUE(previews(*v.events).empty());
  app.advance(framework::Millis(1));
  const auto sent = previews(*v.events);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].source, "xyz");
  EXPECT_EQ(v.all<host::ev::RenderRequests>().back().identity, v.view->identity());
  app.advance(framework::Millis(1000));
  EXPECT_EQ(previews(*v.events).size(), 1u);
}

TEST(ObjectPreview, AViewClosedOrMovedBeforeThePauseEndsGetsNothing) {
  test::TestApp app;
  {
    EditView v("$$\nx\n$$\n");
    v.view->schedule_object_preview(formula("x"), 1, 0, 0);
    ASSERT_TRUE(v.view->install_host_window(hand_window("$$\nx\n$$\n", 300), 2, true, std::nullopt));
    app.advance(framework::Millis(300));
    EXPECT_TRUE(previews(*v.events).empty());
  }
  EditView v("$$\nx\n$$\n");
  const auto events = v.events;
  v.view->schedule_object_preview(formula("x"), 1, 0, 0);
  v.view.reset();
  app.advance(framework::Millis(300));
  EXPECT_TRUE(previews(*events).empty());
}

}  // namespace
}  // namespace kova::editor_view
