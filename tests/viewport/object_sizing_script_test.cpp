// The image presets bar, the image size form and the code language panel as a user reaches
// them through kova-tool view --script: the pointer over a picture, a preset clicked, the form's
// field typed and submitted, a language label clicked and a language typed, then Ctrl+Z.
#include <gtest/gtest.h>

#include <string>

#include "subprocess.h"
#include "temp_dir.h"
#include "view_script.h"

namespace kova::window_panes {
namespace {

const std::string kSizingFile =
    "![Noto](images/noto.png)\n\n"
    "# Noto\n\n"
    "Run it as root:\n\n"
    "```bash\nsudo cpupower frequency-set --governor performance\n```\n";

TEST(ObjectSizingScript, ThePresetWritesOnlyTheAttributeBlockAndUndoTakesItBack) {
  kova::test::TempDir dir;
  const auto file = dir.write("a.md", kSizingFile);
  const auto lines = run_view_script(file.string(), "point 0\nelements image-width\nelement image-width-preset 50\nsave\n");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[2]["ok"]) << lines[2];
  // The bar and its three presets, in order.
  ASSERT_EQ(lines[1]["elements"].size(), 4u);
  EXPECT_EQ(lines[1]["elements"][0]["rect"][2], 120.0);
  EXPECT_EQ(lines[1]["elements"][1]["text"], "100%");
  EXPECT_EQ(lines[1]["elements"][3]["text"], "50%");
  std::string want = kSizingFile;
  want.insert(std::string("![Noto](images/noto.png)").size(), "{width=50%}");
  EXPECT_EQ(kova::test::read_file(file), want);
  run_view_script(file.string(), "point 0\nelement image-width-preset 75\npress ctrl-z\nsave\n");
  EXPECT_EQ(kova::test::read_file(file), want);
}

TEST(ObjectSizingScript, TheSizeFormWritesATagWithItsWidth) {
  kova::test::TempDir dir;
  const auto file = dir.write("a.md", kSizingFile);
  const auto lines =
      run_view_script(file.string(), "image-form size 0\ntype 50\nelement context-image-unit\npress enter\nsave\n");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(lines[0]["open"]);
  std::string want = kSizingFile;
  want.replace(0, std::string("![Noto](images/noto.png)").size(), "<img src=\"images/noto.png\" alt=\"Noto\" width=\"50%\">");
  EXPECT_EQ(kova::test::read_file(file), want);
}

TEST(ObjectSizingScript, TheLanguagePanelRewritesTheFenceWord) {
  kova::test::TempDir dir;
  const auto file = dir.write("a.md", kSizingFile);
  const std::string block = std::to_string(kSizingFile.find("```bash"));
  const auto lines = run_view_script(file.string(), "element code-language " + block +
                                                        "\ntype ru\nelements code-language-custom\npress enter\n"
                                                        "elements code-language-\nsave\n");
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_TRUE(lines[0]["ok"]) << lines[0];
  ASSERT_EQ(lines[2]["elements"].size(), 1u);
  const std::string custom = lines[2]["elements"][0]["text"];
  EXPECT_EQ(custom.substr(custom.size() - 2), "ru");  // "Use: ru" in the interface language
  EXPECT_TRUE(lines[4]["elements"].empty());  // the panel closed
  std::string want = kSizingFile;
  want.replace(kSizingFile.find("bash"), 4, "rust");
  EXPECT_EQ(kova::test::read_file(file), want);
  // A second click closes the panel; Ctrl+Z takes a language back.
  kova::test::TempDir undo_dir;
  const auto undone = undo_dir.write("a.md", kSizingFile);
  const auto again = run_view_script(undone.string(), "element code-language " + block + "\nelement code-language " +
                                                          block + "\nelements code-language-panel\nelement code-language " +
                                                          block + "\ntype ru\npress enter\npress ctrl-z\nsave\n");
  ASSERT_EQ(again.size(), 8u);
  EXPECT_TRUE(again[2]["elements"].empty());
  EXPECT_EQ(kova::test::read_file(undone), kSizingFile);
}

}  // namespace
}  // namespace kova::window_panes
