/*
 * Tests the host's find and replace, and its footnote previews, through a host opened on a small
 * document. The searches, steps and replacements are started with a call and settled with wait(),
 * after which the tests read the find state, the selection, the status text or the source. Several
 * tests commit or cancel behind the host's back, to see that outdated search results neither
 * select nor overwrite anything. Expected selections are byte offsets into the literal texts, so
 * changing a text means recomputing them.
 */
#include <gtest/gtest.h>

#include "document_host/harness.h"
#include "host_fixture.h"

namespace kova::host {
namespace {

using testing::HostFile;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The limit is tested on both sides: 199 letters seed a query, 200 do not. The last case is two
// CJK characters in six UTF-8 bytes.
TEST(HostFind, OnlyShortSingleLineSelectionsSeedAQuery) {
  struct Case {
    std::string selected;
    bool seeds;
  } cases[] = {
      {"word", true},           {"", false},
      {"two\nlines", false},    {std::string(199, 'x'), true},
      {std::string(200, 'x'), false},
      {"\xe4\xb8\xad\xe6\x96\x87", true},
  };
  for (const auto& c : cases) EXPECT_EQ(seeds_find_query(c.selected), c.seeds) << c.selected.size();
}

TEST(HostFind, TheCounterReadsRunningErrorPositionOrNoResults) {
  // The table expects English wording such as "No results", so the language is set before any text
  // is compared.
  i18n::set_interface_language("en-US");
  auto state = [](bool running, std::optional<std::string> error, uint64_t count, std::optional<uint64_t> current) {
    FindState f;
    f.find_running = running;
    f.find_error = std::move(error);
    f.match_count = count;
    f.current_match = current;
    return f;
  };
  struct Case {
    const char* name;
    FindState find;
    bool query_empty;
    std::string shown;
  } cases[] = {
      {"running wins over an old count", state(true, "bad", 5, 1), false, "\u2026"},
      {"an error wins over the count", state(false, "bad", 5, 1), false, "bad"},
      {"no current match yet", state(false, {}, 5, {}), false, "0/5"},
      {"the current match counts from one", state(false, {}, 5, 4), false, "5/5"},
      {"a query without matches", state(false, {}, 0, {}), false, "No results"},
      {"an empty query shows nothing", state(false, {}, 0, {}), true, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(find_result_text(c.find, c.query_empty), c.shown) << c.name;
  // Later tests expect Chinese status texts, so English must not stay set. The loop above uses
  // EXPECT, which does not return early, so a failed case still gets here.
  i18n::set_interface_language("");
}

TEST(HostFind, StepsWithAndWithoutWrap) {
  // Five matches of "x" on separate lines.
  struct Case {
    const char* name;
    // From no current match, {false} lands on the last match (4), {true} on the first (0), and
    // {true, true} on match 1.
    std::vector<bool> before;  // steps (forward?) that set the current match, all with wrap
    bool forward, wrap;
    std::optional<uint64_t> expect;
  } cases[] = {
      {"first forward", {}, true, false, 0},
      {"first backward", {}, false, false, 4},
      {"last, forward, no wrap", {false}, true, false, 4},
      {"last, forward, wrap", {false}, true, true, 0},
      {"first, backward, no wrap", {true}, false, false, 0},
      {"first, backward, wrap", {true}, false, true, 4},
      {"middle forward", {true, true}, true, false, 2},
  };
  HostFile f("x\nx\nx\nx\nx\n");
  ASSERT_TRUE(f->ok()) << f->error();
  for (const auto& c : cases) {
    // Searching again clears the current match, so no case depends on where the one before it
    // stopped.
    f.host().start_find("x", false, false);
    ASSERT_TRUE(f->wait());
    ASSERT_EQ(f.host().find_state().match_count, 5u);
    for (bool fw : c.before) {
      f.host().find_step(fw, true);
      ASSERT_TRUE(f->wait());
    }
    f.host().find_step(c.forward, c.wrap);
    ASSERT_TRUE(f->wait());
    EXPECT_EQ(f.host().find_state().current_match, c.expect) << c.name;
    // The selected match is the window's selection.
    const uint64_t at = 2 * *c.expect;
    EXPECT_EQ(f.host().primary_selection(), (Selection{at, at + 1})) << c.name;
  }
}

TEST(HostFind, AStepReadsThePageThatStartsAtItsTarget) {
  // 201 matches do not fit in one page of 128, so the last match must be fetched. Each line is
  // three bytes, which puts match 200 at 600 to 602.
  HostFile f(repeat("ab\n", 201));
  ASSERT_TRUE(f->ok()) << f->error();
  f.host().start_find("ab", false, false);
  ASSERT_TRUE(f->wait());
  EXPECT_EQ(f.host().find_state().match_count, 201u);
  EXPECT_EQ(f.host().find_state().match_page.size(), 128u);
  f.host().find_step(false, false);  // the last match: 200
  ASSERT_TRUE(f->wait());
  const auto& page = f.host().find_state().match_page;
  // The page begins at the target itself, and nothing follows match 200, so it holds a single
  // entry.
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page.front().match_index, 200u);
  EXPECT_EQ(f.host().find_state().current_match, 200u);
  EXPECT_EQ(f.host().primary_selection(), (Selection{600, 602}));
}

TEST(HostFind, AnEditOrAnExpiredSearchStartsTheSearchAgain) {
  HostFile f("one two one\n");
  ASSERT_TRUE(f->ok()) << f->error();
  f.host().start_find("one", false, false);
  ASSERT_TRUE(f->wait());
  f.host().find_step(true, true);
  ASSERT_TRUE(f->wait());
  ASSERT_EQ(f.host().find_state().current_match, 0u);
  const uint64_t g = f.host().find_state().find_generation;
  // An edit re-runs the query: nothing is selected and the count is the new text's.
  ASSERT_TRUE(f->view().select(12, 12));
  // Byte 12 is the end of the text, so the typed line adds a third match.
  ASSERT_TRUE(f->view().type("one\n"));
  ASSERT_TRUE(f->wait());
  EXPECT_GT(f.host().find_state().find_generation, g);
  EXPECT_EQ(f.host().find_state().current_match, std::nullopt);
  EXPECT_EQ(f.host().find_state().match_count, 3u);
  // The service forgot the search: the step starts it again instead of selecting.
  const uint64_t g2 = f.host().find_state().find_generation;
  // Cancelled directly at the service, so the host still holds the search id and learns of the
  // loss only when it steps.
  markdown_search::cancel_search(*f->context().service, f->context().owner, *f.host().find_state().search_id);
  f.host().find_step(true, true);
  ASSERT_TRUE(f->wait());
  // Exactly one restart: the step must not start a second search once the new one has finished.
  EXPECT_EQ(f.host().find_state().find_generation, g2 + 1);
  EXPECT_EQ(f.host().find_state().current_match, std::nullopt);
  EXPECT_EQ(f.host().find_state().match_count, 3u);
}

TEST(HostFind, AnEmptyQueryStartsNoSearch) {
  HostFile f("abc\n");
  ASSERT_TRUE(f->ok()) << f->error();
  f.host().start_find("", false, false);
  // Checked before wait(), so a search that started and finished quickly would not go unnoticed.
  EXPECT_FALSE(f.host().find_state().find_running);
  ASSERT_TRUE(f->wait());
  EXPECT_EQ(f.host().find_state().match_count, 0u);
  EXPECT_FALSE(f.host().find_state().search_id);
}

TEST(HostFind, ReplaceAll) {
  struct Case {
    const char* name;
    std::string query;
    bool locked;
    std::string status;
    std::string text;
  } cases[] = {
      {"three", "cat", false, "已替换 3 处", "dog, dog\r\ndog\r\n"},
      {"none", "cow", false, "", "cat, cat\r\ncat\r\n"},
      {"locked", "cat", true, "unchanged", "cat, cat\r\ncat\r\n"},
      {"empty query", "", false, "unchanged", "cat, cat\r\ncat\r\n"},
  };
  for (const auto& c : cases) {
    HostFile f("cat, cat\r\ncat\r\n");
    ASSERT_TRUE(f->ok()) << f->error();
    f.host().start_find(c.query, false, false);
    ASSERT_TRUE(f->wait());
    // Locked only after the search has finished, so the matches are there and the lock alone holds
    // back the replacement.
    f.host().session().locked = c.locked;
    // A marker: if it is still there afterwards, replace_all_matches wrote no status.
    f.host().session().status_text = "unchanged";
    f.host().replace_all_matches("dog");
    ASSERT_TRUE(f->wait());
    EXPECT_EQ(f.host().session().status_text, c.status) << c.name;
    EXPECT_EQ(f.source(), c.text) << c.name;
  }
}

TEST(HostFind, AReplaceAllOfAChangedDocumentIsStaleAndChangesNothing) {
  HostFile f("cat cat\n");
  ASSERT_TRUE(f->ok()) << f->error();
  f.host().start_find("cat", false, false);
  ASSERT_TRUE(f->wait());
  // Someone else commits first; the host has not heard of it yet.
  EditGroup edit;
  edit.host_label = edit.group_label = "elsewhere";
  // The insertion is at the end of the eight-byte text, so both old match positions would still
  // fit. The replacement must be refused all the same, because the revision has moved.
  edit.edits = {{"!", 8, 8}};
  edit.base_revision = f.host().revision();
  ASSERT_TRUE(session_calls::commit(f->context(), edit, false));
  f.host().replace_all_matches("dog");
  ASSERT_TRUE(f->wait());
  EXPECT_EQ(f.source(), "cat cat\n!");
  EXPECT_NE(f.host().session().status_text, "已替换 2 处");
  // The busy state must be released after a refusal too, not only after a successful commit.
  EXPECT_FALSE(f.host().session().session_busy);
}

TEST(HostFind, ReplaceCurrentSelectsFirstThenReplacesTheSelectedMatch) {
  HostFile f("a\r\nb a\r\n");
  ASSERT_TRUE(f->ok()) << f->error();
  f.host().start_find("a", true, false);
  ASSERT_TRUE(f->wait());
  f.host().replace_current_match("Z");  // no current match: selects the first only
  ASSERT_TRUE(f->wait());
  EXPECT_EQ(f.host().find_state().current_match, 0u);
  EXPECT_EQ(f.source(), "a\r\nb a\r\n");
  // Moves from match 0 to match 1, the "a" at byte 5, which the next call replaces.
  f.host().find_step(true, true);
  ASSERT_TRUE(f->wait());
  f.host().replace_current_match("Z");
  ASSERT_TRUE(f->wait());
  EXPECT_EQ(f.source(), "a\r\nb Z\r\n");
  // The commit re-ran the search, which moves on to the next match: after the last one, the first.
  EXPECT_EQ(f.host().find_state().match_count, 1u);
  EXPECT_EQ(f.host().find_state().current_match, 0u);
  EXPECT_EQ(f.host().primary_selection(), (Selection{0, 1}));
  // The same step after the text moved under the host: Stale, nothing written.
  f.host().find_step(true, true);
  ASSERT_TRUE(f->wait());
  EditGroup edit;
  edit.host_label = edit.group_label = "elsewhere";
  // Two bytes at the front push the match from 0 to 2. Writing at the host's old position would
  // overwrite an "x".
  edit.edits = {{"xx", 0, 0}};
  edit.base_revision = f.host().revision();
  ASSERT_TRUE(session_calls::commit(f->context(), edit, false));
  f.host().replace_current_match("Q");
  ASSERT_TRUE(f->wait());
  EXPECT_EQ(f.source(), "xxa\r\nb Z\r\n");
}

}  // namespace
}  // namespace kova::host

namespace kova::host {
namespace {

// A note without text and a label without a note give the same placeholder, which names the label.
TEST(HostFootnote, PreviewTextsAndAMovedView) {
  struct Case {
    std::string label;
    std::string text;
  } cases[] = {
      {"1", "The first note."},
      {"empty", "脚注 empty · 点击查看"},
      {"missing", "脚注 missing · 点击查看"},
  };
  testing::HostFile f("Text[^1] and[^empty].\n\n[^1]: The first note.\n\n[^empty]:\n");
  ASSERT_TRUE(f->ok()) << f->error();
  for (const auto& c : cases) {
    // The callback writes through a reference to this local, so wait() has to come before it goes
    // out of scope. Being optional, it also tells no callback from any text.
    std::optional<std::string> got;
    f.host().preview_footnote(f->view(), f->view().projection().window_model->identity, c.label,
                              [&](std::string t) { got = std::move(t); });
    ASSERT_TRUE(f->wait());
    EXPECT_EQ(got, c.text) << c.label;
  }
  // The view moved to another window before the text came: nothing is shown.
  std::optional<std::string> got;
  f.host().preview_footnote(f->view(), f->view().projection().window_model->identity, "1",
                            [&](std::string t) { got = std::move(t); });
  ASSERT_TRUE(f->view().select(0, 0));
  // Typed before any wait(), so the document changes while the preview is still pending, and the
  // callback must not run with its text.
  ASSERT_TRUE(f->view().type("x"));
  ASSERT_TRUE(f->wait());
  EXPECT_FALSE(got);
}

}  // namespace
}  // namespace kova::host
