/*
 * Opens workspace windows without the manual executors of WorkspaceFixture and checks a new
 * window's placement, its removal from the window list on close, and its picture as a PNG. Each
 * test makes its windows through open_workspace and deletes those still left, because
 * framework::windows() is shared by the process and the close test expects exactly its own two.
 * Events are pumped by hand between the steps.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QThread>

#include "app/settings.h"
#include "framework/app.h"
#include "framework/element.h"
#include "framework/window.h"
#include "temp_dir.h"
#include "workspace/workspace.h"
#include "widget_grab.h"

using namespace kova;

namespace {

framework::Window* open_workspace(std::vector<std::filesystem::path> paths = {}) {
  return framework::open_window(framework::WindowOptions{}, [&](framework::Window& window) {
    return new workspace::Workspace(std::move(paths), window);
  });
}

TEST(WorkspaceWindow, OpensCentredWithTitleAndMinimum) {
  auto* w = open_workspace();
  test::process_events();
  EXPECT_EQ(w->windowTitle(), "Kova");
  EXPECT_EQ(w->size(), QSize(1280, 820));
  EXPECT_EQ(w->minimumSize(), QSize(640, 420));
  const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
  // A centre computed in whole pixels can fall on either side of the middle, so one pixel of
  // difference is allowed.
  EXPECT_LE(std::abs(w->geometry().center().x() - avail.center().x()), 1);
  EXPECT_LE(std::abs(w->geometry().center().y() - avail.center().y()), 1);

  auto found = framework::find_element(w, "workspace");
  ASSERT_TRUE(found);
  EXPECT_EQ(found.object, w->root_view());
  EXPECT_NE(w->root_as<workspace::Workspace>(), nullptr);
  delete w;
}

TEST(WorkspaceWindow, ClosedWindowLeavesTheList) {
  // The close button closes without the close-window question.
  framework::App::get().set_global<Settings>(Settings::from_document(nlohmann::ordered_json{
      {"app", {{"settings", {{"closeWindowBehavior", {{"value_json", "\"close-window\""}}}}}}}}));
  auto* a = open_workspace();
  auto* b = open_workspace();
  EXPECT_EQ(framework::windows().size(), 2u);
  a->close();  // deletes on close
  // The close waits for the library's refresh of the home screen (on the real pool).
  for (int i = 0; i < 300 && framework::windows().size() > 1; ++i) {
    QThread::msleep(5);
    test::process_events();
    // deleteLater posts a DeferredDelete event, which plain event processing outside a running
    // event loop does not deliver. Without this call the closed window would stay in the list
    // until the loop ran out.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  ASSERT_EQ(framework::windows().size(), 1u);
  EXPECT_EQ(framework::windows()[0], b);
  delete b;
  framework::App::get().remove_global<Settings>();
}

TEST(WorkspaceWindow, GrabsAsPng) {
  auto* w = open_workspace();
  test::process_events();
  test::TempDir dir;
  ASSERT_TRUE(test::grab_png(w, dir / "window.png"));
  QImage img(QString::fromStdString((dir / "window.png").string()));
  EXPECT_EQ(img.size(), QSize(1280, 820) * w->devicePixelRatio());
  delete w;
}

}  // namespace
