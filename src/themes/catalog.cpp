// The catalogue global: built-in themes, the background scan of the themes folder, and
// import and export through the system dialogs.
#include "themes/catalog.h"

#include <QCoreApplication>
#include <QFileDialog>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "assets/embedded_files.h"
#include "common/utf8_char.h"
#include "app/atomic_file.h"
#include "framework/app.h"
#include "framework/task.h"
#include "i18n/interface_texts.h"
#include "records/api.h"
#include "app/settings.h"
#include "themes/resolve.h"
#include "themes/theme_messages.h"

namespace kova {

namespace {

using theme_messages::msg;
using theme_messages::raw;

std::string lossy(const std::filesystem::path& p) { return utf8::lossy_text(p.filename().string()); }

// Starts empty and is filled by set_dialogs or, failing that, on first use.
ThemeDialogs& dialogs() {
  static ThemeDialogs d;
  return d;
}

// The system dialogs through Qt; each answers on the UI thread after it closes.
ThemeDialogs system_dialogs() {
  ThemeDialogs d;
  // The Qt call blocks until the dialog closes, and an empty path means it was cancelled, so the
  // answer then carries no path. Posting the answer lets the caller's own code finish before
  // `done` runs.
  d.open_file = [](std::string title, std::function<void(DialogAnswer)> done) {
    QString path = QFileDialog::getOpenFileName(nullptr, QString::fromStdString(title));
    DialogAnswer a;
    if (!path.isEmpty()) a.path = std::filesystem::path(path.toStdString());
    framework::foreground_executor().post([done = std::move(done), a] { done(a); });
  };
  d.save_file = [](std::filesystem::path folder, std::string name, std::function<void(DialogAnswer)> done) {
    QString start = QString::fromStdString((folder / name).string());
    QString path = QFileDialog::getSaveFileName(nullptr, QString(), start);
    DialogAnswer a;
    if (!path.isEmpty()) a.path = std::filesystem::path(path.toStdString());
    framework::foreground_executor().post([done = std::move(done), a] { done(a); });
  };
  return d;
}

// Only open_file is tested: a set installed without it is replaced as a whole by the system
// dialogs.
const ThemeDialogs& current_dialogs() {
  if (!dialogs().open_file) dialogs() = system_dialogs();
  return dialogs();
}

// Changes the catalogue global in place and tells its observers; nothing happens when it is absent.
void change_catalog(const std::function<void(ThemeCatalog&)>& fn) {
  auto& app = framework::App::get();
  if (!app.try_global<ThemeCatalog>()) return;
  app.update_global<ThemeCatalog>([&](ThemeCatalog& c) { fn(c); });
}

QObject* app_owner() { return QCoreApplication::instance(); }

}  // namespace

// Parsed on first use and never freed, so the reference stays valid even during program exit.
// Lists copied from it share the theme objects and copy only pointers.
const ThemeList& ThemeCatalog::builtin_themes() {
  static const ThemeList& themes = *new ThemeList([] {
    auto parsed = records::from_json<std::vector<ColorTheme>>(assets::builtin_themes_json());
    if (!parsed) {
      // The definitions are part of the program: a text that does not read is a broken build.
      std::fprintf(stderr, "内置主题定义: %s\n", parsed.message().c_str());
      std::abort();
    }
    ThemeList list;
    for (auto& t : *parsed) list.push_back(std::make_shared<const ColorTheme>(std::move(t)));
    return list;
  }());
  return themes;
}

// The built-in themes are installed at once so there is something to paint with while the folder
// is read. `busy` keeps import and export out until install_scan clears it.
void ThemeCatalog::load_builtin() {
  auto& app = framework::App::get();
  ThemeCatalog catalog;
  catalog.themes = builtin_themes();
  catalog.busy = true;
  app.set_global<ThemeCatalog>(std::move(catalog));
  framework::spawn_background([bases = builtin_themes()](framework::CancelToken) { return scan_user_themes(bases); })
      .then_on(app_owner(), [](ScanResult r) { install_scan(std::move(r)); })
      .detach();
}

// Touches no global, only its argument and the disk, so it can run in the background. A file that
// fails leaves a message naming it and the scan goes on with the next.
ThemeCatalog::ScanResult ThemeCatalog::scan_user_themes(const ThemeList& bases) {
  ScanResult out;
  auto dir = themes_directory();
  if (!dir) {
    out.messages.push_back(dir.error());
    return out;
  }
  std::error_code ec;
  std::filesystem::directory_iterator it(*dir, ec);
  if (ec) {
    // A missing folder just means there are no user themes yet.
    if (ec != std::errc::no_such_file_or_directory) out.messages.push_back(raw(ec.message()));
    return out;
  }
  std::vector<std::filesystem::path> paths;
  size_t index = 0;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec), ++index) {
    // Counts directory entries of every kind, not just theme files. Exactly kThemeScanBudget
    // entries pass without a message; one more stops the listing, and the files gathered so far
    // are still read.
    if (index >= kThemeScanBudget) {
      out.messages.push_back(msg("theme.scanBudget"));
      break;
    }
    if (ec) {
      out.messages.push_back(raw(ec.message()));
      break;
    }
    const std::string name = it->path().filename().string();
    // A name such as ".json" has its only dot in front and counts as having no extension. "a.JSON"
    // is accepted, since ASCII case is ignored.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) continue;
    const std::string ext = name.substr(dot + 1);
    if (ext.size() == 4 && std::equal(ext.begin(), ext.end(), "json", [](char a, char b) {
          return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
        })) {
      paths.push_back(it->path());
    }
  }
  // A failed step can also end the loop through its condition, before the check inside it runs.
  if (ec && index < kThemeScanBudget) out.messages.push_back(raw(ec.message()));
  // Directory order is unspecified, and the budget check depends on which themes came before, so
  // sorting makes the outcome repeatable.
  std::stable_sort(paths.begin(), paths.end());

  // Grows with each accepted file, so budgets are checked against the built-in themes and the
  // earlier files together.
  ThemeList known = bases;
  for (const auto& path : paths) {
    auto fail = [&](LocalizedMessage cause) {
      out.messages.push_back(LocalizedMessage::with_cause("theme.pathError", std::move(cause)).with_arg("path", lossy(path)));
    };
    auto text = read_theme_file(path);
    if (!text) {
      fail(std::move(text).error());
      continue;
    }
    auto theme = parse_theme_file(*text, bases);
    if (!theme) {
      fail(std::move(theme).error());
      continue;
    }
    const std::string stem = path.stem().string();
    // The file name must match the id inside: a theme with id "dusk" is accepted only from a file
    // named "dusk". import_file names its files by id to meet this rule.
    if (!utf8::is_valid(stem) || stem != theme->id) {
      fail(msg("theme.idFile"));
      continue;
    }
    if (auto budget = check_budgets(known, *theme); !budget) {
      fail(std::move(budget).error());
      continue;
    }
    auto shared = std::make_shared<const ColorTheme>(std::move(*theme));
    known.push_back(shared);
    out.accepted.push_back(std::move(shared));
  }
  return out;
}

