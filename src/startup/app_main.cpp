#include "startup/app_main.h"

#include <QApplication>
#include <QBuffer>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QFileOpenEvent>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QThread>
#include <QUrl>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <nlohmann/json.hpp>

#include "app/app_data.h"
#include "assets/embedded_files.h"
#include "app/fonts.h"
#include "comparison/layout_store.h"
#include "comparison/legacy_layouts.h"
#include "framework/actions.h"
#include "i18n/failure_text.h"
#include "i18n/i18n_message.h"
#include "i18n/interface_texts.h"
#include "framework/app.h"
#include "framework/frame_parts.h"
#include "framework/task.h"
#include "framework/toolkit_language.h"
#include "framework/window.h"
#include "images/image_store.h"
#include "embeds/embed_store.h"
#include "embeds/mermaid_renderer.h"
#include "kova_mark/resources.h"
#include "platform/desktop.h"
#include "platform/message_box.h"
#include "platform/session_bus.h"
#include "editor_view/context_menu.h"
#include "shortcuts/shortcut_registry.h"
#include "app/settings.h"
#include "app/single_instance.h"
#include "themes/appearance.h"
#include "themes/catalog.h"
#include "themes/resolve.h"
#include "themes/transition.h"
#include "popovers/dialogs.h"
#include "components/motion.h"
#include "components/tooltip.h"
#include "components/widgets.h"
#include "editing/key_bindings.h"
#include "app/motion.h"
#include "settings_window/settings_window.h"
#include "shell/tray.h"
#include "shell/install_ui.h"
#include "shell/install_screens.h"
#include "shell/update_dialog.h"
#include "shell/update_check.h"
#include "shell/updates.h"
#include "chrome/view_menu.h"
#include "document_transitions/application_dialogs.h"
#include "shortcuts/workspace_actions.h"
#include "workspace/session_root.h"
#include "workspace/workspace.h"
#include "workspace/render.h"
#include "app/startup_hooks.h"
#include "workspace/lifecycle.h"
#include "app/window_placement.h"
#include "records/digest.h"
#include "records/recovery.h"
#include "text_layout/segmentation.h"
#include "text_layout/text_fonts.h"

