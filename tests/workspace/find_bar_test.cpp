// The find bar on real documents (opened in the session service itself, so that searches run):
// seeding from the selection, the result text, stepping, replacing, the replace row on
// read-only documents, closing, the toggles, the placement rule and the panel's look.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QStackedWidget>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "document_host/document_host.h"
#include "document_host/session_calls.h"
#include "drivers.h"
#include "document_render/paint.h"
#include "editor_view/kova_mark.h"
#include "themes/color.h"
#include "themes/transition.h"
#include "framework/actions.h"
#include "framework/app.h"
#include "framework/element.h"
#include "framework/executor.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "temp_dir.h"
#include "components/text_field_view.h"
#include "components/widgets.h"
#include "widget_grab.h"
#include "workspace/workspace.h"
#include "workspace_fixture.h"

using namespace kova;
namespace fs = std::filesystem;

using editor_popovers::FindOption;
using workspace::Workspace;

namespace {

class FindBarTest : public test::WorkspaceFixture {
 protected:
  void SetUp() override {
    WorkspaceFixture::SetUp();
    auto& app = framework::App::get();
    app.start();
    components::text_field::register_actions(app.actions());
    components::text_field::add_key_bindings(app.keymap());
    i18n::set_interface_language("zh-CN");
  }
  void TearDown() override {
    i18n::set_interface_language("zh-CN");
    WorkspaceFixture::TearDown();
  }

  Workspace* window_with(const std::string& text) {
    auto* ws = open({dir_.write("doc" + std::to_string(++files_) + ".md", text)});
    settle();
    EXPECT_EQ(ws->tabs_record().tabs.size(), 1u);
    advance(2000);
    return ws;
  }
  void advance(int64_t ms) {
    for (int64_t done = 0; done < ms; done += 100) {
      foreground().advance(framework::Millis(std::min<int64_t>(100, ms - done)));
      settle();
    }
  }
  // A document whose one "mediaLib" lies beyond the window opened at its start.
  static std::string far_match_text() {
    std::string text = "alpha beta gamma\n\n";
    for (int i = 0; i < 200; ++i) text += "Filler paragraph number " + std::to_string(i) + ".\n\n";
    return text + "second mediaLib line\n";
  }
  // The caret at 2, "mediaLib" asked and Enter pressed: returns once the step picked its
  // match, while the window it asked for may still be on its way.
  void step_to_far_match(Workspace* ws) {
  select(ws, 2, 2);
  ws->find_bar_steps().open(false);
  ws->popovers_record().find_bar->find_field->field().set_text("mediaLib");
  settle();
  ASSERT_EQ(ws->find_bar_steps().result_text(), "0/1");
  test::press(ws->popovers_record().find_bar->find_field, "enter");
  for (int i = 0; i < 1000 && !host_of(ws)->find_state().current_match; ++i) {
    test::process_events();
    blocking().run_until_idle();
    foreground().run_until_idle();
  }
  ASSERT_TRUE(host_of(ws)->find_state().current_match);
  ASSERT_EQ(host_of(ws)->primary_selection().head, 2u) << "the match was in the window already";
  }
  host::DocumentHost* host_of(Workspace* ws) { return ws->tabs_record().tabs.at(0).host.get(); }
  editor_view::KovaMark* view_of(Workspace* ws) { return ws->tabs_record().tabs.at(0).view.get(); }
  // Selects document bytes [from, to) in the primary view.
  void select(Workspace* ws, uint64_t from, uint64_t to) {
    auto& p = view_of(ws)->projection();
    p.anchor = from;
    p.head = to;
  }
  std::string query_of(Workspace* ws) { return ws->popovers_record().find_bar->find_field->field().text(); }
  editor_popovers::FindBarPanel* panel_of(Workspace* ws) { return ws->popovers_record().find_bar->panel.get(); }

