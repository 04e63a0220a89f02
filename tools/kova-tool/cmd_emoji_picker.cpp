// kova-tool emoji-picker [--query Q] [--group N] [--keys "down up enter"] [--language TAG]
//   [--width PX] [--dark] [--png OUT] [--cache FILE] [--mirror URL]... [--hold-load] [--hover N]:
// opens the emoji picker offscreen over the loaded index (with --hold-load the load never ends:
// the panel stays loading; with --hover the pointer rests on result N, whose tooltip shows), types the query, picks the tab of emoji group N, presses the
// keys (up, down, enter, escape) in its search field and prints one JSON line: the content
// state, the grid's rows, the selected result, the footer's label and alias, and what was
// picked. With --png it saves the panel as it then looks.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <charconv>
#include <iostream>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/fonts.h"
#include "app/settings.h"
#include "components/tooltip.h"
#include "components/widgets.h"
#include "editing/key_bindings.h"
#include "emoji_picker/picker_view.h"
#include "framework/app.h"
#include "framework/executor.h"
#include "framework/surface.h"
#include "i18n/interface_texts.h"
#include "kova_mark/native_emoji/loading.h"
#include "themes/catalog.h"
#include "themes/color.h"
#include "themes/resolve.h"
#include "themes/transition.h"
#include "tool.h"

