// The session's failure texts in the interface language, and the keys the program's code asks
// the catalogues for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cctype>
#include <set>
#include <sstream>
#include <string>

#include "i18n/failure_text.h"
#include "i18n/interface_texts.h"

using kova::EditWindowError;
namespace t = kova::i18n;
using t::Catalogue;

namespace {

TEST(SessionText, ChineseStaysAsTheSessionWroteIt) {
  for (std::string_view key : t::kSessionTextKeys) {
    const std::string chinese(t::app_text("zh-CN", key));
    ASSERT_NE(chinese, key) << "missing key " << key;
    // A template stands for every text with its fixed part and any reason.
    // A reason that is none of the common failures the catalogue words itself stays as written.
    const std::string sample = t::fill_placeholders(chinese, {{"reason", "Input/output error"}});
    EXPECT_EQ(t::session_text("zh-CN", sample), sample) << key;
    for (std::string_view language : t::kLanguages) {
      if (language.starts_with("zh")) continue;
      EXPECT_NE(t::session_text(language, sample), sample) << key << " " << language;
    }
  }
}

TEST(SessionText, TextsInTheInterfaceLanguage) {
  struct Case {
    const char* language;
    EditWindowError error;
    const char* reason;
  };
  const Case cases[] = {
      {"en-US", EditWindowError::host("文件不是有效的 UTF-8、带 BOM 的 UTF-16 或 GBK 编码"),
       "The file is not valid UTF-8, UTF-16 with a byte-order mark, or GBK."},
      {"en-US", EditWindowError::host("保存文件失败：Permission denied (os error 13)"),
       "Could not replace the file: Kova has no permission to use the file or folder."},
      {"ja-JP", EditWindowError::host("文档已移交给另一个窗口"), "文書は別のウィンドウで開かれています"},
      {"zh-CN", EditWindowError::host("保存文件失败：Permission denied"), "保存文件失败：没有访问该文件或文件夹的权限。"},
      // A session text inside another one is put into the language too.
      {"en-US", EditWindowError::host("打开分段文档失败：不是普通文件"), "Could not read the file: Not a regular file"},
      // The system's own text of a common failure reads in the language; another stays as it is.
      {"en-US", EditWindowError::host("No such file or directory"), "The file or folder does not exist."},
      {"en-US", EditWindowError::host("Input/output error (os error 5)"), "Input/output error (os error 5)"},
      // A text that only shares the start of a fixed text is not that text.
      {"en-US", EditWindowError::host("文档已移交给另一个窗口。"), "文档已移交给另一个窗口。"},
      {"en-US", EditWindowError::busy(), "Editor is busy; try again"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t::failure_reason(c.language, c.error), c.reason) << c.language << " " << c.error.detail;
  }
  EXPECT_EQ(t::file_failure_text("en-US", "notes.md", EditWindowError::host("文件在读取期间发生变化，请重新打开")),
            "notes.md: The file changed while it was being read. Open it again.");
  EXPECT_EQ(t::file_failure_text("zh-CN", "笔记.md", EditWindowError::host("No such file or directory")),
            "笔记.md：文件或文件夹不存在。");
  EXPECT_EQ(t::localized_error_text("en-US", EditWindowError::host("文档会话已关闭")),
            "Could not apply edit: The document session is closed.");
}

// A failure that carries its key reads by the key: its text is only kept for records, so a text
// that no longer matches its key's wording still reads in the language, never in Chinese.
TEST(SessionText, AKeyedFailureReadsByItsKeyWhateverItsText) {
  using kova::CatalogueRef;
  const std::string written = "这段文字与任何键都不相符";  // what an edited writer text would be
  struct Case {
    const char* language;
    CatalogueRef failure;
    const char* reason;
  };
  const Case cases[] = {
      {"en-US", {"document.replaceFailed", {{"reason", {}, "app.targetReadOnly"}}},
       "Could not replace the file: The target file is read-only; your edits are kept"},
      {"ja-JP", {"document.tempWriteFailed", {{"reason", {}, "session.modifiedExternally"}}}, nullptr},
      // The system's own text in the reason reads as the catalogue words it.
      {"en-US", {"document.tempCreateFailed", {{"reason", "Permission denied (os error 13)"}}},
       "Could not create the temporary save file: Kova has no permission to use the file or folder."},
      {"zh-CN", {"document.tempSyncFailed", {{"reason", "Input/output error (os error 5)"}}},
       "同步临时保存文件失败：Input/output error (os error 5)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + std::string(c.failure.key));
    const EditWindowError error = EditWindowError::host(written, c.failure);
    const std::string reason = t::failure_reason(c.language, error);
    const auto& arg = c.failure.args.front();
    const std::string inner = arg.key.empty() ? t::interface_text_of(c.language, arg.text) : std::string(t::app_text(c.language, arg.key));
    EXPECT_EQ(reason, t::fill_placeholders(t::app_text(c.language, c.failure.key), {{"reason", inner}}));
    if (c.reason) EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(reason.find(written), std::string::npos);
    EXPECT_EQ(t::file_failure_text(c.language, "a.md", error),
              t::fill_placeholders(t::app_text(c.language, "document.failure"), {{"name", "a.md"}, {"reason", reason}}));
    EXPECT_EQ(t::localized_error_text(c.language, error), std::string(t::toolbar_text(c.language, "error_host")) + ": " + reason);
  }
  // Passed on by the session: the key goes with the text.
  kova::text_document::SessionError session = kova::text_document::SessionError::keyed(
      "save-failed", written, {"document.replaceFailed", {{"reason", {}, "app.targetReadOnly"}}});
  const EditWindowError error = EditWindowError::from_session_error(session);
  EXPECT_EQ(error.detail, written);
  EXPECT_EQ(t::failure_reason("ja-JP", error),
            t::fill_placeholders(t::app_text("ja-JP", "document.replaceFailed"),
                                 {{"reason", std::string(t::app_text("ja-JP", "app.targetReadOnly"))}}));
}

// A failed open names the whole path inside the failure's own sentence, and says "file" where
// the sentence would say "file or folder"; failures outside the table keep the name and reason.
TEST(FileFailureText, AFailedOpenNamesTheWholePath) {
  struct Case {
    const char* language;
    EditWindowError error;
    const char* shown;
  };
  const std::string permission(t::app_text("zh-CN", "failure.permissionDenied.bare"));
  const Case cases[] = {
      {"en-US", EditWindowError::host("Permission denied (os error 13)"),
       "Kova has no permission to use the file /home/a/secret.md."},
      // The session may pass the failure on in the catalogue's own Chinese words.
      {"en-US", EditWindowError::host(permission), "Kova has no permission to use the file /home/a/secret.md."},
      {"zh-CN", EditWindowError::host(permission), "没有访问文件 /home/a/secret.md 的权限。"},
      {"zh-TW", EditWindowError::host("No such file or directory"), "檔案 /home/a/secret.md 不存在。"},
      {"ja-JP", EditWindowError::host("Permission denied (os error 13)"),
       "ファイル /home/a/secret.md へのアクセス権がありません。"},
      // A listed failure without a file form names the path in its sentence.
      {"en-US", EditWindowError::host("Is a directory (os error 21)"), "/home/a/secret.md is a folder, not a file."},
      // Anything else: the name, then why.
      {"en-US", EditWindowError::host("文件在读取期间发生变化，请重新打开"),
       "secret.md: The file changed while it was being read. Open it again."},
      {"en-US", EditWindowError::busy(), "secret.md: Editor is busy; try again"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(t::open_failure_text(c.language, "/home/a/secret.md", c.error), c.shown)
        << c.language << " " << c.error.detail;
}

TEST(SessionText, AnyCatalogueTextOfALowerLayerReadsInTheLanguage) {
  struct Case {
    const char* language;
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"en-US", "恢复目录不是普通目录", "The recovery folder is not a regular folder"},
      {"zh-TW", "恢复目录不是普通目录", "復原資料夾不是一般資料夾"},
      {"zh-CN", "恢复目录不是普通目录", "恢复目录不是普通目录"},
      // The template with the most fixed text wins over a shorter one sharing its start.
      {"en-US", "打开分段文档失败：文件超过 256 MiB，无法作为文档打开",
       "Could not read the file: it exceeds 256 MiB and cannot be opened as a document"},
      {"ja-JP", "结构索引存储已满（上限 64 MiB）", "構造インデックスの保存領域がいっぱいです（上限 64 MiB）"},
      // Placeholders between fixed pieces, and a catalogue text inside one of them.
      {"en-US", "已插入 2 张图片，1 张失败：图片导入已取消", "Images inserted: 2, failed: 1: Image import was cancelled"},
      // A statistics failure, and one with the system's reason after its fixed part.
      {"en-US", "统计队列已满，请稍后重试", "Too many statistics requests are waiting; try again later"},
      {"zh-TW", "统计索引表已损坏", "統計索引表已損毀"},
      {"ja-JP", "Unicode 分块边界错误：U_MEMORY_ALLOCATION_ERROR",
       "Unicode の区切り位置を判定できませんでした：U_MEMORY_ALLOCATION_ERROR"},
      // An image's state beside it, and refusals of the object and table editors.
      {"en-US", "图片文件无法读取", "The image file cannot be read"},
      {"zh-TW", "动画超出预算，已显示静态预览", "動畫超出預算，已顯示靜態預覽"},
      {"en-US", "注释内容不能以 > 或 -> 开头", "A comment cannot start with > or ->"},
      {"ja-JP", "表格操作产生无效网格", "表の操作で無効なグリッドが生じました"},
      // Unknown text, or a frame that is only a separator, stays as written.
      {"en-US", "笔记.md：没有这个键", "笔记.md：没有这个键"},
      {"en-US", "Permission denied", "Kova has no permission to use the file or folder."},
  };
  for (const auto& c : cases) EXPECT_EQ(t::session_text(c.language, c.text), c.shown) << c.language << " " << c.text;
  // An error toast: the kind's text, then the refusal in the language too.
  EXPECT_EQ(t::edit_error_text("en-US", EditWindowError::context("粘贴表格超过局部编辑预算；原文已保留")),
            "Editor context is not ready: The pasted table exceeds the local edit budget; the text was kept");
  EXPECT_EQ(t::edit_error_text("zh-CN", kova::table_clipboard::local_budget_error()),
            "窗口上下文未就绪: 粘贴表格超过局部编辑预算；原文已保留");
}

// Every catalogue key the program's code names must be there in all four languages. Keys of
// the application catalogue are dotted ("family.name"), so every string literal made of one of
// its families, a dot and a name is one; toolbar keys are found where they are looked up.
struct KeyUse {
  std::string key;
  std::string where;
};

// Calls `found` with every source file under src/ and its text.
template <class F>
void for_each_source(F found) {
  const std::filesystem::path root = std::filesystem::path(KOVA_SOURCE_DIR) / "src";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".inc")) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    found(entry.path().lexically_relative(root).string(), text.str());
  }
}