  test::TempDir dir_{"kova-find"};
  int files_ = 0;
};

TEST_F(FindBarTest, OpeningSeedsFromTheSelectionOnlyWhenItFits) {
  const std::string long_line(250, 'y');
  const std::string text = "alpha beta gamma beta\nsecond line\n" + long_line + "\n";
  const uint64_t long_start = text.find(long_line);
  struct Case {
    const char* name;
    uint64_t from, to;
    std::string query;
  } cases[] = {
      {"a word seeds", 6, 10, "beta"},
      {"a selection across a line feed does not", 17, 28, ""},
      {"200 bytes do not", long_start, long_start + 200, ""},
      {"199 bytes do", long_start, long_start + 199, std::string(199, 'y')},
      {"an empty selection does not", 3, 3, ""},
  };
  auto* ws = window_with(text);
  for (const auto& c : cases) {
    select(ws, c.from, c.to);
    ws->find_bar_steps().open(false);
    ASSERT_TRUE(ws->popovers_record().find_bar) << c.name;
    EXPECT_EQ(query_of(ws), c.query) << c.name;
    // The seeded query is selected whole and runs at once.
    const auto range = ws->popovers_record().find_bar->find_field->field().selected_range();
    EXPECT_EQ(range.end - range.start, c.query.size()) << c.name;
    EXPECT_EQ(host_of(ws)->find_state().find_query, c.query) << c.name;
    ws->find_bar_steps().close();
    settle();
  }
}

TEST_F(FindBarTest, ASeededQueryShowsItsCountAndFindAgainKeepsIt) {
  auto* ws = window_with("alpha beta gamma beta\n");
  select(ws, 6, 10);
  ws->find_bar_steps().open(false);
  EXPECT_EQ(ws->find_bar_steps().result_text(), "\u2026");  // the search runs
  settle();
  EXPECT_EQ(ws->find_bar_steps().result_text(), "0/2");
  EXPECT_EQ(panel_of(ws)->result->shown_text().isEmpty(), false);
  ws->find_bar_steps().find_next(true);
  settle();
  EXPECT_EQ(ws->find_bar_steps().result_text(), "1/2");

  // Another selection does not replace an open bar's query; it is selected whole again.
  select(ws, 0, 5);
  ws->popovers_record().find_bar->find_field->field().set_selected_range({0, 0});
  ws->find_bar_steps().open(false);
  EXPECT_EQ(query_of(ws), "beta");
  EXPECT_EQ(ws->popovers_record().find_bar->find_field->field().selected_range(), (components::text_field::ByteRange{0, 4}));
  EXPECT_EQ(ws->window_handle()->focusWidget(), static_cast<QWidget*>(ws->popovers_record().find_bar->find_field));
}

TEST_F(FindBarTest, ResultTextForEmptyAndMissingQueries) {
  struct Case {
    const char* language;
    const char* query;
    const char* shown;
  } cases[] = {
      {"zh-CN", "zzz", "\xe6\x97\xa0\xe7\xbb\x93\xe6\x9e\x9c"},  // 无结果
      {"en-US", "zzz", "No results"},
      {"en-US", "", ""},
  };
  auto* ws = window_with("alpha beta\n");
  ws->find_bar_steps().open(false);
  for (const auto& c : cases) {
    i18n::set_interface_language(c.language);
    ws->popovers_record().find_bar->find_field->field().set_text(c.query);
    settle();
    EXPECT_EQ(ws->find_bar_steps().result_text(), c.shown) << c.language << " " << c.query;
    // Drawn whole, not cut to "No res…".
    EXPECT_EQ(panel_of(ws)->result->shown_text().toStdString(), c.shown) << c.language << " " << c.query;
  }
}

TEST_F(FindBarTest, ReplacingTheCurrentMatchMakesTheNextOneCurrent) {
  struct Case {
    const char* text;
    int steps;               // to the match to replace
    const char* count;       // after the replacement
    uint64_t anchor, head;   // the new current match
  } cases[] = {
      // The count goes on from the next match, whose place moved with the longer text.
      {"ab cd ab ef ab\n", 1, "1/2", 7, 9},  // xyz cd ab ef ab
      {"ab cd ab ef ab\n", 2, "2/2", 13, 15},  // ab cd xyz ef ab
      // After the last match the next is the first.
      {"ab cd ab\n", 2, "1/1", 0, 2},  // ab cd xyz
  };
  for (const auto& c : cases) {
    auto* ws = window_with(c.text);
    ws->find_bar_steps().open(true);
    ws->popovers_record().find_bar->find_field->field().set_text("ab");
    settle();
    for (int i = 0; i < c.steps; ++i) {
      ws->find_bar_steps().find_next(true);
      settle();
    }
    ws->popovers_record().find_bar->replace_field->field().set_text("xyz");
    ws->find_bar_steps().replace_current_match();
    settle();
    advance(100);
    EXPECT_EQ(ws->find_bar_steps().result_text(), c.count) << c.text << " " << c.steps;
    const host::Selection selected = host_of(ws)->primary_selection();
    EXPECT_EQ(selected.anchor, c.anchor) << c.text << " " << c.steps;
    EXPECT_EQ(selected.head, c.head) << c.text << " " << c.steps;
    close_all();
  }
}

TEST_F(FindBarTest, EnterStepsByTheBackwardsOptionButTheButtonsDoNot) {
  struct Case {
    const char* name;
    bool backwards;
    bool shift;  // Shift+Enter
    const char* button;  // or a button instead of a key
    const char* shown;
  } cases[] = {
      {"Enter goes forward", false, false, nullptr, "1/3"},
      {"Shift+Enter goes back", false, true, nullptr, "3/3"},
      {"Enter with backwards goes back", true, false, nullptr, "3/3"},
      {"Shift+Enter with backwards goes forward", true, true, nullptr, "1/3"},
      {"next ignores backwards", true, false, "next", "1/3"},
      {"prev ignores backwards", true, false, "prev", "3/3"},
  };
  auto* ws = window_with("ab ab ab\n");
  for (const auto& c : cases) {
    ws->find_bar_steps().close();
    ws->find_bar_steps().open(false);
    ws->popovers_record().find_bar->find_field->field().set_text("ab");
    settle();
    if (c.backwards) {
      ASSERT_TRUE(test::click_element(ws->window_handle(), "search-backwards"));
    }
    EXPECT_EQ(ws->popovers_record().find_bar->backwards, c.backwards) << c.name;
    if (c.button) {
      ASSERT_TRUE(test::click_element(ws->window_handle(), c.button)) << c.name;
    } else {
      test::press(ws->popovers_record().find_bar->find_field, c.shift ? "shift-enter" : "enter");
    }
    settle();
    EXPECT_EQ(ws->find_bar_steps().result_text(), c.shown) << c.name;
  }
}

TEST_F(FindBarTest, WrapOffStopsAtTheLastMatchAndAClosedBarAlwaysWraps) {
  auto* ws = window_with("ab ab\n");
  ws->find_bar_steps().open(false);
  ws->popovers_record().find_bar->find_field->field().set_text("ab");
  settle();
  ASSERT_TRUE(test::click_element(ws->window_handle(), "search-wrap"));
  EXPECT_FALSE(ws->popovers_record().find_bar->wrap);
  for (int i = 0; i < 3; ++i) {
    ws->find_bar_steps().find_next(true);
    settle();
  }
  EXPECT_EQ(ws->find_bar_steps().result_text(), "2/2");
  // Closing clears the host's query; a new one from the closed state wraps.
  ws->find_bar_steps().close();
  host_of(ws)->start_find("ab", false, false);
  settle();
  for (int i = 0; i < 3; ++i) {
    ws->find_bar_steps().find_next(true);
    settle();
  }
  EXPECT_EQ(host_of(ws)->find_state().current_match, 0u);
}

TEST_F(FindBarTest, OptionsWithTheBarClosedChangeNoFlag) {
  auto* ws = window_with("alpha\n");
  ws->find_bar_steps().toggle_option(FindOption::WholeWord);
  EXPECT_FALSE(ws->popovers_record().find_bar);
  ws->find_bar_steps().open(false);
  EXPECT_FALSE(ws->popovers_record().find_bar->whole_word);
  ASSERT_TRUE(test::click_element(ws->window_handle(), "search-whole-word"));
  ASSERT_TRUE(test::click_element(ws->window_handle(), "case"));
  EXPECT_TRUE(ws->popovers_record().find_bar->whole_word);
  EXPECT_TRUE(ws->popovers_record().find_bar->match_case);
  // Both options ran the query again with them.
  EXPECT_TRUE(host_of(ws)->find_state().whole_word);
  EXPECT_TRUE(host_of(ws)->find_state().case_sensitive);
}

TEST_F(FindBarTest, ClosingClearsTheHighlightsAndRefocusesTheEditor) {
  struct Case {
    const char* name;
    std::function<void(Workspace*)> close;
  } cases[] = {
      {"close_find_bar", [](Workspace* ws) { ws->find_bar_steps().close(); }},
      {"the close button", [](Workspace* ws) { test::click_element(ws->window_handle(), "close-search"); }},
      {"Escape in the find field", [](Workspace* ws) { test::press(ws->popovers_record().find_bar->find_field, "escape"); }},
      {"Escape in the replace field",
       [](Workspace* ws) { test::press(ws->popovers_record().find_bar->replace_field, "escape"); }},
  };
  auto* ws = window_with("ab ab\n");
  for (const auto& c : cases) {
    ws->find_bar_steps().open(true);
    ws->popovers_record().find_bar->find_field->field().set_text("ab");
    settle();
    ASSERT_EQ(host_of(ws)->find_state().match_count, 2u) << c.name;
    c.close(ws);
    settle();
    EXPECT_FALSE(ws->popovers_record().find_bar) << c.name;
    EXPECT_EQ(host_of(ws)->find_state().match_count, 0u) << c.name;
    EXPECT_EQ(host_of(ws)->find_state().find_query, "") << c.name;
    EXPECT_EQ(ws->window_handle()->focusWidget(), static_cast<QWidget*>(view_of(ws))) << c.name;
    EXPECT_FALSE(framework::find_element(ws, "search-panel")) << c.name;
  }
}

TEST_F(FindBarTest, ReplaceRowOnlyOnEditableDocuments) {
  struct Case {
    const char* name;
    bool read_only;
    std::function<void(Workspace*)> run;
    bool open;
    bool replace_row;
  } cases[] = {
      {"FindReplace", false, [](Workspace* ws) { ws->find_bar_steps().open(true); }, true, true},
      {"FindReplace read-only", true, [](Workspace* ws) { ws->find_bar_steps().open(true); }, true, false},
      {"ToggleReplace", false, [](Workspace* ws) { ws->find_bar_steps().toggle_replace(); }, true, true},
      {"ToggleReplace read-only", true, [](Workspace* ws) { ws->find_bar_steps().toggle_replace(); }, false, false},
      {"ToggleReplace twice", false, [](Workspace* ws) { ws->find_bar_steps().toggle_replace(), ws->find_bar_steps().toggle_replace(); }, false, false},
      {"ToggleReplace on the find form",
       false, [](Workspace* ws) { ws->find_bar_steps().open(false), ws->find_bar_steps().toggle_replace(); }, true, true},
  };
  auto* ws = window_with("ab\n");
  for (const auto& c : cases) {
    if (host_of(ws)->status().read_only != c.read_only) {
      ws->toggle_edit_lock();
      settle();
      ASSERT_EQ(host_of(ws)->status().read_only, c.read_only) << c.name;
    }
    c.run(ws);
    settle();
    ASSERT_EQ(ws->popovers_record().find_bar != nullptr, c.open) << c.name;
    if (c.open) {
      auto* panel = panel_of(ws);
      EXPECT_EQ(panel->replace_row->isVisible(), c.replace_row) << c.name;
      EXPECT_EQ(panel->toggle_replace->isVisible(), !c.read_only) << c.name;
    }
    ws->find_bar_steps().close();
  }
}

TEST_F(FindBarTest, ToggleFindOpensClosesAndLeavesReplaceMode) {
  auto* ws = window_with("ab\n");
  ws->find_bar_steps().toggle_find();
  ASSERT_TRUE(ws->popovers_record().find_bar);
  EXPECT_FALSE(ws->popovers_record().find_bar->replace_shown);
  ws->find_bar_steps().toggle_find();
  EXPECT_FALSE(ws->popovers_record().find_bar);
  ws->find_bar_steps().open(true);
  ws->popovers_record().find_bar->find_field->field().set_text("ab");
  ws->find_bar_steps().toggle_find();
  ASSERT_TRUE(ws->popovers_record().find_bar);
  EXPECT_FALSE(ws->popovers_record().find_bar->replace_shown);
  EXPECT_EQ(query_of(ws), "ab");  // the fields survive
  // On the home screen nothing opens.
  ws->find_bar_steps().close();
  ws->show_home();
  ws->find_bar_steps().toggle_find();
  EXPECT_FALSE(ws->popovers_record().find_bar);
}

TEST_F(FindBarTest, ReplaceButtonsUseTheReplaceFieldAndNeedTheBar) {
  auto* ws = window_with("ab ab cd\n");
  ws->find_bar_steps().replace_all_matches();  // the bar is closed: nothing
  ws->find_bar_steps().open(true);
  ws->popovers_record().find_bar->find_field->field().set_text("ab");
  settle();
  ws->popovers_record().find_bar->replace_field->field().set_text("xy");
  ASSERT_TRUE(test::click_element(ws->window_handle(), "replace-all"));
  settle();
  ws->popovers_record().find_bar->find_field->field().set_text("xy");
  settle();
  EXPECT_EQ(host_of(ws)->find_state().match_count, 2u);
  ws->popovers_record().find_bar->find_field->field().set_text("ab");
  settle();
  EXPECT_EQ(host_of(ws)->find_state().match_count, 0u);
}

// A save asked while a replace-all runs writes the replaced text, once the replacement is on
// screen.
TEST_F(FindBarTest, ASaveDuringReplaceAllWaitsForItAndWritesTheReplacedText) {
  std::string text, expected;
  for (int i = 0; i < 60000; ++i) {
    text += "cat " + std::to_string(i) + " sat\n";
    expected += "dog " + std::to_string(i) + " sat\n";
  }
  auto* ws = window_with(text);
  auto* host = host_of(ws);
  const fs::path path = *host->status().path;
  ws->find_bar_steps().open(true);
  ws->popovers_record().find_bar->find_field->field().set_text("cat");
  settle();
  ws->popovers_record().find_bar->replace_field->field().set_text("dog");
  ws->find_bar_steps().replace_all_matches();
  ASSERT_TRUE(host->session().replacing_all);
  bool ended = false;
  QObject::connect(host, &host::DocumentHost::host_event, [&](const host::HostEvent& e) {
    if (!std::holds_alternative<host::hev::StatusSynced>(e) || ended) return;
    if (!host->session().replacing_all) ended = true;
  });
  ws->save_active_document(host, false);
  for (int i = 0; i < 300 && (host->status().dirty || test::read_file(path) == text); ++i) advance(100);
  EXPECT_TRUE(ended);
  EXPECT_FALSE(host->session().replacing_all);
  EXPECT_EQ(test::read_file(path), expected);
  EXPECT_FALSE(host->status().dirty);
  EXPECT_TRUE(ws->dialogs_record().queued_saves.empty());
}

// A long replace-all says how far it is in the bar's result while it runs (its work on real
// worker threads here, so that the reports reach the window before it ends).
TEST_F(FindBarTest, ALongReplaceAllShowsItsProgressInTheBar) {
  std::string text;
  for (int i = 0; i < 60000; ++i) text += "cat " + std::to_string(i) + " sat\n";
  auto* ws = window_with(text);
  auto* host = host_of(ws);
  ws->find_bar_steps().open(true);
  ws->popovers_record().find_bar->find_field->field().set_text("cat");
  settle();
  ws->popovers_record().find_bar->replace_field->field().set_text("dog");
  const std::string template_text(i18n::app_text("zh-CN", "host.replacing"));
  const std::string progress = template_text.substr(0, template_text.find('{'));
  framework::ThreadPoolExecutor pool(2, "replace-test");
  framework::App::get().set_blocking(&pool);
  std::vector<std::string> shown;
  ws->find_bar_steps().replace_all_matches();
  for (int i = 0; i < 20000 && host->session().replacing_all; ++i) {
    test::process_events();
    foreground().run_until_idle();
    if (auto r = ws->find_bar_steps().result_text(); r && r->starts_with(progress) && (shown.empty() || shown.back() != *r))
      shown.push_back(*r);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  framework::App::get().set_blocking(&blocking());
  settle();
  EXPECT_FALSE(host->session().replacing_all);
  ASSERT_FALSE(shown.empty());
  EXPECT_NE(shown.front().find('%'), std::string::npos) << shown.front();
  // Once it ended the bar counts again.
  EXPECT_FALSE(ws->find_bar_steps().result_text().value_or("").starts_with(progress));
}

TEST_F(FindBarTest, ThePanelFloatsAtItsPlaceOverTheDocumentArea) {
  struct Case {
    int window_width;
  } cases[] = {{1300}, {640}, {1300}};  // the open panel follows the area's size
  auto* ws = window_with("ab\n");
  ws->find_bar_steps().open(false);
  for (const auto& c : cases) {
    ws->window_handle()->resize(c.window_width, 700);
    test::process_events();
    auto* area = qobject_cast<QWidget*>(framework::find_element(ws, "document-area").object);
    ASSERT_NE(area, nullptr);
    const auto place = editor_popovers::find_bar_placement(area->width());
    const QRect g = panel_of(ws)->geometry();
    EXPECT_EQ(panel_of(ws)->parentWidget(), area);
    EXPECT_EQ(g.top(), 10);
    EXPECT_EQ(g.width(), place.width) << c.window_width;
    EXPECT_EQ(area->width() - g.right() - 1, place.right) << c.window_width;
  }
}

// The views that show the document's start: in split mode both panes do.
std::vector<editor_view::KovaMark*> views_at_start(host::DocumentHost& host) {
  std::vector<editor_view::KovaMark*> out;
  host::for_each_view(host.session(), [&](host::HostedView& v) {
    auto* view = dynamic_cast<editor_view::KovaMark*>(&v);
    const auto& model = v.projection().window_model;
    if (view && model && model->identity.window_start == 0) out.push_back(view);
  });
  return out;
}

// Pixels of `color` laid over `under` (as the view paints a translucent fill), within a step.
int pixels_of(const QImage& image, const QColor& color, const QColor& under) {
  const double a = color.alphaF();
  auto mix = [&](int c, int u) { return static_cast<int>(std::lround(c * a + u * (1 - a))); };
  const QColor want(mix(color.red(), under.red()), mix(color.green(), under.green()), mix(color.blue(), under.blue()));
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - want.red()) <= 2 && std::abs(c.green() - want.green()) <= 2 &&
          std::abs(c.blue() - want.blue()) <= 2)
        ++n;
    }
  }
  return n;
}

