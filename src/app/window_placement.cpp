/*
 * Saves where a window stood and works out where to put it on the next start. On the way out,
 * capture turns a live window into a record relative to its screen's corner, and save writes it as
 * JSON. On the way in, restore runs read_file, which checks size and values, then fit, which
 * matches the record to a present display by hashed identifier and limits the bounds to that
 * display, and rounds the result to whole pixels. Functions that find nothing usable return none,
 * and failures of the file itself are logged to standard error.
 */
#include "app/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "app/atomic_file.h"
#include "platform/files.h"
#include "platform/screens.h"
#include "platform/sys_error.h"
#include "records/digest.h"
#include "app/settings.h"

namespace kova::window_placement {

namespace fs = std::filesystem;

namespace {

void log_line(const std::string& line) {
  std::string out = line + "\n";
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

bool finite(float v) { return std::isfinite(v); }

// Checked both before a record is made and after one is read, so fit is not handed NaN, infinite
// or empty bounds by restore. A negative origin is fine: a window may hang over its screen's edge.
bool usable(const records::Bounds& b) {
  return finite(b.origin.x) && finite(b.origin.y) && finite(b.size.width) &&
         finite(b.size.height) && b.size.width > 0 && b.size.height > 0;
}

}  // namespace

std::optional<fs::path> placement_path() {
  auto config = settings::config_path();
  if (!config) return std::nullopt;
  return config->parent_path() / kFileName;
}

std::optional<DisplayId> display_id(const platform::ScreenInfo& screen) {
  // The monitor's own serial number follows it from one connector to another; without one the
  // connector's name is what stays the same across starts.
  const std::string& text = !screen.serial.empty() ? screen.serial : screen.name;
  if (text.empty()) return std::nullopt;
  // The prefix keeps a serial "A1" and a connector named "A1" from hashing to the same identifier.
  // Changing either prefix makes saved records miss their display.
  const auto digest = records::sha256(screen.serial.empty() ? "name:" + text : "serial:" + text);
  DisplayId id{};
  // The identifier is the first 16 bytes of the 32-byte digest.
  std::copy_n(digest.begin(), id.size(), id.begin());
  return id;
}

std::optional<DisplayId> display_id(const QScreen* screen) { return display_id(platform::screen_info(screen)); }

std::vector<Display> displays() {
  std::vector<Display> out;
  for (const platform::ScreenInfo& s : platform::screens()) {
    out.push_back(Display{display_id(s), QRectF(s.x, s.y, s.width, s.height), QSizeF(s.work_width, s.work_height),
                          s.primary});
  }
  return out;
}

std::optional<WindowPlacement> capture(const QWidget* window) {
  if (!window) return std::nullopt;
  Qt::WindowStates state = window->windowState();
  bool full_screen = state.testFlag(Qt::WindowFullScreen);
  // A minimised window that will come back maximized keeps the maximized flag.
  bool maximized = !full_screen && state.testFlag(Qt::WindowMaximized);
  QRect normal = window->geometry();
  // In these states geometry() does not describe the restored window, so the remembered normal
  // geometry is preferred; when Qt has none, the current geometry stands in.
  if (full_screen || maximized || state.testFlag(Qt::WindowMinimized)) {
    QRect remembered = window->normalGeometry();
    if (remembered.isValid()) normal = remembered;
  }
  WindowPlacement p;
  p.bounds = {{static_cast<float>(normal.x()), static_cast<float>(normal.y())},
              {static_cast<float>(normal.width()), static_cast<float>(normal.height())}};
  p.maximized = maximized;
  if (!usable(p.bounds)) return std::nullopt;
  if (const QScreen* screen = window->screen()) {
    p.display = display_id(screen);
    // Stored relative to the screen: a window at x 2020 on a screen that begins at 1920 is saved
    // as 100, so it keeps its place when the display is later arranged elsewhere. fit adds the
    // corner back.
    QPoint origin = screen->geometry().topLeft();
    p.bounds.origin.x -= static_cast<float>(origin.x());
    p.bounds.origin.y -= static_cast<float>(origin.y());
  }
  return p;
}

void save(const WindowPlacement& placement) {
  auto path = placement_path();
  if (!path) return;
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) {
    log_line("保存主窗口位置失败：" + platform::SysError::from_errno(ec.value()).message);
    return;
  }
  std::string bytes = records::to_json(placement);
  if (Outcome written = atomic_file::write_atomically(*path, bytes); !written) {
    log_line("保存主窗口位置失败：" + written.message());
  }
}

std::variant<std::monostate, WindowPlacement, std::string> read_file(const fs::path& path) {
  auto file = platform::open_file(path, O_RDONLY);
  if (!file) {
    // A missing file is the normal first start, so it is kept apart from the errors that restore
    // logs.
    if (file.error().code == ENOENT) return std::monostate{};
    return file.error().message;
  }
  // One byte more than the limit tells an oversized file from one of exactly kMaxBytes without
  // reading it whole.
  auto bytes = platform::read_up_to(file->get(), kMaxBytes + 1);
  if (!bytes) return bytes.error().message;
  if (bytes->size() > kMaxBytes) return std::string("记录超过 1 KiB");
  auto record = records::from_json<WindowPlacement>(*bytes);
  if (!record) return record.message();
  if (!usable(record->bounds)) return std::string("窗口坐标或尺寸无效");
  return std::move(record).value();
}

std::optional<std::size_t> find_display_by_uuid(const std::vector<Display>& list, const DisplayId& id) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].id && *list[i].id == id) return i;
  }
  return std::nullopt;
}

