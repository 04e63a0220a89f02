// Large files open before their copy into the recovery folder has finished: the document reads
// the opened file meanwhile, every change waits for the copy, and a failed copy refuses them
// with the error an open that copied first reports.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "records/recovery.h"
#include "session_fixture.h"

namespace kova::test {
namespace {

namespace fs = std::filesystem;

// Holds every copy behind an open until released.
struct CopyGate {
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  std::atomic<int> entered{0};
  std::function<void()> then;  // runs on the copy's thread once released
  void install(ms::MarkdownSessionService& svc) {
    svc.copy_behind_from = 0;
    svc.before_copy_behind = [this] {
      ++entered;
      opened.wait();
      if (then) then();
    };
  }
  void release() { open.set_value(); }
};

void overwrite_in_place(const fs::path& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

TEST(CopyBehind, TheDocumentReadsTheFileUntilTheCopyEndsThenItsOwnCopy) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  const std::string body(300000, 'x');
  const Case cases[] = {
      {"utf-8", "# a\xC3\xA9\n" + body, "# a\xC3\xA9\n" + body},
      {"bom", "\xEF\xBB\xBF# hi\n" + body, "# hi\n" + body},
      {"utf-16le", std::string("\xFF\xFEh\0i\0", 6), "hi"},
      {"gbk", "\xC4\xE3\xBA\xC3", "\xE4\xBD\xA0\xE5\xA5\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture s;
    CopyGate gate;
    gate.install(*s.svc);
    const fs::path file = s.dir.write("big.md", c.bytes);
    auto st = s.open_file(file);
    ASSERT_FALSE(st.document_id.empty());
    EXPECT_EQ(st.length, c.text.size());
    // The open returned while its copy is held (the copy's thread gets to the gate in its own
    // time): the text comes from the opened file.
    for (int i = 0; i < 5000 && gate.entered.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(gate.entered.load(), 1);
    EXPECT_LT(fs::file_size(s.folder(st.document_id) / "raw"), c.bytes.size());
    EXPECT_TRUE(s.text(st.document_id) == c.text);
    gate.release();
    ASSERT_TRUE(ms::await_source_copy(*s.svc, s.owner, st.document_id).ok());
    EXPECT_TRUE(read_file(s.folder(st.document_id) / "raw") == c.bytes);
    // From now on the document reads its own copy: the file changed in place (same length and
    // write time as far as the copy is concerned) no longer shows through.
    std::string other = c.bytes;
    other[other.size() - 1] = other[other.size() - 1] == 'x' ? 'y' : 'x';
    const auto before = fs::last_write_time(file);
    overwrite_in_place(file, other);
    fs::last_write_time(file, before);
    EXPECT_TRUE(s.text(st.document_id) == c.text);
  }
}

TEST(CopyBehind, AnEditBeforeTheCopyEndsWaitsForItAndIsKept) {
  SessionFixture s;
  CopyGate gate;
  gate.install(*s.svc);
  const std::string bytes = "# title\n\n" + std::string(200000, 'a') + "\n";
  const fs::path file = s.dir.write("big.md", bytes);
  auto st = s.open_file(file);
  ASSERT_FALSE(st.document_id.empty());
  std::atomic<bool> released{false};
  std::atomic<bool> edited{false};
  std::thread editor([&] {
    auto r = s.edit(st.document_id, 0, 0, "new ");
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
    // Nothing was published before the copy could be.
    EXPECT_TRUE(released.load());
    edited = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FALSE(edited.load());
  EXPECT_EQ(fs::file_size(s.folder(st.document_id) / "history"), 0u);
  released = true;
  gate.release();
  editor.join();
  EXPECT_TRUE(s.text(st.document_id) == "new " + bytes);
  EXPECT_TRUE(read_file(s.folder(st.document_id) / "raw") == bytes);
  EXPECT_GT(fs::file_size(s.folder(st.document_id) / "history"), 0u);
  auto m = records::from_json<records::Manifest>(read_file(s.folder(st.document_id) / "manifest.json"));
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->revision, 1u);
  // Saved as typed, over the file the copy checked.
  ASSERT_TRUE(s.save(st.document_id).ok());
  EXPECT_TRUE(read_file(file) == "new " + bytes);
}

TEST(CopyBehind, AFileChangedDuringTheCopyRefusesChangesWithTheOpensError) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& file)> change;
  };
  const Case cases[] = {
      {"appended",
       [](const fs::path& file) {
         std::ofstream(file, std::ios::app | std::ios::binary) << "more";
       }},
      {"replaced at its path",
       [](const fs::path& file) {
         const fs::path other = file.parent_path() / "other.md";
         std::ofstream(other, std::ios::binary) << read_file(file);
         fs::rename(other, file);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture s;
    CopyGate gate;
    gate.install(*s.svc);
    const std::string bytes = std::string(100000, 'b') + "\n";
    const fs::path file = s.dir.write("big.md", bytes);
    gate.then = [&] { c.change(file); };
    auto st = s.open_file(file);
    ASSERT_FALSE(st.document_id.empty());
    gate.release();
    auto copied = ms::await_source_copy(*s.svc, s.owner, st.document_id);
    ASSERT_FALSE(copied.ok());
    EXPECT_EQ(copied.error().code, "source-changed");
    EXPECT_EQ(copied.error().message, "文件在读取期间发生变化，请重新打开");
    auto edit = s.edit(st.document_id, 0, 0, "x");
    ASSERT_FALSE(edit.ok());
    EXPECT_EQ(edit.error().code, "source-changed");
    EXPECT_EQ(s.save(st.document_id).error().code, "source-changed");
    EXPECT_EQ(fs::file_size(s.folder(st.document_id) / "history"), 0u);
    auto m = records::from_json<records::Manifest>(read_file(s.folder(st.document_id) / "manifest.json"));
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m->revision, 0u);
    // The document still closes, and its folder goes.
    ASSERT_TRUE(ms::close_document(*s.svc, s.owner, st.document_id, true).ok());
    EXPECT_FALSE(fs::exists(s.folder(st.document_id)));
  }
}

}  // namespace
}  // namespace kova::test
