// The status cluster's triggers and popups in a real window (zoom keys and slider, the statistic
// choice, lint issues, the closing rules).
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QThread>

#include <fstream>
#include <sstream>

#include "components/tooltip.h"
#include "document_host/document_host.h"
#include "drivers.h"
#include "editing/key_bindings.h"
#include "shortcuts/shortcut_registry.h"
#include "editor_view/kova_mark.h"
#include "markdown_lint/lint_report.h"
#include "framework/app.h"
#include "framework/element.h"
#include "framework/surface.h"
#include "i18n/interface_texts.h"
#include "temp_dir.h"
#include "workspace/workspace.h"
#include "workspace_fixture.h"
#include "workspace_panels/status_bar.h"

using namespace kova;
using workspace::Workspace;
namespace status = workspace_panels::status;

namespace {

class StatusBarWindow : public test::WorkspaceFixture {
 protected:
  void SetUp() override {
    WorkspaceFixture::SetUp();
    framework::App::get().start();
    i18n::set_interface_language("zh-CN");
  }
  void TearDown() override {
    i18n::set_interface_language("zh-CN");
    WorkspaceFixture::TearDown();
  }
  // Settings read from a document set the interface language ("system"); the tests read zh-CN.
  void settings_with(const nlohmann::ordered_json& values, const char* language = "zh-CN") {
    use_settings(values);
    i18n::set_interface_language(language);
  }
  Workspace* window_with(std::vector<std::string> texts) {
    std::vector<std::filesystem::path> paths;
    for (const auto& t : texts) paths.push_back(dir_.write("doc" + std::to_string(++files_) + ".md", t));
    auto* ws = open(paths);
    advance(2000);
    return ws;
  }
  void advance(int64_t ms) {
    for (int64_t done = 0; done < ms; done += 100) {
      foreground().advance(framework::Millis(std::min<int64_t>(100, ms - done)));
      settle();
    }
  }
  QWidget* win(Workspace* ws) { return ws->window(); }
  QString trigger_text(Workspace* ws, size_t kind) {
    auto found = framework::find_element(win(ws), "status-trigger", kind);
    auto* w = found ? qobject_cast<QWidget*>(found.object) : nullptr;
    return w && w->isVisible() ? w->accessibleDescription() : QString("(hidden)");
  }
  QWidget* trigger(Workspace* ws, size_t kind) {
    return qobject_cast<QWidget*>(framework::find_element(win(ws), "status-trigger", kind).object);
  }
  QString box_text(Workspace* ws, const std::string& id, size_t index = 0) {
    auto found = framework::find_element(win(ws), id, index);
    return found && found.hit_box ? found.hit_box->text : QString("(none)");
  }
  std::string config_text() {
    auto path = settings::config_path();
    if (!path) return {};
    std::ifstream in(*path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  Settings& app_settings() { return *framework::App::get().try_global<Settings>(); }
  host::DocumentHost* host_of(Workspace* ws) { return ws->tabs_record().tabs.at(0).host.get(); }
  // Waits (on the real background pool) for the active document's lint report.
  std::shared_ptr<const markdown_lint::LintReport> wait_for_report(Workspace* ws) {
    for (int i = 0; i < 300; ++i) {
      const auto& lint = host_of(ws)->lint_state();
      if (lint.lint_report && !lint.lint_running) return lint.lint_report;
      QThread::msleep(10);
      advance(100);
    }
    return nullptr;
  }
  QString popup_text(Workspace* ws, const std::string& id) {
    auto* w = qobject_cast<QWidget*>(framework::find_element(win(ws), id).object);
    return w ? w->accessibleDescription() : QString("(none)");
  }

  test::TempDir dir_{"kova-status"};
  int files_ = 0;
};

TEST_F(StatusBarWindow, ZoomRequestsAreClamped) {
  settings_with({});
  auto* ws = window_with({"# a\n"});
  struct Case {
    int request;
    int stored;
  } cases[] = {{75, 80}, {200, 160}, {165, 160}, {80, 80}, {115, 115}};
  for (const auto& c : cases) {
    ws->set_zoom_percent(c.request, true);
    EXPECT_EQ(ws->zoom_percent(), c.stored) << c.request;
  }
  // A value written elsewhere shows as it is; the next step comes back into range.
  app_settings().set_value("zoomPercent", Json(190), false);
  advance(100);
  EXPECT_EQ(trigger_text(ws, 0), "190%");
  ws->set_zoom_percent(ws->zoom_percent() + 5, true);
  EXPECT_EQ(ws->zoom_percent(), 160);
}

TEST_F(StatusBarWindow, ZoomPopupKeysAndSetting) {
  settings_with({});
  auto* ws = window_with({"# a\n\ntext\n"});
  ASSERT_TRUE(test::click_element(win(ws), "status-trigger", 0));
  advance(200);
  ASSERT_EQ(ws->panels_record().status_bar.popup, 0);
  test::press(win(ws), "up up");
  advance(100);
  EXPECT_EQ(ws->zoom_percent(), 110);
  EXPECT_EQ(trigger_text(ws, 0), "110%");
  EXPECT_NE(config_text().find("zoomPercent"), std::string::npos);
  struct Case {
    const char* key;
    int zoom;
  } cases[] = {{"home", 80}, {"left", 80}, {"end", 160}, {"right", 160}, {"down", 155}};
  for (const auto& c : cases) {
    test::press(win(ws), c.key);
    advance(100);
    EXPECT_EQ(ws->zoom_percent(), c.zoom) << c.key;
  }
  // The step buttons are disabled at the ends.
  test::press(win(ws), "end");
  advance(100);
  ASSERT_TRUE(test::click_element(win(ws), "status-zoom-in"));
  EXPECT_EQ(ws->zoom_percent(), 160);
  test::press(win(ws), "home");
  advance(100);
  ASSERT_TRUE(test::click_element(win(ws), "status-zoom-out"));
  EXPECT_EQ(ws->zoom_percent(), 80);
  ASSERT_TRUE(test::click_element(win(ws), "status-zoom-reset"));
  EXPECT_EQ(ws->zoom_percent(), 100);
  // Opened by a click, Escape closes it and gives the document the keyboard: the chip takes no
  // keys from a click.
  QWidget* document = ws->tabs_record().tabs.at(0).view.get();
  test::press(win(ws), "escape");
  advance(100);
  EXPECT_EQ(ws->panels_record().status_bar.popup, 255);
  EXPECT_EQ(QApplication::focusWidget(), document);
  // Opened from the keyboard, Escape closes onto the trigger; with nothing left to close, the
  // next gives the document the keyboard.
  trigger(ws, 0)->setFocus(Qt::TabFocusReason);
  test::press(win(ws), "space");
  advance(200);
  ASSERT_EQ(ws->panels_record().status_bar.popup, 0);
  test::press(win(ws), "escape");
  advance(100);
  EXPECT_EQ(ws->panels_record().status_bar.popup, 255);
  EXPECT_EQ(QApplication::focusWidget(), trigger(ws, 0));
  test::press(win(ws), "escape");
  advance(100);
  EXPECT_EQ(QApplication::focusWidget(), document);
}

TEST_F(StatusBarWindow, SliderDragWritesOnceOnRelease) {
  settings_with({});
  auto* ws = window_with({"# a\n"});
  ASSERT_TRUE(test::click_element(win(ws), "status-trigger", 0));
  advance(200);
  ws->status_bar_view().slide_zoom(0.25, true);
  advance(100);
  EXPECT_EQ(ws->zoom_percent(), 100);
  EXPECT_EQ(config_text().find("zoomPercent"), std::string::npos);
  // A press outside while dragging keeps the popup.
  auto* surface = qobject_cast<QWidget*>(framework::find_element(win(ws), "document-surface").object);
  ASSERT_TRUE(surface);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), surface->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(surface, &press);
  advance(100);
  EXPECT_EQ(ws->panels_record().status_bar.popup, 0);
  ws->status_bar_view().slide_zoom(0.5, true);
  // Closing mid-drag writes the zoom reached.
  ws->close_status_popups();
  advance(100);
  EXPECT_EQ(ws->zoom_percent(), 120);
  EXPECT_NE(config_text().find("120"), std::string::npos);
  // Without a drag, a press outside closes.
  ASSERT_TRUE(test::click_element(win(ws), "status-trigger", 0));
  advance(200);
  QApplication::sendEvent(surface, &press);
  advance(100);
  EXPECT_EQ(ws->panels_record().status_bar.popup, 255);
}

TEST_F(StatusBarWindow, StatisticChoiceFocusesItsTrigger) {
  settings_with({});
  auto* ws = window_with({"one two three\n"});
  ASSERT_TRUE(test::click_element(win(ws), "status-trigger", 1));
  advance(200);
  ASSERT_EQ(ws->panels_record().status_bar.popup, 1);
  ASSERT_TRUE(test::click_element(win(ws), "status-metric", 0));
  advance(100);
  EXPECT_EQ(app_settings().string_value("writingStatsMetric"), "lines");
  EXPECT_EQ(ws->panels_record().status_bar.popup, 255);
  EXPECT_EQ(QApplication::focusWidget(), trigger(ws, 1));
  // Up from the first row wraps to the last; Enter chooses it.
  ASSERT_TRUE(test::click_element(win(ws), "status-trigger", 1));
  advance(200);
  test::press(win(ws), "up");
  test::press(win(ws), "enter");
  advance(100);
  EXPECT_EQ(app_settings().string_value("writingStatsMetric"), "chars");
  // A click on the open popup's trigger closes it and leaves the focus there.
  ASSERT_TRUE(test::click_element(win(ws), "status-trigger", 1));
  advance(200);
  ASSERT_TRUE(test::click_element(win(ws), "status-trigger", 1));
  advance(100);
  EXPECT_EQ(ws->panels_record().status_bar.popup, 255);
  EXPECT_EQ(QApplication::focusWidget(), trigger(ws, 1));
}

TEST_F(StatusBarWindow, ClosingRules) {
  settings_with({});
  auto* ws = window_with({"a\n", "b\n"});
  ASSERT_EQ(ws->tabs_record().tabs.size(), 2u);
  // A language change closes the statistics popup.
  ASSERT_TRUE(test::click_element(win(ws), "status-trigger", 1));
  advance(200);
  i18n::set_interface_language("en-US");
  ws->redraw();
  advance(100);
  EXPECT_EQ(ws->panels_record().status_bar.popup, 255);
  // Hiding a trigger closes its popup.
  ASSERT_TRUE(test::click_element(win(ws), "status-trigger", 1));
  advance(200);
  app_settings().set_value("writingStatsVisible", Json(false), false);
  ws->redraw();
  advance(100);
  EXPECT_EQ(ws->panels_record().status_bar.popup, 255);
  EXPECT_EQ(trigger_text(ws, 1), "(hidden)");
  // Lint off hides its trigger even with the indicator on.
  app_settings().set_value("markdownLintIndicatorVisible", Json(true), false);
  app_settings().set_value("markdownLintEnabled", Json(false), false);
  ws->redraw();
  advance(100);
  EXPECT_EQ(trigger_text(ws, 2), "(hidden)");
}

TEST_F(StatusBarWindow, WithoutDocument) {
  settings_with({{"markdownLintEnabled", true}, {"markdownLintIndicatorVisible", true}, {"readingTimeVisible", true}});
  // The last tab closed: the window shows its empty state.
  auto* ws = window_with({"a\n"});
  ws->close_tab(0);
  advance(500);
  ASSERT_TRUE(ws->tabs_record().tabs.empty());
  ASSERT_FALSE(ws->tabs_record().home_shown);
  EXPECT_EQ(trigger_text(ws, 0), "100%");
  EXPECT_EQ(trigger_text(ws, 1), QString::fromUtf8("—词"));
  EXPECT_EQ(trigger_text(ws, 2), "Markdown 格式检查");
  ASSERT_TRUE(test::click_element(win(ws), "status-trigger", 1));
  advance(200);
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(box_text(ws, "status-metric", i).endsWith(QString::fromUtf8("—"))) << i;
}

TEST_F(StatusBarWindow, LintPopupListsAndOpensIssues) {
  settings_with({{"markdownLintEnabled", true}, {"markdownLintIndicatorVisible", true}, {"markdownLintRuleSet", "default"}});
  auto* ws = window_with({"# Title\n\n### Skipped\n\nsome text  \n\n##### Again\n"});
  auto report = wait_for_report(ws);
  ASSERT_TRUE(report);
  ASSERT_GE(report->issues.size(), 2u);
  EXPECT_EQ(trigger_text(ws, 2), QString::fromStdString("格式 · " + std::to_string(report->issue_count)));
  ASSERT_TRUE(test::click_element(win(ws), "status-trigger", 2));
  advance(200);
  ASSERT_EQ(ws->panels_record().status_bar.popup, 2);
  const QString text = popup_text(ws, "markdown-lint-popup");
  EXPECT_TRUE(text.contains("默认规则")) << text.toStdString();
  EXPECT_TRUE(text.contains("已检查 53/53 条规则")) << text.toStdString();
  EXPECT_TRUE(text.contains(QString::fromStdString("显示 " + std::to_string(report->issues.size()) + " 条，共 " +
                                                   std::to_string(report->issue_count) + " 条问题")));
  const auto& second = report->issues[1];
  const std::string id = status::lint_rule_id(second.rule);
  EXPECT_TRUE(box_text(ws, "markdown-lint-issue", 1).startsWith(QString::fromStdString(id + " · "))) << id;
  // A report that is not the host's current one is refused: the stale notice shows.
  ws->status_bar_view().open_lint_issue(std::make_shared<markdown_lint::LintReport>(*report), 1);
  advance(100);
  EXPECT_EQ(ws->panels_record().status_bar.popup, 2);
  EXPECT_TRUE(popup_text(ws, "markdown-lint-popup").contains("文档已变化或仍在输入"));
  // Check again clears it and runs the check anew.
  ASSERT_TRUE(test::click_element(win(ws), "markdown-lint-retry"));
  advance(100);
  EXPECT_FALSE(popup_text(ws, "markdown-lint-popup").contains("文档已变化或仍在输入"));
  report = wait_for_report(ws);
  ASSERT_TRUE(report);
  advance(100);
  // The current report's issue moves the caret there and closes the popup.
  ASSERT_TRUE(test::click_element(win(ws), "markdown-lint-issue", 1));
  advance(500);
  EXPECT_EQ(ws->panels_record().status_bar.popup, 255);
  const auto& p = ws->tabs_record().tabs.at(0).view->projection();
  EXPECT_GE(p.head, report->issues[1].start);
  EXPECT_LE(p.head, report->issues[1].end);
  // Escape closes the popup; opened by a click, the keyboard goes back to the document.
  ASSERT_TRUE(test::click_element(win(ws), "status-trigger", 2));
  advance(200);
  test::press(win(ws), "escape");
  advance(100);
  EXPECT_EQ(ws->panels_record().status_bar.popup, 255);
  EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(ws->tabs_record().tabs.at(0).view.get()));
}

TEST_F(StatusBarWindow, CleanAndRelaxedReports) {
  settings_with({{"markdownLintEnabled", true}, {"markdownLintIndicatorVisible", true}, {"markdownLintRuleSet", "relaxed"}},
                "en-US");
  auto* ws = window_with({"# Title\n\nSome text.\n"});
  ASSERT_TRUE(wait_for_report(ws));
  EXPECT_EQ(trigger_text(ws, 2), "Format · Checked");
  ASSERT_TRUE(test::click_element(win(ws), "status-trigger", 2));
  advance(200);
  const QString text = popup_text(ws, "markdown-lint-popup");
  for (const char* line : {"Relaxed rules", "38/38 rules checked", "No formatting issues found.", "Showing 0 of 0 issues"}) {
    EXPECT_TRUE(text.contains(line)) << line << " in " << text.toStdString();
  }
  EXPECT_TRUE(text.contains(QRegularExpression("Checked \\d+ seconds ago"))) << text.toStdString();
  EXPECT_FALSE(framework::find_element(win(ws), "markdown-lint-issue", 0));
}

TEST_F(StatusBarWindow, TabSwitchClosesTheStatisticsPopup) {
  settings_with({});
  auto* ws = window_with({"a\n", "b\n"});
  ASSERT_EQ(ws->tabs_record().tabs.size(), 2u);
  const size_t before = ws->tabs_record().active_tab;
  ASSERT_TRUE(test::click_element(win(ws), "status-trigger", 1));
  advance(200);
  ASSERT_EQ(ws->panels_record().status_bar.popup, 1);
  ASSERT_TRUE(test::click_element(win(ws), "tab", before == 0 ? 1 : 0));
  advance(300);
  ASSERT_NE(ws->tabs_record().active_tab, before);
  EXPECT_EQ(ws->panels_record().status_bar.popup, 255);
  // The popup held the focus: it lands in the newly active document's editor.
  auto* editor = ws->tabs_record().tabs.at(ws->tabs_record().active_tab).view.get();
  QWidget* focus = QApplication::focusWidget();
  EXPECT_TRUE(focus && (focus == editor || editor->isAncestorOf(focus) || focus->isAncestorOf(editor)))
      << (focus ? focus->objectName().toStdString() : "none");
}

TEST_F(StatusBarWindow, SelectionCountThenDocumentCount) {
  settings_with({});
  auto* ws = window_with({"one two three four five\n"});
  auto wait_for = [&](const QString& text) {
    for (int i = 0; i < 200 && trigger_text(ws, 1) != text; ++i) {
      QThread::msleep(10);
      advance(100);
    }
    return trigger_text(ws, 1);
  };
  EXPECT_EQ(wait_for(QString::fromUtf8("5词")), QString::fromUtf8("5词"));
  auto& p = ws->tabs_record().tabs.at(0).view->projection();
  p.anchor = 0;
  p.head = 7;  // "one two"
  host_of(ws)->refresh_writing_stats();
  EXPECT_EQ(wait_for(QString::fromUtf8("2词")), QString::fromUtf8("2词"));
  p.anchor = p.head = 0;
  host_of(ws)->refresh_writing_stats();
  EXPECT_EQ(wait_for(QString::fromUtf8("5词")), QString::fromUtf8("5词"));
}

// Tab and Shift+Tab move the keyboard through the popup's buttons, slider and rows, wrapping;
// Enter or Space on a focused button or row acts as its click.
TEST_F(StatusBarWindow, TabMovesThroughThePopupAndEnterActsOnTheFocusedElement) {
  settings_with({});
  auto* ws = window_with({"one two three\n"});
  struct Case {
    const char* name;
    int zoom;          // before the popup opens
    const char* keys;  // after it opened
    int after;         // the zoom then
  } cases[] = {
      {"the first tab: zoom out", 100, "tab enter", 95},
      {"the second: zoom in", 100, "tab tab space", 105},
      {"the slider takes its keys, not Enter", 100, "tab tab tab enter right", 105},
      {"the fourth: reset", 110, "tab tab tab tab enter", 100},
      {"tab wraps to zoom out", 110, "tab tab tab tab tab enter", 105},
      {"shift+tab from none: reset", 110, "shift-tab enter", 100},
      {"a disabled step is skipped", 80, "tab enter", 85},
  };
  for (const auto& c : cases) {
    ws->set_zoom_percent(c.zoom, false);
    ASSERT_TRUE(test::click_element(win(ws), "status-trigger", 0));
    advance(200);
    ASSERT_EQ(ws->panels_record().status_bar.popup, 0) << c.name;
    test::press(win(ws), c.keys);
    advance(100);
    EXPECT_EQ(ws->zoom_percent(), c.after) << c.name;
    ws->close_status_popups();
    advance(100);
  }
  // The statistics rows: the focused row's statistic is chosen, the focus back on the trigger.
  struct Row {
    const char* keys;
    const char* metric;
  } rows[] = {{"tab enter", "lines"}, {"tab tab tab space", "visibleChars"}, {"shift-tab enter", "chars"}};
  for (const auto& r : rows) {
    ASSERT_TRUE(test::click_element(win(ws), "status-trigger", 1));
    advance(200);
    test::press(win(ws), r.keys);
    advance(100);
    EXPECT_EQ(app_settings().string_value("writingStatsMetric"), r.metric) << r.keys;
    EXPECT_EQ(ws->panels_record().status_bar.popup, 255) << r.keys;
    EXPECT_EQ(QApplication::focusWidget(), trigger(ws, 1)) << r.keys;
  }
}

// Enter on the focused "Check again" runs it: the stale notice goes and the popup stays.
TEST_F(StatusBarWindow, EnterOnTheFocusedRetryChecksAgain) {
  settings_with({{"markdownLintEnabled", true}, {"markdownLintIndicatorVisible", true}, {"markdownLintRuleSet", "default"}});
  auto* ws = window_with({"# Title\n\nsome text  \n"});
  auto report = wait_for_report(ws);
  ASSERT_TRUE(report);
  ASSERT_TRUE(test::click_element(win(ws), "status-trigger", 2));
  advance(200);
  ws->status_bar_view().open_lint_issue(std::make_shared<markdown_lint::LintReport>(*report), 0);
  advance(100);
  ASSERT_TRUE(popup_text(ws, "markdown-lint-popup").contains("文档已变化或仍在输入"));
  test::press(win(ws), "tab enter");
  advance(100);
  EXPECT_EQ(ws->panels_record().status_bar.popup, 2);
  EXPECT_FALSE(popup_text(ws, "markdown-lint-popup").contains("文档已变化或仍在输入"));
}

// The triggers' tooltips open in the interface's tooltip view once the pointer rests there.
TEST_F(StatusBarWindow, TriggerTooltipsOpenInTheTooltipView) {
  settings_with({});
  auto* ws = window_with({"# a\n"});
  components::install_tooltip_view();
  QWidget* zoom = trigger(ws, 0);
  ASSERT_TRUE(zoom);
  ASSERT_TRUE(test::hover_element(win(ws), "status-trigger", 0));
  EXPECT_TRUE(zoom->toolTip().isEmpty());  // not the system's
  EXPECT_FALSE(framework::widget_tooltip_view(zoom));
  advance(framework::kTooltipRestDelay.count() + 100);
  auto* view = dynamic_cast<components::Tooltip*>(framework::widget_tooltip_view(zoom));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->text(), "缩放级别");
  test::leave(zoom);
  EXPECT_FALSE(framework::widget_tooltip_view(zoom));
  framework::set_tooltip_view_factory(nullptr);
}

