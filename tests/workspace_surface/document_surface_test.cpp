// The document surface's widgets: the body's bounds observer (steady bounds report nothing,
// each change once) and the empty state's wrapped notice.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <vector>

#include "framework/element.h"
#include "widget_grab.h"
#include "workspace_surface/document_surface.h"

namespace {

TEST(DocumentBodyBounds, SteadyBoundsReportNothingAndEachChangeOnce) {
  QWidget window;
  window.resize(400, 300);
  auto* body = new kova::workspace_surface::DocumentBody(&window);
  body->setGeometry(10, 20, 200, 100);
  window.show();
  kova::test::process_events();
  std::vector<QRect> seen;
  body->set_on_bounds([&](const QRect& r) { seen.push_back(r); });

  for (int i = 0; i < 3; ++i) body->setGeometry(10, 20, 200, 100);  // the same bounds, frame after frame
  kova::test::process_events();
  EXPECT_TRUE(seen.empty());

  body->setGeometry(11, 20, 200, 100);  // the smallest move a widget makes
  kova::test::process_events();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], QRect(11, 20, 200, 100));

  body->setGeometry(11, 20, 200, 101);
  kova::test::process_events();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], QRect(11, 20, 200, 101));
}

TEST(EmptyStateNotice, ALongNoticeWrapsAndTakesTheHeightOfItsLines) {
  kova::workspace_surface::EmptyState empty(nullptr);
  empty.resize(900, 600);
  kova::workspace_surface::EmptyStateTexts texts;
  texts.title = "No document open";
  texts.description = "Select a Markdown file on the left, or create a document to start writing.";
  texts.notice = QString("Could not open: missing.md: No such file or directory. ").repeated(4);
  empty.set_texts(texts);
  empty.show();
  QApplication::processEvents();
  auto* notice = qobject_cast<QLabel*>(kova::framework::find_element(&empty, "empty-notice").object);
  ASSERT_NE(notice, nullptr);
  const int line = notice->fontMetrics().lineSpacing();
  EXPECT_LE(notice->width(), 560);
  EXPECT_GE(notice->height(), 2 * line);
  EXPECT_GE(notice->geometry().height(), notice->heightForWidth(notice->width()));
  // A short notice stays one line, as wide as its text.
  texts.notice = "short";
  empty.set_texts(texts);
  QApplication::processEvents();
  EXPECT_LT(notice->height(), 2 * line);
  EXPECT_LT(notice->width(), 560);
}

}  // namespace
