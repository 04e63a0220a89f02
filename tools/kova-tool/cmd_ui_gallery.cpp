// ui-gallery OUT.png [--theme ID] [--mode light|dark] [--language TAG] [--update-notice WIDTH]:
// renders, offscreen, a panel of the shared components (text fields with a selection and a
// composition and one scrolled to its caret, buttons, check rows, switches on and
// off, segments, a select with its menu open, a long toast wrapped in its bubble,
// truncated labels, every icon, and the settings window's pieces: one theme card per
// built-in theme with --theme selected, preview bars, two filter chips, a value box
// longer than its width and an option group of 5 wrapped 2 to a row) in a built-in theme.
// With --update-notice, a window WIDTH px wide (narrower than a document window may get) holding
// only the update notice card for a sample release, at rest in its corner; prints where the card
// sits as {"right", "bottom", "width"}.
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

#include "app/fonts.h"
#include "framework/app.h"
#include "framework/executor.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "app/settings.h"
#include "themes/catalog.h"
#include "themes/resolve.h"
#include "themes/transition.h"
#include "offscreen_app.h"
#include "tool.h"
#include "components/icons.h"
#include "components/settings_rows.h"
#include "components/text_field_view.h"
#include "components/toast.h"
#include "components/widgets.h"
#include "shell/update_notice.h"
#include "shell/updates.h"
#include "app/motion.h"

namespace {

using namespace kova;
using namespace kova::components;
using kova::components::text_field::TextFieldView;

// The gallery's own sample texts per interface language.
struct Texts {
  // The entries in texts() fill these members by position, and nearly all are plain strings, so
  // two swapped entries still compile and only show up as wrong words in the picture. A new member
  // needs a value at the same place in each language.
  const char* field;
  const char* placeholder;
  const char* preedit_before;
  const char* preedit;
  const char* save;
  const char* cancel;
  const char* more;
  const char* unavailable;
  const char* spell;
  const char* autosave;
  const char* seg[3];
  const char* language;
  const char* options[3];
  const char* long_name;
  const char* toast;
  // Read by index 0 to 4 in run_gallery. An entry with fewer than five strings would leave null
  // pointers at the end.
  const char* choices[5];
};

// The keys double as the accepted values of --language: run_gallery refuses a tag that is not
// found here, and its error text lists the tags by hand, so a new language must be added there
// too. The map is built on the first call and lives until the process ends, which lets callers
// keep references into it.
const std::map<std::string, Texts>& texts() {
  static const std::map<std::string, Texts> t{
      {"en-US",
       {"Quarterly planning notes", "Find in document", "Search ", "kova", "Save", "Cancel", "More", "Unavailable",
        "Check spelling", "Save automatically", {"Left", "Centre", "Right"}, "English",
        {"English", "Deutsch", "Français"}, "A very long document name that does not fit the row.md",
        "Saved to Quarterly planning notes.md. The recovery copy was removed, and the history of the document now starts from this version.",
        {"Auto", "Light", "Dark", "System", "Custom"}}},
      {"zh-CN",
       {"季度规划笔记", "在文档中查找", "搜索", "nihao", "保存", "取消", "更多", "不可用", "检查拼写", "自动保存",
        {"左对齐", "居中", "右对齐"}, "简体中文", {"简体中文", "繁體中文", "English"},
        "一个很长很长的文档名称，在这一行里放不下.md", "已保存到 季度规划笔记.md。恢复副本已删除，文档的历史记录现在从这个版本开始，之前的撤销步骤仍然可以使用。",
        {"自动", "浅色", "深色", "跟随系统", "自定义"}}},
      {"zh-TW",
       {"季度規劃筆記", "在文件中尋找", "搜尋", "nihao", "儲存", "取消", "更多", "無法使用", "檢查拼字", "自動儲存",
        {"靠左", "置中", "靠右"}, "繁體中文", {"繁體中文", "简体中文", "English"},
        "一個很長很長的文件名稱，在這一列裡放不下.md", "已儲存到 季度規劃筆記.md。復原副本已刪除，文件的歷史記錄現在從這個版本開始，之前的復原步驟仍然可以使用。",
        {"自動", "淺色", "深色", "跟隨系統", "自訂"}}},
      {"ja-JP",
       {"四半期の計画メモ", "文書内を検索", "検索", "にほんご", "保存", "キャンセル", "その他", "使用不可",
        "スペルチェック", "自動保存", {"左揃え", "中央", "右揃え"}, "日本語", {"日本語", "English", "简体中文"},
        "この行には収まらないとても長い文書の名前です.md", "四半期の計画メモ.md に保存しました。復元用のコピーは削除され、文書の履歴はこの版から始まります。以前の取り消し操作は引き続き使えます。",
        {"自動", "ライト", "ダーク", "システム", "カスタム"}}},
  };
  return t;
}

// Takes the argument after the first occurrence of `name`, whatever it looks like: in `--theme
// --mode dark` the theme becomes "--mode", while the mode is still read as dark. A name in last
// place has no value and gives the fallback. Unknown options are not reported, because each lookup
// sees only its own name.
std::string arg_value(const std::vector<std::string>& args, const std::string& name, const std::string& fallback) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == name) return args[i + 1];
  }
  return fallback;
}