// A match in a link's hidden address is marked on the link's text: the count and the marks
// agree in the rendered view; the source view marks the address itself.
TEST_F(FindBarTest, AMatchInAHiddenLinkAddressIsMarkedOnTheLink) {
  using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;
  auto* ws = window_with("See [example](https://example.com/x) and example here.\n");
  ws->window_handle()->resize(1100, 600);
  ws->find_bar_steps().open(false);
  ws->popovers_record().find_bar->find_field->field().set_text("example");
  settle();
  advance(300);
  EXPECT_EQ(ws->find_bar_steps().result_text(), "0/3");
  EXPECT_EQ(view_of(ws)->window_find_marks().ranges, (Ranges{{5, 12}, {5, 12}, {41, 48}}));
  ws->editor_modes().set_editor_mode(1);
  settle();
  advance(300);
  for (auto* view : views_at_start(*host_of(ws)))
    EXPECT_EQ(view->window_find_marks().ranges, (Ranges{{5, 12}, {22, 29}, {41, 48}}));
}

TEST_F(FindBarTest, MatchesAreHighlightedAsTheQueryIsTypedInEveryMode) {
  using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;
  auto* ws = window_with("alpha beta gamma beta\n\nbeta again\n");
  ws->window_handle()->resize(1100, 600);
  ws->find_bar_steps().open(false);
  auto& field = ws->popovers_record().find_bar->find_field->field();
  field.set_text("bet");
  settle();
  field.set_text("beta");
  settle();
  // Typed, not stepped: every match is drawn and none is current yet.
  EXPECT_EQ(ws->find_bar_steps().result_text(), "0/3");
  for (uint8_t mode : {uint8_t{1}, uint8_t{2}, uint8_t{0}}) {
    ws->editor_modes().set_editor_mode(mode);
    settle();
    advance(300);
    const auto views = views_at_start(*host_of(ws));
    ASSERT_EQ(views.size(), mode == 2 ? 2u : 1u) << int(mode);
    for (auto* view : views) {
      const auto marks = view->window_find_marks();
      EXPECT_EQ(marks.ranges, (Ranges{{6, 10}, {17, 21}, {23, 27}})) << int(mode);
      EXPECT_FALSE(marks.current) << int(mode);
    }
  }
  // The matches are on screen in the match colour; stepping makes one current, drawn apart.
  auto* view = view_of(ws);
  const paint::Palette palette = paint::Palette::from_theme(theme::current());
  const QColor background = color::to_qcolor(theme::current().document_background);
  test::process_events();
  const int before = pixels_of(view->grab().toImage(), palette.find_match, background);
  EXPECT_GT(before, 100);
  ws->find_bar_steps().find_next(true);
  settle();
  EXPECT_EQ(view->window_find_marks().current, 0u);
  test::process_events();
  const QImage stepped = view->grab().toImage();
  const int after = pixels_of(stepped, palette.find_match, background);
  EXPECT_GT(after, 0);
  EXPECT_LT(after, before);
  QColor edge = palette.find_current;
  edge.setAlphaF(1.0);
  EXPECT_GT(pixels_of(stepped, edge, background), 10);
  // A query without matches, then closing, leaves nothing drawn.
  field.set_text("zzz");
  settle();
  EXPECT_TRUE(view->window_find_marks().ranges.empty());
  field.set_text("beta");
  settle();
  EXPECT_EQ(view->window_find_marks().ranges.size(), 3u);
  ws->find_bar_steps().close();
  settle();
  EXPECT_TRUE(view->window_find_marks().ranges.empty());
  test::process_events();
  EXPECT_EQ(pixels_of(view->grab().toImage(), palette.find_match, background), 0);
}

