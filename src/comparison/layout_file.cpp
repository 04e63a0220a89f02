/*
 * Loads the saved tab layouts from the data folder and keeps an unreadable file from blocking
 * later saves. load_layout_store reads the book first and, only on an error, renames the file to a
 * time-stamped name beside it. The read error becomes the notice either way. It also becomes the
 * store's load_error when the rename fails, because the unreadable file then still sits under the
 * name that saving uses.
 */
#include "comparison/layout_file.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/files.h"

namespace kova::comparison {

namespace fs = std::filesystem;

LayoutRead read_layout_book(const fs::path& file) {
  LayoutRead out;
  // One byte past the limit tells an over-long file from one exactly at it.
  auto content = platform::read_regular(file, records::kLayoutBookMaxBytes + 1);
  if (!content) {
    // Leaving the error empty matters: load_layout_store would otherwise try to move aside a file
    // that does not exist.
    if (content.error().code == ENOENT) return out;  // no layouts yet
    out.error = LocalizedMessage::with_cause("layout.readFailed", LocalizedMessage::raw(content.error().message));
    return out;
  }
  if (content->size() > records::kLayoutBookMaxBytes) {
    out.error = LocalizedMessage::with_cause("layout.readFailed", LocalizedMessage::make("layout.tooLarge"));
    return out;
  }
  auto book = records::from_json<records::LayoutBook>(*content);
  if (!book) {
    out.error = LocalizedMessage::with_cause("layout.readFailed", LocalizedMessage::raw(book.message()));
    return out;
  }
  out.book = std::move(*book);
  return out;
}

fs::path unreadable_layouts_name(const fs::path& file, std::chrono::system_clock::time_point now, int attempt) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::string name = file.filename().string() + ".unreadable-" + stamp;
  if (attempt > 1) name += "-" + std::to_string(attempt);
  return file.parent_path() / name;
}

std::optional<std::string> move_layouts_aside(const fs::path& file, std::chrono::system_clock::time_point now) {
  std::string last;
  // The attempts share one time stamp, so only the suffix separates them: no suffix, then "-2", up
  // to "-100". A failure other than a taken name ends the loop at once.
  for (int attempt = 1; attempt <= 100; ++attempt) {
    auto moved = platform::rename_no_replace(file, unreadable_layouts_name(file, now, attempt));
    if (moved) return std::nullopt;
    last = moved.error().message;
    if (moved.error().code != EEXIST) break;
  }
  return last;
}

LayoutStore load_layout_store(const fs::path& data_folder, std::optional<LocalizedMessage>& notice) {
  LayoutStore store;
  store.path = data_folder / kLayoutsFile;
  LayoutRead read = read_layout_book(store.path);
  store.book = std::move(read.book);
  if (read.error) {
    notice = read.error;
    // Aside, the file waits for whoever wants to look at it, and saving goes on without it.
    if (auto refused = move_layouts_aside(store.path, std::chrono::system_clock::now())) {
      std::fprintf(stderr, "移动无法读取的布局文件失败：%s\n", refused->c_str());
      store.load_error = read.error;
    }
  }
  // A store with a load error does not wait for the import, whatever its book says.
  store.legacy_pending = !store.load_error && !store.book.legacy_imported;
  return store;
}

}  // namespace kova::comparison