bool is_dotted_key(std::string_view literal, const std::set<std::string, std::less<>>& families) {
  const size_t dot = literal.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 >= literal.size()) return false;
  if (!families.count(literal.substr(0, dot))) return false;
  for (char c : literal) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
  }
  // A literal that names a file is not a key.
  const std::string_view last = literal.substr(literal.rfind('.') + 1);
  for (std::string_view ext : {"md", "json", "html", "txt", "pdf", "docx", "svg", "png"}) {
    if (last == ext) return false;
  }
  return std::isalnum(static_cast<unsigned char>(literal.back())) != 0;
}

// The first string literal after each `call` in `text`, within the same statement.
void literals_after(std::string_view text, std::string_view call, const std::string& where, std::vector<KeyUse>& out) {
  for (size_t at = text.find(call); at != std::string_view::npos; at = text.find(call, at + 1)) {
    const size_t quote = text.find_first_of("\";", at + call.size());
    if (quote == std::string_view::npos || text[quote] != '"') continue;
    const size_t close = text.find('"', quote + 1);
    if (close == std::string_view::npos) continue;
    out.push_back({std::string(text.substr(quote + 1, close - quote - 1)), where});
  }
}

bool in_every_language(Catalogue catalogue, const std::string& key) {
  for (std::string_view language : t::kLanguages) {
    if (!t::catalogue(catalogue).find(language, key)) return false;
  }
  return true;
}