// Zoom steps at the limits store the same value without laying the panes out again; a step
// that changes the zoom lays them out around their middle first.
TEST_F(StatusBarWindow, AStepAtTheLimitSkipsTheRelayout) {
  settings_with({});
  auto* ws = window_with({"# a\n\ntext\n"});
  struct Case {
    const char* name;
    int from, request, stored;
    bool relayout;
  } cases[] = {
      {"zoom in at 160", 160, 165, 160, false},
      {"zoom out at 80", 80, 75, 80, false},
      {"zoom in to 160", 155, 160, 160, true},
      {"zoom out to 80", 85, 80, 80, true},
  };
  for (const auto& c : cases) {
    ws->set_zoom_percent(c.from, false);
    advance(100);
    auto& pane = host_of(ws)->session().panes.at(0);
    pane.follow_caret = true;  // a re-layout anchors the pane and stops the following
    ws->set_zoom_percent(c.request, true);
    EXPECT_EQ(ws->zoom_percent(), c.stored) << c.name;
    EXPECT_EQ(!host_of(ws)->session().panes.at(0).follow_caret, c.relayout) << c.name;
  }
}

// A report holding fewer issues than it found lists those it holds and counts them all.
TEST_F(StatusBarWindow, AReportHoldingFewerIssuesThanItsTotalListsThoseItHolds) {
  settings_with({{"markdownLintEnabled", true}, {"markdownLintIndicatorVisible", true}, {"markdownLintRuleSet", "default"}},
                "en-US");
  std::string text = "# Title\n\n";
  for (int i = 0; i < 205; ++i) text += "line   \n\n";  // three trailing spaces
  auto* ws = window_with({text});
  auto report = wait_for_report(ws);
  ASSERT_TRUE(report);
  ASSERT_LT(report->issues.size(), report->issue_count);
  EXPECT_EQ(trigger_text(ws, 2), QString::fromStdString("Format · " + std::to_string(report->issue_count)));
  ASSERT_TRUE(test::click_element(win(ws), "status-trigger", 2));
  advance(200);
  const QString popup = popup_text(ws, "markdown-lint-popup");
  const QString showing = QString("Showing %1 of %2 issues").arg(report->issues.size()).arg(report->issue_count);
  EXPECT_TRUE(popup.contains(showing)) << popup.toStdString();
  EXPECT_TRUE(box_text(ws, "markdown-lint-issue", 0).startsWith("MD009")) << box_text(ws, "markdown-lint-issue", 0).toStdString();
}