namespace kova::startup {

namespace {

constexpr const char* kClosedProperty = "kova-closed";
using workspace::kCloseApprovedProperty;

std::function<void()>& quit_handler() {
  static std::function<void()> handler = [] { QCoreApplication::quit(); };
  return handler;
}

int g_fail_window_opens = 0;
bool g_quitting = false;  // the application has been told to quit

void err_line(const std::string& line) {
  std::string out = line + "\n";
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

// Diagnostic: KOVA_STARTUP_TRACE makes the process describe its windows and
// the paths it is asked to open, one line each on standard error.
bool tracing() {
  static const bool on = [] {
    const char* v = std::getenv("KOVA_STARTUP_TRACE");
    return v && *v && std::strcmp(v, "0") != 0;
  }();
  return on;
}

std::string paths_json(const PathList& paths) {
  nlohmann::json array = nlohmann::json::array();
  for (const auto& p : paths) array.push_back(p.string());
  return array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void trace(const std::string& line) {
  if (tracing()) err_line("[Startup] " + line);
}

framework::App& app() { return framework::App::get(); }

QuitRequested& quit_state() {
  if (auto* q = app().try_global<QuitRequested>()) return *q;
  return app().set_global<QuitRequested>();
}

bool quit_pending() {
  auto* q = app().try_global<QuitRequested>();
  return q && q->pending.has_value();
}

bool is_closed(const framework::Window* w) { return w->property(kClosedProperty).toBool(); }

workspace::Workspace* workspace_of(framework::Window* w) {
  return w && !is_closed(w) ? w->root_as<workspace::Workspace>() : nullptr;
}

// Every window that has not been closed: workspace windows also while hidden
// to the tray, other windows while shown.
std::vector<framework::Window*> open_windows() {
  std::vector<framework::Window*> out;
  for (auto* w : framework::windows()) {
    if (is_closed(w)) continue;
    if (w->root_as<workspace::Workspace>() || w->isVisible()) out.push_back(w);
  }
  return out;
}

void activate(framework::Window* w) {
  if (!w) return;
  w->raise();
  w->activateWindow();
}

void activate_application() { activate(main_workspace_window()); }

// Routes a user's close of a workspace window through its workspace, and
// keeps the main window record current.
void install_workspace_window_hooks(framework::Window* window) {
  QPointer<framework::Window> weak(window);
  window->set_activation_handler([weak] {
    if (!weak || is_closed(weak)) return;
    quit_state();
    app().set_global<MainWorkspaceRecord>(MainWorkspaceRecord{weak.data()});
  });
  window->set_close_handler([weak] {
    if (!weak) return true;
    if (weak->property(kCloseApprovedProperty).toBool()) {
      weak->setProperty(kClosedProperty, true);
      return true;
    }
    // The workspace decides (and may ask about unsaved documents) after this event.
    framework::foreground_executor().post([weak] {
      if (!weak) return;
      if (auto* ws = workspace_of(weak)) ws->on_window_should_close();
    });
    return false;
  });
}

// Sees every file handed over by the shell.
class ApplicationFilter : public QObject {
 public:
  explicit ApplicationFilter(std::shared_ptr<PendingOpenUrls> pending) : pending_(std::move(pending)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::FileOpen) {
      auto* open = static_cast<QFileOpenEvent*>(event);
      on_open_urls(pending_, {open->url().toString()});
      return true;
    }
    return false;
  }

 private:
  std::shared_ptr<PendingOpenUrls> pending_;
};

// The task that takes forwarded requests; lives as long as the application.
struct OpenRequestListener {
  explicit OpenRequestListener(std::shared_ptr<single_instance::Receiver> r) : receiver(std::move(r)) {}
  ~OpenRequestListener() {
    if (receiver) receiver->queue().set_waker(nullptr);
  }
  OpenRequestListener(OpenRequestListener&&) = default;
  std::shared_ptr<single_instance::Receiver> receiver;
};

// Feeds forwarded requests to the UI thread one list at a time.
void open_request_listener(std::shared_ptr<single_instance::Receiver> receiver) {
  std::weak_ptr<single_instance::Receiver> weak = receiver;
  auto drain = [weak] {
    auto receiver = weak.lock();
    if (!receiver) return;  // the task has ended
    while (auto list = receiver->queue().try_pop()) {
      trace("request " + paths_json(*list));
      if (!list->empty()) {
        open_paths_in_workspace(*list);
      } else if (open_workspace_window_or_exit({}, nullptr)) {
        activate_application();
      }
    }
  };
  receiver->queue().set_waker([drain] { framework::foreground_executor().post(drain); });
  app().set_global<OpenRequestListener>(std::move(receiver));
}

// A URL of the file scheme on this machine as its local path.
std::optional<std::filesystem::path> local_file(const QString& text) {
  QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != "file" || !url.isLocalFile()) return std::nullopt;
  QString host = url.host();
  if (!host.isEmpty() && host != "localhost") return std::nullopt;
  // Qt reads a file URL with a host as a network share ("//localhost/..."): this machine's
  // name stands for no host at all.
  url.setHost(QString());
  QString path = url.toLocalFile();
  if (path.isEmpty()) return std::nullopt;
  return std::filesystem::path(path.toStdString());
}

// The first window that is still open decides the appearance the theme resolves for.
void resolve_theme_for_first_window() {
  for (auto* w : framework::windows()) {
    if (is_closed(w)) continue;
    theme::resolve_theme(theme::window_appearance(w));
    break;
  }
  framework::redraw_all_windows();
}

QImage read_app_icon() {
  auto png = assets::EmbeddedFiles::load(assets::kAppIconPath);
  if (!png) return {};
  // Read as the PNG it is: guessing the format would first load every image
  // plugin installed, a large part of the time to the first frame.
  QByteArray bytes = QByteArray::fromRawData(png->data(), static_cast<qsizetype>(png->size()));
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer, "png");
  reader.setAutoDetectImageFormat(false);
  QImage image = reader.read();
  if (image.isNull()) {
    image = QImage::fromData(reinterpret_cast<const uchar*>(png->data()), static_cast<int>(png->size()), "PNG");
  }
  return image;
}

// `image`: the icon read beforehand, or a null image to read it here.
void install_app_icon(QImage image) {
  if (image.isNull()) image = read_app_icon();
  if (!image.isNull()) QApplication::setWindowIcon(QIcon(QPixmap::fromImage(image)));
}

// The session bus while the start-up thread connects it: asked for on the UI thread meanwhile,
// the connection would be waited for there.
struct BusState {
  std::mutex mutex;
  bool connecting = false;
  bool watch_appearance = false;  // asked for while connecting: the bus thread posts it
};

BusState& bus_state() {
  static BusState state;
  return state;
}

// The system appearance's watch: its first answer comes through the event loop either way, so
// with the bus still connecting it starts once the connection is made instead of waiting here.
void watch_system_appearance_once_connected() {
  {
    std::lock_guard lock(bus_state().mutex);
    if (bus_state().connecting) {
      bus_state().watch_appearance = true;
      return;
    }
  }
  theme::watch_system_appearance();
}

// A thread's malloc arena grows a few pages at a time, each growth an mprotect that takes the
// address space's lock for writing: the UI thread's page faults and mappings wait behind every
// one. A warm-up thread grows its arena by a few MiB at once first (the pages go back at the
// frees; the room stays), so that its own work grows it far less often.
void reserve_thread_heap() {
  constexpr int kBlocks = 48;
  constexpr std::size_t kBlock = 96 * 1024;  // under the size malloc maps on its own
  void* blocks[kBlocks];
  for (auto& b : blocks) b = std::malloc(kBlock);
  for (void* b : blocks) std::free(b);
}

}  // namespace

// ---- entry --------------------------------------------------------------------

