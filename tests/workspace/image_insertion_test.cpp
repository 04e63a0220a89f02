// Images put into a document in a window: through workspace::InsertImage, quick insert's Image
// option and a paste of clipboard images. The chooser is a fake that holds its answer until the
// test gives it, so that the document can change while it is open.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "document_host/harness.h"
#include "editor_window_fixture.h"
#include "platform/path_prompt.h"

namespace kova::workspace {
namespace {

namespace fs = std::filesystem;

class HeldPrompt final : public platform::PathPrompt {
 public:
  void prompt(const std::string& title, std::function<void(platform::PathPromptAnswer)> answer) override {
    titles.push_back(title);
    answers.push_back(std::move(answer));
  }
  // Answers the prompt opened `index`-th (the last one by default).
  void answer(platform::PathPromptAnswer a, std::optional<size_t> index = std::nullopt) {
    auto& slot = answers.at(index.value_or(answers.size() - 1));
    auto f = std::move(slot);
    slot = nullptr;
    f(std::move(a));
  }
  void choose(const std::vector<fs::path>& files, std::optional<size_t> index = std::nullopt) {
    std::vector<std::string> paths;
    for (const auto& f : files) paths.push_back(f.string());
    answer({false, paths}, index);
  }
  std::vector<std::string> titles;
  std::vector<std::function<void(platform::PathPromptAnswer)>> answers;
};

class ImageInsertionTest : public test::EditorWindowFixture {
 protected:
  void SetUp() override {
    EditorWindowFixture::SetUp();
    platform::set_path_prompt(&prompt_);
  }
  void TearDown() override {
    platform::set_path_prompt(nullptr);
    EditorWindowFixture::TearDown();
  }

 public:
  using EditorWindowFixture::keys;
  // A small PNG under the test folder (outside the document's folder when `elsewhere`).
  fs::path png(const std::string& name, int side = 4, Qt::GlobalColor colour = Qt::red) {
    const fs::path dir = dir_.path() / "pictures";
    fs::create_directories(dir);
    const fs::path p = dir / name;
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    EXPECT_TRUE(image.save(QString::fromStdString(p.string()), "PNG"));
    return p;
  }
  host::DocumentHost* host_of(Workspace* ws) { return ws->tabs_record().tabs.at(0).host.get(); }
  bool insertion_open(Workspace* ws) { return host_of(ws)->session().quick_insert.image_insertion.has_value(); }
  fs::path assets() const { return dir_.path() / "assets"; }

