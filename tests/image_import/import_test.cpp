// The import into a document's asset folder: staging of in-memory images, the three local
// strategies, reuse by size and digest, exclusive new names, verified copies, cancellation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "image_fixtures.h"
#include "image_import/import.h"
#include "temp_dir.h"

namespace kova::image_import {
namespace {

namespace fs = std::filesystem;
using kova::test::read_file;
using kova::test::TempDir;

// Begins with the defaults, as read from a null value, and sets the strategy directly, so even an
// invalid name reaches the import.
ImageHandlingSettings with_strategy(const std::string& strategy) {
  auto s = ImageHandlingSettings::from_json(nlohmann::ordered_json());
  s.image_insert_strategy = strategy;
  return s;
}

// Runs each test with its own temporary folder, so the staging folders it leaves are seen.
class ImageImport : public ::testing::Test {
 protected:
  // The old value is copied into a string because a later setenv may invalidate the pointer that
  // getenv returned. Both temporary folders are members and exist before this runs, so they are
  // not created under the new TMPDIR.
  void SetUp() override {
    if (const char* old = std::getenv("TMPDIR")) old_tmp_ = old;
    ::setenv("TMPDIR", temp_.path().c_str(), 1);
  }
  void TearDown() override {
    // Staging folders carry the process number in their names. Looking for them after each test
    // makes every test of this fixture check the clean-up as well, including those that end in a
    // refusal or a cancellation.
    const std::string prefix = "kova-image-input-" + std::to_string(::getpid()) + "-";
    for (const auto& e : fs::directory_iterator(temp_.path()))
      EXPECT_FALSE(e.path().filename().string().starts_with(prefix)) << "a staging folder survived";
    // Restores the variable, or removes it if there was none, so later tests in the same process
    // do not stage into this test's folder.
    if (old_tmp_) ::setenv("TMPDIR", old_tmp_->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }

  // Each run within a test shares control_, so its completed count carries over from one run to
  // the next, as does a cancellation.
  Expected<ImageImportOutcome> run(const std::vector<ImageImportItem>& items, const fs::path& doc,
                                   const std::string& strategy = "copy-assets", const CopyObserver& observer = {}) {
    return import_images(items, doc, with_strategy(strategy), control_, uploads_, observer);
  }

  TempDir temp_{"kova-import-tmp"};
  TempDir dir_{"kova-import"};
  // Members are initialised in the order of their declaration, so dir_ has to stay above doc_.
  fs::path doc_ = dir_.write("note.md", "# note\n");
  ImageImportControl control_;
  std::vector<fs::path> uploaded_;
  // Answers without a network: the URL is a fixed host followed by the file's name, so a test can
  // foretell the link.
  Uploader uploads_ = [this](const fs::path& p, const ImageHandlingSettings&, const ImageImportControl&) {
    uploaded_.push_back(p);
    return Expected<std::string>("https://img.example/" + p.filename().string());
  };
  std::optional<std::string> old_tmp_;
};

// Gives whole entries, link target and name, so comparing two lists also checks the order of the
// images.
std::vector<ImportedImage> targets(const ImageImportOutcome& o) { return o.inserted; }

// An empty list is no error, and the asset folder is created even with nothing to put in it.
TEST_F(ImageImport, EmptyListCreatesTheFolderOnly) {
  auto out = run({}, doc_);
  ASSERT_TRUE(out) << out.message();
  EXPECT_TRUE(out->inserted.empty());
  EXPECT_EQ(out->failed, 0u);
  EXPECT_TRUE(fs::is_directory(dir_ / "assets"));
}

TEST_F(ImageImport, UnsavedDocumentCopiesNothingButUploads) {
  const fs::path src = dir_.write("src/pic.png", fixture("purple.png"));
  // An empty path means an unsaved document. It has no folder to copy into, so the whole call is
  // refused, while an upload needs no folder and goes through.
  auto copy = run({ImageImportItem::file(src)}, "");
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.message(), kSaveFirst);
  auto up = run({ImageImportItem::file(src)}, "", "upload");
  ASSERT_TRUE(up) << up.message();
  EXPECT_EQ(targets(*up), (std::vector<ImportedImage>{{"https://img.example/pic.png", "pic.png"}}));
  // The refused copy added nothing, so this one is the upload.
  EXPECT_EQ(control_.completed.load(), 1u);
  // An unknown strategy fails the call as a whole and is not counted as a failed item.
  auto bad = run({ImageImportItem::file(src)}, doc_, "copy-somewhere");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.message(), kInvalidStrategy);
}

TEST_F(ImageImport, SamePictureTwiceIsWrittenOnce) {
  const fs::path src = dir_.write("src/photo.png", fixture("purple.png"));
  auto first = run({ImageImportItem::file(src)}, doc_);
  ASSERT_TRUE(first) << first.message();
  EXPECT_EQ(control_.completed.load(), 1u);
  auto second = run({ImageImportItem::file(src)}, doc_);
  ASSERT_TRUE(second);
  // Still 1 after the second run: the file already there has the same size and digest, so it is
  // linked instead of written, and linking does not count as completed.
  EXPECT_EQ(control_.completed.load(), 1u);
  EXPECT_EQ(targets(*second), targets(*first));
  // The exact set of names rules out a photo-1.png as well as a partly written file left behind.
  EXPECT_EQ(kova::test::names_in(dir_ / "assets"), (std::set<std::string>{"photo.png"}));
  EXPECT_EQ(read_file(dir_ / "assets/photo.png"), fixture("purple.png"));
}

TEST_F(ImageImport, OtherFilesOfTheSameNameGetNumbers) {
  // The plain name is taken by a different picture, so the first source becomes photo-1.png. The
  // second matches neither of the two files and moves on to photo-2.png. The reported name stays
  // that of the source.
  dir_.write("assets/photo.png", fixture("rgba-1x1.png"));
  const fs::path a = dir_.write("a/photo.png", fixture("purple.png"));
  const fs::path b = dir_.write("b/photo.png", fixture("grey-1x1.png"));
  auto out = run({ImageImportItem::file(a), ImageImportItem::file(b)}, doc_);
  ASSERT_TRUE(out) << out.message();
  EXPECT_EQ(targets(*out), (std::vector<ImportedImage>{{"./assets/photo-1.png", "photo.png"},
                                                       {"./assets/photo-2.png", "photo.png"}}));
  // The file that was there first must not be overwritten.
  EXPECT_EQ(read_file(dir_ / "assets/photo.png"), fixture("rgba-1x1.png"));
  EXPECT_EQ(read_file(dir_ / "assets/photo-2.png"), fixture("grey-1x1.png"));
}

TEST_F(ImageImport, NamesAndLinks) {
  // The stem is cleaned, the extension put in lower case, and only then is the link
  // percent-encoded: "图 1.png" is stored as "图-1.png", and its first character becomes the three
  // UTF-8 bytes %E5%9B%BE in the link. The reported name keeps the source's spelling.
  struct Case {
    const char* source;
    const char* link;
  } cases[] = {{"Photo.JPG", "./assets/Photo.jpg"},
               {"my photo.png", "./assets/my-photo.png"},
               {".hidden.png", "./assets/hidden.png"},
               {"a#b.png", "./assets/a%23b.png"},
               {"图 1.png", "./assets/%E5%9B%BE-1.png"}};
  const char* bytes[] = {"photo.jpg", "purple.png", "rgba-1x1.png", "grey-1x1.png", "gif.gif"};
  // Row 4 takes purple.png with four bytes added. It is still a valid picture, but its size and
  // digest differ from those of row 1, so it gets a file of its own.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Each source a different picture, so none reuses another's file.
    std::string content = fixture(i == 4 ? "purple.png" : bytes[i]) + (i == 4 ? std::string("tail") : "");
    const fs::path src = dir_.write(std::string("in/") + cases[i].source, content);
    auto out = run({ImageImportItem::file(src)}, doc_);
    ASSERT_TRUE(out) << out.message();
    // A failed item does not fail the call, so its reason has to be taken from the list of errors.
    ASSERT_EQ(out->inserted.size(), 1u) << cases[i].source << ": " << (out->errors.empty() ? "" : out->errors[0]);
    EXPECT_EQ(out->inserted[0].target, cases[i].link);
    EXPECT_EQ(out->inserted[0].name, cases[i].source);
  }
}