StartupWarmUp::StartupWarmUp() {
  // Qt takes the first thread that asks for its per-thread data as the application's main
  // thread, and the warm-up threads may create Qt objects before the application exists: this
  // thread asks first, or a start that lost the race ran its window on a thread Qt took for
  // a worker.
  QThread::currentThread();
  // Before any thread reads the environment: a session bus that takes the connection and never
  // answers is set aside, or every call to it, the window's own among them, would wait forever.
  if (platform::keep_silent_session_bus_away(std::chrono::milliseconds(1000))) trace("session bus silent or absent");
  word_rules_ = std::thread([this] {
    reserve_thread_heap();
    word_rules_error_ = layout::check_word_rules();
    word_rules_checked_.set_value();
    // Then, while the application is made, the built-in themes, which the first steps after
    // it read.
    (void)ThemeCatalog::builtin_themes();
  });
  // What the font thread's first layouts ask Qt for, made while the application is made: the
  // listing of every installed font its font database is built from, and the fallback lists (each
  // a sort of every installed font) of the interface family, the family it resolves to, and
  // "Sans Serif", the application font's family where the desktop names none.
  sorts_ = std::thread([] {
    const std::string ui = fonts::ui_font_family();
    fonts::presort_fallbacks({ui, fonts::resolved_family(ui), "Sans Serif"});
  });
  texts_ = std::thread([this] {
    reserve_thread_heap();
    fonts::install_font_aliases();
    aliases_in();
    // The render settings of the interface family's font engines at the sizes the title bar and
    // the home screen draw in, the first ones first: a substitution each (a few hundred
    // microseconds) that the window's first engines would otherwise make one by one.
    fonts::presubstitute_engines(fonts::ui_font_family(), {13, 14, 18, 20, 12}, {700, 400, 600});
    // Every installed family, which the first window's theme resolves its font lists from
    // (a listing of every installed font, on the UI thread otherwise).
    (void)fonts::installed_families();
    // The status bar's first render asks for the lint texts too.
    for (auto c : {i18n::Catalogue::Application, i18n::Catalogue::Toolbar,
                   i18n::Catalogue::ContextMenu, i18n::Catalogue::MarkdownLint})
      i18n::catalogue(c);
    // The index of the Chinese texts, which the first layout of a failed picture's text asks
    // for: its build parses the whole application catalogue (10-20 ms on the UI thread).
    (void)i18n::session_text("en-US", "");
  });
}

StartupWarmUp::~StartupWarmUp() {
  if (word_rules_.joinable()) word_rules_.join();
  if (texts_.joinable()) texts_.join();
  if (sorts_.joinable()) sorts_.join();
  application_ending();
}

void StartupWarmUp::application_ready() {
  // The icon's reader asks the application for its plugin paths: read before the application
  // exists, it raced the application's construction (and, on a start that ends early, its
  // destruction). Its own thread, as the font thread's first layouts wait on the font lock.
  icon_ = std::thread([this] { app_icon_ = read_app_icon(); });
  // Qt's font database is one for the process, behind its own lock: what this thread
  // builds (the installed families, the interface family's fallbacks) the window's first
  // layout finds made. Font engines are kept per thread, so one weight is enough: loads of
  // others would build engines only this thread uses, holding the lock the UI thread's own
  // loads wait on.
  fonts_ = std::thread([this] {
    reserve_thread_heap();
    fonts::install_font_aliases();
    aliases_in();
    QFontDatabase::families();
    QFontMetricsF(components::ui_font(13, 400)).height();
    // The application's default family too: the document area's empty state, built with the
    // window though hidden behind the home screen, measures its labels in it. Its list of
    // fallbacks (a sort of every installed font) is made once for the process.
    QFontMetricsF(QFont()).height();
  });
  {
    std::lock_guard lock(bus_state().mutex);
    bus_state().connecting = true;
  }
  bus_ = std::thread([] {
    platform::connect_session_bus();
    std::lock_guard lock(bus_state().mutex);
    bus_state().connecting = false;
    if (bus_state().watch_appearance) {
      framework::foreground_executor().post([] { theme::watch_system_appearance(); });
    }
  });
}

void StartupWarmUp::aliases_in() {
  std::call_once(aliases_once_, [this] { aliases_ready_.set_value(); });
}

void StartupWarmUp::wait_for_font_aliases() {
  // Whichever warm-up thread has them in first ends the wait: as a rule the texts thread, long
  // before; the font thread, waited for alone, had first to start and grow its heap.
  if (!aliases_waited_) aliases_installed_.wait();
  aliases_waited_ = true;
}

void StartupWarmUp::application_ending() {
  if (icon_.joinable()) icon_.join();
  if (fonts_.joinable()) fonts_.join();
  if (bus_.joinable()) bus_.join();
}

const std::string& StartupWarmUp::word_rules_error() {
  word_rules_done_.wait();
  return word_rules_error_;
}

QImage StartupWarmUp::take_app_icon() {
  if (icon_.joinable()) icon_.join();
  return std::move(app_icon_);
}

PathList startup_paths(int argc, char** argv) {
  PathList out;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--kova-mark" || a == "--kova-mark-demo" || a == "--editor-control" ||
        a == "--editor-control-demo") {
      continue;
    }
    out.emplace_back(std::string(a));
  }
  return out;
}

