// The neighbour services of the open road: the home screen's first form and the title.
#include <gtest/gtest.h>

#include "home/home.h"
#include "i18n/interface_texts.h"
#include "library/library.h"
#include "chrome/chrome.h"

namespace kova {
namespace {

TEST(HomeTest, StartsActiveAsGiven) {
  home::Home h(library::shared_library(), true);
  h.set_active(true);
  EXPECT_TRUE(h.active());
  EXPECT_EQ(h.library(), library::shared_library());
  h.set_active(false);
  EXPECT_FALSE(h.active());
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
