// The layouts file as the first window reads it: what loads, what is unreadable, and how an
// unreadable file (damaged, a FIFO, a link) is moved aside so that saving goes on.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <future>

#include "comparison/layout_store.h"
#include "i18n/interface_texts.h"
#include "platform/sys_error.h"
#include "subprocess.h"
#include "temp_dir.h"
#include "comparison/layout_file.h"

using namespace kova;
namespace fs = std::filesystem;

namespace {

// Renders in the current interface language, so expected and actual texts can be compared whatever
// that language is.
std::string text_of(const LocalizedMessage& m) { return i18n_message::render(m, i18n::interface_language()); }

// This document has neither a revision nor a legacy_line. The tests below add or replace parts by
// searching for its exact text, so a change to a value here can break those edits.
const char* kDocument =
    R"({"path":"/d/a.md","session":"s1","mode":"Semantic","dirty":false,"byte":0,"fraction":0.3,)"
    R"("selection":{"anchorByte":0,"headByte":0}})";

// The window has id 7 and its one item names tab 1 whatever the key is, so a bad key such as x1
// spoils only the documents map.
std::string book_with_document(const std::string& key, const std::string& document) {
  return std::string(R"({"windows":[{"id":7,"items":[{"Single":)") + "1" + R"(}],"documents":{")" + key + R"(":)" +
         document + R"(},"active":null,"folder":null}]})";
}

// A valid book of exactly `size` bytes: an unknown key padded out.
std::string book_of_size(size_t size) {
  const std::string head = R"({"windows":[],"pad":")";
  const std::string tail = R"("})";
  // The size must be at least the 23 bytes of head and tail together; below that the unsigned
  // subtraction would wrap round to a huge padding length.
  return head + std::string(size - head.size() - tail.size(), 'a') + tail;
}

// Matches by name prefix, since the rest of the name carries a time stamp. Directory order is
// unspecified, so callers check the count before they use the first entry.
std::vector<fs::path> moved_aside(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().filename().string().rfind("kova-tab-layouts-v1.json.unreadable-", 0) == 0) out.push_back(e.path());
  }
  return out;
}

class LayoutsFileTest : public ::testing::Test {
 protected:
  fs::path file() const { return dir_ / comparison::kLayoutsFile; }
  test::TempDir dir_{"kova-layouts-file"};
};

TEST_F(LayoutsFileTest, WhatLoadsAndWhatIsUnreadable) {
  std::string doc_lower = kDocument;
  doc_lower.replace(doc_lower.find("Semantic"), 8, "semantic");
  std::string doc_unknown = kDocument;
  // Position 1 is just behind the opening brace, so the unknown key becomes the first member of
  // the document.
  doc_unknown.insert(1, R"("later":{"x":[1,2]},)");
  std::string doc_no_revision = kDocument;
  // The size limit is inclusive: a book of exactly kLayoutBookMaxBytes loads and one more byte
  // fails with layout.tooLarge. A missing file is a normal first start, while an empty one counts
  // as damaged.
  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: no file
    bool ok;
    const char* cause;  // the inner message's text, when it matters
  } cases[] = {
      {"missing file: an empty book", std::nullopt, true, nullptr},
      {"empty file", "", false, nullptr},
      {"an array", "[]", false, nullptr},
      {"a cut-off object", "{", false, nullptr},
      {"exactly 2 MiB", book_of_size(records::kLayoutBookMaxBytes), true, nullptr},
      {"one byte more", book_of_size(records::kLayoutBookMaxBytes + 1), false, "layout.tooLarge"},
      {"unknown keys at every level", std::string(R"({"x":1,"windows":[{"y":2,"id":7,"items":[],"documents":{"1":)") +
                                          doc_unknown + R"(},"active":null,"folder":null}]})",
       true, nullptr},
      {"mode in lower case", book_with_document("1", doc_lower), false, nullptr},
      {"a document key that is no decimal number", book_with_document("x1", kDocument), false, nullptr},
      {"a key given twice", R"({"windows":[],"windows":[]})", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous row wrote; otherwise the row without content would read an old file
    // instead of none.
    fs::remove(file());
    if (c.content) dir_.write(comparison::kLayoutsFile, *c.content);
    auto read = comparison::read_layout_book(file());
    EXPECT_EQ(!read.error, c.ok);
    if (read.error) {
      EXPECT_EQ(read.error->key(), "layout.readFailed");
      if (c.cause) {
        // The key of the outer message is the same for every failure, so only the rendered text
        // shows which cause it carries.
        EXPECT_EQ(text_of(*read.error),
                  text_of(LocalizedMessage::with_cause("layout.readFailed", LocalizedMessage::make(c.cause))));
      }
      // An error comes with an empty book, so a caller never gets a half-read set of layouts.
      EXPECT_TRUE(read.book.windows.empty());
    }
  }
}