// An open status popup stays above the floating outline card, frame after frame.
TEST_F(StatusBarWindow, APopupStaysAboveTheFloatingOutline) {
  settings_with({{"sidebarHidden", true}});
  auto* ws = window_with({"# a\n\n## b\n\n# c\n"});
  win(ws)->resize(1400, 900);  // room for the card beside the text column
  advance(500);
  ASSERT_TRUE(test::click_element(win(ws), "status-trigger", 0));
  advance(500);
  auto* card = qobject_cast<QWidget*>(framework::find_element(win(ws), "outline-card").object);
  auto* popup = qobject_cast<QWidget*>(framework::find_element(win(ws), "status-popup").object);
  ASSERT_TRUE(card && card->isVisible());
  ASSERT_TRUE(popup && popup->isVisible());
  ASSERT_EQ(card->parentWidget(), popup->parentWidget());
  const QObjectList& order = popup->parentWidget()->children();  // bottom to top
  EXPECT_GT(order.indexOf(popup), order.indexOf(card));
}

}  // namespace

namespace {

TEST_F(StatusBarWindow, TheEditLockButtonLocksAndUnlocksByClickAndKeys) {
  settings_with({}, "en-US");
  auto* ws = window_with({"# a\n\ntext\n"});
  auto lock_button = [&] {
    auto found = framework::find_element(win(ws), "status-edit-lock");
    return found ? qobject_cast<QWidget*>(found.object) : nullptr;
  };
  auto locked = [&] { return host_of(ws)->status().read_only || host_of(ws)->session().locked; };
  ASSERT_TRUE(lock_button());
  ASSERT_TRUE(lock_button()->isVisible());
  EXPECT_EQ(lock_button()->accessibleName(), "Lock editing (Ctrl+Shift+R)");
  ASSERT_TRUE(test::click_element(win(ws), "status-edit-lock"));
  advance(200);
  EXPECT_TRUE(locked());
  EXPECT_EQ(lock_button()->accessibleName(), "Document is read-only. Unlock editing (Ctrl+Shift+R)");
  // Enter and Space toggle too; a repeated key does nothing.
  lock_button()->setFocus();
  test::press(lock_button(), "enter");
  advance(200);
  EXPECT_FALSE(locked());
  QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
  QApplication::sendEvent(lock_button(), &repeated);
  advance(200);
  EXPECT_FALSE(locked());
  test::press(lock_button(), "space");
  advance(200);
  EXPECT_TRUE(locked());
}

TEST_F(StatusBarWindow, TheClusterHoldsOnlyWhatItsSettingsShow) {
  struct Case {
    bool lock, zoom, stats;
    bool cluster, button;
  } cases[] = {
      {false, false, false, false, false},
      {true, false, false, true, true},
      {false, true, false, true, false},
  };
  settings_with({{"markdownLintIndicatorVisible", false}});
  auto* ws = window_with({"text\n"});
  for (const auto& c : cases) {
    app_settings().set_value("editLockButtonVisible", Json(c.lock), false);
    app_settings().set_value("zoomControlVisible", Json(c.zoom), false);
    app_settings().set_value("writingStatsVisible", Json(c.stats), false);
    ws->redraw();
    advance(200);
    auto cluster = framework::find_element(win(ws), "status-cluster");
    auto* w = cluster ? qobject_cast<QWidget*>(cluster.object) : nullptr;
    EXPECT_EQ(w && w->isVisible(), c.cluster) << c.lock << c.zoom;
    auto button = framework::find_element(win(ws), "status-edit-lock");
    auto* b = button ? qobject_cast<QWidget*>(button.object) : nullptr;
    EXPECT_EQ(b && w && b->isVisibleTo(w), c.button) << c.lock << c.zoom;
  }
}

}  // namespace

