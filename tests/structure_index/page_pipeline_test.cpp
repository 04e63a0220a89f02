// A fresh build cuts, parses and numbers its pages on several threads: what it stores is what
// the page scanner gives for the text in one pass, and a cancelled build leaves nothing behind.
#include <map>

#include "fixture.h"
#include "records/api.h"
#include "structure/scanner.h"

namespace kova::structure_index::test {
namespace {

// The blocks as records without their ids, after checking that the ids rise in document order.
std::vector<std::string> without_ids(const std::vector<records::Block>& blocks) {
  std::vector<std::string> out;
  uint64_t previous = 0;
  for (records::Block b : blocks) {
    EXPECT_EQ(b.id.rfind("native-block-", 0), 0u) << b.id;
    const uint64_t n = std::stoull(b.id.substr(13));
    EXPECT_GT(n, previous) << "at byte " << b.from_byte;
    previous = n;
    b.id.clear();
    out.push_back(records::to_json(b));
  }
  return out;
}

void expect_scanned_blocks(IndexFixture& f, const StructureIdentity& id, const std::string& text,
                           const std::string& name) {
  ASSERT_EQ(f.state(id), "ready") << name;
  auto scanned = scan_text(text, id.revision);
  ASSERT_TRUE(std::holds_alternative<PageScan>(scanned)) << name;
  const auto want = without_ids(std::get<PageScan>(scanned).blocks);
  const auto got = without_ids(f.blocks(id, text.size()));
  ASSERT_EQ(got.size(), want.size()) << name;
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << name << " block " << i;
}

std::string sections(int n, const std::string& extra = "") {
  std::string text;
  for (int i = 0; i < n; ++i) {
    text += "## Section " + std::to_string(i) + "\n\nText of section " + std::to_string(i) +
            " with [a link][ref" + std::to_string(i % 7) + "] and `code`.\n\n";
    if (i % 40 == 0) text += "[ref" + std::to_string(i % 7) + "]: /target/" + std::to_string(i) + "\n\n";
    if (i % 97 == 0) text += extra;
  }
  return text;
}

TEST(PagePipeline, AFreshBuildStoresTheBlocksOfTheScanInOnePass) {
  std::string fence = "```\n";
  for (int i = 0; i < 2000; ++i) fence += "code line " + std::to_string(i) + "\n";
  fence += "```\n\n";
  std::string list;
  for (int i = 0; i < 1500; ++i) list += "- item " + std::to_string(i) + "\n";
  list += "\n";
  struct Case {
    const char* name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"sections and definitions", sections(1500)},
      {"long fences and lists between them", sections(700, fence) + list + sections(100)},
      {"multi-byte text across pages", std::string(16383, 'a') + "\xF0\x9F\x98\x80\n\n" + sections(500, "中文，文字。\n\n")},
  };
  for (const Case& c : cases) {
    IndexFixture f;
    auto id = f.build("doc", c.text, 1);
    expect_scanned_blocks(f, id, c.text, c.name);
  }
}

TEST(PagePipeline, TwoDocumentsBuiltTogetherEachStoreTheirScan) {
  IndexFixture f;
  const std::string a = sections(1200), b = sections(900, "> quoted\n> lines\n\n");
  auto ia = f.ensure("a", a, 1);
  auto ib = f.ensure("b", b, 1);
  ASSERT_TRUE(ia.ok() && ib.ok());
  f.index.wait_idle();
  expect_scanned_blocks(f, *ia, a, "a");
  expect_scanned_blocks(f, *ib, b, "b");
}

TEST(PagePipeline, ABuildCancelledWithPagesInFlightLeavesNoFailureAndBuildsAgain) {
  IndexFixture f;
  const std::string text = sections(2000);
  // The worker stops before its sixth step, while later pages are cut and parsed ahead of it.
  StepHold hold(f.index, 6);
  auto id = f.ensure("doc", text, 1);
  ASSERT_TRUE(id.ok());
  hold.wait_reached();
  f.index.schedule_build("doc", 2, {});
  hold.release();
  EXPECT_EQ(Peek(f.index.path()).number("SELECT COUNT(*) FROM generations WHERE state='failed'"), 0);
  auto next = f.build("doc", text, 2);
  expect_scanned_blocks(f, next, text, "after the cancel");
  EXPECT_EQ(f.integrity(), "ok");
}

}  // namespace
}  // namespace kova::structure_index::test