TEST_F(FindBarTest, TheDocumentsStartBelowTheOpenBar) {
  auto* ws = window_with("# First heading\n\ntext\n");
  ws->window_handle()->resize(1300, 700);
  test::process_events();
  auto* area = qobject_cast<QStackedWidget*>(framework::find_element(ws, "document-area").object);
  ASSERT_NE(area, nullptr);
  const int top_before = area->currentWidget()->geometry().top();
  for (bool replace : {false, true}) {
    ws->find_bar_steps().open(replace);
    settle();
    test::process_events();
    const QRect panel = panel_of(ws)->geometry();
    const QRect page = area->currentWidget()->geometry();
    EXPECT_GT(page.top(), panel.bottom()) << replace;
    EXPECT_EQ(page.bottom(), area->rect().bottom()) << replace;
  }
  ws->find_bar_steps().close();
  settle();
  test::process_events();
  EXPECT_EQ(area->currentWidget()->geometry().top(), top_before);
}

// Screenshots of the panel in find and replace form, in Chinese and English; written where
// KOVA_TEST_SHOTS points.
TEST_F(FindBarTest, PanelScreenshots) {
  const char* shots = std::getenv("KOVA_TEST_SHOTS");
  auto* ws = window_with("alpha beta gamma beta\n");
  ws->window_handle()->resize(1100, 500);
  for (const char* language : {"zh-CN", "en-US"}) {
    for (bool replace : {false, true}) {
      i18n::set_interface_language(language);
      select(ws, 6, 10);
      ws->find_bar_steps().open(replace);
      settle();
      test::process_events();
      auto* panel = panel_of(ws);
      EXPECT_EQ(panel->find_field->field().placeholder(),
                i18n::toolbar_text(language, "find"));
      EXPECT_EQ(panel->backwards->text().toStdString(),
                "\xe2\x98\x90 " + std::string(i18n::toolbar_text(language, "reverse")));
      const std::string name = std::string("find-bar-") + language + (replace ? "-replace" : "-find");
      const fs::path png = shots ? fs::path(shots) / (name + ".png") : dir_.path() / (name + ".png");
      EXPECT_TRUE(test::grab_png(panel, png));
      if (shots) {
        EXPECT_TRUE(test::grab_png(ws->window_handle(), fs::path(shots) / (name + "-window.png")));
      }
      ws->find_bar_steps().close();
      settle();
    }
  }
}

}  // namespace

