/*
 * Draws embedded SVG icons in a given colour by writing that colour over `currentColor` before the
 * SVG is parsed. Numbered icons share a cache of parsed renderers, while other paths are parsed
 * for each draw. Alpha stays out of the SVG and is applied as painter opacity. The two tables and
 * the `Icon` values run in parallel, so a path's position is its icon's number. The cache is
 * shared by all callers and takes no lock, so painting is expected to stay on one thread.
 */
#include "components/icons.h"

#include <QByteArray>
#include <QPainter>
#include <QSvgRenderer>

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "assets/embedded_files.h"

namespace kova::components {

namespace {

// The order is the contract: an entry put in the middle shifts the later ones away from their
// `Icon` values and from their lengths in the next table.
constexpr const char* kPaths[kIconCount] = {
    "icons/house.svg",
    "icons/alert-triangle.svg",
    "icons/download.svg",
    "icons/upload.svg",
    "icons/clock-3.svg",
    "icons/lock.svg",
    "icons/lock-open.svg",
    "icons/save.svg",
    "icons/trash-2.svg",
    "icons/smile.svg",
    "icons/message-square.svg",
    "icons/panel-top-close.svg",
    "icons/table-of-contents.svg",
    "icons/chevron-up.svg",
    "icons/align-horizontal-space-around.svg",
    "icons/scan-line.svg",
    "icons/heading-1.svg",
    "icons/heading-2.svg",
    "icons/heading-3.svg",
    "icons/bold.svg",
    "icons/italic.svg",
    "icons/strikethrough.svg",
    "icons/underline.svg",
    "icons/highlighter.svg",
    "icons/code-xml.svg",
    "icons/link.svg",
    "icons/quote.svg",
    "icons/list.svg",
    "icons/list-ordered.svg",
    "icons/square-check.svg",
    "icons/braces.svg",
    "icons/table-2.svg",
    "icons/sigma.svg",
    "icons/minus.svg",
    "icons/search.svg",
    "icons/book-open-text.svg",
    "icons/columns-2.svg",
    "icons/list-tree.svg",
    "icons/sun.svg",
    "icons/moon.svg",
    "icons/file-text.svg",
    "icons/file-plus.svg",
    "icons/folder.svg",
    "icons/folder-open.svg",
    "icons/folder-plus.svg",
    "icons/chevrons-up.svg",
    "icons/chevrons-up-down.svg",
    "icons/chevrons-down-up.svg",
    "icons/refresh-cw.svg",
    "icons/chevron-right.svg",
    "icons/chevron-down.svg",
    "icons/plus.svg",
    "icons/x.svg",
    "icons/arrow-up.svg",
    "icons/arrow-down.svg",
    "icons/case-sensitive.svg",
    "icons/replace.svg",
    "icons/replace-all.svg",
    "icons/panel-left.svg",
    "icons/picture-in-picture-2.svg",
    "icons/pin.svg",
    "icons/pin-off.svg",
    "icons/arrow-down-left.svg",
    "icons/zoom-in.svg",
    "icons/zoom-out.svg",
    "icons/copy.svg",
    "icons/wrap-text.svg",
    "icons/check.svg",
    "icons/pilcrow.svg",
    "icons/superscript.svg",
    "icons/subscript.svg",
    "icons/info.svg",
    "icons/square-pen.svg",
    "icons/text-quote.svg",
    "icons/history.svg",
    "icons/settings-2.svg",
    "icons/palette.svg",
    "icons/file-image.svg",
    "icons/chart-column.svg",
    "icons/sliders-horizontal.svg",
    "icons/keyboard.svg",
    "icons/settings.svg",
    "icons/rotate-ccw.svg",
    "icons/github.svg",
    "icons/circle-dot.svg",
    "icons/external-link.svg",
    "icons/star.svg",
    "icons/star-filled.svg"
};

// The length of the path at the same index, without its terminator: "icons/house.svg" is 15. It
// must change along with the path, or the view is cut short or runs past the string.
constexpr std::uint8_t kLengths[kIconCount] = {15, 24, 18, 16, 17, 14, 19, 14, 17, 15, 24, 25, 27, 20, 39, 19, 19, 19, 19, 14, 16, 23, 19, 21, 18, 14, 15, 14, 22, 22, 16, 17, 15, 15, 16, 24, 19, 19, 13, 14, 19, 19, 16, 21, 21, 21, 26, 26, 20, 23, 22, 14, 11, 18, 20, 24, 17, 21, 20, 30, 13, 17, 25, 17, 18, 14, 19, 15, 17, 21, 19, 14, 20, 20, 17, 20, 17, 20, 22, 28, 18, 18, 20, 16, 20, 23, 14, 21};

// One renderer per icon and colour (the asset strokes in currentColor), the
// least recently used dropped past the limit: colours animate, and each step
// of a fade would otherwise stay for good.
struct IconRendererCache {
  using Key = std::pair<int, QRgb>;
  std::list<Key> order;  // most recently used first
  // Each entry keeps the position of its own key in `order`, so the map and the list must always
  // hold the same keys.
  std::map<Key, std::pair<std::unique_ptr<QSvgRenderer>, std::list<Key>::iterator>> entries;
};

IconRendererCache& icon_renderers() {
  static IconRendererCache cache;
  return cache;
}

// The cache owns the result. A later miss may evict it, so the pointer is for immediate use and
// must not be kept.
QSvgRenderer* renderer(Icon icon, const QColor& color) {
  auto& cache = icon_renderers();
  const auto key = std::make_pair(static_cast<int>(icon), color.rgb());  // alpha is painted as opacity
  if (auto it = cache.entries.find(key); it != cache.entries.end()) {
    // Splicing moves the list node itself, so the iterator stored in the entry stays valid.
    cache.order.splice(cache.order.begin(), cache.order, it->second.second);
    return it->second.first.get();
  }
  auto svg = assets::EmbeddedFiles::icon_svg(icon_asset_path(icon));
  // A missing asset becomes empty bytes and so an invalid renderer, which is cached like the
  // others; `paint_icon` then draws nothing for it.
  QByteArray bytes = svg ? QByteArray(svg->data(), static_cast<qsizetype>(svg->size())) : QByteArray();
  bytes.replace("currentColor", color.name(QColor::HexRgb).toUtf8());
  // Makes room before the insert, so the new entry cannot be the one dropped. The map entry goes
  // first because its key is read from the list's tail.
  while (cache.entries.size() >= kIconRendererCacheLimit && !cache.order.empty()) {
    cache.entries.erase(cache.order.back());
    cache.order.pop_back();
  }
  cache.order.push_front(key);
  auto& slot = cache.entries[key];
  // `begin()` is the key pushed just above, so the push has to come before this line.
  slot = {std::make_unique<QSvgRenderer>(bytes), cache.order.begin()};
  return slot.first.get();
}

}  // namespace

std::optional<Icon> icon_for_path(std::string_view path) {
  for (std::size_t i = 0; i < kIconCount; ++i)
    if (std::string_view(kPaths[i], kLengths[i]) == path) return static_cast<Icon>(i);
  return std::nullopt;
}

// The index is not checked, so the icon must be a real one; `icon_from_number` is the checked way
// in from a raw number.
std::string_view icon_asset_path(Icon icon) {
  const auto i = static_cast<std::size_t>(icon);
  return std::string_view(kPaths[i], kLengths[i]);
}

std::optional<Icon> icon_from_number(unsigned number) {
  if (number >= kIconCount) return std::nullopt;
  return static_cast<Icon>(number);
}

void paint_icon(QPainter& painter, Icon icon, const QRectF& box, const QColor& color) {
  QSvgRenderer* r = renderer(icon, color);
  if (!r->isValid()) return;
  painter.save();
  // Multiplies with the opacity already set: half-transparent red on a painter at 0.5 is drawn at
  // about 0.25. The save and restore keep this from reaching later drawing.
  painter.setOpacity(painter.opacity() * color.alphaF());
  r->render(&painter, box);
  painter.restore();
}

void paint_icon_path(QPainter& painter, std::string_view path, const QRectF& box, const QColor& color) {
  // Numbered icons take the cached way, so the parsing below is left to the others.
  if (const auto icon = icon_for_path(path)) return paint_icon(painter, *icon, box, color);
  // The few icons without a number are drawn by path, a renderer each while it is used.
  auto svg = assets::EmbeddedFiles::icon_svg(path);
  if (!svg) return;
  QByteArray bytes(svg->data(), static_cast<qsizetype>(svg->size()));
  bytes.replace("currentColor", color.name(QColor::HexRgb).toUtf8());
  QSvgRenderer r(bytes);
  if (!r.isValid()) return;
  painter.save();
  painter.setOpacity(painter.opacity() * color.alphaF());
  r.render(&painter, box);
  painter.restore();
}

std::size_t icon_renderer_count() { return icon_renderers().entries.size(); }

QPixmap icon_pixmap(Icon icon, int size, const QColor& color, double device_ratio) {
  // The pixmap is sized in device pixels but painted in logical ones: size 16 at ratio 1.5 gives
  // 24 by 24 pixels, and the icon's box stays 16 by 16.
  QPixmap pixmap(QSize(size, size) * device_ratio);
  pixmap.setDevicePixelRatio(device_ratio);
  // A new pixmap's content is undefined, so it has to be cleared before the icon is blended onto
  // it.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  paint_icon(p, icon, QRectF(0, 0, size, size), color);
  return pixmap;
}

}  // namespace kova::components
