// The update notice card, the update dialog and the install screens: the summary rules, the
// card's keys, focus and timer in a window, the dialog's four cases and its answers, and the
// download, ready and failure prompts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>

#include <fcntl.h>

#include "../popovers/prompt_fixture.h"
#include "app/settings.h"
#include "components/tooltip.h"
#include "framework/element.h"
#include "framework/surface.h"
#include "i18n/i18n_message.h"
#include "platform/open_url.h"
#include "popovers/confirmation.h"
#include "shell/install_screens.h"
#include "shell/install_ui.h"
#include "shell/update_check.h"
#include "shell/update_dialog.h"
#include "shell/update_notice.h"
#include "shell/updates.h"
#include "installer_support.h"
#include "temp_dir.h"
#include "widget_grab.h"

namespace kova {
namespace {

using updates::NoticeAction;
using updates::Updates;
using updates::UpdateNotice;

// The text handed in as the fallback, which the summary returns unchanged when no list item
// qualifies.
constexpr const char* kFallback = "Includes improvements and bug fixes. View what changed.";

// A release without date or assets. Tests that need them fill them in on the result.
records::Release notes_release(std::string tag, std::optional<std::string> body = std::nullopt) {
  return records::Release{std::move(tag), "https://web.test/o/kova/releases/tag/x", std::move(body), std::nullopt, {}};
}

// Takes a piece of text and not a char, because a Chinese character is several bytes in UTF-8 and
// std::string's repeating constructor works on single chars.
std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// An item starts with -, * or + and a space, and has to leave some text once its marks are
// removed. Up to 86 characters stay whole; longer text becomes 85 and an ellipsis. With 84 letters
// and " bcd" the cut at 85 ends in a space, which is dropped, leaving 84 and the ellipsis.
// Characters are counted and not bytes, so 90 Chinese ones are cut after 85.
TEST(NoticeSummary, TheFirstQualifyingListItem) {
  const std::string a85 = std::string(85, 'a');
  struct Case {
    const char* name;
    std::optional<std::string> body;
    std::string summary;
  } cases[] = {
      {"no body", std::nullopt, kFallback},
      {"no list item", "Just a paragraph.\n\nAnother.", kFallback},
      {"marks and spaces", "*   Multi   spaced  **bold** text", "Multi spaced bold text"},
      {"bold first word", "- **Faster** startup", "Faster startup"},
      {"unspaced and empty items skipped", "-no space\n- \n+ third `code` [link]", "third code link"},
      {"numbered never", "1. numbered\n2. more", kFallback},
      {"CRLF and indentation", "Intro\r\n   * ~~old~~ _new_ #tag\r\n", "old new tag"},
      {"only marks left", "- ***", kFallback},
      {"86 stay", "- " + std::string(86, 'a'), std::string(86, 'a')},
      {"87 become 85 and an ellipsis", "- " + std::string(87, 'a'), a85 + "\u2026"},
      {"trailing space before the cut goes", "- " + std::string(84, 'a') + " bcd", std::string(84, 'a') + "\u2026"},
      {"90 CJK characters", "- " + repeat("汉", 90), repeat("汉", 85) + "\u2026"},
      {"the download section is left out", "## Download\n- setup.exe", kFallback},
      {"the marked block wins", "- outside\n<!-- kova-update-summary:start -->\n- inside\n<!-- kova-update-summary:end -->",
       "inside"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(updates::notice_summary(c.body.value_or(""), kFallback), c.summary) << c.name;
}

TEST(NoticePlacement, CompactUpTo520) {
  // Up to a width of 520 the margins are 14 and 38, from 521 on 22 and 44. The card is 390 wide or
  // the window less 28, whichever is smaller: 300 gives 272, and 20 would give -8 and is held at
  // 0.
  struct Case {
    int width, right, bottom, card;
  } cases[] = {{500, 14, 38, 390}, {520, 14, 38, 390}, {521, 22, 44, 390}, {1200, 22, 44, 390},
               {300, 14, 38, 272}, {20, 14, 38, 0}};
  for (const auto& c : cases) {
    const auto p = updates::notice_placement(c.width);
    EXPECT_EQ(p.right, c.right) << c.width;
    EXPECT_EQ(p.bottom, c.bottom) << c.width;
    EXPECT_EQ(p.width, c.card) << c.width;
    EXPECT_LE(p.width, std::max(0, c.width - 28)) << c.width;
  }
}

TEST(ReleaseSummary, MarkersHeadingsOrAllNotes) {
  // Text between the markers comes first. If it is blank or the closing marker is missing, the
  // notes are cut at the download heading and the markers stay in as ordinary text. A heading
  // needs a space after its # marks, and seven of them are too many. A download heading at the
  // very top leaves an empty summary, for which the dialog has its own sentence.
  struct Case {
    const char* name;
    std::string notes;
    std::string summary;
  } cases[] = {
      {"markers give their sentence", "x\n<!-- kova-update-summary:start --> One sentence. <!-- kova-update-summary:end -->\n## Download",
       "One sentence."},
      {"blank markers fall back to the heading rule",
       "Fixes.\n<!-- kova-update-summary:start -->  \n <!-- kova-update-summary:end -->\n## Download\nfile", 
       "Fixes.\n<!-- kova-update-summary:start -->  \n <!-- kova-update-summary:end -->"},
      {"an unclosed marker is ignored", "<!-- kova-update-summary:start --> a\n\n## Downloads\nb",
       "<!-- kova-update-summary:start --> a"},
      {"before the download heading", "Fixes.\n\n## Download\nfiles", "Fixes."},
      {"# directly followed is no heading", "Fixes.\n#Download\n####### download\nrest",
       "Fixes.\n#Download\n####### download\nrest"},
      {"indented level three in Chinese", "Fixes.\n   ### 安装包说明\nfiles", "Fixes."},
      {"traditional and upper case", "Notes\n## 安裝包\n", "Notes"},
      {"installation package", "Notes\n# Installation Package\n", "Notes"},
      {"the heading first gives nothing", "## Downloads\nfiles", ""},
      {"no heading: all notes, trimmed", "  \n All of it \n\n", "All of it"},
  };
  for (const auto& c : cases) EXPECT_EQ(updates::release_summary(c.notes), c.summary) << c.name;
}

// Renders in English whatever the interface language is, so expectations can be written as plain
// text.
std::string en(const LocalizedMessage& m) { return i18n_message::render(m, "en-US"); }

// Keeps the order of the actions, and the position in this list is the index that choose() takes.
std::vector<std::string> labels(const secondary::SecondaryPrompt& p) {
  std::vector<std::string> out;
  for (const auto& a : p.actions) out.push_back(en(a.label));
  return out;
}

// Builds dialogs without a window. The interface language is set because the release notes are
// finished text when the dialog is built, unlike the title and labels, which are rendered by en()
// later.
class DialogContent : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::set_interface_language("en-US");
    source.web = "https://web.test";
    source.owner = "o";
  }
  void TearDown() override { i18n::set_interface_language(""); }
  records::ReleaseAsset asset(std::string name, std::string url) { return {std::move(name), std::move(url), 10, {}}; }
  updates::UpdateSource source;
};

TEST_F(DialogContent, TheFourCases) {
  const std::string base = "https://web.test/o/kova/releases/download/v0.7.4/";
  // An installed copy downloads by itself and needs no asset for the offer. A portable copy links
  // to the first archive whose name fits this machine, in any letter case, and whose address is
  // https on the source's host under its release path. Otherwise the button leads to the release
  // page. When the release is not newer there is just "Close", even if an archive is attached.
  struct Case {
    const char* name;
    std::string tag;
    bool installed_copy;
    std::vector<records::ReleaseAsset> assets;
    std::vector<std::string> buttons;
    std::optional<std::string> hint;
    std::string link;
    bool can_download;
  } cases[] = {
      {"installed copy, newer", "v0.7.4", true, {}, {"Update later", "Download update"},
       "Kova will download and verify the installer, then ask you to restart.", "https://web.test/o/kova/releases/tag/x", true},
      {"installed copy, current", "v0.7.3", true, {asset("kova-0.7.3-x64.tar.gz", base + "k.tar.gz")}, {"Close"},
       "You are up to date.", "https://web.test/o/kova/releases/tag/x", false},
      {"portable copy takes the first archive that passes", "v0.7.4", false,
       {asset("Kova-0.7.4-arm64.tar.gz", base + "a.tar.gz"), asset("KOVA-0.7.4-X64.TAR.GZ", base + "KOVA-0.7.4-X64.TAR.GZ")},
       {"Update later", "Download portable edition"},
       "Portable edition detected · After downloading the zip, quit Kova and replace the existing folder manually.",
       base + "KOVA-0.7.4-X64.TAR.GZ", false},
      {"an archive on another host", "v0.7.4", false,
       {asset("kova-0.7.4-x64.tar.gz", "https://elsewhere.test/o/kova/releases/download/v0.7.4/k.tar.gz")},
       {"Update later", "View release"}, std::nullopt, "https://web.test/o/kova/releases/tag/x", false},
      {"an archive over http or off the release path", "v0.7.4", false,
       {asset("kova-x86_64.tar.gz", "http://web.test/o/kova/releases/download/v0.7.4/k.tar.gz"),
        asset("kova-x86_64.tar.gz", "https://web.test/other/kova/releases/download/k.tar.gz"),
        asset("kova-x86_64.zip", base + "k.zip")},
       {"Update later", "View release"}, std::nullopt, "https://web.test/o/kova/releases/tag/x", false},
      {"a tag that does not parse is not newer", "nightly", false, {}, {"Close"}, "You are up to date.",
       "https://web.test/o/kova/releases/tag/x", false},
  };
  for (const auto& c : cases) {
    auto r = notes_release(c.tag, "Fixes.");
    r.assets = c.assets;
    // The false marks an ordinary offer and not the dialog that follows an update. "0.7.3" is the
    // running version that the tag is compared with.
    const auto d = updates::build_update_dialog(r, false, c.installed_copy, "0.7.3", source);
    EXPECT_EQ(labels(d.prompt), c.buttons) << c.name;
    EXPECT_EQ(d.prompt.note ? std::optional<std::string>(en(*d.prompt.note)) : std::nullopt, c.hint) << c.name;
    EXPECT_EQ(d.link, c.link) << c.name;
    EXPECT_EQ(d.can_download, c.can_download) << c.name;
    EXPECT_EQ(d.prompt.style, 4) << c.name;
    // The last action carries role 1 in each case, also when it is the only one.
    EXPECT_EQ(d.prompt.actions.back().role, 1) << c.name;
    // One title that agrees with the note: an offer only when the release is newer.
    EXPECT_EQ(en(d.prompt.title), d.newer ? "Kova v" + r.tag_name.substr(1) + " is available" : "Kova is up to date")
        << c.name;
  }
}

TEST_F(DialogContent, TitleMessageAndNotes) {
  // The title drops both v's, while the message shows the tag as published. The notes open with
  // the download heading, so their summary is empty and the dialog puts in its own sentence and a
  // link to the full notes.
  auto r = notes_release("vv0.7.4", "## Downloads\nfiles");
  r.published_at = "2025-05-01T08:00:00Z";
  auto d = updates::build_update_dialog(r, false, false, "0.7.3", source);
  EXPECT_EQ(en(d.prompt.title), "Kova v0.7.4 is available");
  EXPECT_EQ(en(d.prompt.message), "vv0.7.4  ·  2025-05-01");
  EXPECT_EQ(*d.prompt.release_notes,
            "This release includes improvements and bug fixes.\n\n[Full release notes](https://web.test/o/kova/releases/tag/x)");
  r.published_at.reset();
  r.body = "Fixes.";
  d = updates::build_update_dialog(r, true, true, "0.7.4", source);
  EXPECT_EQ(en(d.prompt.title), "Kova has been updated to v0.7.4");
  // Without a date the separator stays at the end of the line.
  EXPECT_EQ(en(d.prompt.message), "vv0.7.4  ·  ");
  // After an update there is one answer and nothing to download. The running version passed in is
  // the release's own.
  EXPECT_EQ(labels(d.prompt), std::vector<std::string>{"Start using Kova"});
  EXPECT_EQ(en(*d.prompt.note), "What’s new in this version");
  EXPECT_EQ(d.prompt.style, 5);
  EXPECT_FALSE(d.can_download);
}

// Keeps the addresses instead of opening them. Returning nothing means success to the caller, so
// no error path runs.
class FakeOpener : public platform::UrlOpener {
 public:
  std::optional<std::string> open(const std::string& target) override {
    opened.push_back(target);
    return std::nullopt;
  }
  std::vector<std::string> opened;
};

// A window with the update screens of start-up and a notice card of its own.
class UpdateScreensTest : public test::PromptFixture {
 protected:
  // The base goes first, because the code below uses the window it provides. The real dialog and
  // install screens are connected here, and just the fetch, the clean-up and the opening of
  // addresses are replaced.
  void SetUp() override {
    PromptFixture::SetUp();
    settings = &framework::App::get().set_global<Settings>(Settings::from_document(std::nullopt));
    framework::App::get().set_global<Updates>();
    saved_config = updates::check_config();
    updates::check_config().options.version = "0.7.3";
    updates::check_config().options.source.web = "https://web.test";
    updates::check_config().options.source.owner = "o";
    updates::check_config().fetch = [this](const updates::FetchOptions&, const std::string&) -> updates::ReleaseResult {
      // Counts the requests, so a test can show that a prompt appeared without a check.
      ++fetches;
      return notes_release("v0.7.3");
    };
    auto& s = updates::screens();
    s.show_update_dialog = [](QWidget* w, const records::Release& r, bool installed) {
      updates::show_update_dialog(w, r, installed);
    };
    s.show_update_failed = [](QWidget* w, const LocalizedMessage& m) { updates::show_update_failed(w, m); };
    s.show_ready_prompt = [](QWidget* w) { install_ui::show_ready_prompt(w); };
    s.show_install_prompt = [](QWidget* w) { return install_ui::show_install_prompt(w); };
    s.refresh = [this] { render(); };
    s.cleanup_old_packages = [] {};
    // The field is read at each call, so a test can switch between an installed and a portable
    // copy while it runs.
    updates::installed_copy_check() = [this] { return installed_copy; };
    platform::set_url_opener(&opener);
    // This field holds the focus before a notice takes it. The second one below gives Tab another
    // place to go outside the card. The window owns both.
    editor = new QLineEdit(window);
    framework::set_element_id(editor, "editor");
    editor->setGeometry(10, 10, 200, 24);
    editor->show();
    after = new QLineEdit(window);
    after->setGeometry(10, 40, 200, 24);
    after->show();
  }
  // The replaced functions capture this fixture and its opener, so they are taken out before
  // either goes. The card is deleted before the base tears down.
  void TearDown() override {
    platform::set_url_opener(nullptr);
    updates::installed_copy_check() = [] { return updates::install_location(); };
    updates::screens() = {};
    updates::check_config() = saved_config;
    if (card) delete card.data();
    PromptFixture::TearDown();
  }
  // Needs the global that SetUp creates, as the pointer is not tested.
  Updates& u() { return *framework::App::get().try_global<Updates>(); }
  // Puts the notice into its slot first and renders afterwards, since the card is drawn from what
  // the slot holds. The returned notice lets a test act on it after the slot has changed.
  std::shared_ptr<UpdateNotice> show_notice(std::string tag) {
    auto n = UpdateNotice::create(notes_release(std::move(tag), "- **Faster** startup"));
    framework::App::get().update_global<Updates>([&](Updates& x) { x.notice = updates::NoticeSlot{window.data(), n}; });
    render();
    return n;
  }
  // Brings the card in line with the slot. A card deleted later by Qt would wait for the event
  // loop, so the pending deletions are carried out here and card turns null at once.
  void render() {
    updates::render_notice_layer(window, card);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // a card that went
  }
  // Gives null when there is no such element. The index tells apart elements that share an id, as
  // the two action buttons do.
  QWidget* element(const std::string& id, std::size_t index = 0) {
    return qobject_cast<QWidget*>(framework::find_element(window, id, index).object);
  }
  // Gives an empty text when no prompt is open, so a comparison fails with a readable message
  // instead of crashing.
  std::string prompt_title() {
    auto* v = view();
    if (!v || !v->secondary_prompt()) return {};
    return en(v->secondary_prompt()->title);
  }
  // Expects that an open view has a secondary prompt, so a test should check the title first.
  std::string prompt_message() { return view() ? en(view()->secondary_prompt()->message) : std::string(); }
  // Answers the prompt, then moves the test clock on and runs the queued work, so a test can look
  // at the effects right after the call. A failed assertion leaves this helper and not the test.
  void choose(std::size_t index) {
    ASSERT_TRUE(view());
    view()->choose_action(index);
    app.advance(framework::Millis(300));
    app.run_until_idle();
  }