// The triggers open their popup from the keyboard; the statistics rows wrap both ways; the zoom
// keys stop at the ends; a press outside a popup holding the focus hands it to the editor.
TEST_F(StatusBarWindow, TriggerKeysRowWrapAndOutsidePressFocus) {
  settings_with({{"markdownLintEnabled", true}, {"markdownLintIndicatorVisible", true}});
  auto* ws = window_with({"one two three\n"});
  struct Trigger {
    size_t kind;
    const char* key;
  } triggers[] = {{0, "up"}, {0, "down"}, {1, "enter"}, {1, "space"}, {2, "down"}, {2, "enter"}};
  for (const auto& t : triggers) {
    ws->close_status_popups();
    advance(100);
    ASSERT_TRUE(trigger(ws, t.kind));
    trigger(ws, t.kind)->setFocus();
    test::press(trigger(ws, t.kind), t.key);
    advance(200);
    EXPECT_EQ(ws->panels_record().status_bar.popup, t.kind) << t.kind << " " << t.key;
  }
  ws->close_status_popups();
  advance(100);
  // Statistics from the first row: Up gives the last, Down from the last gives the first.
  struct Row {
    const char* keys;
    const char* metric;
  } rows[] = {{"up enter", "chars"}, {"up down enter", "lines"}, {"down down down down down enter", "words"}, {"down down down enter", "chars"}};
  for (const auto& r : rows) {
    ws->status_bar_view().set_metric(0);  // the popup opens on the chosen statistic's row
    advance(100);
    ASSERT_TRUE(test::click_element(win(ws), "status-trigger", 1));
    advance(200);
    test::press(win(ws), r.keys);
    advance(100);
    EXPECT_EQ(app_settings().string_value("writingStatsMetric"), r.metric) << r.keys;
  }
  // Zoom: "up" at 160 stays, "down" at 80 stays.
  struct Zoom {
    int from;
    const char* key;
    int to;
  } zooms[] = {{160, "up", 160}, {160, "right", 160}, {80, "down", 80}, {80, "left", 80}, {115, "up", 120}};
  ASSERT_TRUE(test::click_element(win(ws), "status-trigger", 0));
  advance(200);
  for (const auto& z : zooms) {
    ws->set_zoom_percent(z.from, false);
    test::press(win(ws), z.key);
    advance(100);
    EXPECT_EQ(ws->zoom_percent(), z.to) << z.from << " " << z.key;
  }
  // A press on the text while the open popup holds the focus closes it, the editor takes the focus.
  ASSERT_EQ(ws->panels_record().status_bar.popup, 0);
  test::press(win(ws), "tab");  // the keyboard into the popup: its first button
  advance(100);
  ASSERT_TRUE(QApplication::focusWidget());
  ASSERT_EQ(QApplication::focusWidget()->objectName(), "status-popup");
  auto* surface = qobject_cast<QWidget*>(framework::find_element(win(ws), "document-surface").object);
  ASSERT_TRUE(surface);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), surface->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(surface, &press);
  advance(100);
  EXPECT_EQ(ws->panels_record().status_bar.popup, 255);
  EXPECT_TRUE(qobject_cast<editor_view::KovaMark*>(QApplication::focusWidget()));
}

