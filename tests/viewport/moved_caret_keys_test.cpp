// Letters typed right after a caret move that enters another window, over real views in a real
// pane: keys go in as a keyboard sends them, one event each, the host answering in between but
// nothing painting or settling the view. Every letter lands, in order, where the move put the
// caret.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "document_host/harness.h"
#include "editing/key_bindings.h"
#include "editor_view/kova_mark.h"
#include "framework/app.h"
#include "pane_view/host_view.h"
#include "pane_view/viewport_services.h"
#include "temp_dir.h"
#include "window_panes/pane_viewport.h"

namespace kova::viewport {
namespace {

using editor_view::KovaMark;

constexpr uint64_t kParagraphBytes = 17;  // "filler line 000\n\n"

std::string filler_paragraphs(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "filler line %03d\n\n", i);
    text += line;
  }
  return text;
}

struct TypingPane {
  PaneViewport panes{std::make_shared<SessionWindowService>(), [](bool semantic, bool read_only) {
                       auto v = std::make_unique<KovaMark>();
                       v->set_read_only(read_only);
                       (void)v->set_semantic(semantic);
                       return std::unique_ptr<host::HostedView>(std::move(v));
                     }};
  KovaMark view;
  host::HostHarness h;
  window_panes::ViewportPaneServices services;
  QWidget frame;
  window_panes::HostView* area = nullptr;

  explicit TypingPane(const std::filesystem::path& path)
      : h(path, std::nullopt, host::HostOptions{.panes = &panes}, &view), services(panes, h.host(), &h.settings()) {
    frame.resize(800, 600);
    area = new window_panes::HostView(services, &frame);
    area->resize(800, 600);
    area->set_view_layout([](host::HostedView& v, float width) {
      if (auto* mark = dynamic_cast<KovaMark*>(&v)) mark->layout_in_pane(width);
    });
    frame.show();
    frame.activateWindow();
    QApplication::setActiveWindow(&frame);
    area->render();
    view.setFocus();
  }

  WindowPane& pane() { return h.host().session().panes[0]; }
  bool busy() { return h.host().session().session_busy; }

