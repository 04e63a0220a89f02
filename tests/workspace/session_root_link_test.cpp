// A data folder whose kova-sessions is a link: the next start's scan refuses such a root, so
// no session folder is made through it; the window works from the temporary folder's root and
// says why in its error notice.
#include <gtest/gtest.h>

#include "temp_dir.h"
#include "workspace/session_root.h"
#include "workspace/workspace.h"
#include "workspace_fixture.h"

using namespace kova;
namespace fs = std::filesystem;

namespace {

class SessionRootLinkTest : public test::WorkspaceFixture {};

TEST_F(SessionRootLinkTest, ALinkedSessionRootIsPassedOverForTheTemporaryOne) {
  test::TempDir elsewhere("kova-linked-root");
  test::TempDir docs("kova-linked-docs");
  const fs::path root = test::data_dir() / markdown_session::kSessionsFolder;
  fs::remove_all(root);
  fs::create_directory_symlink(elsewhere.path(), root);
  EXPECT_TRUE(markdown_session::session_root_linked(root));
  EXPECT_FALSE(markdown_session::session_root_linked(elsewhere.path()));
  EXPECT_FALSE(markdown_session::session_root_linked(elsewhere / "missing"));

  auto* ws = open({docs.write("a.md", "# A\n")});
  EXPECT_EQ(ws->notices_record().notice_secondary,
            workspace::Workspace::render_message(LocalizedMessage::make("session.recoveryRootNotFolder")));
  settle();
  ASSERT_TRUE(ws->identity().session);
  ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
  const fs::path folder = ws->identity().session->folder;
  EXPECT_EQ(folder.parent_path(), markdown_session::session_root(std::nullopt));
  EXPECT_TRUE(fs::exists(folder / ".active"));
  EXPECT_TRUE(test::names_in(elsewhere.path()).empty());
  // A second window shares the session and tells the same.
  auto* second = open({});
  EXPECT_EQ(second->identity().session, ws->identity().session);
  EXPECT_TRUE(second->notices_record().notice_secondary);

  close_all();
  framework::App::get().remove_global<std::shared_ptr<workspace::SessionServiceRecord>>();
  settle();
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  fs::remove(root);
  EXPECT_TRUE(test::names_in(elsewhere.path()).empty());
}

}  // namespace