// Adds an empty horizontal strip to the column and returns it for the caller to fill through
// layout(). That accessor returns the base QLayout, which has no addStretch, so callers cast it to
// QHBoxLayout; the cast holds because this function installs exactly that type.
QWidget* row(QVBoxLayout* column, int spacing = 10) {
  auto* w = new QWidget;
  auto* layout = new QHBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  column->addWidget(w);
  return w;
}

// Paints the panel surface behind the gallery.
class Panel : public QWidget {
 protected:
  // Reads the theme on each paint, so a repaint follows the current one. The background covers the
  // whole widget, and the box sits 16 px inside it, which leaves its shadow room: in the 760 by
  // 900 gallery window the box is 728 by 868.
  void paintEvent(QPaintEvent*) override {
    const Theme t = theme::current();
    QPainter p(this);
    p.fillRect(rect(), color::to_qcolor(t.background));
    paint_box(p, QRectF(rect()).adjusted(16, 16, -16, -16), 10, color::to_qcolor(t.surface),
              color::to_qcolor(t.border), &t.shadow_floating);
  }
};

// The update notice card alone, in a window `width` px wide: the card of a sample release as the
// workspace render places it.
int render_gallery_notice(const std::string& out, int width, const std::string& language) {
  // Expects the theme, settings and catalogue globals that run_gallery installs before calling.
  // The Updates global must be set before update_global puts the notice slot into it.
  auto& app = framework::App::get();
  i18n::set_interface_language(language);  // the store installed meanwhile set its own
  app.set_global<MotionPreference>(MotionPreference{true});  // the card at rest, no entrance
  app.set_global<updates::Updates>();
  framework::WindowOptions options;
  options.size = QSize(width, 480);
  // Lifts the minimum size so that the requested width is kept even when it is narrower than a
  // document window.
  options.minimum_size = QSize(0, 0);
  auto* window = new framework::Window(options);
  window->set_root_view(new Panel);
  window->show();
  // The sample mixes bold text, a code span and two list items, so the card has several kinds of
  // Markdown to lay out.
  const std::string body = language.starts_with("zh") || language == "ja-JP"
                               ? "- **更快**的启动速度，以及更安静的 `editor` 编辑器和更清晰的错误提示\n- 其他"
                               : "- **Faster** start-up, a calmer `editor` and clearer messages when a save fails\n- Other";
  auto notice = updates::UpdateNotice::create(
      records::Release{"v9.9.9", "https://web.test/kova-app/kova/releases/tag/v9.9.9", body, std::nullopt, {}});
  app.update_global<updates::Updates>([&](updates::Updates& u) { u.notice = updates::NoticeSlot{window, notice}; });
  // A QPointer turns null when its widget is destroyed, so the check after the second pass cannot
  // meet a dangling card.
  QPointer<QWidget> card;
  updates::render_notice_layer(window, card);
  QApplication::processEvents();
  // The card never takes the keyboard by itself: in a document window the focus is elsewhere.
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
  // The second pass runs after the focus has been cleared, and the event round after it lets
  // pending layout and paint work finish before the geometry is read.
  updates::render_notice_layer(window, card);
  QApplication::processEvents();
  if (!card) {
    std::cerr << "no card\n";
    return 1;
  }
  const int margin = 10;  // the card's room for its shadow
  // QRect::right() is left + width - 1, hence the + 1 before the shadow margin is taken off. For a
  // window 400 wide and a card at x 80 with width 310, right() is 389, the visible edge is 380,
  // the printed gap is 20 and the printed width 290.
  const QRect at = card->geometry();
  std::cout << "{\"right\": " << window->width() - (at.right() + 1 - margin) << ", \"bottom\": "
            << window->height() - (at.bottom() + 1 - margin) << ", \"width\": " << at.width() - 2 * margin << "}\n";
  const QImage image = window->grab().toImage();
  // The result is kept rather than acted on at once, so the slot and the window are released on a
  // failed write too. The position line has already been printed by then.
  const bool saved = image.save(QString::fromStdString(out), "PNG");
  // The slot holds a pointer to the window, so it is emptied before the window is deleted.
  app.update_global<updates::Updates>([](updates::Updates& u) { u.notice.reset(); });
  delete window;
  if (!saved) {
    std::cerr << "cannot write " << out << "\n";
    return 1;
  }
  return 0;
}