  // Frames and timers until `done` holds, within a generous real-time bound (the index and the
  // window reads run on threads of their own).
  template <class Done>
  bool settle_until(Done done, int seconds = 60) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      for (int t = 0; t < 200; t += 20) {
        QApplication::processEvents();
        if (!h.advance(20)) return false;
        area->render();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // A key as a keyboard sends it: the press, then only the host's answers (no frame, no layout
  // of the view) until the host is idle again, as before the next key of a person typing.
  bool key(int code, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    press(code, text, mods);
    return idle();
  }
  // The press and release alone: the next key comes before the host has answered.
  void press(int code, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent down(QEvent::KeyPress, code, mods, text);
    QApplication::sendEvent(&view, &down);
    QKeyEvent up(QEvent::KeyRelease, code, mods, text);
    QApplication::sendEvent(&view, &up);
  }
  bool idle() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
      h.pump();
      QApplication::processEvents();
      if (!busy()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }
};

// Where the typed token stands in the saved text when it is whole and nothing else changed;
// npos, with the failure said, when it is not.
size_t whole_token_at(TypingPane& a, const std::string& text, const std::string& token) {
  auto saved = a.h.source(0, text.size() + token.size());
  if (!saved) {
    ADD_FAILURE() << host::display_text(saved.error());
    return std::string::npos;
  }
  if (saved->size() != text.size() + token.size()) {
    ADD_FAILURE() << saved->size() << " bytes saved for " << text.size() + token.size();
    return std::string::npos;
  }
  const size_t at = saved->find(token);
  if (at == std::string::npos) {
    std::string where;
    for (char c : token) where += std::string(1, c) + " at " + std::to_string(saved->find(c)) + "; ";
    ADD_FAILURE() << "the token was split: " << where;
    return at;
  }
  EXPECT_EQ(saved->substr(0, at) + saved->substr(at + token.size()), text) << "at " << at;
  return at;
}

// The editor's built-in keys for the test; the keymap is put back after.
struct BuiltinKeys {
  framework::Keymap saved = framework::App::get().keymap();
  BuiltinKeys() { editing::register_builtin_key_bindings(); }
  ~BuiltinKeys() { framework::App::get().keymap() = saved; }
};

struct CaretMove {
  const char* name;
  bool from_end;  // Ctrl+End first, else Ctrl+Home
  int key;
  int count;
  // The paragraph whose start the caret reaches, or -1 where only the token's wholeness is known.
  int paragraph;
};

TEST(MovedCaretKeys, LettersTypedAfterAMoveIntoAnotherWindowLandTogetherAtTheCaret) {
  // 300 one-line paragraphs: windows of 64 blocks, so these moves cross one or more edges.
  const int count = 300;
  const std::string text = filler_paragraphs(count);
  const std::vector<CaretMove> moves = {
      {"down-into-second-window", false, Qt::Key_Down, 70, 70},
      {"down-to-second-window-start", false, Qt::Key_Down, 64, 64},
      {"down-across-four-windows", false, Qt::Key_Down, 260, 260},
      {"page-down", false, Qt::Key_PageDown, 5, -1},
      {"up-from-end", true, Qt::Key_Up, 3, -1},
      {"up-from-end-into-previous-window", true, Qt::Key_Up, 40, -1},
  };
  const std::string token = "KVQZ";
  BuiltinKeys keys;
  for (const CaretMove& m : moves) {
    SCOPED_TRACE(m.name);
    test::TempDir dir;
    TypingPane a(dir.write("doc.md", text));
    ASSERT_TRUE(a.h.ok()) << a.h.error();
    ASSERT_TRUE(a.settle_until([&] { return a.pane().slots.size() >= 4 && !a.busy(); }));
    ASSERT_TRUE(a.key(m.from_end ? Qt::Key_End : Qt::Key_Home, {}, Qt::ControlModifier));
    ASSERT_TRUE(a.settle_until([&] { return !a.busy(); }));
    const uint64_t start_window = host::shown_window(a.view)->window_start;
    for (int i = 0; i < m.count; ++i) ASSERT_TRUE(a.key(m.key)) << "key " << i;
    ASSERT_NE(host::shown_window(a.view)->window_start, start_window) << "the move stayed in its window";
    for (char c : token) ASSERT_TRUE(a.key(c, QString(QChar(c))));
    ASSERT_TRUE(a.h.wait());
    const size_t at = whole_token_at(a, text, token);
    if (at != std::string::npos && m.paragraph >= 0) EXPECT_EQ(at, m.paragraph * kParagraphBytes);
  }
}

// Up across a window's top edge, then letters: typed once the host has answered, or at once
// while it is still building the window above; either way they go in where the move leaves the
// caret, on the last line of that window.
TEST(MovedCaretKeys, LettersTypedAfterUpIntoTheWindowAboveLandOnItsLastLine) {
  const std::string text = filler_paragraphs(300);
  struct Case {
    const char* name;
    int down;        // settled, from the top
    int up;          // the last one crosses a window's top edge
    int paragraph;   // where the caret ends
  };
  const Case cases[] = {
      {"into-the-first-window", 70, 7, 63},
      {"into-the-third-window", 200, 9, 191},
  };
  const std::string token = "KVQZ";
  BuiltinKeys keys;
  for (const Case& c : cases)
    for (const bool at_once : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (at_once ? ", typed at once" : ", typed after the answer"));
      test::TempDir dir;
      TypingPane a(dir.write("doc.md", text));
      ASSERT_TRUE(a.h.ok()) << a.h.error();
      ASSERT_TRUE(a.settle_until([&] { return a.pane().slots.size() >= 4 && !a.busy(); }));
      ASSERT_TRUE(a.key(Qt::Key_Home, {}, Qt::ControlModifier));
      for (int i = 0; i < c.down; ++i) ASSERT_TRUE(a.key(Qt::Key_Down)) << "down " << i;
      for (int i = 0; i + 1 < c.up; ++i) ASSERT_TRUE(a.key(Qt::Key_Up)) << "up " << i;
      a.press(Qt::Key_Up);
      EXPECT_TRUE(a.busy()) << "the last Up stayed in its window";
      if (!at_once) ASSERT_TRUE(a.idle());
      for (char ch : token) a.press(ch, QString(QChar(ch)));
      if (at_once) {
        // A save asks the view to settle first: letters still waiting for the window are not
        // settled yet, or the save would write the document without them.
        auto settled = a.view.flush_pending_input();
        EXPECT_TRUE(settled && !*settled);
      }
      ASSERT_TRUE(a.idle());
      ASSERT_TRUE(a.h.wait());
      const size_t at = whole_token_at(a, text, token);
      if (at != std::string::npos) EXPECT_EQ(at, c.paragraph * kParagraphBytes);
    }
}