  Settings* settings = nullptr;
  updates::CheckConfig saved_config;
  int fetches = 0;
  bool installed_copy = false;
  FakeOpener opener;
  // Becomes null by itself when the card is deleted, which is how tests see that it has gone.
  QPointer<QWidget> card;
  QLineEdit* editor = nullptr;
  QLineEdit* after = nullptr;
};

// The notice is used up by its first action. The setting is then overwritten with "x" to show that
// a second action on the same notice writes nothing.
TEST_F(UpdateScreensTest, DismissStoresTheVersionWithoutItsV) {
  auto n = show_notice("vv0.8.0");
  ASSERT_TRUE(element("software-update-notice"));
  EXPECT_EQ(n->summary, "Faster startup");
  updates::apply_notice_action(n, NoticeAction::DismissVersion, window);
  EXPECT_EQ(settings->value("softwareUpdateDismissedVersion"), Json("0.8.0"));
  EXPECT_FALSE(u().notice);
  render();
  EXPECT_FALSE(card);
  // A second action (a key repeat) finds nothing to do.
  settings->set_value("softwareUpdateDismissedVersion", "x", false);
  updates::apply_notice_action(n, NoticeAction::DismissVersion, window);
  EXPECT_EQ(settings->value("softwareUpdateDismissedVersion"), Json("x"));
}

TEST_F(UpdateScreensTest, DismissedVersionHidesItsCardOnlyForItself) {
  auto n = show_notice("v0.8.0");
  updates::apply_notice_action(n, NoticeAction::DismissVersion, window);
  // The same version found again by an automatic check gives no notice, while the next one, 0.8.1,
  // does.
  EXPECT_EQ(updates::handle_check_result(window, notes_release("v0.8.0"), true, false), updates::CheckOutcome::None);
  EXPECT_FALSE(u().notice);
  EXPECT_EQ(updates::handle_check_result(window, notes_release("v0.8.1"), true, false), updates::CheckOutcome::Notice);
  ASSERT_TRUE(u().notice);
  EXPECT_EQ(u().notice->view->release->tag_name, "v0.8.1");
}

TEST_F(UpdateScreensTest, EscapeOnAnyButtonOrTheCardHidesWithoutStoring) {
  for (const std::string id : {"update-notice-close", "update-notice-action/1", "update-notice-action/2",
                               "software-update-notice"}) {
    show_notice("v0.8.0");
    // The "/1" and "/2" in the list are this test's own notation. An element is looked up by its
    // id and a separate index.
    QWidget* target = id == "update-notice-action/1"   ? element("update-notice-action", 1)
                      : id == "update-notice-action/2" ? element("update-notice-action", 2)
                                                       : element(id);
    ASSERT_TRUE(target) << id;
    test::press(target, "escape");
    EXPECT_FALSE(u().notice) << id;
    EXPECT_EQ(settings->value("softwareUpdateDismissedVersion"), Json("")) << id;
    // Takes the hidden card away, so the next round looks for its button in a new one.
    render();
  }
}

TEST_F(UpdateScreensTest, TabWalksTheButtonsAndLeavesToTheRememberedFocus) {
  editor->setFocus();
  auto n = show_notice("v0.8.0");
  QApplication::processEvents();
  // A press on the card remembers the editor and takes the focus.
  ASSERT_TRUE(test::press_element(window, "software-update-notice"));
  EXPECT_EQ(QApplication::focusWidget(), element("software-update-notice"));
  // The press moves the focus into the card, so the editor has to be remembered before that
  // happens.
  EXPECT_EQ(n->restore_focus.data(), editor);
  test::press(QApplication::focusWidget(), "tab");
  EXPECT_EQ(QApplication::focusWidget(), element("update-notice-close"));
  test::press(QApplication::focusWidget(), "tab");
  EXPECT_EQ(QApplication::focusWidget(), element("update-notice-action", 1));
  test::press(QApplication::focusWidget(), "tab");
  EXPECT_EQ(QApplication::focusWidget(), element("update-notice-action", 2));
  // Going back one step shows that the order works both ways. From here two Tabs are needed: one
  // to the last button, one out of the card.
  test::press(QApplication::focusWidget(), "shift-tab");
  EXPECT_EQ(QApplication::focusWidget(), element("update-notice-action", 1));
  test::press(QApplication::focusWidget(), "tab");
  test::press(QApplication::focusWidget(), "tab");
  EXPECT_EQ(QApplication::focusWidget(), editor);
  // Leaving by Tab moves only the focus. The notice stays, unlike after Escape.
  EXPECT_TRUE(u().notice);
}

TEST_F(UpdateScreensTest, TabFromViewUpdateWithoutARememberedFocusGoesToTheNextElement) {
  auto n = show_notice("v0.8.0");
  n->restore_focus = nullptr;
  element("update-notice-action", 2)->setFocus();
  // Cleared on both sides of setFocus, so a widget remembered on the way into the card cannot be
  // used as the way out.
  n->restore_focus = nullptr;
  test::press(element("update-notice-action", 2), "tab");
  QWidget* now = QApplication::focusWidget();
  ASSERT_TRUE(now);
  // Which widget comes next is left open. It has to lie outside the card and must not be the card
  // itself.
  EXPECT_FALSE(element("software-update-notice")->isAncestorOf(now));
  EXPECT_NE(now, element("software-update-notice"));
}

TEST_F(UpdateScreensTest, EnterOnViewUpdateOpensTheDialog) {
  editor->setFocus();
  show_notice("v0.8.0");
  element("update-notice-action", 2)->setFocus();
  test::press(element("update-notice-action", 2), "enter");
  // Opening the details uses up the notice, so the card does not stay beside the dialog.
  EXPECT_FALSE(u().notice);
  EXPECT_EQ(prompt_title(), "Kova v0.8.0 is available");
  EXPECT_EQ(QApplication::focusWidget() == editor || window->shows_prompt(), true);
}

// The close button's tooltip is the interface's own view after the rest, not the system's.
TEST_F(UpdateScreensTest, TheCloseButtonShowsTheSharedTooltip) {
  // The view is installed for the whole process, so the end of the test takes it out again.
  components::install_tooltip_view();
  show_notice("v0.8.0");
  QWidget* close = element("update-notice-close");
  ASSERT_TRUE(close);
  // A text set here would make Qt show its own tooltip as well.
  EXPECT_TRUE(close->toolTip().isEmpty());
  ASSERT_TRUE(test::hover_element(window, "update-notice-close"));
  // The tooltip comes after the pointer has rested for this delay, which the test clock skips
  // over.
  app.advance(framework::kTooltipRestDelay);
  auto* tip = dynamic_cast<components::Tooltip*>(framework::widget_tooltip_view(close));
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->text(), "Dismiss this version");
  test::leave(close);
  EXPECT_FALSE(framework::widget_tooltip_view(close));
  framework::set_tooltip_view_factory(nullptr);
}

TEST_F(UpdateScreensTest, AnActionOverAPromptDoesNothing) {
  auto n = show_notice("v0.8.0");
  updates::show_update_failed_text(window, "busy");
  ASSERT_TRUE(window->shows_prompt());
  updates::apply_notice_action(n, NoticeAction::ViewDetails, window);
  EXPECT_TRUE(u().notice);
  // The notice must keep its release, or its button would have nothing to open once the prompt has
  // closed.
  EXPECT_TRUE(n->release);
  EXPECT_EQ(prompt_message(), "busy");
}

TEST_F(UpdateScreensTest, TheCardHidesAfterTwelveSecondsUnlessHoveredOrFocused) {
  auto n = show_notice("v0.8.0");
  // The limit is tested from both sides: 11.9 seconds keep the card, and 0.2 more make 12.1 and
  // hide it.
  app.advance(framework::Millis(11'900));
  EXPECT_TRUE(u().notice);
  app.advance(framework::Millis(200));
  EXPECT_FALSE(u().notice);

  n = show_notice("v0.8.1");
  updates::set_notice_hovered(n, true);
  app.advance(framework::Millis(30'000));
  EXPECT_TRUE(u().notice);
  // Leaving the card starts the full twelve seconds anew. The 30 seconds under the pointer do not
  // count, so it is still there 11.9 seconds later.
  updates::set_notice_hovered(n, false);
  app.advance(framework::Millis(11'900));
  EXPECT_TRUE(u().notice);
  app.advance(framework::Millis(200));
  EXPECT_FALSE(u().notice);

  n = show_notice("v0.8.2");
  // The press gives the button the focus without carrying out its action. Focus inside the card
  // holds it just as the pointer does.
  ASSERT_TRUE(test::press_element(window, "update-notice-action", 1));
  EXPECT_TRUE(n->focus_within);
  app.advance(framework::Millis(30'000));
  EXPECT_TRUE(u().notice);
}

TEST_F(UpdateScreensTest, ATimerAfterTheNoticeWasReplacedLeavesTheNewOne) {
  auto first = show_notice("v0.8.0");
  app.advance(framework::Millis(6'000));
  auto second = UpdateNotice::create(notes_release("v0.8.1"));
  // Replaced in the slot at 6 seconds, while the first notice's timer is still running.
  framework::App::get().update_global<Updates>([&](Updates& x) { x.notice = updates::NoticeSlot{window.data(), second}; });
  // The clock is now at 12.1 seconds, past the end of the first timer, which must not take the
  // second notice with it. That one goes in the next step, at 18.1 seconds, twelve after it was
  // put in.
  app.advance(framework::Millis(6'100));
  ASSERT_TRUE(u().notice);
  EXPECT_EQ(u().notice->view, second);
  app.advance(framework::Millis(6'000));
  EXPECT_FALSE(u().notice);
}

TEST_F(UpdateScreensTest, TheCardSitsInTheBottomRightCorner) {
  struct Case {
    int width, right, bottom, card;
  } cases[] = {{500, 14, 38, 390}, {1200, 22, 44, 390}};
  for (const auto& c : cases) {
    resize(c.width, 640);
    show_notice("v0.8.0");
    app.advance(framework::Millis(300));
    render();
    QWidget* w = element("software-update-notice");
    ASSERT_TRUE(w);
    const int m = 10;  // the shadow's room around the card
    // QRect::right() is the last pixel inside, hence the + 1. In the 500 wide window the widget
    // ends at 496, ten of which are shadow, so the visible card ends at 486 and leaves 14.
    EXPECT_EQ(window->width() - (w->geometry().right() + 1 - m), c.right) << c.width;
    EXPECT_EQ(window->height() - (w->geometry().bottom() + 1 - m), c.bottom) << c.width;
    // The shadow lies on both sides: a widget 410 wide shows a card of 390.
    EXPECT_EQ(w->width() - 2 * m, c.card) << c.width;
  }
}

TEST_F(UpdateScreensTest, ViewReleaseOpensThePageAndThePortableArchiveItsAddress) {
  auto r = notes_release("v0.7.4");
  r.assets = {{"kova-0.7.4-x64.tar.gz", "https://web.test/o/kova/releases/download/v0.7.4/kova-0.7.4-x64.tar.gz", 5, {}}};
  updates::show_update_dialog(window, r, false);
  // The copy is portable by default, so with a fitting archive the second button opens the
  // archive's own address.
  choose(1);
  // Without the archive the same button leads to the release page.
  r.assets.clear();
  updates::show_update_dialog(window, r, false);
  choose(1);
  updates::show_update_dialog(window, r, false);
  // "Update later" opens nothing, which is why three dialogs leave two addresses.
  choose(0);
  EXPECT_EQ(opener.opened, (std::vector<std::string>{"https://web.test/o/kova/releases/download/v0.7.4/kova-0.7.4-x64.tar.gz",
                                                     "https://web.test/o/kova/releases/tag/x"}));
}

TEST_F(UpdateScreensTest, TheInstalledVersionDialogWritesTheSettingWhateverTheAnswer) {
  settings->set_value("nativeReleaseNotesVersion", "0.7.2", false);
  updates::show_update_dialog(window, notes_release("v0.7.3"), true);
  EXPECT_EQ(prompt_title(), "Kova has been updated to v0.7.3");
  choose(0);
  EXPECT_EQ(settings->value("nativeReleaseNotesVersion"), Json("0.7.3"));
  // Closed without a choice (the window's Escape).
  settings->set_value("nativeReleaseNotesVersion", "0.7.2", false);
  // The setting was put back to 0.7.2 first, so the value found at the end must come from this
  // second dialog, closed without an answer.
  updates::show_update_dialog(window, notes_release("v0.7.3"), true);
  test::press(view(), "escape");
  app.advance(framework::Millis(300));
  app.run_until_idle();
  EXPECT_EQ(settings->value("nativeReleaseNotesVersion"), Json("0.7.3"));
  EXPECT_TRUE(opener.opened.empty());
}

TEST_F(UpdateScreensTest, DownloadUpdateDuringACheckDoesNothingAndDuringADownloadShowsItsPrompt) {
  installed_copy = true;
  // Set by hand, so the answer meets a check that is running without any fetch.
  framework::App::get().update_global<Updates>([](Updates& x) { x.checking = true; });
  updates::apply_dialog_answer(window, 1, false, true, notes_release("v0.7.4"), "");
  EXPECT_FALSE(u().download);
  EXPECT_FALSE(window->shows_prompt());
  framework::App::get().update_global<Updates>([](Updates& x) { x.checking = false; });

  auto control = std::make_shared<installer::DownloadControl>();
  framework::App::get().update_global<Updates>(
      [&](Updates& x) { x.download = updates::DownloadState{window.data(), control, 42}; });
  updates::apply_dialog_answer(window, 1, false, true, notes_release("v0.7.4"), "");
  EXPECT_EQ(prompt_title(), "Download update");
  EXPECT_EQ(prompt_message(), "Downloading update · 42%");
  // The same control object shows that the running download was kept and no second one took its
  // place.
  EXPECT_EQ(u().download->control, control);
  choose(0);  // "Close" leaves it running
  EXPECT_FALSE(control->cancelled());
  // A check for updates over a download shows the prompt and starts no check.
  EXPECT_TRUE(install_ui::show_install_prompt(window));
  EXPECT_EQ(fetches, 0);
  choose(1);  // "Cancel download"
  // Cancelling marks the shared control, which the test holds as well.
  EXPECT_TRUE(control->cancelled());
}

TEST_F(UpdateScreensTest, AFailedCheckReleaseShowsTheFailurePromptAndCheckAgainChecks) {
  installed_copy = true;
  // Without assets there is nothing to download, so the answer ends in the failure prompt before a
  // download is recorded.
  updates::apply_dialog_answer(window, 1, false, true, notes_release("v0.7.4"), "");  // no assets
  EXPECT_EQ(prompt_title(), "Update check failed");
  EXPECT_FALSE(u().download);
  choose(1);
  app.run_until_idle();
  // The second button checks again, and since no install prompt applies, exactly one request is
  // made.
  EXPECT_EQ(fetches, 1);
}

// A failed check warns (its own badge, not the application's mark) and says what happened to
// which server in the interface language, not in the network library's words.
TEST_F(UpdateScreensTest, AFailedCheckWarnsAndNamesTheServer) {
  // The first text is what the network library reports, the second the server. The prompt has to
  // turn both into a sentence of its own and leave out the library's wording.
  updates::show_update_failed(window, LocalizedMessage::raw_at("Couldn't connect to server", "api.example.org"));
  ASSERT_TRUE(view() && view()->secondary_prompt());
  EXPECT_EQ(view()->secondary_prompt()->style, static_cast<std::uint8_t>(secondary::PromptStyle::UpdateFailed));
  EXPECT_TRUE(secondary::is_update_style(view()->secondary_prompt()->style)) << "laid out as the update screens are";
  EXPECT_EQ(prompt_title(), "Update check failed");
  EXPECT_EQ(prompt_message(), "Could not connect to api.example.org.");
}

TEST_F(UpdateScreensTest, AVerifiedUpdateIsOfferedWithItsPathAndTheReleaseNeverRun) {
  test::TempDir dir;
  const auto path = dir.write("kova-update.tar.gz", "bytes");
  framework::App::get().update_global<Updates>([&](Updates& x) {
    // The slot owns the file and an open descriptor of it. The null lease means no cache lock is
    // involved.
    x.ready.emplace("0.8.0", installer::CachedFile(path, nullptr),
                    platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)));
  });
  // The page is set separately, because the ready slot is built without an address.
  install_ui::set_ready_release("https://web.test/o/kova/releases/tag/v0.8.0");
  // "Update later" must not use up the ready installer, so the second round expects the same offer
  // again.
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(install_ui::show_install_prompt(window));
    EXPECT_EQ(prompt_title(), "Kova v0.8.0 has been downloaded and verified");
    EXPECT_EQ(prompt_message(), path.string());
    ASSERT_TRUE(view());
    EXPECT_EQ(labels(*view()->secondary_prompt()), (std::vector<std::string>{"Update later", "View release"}));
    choose(0);  // "Update later" keeps it
    ASSERT_TRUE(u().ready);
  }
  EXPECT_EQ(fetches, 0);
  EXPECT_TRUE(install_ui::show_install_prompt(window));
  choose(1);
  EXPECT_EQ(opener.opened, std::vector<std::string>{"https://web.test/o/kova/releases/tag/v0.8.0"});
  EXPECT_TRUE(std::filesystem::exists(path));
  // A result here is the reason for refusing. None would mean the installer was started.
  ASSERT_TRUE(install_ui::install_now());  // still refuses, naming the file
  EXPECT_NE(install_ui::install_now()->find(path.string()), std::string::npos);
}

TEST_F(UpdateScreensTest, DownloadUpdateOnTheInstalledCopyEndsInTheVerifiedPrompt) {
  test::ReleaseServer server("0.8.0", 50'000);
  updates::check_config().options.source = server.source;
  // The fixture does not restore these options, so the test keeps a copy and puts it back at the
  // end.
  const installer::DownloadOptions saved = install_ui::download_options();
  install_ui::download_options() = server.options();
  installed_copy = true;
  std::string hex;
  // Writes the digest as lower-case hex, the high half of each byte first: 0xAB gives 10 and 11,
  // so "ab".
  for (std::uint8_t b : server.target.sha256) {
    static const char* d = "0123456789abcdef";
    hex += d[b >> 4];
    hex += d[b & 15];
  }
  // The archive carries its size and digest, and its signature is a second asset with the same
  // name and ".sig" added. The download is described by these two.
  records::Release r{"v0.8.0", "https://web.test/kova-app/kova/releases/tag/v0.8.0", "- New things", std::nullopt,
                     {{server.target.asset_name, server.target.url, server.target.size, "sha256:" + hex},
                      {server.target.asset_name + ".sig", server.target.signature_url, 64, std::nullopt}}};
  // This notice is there to be released. Its absence is checked once the download has ended.
  auto n = UpdateNotice::create(r);
  framework::App::get().update_global<Updates>([&](Updates& x) { x.notice = updates::NoticeSlot{window.data(), n}; });
  updates::show_update_dialog(window, r, false);
  ASSERT_EQ(labels(*view()->secondary_prompt()), (std::vector<std::string>{"Update later", "Download update"}));
  view()->choose_action(1);
  // The download takes several turns of the event loop, so time moves in steps of 50 ms, at most
  // 200 of them or 10 seconds. The loop ends early on success. After a failure the assertion below
  // prints the message of the prompt that is open instead.
  for (int i = 0; i < 200 && prompt_title() != "Kova v0.8.0 has been downloaded and verified"; ++i) {
    app.advance(framework::Millis(50));
    app.run_until_idle();
  }
  EXPECT_FALSE(u().notice);  // the download's start releases the card
  ASSERT_EQ(prompt_title(), "Kova v0.8.0 has been downloaded and verified") << prompt_message();
  ASSERT_TRUE(u().ready);
  EXPECT_EQ(prompt_message(), u().ready->path().string());
  EXPECT_TRUE(std::filesystem::exists(u().ready->path()));
  choose(1);  // "View release"
  EXPECT_EQ(opener.opened, std::vector<std::string>{"https://web.test/kova-app/kova/releases/tag/v0.8.0"});
  // Nothing is run: the file stays where it was proven, and installing still refuses.
  EXPECT_TRUE(std::filesystem::exists(u().ready->path()));
  // A verified file is still not run: the call gives its reason for refusing.
  EXPECT_TRUE(install_ui::install_now());
  install_ui::download_options() = saved;
}

// Every dialog case and prompt in a light and a dark window; with KOVA_TEST_SHOTS set, each is
// also written there for review.
TEST_F(UpdateScreensTest, EachDialogCaseAndPromptOpensWithItsTitle) {
  test::TempDir dir;
  const auto path = dir.write("kova-update-linux-x86_64.official.tar.gz", "bytes");
  const char* shots = std::getenv("KOVA_TEST_SHOTS");
  // The clock moves on whether or not pictures are wanted, so the test takes the same path in both
  // cases. A picture's name joins the case and the look, as in "update-dialog-current-dark.png".
  auto shoot = [&](const std::string& name) {
    app.advance(framework::Millis(400));
    if (shots) test::grab_png(window, std::filesystem::path(shots) / ("update-" + name + ".png"));
  };
  // The first answer closes or postpones in each of these prompts, so nothing is opened or
  // downloaded between two cases.
  auto close_prompt = [&] {
    if (view()) choose(0);
  };
  resize(1000, 700);
  for (bool dark : {false, true}) {
    // Set before a prompt opens, so each one is built in the look that its picture is named after.
    framework::App::get().set_global<Theme>(Theme::builtin(dark));
    const std::string look = dark ? "-dark" : "-light";
    auto newer = notes_release("v0.7.4", "- Faster start\n- Calmer editor\n\n## Download\nfiles");
    newer.published_at = "2026-12-01T08:00:00Z";
    // The two flags are separate: installed_copy says how the program is set up, installed picks
    // the dialog that follows an update.
    struct Case {
      std::string name;
      bool installed_copy;
      bool installed;
      std::string tag;
      bool archive;
      std::string title;
    } cases[] = {
        {"dialog-download", true, false, "v0.7.4", false, "Kova v0.7.4 is available"},
        {"dialog-current", true, false, "v0.7.3", false, "Kova is up to date"},  // no offer of what is installed
        {"dialog-portable", false, false, "v0.7.4", true, "Kova v0.7.4 is available"},
        {"dialog-view-release", false, false, "v0.7.4", false, "Kova v0.7.4 is available"},
        {"dialog-installed", true, true, "v0.7.3", false, "Kova has been updated to v0.7.3"},
    };
    for (const auto& c : cases) {
      installed_copy = c.installed_copy;
      // A fresh copy for each case, so the archive and tag of one do not reach the next.
      auto r = newer;
      r.tag_name = c.tag;
      if (c.archive)
        r.assets = {{"kova-0.7.4-x86_64.tar.gz", "https://web.test/o/kova/releases/download/v0.7.4/kova-0.7.4-x86_64.tar.gz", 5, {}}};
      updates::show_update_dialog(window, r, c.installed);
      EXPECT_EQ(prompt_title(), c.title) << c.name;
      shoot(c.name + look);
      close_prompt();
    }
    auto control = std::make_shared<installer::DownloadControl>();
    framework::App::get().update_global<Updates>(
        [&](Updates& x) { x.download = updates::DownloadState{window.data(), control, 42}; });
    EXPECT_TRUE(install_ui::show_install_prompt(window));
    EXPECT_EQ(prompt_message(), "Downloading update · 42%");
    shoot("prompt-download" + look);
    close_prompt();
    framework::App::get().update_global<Updates>([&](Updates& x) {
      // The download has to go first, since a running download ranks above a ready installer.
      x.download.reset();
      x.ready.emplace("0.7.4", installer::CachedFile(path, nullptr),
                      platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)));
    });
    EXPECT_TRUE(install_ui::show_install_prompt(window));
    EXPECT_EQ(prompt_title(), "Kova v0.7.4 has been downloaded and verified");
    shoot("prompt-ready" + look);
    close_prompt();
    // Emptied so that the second look starts without an installer and can show the download prompt
    // again.
    framework::App::get().update_global<Updates>([&](Updates& x) { x.ready.reset(); });
    // A failed signature uses the same prompt and title as a failed check. Only the message
    // differs.
    updates::show_update_failed(window, LocalizedMessage::make("installer.signatureFailed"));
    EXPECT_EQ(prompt_title(), "Update check failed");
    shoot("prompt-failed" + look);
    close_prompt();
    fetches = 0;
  }
}

}  // namespace
}  // namespace kova