TEST_F(ImageImport, SourceInTheFolderIsLinkedInPlace) {
  const fs::path src = dir_.write("assets/here.png", fixture("purple.png"));
  auto out = run({ImageImportItem::file(src)}, doc_);
  ASSERT_TRUE(out) << out.message();
  EXPECT_EQ(targets(*out), (std::vector<ImportedImage>{{"./assets/here.png", "here.png"}}));
  // The source already lies in the asset folder, so nothing is written and nothing counted.
  EXPECT_EQ(control_.completed.load(), 0u);
  EXPECT_EQ(kova::test::names_in(dir_ / "assets"), (std::set<std::string>{"here.png"}));
}

TEST_F(ImageImport, StrategiesChooseFolderAndPrefix) {
  const fs::path src = dir_.write("in/pic.png", fixture("purple.png"));
  // The folder is given as it is on disk and the link as it is written into the document, so only
  // the link is percent-encoded. "My Notes.md" gives the folder My-Notes.assets, cleaned like an
  // image name, while copy-current-folder puts the image next to the document itself.
  struct Case {
    const char* doc;
    const char* strategy;
    const char* folder;
    const char* link;
  } cases[] = {
      {"My Notes.md", "copy-document-assets", "My-Notes.assets", "./My-Notes.assets/pic.png"},
      {"笔记.md", "copy-document-assets", "笔记.assets", "./%E7%AC%94%E8%AE%B0.assets/pic.png"},
      {"sub/plain.md", "copy-current-folder", "sub", "./pic.png"},
  };
  for (const auto& c : cases) {
    const fs::path doc = dir_.write(c.doc, "text\n");
    auto out = run({ImageImportItem::file(src)}, doc, c.strategy);
    ASSERT_TRUE(out) << c.doc << ": " << out.message();
    ASSERT_EQ(out->inserted.size(), 1u) << c.doc;
    EXPECT_EQ(out->inserted[0].target, c.link);
    EXPECT_EQ(read_file(dir_ / c.folder / "pic.png"), fixture("purple.png")) << c.doc;
  }
}

