// Saving where the file system pushes back: names near the 255-byte limit, paths near the
// 4,096-byte one, a recovery folder that stops taking writes, a folder moved away.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "app/atomic_file.h"
#include "platform/sys_error.h"
#include "session_fixture.h"

using namespace kova;
using namespace kova::test;
namespace fs = std::filesystem;
using platform::FaultPoint;

namespace {

// Reads in binary mode so that CRLF arrives unchanged. A file that cannot be opened gives an empty
// string, which fails any comparison with real content.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A name of `bytes` bytes ending in ".md", with a few characters of more than one byte.
std::string long_name(size_t bytes) {
  // These two characters take 2 and 3 bytes in UTF-8. For 230 bytes the loop adds 222 times 'n': 5
  // + 222 + 3 = 230. A request below 8 bytes still gives 8.
  std::string name = "é文";
  while (name.size() + 3 < bytes) name += 'n';
  return name + ".md";
}

// Folders of 200-byte names under `base` until the path has at least `bytes` bytes.
fs::path deep_folder(const fs::path& base, size_t bytes, size_t leaf) {
  fs::path p = base;
  // The target length counts a separator and the leaf name too. Zero bytes never enters the loop
  // and gives back base itself.
  while (p.native().size() + 1 + leaf < bytes) {
    // Cannot wrap around, as the loop condition keeps it at 1 or more. One byte of it goes to the
    // separator: from a 100-byte base with a 239-byte leaf and a goal of 4000, 18 folders of 200
    // bytes leave room 42, so the last name has 41 bytes. If room is 1, the path ends up one byte
    // over.
    const size_t room = bytes - p.native().size() - 1 - leaf;
    p /= std::string(std::min<size_t>(200, room > 1 ? room - 1 : 1), 'd');
  }
  fs::create_directories(p);
  return p;
}

struct LongCase {
  // Becomes part of the test's name, so gtest needs it unique and made of letters, digits or
  // underscores.
  const char* what;
  size_t name_bytes;
  size_t path_bytes;  // 0: directly in the temporary folder
};

class LongNames : public ::testing::TestWithParam<LongCase> {};

// A save goes through a temporary file beside the target, whose name adds to the original one. A
// name that is itself at the limit must still leave room for that.
TEST_P(LongNames, AFileThatOpensAlsoSavesByteForByte) {
  const LongCase c = GetParam();
  SessionFixture f;
  const std::string name = long_name(c.name_bytes);
  ASSERT_EQ(name.size(), c.name_bytes);
  const fs::path folder = deep_folder(f.dir / "docs", c.path_bytes, name.size());
  const fs::path file = folder / name;
  if (c.path_bytes) EXPECT_GE(file.native().size(), c.path_bytes - 2);
  { std::ofstream(file, std::ios::binary) << "# Title\r\nBody\n"; }
  auto st = f.open_file(file);
  ASSERT_FALSE(st.document_id.empty());
  // "# Title\r\n" is 9 bytes, so the text lands at the start of the second line, just after a CRLF
  // that must come through the save intact.
  ASSERT_TRUE(f.edit(st.document_id, 9, 9, "Typed ").ok());
  ms::SaveRequest req;
  req.copy_before_save = true;
  auto saved = f.save(st.document_id, req);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  EXPECT_FALSE(saved->dirty);
  EXPECT_EQ(slurp(file), "# Title\r\nTyped Body\n");
  // A second save replaces it again, and nothing is left beside it.
  ASSERT_TRUE(f.edit(st.document_id, 0, 0, "x").ok());
  ASSERT_TRUE(f.save(st.document_id, req).ok());
  EXPECT_EQ(slurp(file), "x# Title\r\nTyped Body\n");
  // The folder may hold the document alone: a temporary file left by either save would show up
  // here.
  EXPECT_EQ(names_in(folder), std::set<std::string>{name});
}

INSTANTIATE_TEST_SUITE_P(Cases, LongNames,
                         ::testing::Values(LongCase{"name230", 230, 0}, LongCase{"name240", 240, 0},
                                           LongCase{"name250", 250, 0}, LongCase{"name255", 255, 0},
                                           LongCase{"path4000", 239, 4000}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(TempSibling, LongNamesGetAShortStemOfTheirOwn) {
  // Both names are 250 bytes long and agree in their first 246, so a stem made by just cutting off
  // the end would be the same for both.
  const std::string a = long_name(250), b = long_name(249) + "x";
  // The largest 32-bit and 64-bit values give the longest possible number parts, which makes this
  // the worst case for the 255-byte limit.
  const std::string na = atomic_file::temp_sibling_name("/x/" + a, 4294967295u, ~static_cast<uint64_t>(0));
  const std::string nb = atomic_file::temp_sibling_name("/x/" + b, 4294967295u, ~static_cast<uint64_t>(0));
  EXPECT_LE(na.size(), 255u);
  EXPECT_LE(nb.size(), 255u);
  EXPECT_NE(atomic_file::temp_sibling_stem(a), atomic_file::temp_sibling_stem(b));
  // The stem is computed here from the bare name and above from a full path, so the folder must
  // not influence it.
  EXPECT_TRUE(na.starts_with("." + atomic_file::temp_sibling_stem(a) + ".4294967295.")) << na;
  // Short names keep the plain rule.
  EXPECT_EQ(atomic_file::temp_sibling_stem("/x/notes.md"), "notes.md");
}

TEST(TempSibling, AStaleSiblingOfALongNameIsStillCleanedUp) {
  TempDir dir;
  const fs::path target = dir / long_name(240);
  { std::ofstream(target) << "a"; }
  // A writer that no longer runs (pid 2^31-2 is never handed out here).
  const fs::path stale = dir / atomic_file::temp_sibling_name(target, 2147483646u, 12345);
  { std::ofstream(stale) << "half"; }
  // The writer's pid is part of the sibling's name, and cleanup has to recognise the shortened
  // stem as belonging to this target. The return value is the number of files removed.
  EXPECT_EQ(atomic_file::remove_stale_temp_siblings(target), 1u);
  EXPECT_FALSE(fs::exists(stale));
}

// A spare folder the session moves recovery to, counting who was told.
struct SpareFixture : SessionFixture {
  fs::path spare = dir / "spare";
  std::vector<std::string> told;
  SpareFixture() {
    fs::create_directories(spare);
    // Both callbacks capture this, so the fixture must stay where it was built and must not be
    // copied or moved.
    svc->spare_folder = [this]() -> text_document::Result<fs::path> { return spare; };
    svc->recovery_moved = [this](const std::string& reason) { told.push_back(reason); };
  }
  // Injected faults outlive the fixture object, and one that was not used up would strike a later
  // test. This body runs before the base class is torn down.
  ~SpareFixture() { platform::faults::clear_all(); }
  // Asks the live document each time, because its folder changes when recovery moves. An unknown
  // id gives an empty path.
  fs::path doc_folder(const std::string& id) {
    auto cell = ms::find_document(*svc, id);
    return cell.ok() ? (*cell)->doc.folder : fs::path();
  }
};

TEST(FullRecoveryFolder, TypingGoesOnInTheSpareFolderAndSaveStillWrites) {
  SpareFixture f;
  const fs::path file = f.dir / "d3.md";
  { std::ofstream(file) << "First line.\n"; }
  auto st = f.open_file(file);
  const std::string id = st.document_id;
  // Must be read before the fault, since afterwards the document reports the spare folder.
  const fs::path first = f.doc_folder(id);
  ASSERT_TRUE(f.edit(id, 12, 12, "S").ok());
  // The recovery folder's disk fills: its next flush fails.
  platform::faults::inject(FaultPoint::Sync, ENOSPC, 0, 1);
  const std::string line = "econd line typed after the data disk is full.";
  // Types one character per edit; offset 13 is the 12 bytes of the first line plus the "S". The
  // edit that meets the failing flush must succeed like the others, with no character lost or
  // doubled.
  for (size_t i = 0; i < line.size(); ++i) {
    auto r = f.edit(id, 13 + i, 13 + i, line.substr(i, 1));
    ASSERT_TRUE(r.ok()) << i << ": " << r.error().message;
  }
  EXPECT_EQ(f.text(id), "First line.\nS" + line);
  EXPECT_EQ(f.doc_folder(id).parent_path(), f.spare);
  EXPECT_FALSE(fs::exists(first));
  // One move, one notice: the edits after it go straight to the spare folder.
  ASSERT_EQ(f.told.size(), 1u);
  EXPECT_NE(f.told[0].find(std::strerror(ENOSPC)), std::string::npos) << f.told[0];
  // Undo still works from the moved journal, and so does the save.
  ASSERT_TRUE(f.step(id, ms::Direction::Undo).ok());
  ASSERT_TRUE(f.step(id, ms::Direction::Redo).ok());
  ms::SaveRequest req;
  req.copy_before_save = true;
  auto saved = f.save(id, req);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  EXPECT_EQ(slurp(file), "First line.\nS" + line);
  EXPECT_EQ(f.told.size(), 1u);
}

TEST(FullRecoveryFolder, ASaveWhoseIntentCannotBeWrittenMovesAndSaves) {
  SpareFixture f;
  const fs::path file = f.dir / "a.md";
  { std::ofstream(file) << "a\n"; }
  auto st = f.open_file(file);
  ASSERT_TRUE(f.edit(st.document_id, 0, 0, "b").ok());
  // The save point file is the first new file of the save in the recovery folder.
  platform::faults::inject(FaultPoint::CreateNew, ENOSPC, 1, 1);
  // Here the save itself meets the full disk, before the document file is replaced. It has to move
  // recovery and carry on within the same call.
  auto saved = f.save(st.document_id);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  EXPECT_EQ(slurp(file), "ba\n");
  EXPECT_EQ(f.doc_folder(st.document_id).parent_path(), f.spare);
  EXPECT_EQ(f.told.size(), 1u);
}

TEST(FullRecoveryFolder, ADocumentOpensWhenTheSessionFolderTakesNothing) {
  SpareFixture f;
  const fs::path file = f.dir / "start.md";
  { std::ofstream(file) << "start\n"; }
  platform::faults::inject(FaultPoint::CreateNew, ENOSPC, 0, 1);
  // The fault hits while the recovery folder is first being set up, so the document has no earlier
  // folder to move from and must start in the spare one.
  auto st = ms::open(*f.svc, f.owner, file, std::nullopt, false);
  ASSERT_TRUE(st.ok()) << st.error().message;
  EXPECT_EQ(f.doc_folder(st->document_id).parent_path(), f.spare);
  EXPECT_EQ(f.told.size(), 1u);
  ASSERT_TRUE(f.edit(st->document_id, 5, 5, "ed").ok());
  ASSERT_TRUE(f.save(st->document_id).ok());
  EXPECT_EQ(slurp(file), "started\n");
}

// Uses the plain fixture, which sets no spare folder. The edit must report the failure, and the
// document must stay usable once the disk recovers.
TEST(FullRecoveryFolder, WithoutASpareFolderTheFailureStays) {
  SessionFixture f;
  auto st = f.open_text("x");
  platform::faults::inject(FaultPoint::Sync, ENOSPC, 0, 1);
  auto r = f.edit(st.document_id, 0, 0, "y");
  // Cleared before the checks, as this fixture has no destructor of its own here to do it.
  platform::faults::clear_all();
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(f.edit(st.document_id, 0, 0, "y").ok());
  // The result "yx" and not "yyx" shows that the refused edit left nothing in the text.
  EXPECT_EQ(f.text(st.document_id), "yx");
}

TEST(Save, AMovedFolderIsSaidInWords) {
  SessionFixture f;
  fs::create_directories(f.dir / "notes");
  const fs::path file = f.dir / "notes" / "a.md";
  { std::ofstream(file) << "a\n"; }
  auto st = f.open_file(file);
  ASSERT_TRUE(f.edit(st.document_id, 0, 0, "b").ok());
  fs::rename(f.dir / "notes", f.dir / "renamed");
  auto saved = f.save(st.document_id);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message, "文档所在的文件夹已被移动或删除，请将当前内容另存为新文件。");
  EXPECT_EQ(slurp(f.dir / "renamed" / "a.md"), "a\n");
}

// Changing permissions updates the inode's change time, so a check on that time alone would raise
// a false alarm. The second half makes sure that tolerating this does not hide a real edit.
TEST(FileIdentity, AModeChangeAloneIsNoExternalEdit) {
  SessionFixture f;
  const fs::path file = f.dir / "mode.md";
  { std::ofstream(file) << "same\n"; }
  auto st = f.open_file(file);
  ASSERT_TRUE(f.edit(st.document_id, 0, 0, "x").ok());
  ASSERT_TRUE(f.save(st.document_id).ok());
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  auto change = ms::current_file_identity(*f.svc, f.owner, st.document_id);
  ASSERT_TRUE(change.ok());
  EXPECT_FALSE(change->has_value());
  // A write that keeps the length and the write time is still a change.
  fs::permissions(file, fs::perms::owner_all);
  const auto when = fs::last_write_time(file);
  { std::ofstream(file, std::ios::binary) << "ysame\n"; }
  // The new text has the same 6 bytes in length as "xsame\n", and the old write time is put back.
  // Size and write time alone can no longer reveal the edit.
  fs::last_write_time(file, when);
  change = ms::current_file_identity(*f.svc, f.owner, st.document_id);
  ASSERT_TRUE(change.ok());
  EXPECT_TRUE(change->has_value());
}

}  // namespace