// A toast's text as the editor sent it (an edit error's display text, kept in the Part's
// Chinese for the views' events) reads in the interface language; zh-CN keeps it byte for byte.
TEST(ShownText, EditErrorDisplayTextsReadInTheLanguage) {
  auto display = [](const EditWindowError& e) {
    std::string s;
    e.fmt(s);
    return s;
  };
  const EditWindowError wide = EditWindowError::unsupported("粘贴表格超过当前行列预算；原文已保留");
  struct Case {
    const char* language;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"en-US", display(wide), "Not supported here yet: The pasted table exceeds the row and column budget; the text was kept"},
      {"ja-JP", display(wide), "このコントロールではまだ対応していません：貼り付けた表が行と列の上限を超えています。元のテキストはそのままです"},
      {"zh-TW", display(EditWindowError::busy()), "視窗仍有組字、草稿或未確認的編輯"},
      {"en-US", display(EditWindowError::context("粘贴表格超过局部编辑预算；原文已保留")),
       "Window context is not ready: The pasted table exceeds the local edit budget; the text was kept"},
      {"zh-CN", display(wide), display(wide)},
      {"en-US", "Already English", "Already English"},
  };
  for (const auto& c : cases) EXPECT_EQ(t::shown_text(c.language, c.text), c.shown) << c.language << " " << c.text;
}