// Keys that come while a save writes the file: a move across windows, then letters, typed
// before the write is done. The session takes no window step until the save ends; the keys wait
// for it and then act in order, so the letters land where the move leaves the caret.
TEST(MovedCaretKeys, KeysTypedWhileASaveWritesWaitAndThenLandAtTheMovedCaret) {
  const int count = 300;
  const std::string text = filler_paragraphs(count);
  struct Case {
    const char* name;
    int key;
    Qt::KeyboardModifiers mods;
    int presses;
    int paragraph;  // where the caret ends; -1: after the last paragraph
  };
  const Case cases[] = {
      {"ctrl-end", Qt::Key_End, Qt::ControlModifier, 1, -1},
      {"down-into-the-second-window", Qt::Key_Down, Qt::NoModifier, 70, 70},
  };
  const std::string token = "KVQZ";
  BuiltinKeys keys;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    TypingPane a(dir.write("doc.md", text));
    ASSERT_TRUE(a.h.ok()) << a.h.error();
    ASSERT_TRUE(a.settle_until([&] { return a.pane().slots.size() >= 4 && !a.busy(); }));
    ASSERT_TRUE(a.key(Qt::Key_Home, {}, Qt::ControlModifier));
    ASSERT_TRUE(a.settle_until([&] { return !a.busy(); }));
    std::optional<host::EditResult<host::SaveJob>> job;
    a.h.host().prepare_save([&job](host::EditResult<host::SaveJob> r) { job = std::move(r); });
    ASSERT_TRUE(a.settle_until([&] { return job.has_value(); }));
    ASSERT_TRUE(*job) << host::display_text(job->error());
    ASSERT_TRUE(a.h.host().session().saving);
    // The file is being written: the keys come one after another, as a person types on.
    for (int i = 0; i < c.presses; ++i) ASSERT_TRUE(a.key(c.key, {}, c.mods)) << "key " << i;
    for (char ch : token) ASSERT_TRUE(a.key(ch, QString(QChar(ch))));
    (void)markdown_session::release_snapshot(*(*job)->context.service, (*job)->context.owner,
                                             (*job)->snapshot.snapshot_id);
    a.h.host().finish_save(std::nullopt);
    const uint64_t want = text.size() + token.size();
    auto length = [&] {
      auto s = a.h.source(0, want + 8);
      return s ? s->size() : 0;
    };
    ASSERT_TRUE(a.settle_until([&] { return !a.busy() && length() >= want; }, 60)) << "the keys never acted";
    auto saved = a.h.source(0, want + 8);
    ASSERT_TRUE(saved) << host::display_text(saved.error());
    const size_t at = saved->find(token);
    ASSERT_NE(at, std::string::npos) << "the token was split";
    if (c.paragraph >= 0) {
      EXPECT_EQ(saved->size(), want);
      EXPECT_TRUE(saved->substr(0, at) + saved->substr(at + token.size()) == text) << "other text changed";
      EXPECT_EQ(at, c.paragraph * kParagraphBytes);
    } else {
      // After the last paragraph, with whatever line breaks make the token a paragraph of its own.
      EXPECT_GE(at, text.size() - 2) << "the move was lost";
      EXPECT_EQ(saved->compare(0, text.size() - 2, text, 0, text.size() - 2), 0) << "other text changed";
    }
  }
}