// Returns 2 for bad arguments and 1 when the image cannot be written. Path, mode and language are
// checked before the offscreen application starts; the theme id and notice width are checked after
// it.
int run_gallery(const std::vector<std::string>& args) {
  if (args.empty() || args[0].starts_with("--")) {
    std::cerr << "usage: kova-tool ui-gallery OUT.png [--theme ID] [--mode light|dark] [--language TAG] "
                 "[--update-notice WIDTH]\n";
    return 2;
  }
  const std::string out = args[0];
  const std::string theme_id = arg_value(args, "--theme", "kova-default");
  const std::string mode = arg_value(args, "--mode", "light");
  const std::string language = arg_value(args, "--language", "en-US");
  if (mode != "light" && mode != "dark") {
    std::cerr << "--mode is light or dark\n";
    return 2;
  }
  auto found = texts().find(language);
  if (found == texts().end()) {
    std::cerr << "--language is one of zh-CN, zh-TW, en-US, ja-JP\n";
    return 2;
  }
  const Texts& tx = found->second;

  // Declared ahead of the widgets because Qt needs its application object before the first one is
  // created. As a local it also lasts until after the window is deleted at the end.
  tool::OffscreenApp offscreen;
  auto& app = offscreen.app;
  auto& foreground = offscreen.foreground;

  bool known = false;
  for (const auto& t : ThemeCatalog::builtin_themes()) known = known || t->id == theme_id;
  if (!known) {
    std::cerr << "no built-in theme " << theme_id << "\n";
    return 2;
  }
  i18n::set_interface_language(language);
  // resolve_theme below is given only the appearance, so the theme id has to reach it through the
  // globals: the settings and the catalogue must be in place before that call.
  app.set_global<Theme>(Theme::builtin_default());
  app.set_global<MotionPreference>(MotionPreference{false});
  // Starts from no settings document, then sets just the two values the command line controls.
  app.set_global<Settings>(Settings::from_document(std::nullopt));
  app.global<Settings>().set_value("colorThemeId", theme_id, false);
  app.global<Settings>().set_value("themeMode", mode, false);
  ThemeCatalog catalog;
  catalog.themes = ThemeCatalog::builtin_themes();
  app.set_global<ThemeCatalog>(std::move(catalog));
  theme::resolve_theme(mode == "dark" ? theme::Appearance::Dark : theme::Appearance::Light);
  if (const std::string notice = arg_value(args, "--update-notice", ""); !notice.empty()) {
    // atoi gives 0 for text that does not start with a number, so `--update-notice abc` fails the
    // range check like a width of 0 does.
    const int width = std::atoi(notice.c_str());
    if (width < 1 || width > 4000) {
      std::cerr << "--update-notice is a width in pixels\n";
      return 2;
    }
    return render_gallery_notice(out, width, language);
  }

  framework::WindowOptions options;
  options.size = QSize(760, 900);
  auto* window = new framework::Window(options);
  auto* panel = new Panel;
  window->set_root_view(panel);
  auto* column = new QVBoxLayout(panel);
  // The panel's box starts 16 px in, so these margins leave 24 px at the sides and 20 px above and
  // below between the box edge and the content.
  column->setContentsMargins(40, 36, 40, 36);
  column->setSpacing(14);

  auto* fields = row(column);
  auto* selected = new TextFieldView(tx.placeholder);
  selected->field().style().prominent = true;
  selected->field().set_text(tx.field);
  fields->layout()->addWidget(selected);
  auto* composing = new TextFieldView(tx.placeholder);
  composing->field().set_text(tx.preedit_before);
  // The caret goes to the end before the composition is marked, as no range is passed with it: in
  // en-US the committed "Search " is meant to be followed by the composing "kova".
  composing->field().move_end();
  composing->field().mark_composition(std::nullopt, tx.preedit, std::nullopt);
  fields->layout()->addWidget(composing);
  auto* empty = new TextFieldView(tx.placeholder);
  empty->field().style().invalid = true;
  fields->layout()->addWidget(empty);

  // A line longer than its field: scrolled so the caret at its end stays in view.
  auto* scrolled_row = row(column);
  auto* scrolled = new TextFieldView(tx.placeholder);
  scrolled->setObjectName("gallery-scrolled-field");
  scrolled->field().set_text(std::string(tx.long_name) + " " + tx.field);
  scrolled->field().move_end();
  scrolled->setFixedWidth(260);
  scrolled_row->layout()->addWidget(scrolled);
  // The stretch takes the width left over, so the field keeps its 260 px at the left edge instead
  // of being spread across the row.
  static_cast<QHBoxLayout*>(scrolled_row->layout())->addStretch();

  auto* buttons = row(column);
  buttons->layout()->addWidget(new Button("gallery-save", tx.save, Icon::Save, ButtonVariant::Primary));
  buttons->layout()->addWidget(new Button("gallery-cancel", tx.cancel, std::nullopt, ButtonVariant::Secondary));
  buttons->layout()->addWidget(new Button("gallery-more", tx.more, Icon::Settings2, ButtonVariant::Ghost));
  buttons->layout()->addWidget(new Button("gallery-off", tx.unavailable, std::nullopt, ButtonVariant::Disabled));
  buttons->layout()->addWidget(new IconButton("gallery-pin", Icon::Pin, true));
  buttons->layout()->addWidget(new IconButton("gallery-search", Icon::Search, false));
  static_cast<QHBoxLayout*>(buttons->layout())->addStretch();

  auto* checks = row(column);
  auto* on = new CheckRow("gallery-spell", tx.spell, true);
  auto* off = new CheckRow("gallery-autosave", tx.autosave, false);
  on->setFixedWidth(200);
  off->setFixedWidth(200);
  checks->layout()->addWidget(on);
  checks->layout()->addWidget(off);
  checks->layout()->addWidget(new Switch("gallery-switch-on", 1.0f));
  // The switch takes a position from 0 to 1, not a flag; 0.5 shows the halfway state that a switch
  // passes through between off and on.
  checks->layout()->addWidget(new Switch("gallery-switch-mid", 0.5f));
  checks->layout()->addWidget(new Switch("gallery-switch-off", 0.0f));
  static_cast<QHBoxLayout*>(checks->layout())->addStretch();

  auto* segments = row(column, 4);
  segments->setMaximumWidth(420);
  for (int i = 0; i < 3; ++i) segments->layout()->addWidget(new Segment("gallery-align", tx.seg[i], i == 1, true));

  auto* labels = row(column);
  auto* narrow = new TruncatedLabel(tx.long_name);
  narrow->setFixedWidth(220);
  auto* lit = new TruncatedLabel(tx.long_name);
  lit->setFixedWidth(300);
  lit->set_highlight(TruncatedLabel::Highlight{0, 6},
                     color::to_qcolor(theme::current().gold_wash));
  labels->layout()->addWidget(narrow);
  labels->layout()->addWidget(lit);
  static_cast<QHBoxLayout*>(labels->layout())->addStretch();

  auto* select_row = row(column);
  auto* select = new Select("gallery-language", tx.language, 200);
  select_row->layout()->addWidget(select);
  static_cast<QHBoxLayout*>(select_row->layout())->addStretch();

  auto* icons = new QWidget;
  auto* grid = new QGridLayout(icons);
  grid->setContentsMargins(0, 6, 0, 0);
  grid->setSpacing(4);
  for (unsigned i = 0; i < kIconCount; ++i) {
    // Fills 22 columns, so icon 45 lands in row 2, column 1. Every 23rd icon is passed true, which
    // walks down the diagonal: 0 at (0,0), 23 at (1,1), 46 at (2,2). The dereference needs
    // icon_from_number to have a value for each number below kIconCount.
    grid->addWidget(new IconButton("gallery-icon", *icon_from_number(i), i % 23 == 0), static_cast<int>(i / 22),
                    static_cast<int>(i % 22));
  }
  column->addWidget(icons);

  // The settings window's pieces: the theme cards, then bars, chips, a value box and options.
  auto* cards = row(column, 12);
  for (const auto& t : ThemeCatalog::builtin_themes()) {
    // The check of theme_id above guarantees that one of these cards matches the selected id.
    cards->layout()->addWidget(settings_pages::theme_card(*t, theme_id, language));
  }
  auto* pieces = row(column, 18);
  auto* bars = new QWidget;
  bars->setFixedWidth(150);
  auto* bar_column = new QVBoxLayout(bars);
  bar_column->setContentsMargins(0, 4, 0, 4);
  bar_column->setSpacing(7);
  bar_column->addWidget(settings_pages::preview_bar(0.9f, theme::current().foreground));
  bar_column->addWidget(settings_pages::preview_bar(0.6f, theme::current().accent));
  bar_column->addWidget(settings_pages::muted_preview_bar(0.76f));
  bar_column->addWidget(settings_pages::muted_preview_bar(0.5f));
  pieces->layout()->addWidget(bars);
  const char* chip_keys[] = {"shortcuts.all", "shortcuts.modified"};
  for (std::size_t i = 0; i < 2; ++i) {
    pieces->layout()->addWidget(settings_shortcuts::filter_chip(i, chip_keys[i], 0, language, {}));
  }
  pieces->layout()->addWidget(settings_pages::render_setting_row(tx.long_name, 180));
  auto* options_column = new QWidget;
  options_column->setFixedWidth(170);  // segments share the width they are given
  auto* option_rows = new QVBoxLayout(options_column);
  option_rows->setContentsMargins(0, 0, 0, 0);
  option_rows->setSpacing(4);
  std::vector<std::size_t> choices{0, 1, 2, 3, 4};
  // The loop ends only because option_row takes the indices it places out of `choices`. With five
  // choices and two to a row it runs three times, for 0 and 1, 2 and 3, then 4 alone.
  while (!choices.empty()) {
    option_rows->addWidget(settings_window::option_row(choices, 2, [&](std::size_t i) {
      return new Segment("gallery-choice", tx.choices[i], i == 1, true);
    }));
  }
  pieces->layout()->addWidget(options_column);
  static_cast<QHBoxLayout*>(pieces->layout())->addStretch();
  // Takes up the spare height at the bottom, so the rows stay packed at the top of the panel.
  column->addStretch();

  window->show();
  // Focus is requested after show(), and the event round that follows lets the window lay itself
  // out before the menu and the toast are placed over it.
  selected->setFocus();
  QApplication::processEvents();
  std::vector<QWidget*> rows;
  // Option 0 is the checked one, because options[0] equals the `language` label on the closed
  // select in each entry of texts().
  for (int i = 0; i < 3; ++i) rows.push_back(new CheckRow("select-option", tx.options[i], i == 0));
  select->set_open(true, rows, {});
  // The window is the toast's parent, so grab() includes the toast and deleting the window frees
  // it.
  auto* toast = new components::toast::ToastView(window);
  toast->show_message(tx.toast, framework::Millis(4000));
  // Moves the executor's time on by 400 ms of the toast's 4000, so work due early has run while
  // the toast is still within its time. The event round after it handles the repaints before the
  // grab.
  foreground.advance(framework::Millis(400));
  QApplication::processEvents();

  const QImage image = window->grab().toImage();
  // The format is named explicitly, so the output is PNG whatever extension the path has.
  if (!image.save(QString::fromStdString(out), "PNG")) {
    std::cerr << "cannot write " << out << "\n";
    return 1;
  }
  // Frees the panel, its rows and the toast through Qt's parent links, while the application
  // object still exists.
  delete window;
  return 0;
}

// Constructed during static initialisation, before any command runs. The option list here repeats
// the usage text in run_gallery, so a change to the options belongs in both.
const kova::tool::Registration gallery_reg{"ui-gallery",
                                           "ui-gallery OUT.png [--theme ID] [--mode light|dark] [--language TAG] "
                                           "[--update-notice WIDTH]",
                                   run_gallery};

}  // namespace