namespace {

// A rule's title longer than the 420 px popup wraps whole: its row grows by the lines it takes
// instead of cutting the title with "…".
TEST_F(StatusBarWindow, ALongIssueTitleWrapsInItsRow) {
  i18n::set_interface_language("en-US");
  settings_with({{"markdownLintEnabled", true}, {"markdownLintIndicatorVisible", true}, {"markdownLintRuleSet", "default"}});
  auto* ws = window_with({"# Title\n\n### Skipped\n\ntab\there\n"});
  auto report = wait_for_report(ws);
  ASSERT_TRUE(report);
  ASSERT_TRUE(test::click_element(win(ws), "status-trigger", 2));
  advance(200);
  ASSERT_EQ(ws->panels_record().status_bar.popup, 2);
  std::optional<QRectF> long_row, short_row;
  std::string seen;
  for (size_t i = 0; i < report->issues.size(); ++i) {
    auto found = framework::find_element(win(ws), "markdown-lint-issue", i);
    if (!found || !found.hit_box) continue;
    const QString text = found.hit_box->text;
    if (text.startsWith("MD001")) long_row = found.hit_box->rect;
    if (text.startsWith("MD010")) short_row = found.hit_box->rect;
    seen += text.toStdString() + "\n";
  }
  ASSERT_TRUE(long_row && short_row) << seen;
  // One title line more than the one-line row of "Hard tabs".
  EXPECT_GE(long_row->height(), short_row->height() + 15) << long_row->height() << " " << short_row->height();
  i18n::set_interface_language("zh-CN");
}

}  // namespace

