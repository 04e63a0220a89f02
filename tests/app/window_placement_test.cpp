/*
 * Checks how a window's saved position is fitted to the current displays, read from and written to
 * its JSON record, and captured from a live widget. The fitting tests pass in a made-up display
 * list, so their results don't depend on the machine's screens. The file tests write raw bytes to
 * a temporary folder and look at which alternative the reader returns. The capture tests use real
 * Qt widgets and screens, so they need a running Qt application.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <fstream>

#include "records/layout.h"
#include "temp_dir.h"
#include "app/window_placement.h"

namespace kova {
namespace {

namespace wp = window_placement;
namespace fs = std::filesystem;

wp::WindowPlacement record(float x, float y, float w, float h,
                           std::optional<wp::DisplayId> display = std::nullopt, bool max = false) {
  wp::WindowPlacement p;
  p.bounds = {{x, y}, {w, h}};
  p.display = display;
  p.maximized = max;
  return p;
}

wp::DisplayId id_of(std::uint8_t b) {
  wp::DisplayId id{};
  id.fill(b);
  return id;
}

// A primary display at the origin and a second one to its right; both have a
// panel that takes 40 pixels of height.
std::vector<wp::Display> two_displays() {
  // The size beside each rectangle is the work area, 1080 - 40 = 1040 and 1024 - 40 = 984 high;
  // the expected values below are worked out from these.
  return {wp::Display{id_of(1), QRectF(0, 0, 1920, 1080), QSizeF(1920, 1040), true},
          wp::Display{id_of(2), QRectF(1920, 0, 1280, 1024), QSizeF(1280, 984), false}};
}

TEST(WindowPlacementFit, SavedDisplayPlacesAsSaved) {
  auto f = wp::fit(record(100, 50, 800, 600, id_of(2)), two_displays());
  ASSERT_TRUE(f);
  // This is an index into the list, not the id byte: id 2 stands at index 1. Saved origins are
  // relative to their display, so x becomes 1920 + 100 = 2020.
  EXPECT_EQ(f->display, 1u);
  EXPECT_EQ(f->bounds, (records::Bounds{{2020, 50}, {800, 600}}));
}

TEST(WindowPlacementFit, MissingDisplayCentresOnThePrimaryCappedToItsWorkArea) {
  auto f = wp::fit(record(100, 50, 2500, 900, id_of(9)), two_displays());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->display, 0u);
  // Width is capped from 2500 to 1920, which leaves x at 0; y is (1040 - 900) / 2 = 70. The saved
  // origin plays no part.
  EXPECT_EQ(f->bounds, (records::Bounds{{0, 70}, {1920, 900}}));
  // A record without a display takes the same route: (1920 - 800) / 2 = 560 and (1040 - 600) / 2 =
  // 220.
  auto none = wp::fit(record(100, 50, 800, 600), two_displays());
  EXPECT_EQ(none->bounds, (records::Bounds{{560, 220}, {800, 600}}));
}

TEST(WindowPlacementFit, OffDisplayOriginIsPulledBackInside) {
  // An 800x600 window in the 1280x984 work area can start at most at 480, 384. Lower and higher
  // origins are clamped to that range, and the last case sits exactly on the limit and stays.
  struct Case {
    float x, y;
    records::Point want;
  } cases[] = {{-300, -10, {1920, 0}},      {1000, 900, {1920 + 480, 384}},
               {200, 100, {2120, 100}},     {480, 384, {2400, 384}}};
  for (const auto& c : cases) {
    auto f = wp::fit(record(c.x, c.y, 800, 600, id_of(2)), two_displays());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->bounds.origin, c.want) << c.x << "," << c.y;
  }
}

TEST(WindowPlacementFit, OversizedWindowShrinksToTheWorkArea) {
  auto f = wp::fit(record(50, 50, 4000, 3000, id_of(2)), two_displays());
  // Once the size is cut to the full work area no room is left, so the saved offset of 50 falls to
  // 0.
  EXPECT_EQ(f->bounds, (records::Bounds{{1920, 0}, {1280, 984}}));
}

TEST(WindowPlacementFit, MaximizedIsKeptAndNoDisplayGivesNothing) {
  auto f = wp::fit(record(0, 0, 800, 600, id_of(1), true), two_displays());
  EXPECT_TRUE(f->maximized);
  EXPECT_FALSE(wp::fit(record(0, 0, 800, 600), {}));
  // A display with an empty work area counts as no display at all.
  std::vector<wp::Display> empty_area{wp::Display{id_of(1), QRectF(0, 0, 100, 100), QSizeF(0, 0), true}};
  EXPECT_FALSE(wp::fit(record(0, 0, 800, 600), empty_area));
}

class WindowPlacementFile : public ::testing::Test {
 protected:
  // The temporary stream closes at the end of its statement, so the bytes are on disk before the
  // path is returned. Each call replaces the earlier content.
  fs::path write(const std::string& bytes) {
    std::ofstream(path_, std::ios::binary) << bytes;
    return path_;
  }
  // Alternative 2 holds the error text. A missing file or a good record gives an empty string, so
  // an expected message then fails to match.
  std::string error_of(const std::string& bytes) {
    auto r = wp::read_file(write(bytes));
    return r.index() == 2 ? std::get<2>(r) : "";
  }
  test::TempDir dir_{"placement"};
  // Built from dir_, so it must stay declared after it.
  fs::path path_ = dir_ / "kova-window-placement-v1.json";
};

TEST_F(WindowPlacementFile, MissingFileIsSilent) {
  EXPECT_EQ(wp::read_file(dir_ / "none.json").index(), 0u);
}

TEST_F(WindowPlacementFile, SizeLimitIs1024Bytes) {
  std::string rec = R"({"bounds":{"origin":{"x":1,"y":2},"size":{"width":3,"height":4}},"maximized":true})";
  // Newlines pad the record to exactly 1024 bytes without changing its JSON value; one more byte
  // is refused.
  auto ok = wp::read_file(write(rec + std::string(1024 - rec.size(), '\n')));
  ASSERT_EQ(ok.index(), 1u);
  EXPECT_EQ(std::get<1>(ok), record(1, 2, 3, 4, std::nullopt, true));
  EXPECT_EQ(error_of(rec + std::string(1025 - rec.size(), '\n')), "记录超过 1 KiB");
}

TEST_F(WindowPlacementFile, UnusableBoundsAreRefused) {
  EXPECT_EQ(error_of(R"({"bounds":{"origin":{"x":0,"y":0},"size":{"width":0,"height":4}},"maximized":false})"),
            "窗口坐标或尺寸无效");
  EXPECT_EQ(error_of(R"({"bounds":{"origin":{"x":0,"y":0},"size":{"width":5,"height":-4}},"maximized":false})"),
            "窗口坐标或尺寸无效");
}

TEST_F(WindowPlacementFile, ArrayFormAndNullDisplayReadLikeTheObject) {
  // The array lists bounds, display and maximized by position.
  auto a = wp::read_file(write(R"([{"origin":{"x":5,"y":6},"size":{"width":7,"height":8}},null,false])"));
  ASSERT_EQ(a.index(), 1u);
  EXPECT_EQ(std::get<1>(a), record(5, 6, 7, 8));
  auto b = wp::read_file(write(R"({"bounds":{"origin":{"x":5,"y":6},"size":{"width":7,"height":8}},"display":null,"maximized":false})"));
  EXPECT_EQ(std::get<1>(b), record(5, 6, 7, 8));
}

TEST_F(WindowPlacementFile, ReaderMessagesPassThrough) {
  // Finding the text at position 0 makes this a prefix check, so whatever the reader adds after it
  // is not pinned.
  EXPECT_EQ(error_of(R"({"maximized":false})").rfind("missing field `bounds`", 0), 0u);
  EXPECT_EQ(error_of("").rfind("EOF while parsing a value", 0), 0u);
}

TEST_F(WindowPlacementFile, SavedRecordIsCompactWithFractions) {
  auto p = record(10, 20, 1280, 820, id_of(7), false);
  std::string text = records::to_json(p);
  EXPECT_EQ(text,
            R"({"bounds":{"origin":{"x":10.0,"y":20.0},"size":{"width":1280.0,"height":820.0}},"display":[7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7],"maximized":false})");
  wp::save(p);
  // save takes no path, so the record is read back from placement_path() and not from the
  // fixture's file.
  auto back = wp::read_file(*wp::placement_path());
  ASSERT_EQ(back.index(), 1u);
  EXPECT_EQ(std::get<1>(back), p);
}

TEST(WindowPlacementCapture, WindowedAndMaximizedWindows) {
  QWidget w;
  w.setGeometry(100, 120, 700, 500);
  w.show();
  auto p = wp::capture(&w);
  ASSERT_TRUE(p);
  QPoint origin = w.screen()->geometry().topLeft();
  // Captured bounds are relative to the screen's corner, the reverse of what fit adds back.
  EXPECT_EQ(p->bounds, (records::Bounds{{100.0f - origin.x(), 120.0f - origin.y()}, {700, 500}}));
  EXPECT_FALSE(p->maximized);
  EXPECT_EQ(p->display, wp::display_id(w.screen()));
  w.showMaximized();
  auto m = wp::capture(&w);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->maximized);
  EXPECT_EQ(m->bounds.size, (records::Size{700, 500}));  // the normal size is remembered
}

TEST(WindowPlacementCapture, DisplayIdIsStableAndDistinguishesScreens) {
  QScreen* s = QGuiApplication::primaryScreen();
  EXPECT_EQ(wp::display_id(s), wp::display_id(s));
  auto list = wp::displays();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0].id, wp::display_id(s));
  EXPECT_FALSE(wp::find_display_by_uuid(list, id_of(0xEE)));
  // The offscreen screen tells neither a serial number nor a name: it cannot be found again.
  if (!wp::display_id(s)) return;
  EXPECT_EQ(wp::find_display_by_uuid(list, *wp::display_id(s)), std::optional<std::size_t>(0));
}

}  // namespace
}  // namespace kova