TEST_F(ImageImport, DataItemsAreStagedByIndex) {
  const fs::path file = dir_.write("in/one.png", fixture("rgba-1x1.png"));
  // The prefix is the position in the whole list, so the file in the middle uses up number 1
  // without showing it, and the last item becomes 2-clip.png. The staged file then acts as the
  // source, which is why the reported names carry the prefix too.
  auto out = run({ImageImportItem::data("pasted-image.bmp", fixture("bmp.bmp")), ImageImportItem::file(file),
                  ImageImportItem::data("clip.png", fixture("purple.png"))},
                 doc_);
  ASSERT_TRUE(out) << out.message();
  EXPECT_EQ(targets(*out), (std::vector<ImportedImage>{{"./assets/0-pasted-image.bmp", "0-pasted-image.bmp"},
                                                       {"./assets/one.png", "one.png"},
                                                       {"./assets/2-clip.png", "2-clip.png"}}));
  EXPECT_EQ(read_file(dir_ / "assets/0-pasted-image.bmp"), fixture("bmp.bmp"));
}

TEST_F(ImageImport, AssetFolderMustBeAFolderInsideTheDocumentFolder) {
  const fs::path src = dir_.write("in/pic.png", fixture("purple.png"));
  TempDir elsewhere{"kova-import-elsewhere"};
  // The folder has the expected name but leads out of the document's folder. The import is refused
  // as a whole, and the target of the link must stay empty.
  fs::create_directory_symlink(elsewhere.path(), dir_ / "assets");
  auto out = run({ImageImportItem::file(src)}, doc_);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.message(), kAssetFolderOutside);
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));

  TempDir other{"kova-import-file"};
  const fs::path doc = other.write("n.md", "x\n");
  // A plain file occupies the folder's name, so the folder cannot be made. Only the start of the
  // message is fixed.
  other.write("assets", "not a folder");
  auto blocked = run({ImageImportItem::file(src)}, doc);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.message().starts_with(kAssetFolderFailed)) << blocked.message();
}

// A larger valid picture: the PNG with bytes after its end, so a copy takes several chunks.
std::string several_chunks(char fill) { return fixture("purple.png") + std::string(3 * 65536, fill); }