namespace {

// Opened by a click, a status popup leaves the keyboard in the document: the window's keys act
// as without it (Ctrl+S saves), and typed text closes the popup and goes in at the caret; a
// letter typed in a popup that holds the keyboard (after Tab) goes to the document too.
TEST_F(StatusBarWindow, APopupOpenedByAClickSwallowsNoKeys) {
  settings_with({});
  // The editor's and the window's keys as at launch; the keymap is put back after.
  const framework::Keymap saved_keys = framework::App::get().keymap();
  editing::set_user_shortcut_loader(
      [](framework::Keymap& k) { shortcuts::load_preferences(k, nlohmann::ordered_json::object()); });
  editing::register_builtin_key_bindings();
  for (size_t kind : {size_t{0}, size_t{1}}) {
    SCOPED_TRACE(kind);
    const auto path = dir_.write("typed" + std::to_string(kind) + ".md", "one two\n");
    auto* ws = open({path});
    advance(2000);
    auto* view = ws->tabs_record().tabs.at(0).view.get();
    view->setFocus();
    view->ensure_layout();
    advance(100);
    test::press(win(ws), "ctrl-end");
    test::press(win(ws), "p r e");
    advance(200);
    ASSERT_TRUE(test::click_element(win(ws), "status-trigger", kind));
    advance(200);
    ASSERT_EQ(ws->panels_record().status_bar.popup, kind);
    test::press(win(ws), "ctrl-s");
    advance(2000);
    EXPECT_EQ(test::read_file(path), "one twopre\n") << "Ctrl+S with the popup open";
    test::press(win(ws), "x q");
    advance(200);
    EXPECT_EQ(ws->panels_record().status_bar.popup, 255);
    test::press(win(ws), "ctrl-s");
    advance(2000);
    EXPECT_EQ(test::read_file(path), "one twoprexq\n");
    // Into the popup with Tab, then a letter: it closes the popup and goes in.
    ASSERT_TRUE(test::click_element(win(ws), "status-trigger", kind));
    advance(200);
    test::press(win(ws), "tab");
    advance(100);
    ASSERT_TRUE(QApplication::focusWidget());
    ASSERT_EQ(QApplication::focusWidget()->objectName(), "status-popup");
    test::press(win(ws), "z");
    advance(200);
    EXPECT_EQ(ws->panels_record().status_bar.popup, 255);
    EXPECT_TRUE(qobject_cast<editor_view::KovaMark*>(QApplication::focusWidget()));
    test::press(win(ws), "ctrl-s");
    advance(2000);
    EXPECT_EQ(test::read_file(path), "one twoprexqz\n");
  }
  editing::set_user_shortcut_loader(nullptr);
  framework::App::get().keymap() = saved_keys;
}

}  // namespace