TEST_F(LayoutsFileTest, ALegacyLineIsWrittenBackOnlyWhenPresent) {
  std::string with_line = kDocument;
  // The last character is the closing brace, so inserting at size minus one adds a final member
  // inside the object.
  with_line.insert(with_line.size() - 1, R"(,"legacy_line":12)");
  for (const auto& [doc, has_line] : {std::pair{std::string(kDocument), false}, std::pair{with_line, true}}) {
    dir_.write(comparison::kLayoutsFile, book_with_document("1", doc));
    auto read = comparison::read_layout_book(file());
    ASSERT_FALSE(read.error);
    const auto& saved = read.book.windows.at(0).documents.at(1);
    // The document names no revision, which reads as 0 and is not an error.
    EXPECT_EQ(saved.revision, 0u);
    EXPECT_EQ(saved.legacy_line.has_value(), has_line);
    auto written = records::try_to_json(read.book);
    ASSERT_TRUE(written.ok());
    // An absent value is left out of the written JSON altogether, not written as null, so reading
    // and saving adds no legacy_line to a document that had none.
    EXPECT_EQ(written->find("legacy_line") != std::string::npos, has_line);
  }
}

TEST_F(LayoutsFileTest, ADamagedFileIsMovedAsideOnceAndSavingGoesOn) {
  dir_.write(comparison::kLayoutsFile, "{");
  std::optional<LocalizedMessage> notice;
  auto store = comparison::load_layout_store(dir_.path(), notice);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->key(), "layout.readFailed");
  // The user gets a notice, but load_error stays empty because the move has freed the name. A
  // load_error left set would make save_windows refuse every save.
  EXPECT_FALSE(store.load_error);
  EXPECT_TRUE(store.book.windows.empty());
  EXPECT_FALSE(fs::exists(file()));
  const auto aside = moved_aside(dir_.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(test::read_file(aside[0]), "{");
  // The next change is saved into a fresh file.
  records::SavedLayout l;
  l.id = 3;
  l.folder = dir_.path();
  // No returned error means only that the book was accepted. The file is written later on the
  // pool, so the test has to wait before it reads.
  ASSERT_FALSE(comparison::save_windows(store, {l}));
  comparison::wait_for_layout_writes(store);
  auto read = comparison::read_layout_book(file());
  ASSERT_FALSE(read.error);
  EXPECT_EQ(read.book.windows, std::vector<records::SavedLayout>{l});
  // The next start reads it without a word.
  notice.reset();
  auto again = comparison::load_layout_store(dir_.path(), notice);
  EXPECT_FALSE(notice);
  EXPECT_EQ(again.book.windows.size(), 1u);
}

TEST_F(LayoutsFileTest, AsideNeverReplacesAnEarlierFile) {
  const auto now = std::chrono::system_clock::now();
  const fs::path first = comparison::unreadable_layouts_name(file(), now, 1);
  EXPECT_EQ(first.parent_path(), dir_.path());
  // The first attempt carries just the time stamp and no number. Only the length is compared,
  // because the stamp itself follows the current time.
  EXPECT_EQ(first.filename().string().size(), std::string("kova-tab-layouts-v1.json.unreadable-20261229T012634Z").size());
  dir_.write(first.filename().string(), "earlier");
  dir_.write(comparison::kLayoutsFile, "[]");
  // The same time as above makes the move aim at the name that is already taken, so it has to go
  // on to attempt 2 and leave the earlier file alone.
  ASSERT_FALSE(comparison::move_layouts_aside(file(), now));
  EXPECT_EQ(test::read_file(first), "earlier");
  EXPECT_EQ(test::read_file(comparison::unreadable_layouts_name(file(), now, 2)), "[]");
}

TEST_F(LayoutsFileTest, WhenTheMoveFailsSavesStayRefused) {
  dir_.write(comparison::kLayoutsFile, "[]");
  // Makes the rename that refuses to replace a file fail with EACCES, so the damaged file cannot
  // be moved out of the way.
  platform::faults::inject(platform::FaultPoint::RenameNoReplace, EACCES, 0, 1);
  std::optional<LocalizedMessage> notice;
  auto store = comparison::load_layout_store(dir_.path(), notice);
  // Cleared before the first assertion: a failed ASSERT leaves the test at once, and a fault still
  // set would then reach later tests.
  platform::faults::clear_all();
  ASSERT_TRUE(notice);
  // With the damaged file still in place the error stays in the store. It is what makes the save
  // below refuse, with the same key the load reported.
  ASSERT_TRUE(store.load_error);
  EXPECT_FALSE(store.legacy_pending);
  records::SavedLayout l;
  l.id = 3;
  l.folder = dir_.path();
  auto refused = comparison::save_windows(store, {l});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->key(), "layout.readFailed");
  // The refused save has not touched the file, so its content can still be recovered by hand.
  EXPECT_EQ(test::read_file(file()), "[]");
}

