// Qt takes the first thread that asks for its per-thread data as the application's main thread.
// The start-up warm-up's threads run before the application exists; this binary's main creates
// no application, so nothing else asks first.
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
    EXPECT_EQ(warm_up.word_rules_error(), "");
    icon = warm_up.take_app_icon();
  }
  // The icon's reader asks the application for its plugin paths, so it waits for the
  // application: read beside the application's construction it raced it.
  EXPECT_TRUE(icon.isNull());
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
