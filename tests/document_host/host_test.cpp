/*
 * Drives a document host through its harness and checks that the text shown, the session's text
 * and the status agree while commits run in the background. An edit is echoed in the view at once
 * and stays in its history until the host acknowledges it; wait() lets outstanding jobs finish, so
 * assertions made before it see the state in between. Larger edits and window moves are session
 * actions that hold a busy flag. One test holds such actions at a gate to fix their order, and
 * another runs random scripts against a plain string. The last test sends script lines to the
 * command-line tool.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <random>

#include "document_host/harness.h"
#include "subprocess.h"
#include "temp_dir.h"
#include "host_fixture.h"

namespace kova::host {
namespace {

using Json = nlohmann::ordered_json;

using testing::source_of;

// The path is initialised from dir, so dir has to be declared first. Tests create this before
// their harness, which keeps the folder in place until the harness is destroyed.
struct HarnessFile {
  test::TempDir dir;
  std::filesystem::path path;
  explicit HarnessFile(const std::string& text) : path(dir.write("doc.md", text)) {}
};

TEST(DocumentHost, TypingCommitsInTheBackgroundAndIsAcknowledged) {
  HarnessFile f("# title\n\nbody text\n");
  HostHarness h(f.path);
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_TRUE(h.view().select(2, 2));
  ASSERT_TRUE(h.view().type("new "));
  ASSERT_TRUE(h.view().type("words "));
  // Local echo at once; the commits are still on their way.
  EXPECT_EQ(*h.view().projection().window_model->text, "# new words title\n\nbody text\n");
  // Both edits are still waiting for the host here. Each becomes a commit of its own, so the
  // acknowledged count and the base revision both end at 2.
  EXPECT_EQ(h.view().projection().edit_history.size(), 2u);
  ASSERT_TRUE(h.wait());
  EXPECT_TRUE(h.view().projection().edit_history.empty());
  EXPECT_EQ(source_of(h), "# new words title\n\nbody text\n");
  EXPECT_EQ(h.host().session().status_text, std::string(kAcknowledgedPrefix) + "2");
  EXPECT_EQ(h.view().projection().base_revision, 2u);
  EXPECT_FALSE(h.view().projection().awaiting_host);
  EXPECT_TRUE(h.host().status().dirty);
}

// The seven bytes of text give the window the range 100 to 107. A caret is clamped to it and then
// moved back, not forward, to a character boundary; for a range only the head is treated this way,
// so the anchor 7 survives.
TEST(DocumentHost, MountedSelectionLandsOnABoundary) {
  markdown_session::SourceWindow w;
  w.from = 100;
  w.text = "a中\r\nb";  // 100 a, 101..103 中, 104 CR, 105 LF, 106 b
  w.to = 100 + w.text.size();
  struct Case {
    Selection in, out;
  } cases[] = {
      {{102, 102}, {101, 101}},  // inside the character
      {{103, 103}, {101, 101}},
      {{105, 105}, {104, 104}},  // between CR and LF
      {{500, 500}, {107, 107}},  // past the end
      {{50, 50}, {100, 100}},    // before the start
      {{7, 102}, {7, 101}},      // a range keeps its anchor, even outside
      {{106, 106}, {106, 106}},
  };
  for (const auto& c : cases) EXPECT_EQ(DocumentHost::map_mount_selection(w, c.in), c.out) << c.in.head;
}

TEST(DocumentHost, RecentersOnlyAWindowLargerThanTheGroup) {
  HarnessFile f(std::string(40000, 'a'));
  HostHarness h(f.path);
  ASSERT_TRUE(h.ok()) << h.error();
  // The two sizes sit on either side of the limit: 32768 bytes still fit, and one more byte makes
  // the host start a move.
  for (uint64_t size : {32768u, 32769u}) {
    // A window as large as local typing can make one.
    auto st = session_calls::snapshot(h.context());
    auto text = session_calls::window_query(h.context(), st->revision, 0, size);
    ASSERT_TRUE(text);
    session_window::WindowMetadata meta;
    meta.semantic = true;
    // Mounts the window directly, since opening the document would not produce one of exactly this
    // size. The caret at 5 is the place the host can recenter on.
    ASSERT_TRUE(h.host().mount_session_window({std::move(*text), {st->document_id, st->revision, 1}, meta, st->length},
                                              Selection{5, 5}));
    ASSERT_EQ(h.view().projection().window_model->length(), size);
    EXPECT_EQ(h.host().recenter_window_if_idle(), size == 32769) << size;
    // The busy flag is raised before the call returns and falls only when the background work is
    // done, which is why it is read on both sides of wait().
    EXPECT_EQ(h.host().session().session_busy, size == 32769) << size;
    ASSERT_TRUE(h.wait());
    EXPECT_FALSE(h.host().session().session_busy);
  }
}

// A failed save hands the file writer's keys on with its text, for the notice to show it by.
TEST(DocumentHost, AFailedSaveCarriesTheWritersKeys) {
  HarnessFile f("text\n");
  ASSERT_EQ(::chmod(f.path.c_str(), 0444), 0);
  HostHarness h(f.path);
  ASSERT_TRUE(h.ok()) << h.error();
  auto st = session_calls::snapshot(h.context());
  ASSERT_TRUE(st);
  auto snap = session_calls::snapshot_at_revision(h.context(), st->revision);
  ASSERT_TRUE(snap);
  // The result is kept and checked only after the file's mode is restored, so a failing assertion
  // can't leave the file read-only.
  auto saved = session_calls::save_to_path(h.context(), snap->snapshot_id, std::nullopt, false);
  ::chmod(f.path.c_str(), 0644);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, EditWindowError::Kind::Host);
  // The reason is itself a catalogue key nested inside the outer message, so a notice can
  // translate both parts.
  EXPECT_EQ(saved.error().catalogue, (CatalogueRef{"document.replaceFailed", {{"reason", {}, "app.targetReadOnly"}}}));
  EXPECT_NE(saved.error().detail.find("只读"), std::string::npos) << "the text stays for records and logs";
}

// A captured request is compared with the host's present state, not with a count of changes:
// moving the selection away makes it stale, and moving it back makes it valid again.
TEST(DocumentHost, RequestsGoStaleWhenTheSelectionMoves) {
  HarnessFile f("0123456789 abc\n");
  HostHarness h(f.path);
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_TRUE(h.view().select(5, 9));
  auto id = h.host().capture_request();
  ASSERT_TRUE(id);
  EXPECT_TRUE(h.host().check_request(*id));
  ASSERT_TRUE(h.view().select(6, 6));
  EXPECT_EQ(h.host().check_request(*id).error().kind, EditWindowError::Kind::Stale);
  ASSERT_TRUE(h.view().select(5, 9));
  EXPECT_TRUE(h.host().check_request(*id));
  // Unfinished edits make the host busy; a locked host is read-only.
  ASSERT_TRUE(h.view().type("x"));
  // Typing has also moved the selection, yet the answer is Busy and not Stale, so unfinished edits
  // are checked first.
  EXPECT_EQ(h.host().check_request(*id).error().kind, EditWindowError::Kind::Busy);
  EXPECT_EQ(h.host().capture_request().error().kind, EditWindowError::Kind::Busy);
  ASSERT_TRUE(h.wait());
  // The commit has moved the revision on, so the request can't become valid again by restoring the
  // selection.
  EXPECT_EQ(h.host().check_request(*id).error().kind, EditWindowError::Kind::Stale);
  h.host().session().locked = true;
  // The request is already stale at this point; the lock is reported ahead of that.
  EXPECT_EQ(h.host().check_request(*id).error().kind, EditWindowError::Kind::ReadOnly);
}

TEST(DocumentHost, OneSessionActionAtATime) {
  HarnessFile f("alpha\n\nbeta\n\ngamma\n");
  HostHarness h(f.path);
  ASSERT_TRUE(h.ok()) << h.error();
  EXPECT_TRUE(h.host().can_start_session_action());
  // Byte 8 is the second letter of "beta", because "alpha" and its two line breaks take bytes 0 to
  // 6.
  h.host().request_window_at(8, Selection{8, 8}, true);
  EXPECT_TRUE(h.host().session().session_busy);
  EXPECT_EQ(h.host().session().status_text, kPreparingWindow);
  EXPECT_FALSE(h.host().can_start_session_action());
  ASSERT_TRUE(h.wait());
  EXPECT_FALSE(h.host().session().session_busy);
  EXPECT_EQ(h.view().projection().head, 8u);

  h.view().set_composing(true);
  // Asking is not free of effects: a refusal also writes its reason into the status text, which
  // the next line relies on.
  EXPECT_FALSE(h.host().can_start_session_action());
  EXPECT_EQ(h.host().session().status_text, "窗口仍有组字、草稿或未确认编辑");
  h.view().set_composing(false);
  EXPECT_TRUE(h.host().can_start_session_action());
}

TEST(DocumentHost, AnEditThatOutgrowsTheWindowIsCommittedByTheHost) {
  HarnessFile f("# a\n\nshort\n");
  HostHarness h(f.path);
  ASSERT_TRUE(h.ok()) << h.error();
  std::string big;
  // Gives 42090 bytes: 1200 lines of 32 fixed bytes plus 3690 digits. That is above the 32768
  // bytes asserted below, so the view hands the edit over instead of applying it.
  for (int i = 0; i < 1200; ++i) big += "line number " + std::to_string(i) + " of the pasted text\n";
  ASSERT_GT(big.size(), 32768u);
  ASSERT_TRUE(h.view().select(5, 5));
  ASSERT_TRUE(h.view().type(big));
  EXPECT_TRUE(h.view().projection().host_ahead);
  EXPECT_EQ(*h.view().projection().window_model->text, "# a\n\nshort\n");  // nothing applied locally
  ASSERT_TRUE(h.wait());
  EXPECT_EQ(source_of(h), "# a\n\n" + big + "short\n");
  const auto& p = h.view().projection();
  EXPECT_FALSE(p.host_ahead);
  // The caret ends after the pasted text, at 5 + 42090 = 42095, and the window mounted by the host
  // has to contain it.
  EXPECT_EQ(p.head, 5 + big.size());
  EXPECT_LE(p.window_model->identity.window_start, p.head);
  EXPECT_GE(p.window_model->identity.window_end, p.head);
  // Comparing rfind(prefix, 0) with 0 tests only whether the status starts with the prefix; what
  // follows it is left open.
  EXPECT_EQ(h.host().session().status_text.rfind(kMountedPrefix, 0), 0u);
  // Typing goes on in the new window.
  ASSERT_TRUE(h.view().type("!"));
  ASSERT_TRUE(h.wait());
  EXPECT_EQ(source_of(h), "# a\n\n" + big + "!short\n");
}

// Structure requests wait at a gate of their own, call by call.
class GatedSource final : public session_calls::StructureSource {
 public:
  explicit GatedSource(std::shared_ptr<session_calls::StructureSource> inner) : inner_(std::move(inner)) {}
  // Numbers each call on arrival and announces it before blocking, so wait_for_calls() returns
  // while the call is still held.
  text_document::Result<structure_index::StructureIdentity> ensure(const session_calls::SessionContext& ctx,
                                                                   uint64_t revision) override {
    std::unique_lock lock(m_);
    const int call = ++calls_;
    cv_.notify_all();
    // With the gate closed, a call passes once released_ reaches its number: released_ = 1 lets
    // call 1 go on and still holds call 2.
    cv_.wait(lock, [&] { return !closed_ || released_ >= call; });
    // The mutex is dropped before the real work starts, so the test can release other calls and
    // new ones can arrive meanwhile.
    lock.unlock();
    return inner_->ensure(ctx, revision);
  }
  text_document::Result<structure_index::StructurePage> query(const session_calls::SessionContext& ctx,
                                                               const structure_index::StructureIdentity& id,
                                                               const structure_index::StructureQuery& q) override {
    // Queries are not gated. An action can be held only where it asks for the structure's
    // identity.
    return inner_->query(ctx, id, q);
  }
  // Calls already counted stay released and only later ones are held. Nothing opens the gate
  // again, so a test has to release each later call by number or its job never ends.
  void close() {
    std::lock_guard lock(m_);
    closed_ = true;
    released_ = calls_;
  }
  void release_up_to(int call) {
    std::lock_guard lock(m_);
    released_ = call;
    cv_.notify_all();
  }
  void wait_for_calls(int n) {
    // Blocks without a time limit, so it must be used only when the nth call is certain to come.
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return calls_ >= n; });
  }

 private:
  std::shared_ptr<session_calls::StructureSource> inner_;
  std::mutex m_;
  std::condition_variable cv_;
  int calls_ = 0;
  int released_ = 0;
  bool closed_ = false;
};

TEST(DocumentHost, ASupersededContinuationLeavesTheNewerActionBusy) {
  HarnessFile f("alpha\n\nbeta\n\ngamma\n");
  HostHarness h(f.path);
  ASSERT_TRUE(h.ok()) << h.error();
  auto gated = std::make_shared<GatedSource>(h.context().structure);
  // The harness has finished opening by now, so its own structure calls don't count and action A's
  // is call 1.
  h.host().session().context.structure = gated;
  gated->close();
  const int base = 0;
  h.host().request_window_at(8, Selection{8, 8}, true);  // action A, held at its first request
  // Makes sure that A is already inside the gate; otherwise B could take number 1 and the release
  // order below would be reversed.
  gated->wait_for_calls(base + 1);
  // An edit the view planned for the host starts without the gate and supersedes A.
  h.view().set_host_busy(false);
  // The 40002 inserted bytes are more than a window holds, so the view plans this as a host edit.
  // Clearing the view's busy mark just before lets it accept the edit while A is still running.
  ASSERT_TRUE(h.view().replace(0, 0, std::string(40000, 'x') + "\n\n"));
  gated->wait_for_calls(base + 2);
  gated->release_up_to(base + 1);  // A ends (Stale) while B still waits
  // Pumps until only B's job is left. The loop stops after 2000 rounds of about a millisecond, so
  // a job that hangs shows up as a failed count below and not as an endless test.
  for (int i = 0; i < 2000 && h.host().outstanding_jobs() > 1; ++i) {
    h.pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  h.pump();
  EXPECT_EQ(h.host().outstanding_jobs(), 1u);
  // The busy flag and the status text now belong to B. If A's late ending cleared them, another
  // action could start in the middle of B's edit.
  EXPECT_TRUE(h.host().session().session_busy);
  EXPECT_EQ(h.host().session().status_text, kPreparingWindow);
  // No third call is ever released, so B has to finish with a single identity request.
  gated->release_up_to(base + 2);
  ASSERT_TRUE(h.wait());
  EXPECT_FALSE(h.host().session().session_busy);
  EXPECT_EQ(source_of(h), std::string(40000, 'x') + "\n\nalpha\n\nbeta\n\ngamma\n");
  EXPECT_FALSE(h.view().projection().host_ahead);
}

// Mounting a new window must not restart the numbering of edits. With a repeated label, the
// acknowledgement of an old edit could not be told from that of a new one.
TEST(DocumentHost, OperationIdsGoOnAcrossWindows) {
  HarnessFile f("alpha\n\nbeta\n");
  HostHarness h(f.path);
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_TRUE(h.view().type("1"));
  const std::string first = h.view().projection().edit_history.front().host_label;
  const uint64_t first_sequence = h.view().projection().edit_sequence;
  ASSERT_TRUE(h.wait());
  h.host().request_window_at(0, Selection{0, 0}, false);
  ASSERT_TRUE(h.wait());
  ASSERT_TRUE(h.view().type("2"));
  EXPECT_NE(h.view().projection().edit_history.front().host_label, first);
  EXPECT_GT(h.view().projection().edit_sequence, first_sequence);
  ASSERT_TRUE(h.wait());
  // The second window is requested with its caret at 0, so "2" lands in front of the "1" typed
  // earlier.
  EXPECT_EQ(source_of(h), "21alpha\n\nbeta\n");
}

TEST(DocumentHost, AdjacentWindowsAndHostEvents) {
  std::string text;
  // Comes to 46890 bytes, more than one window can hold, so the first window ends before the
  // document does.
  for (int i = 0; i < 3000; ++i) text += "paragraph " + std::to_string(i) + "\n\n";
  HarnessFile f(text);
  HostHarness h(f.path);
  ASSERT_TRUE(h.ok()) << h.error();
  HostScript script(h);
  auto first = script.run("window")["window"];
  EXPECT_EQ(first["from"], 0u);
  const uint64_t end = first["to"];
  ASSERT_LT(end, text.size());
  script.run("next");
  auto moved = script.run("wait");
  // The next window starts exactly where the first one ended, and the caret is placed at its
  // start.
  EXPECT_EQ(moved["window"]["from"], end);
  EXPECT_EQ(moved["selection"], Json::array({end, end}));
  script.run("prev");
  auto back = script.run("wait")["window"];
  EXPECT_LT(back["from"].get<uint64_t>(), end);
  // Going back must reach the old edge to within one byte, so the test does not demand an exact
  // meeting point.
  EXPECT_GE(back["to"].get<uint64_t>(), end - 1);
  // A typed edit moves the revision: host events 1 (modified) and 3 (revision moved).
  script.run("type z");
  auto waited = script.run("wait");
  std::vector<uint64_t> numbers;
  for (const auto& e : waited["events"]) numbers.push_back(e["event"]);
  EXPECT_NE(std::find(numbers.begin(), numbers.end(), 1u), numbers.end());
  EXPECT_NE(std::find(numbers.begin(), numbers.end(), 3u), numbers.end());
}

// ---- The random differential test: scripts against a string that takes the same edits ----

bool valid_offset(const std::string& text, uint64_t at) {
  if (at > text.size()) return false;
  // Both ends count as boundaries, and returning here keeps the text[at - 1] below from reading
  // before the string.
  if (at == 0 || at == text.size()) return true;
  // UTF-8 continuation bytes have the form 10xxxxxx, so an offset pointing at one is inside a
  // character.
  if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) return false;
  return !(text[at] == '\n' && text[at - 1] == '\r');
}

// Steps back to the nearest boundary and stops at 0 at the latest. In "a中" the character fills
// bytes 1 to 3, so offset 3 becomes 1.
uint64_t snap(const std::string& text, uint64_t at) {
  while (at > 0 && !valid_offset(text, at)) --at;
  return at;
}

TEST(DocumentHost, RandomScriptsKeepTheSessionEqualToAPlainString) {
  // The pieces mix one-byte and three-byte characters, both kinds of line break and Markdown
  // markers, so edits keep meeting the boundaries that snap() has to respect.
  const std::vector<std::string> pieces = {"a", "中文", "\r\n", "x\n", "# h\n", " ", "\n\n", "[l]: /u\n", "**b**",
                                           "- item\r\n"};
  for (uint32_t seed : {1u, 2u, 3u}) {
    // Fixed seeds make a failing run repeatable; the seed and step printed with a failure are
    // enough to find it again.
    std::mt19937 rng(seed);
    std::string expected;
    for (int i = 0; i < 400; ++i) expected += pieces[rng() % pieces.size()];
    HarnessFile f(expected);
    HostHarness h(f.path);
    ASSERT_TRUE(h.ok()) << h.error();
    HostScript script(h);
    // Picks from lo to hi, both included. Snapping moves back and can end below lo, which is why
    // the in-window cases raise the result to the window's start again.
    auto pick = [&](uint64_t lo, uint64_t hi) { return snap(expected, lo + rng() % (hi - lo + 1)); };
    for (int step = 0; step < 60; ++step) {
      const auto& p = h.view().projection();
      // Copied as numbers before a script line runs, since the projection behind p may change with
      // it.
      const uint64_t from = p.window_model->identity.window_start, to = p.window_model->identity.window_end;
      const int op = rng() % 10;
      std::string line;
      std::optional<std::tuple<uint64_t, uint64_t, std::string>> edit;
      if (op <= 3) {  // type at a caret inside the window
        uint64_t at = pick(from, to);
        if (at < from) at = from;
        script.run("select " + std::to_string(at) + " " + std::to_string(at));
        std::string t = pieces[rng() % pieces.size()];
        line = "type " + Json(t).dump();
        edit = {at, at, t};
      } else if (op == 4) {  // delete inside the window
        uint64_t a = pick(from, to), b = pick(from, to);
        if (a < from) a = from;
        if (b < from) b = from;
        // The two ends are drawn independently, so they may come in either order and may be equal,
        // which makes the deletion empty.
        if (a > b) std::swap(a, b);
        line = "edit " + std::to_string(a) + " " + std::to_string(b) + " \"\"";
        edit = {a, b, ""};
      } else if (op == 5) {  // an edit that outgrows the window
        uint64_t at = pick(from, to);
        if (at < from) at = from;
        std::string t;
        // Each insert is 9229 bytes: 243 pieces of 8 bytes and 1457 of 5 bytes. Four of them come
        // to 36916 bytes, beyond the 32768 a window holds.
        for (int i = 0; i < 1700; ++i) t += i % 7 ? "word " : "中文\r\n";
        line = "edit " + std::to_string(at) + " " + std::to_string(at) + " " + Json(t).dump();
        edit = {at, at, t};
      } else if (op == 6 && !expected.empty()) {  // an edit somewhere else in the document
        // The second offset is at most 40 bytes past the first. It can't snap to before the first
        // one, because that is already a boundary where the walk back would stop.
        uint64_t a = pick(0, expected.size()), b = pick(a, std::min<uint64_t>(expected.size(), a + 40));
        line = "edit " + std::to_string(a) + " " + std::to_string(b) + " \"Z\"";
        edit = {a, b, "Z"};
      } else if (op == 7) {
        line = "goto " + std::to_string(pick(0, expected.size()));
      } else if (op == 8) {
        line = rng() % 2 ? "next" : "prev";
      } else {
        line = "wait";
      }
      Json out = script.run(line);
      ASSERT_TRUE(out.contains("ok")) << line;
      // The host may refuse an edit, for instance while it is busy. The string takes only accepted
      // edits, so a refusal has to leave the session's text unchanged.
      if (edit && out["ok"] == true) {
        auto& [a, b, t] = *edit;
        expected.replace(a, b - a, t);
      }
      // The session is compared only after a wait or on each tenth step. In between, edits pile up
      // on unfinished commits, which is the overlap being tested.
      if (line == "wait" || step % 10 == 9) {
        ASSERT_TRUE(h.wait()) << seed << ":" << step;
        ASSERT_EQ(source_of(h), expected) << "seed " << seed << " step " << step << " after " << line.substr(0, 40);
        ASSERT_FALSE(h.view().projection().awaiting_host) << *h.view().projection().awaiting_host;
        // The whole source can be right while the view shows the wrong part, so the mounted text
        // is also compared with the same bytes of the string.
        EXPECT_EQ(*h.view().projection().window_model->text,
                  expected.substr(h.view().projection().window_model->identity.window_start,
                                  h.view().projection().window_model->length()));
      }
    }
    ASSERT_TRUE(h.wait());
    EXPECT_EQ(source_of(h), expected);
  }
}

// A status read failing because the document is closed, or because another window holds it now,
// raises no notice (that tab is going away) and keeps the status the host had.
TEST(DocumentHost, AStatusReadOfAGoneDocumentRaisesNoNotice) {
  // events() compares this with a host event's index(), so the number has to follow the order of
  // the event alternatives.
  constexpr size_t kNotice = 8;
  for (const bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "held by another window");
    testing::HostFile f("a\n");
    ASSERT_EQ(f->error(), "");
    // A reference to the host's own context: changing the owner below changes what the host itself
    // sends.
    auto& ctx = f.host().session().context;
    ASSERT_TRUE(session_calls::read_status(ctx));
    const size_t before = f.events(kNotice).size();
    const std::string id = f.host().status().document_id;
    const std::string shown = f.host().session().status_text;
    if (closed)
      ASSERT_TRUE(session_calls::close(ctx, true));
    else
      ctx.owner = "another window";
    // This direct read proves that the error really is of the "gone" kind before the host meets it
    // in sync_document_status(); otherwise an unchanged notice count would show little.
    auto failed = session_calls::read_status(ctx);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(session_calls::document_gone(failed.error())) << failed.error().code;
    f.host().sync_document_status();
    EXPECT_EQ(f.events(kNotice).size(), before);
    EXPECT_EQ(f.host().session().status_text, shown);
    EXPECT_EQ(f.host().status().document_id, id);
  }
}

// Six commands give six JSON lines, in order. The unknown command is answered with ok false and
// does not end the run, so the exit code is still 0.
TEST(KovaToolHost, ScriptLinesAreJson) {
  HarnessFile f("héllo\r\nworld\n");
  test::ProcessOptions opts;
  opts.stdin_data = "select 8 8\ntype 中\nwait\nsource 0 100\nmap 3\nbogus\n";
  auto r = test::run_process(test::kova_tool_binary(), {"host", f.path.string()}, opts);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<Json> lines;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);) lines.push_back(Json::parse(l));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0]["selection"], Json::array({8, 8}));
  // "é" takes two bytes, so the text is 14 bytes long and byte 8 is the start of "world". The
  // three-byte character typed there moves the window's end to 17.
  EXPECT_EQ(lines[1]["window"]["to"], 17u);
  EXPECT_EQ(lines[2]["status"], std::string(kAcknowledgedPrefix) + "1");
  // The requested end of 100 lies past the document, and the answer stops at the last byte without
  // an error.
  EXPECT_EQ(lines[3], Json({{"source", "héllo\r\n中world\n"}}));
  EXPECT_EQ(lines[4]["map"], 3u);
  EXPECT_EQ(lines[5]["ok"], false);
}

}  // namespace
}  // namespace kova::host
