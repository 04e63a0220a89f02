// The 88 icons of the interface, named by number (stored tables keep the
// numbers), each an embedded monochrome SVG drawn in the colour the caller gives.
//
//   icon_asset_path(Icon::ChevronDown)                  -> "icons/chevron-down.svg"
//   paint_icon(painter, Icon::Check, rect, accent);     // stroked in `accent`
#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

class QPainter;

namespace kova::components {

enum class Icon : std::uint8_t {
  House = 0,
  AlertTriangle = 1,
  Download = 2,
  Upload = 3,
  Clock3 = 4,
  Lock = 5,
  LockOpen = 6,
  Save = 7,
  Trash2 = 8,
  Smile = 9,
  MessageSquare = 10,
  PanelTopClose = 11,
  TableOfContents = 12,
  ChevronUp = 13,
  AlignHorizontalSpaceAround = 14,
  ScanLine = 15,
  Heading1 = 16,
  Heading2 = 17,
  Heading3 = 18,
  Bold = 19,
  Italic = 20,
  Strikethrough = 21,
  Underline = 22,
  Highlighter = 23,
  CodeXml = 24,
  Link = 25,
  Quote = 26,
  List = 27,
  ListOrdered = 28,
  SquareCheck = 29,
  Braces = 30,
  Table2 = 31,
  Sigma = 32,
  Minus = 33,
  Search = 34,
  BookOpenText = 35,
  Columns2 = 36,
  ListTree = 37,
  Sun = 38,
  Moon = 39,
  FileText = 40,
  FilePlus = 41,
  Folder = 42,
  FolderOpen = 43,
  FolderPlus = 44,
  ChevronsUp = 45,
  ChevronsUpDown = 46,
  ChevronsDownUp = 47,
  RefreshCw = 48,
  ChevronRight = 49,
  ChevronDown = 50,
  Plus = 51,
  X = 52,
  ArrowUp = 53,
  ArrowDown = 54,
  CaseSensitive = 55,
  Replace = 56,
  ReplaceAll = 57,
  PanelLeft = 58,
  PictureInPicture2 = 59,
  Pin = 60,
  PinOff = 61,
  ArrowDownLeft = 62,
  ZoomIn = 63,
  ZoomOut = 64,
  Copy = 65,
  WrapText = 66,
  Check = 67,
  Pilcrow = 68,
  Superscript = 69,
  Subscript = 70,
  Info = 71,
  SquarePen = 72,
  TextQuote = 73,
  History = 74,
  Settings2 = 75,
  Palette = 76,
  FileImage = 77,
  ChartColumn = 78,
  SlidersHorizontal = 79,
  Keyboard = 80,
  Settings = 81,
  RotateCcw = 82,
  Github = 83,
  CircleDot = 84,
  ExternalLink = 85,
  Star = 86,
  StarFilled = 87
};

inline constexpr std::size_t kIconCount = 88;

// "icons/" + name + ".svg": a static text bounded by the length table.
std::string_view icon_asset_path(Icon icon);
// The numbered icon of an asset path; nothing for a path without a number.
std::optional<Icon> icon_for_path(std::string_view path);
// The icon of a number 0..87; nothing outside.
std::optional<Icon> icon_from_number(unsigned number);

// Paints the icon into `box` (a square of its size), tinted `color`.
void paint_icon(QPainter& painter, Icon icon, const QRectF& box, const QColor& color);
// Paints the icon set's SVG at `path` ("icons/maximize.svg"; also those without a number) into
// `box`, tinted `color`; an unknown path paints nothing.
void paint_icon_path(QPainter& painter, std::string_view path, const QRectF& box, const QColor& color);
// The icon as a pixmap of `size` logical pixels at `device_ratio`.
QPixmap icon_pixmap(Icon icon, int size, const QColor& color, double device_ratio = 1.0);

// Renderers are kept per icon and colour up to this many, least recently used dropped first.
inline constexpr std::size_t kIconRendererCacheLimit = 256;
std::size_t icon_renderer_count();

}  // namespace kova::components
