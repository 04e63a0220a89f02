// An offscreen application for the subcommands that draw: the platform set to offscreen unless
// one is given, the font aliases installed, the framework's app started over a manual clock
// and foreground executor; torn down in the right order when it goes.
//
//   tool::OffscreenApp offscreen;
//   offscreen.app.set_global<Theme>(Theme::builtin_default());
//   offscreen.foreground.advance(framework::Millis(400));   // let animations settle
#pragma once

#include <QApplication>

#include "app/fonts.h"
#include "framework/app.h"
#include "framework/executor.h"

namespace kova::tool {

class OffscreenApp {
 public:
  OffscreenApp() : argc_(prepare()), qapp_(argc_, argv_), app(framework::App::get()), foreground(&clock) {
    app.start();
    app.set_clock(&clock);
    app.set_foreground(&foreground);
  }
  ~OffscreenApp() {
    app.set_foreground(nullptr);
    app.set_clock(nullptr);
    app.shutdown();
  }
  OffscreenApp(const OffscreenApp&) = delete;
  OffscreenApp& operator=(const OffscreenApp&) = delete;

 private:
  static int prepare() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    fonts::install_font_aliases();
    return 1;
  }
  int argc_;
  char name_[10] = "kova-tool";
  char* argv_[2] = {name_, nullptr};
  QApplication qapp_;

 public:
  framework::App& app;
  framework::ManualClock clock;
  framework::ManualExecutor foreground;
};

}  // namespace kova::tool
