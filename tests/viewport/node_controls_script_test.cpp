// The node controls as a user reaches them through kova-tool view --script: elements listed by
// id, clicked and hovered; the saved bytes after the front matter's delete, a callout type
// change, a details unwrap, and a click on a table-of-contents entry.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "temp_dir.h"
#include "view_script.h"

namespace kova::window_panes {
namespace {

using Json = nlohmann::json;

// Writes one sample document to disk, drives the tool with a short script of commands and compares
// the saved bytes with a text built from the same constant. A script yields one JSON line per
// command, so lines[i] answers the i-th command and the size checks count the commands. Offsets
// and expected texts come from searches in the constant. They count bytes, not characters, and
// rely on the first match being the intended one.
const std::string kFile =
    "---\ntitle: Notes\n---\n\n"
    "<!-- toc -->\n- [Usage](#usage)\n<!-- /toc -->\n\n"
    "Intro.\n\n"
    "> [!WARNING]\n> Be careful.\n\n"
    "<details>\n<summary>摘要</summary>\n\n正文\n</details>\n\n"
    "## Usage\n\nText.\n";

TEST(NodeControlsScript, TheFrontMatterGoesOnTheSecondClickAndComesBackWithUndo) {
  kova::test::TempDir dir;
  const auto file = dir.write("a.md", kFile);
  // The first click only arms the button, which the changed tooltip shows; the second deletes. The
  // save between the two clicks must not disarm it.
  const auto lines = run_view_script(
      file.string(),
      "element block-front-matter-1-0\nelements block-front-matter-1\nsave\n"
      "element block-front-matter-1-0\nsave\n");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(lines[0]["ok"]);
  ASSERT_EQ(lines[1]["elements"].size(), 1u);
  EXPECT_EQ(lines[1]["elements"][0]["tooltip"], "再次点击确认删除文档属性");
  // The match starts at the closing dashes, byte 17, so the kept text starts at byte 20. The
  // delete takes the fence itself and leaves the two line breaks after it.
  EXPECT_EQ(kova::test::read_file(file), kFile.substr(kFile.find("---\n\n") + 3));

  kova::test::TempDir undo_dir;
  const auto undone = undo_dir.write("a.md", kFile);
  run_view_script(undone.string(),
                  "element block-front-matter-1-0\nelement block-front-matter-1-0\npress ctrl-z\nsave\n");
  EXPECT_EQ(kova::test::read_file(undone), kFile);

  // Typing between the two clicks disarms it: the second click only arms it again.
  kova::test::TempDir typed_dir;
  const auto typed = typed_dir.write("a.md", kFile);
  // Byte offset just past the full stop, so the typed mark gives "Intro.!" and the front matter
  // must still be there.
  const uint64_t intro = kFile.find("Intro.") + 6;
  run_view_script(typed.string(), "element block-front-matter-1-0\ngoto " + std::to_string(intro) +
                                      "\ntype !\nelement block-front-matter-1-0\nsave\n");
  std::string want = kFile;
  want.insert(intro, "!");
  EXPECT_EQ(kova::test::read_file(typed), want);
}

TEST(NodeControlsScript, TheMenusRewriteTheBlockTheyWereOpenedOn) {
  kova::test::TempDir dir;
  const auto callout = dir.write("callout.md", kFile);
  const auto lines = run_view_script(callout.string(),
                                     "element callout-type\nelements callout-types\nelement CAUTION\nsave\n");
  ASSERT_EQ(lines.size(), 4u);
  ASSERT_EQ(lines[1]["elements"].size(), 2u);  // the floating surface and the menu in it
  EXPECT_EQ(lines[1]["elements"][0]["id"], "callout-types-open");
  EXPECT_EQ(lines[2]["element"]["text"], "风险");
  std::string want = kFile;
  want.replace(want.find("WARNING"), 7, "CAUTION");
  EXPECT_EQ(kova::test::read_file(callout), want);

  const auto details = dir.write("details.md", kFile);
  // Each Chinese character takes three bytes in UTF-8, which find() already counts. The caret goes
  // into the block's body before its menu is opened.
  const uint64_t inside = kFile.find("正文");
  const auto menu = run_view_script(details.string(), "goto " + std::to_string(inside) +
                                                          "\nelement details-menu-button\nelements details-option\n"
                                                          "element details-option 1\nsave\n");
  ASSERT_EQ(menu.size(), 5u);
  ASSERT_EQ(menu[2]["elements"].size(), 3u);
  EXPECT_EQ(menu[2]["elements"][0]["text"], "默认展开");
  EXPECT_EQ(menu[2]["elements"][1]["text"], "取消折叠块");
  EXPECT_EQ(menu[2]["elements"][2]["text"], "删除折叠块");
  want = kFile;
  // The closing tag is 10 bytes long, so e lies just past it. The line break before that tag goes
  // too, while the blank line after it stays and still separates the body from the next heading.
  const uint64_t d = want.find("<details>"), e = want.find("</details>") + 10;
  want.replace(d, e - d, "摘要\n\n正文");
  EXPECT_EQ(kova::test::read_file(details), want);
}

TEST(NodeControlsScript, AClickOnATableOfContentsEntryGoesToItsHeading) {
  kova::test::TempDir dir;
  const auto file = dir.write("a.md", kFile);
  const uint64_t heading = kFile.find("## Usage");
  const auto lines = run_view_script(file.string(), "elements node-link\nelement node-link\ncaret\npoint " +
                                                        std::to_string(heading + 5) + "\n");
  ASSERT_EQ(lines.size(), 4u);
  ASSERT_EQ(lines[0]["elements"].size(), 1u);
  const uint64_t head = lines[2]["head"];
  EXPECT_GE(head, heading);
  // "## Usage" is 8 bytes long, so the caret may rest anywhere on the heading's line, both ends
  // included.
  EXPECT_LE(head, heading + 8);
  // The point asked for lies inside the word "Usage"; a rectangle for it shows that the heading is
  // laid out, not just that the caret moved.
  ASSERT_TRUE(lines[3].contains("rect"));
  EXPECT_EQ(lines[3]["rect"].size(), 4u);
}

}  // namespace
}  // namespace kova::window_panes