void show_startup_error(const std::string& text) {
  platform::show_message_box("Kova 打开失败", text);
}

[[noreturn]] void fatal(const std::string& text, const std::string& error) {
  err_line(text + ": " + error);
  std::_Exit(101);
}

std::string display_failure_text(std::string_view language, std::string_view qpa_platform, const char* display,
                                 const char* wayland_display) {
  const char* named = qpa_platform.starts_with("wayland") ? wayland_display : display;
  if (!named || !*named) return std::string(i18n::app_text(language, "startup.noDisplay"));
  return i18n::fill_placeholders(i18n::app_text(language, "startup.displayFailed"), {{"display", named}});
}

namespace {

// The window system could not be reached: said in the interface language (the settings are not
// in use yet, so they are read for it here), Qt's own text after it for a diagnosis.
[[noreturn]] void platform_fatal(const std::string& detail) {
  std::string_view language = i18n::system_language();
  const Json language_setting = Settings::from_document(settings::read_config_file()).value("interfaceLanguage");
  if (language_setting.is_string() && i18n::is_language(language_setting.get<std::string>())) {
    for (std::string_view code : i18n::kLanguages)
      if (code == language_setting.get<std::string>()) language = code;
  }
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  err_line(display_failure_text(language, platform ? platform : "", std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY")));
  err_line("[Qt] " + detail);
  std::_Exit(101);
}

}  // namespace

int run(int argc, char** argv, StartupWarmUp* warm_up) {
  PathList paths = startup_paths(argc, argv);

  auto role = single_instance::acquire(paths);
  if (std::holds_alternative<single_instance::Secondary>(role)) return 0;
  if (auto* failed = std::get_if<single_instance::Failed>(&role)) {
    show_startup_error(failed->message);
    return 0;
  }
  auto primary = std::move(std::get<std::unique_ptr<single_instance::PrimaryInstance>>(role));

  // The paths are ours: Qt sees only the program name, so no path is taken
  // for one of its own options.
  int qt_argc = 1;
  char* qt_argv[] = {argv[0], nullptr};
  // Qt reports a platform it cannot initialise as a fatal message; that is
  // this step's fatal error.
  static QtMessageHandler previous = nullptr;
  previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context,
                                       const QString& message) {
    if (type == QtFatalMsg) platform_fatal(message.toStdString());
    if (previous) previous(type, context, message);
  });
  // Font aliases go into fontconfig before Qt builds its font database: without the
  // warm-up here, else on its font thread (Qt's construction reads no fonts).
  if (!warm_up) fonts::install_font_aliases();
  framework::frame_parts::TimedApplication application(qt_argc, qt_argv);
  qInstallMessageHandler(previous);
  if (warm_up) warm_up->application_ready();
  QApplication::setApplicationName("Kova");
  QApplication::setDesktopFileName("com.kova.desktop");
  // Closing the last window does not end the process by itself; the quit does.
  QApplication::setQuitOnLastWindowClosed(false);
  app().install_key_dispatch();
  app().set_global<assets::EmbeddedFiles>();
  if (!warm_up) install_app_icon(QImage());

  auto pending = std::make_shared<PendingOpenUrls>();
  std::unique_ptr<QObject> handlers(install_application_handlers(pending));

  // The first text laid out on this thread needs the aliases in Qt's font database.
  if (warm_up) warm_up->wait_for_font_aliases();
  // The first window is built before the event loop starts, as the loop's start waits for the
  // session bus (Qt's accessibility bridge): its connection runs on the bus thread meanwhile.
  on_launch(std::move(paths), pending, std::move(primary), warm_up);
  application.exec();
  if (warm_up) warm_up->application_ending();
  handlers.reset();
  // The session folder is looked at once everything that wrote into it has ended.
  std::filesystem::path session_folder;
  if (auto* record = app().try_global<std::shared_ptr<workspace::SessionServiceRecord>>(); record && *record)
    session_folder = (*record)->folder;
  // The last layouts written on the pool reach the disk before the pool goes.
  if (auto* layouts = app().try_global<comparison::LayoutStore>()) comparison::wait_for_layout_writes(*layouts);
  app().shutdown();
  markdown_session::release_session_folder(session_folder);
  return 0;
}

