// The node controls of a view: the hit areas on links, the diagram toolbar, the edit and delete
// buttons of named regions (front matter, comments, the table of contents), the callout type
// button with its menu and the details button with its menu. They are planned from the last
// layout and the view's state as plain records, which the view paints as hit boxes; only the two
// menus are widgets, on a floating surface anchored to a point of the view.
//
//   node_controls::Layer layer = node_controls::plan_layer(gate, inputs);
//   for (const auto& c : layer.controls) ...   // "node-link", "block-front-matter-1-0", ...
//   if (layer.details_menu) ...                // "details-menu" with its three options
#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document_render/render_tree.h"
#include "kova_mark/parse.h"

class QWidget;

namespace kova::framework {
class Popover;
}

namespace kova::editor_view::node_controls {

// What the layer's visibility reads of the view.
struct Gate {
  bool read_only = false;  // the window is read-only or shown as source only
  bool active = true;      // the view is the rendered editing surface
  bool nested_editor = false;
  bool draft_open = false;
  bool has_layout = true;  // a layout of the current window
  bool ready = true;       // the view's edit state is normal and ready
  bool composing = false;
  bool dragging = false;
  bool draft_pending = false;  // an object draft being opened or committed
  // Links and footnote references.
  bool shown() const { return !read_only && active && !nested_editor && !draft_open && has_layout; }
  // The diagram toolbar, the region buttons and the two menus.
  bool block_controls() const { return shown() && ready && !composing && !dragging && !draft_pending; }
};

enum class Action : uint8_t {
  FollowLink,         // `target`
  DiagramStrip,       // the toolbar strip: no action of its own
  DiagramFullWindow,  // the code block [start, end)
  RegionEdit,         // the region [start, end)
  RegionDelete,       // the region [start, end); `confirm` for the front matter
  CalloutButton,      // `target_offset` where the caret goes from outside; `open` as drawn
  CalloutType,        // [start, end) is the type text, `replacement` the key
  DetailsButton,
  DetailsOption,      // [start, end) replaced by `replacement`
  LoadRemoteImages,   // a remote picture's notice: download this document's remote pictures
  AlwaysLoadRemoteImages,  // and every document's from now on (the setting)
};

// One control: view coordinates for the layer, coordinates inside the menu for menu items.
struct Control {
  std::string id;
  uint64_t index = 0;
  QRectF rect;
  QString tooltip;
  QString text;      // what it shows ("▾", "⋯", a label)
  std::string icon;  // "icons/….svg", or empty
  float radius = 0;
  float icon_size = 0;
  float font_size = 0;
  float opacity = 1;
  bool armed = false;      // the front matter's delete button after its first click
  bool confirm = false;    // a delete that needs a second click
  bool highlighted = false;  // the open callout button; the callout's own type in its menu
  uint8_t color_role = 0;  // callout accent token (22..26)
  Action action = Action::FollowLink;
  uint64_t start = 0, end = 0;  // window offsets
  uint64_t target_offset = 0;
  bool open = false;
  std::string target;       // a link's target
  std::string replacement;  // an edit's text
  std::string region;       // the region's name
};

struct Menu {
  std::string surface_id;  // "callout-types-open", "details-menu-open"
  std::string menu_id;     // "callout-types", "details-menu"
  QPointF at;              // view coordinates
  float width = 0, padding = 0, radius = 0, font_size = 0;
  uint64_t block = 0;      // the callout's or details block's start
  std::vector<Control> items;
  QRectF box() const;      // the menu's size, items inside
};

struct Layer {
  bool footnotes = false;  // the footnote references' hover areas are drawn
  std::vector<Control> controls;
  std::optional<Menu> callout_menu;
  std::optional<Menu> details_menu;
};

struct Inputs {
  const markdown_render::RenderTree* tree = nullptr;
  const parse::ParsedWindow* parsed = nullptr;
  std::string_view text;
  float ox = 0, oy = 0;  // the layout's origin in the view
  uint64_t caret = 0;    // window offset
  float zoom = 1;
  bool front_matter_armed = false;
  bool menu_open = false;
  std::optional<float> content_width;
};

Layer plan_layer(const Gate& gate, const Inputs& in);

// The fenced code block whose content holds the caret (window offset), by its start.
std::optional<uint64_t> caret_code_block(const parse::ParsedWindow& window, uint64_t caret);

// A scrollable region: content size, the inset taken off the viewport's width (the gutter) and
// the scroll bars' thickness.
struct ScrollMetrics {
  float content_width = 0, content_height = 0, inset = 0, bar = 0;
};
// What a region shown in a viewport of that size leaves visible, with the bars it shows (each the
// bar's thickness or 0), decided in turns: horizontal, vertical, horizontal again, vertical again.
struct RegionView {
  float width = 1, height = 1, horizontal_bar = 0, vertical_bar = 0;
};
RegionView region_view(const ScrollMetrics& m, float viewport_width, float viewport_height);
// The wanted offset clamped to what a region shown in a viewport of that size allows.
std::pair<float, float> clamp_scroll_offset(const ScrollMetrics& m, float viewport_width, float viewport_height,
                                            float x, float y);

// A floating surface with `id` showing `content` from the point `at` of `anchor`, above the
// document in `layer`, kept inside the window; no entrance motion under reduced motion.
framework::Popover* control_surface(const std::string& id, QWidget* anchor, QPointF at, QWidget* content,
                                    uint8_t placement, int layer);

// The five callout types in menu order: key and label (an application key).
struct CalloutType {
  const char* key;
  const char* label;
  const char* icon;
};
extern const CalloutType kCalloutTypes[5];

}  // namespace kova::editor_view::node_controls