TEST(CatalogueKeys, EveryKeyTheSourceUsesExistsInFourLanguages) {
  std::set<std::string, std::less<>> families;
  const auto& app = t::catalogue(Catalogue::Application).document().at("zh-CN");
  for (auto it = app.begin(); it != app.end(); ++it) families.insert(it.key().substr(0, it.key().find('.')));

  std::vector<KeyUse> app_keys, toolbar_keys;
  for_each_source([&](const std::string& where, const std::string& text) {
    for (size_t quote = text.find('"'); quote != std::string::npos;) {
      if (quote > 0 && text[quote - 1] == '\'') {  // the character '"'
        quote = text.find('"', quote + 1);
        continue;
      }
      size_t close = text.find('"', quote + 1);
      while (close != std::string::npos && text[close - 1] == '\\') close = text.find('"', close + 1);
      if (close == std::string::npos) break;
      const std::string_view literal(text.data() + quote + 1, close - quote - 1);
      if (is_dotted_key(literal, families)) app_keys.push_back({std::string(literal), where});
      quote = text.find('"', close + 1);
    }
    for (std::string_view call : {"toolbar_text(", "shortcut_text(", "LocalizedMessage::toolbar("})
      literals_after(text, call, where, toolbar_keys);
  });
  for (const auto& use : app_keys) {
    EXPECT_TRUE(in_every_language(Catalogue::Application, use.key)) << use.key << " used in " << use.where;
  }
  for (const auto& use : toolbar_keys) {
    EXPECT_TRUE(in_every_language(Catalogue::Toolbar, use.key)) << use.key << " used in " << use.where;
  }
  // The scan found the program's messages at all (a moved source tree would find none).
  EXPECT_GT(app_keys.size(), 100u);
  EXPECT_GT(toolbar_keys.size(), 3u);
}

}  // namespace