QObject* install_application_handlers(std::shared_ptr<PendingOpenUrls> pending) {
  app().set_global<StartupHooks>(StartupHooks{
      .reopen = [] { on_reopen(); },
      .close_window =
          [](QWidget& workspace, framework::Window& window) {
            save_placement_on_close(static_cast<workspace::Workspace&>(workspace), window);
            close_window(window);
          },
      .cancel_pending_quit =
          [] {
            if (auto* quit = app().try_global<QuitRequested>()) quit->pending.reset();
          },
      // A window asked for another one: a failure is the asking window's to show.
      .open_window = []() -> std::optional<LocalizedMessage> {
        auto opened = open_workspace_window({});
        if (auto* error = std::get_if<LocalizedMessage>(&opened)) return *error;
        activate(std::get<framework::Window*>(opened));
        return std::nullopt;
      },
      .open_window_at = [](QPoint top_left) -> std::optional<LocalizedMessage> {
        auto opened = open_workspace_window({}, top_left);
        if (auto* error = std::get_if<LocalizedMessage>(&opened)) return *error;
        activate(std::get<framework::Window*>(opened));
        return std::nullopt;
      },
      .open_window_with = [](const std::string& path) -> std::optional<LocalizedMessage> {
        auto opened = open_workspace_window({std::filesystem::path(path)});
        if (auto* error = std::get_if<LocalizedMessage>(&opened)) return *error;
        activate(std::get<framework::Window*>(opened));
        return std::nullopt;
      },
      .workspace_windows =
          [] {
            std::vector<QWidget*> out;
            for (auto* w : workspace_windows()) out.push_back(w);
            return out;
          },
      .workspace_window_lines =
          [] {
            std::vector<WorkspaceWindowLine> out;
            for (auto* w : workspace_windows()) {
              if (auto* ws = workspace_of(w)) {
                const auto info = shell::Tray::window_info(ws->window_handle());
                out.push_back({info.title, info.visible, w});
              }
            }
            return out;
          },
      .main_workspace_window = []() -> QWidget* { return main_workspace_window(); },
      .show_and_focus =
          [](QWidget* window) {
            if (auto* ws = workspace_of(dynamic_cast<framework::Window*>(window))) workspace::show_and_focus_window(*ws);
          },
      .quit = [] { quit_application(QuitAction::Quit); },
      .quit_for_cleanup =
          [](std::uint8_t kind) {
            if (quit_pending()) return;
            if (kind == 1) request_quit(QuitAction::ResetSettings);
            if (kind == 2) request_quit(QuitAction::ClearUsageData);
          },
  });
  auto* filter = new ApplicationFilter(std::move(pending));
  QCoreApplication::instance()->installEventFilter(filter);
  // Runs once each close has been decided and carried out, while the handlers last.
  QPointer<QObject> alive(filter);
  framework::Window::set_close_observer([alive](framework::Window&) {
    if (alive) framework::foreground_executor().post([] { handle_window_closed(); });
  });
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, filter,
                   [] { on_app_quit(); });
  return filter;
}

// ---- launch -------------------------------------------------------------------

// A settings notice in the window in front; one already waiting there keeps its place and this
// one comes as a box over the window.
void show_settings_notice(const LocalizedMessage& message) {
  auto* ws = workspace_of(main_workspace_window());
  if (!ws) return;
  const std::string text = i18n_message::render(message, i18n::interface_language());
  if (ws->notices_record().notice_secondary) {
    workspace::show_notice(*ws, text);
    return;
  }
  ws->notices_record().notice_secondary = text;
  ws->redraw();
}

void install_settings_hooks() {
  auto& h = settings::hooks();
  h.show_notice = [](const LocalizedMessage& message) {
    framework::foreground_executor().post([message] { show_settings_notice(message); });
  };
  h.resolve_theme = [] { framework::foreground_executor().post(resolve_theme_for_first_window); };
  h.rebuild_menus = [] { view_menu::application_menus(); };
  h.apply_language = [] {
    framework::use_toolkit_language(i18n::interface_language());
    if (auto error = shell::Tray::relabel()) err_line("[Tray] " + *error);
    framework::foreground_executor().post([] {
      for (auto* w : workspace_windows()) {
        if (auto* ws = workspace_of(w)) ws->redraw();
      }
      framework::redraw_all_windows();
    });
  };
  // Every rebuild of the keymap, at launch and after each change of
  // shortcutPreferences, ends with the user's shortcuts.
  editing::set_user_shortcut_loader([](framework::Keymap& keymap) { shortcuts::load_preferences(keymap); });
  h.register_key_bindings = [] { editing::register_builtin_key_bindings(); };
  h.refresh_windows = framework::redraw_all_windows;
}

// The update check answers through the workspace of the window that asked.
void install_update_screens() {
  updates::apply_source_from_environment();
  auto& screens = updates::screens();
  screens.refresh = [] {
    framework::foreground_executor().post([] {
      for (auto* w : workspace_windows()) {
        if (auto* ws = workspace_of(w)) ws->redraw();
      }
    });
  };
  screens.show_update_failed = [](QWidget* window, const LocalizedMessage& message) {
    updates::show_update_failed(window, message);
  };
  screens.show_update_dialog = [](QWidget* window, const records::Release& release, bool installed) {
    updates::show_update_dialog(window, release, installed);
  };
  screens.show_ready_prompt = [](QWidget* window) { install_ui::show_ready_prompt(window); };
  screens.show_install_prompt = [](QWidget* window) { return install_ui::show_install_prompt(window); };
}