namespace {

using namespace kova;
using Json = nlohmann::ordered_json;

// Accepts a sign, so "-1" parses and each caller has to check the range it needs. "", "800px" and
// a value outside int give nullopt.
std::optional<int> whole(const std::string& s) {
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

const char* state_name(emoji_picker::ContentState s) {
  switch (s) {
    case emoji_picker::ContentState::Loading: return "loading";
    case emoji_picker::ContentState::Failed: return "failed";
    case emoji_picker::ContentState::Results: return "results";
    case emoji_picker::ContentState::Empty: return "empty";
  }
  // Reached only by a value that matches none of the enumerators above. With no default case, a
  // compiler can warn here when an enumerator is added.
  return "";
}

// Drives a real picker widget by hand: options first, then the application and its globals, then
// the picker, then the simulated input, and last the report read from the model. Exit code 2
// stands for bad arguments, 1 for a result that cannot be hovered or an image that cannot be
// written.
int run_emoji_picker(const std::vector<std::string>& args) {
  const char* usage =
      "usage: kova-tool emoji-picker [--query Q] [--group N] [--keys \"down up enter\"] [--language TAG]\n"
      "                              [--width PX] [--dark] [--png OUT] [--cache FILE] [--mirror URL]...\n"
      "                              [--hold-load] [--hover N]\n";
  std::string query, keys, language = "en-US", png;
  std::optional<int> group;
  int width = 800;
  bool dark = false, hold_load = false;
  std::optional<int> hover;
  native_emoji::LoaderSetup setup;
  std::vector<std::string> mirrors;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has = i + 1 < args.size();
    if (a == "--query" && has) {
      query = args[++i];
    } else if (a == "--group" && has) {
      group = whole(args[++i]);
      // The comma operator prints the usage and then returns 2, in one statement.
      if (!group) return std::cerr << usage, 2;
    } else if (a == "--keys" && has) {
      keys = args[++i];
    } else if (a == "--language" && has) {
      language = args[++i];
    } else if (a == "--width" && has) {
      const auto w = whole(args[++i]);
      if (!w || *w < 0) return std::cerr << usage, 2;
      width = *w;
    } else if (a == "--dark") {
      dark = true;
    } else if (a == "--hold-load") {
      hold_load = true;
    } else if (a == "--hover" && has) {
      hover = whole(args[++i]);
      if (!hover || *hover < 0) return std::cerr << usage, 2;
    } else if (a == "--png" && has) {
      png = args[++i];
    } else if (a == "--cache" && has) {
      setup.cache = native_emoji::cache_at(args[++i]);
    } else if (a == "--mirror" && has) {
      mirrors.push_back(args[++i]);
    } else {
      std::cerr << usage;
      return 2;
    }
  }
  if (!mirrors.empty()) setup.mirrors = std::move(mirrors);
  std::optional<std::size_t> tab;
  // select_tab takes a position in kGroupTabs, not a group number. The two differ, since the
  // accepted numbers skip 2, so the group is looked up here and one without a tab is refused
  // before Qt starts.
  if (group) {
    for (std::size_t t = 0; t < emoji_picker::kGroupTabs.size(); ++t)
      if (emoji_picker::kGroupTabs[t].group == *group) tab = t;
    if (!tab) {
      std::cerr << "--group is one of 0, 1, 3, 4, 5, 6, 7, 8, 9\n";
      return 2;
    }
  }

  // Has to come before the QApplication, which chooses its platform plugin while it is
  // constructed. A value the user has set is kept; an empty one counts as unset.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  fonts::install_font_aliases();
  // QApplication keeps references to argc and argv, so they are locals declared before it and live
  // longer than it does.
  int argc = 1;
  char name[] = "kova-tool";
  char* argv[] = {name, nullptr};
  QApplication qapp(argc, argv);
  auto& app = framework::App::get();
  app.start();
  // Time and queued work move only when this function says so, which makes the output repeatable.
  // The app is given the addresses of these locals; being declared before the picker, they are
  // destroyed after it.
  framework::ManualClock clock;
  framework::ManualExecutor foreground(&clock), background(&clock);
  app.set_clock(&clock);
  app.set_foreground(&foreground);
  app.set_background(&background);
  app.install_key_dispatch();
  components::install_tooltip_view();
  editing::register_builtin_key_bindings();
  i18n::set_interface_language(language);
  // The globals are in place before the picker is built. Settings must be set before
  // global<Settings>() is used on the next line, and the theme is resolved once the mode and the
  // catalog are known.
  app.set_global<Theme>(Theme::builtin_default());
  app.set_global<Settings>(Settings::from_document(std::nullopt));
  app.global<Settings>().set_value("themeMode", dark ? "dark" : "light", false);
  ThemeCatalog catalog;
  catalog.themes = ThemeCatalog::builtin_themes();
  app.set_global<ThemeCatalog>(std::move(catalog));
  theme::resolve_theme(dark ? theme::Appearance::Dark : theme::Appearance::Light);

  std::optional<std::string> error;
  // Holds its own copy of the setup and copies it again for each call, so it can run more than
  // once. It uses the system clock, because a real download takes real time while the picker's
  // clock stands still. The returned shared pointer keeps the index alive after the local loaders
  // are gone.
  auto loader = [setup]() -> Expected<std::shared_ptr<const emoji_index::EmojiIndex>> {
    static const framework::SystemClock system;
    native_emoji::CatalogLoader catalog(setup);
    native_emoji::IndexLoader load(system, [&](native_emoji::Instant end) { return catalog.load_catalog(end); });
    auto got = load.load();
    if (!got) return Outcome(got.error());
    return got->index;
  };
  std::optional<std::string> picked;
  bool dismissed = false;
  emoji_picker::EmojiPicker picker(framework::PopoverAnchor{}, loader, QSize(width, 1000));
  picker.set_language(language);
  // Registered before show(), so that no event is missed. Every event other than Picked counts as
  // a dismissal.
  picker.on_event([&](const emoji_picker::EmojiPickerEvent& e) {
    if (const auto* p = std::get_if<emoji_picker::Picked>(&e))
      picked = p->text;
    else
      dismissed = true;
  });
  picker.show();
  // Work finished in one queue can post work to the next, so the queues are drained in turn:
  // background first, then foreground, whose results Qt's events then deliver. Four rounds let
  // such a chain pass through several times while keeping the wait bounded. With --hold-load the
  // background queue is never run, which is what keeps the load pending.
  auto settle = [&] {
    for (int i = 0; i < 4; ++i) {
      if (!hold_load) background.run_until_idle();
      foreground.run_until_idle();
      QApplication::processEvents();
    }
  };
  // Gives the load its turns before any input, so that the query, the tab and the keys act on
  // results rather than on the loading state, unless --hold-load is set.
  settle();
  auto* field = picker.search_field();
  field->setFocus();
  if (!query.empty()) field->field().set_text(query);
  if (tab) picker.select_tab(*tab);
  std::istringstream words(keys);
  for (std::string k; words >> k;) {
    // 0 marks an unknown word. Words are handled one at a time, so in "down left" the down is
    // already delivered when left ends the run, with no JSON printed.
    const int key = k == "down" ? Qt::Key_Down : k == "up" ? Qt::Key_Up : k == "enter" ? Qt::Key_Return
                    : k == "escape"                                              ? Qt::Key_Escape
                                                                                 : 0;
    if (!key) {
      std::cerr << "--keys takes up, down, enter and escape\n";
      return 2;
    }
    // Enter carries the text "\r", as a keyboard's key press does; the other keys carry none.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Return ? "\r" : "");
    QApplication::sendEvent(field, &press);
    // Lets the picker finish reacting, so the next key starts from the state this one produced.
    settle();
  }
  if (hover) {
    // The query, tab and keys may have changed the grid, so the boxes are rebuilt before one is
    // looked up; an older set could give the place of a different result.
    picker.rebuild_hit_boxes();
    const framework::HitBox* cell = picker.hit_boxes().find("emoji-item", static_cast<std::size_t>(*hover));
    if (!cell) {
      std::cerr << "no result " << *hover << " to hover\n";
      return 1;
    }
    const QPointF at = cell->rect.center();
    QMouseEvent move(QEvent::MouseMove, at, picker.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&picker, &move);
    settle();
    // The move and the settle above start the rest delay on the manual clock. Advancing by exactly
    // that delay makes it due without real waiting, and the settle below runs what has become due.
    clock.advance(framework::kTooltipRestDelay);  // the pointer rests there
    settle();
  }
  const auto& m = picker.model();
  Json footer = nullptr;
  if (const auto* e = m.selected_entry()) {
    // The caption depends on the language as well as the entry. The alias is printed between
    // colons, so smile becomes :smile:.
    const auto [label, alias] = emoji_picker::entry_caption(language, *e);
    footer = Json{{"label", label}, {"alias", ":" + alias + ":"}};
  }
  Json rows = Json::array();
  for (std::size_t r = 0; r < m.row_count(); ++r) {
    Json row = Json::array();
    for (long long p : m.row(r)) {
      // A negative position is a cell without an entry. It is tested before the cast, which would
      // turn -1 into a huge index, and printed as null so that the cells after it keep their
      // columns.
      const auto* e = p < 0 ? nullptr : m.entry_at(static_cast<std::size_t>(p));
      row.push_back(e ? Json{{"unicode", e->unicode()}, {"label", e->label}} : Json(nullptr));
    }
    rows.push_back(std::move(row));
  }
  // The selection is reported only in the Results state and is null otherwise. In the picked field
  // a picked text takes precedence over a dismissal, and null means that neither happened.
  Json out{{"state", state_name(m.content_state())},
           {"rows", std::move(rows)},
           {"selected", m.content_state() == emoji_picker::ContentState::Results ? Json(m.selected()) : Json(nullptr)},
           {"footer", footer},
           {"picked", picked ? Json(*picked) : dismissed ? Json("dismissed") : Json(nullptr)}};
  if (m.error()) out["error"] = *m.error();
  std::cout << out.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";

  if (!png.empty()) {
    // The panel on the window's background with its own box and shadow, as the popover draws it.
    const Theme t = theme::current();
    // Margin on each side of the panel, leaving space for the shadow: a panel 400 wide gives an
    // image 480 wide.
    constexpr int kRoom = 40;
    QImage image(picker.width() + 2 * kRoom, picker.height() + 2 * kRoom, QImage::Format_ARGB32_Premultiplied);
    image.fill(color::to_qcolor(t.background));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    color::Hsla shade = t.foreground;
    // Scales the foreground's own alpha, so an opaque colour ends at 0.12.
    shade.a *= 0.12f;
    const color::BoxShadow shadow{shade, 0, 8, 28, 0};
    components::paint_box(p, QRectF(kRoom, kRoom, picker.width(), picker.height()), 12, color::to_qcolor(t.surface),
                          color::to_qcolor(t.border), &shadow);
    // Without DrawWindowBackground the widget does not fill its own background, so the box and
    // shadow painted just before stay visible behind it. The empty region means the whole widget.
    picker.render(&p, QPoint(kRoom, kRoom), QRegion(), QWidget::DrawChildren);
    // The painter has to be finished with the image before the image is saved.
    p.end();
    // The JSON line is already out at this point, so a failed save leaves a complete report
    // together with exit code 1.
    if (!image.save(QString::fromStdString(png), "PNG")) {
      std::cerr << "cannot write " << png << "\n";
      return 1;
    }
  }
  return 0;
}

const kova::tool::Registration emoji_picker_reg{
    "emoji-picker", "emoji-picker [--query Q] [--group N] [--keys KEYS] ...  the emoji picker offscreen",
    run_emoji_picker};

}  // namespace
