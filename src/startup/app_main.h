// The process from entry to exit: the single instance, the application-wide
// state installed in a fixed order, workspace windows with their placement,
// open requests from the shell and from later starts, and the quit with its
// actions (plain quit, data clean-up after exit, installing an update).
//
// Diagnostic: with KOVA_STARTUP_TRACE set (not "0"), the process writes one
// line to standard error for every workspace window it opens ("[Startup]
// window Kova 1280x820+x+y"), every path list it queues into a workspace
// ("[Startup] open [...]") and every request a later start forwarded to it
// ("[Startup] request [...]"). The end-to-end tests watch these lines.
#pragma once

#include <QImage>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "i18n/i18n_message.h"
#include "records/layout.h"

namespace kova::framework {
class Window;
}
namespace kova::workspace {
class Workspace;
}
namespace kova::single_instance {
class PrimaryInstance;
}

namespace kova::startup {

using PathList = std::vector<std::filesystem::path>;

// 0, 1, 2: clean-up after exit of that scope; 3: plain quit; 5: install the update.
enum class QuitAction : std::uint8_t {
  ClearAppData = 0,
  ResetSettings = 1,
  ClearUsageData = 2,
  Quit = 3,
  InstallUpdate = 5,
};

struct PendingQuit {
  QPointer<framework::Window> main_window;
  std::optional<records::WindowPlacement> placement;
  QuitAction action = QuitAction::Quit;
};

// Application-wide: the pending quit, if any.
struct QuitRequested {
  std::optional<PendingQuit> pending;
};

// Application-wide: the workspace window that was last made the main one.
struct MainWorkspaceRecord {
  QPointer<framework::Window> window;
};

// Files handed over by the shell before the first window exists wait here.
struct PendingOpenUrls {
  bool ready = false;  // the first window is set up; open at once from now on
  PathList pending;
};

inline constexpr const char* kOpenWindowFailed = "打开窗口失败";

// Why the window system could not be reached, in `language`, naming the display Qt was to open:
// WAYLAND_DISPLAY for a Wayland platform (`qpa_platform`, as QT_QPA_PLATFORM), else DISPLAY.
std::string display_failure_text(std::string_view language, std::string_view qpa_platform, const char* display,
                                 const char* wayland_display);

// Start-up work begun on threads of its own at entry so that it overlaps the steps before the
// window: checking and compiling the edited word rules (the only word-rule check: run() ends the
// process on its failure before anything shows), then parsing the built-in themes, and reading
// the window icon, and fontconfig's configuration with Kova's aliases, the interface font
// engines' render settings and the interface catalogues. The themes, the aliases and the
// catalogues are built once under their own guards: a caller that gets there first builds them,
// a later one waits.
// Once the application object exists, two more: the font database (the list of installed
// fonts and the matches of the interface family and of the application's default one, which
// the first layout of the window would otherwise build) and the session bus connection (which
// the start of the event loop waits for, once the first window is built). Joined when it goes
// out of scope, the last two also by application_ending().
class StartupWarmUp {
 public:
  StartupWarmUp();
  ~StartupWarmUp();
  StartupWarmUp(const StartupWarmUp&) = delete;
  StartupWarmUp& operator=(const StartupWarmUp&) = delete;

  // What layout::check_word_rules says, once the compile has finished.
  const std::string& word_rules_error();
  // The window icon, read from its PNG beside the steps between the application's creation
  // and the window (null when it cannot be read).
  QImage take_app_icon();

  // Starts the font and session bus threads; call right after the application is created.
  void application_ready();
  // Returns once a warm-up thread has put the aliases into fontconfig, before which nothing
  // may ask Qt for a font.
  void wait_for_font_aliases();
  // Joins them; call before the application object goes away.
  void application_ending();

 private:
  std::string word_rules_error_;
  std::promise<void> word_rules_checked_;
  std::future<void> word_rules_done_ = word_rules_checked_.get_future();
  QImage app_icon_;
  std::thread word_rules_;
  std::thread texts_;
  std::thread sorts_;
  std::thread fonts_;
  std::thread icon_;
  std::thread bus_;
  // Set by the first warm-up thread that has the font aliases in.
  void aliases_in();
  std::once_flag aliases_once_;
  std::promise<void> aliases_ready_;
  std::future<void> aliases_installed_ = aliases_ready_.get_future();
  bool aliases_waited_ = false;
};

// The start-up path list: the arguments after the program path, minus the
// four switches that are accepted and ignored.
PathList startup_paths(int argc, char** argv);

// Process entry after the clean-up command and the data guard: the single
// instance, the application, the event loop. Returns the exit code.
int run(int argc, char** argv, StartupWarmUp* warm_up = nullptr);

// A system message box captioned "Kova 打开失败".
void show_startup_error(const std::string& text);

// A new workspace window, or the reason it could not be opened. A later window steps down from
// the main one unless `top_left` places it.
std::variant<framework::Window*, LocalizedMessage> open_workspace_window(const PathList& paths,
                                                                         std::optional<QPoint> top_left = std::nullopt);
// A new workspace window. When it cannot be opened: with other windows open
// the error is shown (in `asking`'s window when given) and the result is null;
// otherwise the failure is fatal.
framework::Window* open_workspace_window_or_exit(const PathList& paths,
                                                 workspace::Workspace* asking = nullptr);
void open_paths_in_workspace(const PathList& paths);
framework::Window* main_workspace_window();

void quit_application(QuitAction action);
// Asks the workspace windows, one after another, to close for the pending quit; a window that
// waits holds the rest until it has closed.
void ask_next_window_to_quit();
void request_quit(QuitAction action);
void request_quit_for_update();
void finish_quit();
void save_placement_on_close(workspace::Workspace& workspace, framework::Window& window);
// Closes a window whose close was approved.
void close_window(framework::Window& window);

// Workspace windows that are open (hidden ones included), in window order.
std::vector<framework::Window*> workspace_windows();

// Registers the shell's file hand-over and the window-closed and quit
// observers with the running QApplication; the returned object owns them.
QObject* install_application_handlers(std::shared_ptr<PendingOpenUrls> pending);

// Connects the settings store's side effects (theme, menus, language, key
// bindings with the user's shortcuts, window refresh) to the modules that carry them out.
void install_settings_hooks();

inline constexpr const char* kNotLocalOpenRequest = "忽略非本地文件打开请求";
// The local files of the URLs the shell hands over, in their order: only file URLs of this
// machine give one; every other URL is skipped with a line on standard error.
PathList local_open_paths(const std::vector<QString>& urls);

// Callbacks registered with the application.
void on_open_urls(const std::shared_ptr<PendingOpenUrls>& pending, const std::vector<QString>& urls);
void on_reopen();
// `warm_up`: the start's warm-up, whose word-rule check and window icon are taken just before
// the first window opens (they finish beside the steps before it).
void on_launch(PathList paths, std::shared_ptr<PendingOpenUrls> pending,
               std::unique_ptr<single_instance::PrimaryInstance> primary, StartupWarmUp* warm_up = nullptr);
// After any window has closed (and left the open windows): settles the update state and a
// pending quit at once, then closes a lone settings window and refreshes the tray icon.
void handle_window_closed();
void on_app_quit();

// Writes "{text}: {error}" to standard error and ends the process.
[[noreturn]] void fatal(const std::string& text, const std::string& error);

// Seams for tests: how the application quits, and windows that fail to open.
void set_quit_handler(std::function<void()> handler);
void fail_window_opens_for_testing(int count);

}  // namespace kova::startup