TEST_F(ImageImport, CancelDuringTheThirdOfFive) {
  std::vector<ImageImportItem> items;
  // The pictures have equal sizes and differ only in the fill letter. With equal contents the
  // later ones would be linked to p0.png and the copy of p2.png would not take place.
  for (int i = 0; i < 5; ++i)
    items.push_back(ImageImportItem::file(dir_.write("in/p" + std::to_string(i) + ".png", several_chunks(char('a' + i)))));
  // The observer is called during a copy with the path of the new asset. The flag is therefore
  // raised in the middle of the third file, whose several chunks leave the copy room to notice it.
  auto out = run(items, doc_, "copy-assets", [this](const fs::path& asset) {
    if (asset.filename() == "p2.png") control_.cancelled = true;
  });
  ASSERT_FALSE(out);
  EXPECT_EQ(out.message(), kImportCancelled);
  // The call fails, yet the two finished files stay. The third is removed while half written, and
  // the last two leave nothing behind.
  EXPECT_EQ(control_.completed.load(), 2u);
  EXPECT_EQ(kova::test::names_in(dir_ / "assets"), (std::set<std::string>{"p0.png", "p1.png"}));
}

TEST_F(ImageImport, SourceChangedDuringTheCopyLeavesNoFile) {
  const fs::path src = dir_.write("in/moving.png", several_chunks('a'));
  bool changed = false;
  auto out = run({ImageImportItem::file(src)}, doc_, "copy-assets", [&](const fs::path&) {
    // The observer may be called more than once during a copy, but the source is to change only
    // once.
    if (changed) return;
    changed = true;
    // Opened for reading and writing so that the file is not truncated. Nine bytes are replaced at
    // offset 131,072, inside the third chunk, so the size stays the same and a comparison of sizes
    // alone could not notice the change.
    std::fstream f(src, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(2 * 65536);
    f << "different";
  });
  ASSERT_TRUE(out) << out.message();
  // A changed source is a failure of that item only: the call succeeds, the error names the file,
  // and the unfinished copy is gone from the folder.
  EXPECT_EQ(out->failed, 1u);
  ASSERT_EQ(out->errors.size(), 1u);
  EXPECT_EQ(out->errors[0], std::string("moving.png：") + kChangedDuringImport);
  EXPECT_TRUE(fs::is_empty(dir_ / "assets"));
  EXPECT_EQ(control_.completed.load(), 0u);
}

TEST_F(ImageImport, FailuresAreCountedAndTheFirstFourKept) {
  std::vector<ImageImportItem> items;
  items.push_back(ImageImportItem::file(dir_.write("in/good1.png", fixture("purple.png"))));
  // Six failures lie between two good files. All six are counted, only missing0 to missing3 keep
  // their messages, and good2.png after them is still imported.
  for (int i = 0; i < 6; ++i) items.push_back(ImageImportItem::file(dir_ / ("in/missing" + std::to_string(i) + ".png")));
  items.push_back(ImageImportItem::file(dir_.write("in/good2.png", fixture("rgba-1x1.png"))));
  auto out = run(items, doc_);
  ASSERT_TRUE(out) << out.message();
  EXPECT_EQ(out->failed, 6u);
  ASSERT_EQ(out->errors.size(), 4u);
  EXPECT_TRUE(out->errors[0].starts_with(std::string("missing0.png：") + kUnreadableImage)) << out->errors[0];
  EXPECT_TRUE(out->errors[3].starts_with("missing3.png：")) << out->errors[3];
  EXPECT_EQ(out->inserted.size(), 2u);
}

TEST_F(ImageImport, ThirtyThreeItemsTouchNothing) {
  // The count is judged before anything else: the items are not even pictures, yet the refusal is
  // about their number, and no asset folder has been made.
  std::vector<ImageImportItem> items(33, ImageImportItem::data("x.png", "x"));
  auto out = run(items, doc_);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.message(), kTooManyImages);
  EXPECT_FALSE(fs::exists(dir_ / "assets"));
}

TEST(ImageImportNames, StemsAndLinks) {
  // Forbidden characters and inner spaces become dashes, and dots and dashes at the edges are
  // dropped. If nothing is left, as with "...", the stem is "image". No extension is cut off, so
  // "pasted-image.bmp" comes back whole.
  struct Case {
    const char* in;
    const char* out;
  } stems[] = {{" my photo ", "my-photo"}, {".hidden", "hidden"}, {"a:b*c", "a-b-c"}, {"...", "image"},
               {"", "image"}, {"-x-", "x"}, {"pasted-image.bmp", "pasted-image.bmp"}};
  for (const auto& c : stems) EXPECT_EQ(normalize_file_stem(c.in), c.out) << c.in;
  EXPECT_EQ(relative_image_link("./assets/", "a b.png"), "./assets/a%20b.png");
  EXPECT_EQ(relative_image_link("./", "x.png"), "./x.png");
}

}  // namespace
}  // namespace kova::image_import