namespace {

TEST_F(FindBarTest, EnterInTheReplaceFieldSearchesAndReplacesNothing) {
  auto* ws = window_with("ab cd ab\n");
  ws->find_bar_steps().open(true);
  ws->popovers_record().find_bar->find_field->field().set_text("ab");
  settle();
  advance(100);
  ASSERT_EQ(host_of(ws)->find_state().match_count, 2u);
  // Typing in the replace field does not search; Enter there does, and writes nothing.
  ws->popovers_record().find_bar->replace_field->field().set_text("xyz");
  settle();
  for (const char* keys : {"enter", "shift-enter"}) {
    test::press(ws->popovers_record().find_bar->replace_field, keys);
    settle();
    advance(100);
    EXPECT_EQ(host_of(ws)->find_state().match_count, 2u) << keys;
    EXPECT_FALSE(host_of(ws)->status().dirty) << keys;
  }
  ws->popovers_record().find_bar->find_field->field().set_text("xyz");
  settle();
  advance(100);
  EXPECT_EQ(host_of(ws)->find_state().match_count, 0u);
}

}  // namespace

namespace {

TEST_F(FindBarTest, LockingLeavesTheBarFindOnlyAndUnlockingLeavesItAsItIs) {
  auto* ws = window_with("ab\n");
  ws->find_bar_steps().open(true);
  settle();
  ASSERT_TRUE(ws->popovers_record().find_bar && ws->popovers_record().find_bar->replace_shown);
  ws->toggle_edit_lock();
  settle();
  ASSERT_TRUE(host_of(ws)->status().read_only);
  ASSERT_TRUE(ws->popovers_record().find_bar);
  EXPECT_FALSE(ws->popovers_record().find_bar->replace_shown);
  EXPECT_FALSE(panel_of(ws)->replace_row->isVisible());
  ws->toggle_edit_lock();
  settle();
  EXPECT_FALSE(host_of(ws)->status().read_only);
  ASSERT_TRUE(ws->popovers_record().find_bar);
  EXPECT_FALSE(ws->popovers_record().find_bar->replace_shown);
  // On the home screen the toggle does nothing.
  ws->find_bar_steps().close();
  ws->show_home();
  settle();
  ws->toggle_edit_lock();
  settle();
  EXPECT_FALSE(ws->tabs_record().tabs[0].host->status().read_only);
}

}  // namespace