// Ctrl+Z and Ctrl+Y pressed while a save writes the file, one right after another: the session
// takes no history step until the save ends, so the keys wait for it, then each steps once, in
// order.
TEST(MovedCaretKeys, UndoAndRedoPressedWhileASaveWritesStepOnceEachAfterIt) {
  const std::string text = "Alpha one.\n\nBravo two.\n";
  const std::string first = "Alpha one.\n\nBravo two.abc\n";
  const std::string both = "xyzAlpha one.\n\nBravo two.abc\n";
  struct Case {
    const char* name;
    std::vector<const char*> actions;
    std::string want;
  };
  const Case cases[] = {
      {"one-undo", {"editor::Undo"}, first},
      {"two-undos", {"editor::Undo", "editor::Undo"}, text},
      {"undo-then-redo", {"editor::Undo", "editor::Redo"}, both},
      {"two-undos-then-redo", {"editor::Undo", "editor::Undo", "editor::Redo"}, first},
  };
  BuiltinKeys keys;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    TypingPane a(dir.write("doc.md", text));
    ASSERT_TRUE(a.h.ok()) << a.h.error();
    ASSERT_TRUE(a.settle_until([&] { return !a.pane().slots.empty() && !a.busy(); }));
    // Two history steps: "abc" at the end, then "xyz" at the start.
    ASSERT_TRUE(a.key(Qt::Key_End, {}, Qt::ControlModifier));
    for (char ch : std::string("abc")) ASSERT_TRUE(a.key(ch, QString(QChar(ch))));
    ASSERT_TRUE(a.h.wait());
    ASSERT_TRUE(a.key(Qt::Key_Home, {}, Qt::ControlModifier));
    for (char ch : std::string("xyz")) ASSERT_TRUE(a.key(ch, QString(QChar(ch))));
    ASSERT_TRUE(a.h.wait());
    ASSERT_TRUE(a.settle_until([&] { return !a.busy() && !a.view.has_pending_input(); }));
    auto current = [&] {
      auto s = a.h.source(0, both.size() + 8);
      return s ? *s : std::string("<unreadable>");
    };
    ASSERT_EQ(current(), both);
    std::optional<host::EditResult<host::SaveJob>> job;
    a.h.host().prepare_save([&job](host::EditResult<host::SaveJob> r) { job = std::move(r); });
    ASSERT_TRUE(a.settle_until([&] { return job.has_value(); }));
    ASSERT_TRUE(*job) << host::display_text(job->error());
    ASSERT_TRUE(a.h.host().session().saving);
    // The keys come one after another, with nothing settled between them.
    for (const char* action : c.actions) ASSERT_TRUE(a.view.run_key_action(action)) << action;
    for (int i = 0; i < 20; ++i) {
      a.h.pump();
      QApplication::processEvents();
    }
    EXPECT_EQ(current(), both) << "a history step ran while the save wrote the file";
    (void)markdown_session::release_snapshot(*(*job)->context.service, (*job)->context.owner,
                                             (*job)->snapshot.snapshot_id);
    a.h.host().finish_save(std::nullopt);
    ASSERT_TRUE(a.settle_until([&] {
      return !a.busy() && a.view.record().queued.empty() && !a.view.has_pending_input();
    })) << "the keys never ran";
    EXPECT_EQ(current(), c.want);
    // Nothing more comes after them.
    for (int i = 0; i < 20; ++i) {
      a.h.pump();
      QApplication::processEvents();
    }
    EXPECT_EQ(current(), c.want);
  }
}

// Ctrl+Z right after letters, before the host has taken them: the undo waits for them and
// takes them back, rather than being refused while they are on their way.
TEST(MovedCaretKeys, UndoPressedRightAfterLettersTakesThemBack) {
  const std::string text = "Alpha one.\n\nBravo two.\n";
  BuiltinKeys keys;
  for (const int undos : {1, 2}) {
    SCOPED_TRACE(undos);
    test::TempDir dir;
    TypingPane a(dir.write("doc.md", text));
    ASSERT_TRUE(a.h.ok()) << a.h.error();
    ASSERT_TRUE(a.settle_until([&] { return !a.pane().slots.empty() && !a.busy(); }));
    ASSERT_TRUE(a.key(Qt::Key_End, {}, Qt::ControlModifier));
    if (undos == 2) {
      for (char ch : std::string("xyz")) ASSERT_TRUE(a.key(ch, QString(QChar(ch))));
      ASSERT_TRUE(a.key(Qt::Key_Home, {}, Qt::ControlModifier));
      ASSERT_TRUE(a.h.wait());
    }
    for (char ch : std::string("abc")) a.press(ch, QString(QChar(ch)));
    for (int i = 0; i < undos; ++i) ASSERT_TRUE(a.view.run_key_action("editor::Undo"));
    ASSERT_TRUE(a.settle_until([&] {
      return !a.busy() && a.view.record().queued.empty() && !a.view.has_pending_input();
    })) << "the keys never ran";
    auto saved = a.h.source(0, text.size() + 8);
    ASSERT_TRUE(saved) << host::display_text(saved.error());
    EXPECT_EQ(*saved, text);
  }
}

}  // namespace
}  // namespace kova::viewport
