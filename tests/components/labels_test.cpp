// Path labels, link escapes, match ranking and reveal in the file manager.
#include <gtest/gtest.h>

#include <QObject>

#include <memory>
#include <string>
#include <vector>

#include "drivers.h"
#include "platform/desktop.h"
#include "components/file_manager.h"
#include "components/match_ranking.h"
#include "components/text_labels.h"

using namespace kova::components;

namespace {

TEST(PathLabel, MarkdownStemsAndSafeText) {
  struct Case {
    const char* path;
    const char* label;
    const char* file_label;
  };
  // The first label drops .md or .markdown in any letter case, but just as the last extension, so
  // archive.md.bak stays whole. Tabs and the control U+0085 become spaces, while the no-break
  // space is kept. Literals are split after \x85 and \xAE because a hex escape would swallow the
  // following c or d.
  const Case cases[] = {
      {"/notes/Plan.MD", "Plan", "Plan.MD"},
      {"/notes/plan.markdown", "plan", "plan.markdown"},
      {"/notes/plan.txt", "plan.txt", "plan.txt"},
      {"/notes/archive.md.bak", "archive.md.bak", "archive.md.bak"},
      {"/", "/", "/"},
      {"/notes/a\tb\xC2\x85" "c.md", "a b c", "a b c.md"},
      {"/notes/keep\xC2\xA0space", "keep\xC2\xA0space", "keep\xC2\xA0space"},
      // A right-to-left override cannot turn "exe.md" around on screen.
      {"/notes/report\xE2\x80\xAE" "dm.exe", "reportdm.exe", "reportdm.exe"},
      {"/notes/x\xE2\x81\xA6y\xE2\x80\x8F.md", "xy", "xy.md"},
      {"/notes/bad\xFF.md", "bad\xEF\xBF\xBD", "bad\xEF\xBF\xBD.md"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kova::components::path_label(c.path), c.label) << c.path;
    EXPECT_EQ(kova::components::file_name_label(c.path), c.file_label) << c.path;
  }
}

TEST(LinkDisplay, DecodesOnlyWhatAShownAddressMayShow) {
  struct Case {
    const char* text;
    // No value means the escape stays as written in the shown address.
    std::optional<char32_t> expect;
  };
  // A decoded slash or percent sign would read as part of the address syntax, so those stay
  // escaped. %E4%B8 lacks its third byte, %C0%80 is an overlong form and F5 lies beyond Unicode.
  // U+200C may be shown, but U+200B and the line separator U+2028 may not.
  const Case cases[] = {
      {"%41", U'A'},          {"%20", U' '},           {"%2F", std::nullopt},   {"%25", std::nullopt},
      {"%E4%B8%AD", U'\u4E2D'}, {"%E4%B8", std::nullopt}, {"%E4%B8%4g", std::nullopt},
      {"%E2%80%8C", U'\u200C'}, {"%E2%80%8B", std::nullopt}, {"%C2%85", std::nullopt},
      {"%C0%80", std::nullopt}, {"%F5%80%80%80", std::nullopt}, {"%c3%a9", U'\u00E9'},
      {"%E2%80%A8", std::nullopt}, {"%4", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string t = c.text;
    EXPECT_EQ(link_display::decode_escape_at(t, {0, t.size()}, 0), c.expect) << c.text;
  }
  // The range bounds the escape, not the text.
  EXPECT_EQ(link_display::decode_escape_at("%41xyz", {0, 2}, 0), std::nullopt);
}

std::vector<search_filter::Candidate> emoji_index() {
  // The fields are key, names, keywords, catalogue order and group; results are indexes into this
  // list, so its order matters to the tests.
  return {
      {"grin", {"grinning face"}, {"smile", "happy"}, 5, 0},
      {"smile", {"smiling face"}, {"happy"}, 9, 0},
      {"smiley", {"smiley"}, {"smile", "joy"}, 7, 0},
      {"cat", {"cat face"}, {"smile", "pet"}, 3, 1},
      {"smirk", {"smirking face"}, {"smug"}, 1, 0},
  };
}

TEST(MatchRanking, ShortcodesRankLikeTheirWord) {
  const auto index = emoji_index();
  const auto plain = search_filter::rank_matches(index, "smile", false, 0);
  EXPECT_EQ(search_filter::rank_matches(index, ":smile:", false, 0), plain);
  EXPECT_EQ(search_filter::rank_matches(index, "  Smile ", false, 0), plain);
  // Key equal first, then keyword equal by order (cat 3, grin 5, smiley 7).
  EXPECT_EQ(plain, (std::vector<std::size_t>{1, 3, 0, 2}));
  // The flag turns on the group filter, and cat is the one entry in group 1.
  EXPECT_EQ(search_filter::rank_matches(index, "smile", true, 1), (std::vector<std::size_t>{3}));
  // The limit cuts the ranked list, so the two best remain.
  EXPECT_EQ(search_filter::rank_matches(index, "smile", false, 0, 2), (std::vector<std::size_t>{1, 3}));
}

// With "hap smile", grin has happy and smile as keywords, and smile has happy plus its own key;
// they tie, so order 5 comes before 9. smiley has no keyword holding hap.
TEST(MatchRanking, EmptyQueriesAndTokens) {
  const auto index = emoji_index();
  // Every entry, score 0: catalogue order.
  EXPECT_EQ(search_filter::rank_matches(index, " :: ", false, 0), (std::vector<std::size_t>{4, 3, 0, 2, 1}));
  // Each token must be the key or inside a keyword; the whole query scores 4.
  EXPECT_EQ(search_filter::rank_matches(index, "hap smile", false, 0), (std::vector<std::size_t>{0, 1}));
  // Name prefixes before keyword prefixes; "smile" has no keyword holding "sm".
  EXPECT_EQ(search_filter::rank_matches(index, "sm", false, 0), (std::vector<std::size_t>{4, 2, 3, 0}));
}

class FakeDesktop : public kova::platform::Desktop {
 public:
  std::optional<bool> animations_enabled() override { return true; }
  // The path is recorded before the outcome is chosen, so failed calls count in shown too. A
  // returned text is the error; no value means success.
  std::optional<std::string> show_item(const std::string& path) override {
    shown.push_back(path);
    return fail ? std::optional<std::string>("no file manager") : std::nullopt;
  }
  std::vector<std::string> shown;
  bool fail = false;
};

TEST(Reveal, FailuresReachOnlyALivingRequester) {
  kova::test::TestApp app;
  FakeDesktop desktop;
  // The fake has to be in place before the first reveal, and is taken out at the end because it is
  // a local that dies with the test.
  kova::platform::set_desktop(&desktop);
  desktop.fail = true;
  // Held by a pointer so that the test can destroy the requester while a reveal is pending.
  auto requester = std::make_unique<QObject>();
  std::vector<std::string> messages;
  file_manager::reveal_path("relative/plan.md", requester.get(), [&](const std::string& m) { messages.push_back(m); });
  // The result arrives through the event loop, so the checks must wait until it is idle.
  app.run_until_idle();
  ASSERT_EQ(desktop.shown.size(), 1u);
  // The relative path was made absolute on the way to the desktop.
  EXPECT_TRUE(std::filesystem::path(desktop.shown[0]).is_absolute());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("no file manager"), std::string::npos);
  EXPECT_EQ(file_manager::failure_message("en-US", "gone"), "Could not open: gone");

  file_manager::reveal_path("/tmp/x.md", requester.get(), [&](const std::string& m) { messages.push_back(m); });
  // The requester dies before the loop runs, so the second failure must not reach the callback and
  // the count stays at 1.
  requester.reset();
  app.run_until_idle();
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(file_manager::reveal_worker(""), "cannot make an empty path absolute");
  kova::platform::set_desktop(nullptr);
}

}  // namespace