std::optional<Fitted> fit(const WindowPlacement& record, const std::vector<Display>& list) {
  if (list.empty()) return std::nullopt;
  std::optional<std::size_t> chosen;
  if (record.display) chosen = find_display_by_uuid(list, *record.display);
  // The saved origin means something only on the display it came from; on a substitute the window
  // is centred instead.
  bool centre = !chosen;
  if (!chosen) {
    // The first display serves when none is marked primary.
    chosen = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i].primary) {
        chosen = i;
        break;
      }
    }
  }
  const Display& d = list[*chosen];
  double ax = d.full.x(), ay = d.full.y();
  double aw = d.work_size.width(), ah = d.work_size.height();
  if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(aw) || !std::isfinite(ah) ||
      aw <= 0 || ah <= 0) {
    return std::nullopt;
  }
  double w = std::min<double>(record.bounds.size.width, aw);
  double h = std::min<double>(record.bounds.size.height, ah);
  double x, y;
  if (centre) {
    x = ax + aw * 0.5 - w * 0.5;
    y = ay + ah * 0.5 - h * 0.5;
  } else {
    // The size was cut to the area first, so the upper limit is never below the lower one, as
    // std::clamp requires. With an area from 0 to 1920 and a window 800 wide, a saved x of 1500
    // becomes 1120.
    x = std::clamp(ax + record.bounds.origin.x, ax, ax + aw - w);
    y = std::clamp(ay + record.bounds.origin.y, ay, ay + ah - h);
  }
  Fitted out;
  out.display = *chosen;
  out.bounds = {{static_cast<float>(x), static_cast<float>(y)},
                {static_cast<float>(w), static_cast<float>(h)}};
  out.maximized = record.maximized;
  return out;
}

std::optional<RestoredPlacement> restore() {
  auto path = placement_path();
  if (!path) return std::nullopt;
  auto read = read_file(*path);
  if (auto* message = std::get_if<std::string>(&read)) {
    log_line("读取主窗口位置失败：" + *message);
    return std::nullopt;
  }
  auto* record = std::get_if<WindowPlacement>(&read);
  if (!record) return std::nullopt;
  auto fitted = fit(*record, displays());
  if (!fitted) return std::nullopt;
  const auto& b = fitted->bounds;
  RestoredPlacement out;
  out.maximized = fitted->maximized;
  out.bounds = QRect(static_cast<int>(std::lround(b.origin.x)), static_cast<int>(std::lround(b.origin.y)),
                     static_cast<int>(std::lround(b.size.width)), static_cast<int>(std::lround(b.size.height)));
  // The index was found in the list from displays(), so this needs platform::screens() and
  // QGuiApplication::screens() to agree in order. An index out of range gives a null display.
  out.display = QGuiApplication::screens().value(static_cast<int>(fitted->display));
  return out;
}

}  // namespace kova::window_placement
