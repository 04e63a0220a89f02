// dialog --kind unsaved|delete|secondary|toast [--style N] [--lang L] [--mode light|dark]
//        [--width W] [--height H] [--names N] [--remember] [--hover-link N] --png OUT
// Renders, offscreen, one window prompt as a window shows it: the unsaved-changes question,
// the delete question (with N unsaved documents), a secondary prompt of style N (0 external
// change, 1 folder choice with option cards and the remember box, 2 the close-window question,
// 3 recovery, 4 an update with release notes, 5 installed), or a toast. --hover-link N shows the
// N-th release-note link (from 0) under the pointer.
// --kind recovery --state found|conflict|unverified|untitled|discard|discard-legacy: the draft
// prompt and the discard question exactly as a window builds them for such a draft.
#include <QApplication>
#include <QPainter>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/fonts.h"
#include "app/motion.h"
#include "app/settings.h"
#include "components/icons.h"
#include "components/toast.h"
#include "framework/app.h"
#include "framework/executor.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "popovers/confirmation.h"
#include "popovers/dialogs.h"
#include "popovers/secondary.h"
#include "workspace/workspace.h"
#include "themes/catalog.h"
#include "themes/resolve.h"
#include "themes/transition.h"
#include "offscreen_app.h"
#include "tool.h"

namespace {

using namespace kova;
using components::Icon;

// Scans all the words for each option, so options may come in any order and the first occurrence
// wins. The word after the name is taken as it stands, even if it looks like an option. A name at
// the very end has no value and gives the fallback.
std::string arg_value(const std::vector<std::string>& args, const std::string& name,
                      const std::string& fallback) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == name) return args[i + 1];
  }
  return fallback;
}
// Matches the word at any position, including one that stands as the value of another option.
bool has_flag(const std::vector<std::string>& args, const std::string& name) {
  for (const auto& a : args) {
    if (a == name) return true;
  }
  return false;
}

// Stands in for a document behind the prompt, so the picture shows the prompt over text. It reads
// the theme on each paint, so the theme must be resolved before the window is painted.
class Backdrop : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const Theme t = theme::current();
    p.fillRect(rect(), color::to_qcolor(t.document_background));
    p.setPen(color::to_qcolor(t.foreground));
    QFont f(QString::fromStdString(fonts::ui_font_family()));
    f.setPixelSize(15);
    p.setFont(f);
    // Twelve baselines 34 pixels apart, from 60 to 60 + 11 * 34 = 434; a lower window simply cuts
    // off the last ones.
    for (int i = 0; i < 12; ++i)
      p.drawText(40, 60 + i * 34, "Lorem ipsum dolor sit amet, consectetur adipiscing elit.");
  }
};

// Prompt actions carry their icon as a byte, so the enum value is narrowed here once for all the
// samples.
std::uint8_t icon(Icon i) {
  return static_cast<std::uint8_t>(i);
}
LocalizedMessage tb(std::string_view key) {
  return LocalizedMessage::toolbar(key);
}

