// The home screen over a real library filled by `kova-tool library`, scrolled end to end as
// the view's layout passes would report it, and `kova-tool home` over the same kind of data.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "home_fixture.h"
#include "subprocess.h"

namespace kova::test {
namespace {

// Holds the test's executors and documents. The kova-tool processes and the library inside the
// test meet through the data folder on disk: fill writes it first, and the test reads it
// afterwards.
class Harness : public ::testing::Test {
 protected:
  TestApp app;
  TempDir files{"kova-home-harness"};

  // Runs a `kova-tool library` script against the test's data folder.
  void fill(const std::string& script) {
    auto r = run_process(kova_tool_binary(), {"library", "--data", data_dir().string()},
                         ProcessOptions{.stdin_data = script});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  }
  // 200 documents and 64 folders with three documents each, all in the library.
  void fill_large() {
    std::string script;
    for (int i = 0; i < 64; ++i) {
      // Starting at 100 keeps the numbers three digits wide, so names sort as text in the order of
      // their numbers: f100 to f163, and below d100 to d299.
      const std::string dir = "f" + std::to_string(100 + i);
      for (int j = 0; j < 3; ++j) files.write(dir + "/n" + std::to_string(j) + ".md", "# F" + std::to_string(i) + "\n");
      script += "folder " + (files.path() / dir).string() + "\n";
    }
    for (int i = 0; i < 200; ++i) {
      const std::string name = "d" + std::to_string(100 + i) + ".md";
      files.write(name, "# Doc " + std::to_string(i) + "\n\ntext\n");
      script += "open " + (files.path() / name).string() + "\n";
    }
    fill(script);
  }
};

TEST_F(Harness, ScrollingEndToEndStaysWithinBothBudgets) {
  fill_large();
  // run_request is the library's real handler, so the refresh reads what fill left in the data
  // folder. Nothing happens before run_until_idle drives the executors.
  auto lib = std::make_shared<library::Library>(&library::run_request, app.blocking(), app.foreground());
  lib->enqueue_request({.kind = library::LibraryRequest::Kind::Refresh});
  app.run_until_idle();
  ASSERT_FALSE(lib->message()) << lib->message()->to_zh_cn_text();
  home::Home h(lib, true, app.blocking(), app.foreground());
  h.set_reduce_motion_override(true);
  const auto rows = h.browser().grid_rows;
  ASSERT_EQ(rows->size(), 264u);

  size_t most_previews = 0;
  // The window moves by half its height, so it shares up to 15 rows with the one before. The tops
  // run from 0 to 255, and the last window holds 9 rows.
  constexpr size_t kWindow = 30, kStep = 15;
  for (size_t top = 0; top < rows->size(); top += kStep) {
    std::vector<fs::path> folders, documents;
    for (size_t i = top; i < std::min(rows->size(), top + kWindow); ++i)
      ((*rows)[i].folder ? folders : documents).push_back((*rows)[i].path);
    // Each round is one layout pass and then the work it started, with the budgets checked before
    // and after that work. The pass repeats because finished listings can bring new targets; 10000
    // only bounds a screen that never goes quiet.
    for (int round = 0; round < 10000; ++round) {
      h.apply_visible_items(folders, documents);
      ASSERT_LE(h.preview_bytes(), home::kPreviewBudget);
      ASSERT_LE(h.browser().listing_bytes, home::kListingBudget);
      size_t ran = app.foreground().run_until_idle();
      // Blocking jobs hand their results back through the foreground executor, so that one runs
      // again after them.
      ran += app.blocking().run_until_idle();
      ran += app.foreground().run_until_idle();
      ASSERT_LE(h.preview_bytes(), home::kPreviewBudget);
      ASSERT_LE(h.previews().size(), home::kPreviewCountLimit);
      if (ran == 0 && h.idle()) break;
    }
    // Everything on screen is shown: every folder listed, every target previewed.
    for (const auto& f : folders) EXPECT_TRUE(h.browser().listings.contains(f)) << f;
    for (const auto& t : h.preview_targets()) EXPECT_TRUE(h.previews().contains(t)) << t;
    most_previews = std::max(most_previews, h.previews().size());
  }
  // The limits above would also hold with hardly any previews; this pins the peak at 36, more than
  // the 30 rows of a window.
  EXPECT_EQ(most_previews, 36u);
  h.set_active(false);
  EXPECT_EQ(h.preview_bytes(), 0u);
  EXPECT_EQ(h.browser().listing_bytes, 0u);
}

TEST_F(Harness, ToolReportsRowsListingsAndPreviews) {
  std::string script;
  std::vector<std::string> args{"home", "--data", data_dir().string()};
  const fs::path shown = files.path() / "shown", hidden = files.path() / "hidden";
  files.write("shown/a.md", "# A\n");
  files.write("hidden/b.md", "# B\n");
  script += "folder " + shown.string() + "\nfolder " + hidden.string() + "\n";
  // Only the shown folder is reported visible; the hidden one is a grid row all the same but must
  // get no listing.
  args.insert(args.end(), {"--visible", shown.string()});
  for (int i = 0; i < 40; ++i) {
    const std::string name = "d" + std::to_string(100 + i) + ".md";
    files.write(name, "# Heading " + std::to_string(i) + "\n\nbody\n");
    script += "open " + (files.path() / name).string() + "\n";
    args.insert(args.end(), {"--visible", (files.path() / name).string()});
  }
  fill(script);
  auto r = run_process(kova_tool_binary(), args, ProcessOptions{});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto out = nlohmann::json::parse(r.out);
  EXPECT_EQ(out["grid"].size(), 42u);
  ASSERT_EQ(out["navigation"].size(), 42u);
  EXPECT_TRUE(out["navigation"][0]["folder"].get<bool>());
  EXPECT_TRUE(out["navigation"][1]["folder"].get<bool>());
  EXPECT_EQ(out["listings"], nlohmann::json::array({shown.string()}));
  // Forty documents are visible, yet only 36 become targets and previews.
  ASSERT_EQ(out["previews"].size(), 36u);
  EXPECT_EQ(out["targets"].size(), 36u);
  // Ties each title to its file: d107.md gives 107, then "Heading 7". This relies on no preview
  // coming from the folder, since shown/a.md would yield "n/a", on which std::stoi throws.
  for (const auto& p : out["previews"]) {
    EXPECT_EQ(p["state"], "ready");
    const std::string path = p["path"], title = p["title"];
    const std::string n = path.substr(path.size() - 6, 3);  // "d1NN.md" -> "1NN"
    EXPECT_EQ(title, "Heading " + std::to_string(std::stoi(n) - 100));
  }
  EXPECT_LE(out["preview_bytes"].get<uint64_t>(), 25'165'824u);
  EXPECT_GT(out["listing_bytes"].get<uint64_t>(), 0u);
}

}  // namespace
}  // namespace kova::test