// Enter on a query still being searched takes its first match when the answer comes, only
// while the bar is still open on that query; an answer that comes after the bar closed or
// the query changed never moves the caret.
TEST_F(FindBarTest, ALateAnswerMovesTheCaretOnlyForTheQueryStillAsked) {
  const std::string text = "alpha beta gamma\n\nsecond mediaLib line\n\nthird mediaLib\n";
  const uint64_t first = text.find("mediaLib");
  struct Case {
    const char* name;
    std::function<void(Workspace*)> after_enter;
    bool moves;
  } cases[] = {
      {"the answer comes with the bar open", [](Workspace*) {}, true},
      {"Escape before the answer", [](Workspace* ws) { test::press(ws->popovers_record().find_bar->find_field, "escape"); },
       false},
      {"the query changed before the answer",
       [](Workspace* ws) { ws->popovers_record().find_bar->find_field->field().set_text("gamma"); }, false},
  };
  for (const auto& c : cases) {
    auto* ws = window_with(text);
    select(ws, 2, 2);
    ws->find_bar_steps().open(false);
    ws->popovers_record().find_bar->find_field->field().set_text("mediaLib");
    ASSERT_TRUE(host_of(ws)->find_state().find_running) << c.name;
    test::press(ws->popovers_record().find_bar->find_field, "enter");
    c.after_enter(ws);
    settle();
    advance(300);
    const host::Selection sel = host_of(ws)->primary_selection();
    if (c.moves) {
      EXPECT_EQ(ws->find_bar_steps().result_text(), "1/2") << c.name;
      EXPECT_EQ(sel.anchor, first) << c.name;
      EXPECT_EQ(sel.head, first + 8) << c.name;
    } else {
      EXPECT_EQ(sel.anchor, 2u) << c.name;
      EXPECT_EQ(sel.head, 2u) << c.name;
      if (ws->popovers_record().find_bar) EXPECT_NE(ws->find_bar_steps().result_text(), "1/2") << c.name;
    }
  }
}

