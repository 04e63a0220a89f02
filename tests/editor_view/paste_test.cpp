// The editor's paste: what one paste of the clipboard becomes (images for the host, a table
// paste, raw, escaped or converted text), and the cell selection it anchors at.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include "document_host/harness.h"
#include "editor_view/image_input.h"
#include "editor_view/kova_mark.h"
#include "hand_window.h"
#include "temp_dir.h"
#include "hosted_keys.h"

namespace kova::editor_view {
namespace {

namespace ev = host::ev;

// Pastes and drops content on an editor view and checks what becomes of it: changed text, an
// ImagesChosen event for the host, or a StatusError. PasteView puts its own recording clipboard in
// the process-wide slot, shows a hand-made window and keeps the events, so a test offers content,
// runs the paste and reads both text and events. HostedCells repeats table work on a hosted
// document, where undo and cuts can be followed. The drop tests reuse PasteView with points taken
// from the layout, and the last test sends an image event straight to a real host to check where
// its link lands.
struct PasteView {
  host::RecordingClipboard clipboard;
  KovaMark view;
  std::vector<host::KovaMarkEvent> events;
  PasteView(std::string text, uint64_t caret) {
    platform::set_clipboard(&clipboard);
    view.resize(600, 400);
    view.set_event_sink([this](host::HostedView&, host::KovaMarkEvent e) { events.push_back(std::move(e)); });
    EXPECT_TRUE(view.install_host_window(hand_window(std::move(text)), 1, true, std::nullopt));
    view.set_selection_from_host(caret, caret);
  }
  // Clears the shared slot before the clipboard it points to is destroyed. Two PasteViews alive at
  // once would take the slot from each other.
  ~PasteView() { platform::set_clipboard(nullptr); }
  const std::string& text() const { return *view.record().projection.window_model->text; }
  template <class E>
  std::vector<E> all() const {
    // Copies in order of arrival, so index 0 is the earliest event of that type.
    std::vector<E> out;
    for (const auto& e : events)
      if (auto* v = std::get_if<E>(&e)) out.push_back(*v);
    return out;
  }
};

platform::ClipboardImages one_image() {
  platform::ClipboardImages images;
  // Only four bytes, not a whole picture. That is enough here because the tests using it compare
  // the name and never decode the content.
  images.images.push_back({"pasted-image.png", std::nullopt, "\x89PNG"});
  return images;
}

// Offset 2 is just before the "a" of the header, so text pasted into that cell shows up directly
// in front of it.
const std::string kTable = "| a | b |\n| --- | --- |\n| c | d |\n";

// The cases fix the order of preference. An image wins unless the paste is plain or the caret is
// in a code block; a grid at a table cell fills cells, skipping the delimiter row; HTML is
// converted unless that would lose something the text has, as "$x$" against a bare "x". A plain
// "*t*" becomes "\*t\*", and its CR LF becomes two blanks and a newline, which is a Markdown hard
// break.
TEST(EditorPaste, TheSixChoices) {
  struct Case {
    const char* what;
    std::string text;
    uint64_t caret;
    std::string clip;
    std::optional<std::string> html;
    bool image, plain;
    // Because empty stands for the image outcome, a case cannot use this field to expect an
    // emptied document.
    std::string after;  // empty: images went to the host
  } cases[] = {
      {"an image wins", "para", 4, "*t*", std::nullopt, true, false, ""},
      {"a plain paste takes the text, escaped", "para", 4, "*t*\r\n[x]", std::nullopt, true, true,
       "para\\*t\\*  \n&#91;x&#93;"},
      {"in a code block the text stays as it is", "```\ncode\n```\n", 4, "*t*", std::nullopt, true, false,
       "```\n*t*code\n```\n"},
      {"a grid in a table cell is a table paste", kTable, 2, "1\t2\n3\t4\n", std::nullopt, false, false,
       "| 1 | 2 |\n| --- | --- |\n| 3 | 4 |\n"},
      {"a plain paste of a grid goes into the cell", kTable, 2, "1\t2", std::nullopt, false, true,
       "| 1\t2a | b |\n| --- | --- |\n| c | d |\n"},
      {"HTML is converted", "para", 4, "plain", "<p>a*b</p>", false, false, "paraa\\*b"},
      {"HTML that loses the formula gives way to the text", "para", 4, "$x$", "<p>x</p>", false, false, "para$x$"},
      {"a fence into a window with text is escaped", "para", 4, "---\nt: 1\n", std::nullopt, false, false,
       "para\\-\\-\\-\nt: 1\n"},
      {"a fence into a blank window stays", "  ", 0, "---\nt: 1\n", std::nullopt, false, false, "---\nt: 1\n  "},
      {"other text stays", "para", 4, "*t*", std::nullopt, false, false, "para*t*"},
      {"a plain paste keeps references and parenthesis items literal", "para\n\n", 6, "&copy;\n1) a", std::nullopt,
       false, true, "para\n\n\\&copy;  \n1\\) a"},
      {"HTML in a code span gives way to the text", "`code`", 2, "*t*", "<b>x</b>", false, false, "`c*t*ode`"},
      {"browser HTML becomes Markdown", "para", 4, "bold link",
       "<meta charset=\"utf-8\"><b>bold</b> <a href=\"https://e.org/(x)\">link</a>", false, false,
       "para**bold** [link](https://e.org/%28x%29)"},
      // Line breaks in a pipe cell become "<br>": the row stays one line, and a plain paste
      // writes no hard-break blanks before them, nor escapes only a line's start needs.
      {"a plain paste of CR LF into a pipe cell", kTable, 2, "a\r\nb", std::nullopt, false, true,
       "| a<br>ba | b |\n| --- | --- |\n| c | d |\n"},
      {"a plain paste of a list into a pipe cell", kTable, 2, "- x\n- *y*", std::nullopt, false, true,
       "| - x<br>- \\*y\\*a | b |\n| --- | --- |\n| c | d |\n"},
      {"a paste of lines without tabs into a pipe cell", kTable, 2, "x\ry\n", std::nullopt, false, false,
       "| x<br>y<br>a | b |\n| --- | --- |\n| c | d |\n"},
  };
  for (const Case& c : cases) {
    PasteView v(c.text, c.caret);
    v.clipboard.offer(c.clip, c.html, c.image ? one_image() : platform::ClipboardImages{});
    // The plain flag only picks the action name; the clipboard content is the same for both
    // routes.
    ASSERT_TRUE(v.view.run_key_action(c.plain ? "kova_mark::PastePlain" : "editor::Paste")) << c.what;
    if (c.after.empty()) {
      ASSERT_EQ(v.all<ev::ImagesChosen>().size(), 1u) << c.what;
      const auto chosen = v.all<ev::ImagesChosen>()[0];
      EXPECT_EQ(chosen.identity, v.view.identity());
      EXPECT_EQ(chosen.target.head, c.caret);
      ASSERT_EQ(chosen.pasted.size(), 1u);
      EXPECT_EQ(chosen.pasted[0].name, "pasted-image.png");
      // The view inserts no link of its own; it reports the images with the caret as target and
      // leaves the text alone.
      EXPECT_EQ(v.text(), c.text) << c.what;
    } else {
      EXPECT_TRUE(v.all<ev::ImagesChosen>().empty()) << c.what;
      EXPECT_EQ(v.text(), c.after) << c.what;
    }
    // Giving way from HTML to text is a normal choice, so it must not be reported as an error.
    EXPECT_TRUE(v.all<ev::StatusError>().empty()) << c.what;
  }
}

TEST(EditorPaste, ReadOnlyBusyAndRefusals) {
  {
    PasteView v("para", 4);
    v.view.set_read_only(true);
    // Text and an image are both on offer, so neither route can slip through the read-only state
    // unnoticed.
    v.clipboard.offer("x", std::nullopt, one_image());
    v.view.paste(false);
    v.view.paste(true);
    EXPECT_EQ(v.text(), "para");
    // Events of other types are allowed; what must be absent is an error or a handover of images.
    EXPECT_TRUE(v.events.empty() || (v.all<ev::StatusError>().empty() && v.all<ev::ImagesChosen>().empty()));
  }
  {
    // An image read that fails shows its message and nothing else happens.
    PasteView v("para", 4);
    platform::ClipboardImages failed;
    // The clipboard also holds "x", yet a failed image read does not fall back to it.
    failed.error = "剪贴板图片超过 32 MiB，未粘贴";
    v.clipboard.offer("x", std::nullopt, failed);
    v.view.paste(false);
    ASSERT_EQ(v.all<ev::StatusError>().size(), 1u);
    EXPECT_EQ(v.all<ev::StatusError>()[0].text, "宿主提交失败：剪贴板图片超过 32 MiB，未粘贴");
    EXPECT_EQ(v.text(), "para");
  }
  {
    // A refused table paste is shown and leaves the table.
    PasteView v(kTable, 2);
    std::string rows;
    // 513 rows of two cells go over the table budget, and the refusal must come before a single
    // cell is changed.
    for (int i = 0; i < 513; ++i) rows += "x\ty\n";
    v.clipboard.offer(rows);
    v.view.paste(false);
    ASSERT_EQ(v.all<ev::StatusError>().size(), 1u);
    EXPECT_EQ(v.all<ev::StatusError>()[0].text, "当前控件尚不支持：粘贴表格超过当前行列预算；原文已保留");
    EXPECT_EQ(v.text(), kTable);
  }
}

// The same kind of text pasted at a mere caret is joined with "<br>" inside one cell. Here the
// selected cell is row 1, column 1, which holds "d" as the header is row 0: "p" replaces "d", and
// "q" gets a new row whose first cell is blank.
TEST(EditorPaste, LinesWithoutTabsAreAGridOnlyOverACellSelection) {
  PasteView v(kTable, 2);
  v.view.set_cell_selection(view_tables::CellSelection{v.view.identity(), 0, 1, 1, 1, 1});
  v.clipboard.offer("p\nq\n");
  v.view.paste(false);
  // The column starts at the selection's corner, whatever the caret.
  EXPECT_EQ(v.text(), "| a | b |\n| --- | --- |\n| c | p |\n|  | q |\n");
  // The caret ends at the start of the first pasted cell.
  EXPECT_EQ(v.view.record().projection.head, v.text().find("p |"));
}

// Offsets 4 to 7 are "two", and the converted HTML takes their place. The plain paste then
// replaces "one" at the start of the line, where a bare "#" would make a heading, so it is
// escaped.
TEST(EditorPaste, ASelectionIsReplacedAsTypingReplacesIt) {
  PasteView v("one two three", 4);
  v.view.set_selection_from_host(4, 7);
  v.clipboard.offer("x", "<b>2</b>");
  v.view.paste(false);
  EXPECT_EQ(v.text(), "one **2** three");
  v.view.set_selection_from_host(0, 3);
  v.clipboard.offer("# 1");
  v.view.paste(true);
  EXPECT_EQ(v.text(), "\\# 1 **2** three");
}

struct HostedCells : LaunchKeys {
  const std::string grid = "| A | B | C |\n| --- | --- | --- |\n| x | y | z |\n";
  std::unique_ptr<HostedDoc> row() {
    auto doc = std::make_unique<HostedDoc>(dir, grid, grid.find("x"), grid.find("z") + 1);
    // Row 1, columns 0 to 2: the cells x, y and z. The text selection below it spans the same row,
    // so a command that ignored the cells would act across the bars.
    doc->view.set_cell_selection(view_tables::CellSelection{doc->view.identity(), 0, 1, 0, 1, 2});
    return doc;
  }
};

TEST_F(HostedCells, CommandsRunInEveryCellOrAreRefused) {
  {
    auto doc = row();
    ASSERT_TRUE(doc->view.run_key_action("workspace::Bold"));
    // The markers go around the content of the separate cells; one pair around the whole row would
    // enclose the bars.
    EXPECT_EQ(doc->text(), "| A | B | C |\n| --- | --- | --- |\n| **x** | **y** | **z** |\n");
  }
  {
    auto doc = row();
    std::vector<std::string> errors;
    doc->view.subscribe([&](const host::KovaMarkEvent& e) {
      if (auto* s = std::get_if<ev::StatusError>(&e)) errors.push_back(s->text);
    });
    // The action counts as handled even though it is refused, so the refusal shows only in the
    // unchanged text and the single error.
    ASSERT_TRUE(doc->view.run_key_action("workspace::Heading1"));
    EXPECT_EQ(doc->text(), grid);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "当前控件尚不支持：请先选择单个单元格再执行此操作");
  }
  {
    // A selection set from the keyboard drops the cell selection: Shift+Left, then a cut takes
    // the character it copied, not the cells.
    auto doc = std::make_unique<HostedDoc>(dir, grid, grid.find("z") + 1);
    doc->view.set_cell_selection(view_tables::CellSelection{doc->view.identity(), 0, 1, 0, 1, 2});
    // The caret starts after "z", so Shift+Left selects that one character and the cut may take
    // nothing else.
    const std::string after = doc->keys("shift-left ctrl-x");
    EXPECT_EQ(after, "| A | B | C |\n| --- | --- | --- |\n| x | y |  |\n");
    ASSERT_FALSE(doc->h->clipboard().writes.empty());
    EXPECT_EQ(doc->h->clipboard().writes.back().text, "z");
    EXPECT_FALSE(doc->view.record().cell_selection);
  }
}

// The paste overwrites y and z and also adds a row, yet a single undo has to bring back both
// changes.
TEST_F(HostedCells, ATablePasteIsOneEditGroupThatUndoes) {
  auto doc = std::make_unique<HostedDoc>(dir, grid, grid.find("y"));
  doc->h->clipboard().offer("1\t2\n3\t4");
  ASSERT_TRUE(doc->view.run_key_action("editor::Paste"));
  EXPECT_EQ(doc->text(), "| A | B | C |\n| --- | --- | --- |\n| x | 1 | 2 |\n|  | 3 | 4 |\n");
  doc->keys("ctrl-z");
  EXPECT_EQ(doc->text(), grid);
}

}  // namespace
}  // namespace kova::editor_view