void on_launch(PathList paths, std::shared_ptr<PendingOpenUrls> pending,
               std::unique_ptr<single_instance::PrimaryInstance> primary, StartupWarmUp* warm_up) {
  auto& a = app();
  a.set_global<Theme>(Theme::builtin_default());
  a.set_global<MotionPreference>(MotionPreference{false});
  a.set_global<Settings>(Settings::load());
  framework::use_toolkit_language(i18n::interface_language());
  install_settings_hooks();
  ThemeCatalog::load_builtin();
  watch_system_appearance_once_connected();
  {
    // Texture frees have nothing to do while the painters draw the stores' QImages directly.
    auto& images = a.set_global<ImageStore>();
    embeds::install_mermaid_renderer();
    embeds::EmbedStore::Services services;
    services.refresh = framework::redraw_all_windows;
    auto& store = a.set_global<embeds::EmbedStore>(std::move(services));
    // The resource owners' sweep prunes what no open view owns.
    resources::ResourceOwners::global().set_stores(&images, &store);
  }
  a.set_global<host::EmojiSource>(host::EmojiSource{std::make_shared<host::SharedEmojiIndex>()});
  // The first window's layout store brings the earlier generation's windows in once.
  a.set_global<comparison::LegacyLayoutImporter>(
      comparison::LegacyLayoutImporter{comparison_legacy::import_legacy_workspaces});
  shortcuts::register_workspace_actions(a.actions());
  editing::register_builtin_key_bindings();
  a.set_global<context_menu::ShortcutLabels>(
      context_menu::ShortcutLabels{[](std::string_view id) { return shortcuts::shortcut_label(id); }});
  a.set_global<dialogs::NextPrompt>();
  dialogs::install_prompt_builder();
  components::install_tooltip_view();
  a.actions().register_action("workspace::Quit");
  a.actions().set_global_handler("workspace::Quit", [](const framework::Action&) {
    quit_application(QuitAction::Quit);
    return true;
  });
  a.actions().register_action("workspace::OpenSettings");
  a.actions().set_global_handler("workspace::OpenSettings", [](const framework::Action&) {
    settings_window::SettingsWindow::open();
    return true;
  });
  view_menu::application_menus();
  quit_state();
  install_update_screens();

  // The edited word rules compiled beside the steps above, which set up state and show
  // nothing; the first window waits for them, so a failed check still shows nothing.
  if (warm_up) {
    if (const std::string& error = warm_up->word_rules_error(); !error.empty()) fatal("word rules", error);
    install_app_icon(warm_up->take_app_icon());
  }

  paths.insert(paths.end(), pending->pending.begin(), pending->pending.end());
  pending->pending.clear();
  auto opened = open_workspace_window(paths);
  if (auto* error = std::get_if<LocalizedMessage>(&opened)) fatal(kOpenWindowFailed, error->to_zh_cn_text());
  // Told in the window's toast until dismissed: a passing one could go before it is read, and
  // the window stays usable meanwhile.
  if (auto notice = settings::kept_file_notice(*installed_settings())) {
    if (auto* ws = workspace_of(main_workspace_window())) {
      workspace::show_notice(*ws, i18n_message::render(*notice, i18n::interface_language()));
      trace("notice " + std::string(notice->key()));
    }
  }

  // The notification-area icon is no part of the window's first frame: it comes right after,
  // and so does libcrypto's opening and first use (its configuration, the digest's lookup), on
  // the pool, before a document asks for a digest. So does the question for the desktop's
  // motion setting, which may start a program: forking the process while the window is built
  // held up the UI thread's page faults, and the answer came after the first frame anyway.
  auto create_tray = [] {
    components::motion::watch_desktop_preference();
    if (auto error = shell::Tray::create())
      err_line("[Tray] " + i18n_message::render(*error, i18n::interface_language()));
    framework::blocking_executor().post([] { records::sha256({}); });
  };
  if (auto* window = main_workspace_window()) window->after_first_frame(create_tray);
  else create_tray();
  pending->ready = true;

  if (!primary) fatal("instance receiver", "missing");
  std::shared_ptr<single_instance::Receiver> receiver = primary->take_receiver();
  if (!receiver) fatal("instance receiver", "missing");
  // Lives as long as the application; freeing it stops the request server.
  a.set_global<std::unique_ptr<single_instance::PrimaryInstance>>(std::move(primary));
  open_request_listener(std::move(receiver));

  activate_application();
}

// ---- windows ------------------------------------------------------------------

std::vector<framework::Window*> workspace_windows() {
  std::vector<framework::Window*> out;
  for (auto* w : framework::windows()) {
    if (workspace_of(w)) out.push_back(w);
  }
  return out;
}