// Builds a prompt from fixed texts, so the same style gives the same content on each run. Each
// action is a label, a number and an icon. dismiss_answer matches the zero-based position of an
// action, except in the close-window question, where 2 lies one past its two actions.
secondary::SecondaryPrompt sample(int style) {
  secondary::SecondaryPrompt p;
  // The narrowed value survives only for the styles with their own case; the default case
  // overwrites it, so -1, which becomes 255 here, still ends as 2.
  p.style = static_cast<std::uint8_t>(style);
  switch (style) {
    case 0:
      p.title = tb("externalFileChanged");
      p.message = tb("externalFileModifiedDirty");
      p.actions = {{tb("reloadExternalShort"), 2, icon(Icon::Download)},
                   {tb("saveAs"), 3, icon(Icon::Save)},
                   {tb("overwriteExternalShort"), 6, icon(Icon::Upload)},
                   {tb("ignoreExternalChange"), 4, icon(Icon::X)}};
      // Position 3 is the fourth action, the one that ignores the external change.
      p.dismiss_answer = 3;
      break;
    case 1:
      p.title = tb("folderOpenQuestion").with_arg("folderName", "notes");
      p.message = LocalizedMessage::raw("/home/user/notes");
      p.actions = {{tb("openInDirectoryWindow"), 0, icon(Icon::FolderOpen)},
                   {tb("openInCurrentWindow"), 0, icon(Icon::FileText)},
                   {tb("openInNewWindow"), 1, icon(Icon::ExternalLink)},
                   {tb("cancel"), 0, icon(Icon::X)}};
      // One description for four actions: only the first entry of the list is filled.
      p.descriptions = {LocalizedMessage::raw("notes — plan.md, ideas.md")};
      p.remember_label = tb("rememberDefaultWindowChoice");
      p.dismiss_answer = 3;
      break;
    case 3:
      p.title = LocalizedMessage::make("recovery.title");
      p.message = LocalizedMessage::make("recovery.found").with_arg("name", "plan.md");
      p.actions = {{LocalizedMessage::make("recovery.saveAs"), 2, icon(Icon::Save)},
                   {LocalizedMessage::make("recovery.restore"), 1, icon(Icon::FileText)},
                   {LocalizedMessage::make("recovery.useDisk"), 0, icon(Icon::Trash2)},
                   {LocalizedMessage::make("recovery.later"), 0, icon(Icon::X)}};
      p.dismiss_answer = 3;
      break;
    case 4:
    case 5:
      // Both update styles share the version, the date line and the release notes; only the title,
      // the actions and the note differ.
      p.title = tb(style == 5 ? "softwareUpdateInstalledTitle" : "softwareUpdateReleaseTitle")
                    .with_arg("version", "1.4.0");
      // The two escaped bytes are the UTF-8 form of a middle dot. The space after them matters: a
      // hex escape takes in every hex digit that follows, so a digit placed directly behind it
      // would change the character.
      p.message = LocalizedMessage::raw("v1.4.0  \xC2\xB7  2026-12-01");
      if (style == 5) {
        p.actions = {{tb("softwareUpdateStartUsing"), 1, icon(Icon::Check)}};
        p.note = tb("softwareUpdateInstalledHint");
      } else {
        p.actions = {{tb("softwareUpdateLater"), 0, icon(Icon::X)},
                     {tb("nativeUpdateDownload"), 1, icon(Icon::Download)}};
        p.note = tb("nativeUpdateDownloadHint");
      }
      // Covers the kinds of markup a note can hold: a heading, a list, bold, italic, inline code,
      // a fenced block and four links. The link targets use https, http and file, and one link has
      // code as its label, so their display can be compared in one picture.
      p.release_notes =
          "## What's new\n\n- **Faster** opening of large documents\n- Tables keep their *column widths* "
          "when pasted\n"
          "- The outline follows the caret; `kova --reset-settings` starts afresh\n\n```\nkova "
          "--reset-settings\n```\n\n"
          "See [the full release notes](https://example.org/releases/v1.4.0), [the old "
          "mirror](http://example.org/v1.4.0), [a local file](file:///etc/passwd) and "
          "[`kova --help`](https://example.org/help).";
      p.dismiss_answer = 0;
      break;
    // Style 2 and every number without a case of its own end here, which is why the style is set
    // again below.
    default:
      p.title = tb("closeWindowChoiceTitle");
      p.message = tb("closeWindowChoiceMessage");
      p.actions = {{tb("closeWindow"), 0, icon(Icon::X)}, {tb("closeToTray"), 1, icon(Icon::Minus)}};
      p.remember_label = tb("rememberCloseWindowChoice");
      p.dismiss_answer = 2;
      p.style = 2;
      break;
  }
  return p;
}

// A draft of a.md in the given state, as the recovery list holds it.
markdown_session::RecoveryEntry dialog_draft(const std::string& state) {
  // Starts from an empty entry and fills only what the state calls for. A plain "found" draft is
  // verified, has a document path and has no known disk state.
  markdown_session::RecoveryEntry entry;
  entry.folder_name = "md-0000000000000001";
  entry.modified = std::chrono::system_clock::now();
  entry.verified = state != "unverified";
  // The untitled draft and both discard states go without a path, so their prompts must do without
  // a file name from it.
  if (state != "untitled" && state != "discard" && state != "discard-legacy") {
    entry.document_path = std::filesystem::path("/home/user/notes/a.md");
  }
  entry.disk_known = state == "conflict";
  // The legacy draft brings a title of its own, which the plain discard state lacks.
  if (state == "discard-legacy") {
    legacy_records::LegacyDraft draft;
    draft.title = "Quarterly plan";
    entry.legacy_draft = draft;
  }
  return entry;
}

