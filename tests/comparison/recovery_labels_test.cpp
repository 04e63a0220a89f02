// The label under each draft of the recovery list.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "comparison/recovery_labels.h"

using namespace kova;
namespace fs = std::filesystem;

namespace {

TEST(RecoveryLabels, ThePathAsPathsAreShownOrNotYetSaved) {
  struct Case {
    std::optional<fs::path> path;
    std::string key, value;
  } cases[] = {
      {fs::path("/home/u/notes/a b.md"), "app.raw", "/home/u/notes/a b.md"},
      {fs::path("/tmp/\xff.md"), "app.raw", "/tmp/\uFFFD.md"},  // lossy, as the explorer shows it
      {std::nullopt, "recovery.unsavedPath", ""},
  };
  std::vector<markdown_session::RecoveryEntry> drafts;
  for (const auto& c : cases) drafts.push_back({.document_path = c.path});
  const auto labels = recovery::recovery_labels(drafts);
  ASSERT_EQ(labels.size(), std::size(cases));
  for (size_t i = 0; i < labels.size(); ++i) {
    EXPECT_EQ(labels[i].key(), cases[i].key) << i;
    if (cases[i].value.empty()) {
      EXPECT_TRUE(labels[i].args().empty()) << i;
    } else {
      ASSERT_EQ(labels[i].args().size(), 1u) << i;
      EXPECT_EQ(labels[i].args()[0].name, "value") << i;
      EXPECT_EQ(labels[i].args()[0].value, cases[i].value) << i;
    }
  }
}

// A draft written before its file was last saved says so after its path; an untitled draft has
// no file to be older than.
TEST(RecoveryLabels, ADraftOlderThanItsSavedFileIsMarked) {
  std::vector<markdown_session::RecoveryEntry> drafts = {
      {.folder_name = "md-old", .document_path = fs::path("/home/u/a.md")},
      {.folder_name = "md-new", .document_path = fs::path("/home/u/b.md")},
      {.folder_name = "md-u"},
  };
  const auto labels = recovery::recovery_labels(drafts, {"md-old", "md-u"});
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels[0].key(), "recovery.olderThanSaved");
  ASSERT_EQ(labels[0].args().size(), 1u);
  EXPECT_EQ(labels[0].args()[0].name, "path");
  EXPECT_EQ(labels[0].args()[0].value, "/home/u/a.md");
  EXPECT_EQ(labels[1].key(), "app.raw");
  EXPECT_EQ(labels[2].key(), "recovery.unsavedPath");
}

}  // namespace
