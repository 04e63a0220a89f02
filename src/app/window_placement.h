// The main window's placement, kept in kova-window-placement-v1.json in the
// data folder: normal bounds, maximized, and the display it was on. Reading
// never fails loudly (a bad file means the default window); saving never
// blocks quitting. Problems are one line on standard error.
#pragma once

#include <QRect>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/screens.h"
#include "records/layout.h"

class QScreen;
class QWidget;

namespace kova::window_placement {

using WindowPlacement = records::WindowPlacement;
using DisplayId = std::array<std::uint8_t, 16>;

inline constexpr const char* kFileName = "kova-window-placement-v1.json";
inline constexpr std::size_t kMaxBytes = 1024;

// What restoring yields for a new window.
struct RestoredPlacement {
  bool maximized = false;
  QRect bounds;               // screen coordinates, logical pixels
  QScreen* display = nullptr;
};

// A display as placement sees it.
struct Display {
  std::optional<DisplayId> id;  // none when the display tells neither its serial nor its name
  QRectF full;        // the whole display, screen coordinates
  QSizeF work_size;   // the part not covered by panels and docks
  bool primary = false;
};

// Where the record fits onto the displays present now: the index of the display
// to use and the bounds in screen coordinates. None when no display can take it.
struct Fitted {
  std::size_t display = 0;
  records::Bounds bounds;
  bool maximized = false;
};

// The stable 16-byte identifier of a display: its EDID serial number, or its
// connector name when it has none, hashed; none when it tells neither.
std::optional<DisplayId> display_id(const platform::ScreenInfo& screen);
std::optional<DisplayId> display_id(const QScreen* screen);
// The displays in the platform's order.
std::vector<Display> displays();

// The placement of a live window, or none when its bounds are unusable.
std::optional<WindowPlacement> capture(const QWidget* window);
// Writes the file; failures are logged.
void save(const WindowPlacement& placement);
// Reads the file and fits it onto the displays; failures are logged.
std::optional<RestoredPlacement> restore();

// The pieces of restore(), for tests.
std::optional<std::filesystem::path> placement_path();
// The record, none for a missing file, or the message to log.
std::variant<std::monostate, WindowPlacement, std::string> read_file(const std::filesystem::path& path);
std::optional<Fitted> fit(const WindowPlacement& record, const std::vector<Display>& displays);
// The first display, in order, whose identifier is `id`; displays without one are skipped.
std::optional<std::size_t> find_display_by_uuid(const std::vector<Display>& displays,
                                                const DisplayId& id);

}  // namespace kova::window_placement
