// A data folder whose recovery root cannot be used (a plain file in its place): the document
// named at start still opens in a session of a temporary folder, the plain file is left as it
// is, and the window says once why recovery went elsewhere. (Typing and saving over such a
// session are the document session's own tests.)
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "drivers.h"
#include "temp_dir.h"
#include "workspace/session_root.h"
#include "workspace/workspace.h"
#include "workspace_fixture.h"

using namespace kova;
namespace fs = std::filesystem;

namespace {

class SessionRootFallbackTest : public test::WorkspaceFixture {};

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(SessionRootFallbackTest, APlainFileWhereTheRootBelongsStillOpensTheDocument) {
  test::TempDir docs("kova-fallback-docs");
  const fs::path root = test::data_dir() / markdown_session::kSessionsFolder;
  fs::remove_all(root);
  { std::ofstream(root) << "not a folder"; }
  const fs::path file = docs.write("a.md", "Alpha\n");

  auto* ws = open({file});
  // The notice is the window's first word; opening the document replaces it later.
  const auto notice = ws->notices_record().notice_secondary;
  settle();
  ASSERT_TRUE(ws->identity().session);
  ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
  ASSERT_TRUE(notice);
  EXPECT_NE(notice->find(test::data_dir().string()), std::string::npos) << *notice;
  EXPECT_EQ(notice->find("os error"), std::string::npos) << *notice;
  const fs::path folder = ws->identity().session->folder;
  EXPECT_NE(folder.parent_path(), root);

  EXPECT_EQ(file_text(root), "not a folder");
  // A second window shares the session and its one notice.
  auto* second = open({});
  EXPECT_EQ(second->identity().session, ws->identity().session);

  close_all();
  framework::App::get().remove_global<std::shared_ptr<workspace::SessionServiceRecord>>();
  settle();
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  fs::remove(root);
}

}  // namespace
