// Qt takes the first thread that asks for its per-thread data as the application's main thread.
// The start-up warm-up reads the window icon with Qt on a thread of its own before the
// application exists; this binary's main creates no application, so nothing else asks first.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
#include <QThread>

#include <string>
#include <vector>

#include "startup/app_main.h"

namespace {

std::vector<std::string>& messages() {
  static std::vector<std::string> seen;
  return seen;
}

}  // namespace

TEST(StartupWarmUp, LeavesQtsMainThreadToTheThreadThatStartedIt) {
  QImage icon;
  {
    kova::startup::StartupWarmUp warm_up;
    // Joined once answered: the icon was read on the warm-up's thread before this thread did
    // anything with Qt.
    EXPECT_EQ(warm_up.word_rules_error(), "");
    icon = warm_up.take_app_icon();
  }
  ASSERT_FALSE(icon.isNull());  // the reader ran, and with it Qt on the warm-up's thread
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& text) { messages().push_back(text.toStdString()); });
  int argc = 1;
  char name[] = "startup_thread_tests";
  char* argv[] = {name, nullptr};
  {
    QCoreApplication app(argc, argv);
    EXPECT_EQ(app.thread(), QThread::currentThread());
  }
  qInstallMessageHandler(previous);
  for (const auto& text : messages()) {
    EXPECT_EQ(text.find("not created in the main() thread"), std::string::npos) << text;
  }
}
