// kova-tool view --emoji-list: the emoji completion over a list catalogue, as a user types a
// shortcode at a paragraph's end and in a code block, chooses a row and saves.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <string>

#include "subprocess.h"
#include "temp_dir.h"
#include "view_script.h"

namespace kova::window_panes {
namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(EmojiScript, TheChosenRowReplacesTheShortcodeAndCodeKeepsIt) {
  kova::test::TempDir dir;
  const std::string text = "# Notes\n\nA first paragraph.\n\n```sh\nls -l\n```\n";
  const auto list = dir.write("emoji.txt", "smile\t😄\nsmiley\t😃\nsmirk\t😏\ngrin\t😁\n").string();
  struct Case {
    std::string after;  // the caret goes right after this text
    std::string keys;   // pressed after typing " :smi" (none: saved as typed)
    std::string want;
  } cases[] = {
      {"A first paragraph.", "down enter", "# Notes\n\nA first paragraph. 😃\n\n```sh\nls -l\n```\n"},
      {"A first paragraph.", "up enter", "# Notes\n\nA first paragraph. 😏\n\n```sh\nls -l\n```\n"},
      {"ls -l", "", "# Notes\n\nA first paragraph.\n\n```sh\nls -l :smi\n```\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after + " " + c.keys);
    const auto file = dir.write("doc.md", text).string();
    const uint64_t at = text.find(c.after) + c.after.size();
    const std::string press = c.keys.empty() ? "" : "press " + c.keys + "\n";
    auto lines = run_view_script(
        file, "goto " + std::to_string(at) + "\ntype \" :smi\"\nelements command\n" + press + "save\n",
        {"--emoji-list", list});
    ASSERT_EQ(lines.size(), c.keys.empty() ? 4u : 5u);
    const auto& shown = lines[2]["elements"];
    const bool code = c.after == "ls -l";
    // In code no menu opens; elsewhere the three matches of "smi", in the list's order.
    ASSERT_EQ(shown.size(), code ? 0u : 4u) << shown.dump();
    if (!code) {
      EXPECT_EQ(shown[0]["id"], "command-menu");
      // Each row shows its emoji and shortcode (the list gives no labels).
      EXPECT_EQ(shown[1]["text"], "😄 :smile:");
      EXPECT_EQ(shown[3]["text"], "😏 :smirk:");
    }
    EXPECT_EQ(read_all(file), c.want);
  }
}

TEST(EmojiScript, AListLineWithoutItsTabIsRefused) {
  kova::test::TempDir dir;
  const auto file = dir.write("doc.md", "a\n").string();
  const auto list = dir.write("emoji.txt", "smile 😄\n").string();
  kova::test::ProcessOptions options;
  options.env["ASAN_OPTIONS"] = "detect_leaks=0";
  options.env["QT_QPA_PLATFORM"] = "offscreen";
  options.stdin_data = "save\n";
  auto r = kova::test::run_process(kova::test::kova_tool_binary(),
                                   {"view", file, "--script", "--emoji-list", list}, options);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("emoji list line 1"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kova::window_panes