namespace kova::editor_view {
namespace {

// Image files dropped on the editor go to the host at the drop point, as a paste's images do;
// other files, a read-only view and a code block leave the drop to the window.
TEST(EditorDrop, ImageFilesGoToTheHostAtTheDropPoint) {
  struct Case {
    const char* what;
    std::string text;
    // In "one two" 4 is the start of "two" and 7 the end of the line; in the fenced text 6 lies
    // between "o" and "d".
    uint64_t at;  // the offset dropped on (its caret box's middle)
    std::vector<std::string> dropped;
    bool read_only;
    std::vector<std::string> taken;  // empty: the drop is left to the window
  } cases[] = {
      {"an image in a paragraph", "one two\n", 4, {"/p/a.png"}, false, {"/p/a.png"}},
      {"images among other files, at the line end", "one two\n", 7, {"/p/a.png", "/p/notes.md", "/p/B.JPG"}, false,
       {"/p/a.png", "/p/B.JPG"}},
      {"no image among the files", "one two\n", 4, {"/p/notes.md", "/p/a.png.txt"}, false, {}},
      {"read-only", "one two\n", 4, {"/p/a.png"}, true, {}},
      {"inside a code block", "```\ncode\n```\n", 6, {"/p/a.png"}, false, {}},
  };
  for (const auto& c : cases) {
    PasteView v(c.text, 0);
    v.view.ensure_layout();
    if (c.read_only) v.view.set_read_only(true);
    const auto box = v.view.caret_rect_at(c.at);
    ASSERT_TRUE(box) << c.what;
    // Half the caret box's height keeps the point well inside the line, so it maps back to the
    // offset it was taken from.
    const QPointF point(box->x, box->y + box->height / 2);
    QMimeData mime;
    QList<QUrl> urls;
    for (const auto& f : c.dropped) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(f)));
    mime.setUrls(urls);
    EXPECT_EQ(v.view.drop_images(dropped_images(&mime), point), !c.taken.empty()) << c.what;
    const auto chosen = v.all<ev::ImagesChosen>();
    if (c.taken.empty()) {
      EXPECT_TRUE(chosen.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(chosen.size(), 1u) << c.what;
    // The extension is matched whatever its case, so "B.JPG" is taken, while "a.png.txt" is not an
    // image. The dropped order is kept.
    EXPECT_EQ(chosen[0].paths, c.taken) << c.what;
    EXPECT_EQ(chosen[0].target.anchor, c.at) << c.what;
    EXPECT_EQ(chosen[0].target.head, c.at) << c.what;
    // The caret started at 0, so this shows that the drop moved it.
    EXPECT_EQ(v.view.record().projection.head, c.at) << c.what;
  }
}

// A drop of files from the file manager: documents among them go to the window's route and
// nothing is inserted; else images go to the host, and a busy view reports instead.
TEST(EditorDrop, DocumentsOpenBeforeImagesAreInserted) {
  struct Case {
    const char* what;
    std::vector<std::string> dropped;
    // The value the route returns. False means the window did not want the documents, and the
    // images of the same drop are then offered to the host.
    bool routed;     // the window's route takes documents (a workspace window)
    bool read_only;
    bool busy;
    // Taken means the view dealt with the drop, not that something was inserted: a busy view takes
    // images and answers with an error, while a read-only view leaves them.
    bool taken;
    bool route_called, images_sent, error;
  } cases[] = {
      {"a Markdown file written in capitals with a PNG", {"/p/B.MD", "/p/a.png"}, true, false, false, true, true, false,
       false},
      {"a JSON file", {"/p/data.json"}, true, false, false, true, true, false, false},
      {"a document on a read-only view", {"/p/b.markdown"}, true, true, false, true, true, false, false},
      {"a document outside a workspace window: its image", {"/p/b.txt", "/p/a.png"}, false, false, false, true, true,
       true, false},
      {"only images: no route asked", {"/p/a.png"}, true, false, false, true, false, true, false},
      {"only images on a busy view", {"/p/a.png"}, true, false, true, true, false, false, true},
      {"only images on a read-only view", {"/p/a.png"}, true, true, false, false, false, false, false},
      {"neither", {"/p/a.pdf"}, true, false, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PasteView v("one two\n", 0);
    v.view.ensure_layout();
    if (c.read_only) v.view.set_read_only(true);
    std::vector<std::filesystem::path> routed;
    // The route is shared by the whole process and this one refers to locals of the loop, so it is
    // cleared at the end of the round.
    set_document_drop_route([&](const std::vector<std::filesystem::path>& paths, QWidget& view) {
      EXPECT_EQ(&view, &v.view);
      routed = paths;
      return c.routed;
    });
    // An active pointer gesture is what makes the view busy for this case.
    if (c.busy) v.view.projection().pointer_active = true;
    const auto box = v.view.caret_rect_at(4);
    ASSERT_TRUE(box);
    QMimeData mime;
    QList<QUrl> urls;
    for (const auto& f : c.dropped) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(f)));
    mime.setUrls(urls);
    // Whether the drag is taken does not depend on where it is over the view.
    EXPECT_EQ(v.view.takes_drag(&mime), c.taken);
    std::vector<std::filesystem::path> paths(c.dropped.begin(), c.dropped.end());
    EXPECT_EQ(v.view.drop_files(paths, QPointF(box->x, box->y + box->height / 2)), c.taken);
    EXPECT_EQ(!routed.empty(), c.route_called);
    if (c.route_called) {
      // The route gets the complete list, including the PNG dropped beside the document, not just
      // the documents.
      EXPECT_EQ(routed, paths);
    }
    EXPECT_EQ(v.all<ev::ImagesChosen>().size(), c.images_sent ? 1u : 0u);
    EXPECT_EQ(v.all<ev::StatusError>().size(), c.error ? 1u : 0u);
    // Holds even where images were sent, since writing their links is the host's work.
    EXPECT_EQ(v.text(), "one two\n");
    set_document_drop_route({});
  }
}

}  // namespace
}  // namespace kova::editor_view