std::variant<framework::Window*, LocalizedMessage> open_workspace_window(const PathList& paths,
                                                                         std::optional<QPoint> top_left) {
  if (g_fail_window_opens > 0) {
    --g_fail_window_opens;
    return LocalizedMessage::make("startup.windowFailed");
  }
  framework::WindowOptions options;
  options.title = "Kova";
  options.size = QSize(1280, 820);
  options.minimum_size = QSize(640, 420);
  options.app_id = "com.kova.desktop";
  options.custom_chrome = true;
  if (top_left) {
    // Where a tab was dropped; near a screen's edge it stays whole inside that screen's work area.
    options.bounds = framework::fit_into_work_area(QRect(*top_left, options.size), framework::work_area_at(*top_left));
    options.screen = QGuiApplication::screenAt(*top_left);
  } else if (workspace_windows().empty()) {
    if (auto restored = window_placement::restore()) {
      options.bounds = restored->bounds;
      options.maximized = restored->maximized;
      options.screen = restored->display;
    }
  } else if (framework::Window* opener = main_workspace_window()) {
    // Later windows step down from the one they came from by a title bar, never covering it
    // exactly and never off its screen.
    options.bounds = framework::cascaded_from(*opener, options.size, workspace::kTitleRowHeight);
    options.screen = opener->screen();
  }
  workspace::Workspace* workspace = nullptr;
  framework::Window* window = framework::open_window(options, [&](framework::Window& w) {
    ThemeTransition::install();
    if (theme::reduce_motion()) ThemeTransition::reset();
    theme::resolve_theme(theme::window_appearance(&w));
    // The text faces the first window lays out, matched on the pool while the window is built:
    // fontconfig's answers are kept for the process, and the first layouts would wait on them.
    if (workspace_windows().empty()) framework::blocking_executor().post([] { layout::match_text_fonts(); });
    workspace = new workspace::Workspace(paths, w);
    return workspace;
  });
  if (!window->windowHandle() || !window->windowHandle()->handle()) {
    window->setProperty(kCloseApprovedProperty, true);
    window->close();
    return LocalizedMessage::make("startup.windowFailed");
  }
  install_workspace_window_hooks(window);
  app().set_global<MainWorkspaceRecord>(MainWorkspaceRecord{window});
  QRect g = window->geometry();
  trace("window " + window->windowTitle().toStdString() + " " + std::to_string(g.width()) + "x" +
        std::to_string(g.height()) + "+" + std::to_string(g.x()) + "+" + std::to_string(g.y()) +
        (options.maximized ? " maximized" : ""));
  if (!paths.empty()) trace("open " + paths_json(paths));
  return window;
}

framework::Window* open_workspace_window_or_exit(const PathList& paths, workspace::Workspace* asking) {
  auto opened = open_workspace_window(paths);
  if (auto* w = std::get_if<framework::Window*>(&opened)) return *w;
  const LocalizedMessage& error = std::get<LocalizedMessage>(opened);
  // Other windows may hold unsaved work: report the failure there instead of ending.
  if (asking) {
    workspace::show_notice(*asking, document_transitions::open_window_failed(error));
    return nullptr;
  }
  auto others = workspace_windows();
  if (!others.empty()) {
    if (auto* ws = workspace_of(main_workspace_window())) {
      workspace::show_notice(*ws, document_transitions::open_window_failed(error));
    }
    return nullptr;
  }
  if (!open_windows().empty()) {
    err_line(std::string(kOpenWindowFailed) + ": " + error.to_zh_cn_text());
    return nullptr;
  }
  fatal(kOpenWindowFailed, error.to_zh_cn_text());
}

void open_paths_in_workspace(const PathList& paths) {
  framework::Window* target = nullptr;
  if (auto* active = framework::active_window(); active && workspace_of(active)) target = active;
  if (!target) {
    auto list = workspace_windows();
    if (!list.empty()) target = list.front();
  }
  if (!target) {
    if (open_workspace_window_or_exit(paths, nullptr)) activate_application();
    return;
  }
  workspace::Workspace* ws = workspace_of(target);
  if (!ws) {
    err_line("打开文档窗口失败：window not found");
    return;
  }
  workspace::show_and_focus_window(*ws);
  ws->open_paths(paths);
  if (!paths.empty()) trace("open " + paths_json(paths));
  activate(target);
}

framework::Window* main_workspace_window() {
  if (auto* active = framework::active_window(); active && workspace_of(active)) return active;
  if (auto* record = app().try_global<MainWorkspaceRecord>()) {
    if (record->window && workspace_of(record->window)) return record->window;
  }
  auto list = workspace_windows();
  return list.empty() ? nullptr : list.front();
}

void close_window(framework::Window& window) {
  window.setProperty(kCloseApprovedProperty, true);
  window.close();
  window.setProperty(kClosedProperty, true);
}

// ---- quit ---------------------------------------------------------------------

void quit_application(QuitAction action) {
  framework::Window* main = main_workspace_window();
  quit_state().pending = PendingQuit{main, std::nullopt, action};
  ask_next_window_to_quit();
  finish_quit();
}

void ask_next_window_to_quit() {
  std::vector<QPointer<framework::Window>> targets;
  for (auto* w : workspace_windows()) targets.emplace_back(w);
  for (auto& w : targets) {
    if (!quit_pending()) return;
    if (!w || is_closed(w)) continue;  // gone or closing meanwhile
    auto* ws = workspace_of(w);
    if (!ws) continue;
    // A window that waits (its prompts, a composition) holds the others until it has closed.
    if (!workspace::handle_close_request(*ws, *w)) return;
  }
}

void request_quit(QuitAction action) {
  std::vector<QPointer<framework::Window>> targets;
  for (auto* w : workspace_windows()) targets.emplace_back(w);
  for (auto& w : targets) {
    workspace::Workspace* ws = w ? workspace_of(w) : nullptr;
    if (!ws || !workspace::can_restart(*ws)) return;
  }
  quit_application(action);
}