// The window a step asked for comes after the bar closed: the caret stays where it was.
TEST_F(FindBarTest, AStepsWindowThatComesAfterTheBarClosedLeavesTheCaret) {
  auto* ws = window_with(far_match_text());
  ASSERT_NO_FATAL_FAILURE(step_to_far_match(ws));
  test::press(ws->popovers_record().find_bar->find_field, "escape");
  settle();
  advance(300);
  EXPECT_FALSE(ws->popovers_record().find_bar);
  EXPECT_EQ(host_of(ws)->primary_selection().anchor, 2u);
  EXPECT_EQ(host_of(ws)->primary_selection().head, 2u);
}

// Escape comes while the window a step asked for is on its way, and a letter right after it:
// the window is dropped and the letter lands at the caret the document kept.
TEST_F(FindBarTest, ALetterTypedWhileAStepsWindowIsDroppedLandsAtTheCaret) {
  const std::string text = far_match_text();
  auto* ws = window_with(text);
  ASSERT_NO_FATAL_FAILURE(step_to_far_match(ws));
  test::press(ws->popovers_record().find_bar->find_field, "escape");
  ASSERT_FALSE(ws->popovers_record().find_bar);
  test::type_text(view_of(ws), "Q");
  settle();
  advance(300);
  auto* host = host_of(ws);
  auto window = session_calls::window_query(host->session().context, host->revision(), 0, host->status().length);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->text, "alQ" + text.substr(2));
  EXPECT_EQ(host->primary_selection().head, 3u);
}

// The fields are the bar's tab stops: Tab goes from the find field to the replace field and
// back, never to a button; Escape from either field closes the bar and the next letters are
// the document's.
TEST_F(FindBarTest, TabGoesBetweenTheFieldsAndEscapeGivesTheEditorTheKeys) {
  auto* ws = window_with("an experimental build\n");
  select(ws, 0, 0);
  ws->window_handle()->show();
  ws->window_handle()->activateWindow();
  test::process_events();
  ws->find_bar_steps().open(true);
  settle();
  auto* find = ws->popovers_record().find_bar->find_field;
  auto* replace = ws->popovers_record().find_bar->replace_field;
  ASSERT_TRUE(find->hasFocus());
  test::type_text(find, "experimental");
  settle();
  test::press(find, "tab");
  EXPECT_TRUE(replace->hasFocus());
  test::type_text(QApplication::focusWidget(), "trial");
  EXPECT_EQ(replace->field().text(), "trial");
  EXPECT_EQ(find->field().text(), "experimental");
  test::press(QApplication::focusWidget(), "shift-tab");
  EXPECT_TRUE(find->hasFocus());
  test::press(QApplication::focusWidget(), "tab");
  EXPECT_TRUE(replace->hasFocus());
  // No button of the bar takes the keyboard, by Tab or by a click.
  ASSERT_TRUE(test::click_element(ws->window_handle(), "case"));
  EXPECT_TRUE(replace->hasFocus());
  test::press(QApplication::focusWidget(), "escape");
  settle();
  EXPECT_FALSE(ws->popovers_record().find_bar);
  EXPECT_EQ(ws->window_handle()->focusWidget(), static_cast<QWidget*>(view_of(ws)));
  test::type_text(ws->window_handle()->focusWidget(), "R");
  settle();
  advance(300);
  EXPECT_EQ(host_of(ws)->primary_selection().head, 1u);
}

// The field with the keyboard draws the accent ring around it; the other field none.
TEST_F(FindBarTest, TheFieldWithTheKeyboardDrawsTheRing) {
  auto* ws = window_with("an experimental build\n");
  ws->window_handle()->show();
  ws->window_handle()->activateWindow();
  test::process_events();
  ws->find_bar_steps().open(true);
  settle();
  auto* panel = panel_of(ws);
  auto* find = ws->popovers_record().find_bar->find_field;
  auto* replace = ws->popovers_record().find_bar->replace_field;
  const QColor accent = color::to_qcolor(theme::current().accent);
  // Accent pixels in the 2 px band just outside a field, on the panel.
  auto ring_pixels = [&](QWidget* field) {
    test::process_events();
    const QImage image = panel->grab().toImage();
    const QRect inner(field->mapTo(panel, QPoint(0, 0)), field->size());
    const QRect outer = inner.adjusted(-2, -2, 2, 2);
    int n = 0;
    for (int y = outer.top(); y <= outer.bottom(); ++y)
      for (int x = outer.left(); x <= outer.right(); ++x) {
        if (inner.contains(x, y) || !image.rect().contains(x, y)) continue;
        const QColor c = image.pixelColor(x, y);
        if (std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
                std::abs(c.blue() - accent.blue()) < 60)
          ++n;
      }
    return n;
  };
  ASSERT_TRUE(find->hasFocus());
  EXPECT_GT(ring_pixels(find), 2 * find->width());
  EXPECT_EQ(ring_pixels(replace), 0);
  test::press(find, "tab");
  ASSERT_TRUE(replace->hasFocus());
  EXPECT_GT(ring_pixels(replace), 2 * replace->width());
  EXPECT_EQ(ring_pixels(find), 0);
}

