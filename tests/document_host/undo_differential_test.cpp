// Random scripts of typing, host-committed edits, undo, redo, commands across windows, deletes
// at window edges and cuts: after every wait the session's text equals a reference that keeps
// its own history, and undoing everything gives back the file's bytes.
#include <gtest/gtest.h>

#include <random>

#include "document_host/cross_window.h"
#include "document_host/harness.h"
#include "temp_dir.h"

namespace kova::host {
namespace {

using Json = nlohmann::ordered_json;

bool boundary(const std::string& t, uint64_t at) {
  if (at == 0 || at >= t.size()) return at <= t.size();
  if ((static_cast<unsigned char>(t[at]) & 0xC0) == 0x80) return false;
  return !(t[at - 1] == '\r' && t[at] == '\n');
}
uint64_t snap_to_boundary(const std::string& t, uint64_t at) {
  at = std::min<uint64_t>(at, t.size());
  while (at > 0 && !boundary(t, at)) --at;
  return at;
}

// The document as a string with the session's history: commits of one group in a row, with no
// undo or redo between them, undo together.
struct Reference {
  struct Step {
    std::string text, group;
  };
  std::vector<Step> undo;
  std::vector<Step> redo;
  bool group_open = false;
  explicit Reference(std::string text) { undo.push_back({std::move(text), ""}); }
  const std::string& text() const { return undo.back().text; }
  void apply(uint64_t a, uint64_t b, const std::string& t, const std::string& group) {
    std::string next = text();
    next.replace(a, b - a, t);
    redo.clear();
    if (group == "typing" && group_open && undo.back().group == "typing")
      undo.back().text = std::move(next);
    else
      undo.push_back({std::move(next), group});
    group_open = true;
  }
  void step(bool forward) {
    group_open = false;
    if (forward && !redo.empty()) {
      undo.push_back(std::move(redo.back()));
      redo.pop_back();
    } else if (!forward && undo.size() > 1) {
      redo.push_back(std::move(undo.back()));
      undo.pop_back();
    }
  }
};

TEST(HostUndoDifferential, RandomScriptsWithHistory) {
  const std::vector<std::string> pieces = {"a", "中文", "\r\n", "x\n", "# h\n", " ", "\n\n", "**b**", "- item\r\n"};
  for (uint32_t seed : {11u, 12u}) {
    std::mt19937 rng(seed);
    std::string original;
    for (int i = 0; i < 300; ++i) original += pieces[rng() % pieces.size()];
    test::TempDir dir;
    HostHarness h(dir.write("doc.md", original));
    ASSERT_TRUE(h.ok()) << h.error();
    HostScript script(h);
    Reference ref(original);
    auto pick = [&](uint64_t lo, uint64_t hi) { return snap_to_boundary(ref.text(), lo + rng() % (hi - lo + 1)); };
    auto check = [&](int step, const std::string& line) {
      ASSERT_TRUE(h.wait()) << seed << ":" << step;
      auto s = h.source(0, UINT64_MAX);
      ASSERT_TRUE(s);
      ASSERT_TRUE(*s == ref.text()) << "seed " << seed << " step " << step << " after " << line.substr(0, 40);
      ASSERT_FALSE(h.view().projection().awaiting_host);
    };
    for (int step = 0; step < 30; ++step) {
      const auto& p = h.view().projection();
      const uint64_t from = p.window_model->identity.window_start, to = p.window_model->identity.window_end;
      const uint64_t length = ref.text().size();
      const int op = rng() % 10;
      std::string line;
      if (op <= 2) {  // typing inside the window, or an edit the host commits
        uint64_t at = std::max(pick(from, to), from);
        std::string t = op == 2 && rng() % 4 == 0 ? std::string(33000, 'w') : pieces[rng() % pieces.size()];
        line = "edit " + std::to_string(at) + " " + std::to_string(at) + " " + Json(t).dump();
        if (script.run(line)["ok"] == true) ref.apply(at, at, t, "typing");
      } else {
        // Host actions start from a quiet host, so the gate lets them through.
        ASSERT_TRUE(h.wait());
        if (op == 3 || op == 4) {
          line = op == 3 ? "undo" : "redo";
          script.run(line);
          ref.step(op == 4);
        } else if (op == 5 || op == 6) {  // replace or delete across windows
          uint64_t a = pick(0, length), b = pick(0, length);
          const std::string t = op == 5 ? "Z中" : "";
          line = "cross " + std::to_string(a) + " " + std::to_string(b) + " " + Json(t).dump();
          script.run(line);
          ref.apply(std::min(a, b), std::max(a, b), t, "global");
        } else if (op == 7) {  // backspace or delete at a window edge
          const bool forward = rng() % 2;
          const uint64_t at = forward ? to : from;
          line = std::string(forward ? "delete-forward " : "backspace ") + std::to_string(at);
          h.host().run_cross_window_command(at, at, forward ? EditorCommand{cmd::DeleteForward{}}
                                                           : EditorCommand{cmd::DeleteBackward{}});
          const uint64_t other = character_step(ref.text(), at, forward);
          if (other != at) ref.apply(std::min(at, other), std::max(at, other), "", "boundary");
        } else if (op == 8) {  // a cut: the clipboard gets the text, then it goes
          uint64_t a = pick(0, length), b = pick(0, length);
          line = "cut " + std::to_string(a) + " " + std::to_string(b);
          const size_t writes = h.clipboard().writes.size();
          script.run(line);
          ASSERT_TRUE(h.wait());
          ASSERT_EQ(h.clipboard().writes.size(), writes + 1) << line << " " << h.host().session().status_text;
          EXPECT_TRUE(h.clipboard().writes.back().text ==
                      ref.text().substr(std::min(a, b), std::max(a, b) - std::min(a, b)));
          ref.apply(std::min(a, b), std::max(a, b), "", "global");
        } else {
          line = "goto " + std::to_string(pick(0, length));
          script.run(line);
        }
        ASSERT_NO_FATAL_FAILURE(check(step, line));
      }
      if (step % 8 == 7) {
        ASSERT_NO_FATAL_FAILURE(check(step, line));
      }
    }
    ASSERT_NO_FATAL_FAILURE(check(-1, "end"));
    // Undo everything: the file's bytes come back.
    for (size_t i = 0; i < ref.undo.size() + 2 && session_calls::snapshot(h.context())->can_undo; ++i) {
      h.host().undo_redo(false);
      ASSERT_TRUE(h.wait());
    }
    auto s = h.source(0, UINT64_MAX);
    ASSERT_TRUE(s);
    EXPECT_TRUE(*s == original) << "seed " << seed;
  }
}

}  // namespace
}  // namespace kova::host
