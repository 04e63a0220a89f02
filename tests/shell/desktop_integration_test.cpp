/*
 * Checks the desktop entries, MIME associations and menu entry that the shell integration produces
 * on Linux. The entry tests read an Exec value back through exec_value and then launch_arguments,
 * so escaping is judged by what a launcher would start. The ShellStatus tests run actions against
 * a temporary data and config folder and compare the returned message key with the files left
 * there. Inside such a test the actions build on each other's files, so their order matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "i18n/i18n_message.h"
#include "shell/desktop_integration.h"
#include "temp_dir.h"

namespace kova {
namespace {

namespace di = desktop_integration;
namespace fs = std::filesystem;
using di::ShellAction;

// The Exec key read back as a launcher reads it: the string escapes undone first, then the
// command line split into arguments (double quotes with backslash escapes inside, %% a
// percent sign, %F the files).
std::vector<std::string> launch_arguments(std::string_view value, const std::vector<std::string>& files) {
  // Unescaping needs its own pass because a backslash is escaped once for the quoting and once
  // more for the string: four backslashes in the entry become two in line and one in the finished
  // argument.
  std::string line;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char n = value[++i];
      line += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
    } else {
      line += value[i];
    }
  }
  std::vector<std::string> args;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    std::string arg;
    bool files_code = false;
    if (line[i] == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\') {
          // At the end of the text this reads the terminating null, which std::string permits at
          // size(), so a dangling backslash fails the expectation below instead of reading out of
          // range.
          const char n = line[++i];
          EXPECT_TRUE(n == '"' || n == '`' || n == '$' || n == '\\') << "a backslash before " << n;
          arg += n;
        } else if (line[i] == '%') {
          // The pair is consumed together, so %%F inside quotes yields the text %F and not the
          // file list.
          EXPECT_EQ(line[i + 1], '%') << "a field code inside quotes";
          arg += '%';
          ++i;
        } else {
          EXPECT_EQ(std::string("`$").find(line[i]), std::string::npos) << "unescaped " << line[i];
          arg += line[i];
        }
      }
      ++i;  // the closing quote
    } else {
      for (; i < line.size() && line[i] != ' '; ++i) {
        if (line[i] == '%' && line[i + 1] == 'F') {
          files_code = true;
          ++i;
        } else {
          arg += line[i];
        }
      }
    }
    // The files replace the whole argument, and an empty list would add none. They go in after the
    // splitting, so quotes or dollars in their names need no escaping.
    if (files_code) {
      args.insert(args.end(), files.begin(), files.end());
    } else {
      args.push_back(arg);
    }
  }
  return args;
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The leading newline in the search keeps a key such as TryExec from matching, and at + 6 steps
// over it and "Exec=". In "A\nExec=x\n", at is 1, the value starts at 7 and the next newline is at
// 8, so the length is 8 - 1 - 6 = 1.
std::string exec_value(const std::string& entry) {
  const size_t at = entry.find("\nExec=");
  return entry.substr(at + 6, entry.find('\n', at + 1) - at - 6);
}

TEST(DesktopEntry, ExecGivesBackTheSamePathWhateverItHolds) {
  for (const std::string path : {"/usr/bin/kova", "/opt/my apps/kova", R"(/tmp/a "b"/kova)", "/tmp/$HOME/kova",
                                 "/tmp/`id`/kova", R"(/tmp/back\slash\/kova)", "/tmp/100%/%F %u/kova",
                                 "/tmp/编辑器/kova", R"(/tmp/" $`\%;|&<>*?#()'~/kova)"}) {
    SCOPED_TRACE(path);
    auto entry = di::default_entry(path);
    ASSERT_TRUE(entry);
    EXPECT_EQ(launch_arguments(exec_value(*entry), {"/d/a \"b\" $c.md", "/d/x.md"}),
              (std::vector<std::string>{path, "/d/a \"b\" $c.md", "/d/x.md"}));
    EXPECT_EQ(di::entry_program(*entry), path);
  }
}

// A line break, a control character, bytes that are not UTF-8 and an empty path share one refusal,
// so no entry is built from them.
TEST(DesktopEntry, APathThatIsNoUnicodeTextIsRefused) {
  for (const std::string path : {std::string("/tmp/a\nb"), std::string("/tmp/\x01kova"), std::string("/tmp/\xff\xfe"),
                                 std::string("")}) {
    auto exec = di::exec_line(path);
    ASSERT_FALSE(exec);
    EXPECT_EQ(i18n_message::render(exec.error(), "zh-CN"), "Kova 的启动路径不是有效的 Unicode 路径。");
  }
}

TEST(DesktopEntry, TheEntriesSayWhatTheyOpen) {
  auto entry = di::default_entry("/opt/kova/kova");
  ASSERT_TRUE(entry);
  EXPECT_EQ(*entry,
            "[Desktop Entry]\nType=Application\nName=Kova\nIcon=com.kova.desktop\nExec=\"/opt/kova/kova\" %F\n"
            "MimeType=text/markdown;text/x-markdown;\n");
  auto menu = di::menu_entry("/opt/kova/kova");
  ASSERT_TRUE(menu);
  EXPECT_NE(menu->find("\nName=Open with Kova\n"), std::string::npos) << *menu;
  EXPECT_NE(menu->find("\nName[zh_CN]=用 Kova 打开\n"), std::string::npos) << *menu;
  EXPECT_NE(menu->find("\nMimeType=text/markdown;text/x-markdown;inode/directory;\n"), std::string::npos);
  EXPECT_NE(menu->find("\nNoDisplay=true\n"), std::string::npos);
}

TEST(DesktopEntry, AssociationsAreAddedAndEveryOtherByteKept) {
  const std::string id = "com.kova.desktop.desktop";
  struct Case {
    const char* name;
    std::string before, after;
  };
  // The edit works on the text itself: it keeps CRLF where the file uses it, ends an unfinished
  // last line before adding a group, and leaves the same type under Removed or Default alone. An
  // id already in the list, even if not last, changes nothing.
  const Case cases[] = {
      {"empty file", "", "[Added Associations]\ntext/markdown=com.kova.desktop.desktop;\n"},
      {"no group, no final newline", "[Default Applications]\ntext/plain=gedit.desktop",
       "[Default Applications]\ntext/plain=gedit.desktop\n\n[Added Associations]\ntext/markdown=com.kova.desktop.desktop;\n"},
      {"appended to the type's list",
       "# mine\r\n[Added Associations]\r\ntext/markdown=typora.desktop;\r\nimage/png=eog.desktop;\r\n[Removed Associations]\r\ntext/markdown=vim.desktop;\r\n",
       "# mine\r\n[Added Associations]\r\ntext/markdown=typora.desktop;com.kova.desktop.desktop;\r\nimage/png=eog.desktop;\r\n"
       "[Removed Associations]\r\ntext/markdown=vim.desktop;\r\n"},
      {"list without its last semicolon", "[Added Associations]\ntext/markdown=a.desktop\n",
       "[Added Associations]\ntext/markdown=a.desktop;com.kova.desktop.desktop;\n"},
      {"type missing from the group",
       "[Added Associations]\nimage/png=eog.desktop;\n\n[Default Applications]\ntext/markdown=a.desktop;\n",
       "[Added Associations]\nimage/png=eog.desktop;\ntext/markdown=com.kova.desktop.desktop;\n\n[Default Applications]\n"
       "text/markdown=a.desktop;\n"},
      {"already there", "[Added Associations]\ntext/markdown=com.kova.desktop.desktop;x.desktop;\n",
       "[Added Associations]\ntext/markdown=com.kova.desktop.desktop;x.desktop;\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(di::add_association(c.before, "text/markdown", id), c.after);
  }
}

class ShellStatus : public ::testing::Test {
 protected:
  di::Environment env() const {
    return {"/opt/kova/kova", dir.path() / "data", dir.path() / "config", std::string_view("PNG")};
  }
  // Folds success and failure into one string, a message key or "error: " plus the English text. A
  // different exe plays a second installed copy sharing the same folders.
  std::string run(ShellAction action, std::string exe = "/opt/kova/kova") {
    di::Environment e = env();
    e.exe = std::move(exe);
    auto result = di::shell_status(action, e);
    return result ? std::string(*result) : "error: " + i18n_message::render(result.error(), "en-US");
  }
  fs::path menu() const { return dir.path() / "data" / "applications" / "com.kova.desktop-open.desktop"; }
  test::TempDir dir;
};

TEST_F(ShellStatus, TheMenuEntryComesAndGoesOnlyForThisCopy) {
  EXPECT_EQ(run(ShellAction::DisableMenu), "shell.noMenu");
  EXPECT_EQ(run(ShellAction::EnableMenu), "shell.menuRegistered");
  EXPECT_TRUE(fs::exists(menu()));
  EXPECT_EQ(read(dir.path() / "data" / "icons" / "hicolor" / "128x128" / "apps" / "com.kova.desktop.png"), "PNG");
  EXPECT_EQ(run(ShellAction::DisableMenu), "shell.menuRemoved");
  EXPECT_FALSE(fs::exists(menu()));
  EXPECT_EQ(run(ShellAction::DisableMenu), "shell.noMenu");

  // Another copy's entry stays.
  EXPECT_EQ(run(ShellAction::EnableMenu, "/home/me/kova-nightly/kova"), "shell.menuRegistered");
  const std::string theirs = read(menu());
  // The action now runs as /opt/kova/kova while the entry names the nightly copy, so it must
  // answer as if there were no entry and leave the file untouched.
  EXPECT_EQ(run(ShellAction::DisableMenu), "shell.noMenu");
  EXPECT_EQ(read(menu()), theirs);
}

TEST_F(ShellStatus, ChoosingTheDefaultOffersKovaAndKeepsTheRestOfMimeapps) {
  const std::string before = "[Default Applications]\ntext/plain=gedit.desktop;\n\n[Added Associations]\nimage/png=eog.desktop;\n";
  write(dir.path() / "config" / "mimeapps.list", before);
  EXPECT_EQ(run(ShellAction::ChooseDefault), "shell.chooseDefault");
  // The Added Associations group ends the file, so the two new types land after its last line and
  // the result is the old text plus two lines.
  EXPECT_EQ(read(dir.path() / "config" / "mimeapps.list"),
            before + "text/markdown=com.kova.desktop.desktop;\ntext/x-markdown=com.kova.desktop.desktop;\n");
  EXPECT_EQ(read(dir.path() / "data" / "applications" / "com.kova.desktop.desktop"), *di::default_entry("/opt/kova/kova"));
  // Twice changes nothing more.
  EXPECT_EQ(run(ShellAction::ChooseDefault), "shell.chooseDefault");
  EXPECT_EQ(read(dir.path() / "config" / "mimeapps.list"),
            before + "text/markdown=com.kova.desktop.desktop;\ntext/x-markdown=com.kova.desktop.desktop;\n");
}

TEST_F(ShellStatus, AnUnwritableFolderIsAFailure) {
  write(dir.path() / "data", "a file where the folder should be");
  const std::string answer = run(ShellAction::EnableMenu);
  // Only the start is compared, because the rest of the message is the cause of the failed write.
  EXPECT_EQ(answer.rfind("error: The desktop entry could not be written: ", 0), 0u) << answer;
  // The data folder is still blocked here, so this answer also shows that the path is refused
  // before a write failure is reported.
  EXPECT_EQ(run(ShellAction::EnableMenu, "/tmp/a\nb"), "error: The path Kova was started from is not a valid Unicode path.");
}

TEST(DesktopIntegration, NoPackageAndNothingToOpen) {
  EXPECT_FALSE(di::current_package_family());
  EXPECT_TRUE(di::open_default_apps());
}

}  // namespace
}  // namespace kova