  HeldPrompt prompt_;
};

// Where the images land and how their links join: a line of its own takes a block of images
// followed by an empty paragraph; text beside the caret or a table cell keeps them on the line.
TEST_F(ImageInsertionTest, InsertImagePutsTheLinksAtTheSelection) {
  struct Case {
    const char* name;
    const char* text;
    uint64_t anchor, head;
    int images;
    const char* want;
  } cases[] = {
      {"a line of its own", "a\n\n", 3, 3, 2,
       "a\n\n![one.png](<./assets/one.png>)\n![two.png](<./assets/two.png>)\n\n"},
      {"inside a line", "see  here\n", 4, 4, 2,
       "see ![one.png](<./assets/one.png>) ![two.png](<./assets/two.png>) here\n"},
      {"a selection is replaced", "see that here\n", 4, 8, 1, "see ![one.png](<./assets/one.png>) here\n"},
      {"a table cell keeps one line", "| a | b |\n|---|---|\n| x | |\n", 26, 26, 2,
       "| a | b |\n|---|---|\n| x | ![one.png](<./assets/one.png>) ![two.png](<./assets/two.png>)|\n"},
  };
  for (const auto& c : cases) {
    auto* ws = window_with(c.text, c.anchor, c.head);
    std::vector<fs::path> files{png("one.png")};
    if (c.images > 1) files.push_back(png("two.png", 4, Qt::blue));
    ws->insert_image();
    settle();
    ASSERT_EQ(prompt_.answers.size(), 1u) << c.name;
    EXPECT_TRUE(prompt_.titles.back() == "选择图片" || prompt_.titles.back() == "Choose images") << prompt_.titles.back();
    prompt_.choose(files);
    settle();
    EXPECT_EQ(text(ws), c.want) << c.name;
    EXPECT_FALSE(insertion_open(ws)) << c.name;
    EXPECT_TRUE(fs::exists(assets() / "one.png")) << c.name;
    // One undo takes the whole insertion back.
    keys(ws, "ctrl-z");
    EXPECT_EQ(text(ws), c.text) << c.name;
    prompt_.answers.clear();
    fs::remove_all(assets());
    close_all();
  }
}

// Nothing is inserted when the chooser is cancelled or fails, when the batch is too large, or
// when the document changed while the chooser was open.
TEST_F(ImageInsertionTest, ChooserAnswersThatInsertNothing) {
  use_settings({{"interfaceLanguage", "zh-CN"}});  // the notices asserted are the zh-CN ones
  struct Case {
    const char* name;
    std::function<void(ImageInsertionTest&, Workspace*)> answer;
    const char* want_text;
    const char* notice;  // nullptr: none
  } cases[] = {
      {"cancelled", [](ImageInsertionTest& t, Workspace*) { t.prompt_.answer({false, std::nullopt}); }, "a\n\n",
       nullptr},
      {"no file", [](ImageInsertionTest& t, Workspace*) { t.prompt_.answer({false, std::vector<std::string>{}}); },
       "a\n\n", nullptr},
      {"the chooser failed", [](ImageInsertionTest& t, Workspace*) { t.prompt_.answer({true, std::nullopt}); },
       "a\n\n", "无法打开图片选择窗口"},
      {"33 files",
       [](ImageInsertionTest& t, Workspace*) {
         const auto one = t.png("many.png");
         t.prompt_.choose(std::vector<fs::path>(33, one));
       },
       "a\n\n", "一次最多导入 32 张图片"},
      {"typed while the chooser was open",
       [](ImageInsertionTest& t, Workspace* ws) {
         t.keys(ws, "type:x");
         t.prompt_.choose({t.png("late.png")});
       },
       "a\n\nx", nullptr},
  };
  for (const auto& c : cases) {
    auto* ws = window_with("a\n\n", 3);
    ws->notices_record().notice_secondary.reset();
    ws->insert_image();
    settle();
    ASSERT_EQ(prompt_.answers.size(), 1u) << c.name;
    c.answer(*this, ws);
    settle();
    EXPECT_EQ(text(ws), c.want_text) << c.name;
    EXPECT_FALSE(fs::exists(assets())) << c.name;
    EXPECT_FALSE(insertion_open(ws)) << c.name;
    if (c.notice) {
      ASSERT_TRUE(secondary_notice(ws)) << c.name;
      EXPECT_NE(secondary_notice(ws)->find(c.notice), std::string::npos) << c.name << ": " << *secondary_notice(ws);
    }
    prompt_.answers.clear();
    close_all();
  }
}

// Quick insert's Image option replaces the trigger; the panel closes when the chooser opens.
TEST_F(ImageInsertionTest, QuickInsertImageOptionReplacesTheTrigger) {
  auto* ws = window_with("see \n", 4);
  ws->window_handle()->show();
  keys(ws, "type:/");
  ASSERT_TRUE(editor(ws)->record().quick_insert);
  keys(ws, "down down down down down down");
  ASSERT_EQ(editor(ws)->record().quick_insert->selected_group, 6u);
  keys(ws, "enter");
  ASSERT_EQ(prompt_.answers.size(), 1u);
  EXPECT_FALSE(editor(ws)->record().quick_insert);
  ASSERT_TRUE(insertion_open(ws));
  // Quick insert numbers its insertions below 2^32, InsertImage from there on.
  EXPECT_LT(host_of(ws)->session().quick_insert.image_insertion->seq, uint64_t{1} << 32);
  prompt_.choose({png("pic.png")});
  settle();
  EXPECT_EQ(text(ws), "see ![pic.png](<./assets/pic.png>)\n");
  EXPECT_TRUE(editor(ws)->hasFocus());
}

// A later insertion replaces the one whose chooser is still open: the late answer does nothing.
TEST_F(ImageInsertionTest, AReplacedInsertionDropsItsLateAnswer) {
  auto* ws = window_with("a\n\n", 3);
  ws->window_handle()->show();
  keys(ws, "type:/");
  keys(ws, "down down down down down down enter");
  ASSERT_EQ(prompt_.answers.size(), 1u);
  ASSERT_TRUE(insertion_open(ws));
  // InsertImage's chooser answers first: its insertion, after the trigger, replaces the first.
  ws->insert_image();
  settle();
  ASSERT_EQ(prompt_.answers.size(), 2u);
  prompt_.choose({png("pic.png")}, 1);
  settle();
  EXPECT_EQ(text(ws), "a\n\n/![pic.png](<./assets/pic.png>)");
  EXPECT_FALSE(insertion_open(ws));
  prompt_.choose({png("late.png", 4, Qt::green)}, 0);
  settle();
  EXPECT_EQ(text(ws), "a\n\n/![pic.png](<./assets/pic.png>)");
  EXPECT_FALSE(fs::exists(assets() / "late.png"));
}

// An unknown strategy is refused in the panel before any chooser opens.
TEST_F(ImageInsertionTest, UnknownStrategyStaysInThePanel) {
  // The zh-CN interface: the refusal asserted is its zh-CN text.
  use_settings({{"imageHandlingSettings", {{"imageInsertStrategy", "keep-nowhere"}}}, {"interfaceLanguage", "zh-CN"}});
  auto* ws = window_with("see \n", 4);
  ws->window_handle()->show();
  keys(ws, "type:/");
  keys(ws, "down down down down down down enter");
  EXPECT_TRUE(prompt_.answers.empty());
  ASSERT_TRUE(editor(ws)->record().quick_insert);
  ASSERT_TRUE(editor(ws)->record().quick_insert->hint);
  EXPECT_NE(editor(ws)->record().quick_insert->hint->find("图片处理方式无效"), std::string::npos)
      << *editor(ws)->record().quick_insert->hint;
  EXPECT_EQ(text(ws), "see /\n");
}

// An untitled document is saved first when the images are copied beside it; an upload never asks.
TEST_F(ImageInsertionTest, UntitledDocumentsAreSavedBeforeCopies) {
  struct Case {
    const char* name;
    const char* save_as;  // nullptr: the save dialog is cancelled
    bool upload;
    int prompts;
    const char* want;
  } cases[] = {
      {"cancelled save inserts nothing", nullptr, false, 1, ""},
      {"saved, then copied beside the new file", "new.md", false, 1, "![pic.png](<./assets/pic.png>)\n\n"},
      {"upload never asks", nullptr, true, 0, ""},
  };
  for (const auto& c : cases) {
    if (c.upload)
      use_settings({{"imageHandlingSettings",
                     {{"imageInsertStrategy", "upload"}, {"picgoServerUrl", "http://127.0.0.1:9/upload"}}},
                    {"interfaceLanguage", "zh-CN"}});
    host::ScriptedSaveDialog dialog;
    if (c.save_as) dialog.next.path = dir_.path() / c.save_as;
    auto* ws = open({});
    ws->dialogs_record().save_dialog = &dialog;
    ws->opens().new_file();
    settle();
    ASSERT_EQ(ws->tabs_record().tabs.size(), 1u) << c.name;
    editor(ws)->setFocus();
    editor(ws)->ensure_layout();
    settle();
    ws->insert_image();
    settle();
    ASSERT_EQ(prompt_.answers.size(), 1u) << c.name;
    prompt_.choose({png("pic.png")});
    for (int i = 0; i < 20; ++i) {
      foreground().advance(framework::Millis(100));
      settle();
    }
    EXPECT_EQ(dialog.prompts.size(), static_cast<size_t>(c.prompts)) << c.name;
    EXPECT_EQ(text(ws), c.want) << c.name;
    EXPECT_FALSE(insertion_open(ws)) << c.name;
    EXPECT_FALSE(host_of(ws)->session().quick_insert.pending_save) << c.name;
    if (c.save_as) {
      EXPECT_TRUE(fs::exists(assets() / "pic.png")) << c.name;
      EXPECT_EQ(host_of(ws)->status().path.value_or(""), (dir_.path() / c.save_as).string()) << c.name;
      EXPECT_EQ(ws->window_handle()->windowTitle().toStdString(), std::string(c.save_as) + " — Kova") << c.name;
    }
    if (c.upload) {
      ASSERT_TRUE(secondary_notice(ws)) << c.name;
      EXPECT_NE(secondary_notice(ws)->find("图片导入失败（1 张）"), std::string::npos) << *secondary_notice(ws);
    }
    prompt_.answers.clear();
    fs::remove_all(assets());
    close_all();
  }
}

// The editor's paste hands clipboard bytes over as data items: they are staged, copied and linked.
TEST_F(ImageInsertionTest, PastedImageBytesAreImportedAtThePasteSelection) {
  auto* ws = window_with("a\n\n", 3);
  const fs::path source = png("clip.png");
  std::ifstream in(source, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto* view = editor(ws);
  const auto& m = view->record().projection.window_model;
  ASSERT_TRUE(m);
  host_of(ws)->on_view_event(*view, host::ev::ImagesChosen{m->identity, {}, host::Selection{3, 3},
                                                          {host::ev::PastedImage{"pasted-image.png", bytes}}});
  settle();
  EXPECT_EQ(text(ws), "a\n\n![0-pasted-image.png](<./assets/0-pasted-image.png>)\n\n");
  std::ifstream out(assets() / "0-pasted-image.png", std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, bytes);
}

// A pasted image inside a line of text would show only as a label there: it goes on a line of
// its own after the paragraph, in the item or quote the paragraph stands in.
TEST_F(ImageInsertionTest, APastedImageInsideTextGetsALineOfItsOwn) {
  const std::string link = "![0-pasted-image.png](<./assets/0-pasted-image.png>)";
  struct Case {
    const char* name;
    const char* text;
    uint64_t at;
    std::string want;
  } cases[] = {
      {"inside a line", "see here\n", 4, "see here\n\n" + link + "\n"},
      {"inside a paragraph's first line", "one\ntwo\n\nnext\n", 2, "one\ntwo\n\n" + link + "\n\nnext\n"},
      {"inside a list item", "- item\n- next\n", 4, "- item\n\n  " + link + "\n- next\n"},
      {"inside a quote", "> quoted\n", 4, "> quoted\n>\n> " + link + "\n"},
      {"a table cell keeps one line", "| a |\n|---|\n| x |\n", 15, "| a |\n|---|\n| x" + link + " |\n"},
      {"a line of its own stays", "a\n\n", 3, "a\n\n" + link + "\n\n"},
  };
  const fs::path source = png("clip.png");
  std::ifstream in(source, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const auto& c : cases) {
    auto* ws = window_with(c.text, c.at);
    auto* view = editor(ws);
    const auto& m = view->record().projection.window_model;
    ASSERT_TRUE(m) << c.name;
    host_of(ws)->on_view_event(*view, host::ev::ImagesChosen{m->identity, {}, host::Selection{c.at, c.at},
                                                            {host::ev::PastedImage{"pasted-image.png", bytes}}, true});
    settle();
    EXPECT_EQ(text(ws), c.want) << c.name;
    fs::remove_all(assets());
    close_all();
  }
}

}  // namespace
}  // namespace kova::workspace
