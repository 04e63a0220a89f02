// Secondary prompts: the button grid's column rule and label estimate, the release notes' cap
// and fallback, the remember box's answer bit, icons by style, and release-note links, which
// open only web addresses.
#include <gtest/gtest.h>

#include <QFontMetricsF>

#include "framework/phrases.h"
#include "platform/open_url.h"
#include "popovers/panel_paint.h"
#include "popovers/release_notes.h"
#include "popovers/secondary.h"
#include "popovers/secondary_panel.h"
#include "prompt_fixture.h"

using namespace kova;
using secondary::SecondaryAction;
using secondary::SecondaryPrompt;

namespace {

// Takes the place of the desktop's URL opener in the link tests. It records each target in order
// and returns nullopt, which the link code counts as opened. Tests register it by address from a
// local variable, so the address has to be cleared before the variable goes away.
class FakeOpener : public platform::UrlOpener {
 public:
  std::optional<std::string> open(const std::string& target) override {
    opened.push_back(target);
    return std::nullopt;
  }
  std::vector<std::string> opened;
};

// Role and icon have defaults, so a test names them only when its outcome depends on them.
SecondaryAction action(std::string label, std::uint8_t role = 0, std::uint8_t icon = 52) {
  return SecondaryAction{LocalizedMessage::raw(std::move(label)), role, icon};
}

// Builds the least a prompt needs. The remember label and the release notes are left for the test
// to set before open_prompt takes the prompt by move. dismiss is the answer of Escape and of the
// close control. It may lie past the last action, which lets a test tell a dismissal from a
// button.
SecondaryPrompt prompt(std::uint8_t style, std::vector<SecondaryAction> actions, std::uint64_t dismiss) {
  SecondaryPrompt p;
  p.title = LocalizedMessage::raw("Title");
  p.message = LocalizedMessage::raw("Message");
  p.actions = std::move(actions);
  p.dismiss_answer = dismiss;
  p.style = style;
  return p;
}

class SecondaryTest : public test::PromptFixture {
 protected:
  // A failed ASSERT leaves the test body before its own reset, so the opener is cleared here as
  // well. By now the test's local FakeOpener is gone, and the registered address must not outlive
  // it.
  void TearDown() override {
    platform::set_url_opener(nullptr);
    PromptFixture::TearDown();
  }
};

// The rows stand in pairs on both sides of a limit: 400 and 401 px for the alert, 460 and 461 px
// for the question. The row with long labels is wide enough by window size, but each label is
// estimated at 46 + 40 * 6.5 = 306 px. Three of them need 918 px, more than the 900 px window, so
// the grid falls back to one column.
TEST(SecondaryRules, TheGridColumnRule) {
  const std::vector<std::string> four = {"Reload", "Save as", "Overwrite", "Ignore"};
  struct Case {
    const char* name;
    std::uint8_t style;
    float window;
    std::vector<std::string> labels;
    std::size_t columns;
  } cases[] = {
      {"alert at 400 px: one per row", 0, 400, four, 1},
      {"alert at 401 px: two", 0, 401, four, 2},
      {"alert at 650 px: two", 0, 650, four, 2},
      {"alert wider: up to four", 0, 1200, four, 4},
      {"question at 460 px: one per row", 2, 460, {"Close window", "Close to tray"}, 1},
      {"question wider: all in one row", 2, 461, {"Close window", "Close to tray"}, 2},
      {"question with long labels: the estimate decides",
       2,
       900,
       {std::string(40, 'w'), std::string(40, 'w'), std::string(40, 'w')},
       1},
      {"choice: the number of actions", 1, 900, {"A", "B"}, 2},
      {"no grid actions: the width fit with v = 1", 3, 900, {}, 3},
  };
  for (const auto& c : cases) {
    // The number of actions is passed apart from the labels. The row without labels stands for
    // three actions and expects three columns; the other rows have one label per action.
    const std::size_t n = c.labels.empty() ? 3 : c.labels.size();
    EXPECT_EQ(secondary::grid_columns(c.style, c.window, c.labels, n), c.columns) << c.name;
  }
}

// A label is estimated as 46 px plus a width for each character. "Close" gives 46 + 5 * 6.5 =
// 78.5, and four CJK characters give 46 + 4 * 12.5 = 96. In the mixed label the space counts as
// Latin. The last row is a single character of four UTF-8 bytes and adds 12.5 once, so the count
// must go by code points and not by bytes.
TEST(SecondaryRules, LabelsCountTwelveAndAHalfPerCjkCharacterSixAndAHalfPerLatin) {
  struct Case {
    std::string label;
    float width;
  } cases[] = {{"", 46},
               {"Close", 46 + 5 * 6.5f},
               {"关闭窗口", 46 + 4 * 12.5f},
               {"Kova 设置", 46 + 5 * 6.5f + 2 * 12.5f},
               {"\xF0\x9F\x98\x80", 46 + 12.5f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(secondary::label_estimate(c.label), c.width) << c.label;
}

// The expected caps are the window height less 300 px, with a floor of 80 px. 700 gives 400 and
// 1000 gives 700. 380 lands exactly on the floor, and 350 would give 50 and is raised to 80.
TEST(SecondaryRules, TheReleaseNotesCap) {
  struct Case {
    float height, cap;
  } cases[] = {{350, 80}, {380, 80}, {700, 400}, {1000, 700}};
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(secondary::release_notes_max_height(c.height), c.cap) << c.height;
}

// The low 16 bits hold the index of the answer and bit 16 holds the remember flag. 65538 is 65536
// + 2, so it unpacks to index 2 with the flag set. Packing again must return the same number,
// since callers receive the answer in this raw form.
TEST(SecondaryRules, PackedAnswers) {
  struct Case {
    std::uint64_t raw;
    std::uint16_t index;
    bool remember;
  } cases[] = {{0, 0, false}, {1, 1, false}, {65537, 1, true}, {65536 + 2, 2, true}};
  for (const auto& c : cases) {
    const auto a = secondary::PromptAnswer::unpack(c.raw);
    EXPECT_EQ(a.index, c.index) << c.raw;
    EXPECT_EQ(a.remember, c.remember) << c.raw;
    EXPECT_EQ(a.packed(), c.raw) << c.raw;
  }
}

TEST(SecondaryRules, RoleColours) {
  const Theme t = Theme::builtin_default();
  // Filled roles fade their opacity; the others move toward their hover colours.
  for (std::uint8_t role : {1, 5, 6}) {
    // The last argument is the hover progress, from 0 at rest to 1 fully hovered. A filled role
    // answers hover with opacity 0.9 alone, so its background must be equal at both ends.
    EXPECT_FLOAT_EQ(secondary::action_colors(role, t, 1).opacity, 0.9f) << int(role);
    EXPECT_EQ(secondary::action_colors(role, t, 1).background,
              secondary::action_colors(role, t, 0).background);
  }
  EXPECT_EQ(secondary::action_colors(0, t, 1).background, t.hover_background);
  // A role outside the known ones is coloured like role 0.
  EXPECT_EQ(secondary::action_colors(99, t, 0).background, secondary::action_colors(0, t, 0).background);
  EXPECT_EQ(secondary::action_colors(7, t, 0).text, t.danger);
}

// The box toggles, so two clicks leave the answer as it was without any. With one click, action 1
// becomes 65536 + 1 = 65537 and action 0 becomes 65536. A caller therefore has to unpack the
// answer before comparing it with an index.
TEST_F(SecondaryTest, TheRememberBoxAddsBitSixteen) {
  struct Case {
    int clicks;
    std::size_t action;
    int answer;
  } cases[] = {{0, 1, 1}, {1, 1, 65537}, {2, 1, 1}, {1, 0, 65536}};
  for (const auto& c : cases) {
    // Each case builds its own prompt, because open_prompt consumes it and a prompt is answered
    // once.
    auto p = prompt(2, {action("Close window"), action("Close to tray", 1)}, 2);
    p.remember_label = LocalizedMessage::raw("Remember my choice");
    auto opened = secondary::open_prompt(std::move(p), *window);
    ASSERT_TRUE(opened.receiver);
    // The fallback repeats the dismiss answer, for a caller whose receiver ends without a value.
    EXPECT_EQ(opened.fallback, 2u);
    ASSERT_TRUE(view());
    for (int i = 0; i < c.clicks; ++i) ASSERT_TRUE(test::click_element(view(), "dialog-remember"));
    ASSERT_TRUE(test::click_element(view(), "confirmation-action", c.action));
    EXPECT_EQ(answer_of(opened.receiver), c.answer) << c.clicks << " " << c.action;
  }
}

TEST_F(SecondaryTest, KeysReachTheRememberBoxAndTheDismissAnswer) {
  auto p = prompt(2, {action("Close window"), action("Close to tray", 1)}, 2);
  p.remember_label = LocalizedMessage::raw("Remember");
  auto opened = secondary::open_prompt(std::move(p), *window);
  ASSERT_TRUE(view());
  // Stops 0 and 1 are the actions, and the remember box follows them as stop 2. With nothing
  // focused yet, Shift+Tab starts at the end and so lands on the box.
  EXPECT_EQ(view()->focus_order(), (std::vector<std::size_t>{0, 1, 2}));
  test::press(view(), "shift-tab");  // the remember box
  test::press(view(), "space");
  EXPECT_TRUE(view()->remember());
  test::press(view(), "escape");  // the dismiss answer, beyond the actions
  // A dismissal carries the remember bit too: the dismiss answer 2 with the box ticked arrives as
  // 65538.
  EXPECT_EQ(answer_of(opened.receiver), 65536 + 2);
}

// The first Tab enters at the primary action, wherever it stands; Return with nothing focused
// chooses it; Shift+Tab still starts from the end and the arrows from the first. Without a
// primary action the first one.
TEST_F(SecondaryTest, TheFirstTabAndReturnGoToThePrimaryAction) {
  // Role 1 is the primary one. In {2, 1, 7, 0} it stands at index 1, so one Tab gives 1, two give
  // 2, and Shift+Tab gives the last index, 3. In {2, 0} no action is primary and index 0 takes its
  // place.
  struct Case {
    std::vector<std::uint8_t> roles;
    const char* keys;
    int answer;
  } cases[] = {
      {{2, 1, 7, 0}, "tab enter", 1}, {{2, 1, 7, 0}, "enter", 1},     {{2, 1, 7, 0}, "tab tab enter", 2},
      {{2, 1, 7, 0}, "shift-tab enter", 3}, {{0, 0, 1}, "tab enter", 2}, {{2, 0}, "tab enter", 0},
      {{2, 0}, "enter", 0},            {{2, 1, 7, 0}, "right enter", 0},
  };
  for (const auto& c : cases) {
    std::vector<SecondaryAction> actions;
    for (std::size_t i = 0; i < c.roles.size(); ++i) actions.push_back(action("A" + std::to_string(i), c.roles[i]));
    // The dismiss answer 9 is outside every action list here, so a key that dismissed the prompt
    // by mistake could not pass for a choice.
    auto opened = secondary::open_prompt(prompt(3, std::move(actions), 9), *window);
    ASSERT_TRUE(view());
    test::press(view(), c.keys);
    EXPECT_EQ(answer_of(opened.receiver), c.answer) << c.keys << " " << c.roles.size();
  }
}

// Derives the icon's share from the width of an action whose label is blanked. What remains is the
// padding, 2 px more and, except in style 1, 21 px for the icon. That makes 20 + 2 + 21 = 43 px
// for an ordinary style with icons and 26 + 2 + 21 = 49 px for an update style.
TEST_F(SecondaryTest, StyleOneShowsNoIcons) {
  for (std::uint8_t style : {0, 1, 2, 3, 4}) {
    const auto p = prompt(style, {action("Open")}, 0);
    // The canvas serves only for measuring. Its font family is fixed so that both widths come from
    // the same font.
    dialogs::paint::Canvas c;
    c.family = "DejaVu Sans";
    const double w = secondary::action_size(p, 0, c).width();
    auto plain = p;
    plain.actions[0].label = LocalizedMessage::raw("");
    const double empty = secondary::action_size(plain, 0, c).width();
    const double pad = secondary::is_update_style(style) ? 26 : 20;
    EXPECT_NEAR(empty - pad - 2, style == 1 ? 0.0 : 21.0, 0.01) << int(style);
    EXPECT_GT(w, empty);
  }
}

TEST_F(SecondaryTest, ReleaseNotesShowTheirBlocksOrTheFallbackWithinTheirCap) {
  struct Case {
    const char* notes;
    int height;
    bool fallback;
  } cases[] = {{"", 700, true}, {"   \n\n", 700, true}, {"# 1.2\n\nFaster.\n", 700, false}};
  for (const auto& c : cases) {
    // The size is set before the prompt opens, as the cap on the notes depends on the window
    // height.
    resize(900, c.height);
    auto p = prompt(4, {action("Later"), action("Download", 1)}, 0);
    p.release_notes = c.notes;
    auto opened = secondary::open_prompt(std::move(p), *window);
    ASSERT_TRUE(view()) << c.notes;
    // The scroll area exists with and without notes. Its own text is filled only for the fallback;
    // real notes appear as separate "release-note" boxes inside it. Notes made of nothing but
    // blanks and line breaks count as having none.
    const auto* area = view()->hit_boxes().find("release-notes-scroll");
    ASSERT_TRUE(area) << c.notes;
    EXPECT_EQ(!area->text.isEmpty(), c.fallback) << c.notes;
    if (c.fallback)
      EXPECT_EQ(area->text.toStdString(),
                std::string(i18n::toolbar_text("en-US", "softwareUpdateReleaseFallback")));
    EXPECT_EQ(view()->hit_boxes().find("release-note", 0) != nullptr, !c.fallback) << c.notes;
    // The update styles start on the close control, whose click gives the dismiss answer.
    EXPECT_EQ(view()->focused_action(), 2u);
    ASSERT_TRUE(test::click_element(view(), "application-dialog-close"));
    EXPECT_EQ(answer_of(opened.receiver), 0);
  }
  // Tall notes stop at the cap: 80 px in a 350 px window, 400 in 700.
  for (auto [h, cap] : {std::pair{350, 80.0}, std::pair{700, 400.0}}) {
    resize(900, h);
    std::string notes;
    // The blank line after each entry makes it a paragraph of its own. Sixty of them are taller
    // than both caps, so the measured height is the cap and not the content.
    for (int i = 0; i < 60; ++i) notes += "Line " + std::to_string(i) + "\n\n";
    auto p = prompt(4, {action("Later")}, 0);
    p.release_notes = notes;
    auto opened = secondary::open_prompt(std::move(p), *window);
    ASSERT_TRUE(view());
    EXPECT_DOUBLE_EQ(view()->hit_boxes().find("release-notes-scroll")->rect.height(), cap) << h;
    // Nothing answers this prompt, so its view is deleted by hand before the next size opens
    // another one.
    delete window->prompt_view();
  }
}

// Follows one Markdown text through the parser. It yields five blocks: the heading, the paragraph,
// one block for each list item, and the code.
TEST(ReleaseNotes, BlocksRunsAndLinks) {
  const auto blocks = links::collect_link_urls(
      "# Kova 1.2\n\nSee [notes](https://example.org/n) and <http://a.example>.\n\n- one\n- "
      "[two](file:///etc)\n\n"
      "```\ncode\n```\n");
  ASSERT_EQ(blocks.size(), 5u);
  EXPECT_TRUE(blocks[0].heading);
  EXPECT_EQ(blocks[0].text, "Kova 1.2");
  EXPECT_EQ(blocks[1].text, "See notes and http://a.example.");
  ASSERT_EQ(blocks[1].runs.size(), 5u);
  ASSERT_TRUE(blocks[1].runs[1].link);
  EXPECT_EQ(*blocks[1].runs[1].link, "https://example.org/n");
  // Run offsets are bytes into the block's text, with the end exclusive. "notes" follows the four
  // bytes of "See " and covers 4 to 9.
  EXPECT_EQ(blocks[1].text.substr(blocks[1].runs[1].start, blocks[1].runs[1].end - blocks[1].runs[1].start),
            "notes");
  // Only https addresses become links: http and file stay text.
  EXPECT_FALSE(blocks[1].runs[3].link);
  // The bullet is part of the block's text, so the offsets of a list item's runs count its bytes
  // as well.
  EXPECT_EQ(blocks[2].text, "\xE2\x80\xA2 one");
  EXPECT_FALSE(blocks[3].runs.back().link);
  EXPECT_TRUE(blocks[4].code);
  EXPECT_EQ(blocks[4].text, "code\n");
  // Links are counted over the whole list of blocks. Only the https one remains here.
  EXPECT_EQ(links::link_runs(blocks).size(), 1u);
  EXPECT_TRUE(links::collect_link_urls("").empty());
}

// Checks how each run's flags turn into a text highlight, and how hovering a link changes its
// background alone.
TEST(ReleaseNotes, HighlightsOfTheRuns) {
  const Theme t = Theme::builtin_default();
  const auto target = std::make_shared<const std::string>("https://example.org/");
  links::ReleaseNoteBlock block;
  block.text = "a b c d e f";
  // Each run covers a single letter. The letters of the text stand at the even offsets, so a run
  // at 8 spans 8 to 9.
  auto run = [](std::size_t at, bool bold, bool italic, bool code, std::shared_ptr<const std::string> link) {
    return links::TextRun{at, at + 1, bold, italic, code, std::move(link)};
  };
  // The order is plain, bold, bold italic, code, link, and a link in code. The expected lists
  // below follow the same order.
  block.runs = {run(0, false, false, false, nullptr), run(2, true, false, false, nullptr),
                run(4, true, true, false, nullptr),   run(6, false, false, true, nullptr),
                run(8, false, false, false, target),  run(10, false, false, true, target)};
  const color::Hsla hover_bg = color::with_alpha(t.accent, 0.18f);
  // An empty colour or background means that the highlight must leave it unset, and weight 0
  // stands for a run that is not bold.
  struct Want {
    int weight;
    bool italic;
    std::optional<color::Hsla> color, background;
  };
  // hovered counts links, not runs: link 0 is run 4 and link 1 is run 5. The ranges and targets of
  // the links must come out the same whatever is hovered.
  auto check = [&](std::optional<std::size_t> hovered, const std::vector<Want>& want) {
    const auto rich = secondary::release_note_highlights(block, t, hovered);
    ASSERT_EQ(rich.highlights.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      const auto& h = rich.highlights[i];
      EXPECT_EQ(h.start, block.runs[i].start) << i;
      EXPECT_EQ(h.end, block.runs[i].end) << i;
      EXPECT_EQ(h.weight, want[i].weight) << i;
      EXPECT_EQ(h.italic, want[i].italic) << i;
      EXPECT_EQ(h.color, want[i].color) << i;
      EXPECT_EQ(h.background, want[i].background) << i;
    }
    EXPECT_EQ(rich.link_ranges, (std::vector<std::pair<std::size_t, std::size_t>>{{8, 9}, {10, 11}}));
    ASSERT_EQ(rich.link_targets.size(), 2u);
    EXPECT_EQ(*rich.link_targets[1], "https://example.org/");
  };
  // Nothing hovered: a code link keeps the code background.
  check(std::nullopt, {{0, false, {}, {}},
                       {600, false, {}, {}},
                       {600, true, {}, {}},
                       {0, false, {}, t.code_background},
                       {0, false, t.accent, {}},
                       {0, false, t.accent, t.code_background}});
  // The hovered code link: the accent at 18 % in place of the code background.
  check(1, {{0, false, {}, {}},
            {600, false, {}, {}},
            {600, true, {}, {}},
            {0, false, {}, t.code_background},
            {0, false, t.accent, {}},
            {0, false, t.accent, hover_bg}});
  check(0, {{0, false, {}, {}},
            {600, false, {}, {}},
            {600, true, {}, {}},
            {0, false, {}, t.code_background},
            {0, false, t.accent, hover_bg},
            {0, false, t.accent, t.code_background}});
}

// When the pointer moves from one link to another, the leave of the old link may arrive after the
// enter of the new one. A leave therefore clears the hover only when it names the link that is
// hovered now.
TEST_F(SecondaryTest, TheLinkUnderThePointerIsTheHoveredOne) {
  resize(900, 700);
  auto p = prompt(4, {action("Later")}, 0);
  p.release_notes = "Read [one](https://example.org/1) and [two](https://example.org/2).";
  auto opened = secondary::open_prompt(std::move(p), *window);
  ASSERT_TRUE(view());
  const auto* second = view()->hit_boxes().find("release-note-link", 1);
  ASSERT_TRUE(second);
  ASSERT_TRUE(second->on_hover);
  // Calls the hit box's own handler, so the test also shows that the box passes the right link
  // index to the view.
  second->on_hover(true);
  EXPECT_EQ(view()->hovered_note_link(), 1u);
  view()->set_note_link_hover(0, false);  // another link leaving changes nothing
  EXPECT_EQ(view()->hovered_note_link(), 1u);
  view()->set_note_link_hover(1, false);
  EXPECT_EQ(view()->hovered_note_link(), std::nullopt);
}

TEST(ReleaseNotes, OnlyWebAddressesReachTheDesktop) {
  FakeOpener opener;
  platform::set_url_opener(&opener);
  struct Case {
    const char* target;
    bool opened;
    const char* handed = "";  // what the desktop is given
  } cases[] = {{"https://example.org/r", true, "https://example.org/r"},
               {"HTTPS://Example.ORG", true, "https://example.org/"},
               {"http://example.org", false},
               {"HTTP://example.org", false},
               {"file:///etc/passwd", false},
               {"kova-custom://run", false},
               {"javascript:alert(1)", false},
               {"https:relative", false},
               {"https://", false},
               {"/etc/passwd", false},
               {"", false}};
  for (const auto& c : cases) {
    // Emptied for each case, so the count below tells whether this target alone reached the
    // desktop.
    opener.opened.clear();
    EXPECT_EQ(links::open_release_link(c.target), c.opened) << c.target;
    ASSERT_EQ(opener.opened.size(), c.opened ? 1u : 0u) << c.target;
    if (c.opened) {
      EXPECT_EQ(opener.opened[0], c.handed) << c.target;
    }
  }
  platform::set_url_opener(nullptr);
}

// A link inside Japanese notes, which wrap between phrases, covers its own characters: on one
// line it starts after the text before it and is as wide as its text; wrapped, its pieces add
// up to that width.
TEST(ReleaseNotes, ALinkInJapaneseCoversItsOwnText) {
  framework::set_phrase_language("ja-JP");
  const QString text = QString::fromUtf8("詳しくは新しいバージョンの説明をご覧ください。");
  const QString link = QString::fromUtf8("説明");
  // If phrase wrapping left this text unchanged, the widths below would not test how a span is
  // mapped onto the wrapped text.
  ASSERT_NE(framework::phrase_wrapped(text), text);
  QFont font;
  font.setPixelSize(13);
  const QFontMetricsF metrics(font);
  dialogs::paint::Span span;
  // Span offsets count QString's UTF-16 units, not UTF-8 bytes.
  span.start = static_cast<int>(text.indexOf(link));
  span.length = static_cast<int>(link.size());
  span.underline = true;
  dialogs::paint::Canvas measure;
  const double whole = metrics.horizontalAdvance(text);
  // Starts 10 px wider than the text and shrinks by 7. The first two widths, 10 and 3 px over,
  // hold the text on one line, and from the third on it has to wrap.
  for (double width = whole + 10; width >= 80; width -= 7) {
    std::vector<std::vector<QRectF>> rects;
    dialogs::paint::text(measure, 0, 0, width, text, font, 20, {}, {span}, &rects);
    ASSERT_EQ(rects.size(), 1u);
    ASSERT_FALSE(rects[0].empty()) << width;
    // A wrapped link has one rectangle per piece. Their widths are added up, so the check holds
    // wherever the break falls.
    double covered = 0;
    for (const QRectF& r : rects[0]) covered += r.width();
    EXPECT_NEAR(covered, metrics.horizontalAdvance(link), 1) << width;
    // Only on a single line is the link's left edge known beforehand: it is the advance of the
    // text in front of it.
    if (width > whole) {
      EXPECT_NEAR(rects[0][0].left(), metrics.horizontalAdvance(text.left(span.start)), 1);
    }
  }
  framework::set_phrase_language("");
}

// Covers both ways to a link, Enter on its focus stop and a click, and shows that neither answers
// the prompt.
TEST_F(SecondaryTest, ALinkOfTheNotesOpensFromTheKeysOnlyWhenItIsAWebAddress) {
  FakeOpener opener;
  platform::set_url_opener(&opener);
  auto p = prompt(4, {action("Later"), action("Download", 1)}, 0);
  p.release_notes =
      "[web](https://example.org/a), [plain](http://example.org/b) and [local](file:///etc/passwd)";
  auto opened = secondary::open_prompt(std::move(p), *window);
  ASSERT_TRUE(view());
  // Close control, the one https link, then the actions: http and file are plain text.
  EXPECT_EQ(view()->focus_order(), (std::vector<std::size_t>{2, 3, 0, 1}));
  test::press(view(), "tab");  // the link
  EXPECT_EQ(view()->focused_action(), 3u);
  test::press(view(), "enter");
  ASSERT_TRUE(view());
  ASSERT_TRUE(test::click_element(view(), "release-note-link", 0));
  EXPECT_EQ(view()->hit_boxes().find("release-note-link", 1), nullptr);
  // The same address twice, once from Enter and once from the click.
  EXPECT_EQ(opener.opened, (std::vector<std::string>{"https://example.org/a", "https://example.org/a"}));
  EXPECT_FALSE(view()->closing());
  platform::set_url_opener(nullptr);
}

// With the release notes' close control and a link ahead of the actions, Shift turns "tab",
// "right" and "down" around, "left" and "up" always go back, and every move wraps.
TEST_F(SecondaryTest, TheKeysWalkTheReleaseNotesOrderBothWays) {
  // The dismiss answer 5 is past both actions, so the last check cannot be met by choosing a
  // button.
  auto p = prompt(4, {action("Later"), action("Download", 1)}, 5);
  p.release_notes = "[web](https://example.org/a)";
  auto opened = secondary::open_prompt(std::move(p), *window);
  ASSERT_TRUE(view());
  ASSERT_EQ(view()->focus_order(), (std::vector<std::size_t>{2, 3, 0, 1}));
  ASSERT_EQ(view()->focused_action(), 2u);
  // The stops run 2, 3, 0, 1 and each step starts where the last one ended. From 2, Shift+Down
  // goes back over the start to 1, and Down wraps forward to 2 again. The second Tab in a row
  // wraps the same way, from 1 to 2.
  struct Step {
    const char* key;
    std::size_t focused;
  } steps[] = {{"shift-down", 1}, {"down", 2}, {"right", 3}, {"shift-right", 2}, {"up", 1},
               {"shift-left", 0}, {"tab", 1},  {"tab", 2},   {"shift-tab", 1},   {"shift-up", 0}};
  for (const auto& s : steps) {
    test::press(view(), s.key);
    EXPECT_EQ(view()->focused_action(), s.focused) << s.key;
  }
  // Enter on the close control gives the dismiss answer, past the actions.
  test::press(view(), "shift-tab");
  // The steps end on stop 0. Going back twice passes the link, 3, and reaches the close control,
  // 2.
  test::press(view(), "shift-tab");
  ASSERT_EQ(view()->focused_action(), 2u);
  test::press(view(), "enter");
  EXPECT_EQ(answer_of(opened.receiver), 5);
}

TEST_F(SecondaryTest, TheCloseControlDismisses) {
  auto opened = secondary::open_prompt(prompt(4, {action("Later"), action("Download", 1)}, 0), *window);
  ASSERT_TRUE(view());
  ASSERT_TRUE(test::click_element(view(), "application-dialog-close"));
  // The view stays in place while it closes, so the click below still finds its button. The first
  // answer must hold.
  ASSERT_TRUE(view()->closing());
  // A second choice during the closing changes nothing.
  ASSERT_TRUE(test::click_element(view(), "confirmation-action", 1));
  EXPECT_EQ(answer_of(opened.receiver), 0);
}

// A window that goes away sends no answer. The receiver becomes ready without a value, and the
// caller then uses the fallback, which is the dismiss answer.
TEST_F(SecondaryTest, AClosedWindowGivesTheDismissAnswer) {
  auto opened = secondary::open_prompt(prompt(0, {action("A"), action("B")}, 1), *window);
  ASSERT_TRUE(opened.receiver);
  delete window.data();
  // Lets pending work of the event loop finish before the receiver is read.
  app.run_until_idle();
  ASSERT_TRUE(opened.receiver->ready());
  EXPECT_FALSE(opened.receiver->take().has_value());
  EXPECT_EQ(opened.fallback, 1u);
}

}  // namespace
