/*
 * Checks that a fix window is built around an offset only while the token is unset and the
 * revision is the document's current one, that either mismatch gives a Stale error, and that the
 * document's text stays as it was.
 */
#include <gtest/gtest.h>

#include "document_host/harness.h"
#include "document_host/lint_fix_window.h"
#include "host_fixture.h"

namespace kova::host {
namespace {

using testing::HostFile;

TEST(LintFixWindow, BuildsTheWindowAroundTheIssueOrFailsWhole) {
  HostFile f("# A\n\nfirst\n\n# B\n\nsecond  \n");
  ASSERT_TRUE(f->ok()) << f->error();
  const uint64_t revision = f.host().revision();
  struct Case {
    const char* name;
    bool cancelled;
    uint64_t revision;
    std::optional<EditWindowError::Kind> error;
  } cases[] = {
      {"current revision", false, revision, std::nullopt},
      {"token cancelled before the job starts", true, revision, EditWindowError::Kind::Stale},
      {"a revision the document has left", false, revision + 1, EditWindowError::Kind::Stale},
  };
  for (const auto& c : cases) {
    Token token = new_token();
    if (c.cancelled) set_token(token);
    // The last paragraph starts at offset 17, so 20 falls on the "o" of "second".
    auto w = lint_fix::build_fix_window({f->context(), token, c.revision, 20});
    if (c.error) {
      ASSERT_FALSE(w) << c.name;
      EXPECT_EQ(w.error().kind, *c.error) << c.name << ": " << display_text(w.error());
    } else {
      ASSERT_TRUE(w) << c.name << ": " << display_text(w.error());
      // The end is exclusive, so it must lie beyond 20 for the window to hold that character.
      EXPECT_LE(w->source.from, 20u);
      EXPECT_GT(w->source.to, 20u);
      EXPECT_EQ(w->identity.revision, revision);
    }
  }
  EXPECT_EQ(f.source(), "# A\n\nfirst\n\n# B\n\nsecond  \n");
}

}  // namespace
}  // namespace kova::host