// Checks the arguments, sets the application's globals, opens a window with the backdrop, puts the
// prompt or toast on it, lets time pass and grabs the result. The order matters: theme and
// language must be in place before the prompt is built, and the remember box and link hover can be
// set only once its view exists. Returns 2 for bad arguments and 1 when the PNG cannot be written.
int run_dialog(const std::vector<std::string>& args) {
  const std::string kind = arg_value(args, "--kind", "");
  const std::string out = arg_value(args, "--png", "");
  const std::string language = arg_value(args, "--lang", "en-US");
  const std::string mode = arg_value(args, "--mode", "light");
  const std::string state = arg_value(args, "--state", "found");
  if (out.empty() ||
      (kind != "unsaved" && kind != "delete" && kind != "secondary" && kind != "toast" && kind != "recovery") ||
      !i18n::is_language(language) || (mode != "light" && mode != "dark")) {
    std::cerr << "usage: kova-tool dialog --kind unsaved|delete|secondary|toast|recovery [--style N] "
                 "[--state S] [--lang L] "
                 "[--mode light|dark] [--width W] [--height H] [--names N] [--remember] [--hover-link N] --png OUT\n";
    return 2;
  }
  const int style = std::stoi(arg_value(args, "--style", "2"));
  const int width = std::stoi(arg_value(args, "--width", "900"));
  const int height = std::stoi(arg_value(args, "--height", "640"));
  // Only the delete question uses this count; it defaults to 7 there, and 0 gives a question
  // without unsaved documents.
  const int names = std::stoi(arg_value(args, "--names", kind == "delete" ? "7" : "0"));

  tool::OffscreenApp offscreen;
  auto& app = offscreen.app;
  auto& foreground = offscreen.foreground;
  app.set_global<Theme>(Theme::builtin_default());
  app.set_global<MotionPreference>(MotionPreference{false});
  app.set_global<Settings>(Settings::from_document(std::nullopt));
  app.global<Settings>().set_value("themeMode", mode, false);
  app.global<Settings>().set_value("interfaceLanguage", language, false);
  i18n::set_interface_language(language);
  ThemeCatalog catalog;
  catalog.themes = ThemeCatalog::builtin_themes();
  app.set_global<ThemeCatalog>(std::move(catalog));
  // Runs after the settings and the catalog are set, and replaces the default theme installed
  // above as a first value.
  theme::resolve_theme(mode == "dark" ? theme::Appearance::Dark : theme::Appearance::Light);
  dialogs::install_prompt_builder();

  framework::WindowOptions options;
  options.size = QSize(width, height);
  options.minimum_size = QSize(200, 200);
  auto* window = framework::open_window(options, [](framework::Window&) { return new Backdrop(); });
  // Delivers the events pending from opening the window before a prompt is put on it.
  QApplication::processEvents();
  // Nobody reads an answer here. The receiver is held so that it outlives the grab, and it stays
  // empty for a toast.
  std::optional<framework::OneShotReceiver<int>> answer;
  if (kind == "unsaved") {
    answer =
        dialogs::close_document_prompt(LocalizedMessage::raw("Quarterly plan.md"), false, *window).receiver;
  } else if (kind == "delete") {
    std::vector<std::string> dirty;
    // Names count from 1: with 3 the list is chapter-1.md, chapter-2.md and chapter-3.md.
    for (int i = 0; i < names; ++i) dirty.push_back("chapter-" + std::to_string(i + 1) + ".md");
    answer = dialogs::delete_prompt("/home/user/notes/archive", dirty, *window).receiver;
  } else if (kind == "secondary") {
    answer = secondary::open_prompt(sample(style), *window).receiver;
  } else if (kind == "recovery") {
    const auto entry = dialog_draft(state);
    const bool discard = state.starts_with("discard");
    // "discard" and "discard-legacy" both lead to the discard question; the other states lead to
    // the draft prompt.
    answer = secondary::open_prompt(discard ? recovery::discard_confirmation(entry) : recovery::recovery_prompt(entry),
                                    *window)
                 .receiver;
  } else {
    auto* toast = new components::toast::ToastView(window);
    toast->show_message(std::string(i18n::toolbar_text(language, "dialog_unsaved_message")),
                        framework::Millis(4000));
  }
  // The cast gives null for a toast or a prompt view of another type, and --remember then has no
  // effect.
  if (auto* view = dynamic_cast<dialogs::Confirmation*>(window->prompt_view());
      view && has_flag(args, "--remember"))
    view->toggle_remember();
  if (auto* view = dynamic_cast<dialogs::Confirmation*>(window->prompt_view())) {
    if (const std::string link = arg_value(args, "--hover-link", ""); !link.empty())
      view->set_note_link_hover(static_cast<std::size_t>(std::stoul(link)), true);
  }
  // Moves timed work on by 400 ms, well short of the toast's 4000 ms, and then lets Qt deliver
  // what that caused, so the grab shows the later state.
  foreground.advance(framework::Millis(400));
  QApplication::processEvents();
  const QImage image = window->grab().toImage();
  if (!image.save(QString::fromStdString(out), "PNG")) {
    std::cerr << "cannot write " << out << "\n";
    return 1;
  }
  // The receiver goes first, then the window, and the offscreen application last, when the
  // function returns.
  answer.reset();
  delete window;
  return 0;
}

const kova::tool::Registration dialog_reg{"dialog",
                                          "dialog --kind unsaved|delete|secondary|toast|recovery [--style N] "
                                          "[--state S] [--lang "
                                          "L] [--mode light|dark] [--width W] [--height H] "
                                          "[--names N] [--remember] [--hover-link N] --png OUT",
                                          run_dialog};

}  // namespace
