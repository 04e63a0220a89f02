/*
 * Builds the update prompt for a release, opens it and carries out the answer. build_update_dialog
 * only computes texts, buttons and the link; show_update_dialog opens the prompt and keeps the
 * release and link until the user answers. apply_dialog_answer then opens the link or starts a
 * download on a worker. The download's control and follower are stored in Updates, which the
 * update check uses as well.
 */
#include "shell/update_dialog.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUrl>

#include <algorithm>

#include "app/settings.h"
#include "components/icons.h"
#include "framework/app.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "popovers/release_notes.h"
#include "shell/install_screens.h"
#include "shell/install_ui.h"
#include "shell/installer.h"
#include "shell/prompt_tasks.h"
#include "shell/update_check.h"
#include "shell/updates.h"

namespace kova::updates {

namespace {

using framework::App;

bool dialog_space(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Trims Unicode white space at both ends.
std::string trim_notes(std::string_view text) {
  // Works on code points, because a space such as U+3000 takes three bytes in UTF-8 and a
  // byte-wise trim would miss it or cut a character.
  QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  const auto codes = s.toUcs4();
  std::size_t b = 0, e = codes.size();
  while (b < e && dialog_space(codes[b])) ++b;
  while (e > b && dialog_space(codes[e - 1])) --e;
  // Text of nothing but white space leaves b equal to e and gives an empty string, which callers
  // test for.
  return QString::fromUcs4(codes.data() + b, static_cast<qsizetype>(e - b)).toStdString();
}

bool starts_with_space(std::string_view text) {
  if (text.empty()) return false;
  // Four bytes hold the longest UTF-8 character, so the first one is complete; a later one cut
  // short does not matter, as only the first is read.
  const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(std::min<std::size_t>(text.size(), 4)));
  const auto codes = s.toUcs4();
  return !codes.empty() && dialog_space(codes[0]);
}

// Accepts one to six "#", then white space, then a marking word anywhere in the heading. "##
// Download" passes with two hashes and the rest " download"; "##Download" fails for want of the
// space. The caller must trim the line first.
bool is_download_heading(std::string_view trimmed) {
  std::size_t hashes = 0;
  while (hashes < trimmed.size() && trimmed[hashes] == '#') ++hashes;
  if (hashes < 1 || hashes > 6 || hashes == trimmed.size()) return false;
  const std::string_view rest = trimmed.substr(hashes);
  if (!starts_with_space(rest)) return false;
  const std::string lower = QString::fromUtf8(rest.data(), static_cast<qsizetype>(rest.size())).toLower().toStdString();
  // not a message: the words that mark a heading of the notes' download section
  for (std::string_view word : {"安装包", "安裝包", "installation package", "download"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

std::string without_v(std::string_view text) {
  while (text.starts_with('v')) text.remove_prefix(1);
  return std::string(text);
}

secondary::SecondaryAction dialog_action(std::string_view key, secondary::ActionRole role, components::Icon icon) {
  return {LocalizedMessage::toolbar(key), static_cast<std::uint8_t>(role), static_cast<std::uint8_t>(icon)};
}

}  // namespace

std::string release_summary(std::string_view text) {
  // A marked summary wins if both markers are present, in order, with more than white space
  // between them. Otherwise the text is scanned for a download heading.
  if (const auto start = text.find(kSummaryStart); start != std::string_view::npos) {
    const auto from = start + kSummaryStart.size();
    if (const auto end = text.find(kSummaryEnd, from); end != std::string_view::npos) {
      std::string marked = trim_notes(text.substr(from, end - from));
      if (!marked.empty()) return marked;
    }
  }
  std::size_t line_start = 0;
  // The bound includes text.size(), so empty text and the empty line after a final newline are
  // visited once; substr accepts that position.
  while (line_start <= text.size()) {
    const auto nl = text.find('\n', line_start);
    const std::size_t line_end = nl == std::string_view::npos ? text.size() : nl;
    // The summary is all that comes before the heading. In "Fixes\n## Download\nfiles" the second
    // line starts at 6, so the first six bytes are trimmed to "Fixes".
    if (is_download_heading(trim_notes(text.substr(line_start, line_end - line_start))))
      return trim_notes(text.substr(0, line_start));
    if (nl == std::string_view::npos) break;
    line_start = nl + 1;
  }
  // No download heading was found, so the whole text is the summary.
  return trim_notes(text);
}

// Returns the first asset that passes both the name and the address tests, or nothing, in which
// case the dialog links to the release page.
std::optional<std::string> portable_archive(const records::Release& release, const UpdateSource& source) {
  const QUrl web(QString::fromStdString(source.web));
  const std::string prefix = "/" + source.owner + "/kova/releases/download/";
  for (const auto& asset : release.assets) {
    std::string name = asset.name;
    // Lower-cases ASCII letters in a copy of the name, so "Kova" and "X64" match too.
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!name.starts_with("kova") || !name.ends_with(kPortableSuffix)) continue;
    if (name.find("x64") == std::string::npos && name.find("x86_64") == std::string::npos) continue;
    const QUrl url(QString::fromStdString(asset.browser_download_url), QUrl::StrictMode);
    // The asset must come from the source's own host over https. Port 443 is the default on both
    // sides, so an address that spells it out equals one that leaves it off.
    if (!url.isValid() || url.scheme() != "https" || web.scheme() != "https" || url.host() != web.host() ||
        url.port(443) != web.port(443) || !url.userInfo().isEmpty())
      continue;
    // The path must also start with this owner's release download folder, compared in encoded
    // form.
    if (!url.path(QUrl::FullyEncoded).toStdString().starts_with(prefix)) continue;
    return url.toString(QUrl::FullyEncoded).toStdString();
  }
  return std::nullopt;
}

// Takes all it needs as arguments and opens nothing. "installed" means the dialog shows the notes
// of the running version; "installed_copy" means the program runs from an installation, not as a
// portable copy.
UpdateDialog build_update_dialog(const records::Release& release, bool installed, bool installed_copy,
                                 std::string_view running, const UpdateSource& source) {
  UpdateDialog d;
  d.newer = is_newer(release.tag_name, running);
  d.installed_copy = installed_copy;
  // An in-place download needs all three: an installed copy, a newer release and a dialog that is
  // not just showing notes. With "1.4.0" installed, tag "v1.5.0" qualifies and "v1.4.0" does not.
  d.can_download = installed_copy && d.newer && !installed;
  if (!installed_copy && d.newer) d.portable = portable_archive(release, source);
  d.link = d.portable ? *d.portable : release.html_url;
  const std::string version = without_v(release.tag_name);
  auto& p = d.prompt;
  // With no newer release the title must not offer one: it says the user is up to date.
  if (!installed && !d.newer) {
    p.title = LocalizedMessage::make("updates.upToDateTitle");
  } else {
    p.title = LocalizedMessage::toolbar(installed ? "softwareUpdateInstalledTitle" : "softwareUpdateReleaseTitle")
                  .with_arg("version", version);
  }
  std::string date;
  // Keeps the part before "T", the day of an ISO time stamp. Without a "T", find gives npos and
  // substr keeps the whole text.
  if (release.published_at) date = release.published_at->substr(0, release.published_at->find('T'));
  p.message = LocalizedMessage::raw(release.tag_name + "  ·  " + date);
  std::string summary = release_summary(release.body.value_or(""));
  // A release with no body, or one that trims to nothing, gets the standard text.
  if (summary.empty())
    summary = std::string(i18n::ui_text("softwareUpdateReleaseFallback", i18n::Catalogue::Toolbar));
  p.release_notes = summary + "\n\n[" +
                    std::string(i18n::ui_text("softwareUpdateFullReleaseNotes", i18n::Catalogue::Toolbar)) +
                    "](" + release.html_url + ")";
  using secondary::ActionRole;
  using components::Icon;
  // The order of these cases matters: notes of the running version come first, then the download,
  // then "up to date". The last two are therefore reached only by a newer release on a copy that
  // cannot be updated in place.
  if (installed) {
    p.actions = {dialog_action("softwareUpdateStartUsing", ActionRole::Primary, Icon::Check)};
    p.note = LocalizedMessage::toolbar("softwareUpdateInstalledHint");
  } else if (d.can_download) {
    p.actions = {dialog_action("softwareUpdateLater", ActionRole::Neutral, Icon::X),
                 dialog_action("nativeUpdateDownload", ActionRole::Primary, Icon::Download)};
    p.note = LocalizedMessage::toolbar("nativeUpdateDownloadHint");
  } else if (!d.newer) {
    p.actions = {dialog_action("close", ActionRole::Primary, Icon::X)};
    p.note = LocalizedMessage::toolbar("nativeUpdateCurrent");
  } else if (d.portable) {
    p.actions = {dialog_action("softwareUpdateLater", ActionRole::Neutral, Icon::X),
                 dialog_action("softwareUpdateDownloadPortable", ActionRole::Primary, Icon::ExternalLink)};
    p.note = LocalizedMessage::make("updates.portableHint");
  } else {
    p.actions = {dialog_action("softwareUpdateLater", ActionRole::Neutral, Icon::X),
                 dialog_action("nativeViewRelease", ActionRole::Primary, Icon::ExternalLink)};
  }
  p.style = static_cast<std::uint8_t>(installed ? secondary::PromptStyle::UpdateInstalled : secondary::PromptStyle::Update);
  p.dismiss_answer = 0;
  return d;
}

// Returns a reference to the stored function, so a caller can replace the test that
// show_update_dialog runs.
std::function<bool()>& installed_copy_check() {
  static std::function<bool()> check = [] { return install_location(); };
  return check;
}

void show_update_dialog(QWidget* window, records::Release release, bool installed) {
  auto* w = dynamic_cast<framework::Window*>(window);
  if (!w) return;
  const auto& options = check_config().options;
  // Built before the release is moved into the answer handler below, because the builder still
  // reads it.
  UpdateDialog d = build_update_dialog(release, installed, installed_copy_check()(), options.version, options.source);
  auto opened = secondary::open_prompt(std::move(d.prompt), *w);
  // The handler owns the release and link, since the answer may come long after this function
  // returned. The window is held weakly in case it closes first.
  await_answer(std::move(opened), [weak = QPointer<QWidget>(window), installed, can = d.can_download,
                                   release = std::move(release), link = std::move(d.link)](int answer) {
    if (!weak || QCoreApplication::closingDown()) return;
    apply_dialog_answer(weak.data(), answer, installed, can, release, link);
  });
}

void apply_dialog_answer(QWidget* window, int answer, bool installed, bool can_download,
                         const records::Release& release, const std::string& link) {
  // Done for every answer, dismissal included, so that notes_wanted is false for this version at
  // the next start.
  if (installed) {
    if (Settings* s = installed_settings())
      s->set_value("nativeReleaseNotesVersion", check_config().options.version, true);
  }
  // Only answer 1 goes on; the dismiss answer 0 ends here.
  if (answer != 1) return;
  if (!can_download) {
    links::open_release_link(link);
    return;
  }
  if (install_ui::show_install_prompt(window)) return;
  // The check and the download share the one task slot in Updates. Starting now would replace a
  // running check's task and lose its answer.
  if (auto* u = App::get().try_global<Updates>(); u && u->is_checking()) return;
  const auto& options = check_config().options;
  // Yields either a target to download or a message; on a message nothing in Updates has changed
  // yet.
  auto checked = installer::check_release(release, options.source, options.version);
  if (auto* message = std::get_if<LocalizedMessage>(&checked)) {
    show_update_failed(window, *message);
    return;
  }
  const installer::InstallTarget target = std::get<installer::InstallTarget>(std::move(checked));
  // Shared by the worker and Updates, so a later download can cancel this one through the stored
  // state.
  auto control = std::make_shared<installer::DownloadControl>();
  if (!App::get().try_global<Updates>()) App::get().set_global<Updates>();
  App::get().update_global<Updates>([&](Updates& u) {
    // The older download is told to stop before its state is overwritten, as its control could not
    // be reached from here afterwards.
    if (u.download && u.download->control) u.download->control->cancel();
    u.download = DownloadState{window, control, 0};
    u.notice.reset();
  });
  install_ui::set_ready_release(release.html_url);
  auto channel = install_ui::progress_channel();
  // The worker ignores the task's own token; cancelling goes through the control. The lambda is
  // mutable because it moves the sender on into the download.
  auto job = framework::spawn_blocking(
      [target, control, sender = std::move(channel.sender)](framework::CancelToken) mutable {
        return install_ui::download_task(target, control, std::move(sender));
      });
  auto follower = install_ui::follow_download(std::move(job), channel.receiver);
  // Stored last, in place of the previous task, so that Updates holds the follower after this
  // function returns.
  App::get().update_global<Updates>([&](Updates& u) { u.task = std::move(follower); });
  if (screens().refresh) screens().refresh();
  install_ui::redraw_all_windows();
}

}  // namespace kova::updates