// Second half of load_builtin: adds the scanned themes behind those already listed and opens the
// catalogue for import and export.
void ThemeCatalog::install_scan(ScanResult result) {
  const Settings* s = installed_settings();
  const std::string selected = s ? s->string_value("colorThemeId") : std::string("kova-default");
  change_catalog([&](ThemeCatalog& c) {
    c.themes.insert(c.themes.end(), result.accepted.begin(), result.accepted.end());
    c.busy = false;
    const bool found = std::any_of(c.themes.begin(), c.themes.end(), [&](const auto& t) { return t->id == selected; });
    // Has to come before the messages are moved into the catalogue, or this one would be lost.
    if (!found) result.messages.push_back(msg("theme.selectedMissing"));
    c.messages = std::move(result.messages);
    for (const auto& m : c.messages) {
      std::string line = "加载主题：" + m.to_zh_cn_text() + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
  });
  // A selected user theme was not in the list before now, so the theme has to be resolved again.
  theme::defer_resolve_for_first_window();
}

// ---- import and export ----------------------------------------------------------------

void ThemeCatalog::set_dialogs(ThemeDialogs d) { dialogs() = std::move(d); }

std::string ThemeCatalog::theme_json(const ColorTheme& theme) { return records::to_json_pretty(theme); }

// "kova-default" becomes "user-default-custom". The new prefix also marks the theme as the user's
// own, so export_theme does not copy it a second time.
ColorTheme ThemeCatalog::make_custom_copy(ColorTheme theme) {
  std::string_view rest = theme.id;
  while (rest.starts_with("kova-")) rest.remove_prefix(5);
  // `rest` still points into the old id here; the new string is complete before it is assigned
  // over it.
  theme.id = "user-" + std::string(rest) + "-custom";
  theme.author = "User";
  // Each name gets its own language's mark; a language without a catalogue takes the English one.
  for (auto& [lang, name] : theme.localized_names)
    name += i18n::app_text(i18n::is_language(lang) ? std::string_view(lang) : "en-US",
                                   "theme.customSuffix");
  return theme;
}

// Runs in the background and therefore checks against a snapshot of the list, not the global. All
// checks on the theme come before the folder is created, so a rejected file leaves the disk
// unchanged. What is written is the parsed theme serialised again, not the bytes of the chosen
// file.
ThemeResult<SharedTheme> ThemeCatalog::import_file(const std::filesystem::path& path, const ThemeList& snapshot) {
  auto text = read_theme_file(path);
  if (!text) return std::move(text).error();
  auto theme = parse_theme_file(*text, snapshot);
  if (!theme) return std::move(theme).error();
  if (auto budget = check_budgets(snapshot, *theme); !budget) return std::move(budget).error();
  auto dir = themes_directory();
  if (!dir) return std::move(dir).error();
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  // A folder that already exists is not an error here.
  if (ec) return raw(ec.message());
  if (auto r = atomic_file::write_atomically(*dir / (theme->id + ".json"), theme_json(*theme)); !r) {
    return LocalizedMessage::from_failure(r.catalogue(), r.message());
  }
  return SharedTheme(std::make_shared<const ColorTheme>(std::move(*theme)));
}

// Goes from the UI to the dialog, to a background import and back. `busy` is set before the dialog
// opens and bars a second import or an export, so every way out of the callback has to go through
// `finish`, which clears it.
void ThemeCatalog::import_theme() {
  auto& app = framework::App::get();
  auto* catalog = app.try_global<ThemeCatalog>();
  if (!catalog || catalog->busy) return;
  ThemeList snapshot = catalog->themes;
  change_catalog([](ThemeCatalog& c) {
    c.busy = true;
    c.messages.clear();
  });
  const std::string title = i18n_message::render(msg("theme.importTitle"), i18n::interface_language());
  current_dialogs().open_file(title, [snapshot](DialogAnswer answer) {
    // No outcome means the dialog was cancelled, and the message list stays empty as cleared
    // above. Otherwise it holds the error or the imported theme.
    auto finish = [](std::optional<ThemeResult<SharedTheme>> outcome) {
      // Carries the id out of the catalogue change, so the setting and the resolve come after the
      // new theme is in the list.
      std::optional<std::string> select;
      change_catalog([&](ThemeCatalog& c) {
        c.busy = false;
        if (!outcome) return;
        if (!*outcome) {
          c.messages = {LocalizedMessage::with_cause("theme.importFailed", outcome->error())};
          return;
        }
        const SharedTheme& added = outcome->value();
        // A theme with the same id is replaced, not listed twice, and moves to the end: importing
        // "a" into [a, b] gives [b, a].
        std::erase_if(c.themes, [&](const SharedTheme& t) { return t->id == added->id; });
        c.themes.push_back(added);
        c.messages = {msg("theme.imported")};
        select = added->id;
      });
      if (select) {
        if (auto* s = installed_settings()) s->set_value("colorThemeId", *select, true);
        theme::defer_resolve_for_first_window();
      }
      theme::refresh_windows();
    };
    if (answer.error) return finish(ThemeResult<SharedTheme>(raw(*answer.error)));
    if (!answer.path) return finish(std::nullopt);
    framework::spawn_background([path = *answer.path, snapshot](framework::CancelToken) {
      return import_file(path, snapshot);
    })
        .then_on(app_owner(), [finish](ThemeResult<SharedTheme> r) { finish(std::move(r)); })
        .detach();
  });
  theme::refresh_windows();
}

// Needs the settings as well as the catalogue, because the selected theme is what gets exported.
// As in import_theme, `busy` stays set until `finish` runs.
void ThemeCatalog::export_theme() {
  auto& app = framework::App::get();
  auto* catalog = app.try_global<ThemeCatalog>();
  const Settings* settings = installed_settings();
  if (!catalog || catalog->busy || !settings) return;
  // Copied by value, since the listed theme is shared and must not take on the custom id and
  // names.
  ColorTheme copy = *selected_id(*catalog, *settings);
  if (!copy.id.starts_with("user-")) copy = make_custom_copy(std::move(copy));
  std::string bytes;
  // Serialising can throw, for example on a string that is not valid UTF-8. It happens before
  // `busy` is set, so the early return has nothing to undo.
  try {
    bytes = theme_json(copy);
  } catch (const std::exception& e) {
    change_catalog([&](ThemeCatalog& c) { c.messages = {LocalizedMessage::with_cause("theme.exportFailed", raw(e.what()))}; });
    return;
  }
  // The dialog starts in the configuration file's folder, or in the current directory when there
  // is none.
  std::filesystem::path folder = ".";
  if (auto config = settings::config_path(); config && config->has_parent_path()) folder = config->parent_path();
  change_catalog([](ThemeCatalog& c) {
    c.busy = true;
    c.messages.clear();
  });
  current_dialogs().save_file(folder, copy.id + ".json", [bytes](DialogAnswer answer) {
    // The outer optional is empty when the dialog was cancelled. Inside it, an empty value means
    // the file was written and a message means it failed.
    auto finish = [](std::optional<std::optional<LocalizedMessage>> outcome) {
      change_catalog([&](ThemeCatalog& c) {
        c.busy = false;
        if (!outcome) return;
        c.messages = {*outcome ? LocalizedMessage::with_cause("theme.exportFailed", **outcome) : msg("theme.exported")};
      });
      theme::refresh_windows();
    };
    // Wrapped in the inner optional by hand, so the message counts as a failed export.
    if (answer.error) return finish(std::optional<LocalizedMessage>(raw(*answer.error)));
    if (!answer.path) return finish(std::nullopt);
    // The task owns its copy of the bytes, so the file holds the theme as it was when the export
    // began.
    framework::spawn_background([path = *answer.path, bytes](framework::CancelToken) -> std::optional<LocalizedMessage> {
      if (auto r = atomic_file::write_atomically(path, bytes); !r) return LocalizedMessage::from_failure(r.catalogue(), r.message());
      return std::nullopt;
    })
        .then_on(app_owner(), [finish](std::optional<LocalizedMessage> r) { finish(std::move(r)); })
        .detach();
  });
  theme::refresh_windows();
}

}  // namespace kova
