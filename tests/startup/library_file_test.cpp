// The real program keeps its home history: `kova a.md` leaves a row for a.md in
// document-library.sqlite3 in its data folder.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "kova_process.h"
#include "temp_dir.h"

namespace kova {
namespace {

// The recent-document rows, or "" while the file or its table is not there yet.
std::string library_rows(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT path, folder FROM entries ORDER BY path", -1, &s, nullptr) == SQLITE_OK) {
      while (sqlite3_step(s) == SQLITE_ROW) {
        out += reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        out += "|" + std::to_string(sqlite3_column_int(s, 1)) + "\n";
      }
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return out;
}

TEST(LibraryFile, OpeningADocumentRecordsIt) {
  test::TempDir work{"kova-work"};
  test::TempDir runtime{"kova-runtime"};
  std::ofstream(work.path() / "a.md") << "# A\n";
  const auto data = test::data_dir();
  test::KovaProcess kova({"a.md"}, data, {{"KOVA_STARTUP_TRACE", "1"}, {"XDG_RUNTIME_DIR", runtime.path().string()}},
                         work.path());
  ASSERT_TRUE(kova.wait_for_text("[Startup] window Kova"));
  const std::string expected = (work.path() / "a.md").string() + "|0\n";
  std::string rows;
  // The write runs on a pool thread after the window shows.
  for (int i = 0; i < 200 && rows != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    rows = library_rows(data / "document-library.sqlite3");
  }
  EXPECT_EQ(rows, expected);
  kova.kill_and_wait();
}

}  // namespace
}  // namespace kova