// Without the replace row Tab keeps the keyboard in the find field.
TEST_F(FindBarTest, TabWithoutTheReplaceRowStaysInTheFindField) {
  auto* ws = window_with("text\n");
  ws->window_handle()->show();
  test::process_events();
  ws->find_bar_steps().open(false);
  settle();
  auto* find = ws->popovers_record().find_bar->find_field;
  ASSERT_TRUE(find->hasFocus());
  test::press(find, "tab");
  EXPECT_TRUE(find->hasFocus());
  test::press(find, "shift-tab");
  EXPECT_TRUE(find->hasFocus());
}

namespace {

// The buttons are no tab stops, so the replace field carries their keys: Ctrl+Enter replaces
// the current match, Ctrl+Alt+Enter every match; the keyboard stays in the field.
TEST_F(FindBarTest, TheReplaceFieldsKeysReplaceTheCurrentOrEveryMatch) {
  auto* ws = window_with("ab cd ab ab\n");
  ws->window_handle()->show();
  ws->window_handle()->activateWindow();
  test::process_events();
  ws->find_bar_steps().open(true);
  settle();
  auto* find = ws->popovers_record().find_bar->find_field;
  auto* replace = ws->popovers_record().find_bar->replace_field;
  test::type_text(find, "ab");
  settle();
  advance(100);
  ASSERT_EQ(host_of(ws)->find_state().match_count, 3u);
  test::press(find, "enter");  // the first match becomes the current one
  settle();
  advance(100);
  test::press(find, "tab");
  ASSERT_TRUE(replace->hasFocus());
  test::type_text(replace, "xy");
  auto text = [&] {
    auto* host = host_of(ws);
    auto window = session_calls::window_query(host->session().context, host->revision(), 0, host->status().length);
    return window ? window->text : std::string("(no window)");
  };
  test::press(replace, "ctrl-enter");
  settle();
  advance(300);
  EXPECT_EQ(text(), "xy cd ab ab\n");
  EXPECT_TRUE(replace->hasFocus());
  test::press(replace, "ctrl-alt-enter");
  settle();
  advance(300);
  settle();
  EXPECT_EQ(text(), "xy cd xy xy\n");
  EXPECT_TRUE(replace->hasFocus());
  EXPECT_EQ(replace->field().text(), "xy");
}

}  // namespace

namespace {

// Making a match current selects it where the document stands when it is in view: the text
// does not move under the reader. A match below the pane, in the window the view holds or
// beyond it, is still brought into view.
TEST_F(FindBarTest, AMatchInViewBecomesCurrentWithoutMovingTheText) {
  std::string text = "# Notes\n\nOpening paragraph of the notes.\n\n";
  for (int i = 0; i < 3; ++i) text += "Line " + std::to_string(i) + " of the first part.\n\n";
  text += "A near marker here.\n\n";
  for (int i = 0; i < 120; ++i) {
    text += "Filler paragraph number " + std::to_string(i) + ".\n\n";
    if (i == 30) text += "A middle marker here.\n\n";
  }
  text += "A far marker there.\n";
  struct Case {
    const char* query;
    bool in_view;
  } cases[] = {{"near marker", true}, {"middle marker", false}, {"far marker", false}};
  for (const auto& c : cases) {
    auto* ws = window_with(text);
    ws->window_handle()->resize(1000, 700);
    ws->window_handle()->show();
    test::process_events();
    settle();
    advance(300);
    auto* view = view_of(ws);
    // The pane's scroll area: what of the document the window shows.
    QWidget* pane = view;
    while (pane && !pane->objectName().startsWith("document-pane-")) pane = pane->parentWidget();
    ASSERT_TRUE(pane) << c.query;
    const uint64_t at = text.find(c.query);
    // The match's top in window coordinates, and whether the pane shows it.
    auto match_top = [&]() -> std::optional<int> {
      test::process_events();
      const auto box = view->caret_rect_at(at);
      if (!box) return std::nullopt;
      return view->mapTo(ws->window_handle(), QPoint(int(box->x), int(box->y))).y();
    };
    auto shown = [&](std::optional<int> top) {
      const QRect visible(pane->mapTo(ws->window_handle(), QPoint(0, 0)), pane->size());
      return top && *top >= visible.top() && *top < visible.bottom();
    };
    ws->find_bar_steps().open(true);
    settle();
    advance(100);
    test::type_text(ws->popovers_record().find_bar->find_field, c.query);
    settle();
    advance(100);
    ASSERT_EQ(ws->find_bar_steps().result_text(), "0/1") << c.query;
    const std::optional<int> before = match_top();
    ASSERT_EQ(shown(before), c.in_view) << c.query;
    // The first Ctrl+Enter only makes the match current.
    test::press(ws->popovers_record().find_bar->find_field, "tab");
    test::press(ws->popovers_record().find_bar->replace_field, "ctrl-enter");
    settle();
    advance(300);
    EXPECT_EQ(ws->find_bar_steps().result_text(), "1/1") << c.query;
    EXPECT_EQ(host_of(ws)->primary_selection().anchor, at) << c.query;
    EXPECT_EQ(host_of(ws)->primary_selection().head, at + std::string(c.query).size()) << c.query;
    EXPECT_FALSE(host_of(ws)->status().dirty) << c.query;
    const std::optional<int> after = match_top();
    EXPECT_TRUE(shown(after)) << c.query << " at " << after.value_or(-1);
    if (c.in_view) EXPECT_EQ(after, before) << c.query;
  }
}

}  // namespace