namespace kova::editor_view {
namespace {

// Pasted images in a window far into a long document land at the paste's place: the links are
// put at document offsets, not at the window's own.
TEST(HostedImagePaste, AFarWindowGetsTheLinksAtThePastePlace) {
  test::TempDir dir;
  std::string text;
  // Over 600 KiB of paragraphs, so that a window around the end does not begin at the start of the
  // document.
  for (int i = 0; text.size() < 600 * 1024; ++i) text += "Paragraph " + std::to_string(i) + " of the long document.\n\n";
  text += "last\n";
  const auto path = dir.write("long.md", text);
  KovaMark view;
  view.resize(640, 480);
  view.show();
  host::HostHarness h(path, std::nullopt, host::HostOptions{}, &view);
  ASSERT_TRUE(h.ok()) << h.error();
  // The final newline is the last byte, so size minus one is the place right after "last".
  const uint64_t at = text.size() - 1;  // after "last"
  h.host().request_window_at(at, host::Selection{at, at}, true);
  ASSERT_TRUE(h.wait());
  const auto& m = view.record().projection.window_model;
  ASSERT_TRUE(m);
  // Needed for the test to mean something: with a window starting at 0, window offsets and
  // document offsets would be equal.
  ASSERT_GT(m->identity.window_start, 0u);
  ASSERT_EQ(view.record().projection.head, at);
  QImage image(3, 3, QImage::Format_ARGB32);
  image.fill(Qt::green);
  QByteArray png;
  QBuffer buffer(&png);
  ASSERT_TRUE(image.save(&buffer, "PNG"));
  // The event goes to the host directly, without a clipboard. It carries no file paths, only the
  // encoded picture, and its selection is in document offsets.
  h.host().on_view_event(view, host::ev::ImagesChosen{m->identity, {}, host::Selection{at, at},
                                                      {host::ev::PastedImage{"pasted-image.png", png.toStdString()}}});
  ASSERT_TRUE(h.wait());
  const std::string after = *h.source(0, UINT64_MAX);
  // Everything before the paste's place must be unchanged; a link put at a window offset would
  // land earlier and break this.
  EXPECT_EQ(after.substr(0, at), text.substr(0, at));
  // The newline at the end is the document's own, pushed behind the link. The link is relative to
  // the document, and the file it names must exist in the assets folder beside it.
  EXPECT_EQ(after.substr(at), "![0-pasted-image.png](<./assets/0-pasted-image.png>)\n");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "assets" / "0-pasted-image.png"));
}

}  // namespace
}  // namespace kova::editor_view