void request_quit_for_update() { request_quit(QuitAction::InstallUpdate); }

void finish_quit() {
  auto* q = app().try_global<QuitRequested>();
  if (!q || !q->pending) return;
  if (!workspace_windows().empty()) return;  // waits for the next close
  PendingQuit quit = std::move(*q->pending);
  q->pending.reset();
  if (quit.placement) window_placement::save(*quit.placement);

  switch (quit.action) {
    case QuitAction::InstallUpdate:
      if (auto message = install_ui::install_now()) {
        auto opened = open_workspace_window({});
        if (auto* w = std::get_if<framework::Window*>(&opened)) {
          if (auto* ws = workspace_of(*w)) workspace::show_update_failed_notice(*ws, *message);
        } else {
          show_startup_error(*message + "\n" + std::get<LocalizedMessage>(opened).to_zh_cn_text());
        }
        return;
      }
      break;
    case QuitAction::ClearAppData:
    case QuitAction::ResetSettings:
    case QuitAction::ClearUsageData:
      if (auto scheduled = app_data::request_cleanup_after_exit(
              static_cast<app_data::CleanupScope>(static_cast<std::uint8_t>(quit.action)));
          !scheduled) {
        show_startup_error(scheduled.message());
        open_workspace_window_or_exit({}, nullptr);
        return;
      }
      break;
    case QuitAction::Quit:
      break;
  }
  for (auto* w : framework::windows()) {
    QPointer<framework::Window> weak(w);
    if (weak) close_window(*weak);
  }
  g_quitting = true;
  // A check that waits on a silent server would hold the process for its time-outs.
  updates::cancel_check();
  quit_handler()();
}

void save_placement_on_close(workspace::Workspace& workspace, framework::Window& window) {
  bool others = false;
  for (auto* w : workspace_windows()) {
    if (w != &window) others = true;
  }
  auto placement = [&] {
    if (auto mini = workspace::mini_placement(workspace)) return mini;
    return window_placement::capture(&window);
  };
  if (auto* q = app().try_global<QuitRequested>(); q && q->pending) {
    PendingQuit& quit = *q->pending;
    if (quit.main_window == &window) {
      if (auto p = placement()) quit.placement = p;
    } else if (!quit.placement && !others) {
      if (auto p = placement()) quit.placement = p;
    }
    return;
  }
  if (!others) {
    if (auto p = placement()) window_placement::save(*p);
  }
}

// ---- callbacks ----------------------------------------------------------------

PathList local_open_paths(const std::vector<QString>& urls) {
  PathList paths;
  for (const QString& text : urls) {
    if (auto p = local_file(text)) {
      paths.push_back(std::move(*p));
    } else {
      err_line(kNotLocalOpenRequest);
    }
  }
  return paths;
}

void on_open_urls(const std::shared_ptr<PendingOpenUrls>& pending, const std::vector<QString>& urls) {
  PathList paths = local_open_paths(urls);
  if (pending->ready) {
    if (!paths.empty()) open_paths_in_workspace(paths);
    return;
  }
  pending->pending.insert(pending->pending.end(), paths.begin(), paths.end());
}

void on_reopen() {
  if (!QCoreApplication::instance()) return;
  open_paths_in_workspace({});
}

namespace {
bool any_workspace_visible() {
  for (auto* w : workspace_windows()) {
    if (w->isVisible()) return true;
  }
  return false;
}
}  // namespace

void handle_window_closed() {
  auto& foreground = framework::foreground_executor();
  // After this update: a settings window left alone goes, then the tray icon follows.
  foreground.post([] { settings_window::SettingsWindow::close_if_last_window(open_windows()); });
  if (auto* updates = app().try_global<updates::Updates>()) {
    std::vector<QWidget*> open;
    for (auto* w : workspace_windows()) open.push_back(w);
    updates->forget_closed_windows(open);
  }
  foreground.post([] {
    if (auto error = shell::Tray::refresh(false, any_workspace_visible())) err_line("[Tray] " + *error);
  });
  // A quit goes on with the next window.
  ask_next_window_to_quit();
  finish_quit();
  // Without a notification-area icon a process with no window left could not
  // be reached any more: the last close ends it.
  if (!g_quitting && !quit_pending() && open_windows().empty() && !app().try_global<shell::Tray>() &&
      QCoreApplication::instance() && !QCoreApplication::closingDown()) {
    quit_application(QuitAction::Quit);
  }
}

void on_app_quit() {
  // From here on a later start is told this instance is ending, and waits to start anew.
  if (auto* listener = app().try_global<OpenRequestListener>(); listener && listener->receiver)
    listener->receiver->queue().close_for_quit();
  app().remove_global<shell::Tray>();
  if (auto* main = main_workspace_window()) {
    if (auto p = window_placement::capture(main)) window_placement::save(*p);
  }
}

void set_quit_handler(std::function<void()> handler) {
  quit_handler() = handler ? std::move(handler) : [] { QCoreApplication::quit(); };
  g_quitting = false;
}

void fail_window_opens_for_testing(int count) { g_fail_window_opens = count; }

}  // namespace kova::startup
