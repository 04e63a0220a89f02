// The neighbour services of the open road: the library's write queue, the home screen's first
// form and the title.
#include <gtest/gtest.h>

#include "home/home.h"
#include "i18n/toolbar_i18n.h"
#include "library/library.h"
#include "chrome/chrome.h"

namespace kova {
namespace {

using library::Library;
using library::LibraryRequest;

LibraryRequest library_request(LibraryRequest::Kind kind, std::string path = {}) {
  LibraryRequest r;
  r.kind = kind;
  r.path = std::move(path);
  return r;
}

TEST(LibraryQueueTest, WritesInOrderOneAtATime) {
  framework::ManualExecutor pool, fg;
  std::vector<std::string> written;
  std::mutex mutex;
  Library lib(
      [&](const LibraryRequest& r) {
        std::lock_guard lock(mutex);
        written.push_back(r.path);
        return std::optional<std::string>();
      },
      pool, fg);
  EXPECT_TRUE(lib.idle());
  lib.enqueue_request(library_request(LibraryRequest::Kind::RecordOpened, "a.md"));
  lib.enqueue_request(library_request(LibraryRequest::Kind::RecordOpened, "b.md"));
  EXPECT_FALSE(lib.idle());
  EXPECT_EQ(pool.pending(), 1u);  // one write at a time
  while (pool.pending() || fg.pending()) {
    pool.run_until_idle();
    fg.run_until_idle();
  }
  EXPECT_EQ(written, (std::vector<std::string>{"a.md", "b.md"}));
  EXPECT_TRUE(lib.idle());
  EXPECT_FALSE(lib.error());
}

TEST(LibraryQueueTest, ReloadOnceAndAFullQueue) {
  toolbar_i18n::set_interface_language("en-US");
  framework::ManualExecutor pool, fg;
  Library lib([](const LibraryRequest&) { return std::optional<std::string>(); }, pool, fg);
  lib.enqueue_request(library_request(LibraryRequest::Kind::RecordOpened, "busy.md"));  // being written
  lib.enqueue_request(library_request(LibraryRequest::Kind::Reload));
  lib.enqueue_request(library_request(LibraryRequest::Kind::Reload));
  EXPECT_EQ(lib.queued(), 1u);
  for (size_t i = lib.queued(); i < library::kLibraryQueueLimit; ++i) {
    lib.enqueue_request(library_request(LibraryRequest::Kind::RecordOpened, std::to_string(i)));
  }
  EXPECT_EQ(lib.queued(), 255u);
  EXPECT_FALSE(lib.error());
  lib.enqueue_request(library_request(LibraryRequest::Kind::RecordOpened, "one too many"));
  EXPECT_EQ(lib.queued(), 255u);
  EXPECT_EQ(lib.error(), std::string(toolbar_i18n::app_text("en-US", "home.queueFull")));
  toolbar_i18n::set_interface_language("");
}

TEST(LibraryQueueTest, AWriteErrorIsKept) {
  framework::ManualExecutor pool, fg;
  Library lib([](const LibraryRequest&) { return std::optional<std::string>("disk full"); }, pool, fg);
  lib.enqueue_request(library_request(LibraryRequest::Kind::ClearRecent));
  pool.run_until_idle();
  fg.run_until_idle();
  EXPECT_EQ(lib.error(), "disk full");
  EXPECT_TRUE(lib.idle());
}

TEST(HomeTest, StartAndLibraryMode) {
  home::Home h(library::shared_library());
  h.refresh_home_sections(true);
  h.set_library_mode(true);
  h.set_library_mode(true);
  EXPECT_TRUE(h.starts_on_home());
  EXPECT_TRUE(h.library_mode());
  EXPECT_EQ(h.library(), library::shared_library());
}

TEST(ChromeTest, WindowTitle) {
  EXPECT_EQ(chrome::window_title(std::nullopt), "Kova");
  EXPECT_EQ(chrome::window_title("notes.md"), "notes.md — Kova");
  chrome::Chrome chrome;
  EXPECT_EQ(chrome.title(), "Kova");
  chrome.set_document_title("a.md");
  EXPECT_EQ(chrome.title(), "a.md — Kova");
  chrome.set_document_title(std::nullopt);
  EXPECT_EQ(chrome.title(), "Kova");
}

}  // namespace
}  // namespace kova