TEST_F(LayoutsFileTest, AFifoInItsPlaceNeitherBlocksTheStartNorStopsSaving) {
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  // Run apart, so a read that waited for a writer would fail the test instead of hanging it.
  auto loading = std::async(std::launch::async, [this] {
    std::optional<LocalizedMessage> notice;
    auto store = comparison::load_layout_store(dir_.path(), notice);
    return std::pair{notice.has_value(), store.load_error.has_value()};
  });
  ASSERT_EQ(loading.wait_for(std::chrono::seconds(1)), std::future_status::ready);
  const auto [noticed, refused] = loading.get();
  EXPECT_TRUE(noticed);
  EXPECT_FALSE(refused);
  // symlink_status looks at the entry itself, so this shows that the name is free and not merely
  // that a link there points nowhere.
  EXPECT_FALSE(fs::exists(fs::symlink_status(file())));
  ASSERT_EQ(moved_aside(dir_.path()).size(), 1u);
  // The entry was renamed as it is: it is still a FIFO, not a regular file filled with what was
  // read from it.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(moved_aside(dir_.path())[0])));
}

TEST_F(LayoutsFileTest, ALinkInItsPlaceIsReplacedNotWrittenThrough) {
  test::TempDir elsewhere{"kova-layouts-elsewhere"};
  const fs::path outside = elsewhere.write("target.json", R"({"windows":[]})");
  fs::create_symlink(outside, file());
  std::optional<LocalizedMessage> notice;
  auto store = comparison::load_layout_store(dir_.path(), notice);
  EXPECT_TRUE(notice);  // not read through the link
  EXPECT_FALSE(store.load_error);
  records::SavedLayout l;
  l.id = 3;
  l.folder = dir_.path();
  ASSERT_FALSE(comparison::save_windows(store, {l}));
  comparison::wait_for_layout_writes(store);
  // symlink_status does not follow links, so a link to a regular file would fail here. The save
  // must have put a real file under the name.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file())));
  // The target still has its empty list. A write through the link would have put layout 3 into a
  // file outside the data folder.
  EXPECT_EQ(test::read_file(outside), R"({"windows":[]})");
}

TEST_F(LayoutsFileTest, TheToolLoadsTheBookNamesTheLatestAndNormalises) {
  // Runs the tool as a process of its own on the test's folder. Only normalize is given input;
  // load and latest work from the layouts file.
  auto tool = [&](const std::string& what, std::optional<std::string> input = std::nullopt) {
    test::ProcessOptions o;
    o.stdin_data = std::move(input);
    return test::run_process(test::kova_tool_binary(), {"layouts", "--data", dir_.path().string(), what}, o);
  };
  auto missing = tool("load");
  EXPECT_EQ(missing.exit_code, 0) << missing.err;
  // A missing file is no failure for the tool either: it prints an empty book and exits with 0,
  // and latest answers null.
  EXPECT_EQ(missing.out, "{\"windows\":[],\"legacy_imported\":false}\n");
  EXPECT_EQ(tool("latest").out, "null\n");
  dir_.write(comparison::kLayoutsFile, book_with_document("1", kDocument));
  auto latest = tool("latest");
  EXPECT_EQ(latest.exit_code, 0) << latest.err;
  // rfind at position 0 is a prefix test: the printed layout has to begin with id 7, and the rest
  // of it is left open.
  EXPECT_EQ(latest.out.rfind("{\"id\":7,", 0), 0u) << latest.out;
  dir_.write(comparison::kLayoutsFile, "{");
  auto broken = tool("load");
  EXPECT_EQ(broken.exit_code, 1);
  EXPECT_FALSE(broken.err.empty());
  EXPECT_TRUE(fs::exists(file()));  // the tool only looks
  // A pair whose member is a .txt file becomes two singles.
  std::string txt = kDocument;
  // The second document gets another path and another session, so the pair is split because of the
  // .txt file and not because one document appears twice.
  txt.replace(txt.find("a.md"), 4, "b.txt");
  txt.replace(txt.find("s1"), 2, "s2");
  auto normal = tool("normalize", std::string(R"({"id":1,"items":[{"Pair":{"left":1,"right":2,"focused":2,"ratio":0.9}}],"documents":{"1":)") +
                                      kDocument + R"(,"2":)" + txt + R"(},"active":2,"folder":null})");
  EXPECT_EQ(normal.exit_code, 0) << normal.err;
  EXPECT_NE(normal.out.find(R"("items":[{"Single":1},{"Single":2}])"), std::string::npos) << normal.out;
}

}  // namespace
