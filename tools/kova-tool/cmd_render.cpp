// render FILE [--width PX] [--zoom Z] [--dark] [--png OUT] [--window START END]
//   [--comment-draft START END]: the file as
//   one window (or its byte range [START, END), inside the containers open at START),
//   rendered with the installed fonts: its nodes as JSON lines, or the page as a PNG.
//   Local images beside the file are shown; remote ones are not fetched; formulas
//   and diagrams stay pending (no embed store here).

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

#include "document_render/paint.h"
#include "editing/comments.h"
#include "document_render/render.h"
#include "platform/files.h"
#include "themes/theme.h"
#include "tool.h"

namespace {

using Json = nlohmann::ordered_json;
using namespace kova::markdown_render;

// Four plain numbers in braces become a JSON array, [x, y, width, height].
Json box_json(const Box& b) { return {b.x, b.y, b.width, b.height}; }

// Local pictures, each read once for both layout and painting. Only a regular file is
// read: the open never waits (a FIFO or a device is no picture) and follows no link.
class RenderToolImages {
 public:
  // try_emplace puts an empty entry in the map on the first request and fresh reports that. A
  // failed read stays stored as that empty value, so a missing or broken picture is not tried
  // again. Remote sources are turned away before they reach the map.
  std::optional<QImage> get(const kova::ImageSource& source) {
    if (source.is_remote()) return std::nullopt;
    auto [it, fresh] = images_.try_emplace(source.text());
    if (fresh) it->second = read(source.text());
    return it->second;
  }

 private:
  // 256 shifted left by 20 is 268435456 bytes, or 256 MiB. That fits an int, which the size cast
  // in read() relies on; a raised limit must stay below 2 GiB.
  static constexpr size_t kMaxImageBytes = size_t(256) << 20;
  static std::optional<QImage> read(const std::string& path) {
    // One byte more than the limit is requested, so that a file of exactly the limit can be told
    // from a longer one.
    auto bytes = kova::platform::read_regular(path, kMaxImageBytes + 1);
    if (!bytes || bytes->size() > kMaxImageBytes) return std::nullopt;
    // No format is given, so Qt works it out from the bytes and not from the file name. Data it
    // can't decode gives a null image, which counts as no picture.
    QImage image = QImage::fromData(reinterpret_cast<const uchar*>(bytes->data()), static_cast<int>(bytes->size()));
    if (image.isNull()) return std::nullopt;
    return image;
  }
  std::map<std::string, std::optional<QImage>> images_;
};

// Declared ahead because node_json and tree_json call each other: a scroll node holds a whole
// tree.
Json tree_json(const RenderTree& tree);

// The visitor is compiled once for each node type, and if constexpr keeps just the branch that
// fits, so a branch may use fields that other types lack. The ordered JSON type keeps keys in the
// order they are set, which puts "kind" first. A node type with no branch still prints, as "Other"
// with nothing else.
Json node_json(const RenderNode& node) {
  return std::visit(
      [](const auto& n) -> Json {
        using T = std::decay_t<decltype(n)>;
        Json j;
        if constexpr (std::is_same_v<T, TextBox>) {
          j["kind"] = "TextBox";
          j["at"] = {n.x, n.y};
          j["size"] = {n.width(), n.height()};
          // A text box may have no layout; it then prints empty text and zero lines.
          j["text"] = n.layout ? n.layout->text : "";
          j["lines"] = n.layout ? n.layout->lines.size() : 0;
          // Starting from an explicit array makes a box without spans print [] and not null.
          Json spans = Json::array();
          for (const OffsetSpan& s : n.spans)
            spans.push_back({s.text_start, s.text_end, s.source_start, s.source_end, s.verbatim});
          j["spans"] = spans;
        } else if constexpr (std::is_same_v<T, StyledRect>) {
          j["kind"] = "StyledRect";
          j["box"] = box_json(n.box);
          j["radius"] = n.radius;
          j["border"] = {n.border.kind, n.border.payload};
          j["fill"] = {n.fill.kind, n.fill.payload};
        } else if constexpr (std::is_same_v<T, Region>) {
          j["kind"] = "Region";
          j["name"] = n.name;
          j["box"] = box_json(n.box);
          j["range"] = {n.range_start, n.range_end};
        } else if constexpr (std::is_same_v<T, TableCell>) {
          j["kind"] = "TableCell";
          j["box"] = box_json(n.box);
          j["table"] = n.table;
          j["cell"] = {n.row, n.column, n.row_span, n.column_span};
          j["range"] = {n.range_start, n.range_end};
        } else if constexpr (std::is_same_v<T, ImageBox>) {
          j["kind"] = "ImageBox";
          j["box"] = box_json(n.box);
          j["range"] = {n.range_start, n.range_end};
          // A picture without a source prints null here, so the key is present either way.
          j["source"] = n.source ? Json(n.source->text()) : Json();
        } else if constexpr (std::is_same_v<T, LinkArea>) {
          j["kind"] = "LinkArea";
          j["box"] = box_json(n.box);
          j["offset"] = n.offset;
          j["target"] = n.target;
        } else if constexpr (std::is_same_v<T, CalloutIcon>) {
          j["kind"] = "CalloutIcon";
          j["icon"] = n.icon;
          j["at"] = {n.x, n.y, n.size};
          j["title_extent"] = n.title_extent;
          j["offset"] = n.offset;
        } else if constexpr (std::is_same_v<T, TaskCheckbox>) {
          j["kind"] = "TaskCheckbox";
          j["checked"] = n.checked;
          j["at"] = {n.x, n.y, n.size};
          j["offset"] = n.offset;
        } else if constexpr (std::is_same_v<T, EmbedBox>) {
          j["kind"] = "EmbedBox";
          j["box"] = box_json(n.box);
          j["key"] = n.render_key;
          j["offset"] = n.offset;
          // Written only when true; a reader must take a missing key as false.
          if (n.caret_only) j["caret_only"] = true;
        } else if constexpr (std::is_same_v<T, HorizontalScroll>) {
          j["kind"] = "HorizontalScroll";
          j["box"] = box_json(n.box);
          j["content_width"] = n.content_width;
          j["range"] = {n.range_start, n.range_end};
          // The nested tree goes inside this node's own line, with the same shape as tree_json
          // gives anywhere else.
          if (n.content) j["content"] = tree_json(*n.content);
        } else if constexpr (std::is_same_v<T, ScrollArea>) {
          j["kind"] = "ScrollArea";
          j["box"] = box_json(n.box);
          j["range"] = {n.range_start, n.range_end};
          // Without content the four keys below are left out altogether.
          if (n.content) {
            j["gutter_width"] = n.content->gutter_width;
            j["content_width"] = n.content->content_width;
            j["body"] = tree_json(n.content->body);
            j["gutter"] = tree_json(n.content->gutter);
          }
        } else if constexpr (std::is_same_v<T, CodeButton>) {
          j["kind"] = "CodeButton";
          j["box"] = box_json(n.box);
          j["fold_state"] = n.fold_state;
          j["wrap"] = n.wrap;
          j["offset"] = n.offset;
        } else if constexpr (std::is_same_v<T, LanguageLabel>) {
          j["kind"] = "LanguageLabel";
          j["box"] = box_json(n.box);
          j["offset"] = n.offset;
        } else if constexpr (std::is_same_v<T, FoldToggle>) {
          j["kind"] = "FoldToggle";
          j["state"] = n.state;
          j["at"] = {n.x, n.y, n.size};
          j["key"] = n.key;
        } else {
          j["kind"] = "Other";
        }
        return j;
      },
      node);
}

Json tree_json(const RenderTree& tree) {
  Json nodes = Json::array();
  for (const RenderNode& n : tree.nodes) nodes.push_back(node_json(n));
  return {{"height", tree.height}, {"nodes", nodes}};
}

// Arguments are checked first, then the window is parsed and laid out, and the finished tree is
// either printed or painted. Status 2 stands for bad arguments, 1 for a file that can't be read or
// written.
int run_render(const std::vector<std::string>& args) {
  std::string file, png;
  float width = 720, zoom = 1;
  bool dark = false;
  std::optional<std::pair<uint64_t, uint64_t>> range, draft;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the argument after the option and moves i onto it, so the loop doesn't see it again.
    // With none left it gives an empty string, on which stof and stoull throw; the catch below
    // turns that into status 2.
    auto value = [&]() -> std::string { return i + 1 < args.size() ? args[++i] : std::string(); };
    try {
      if (a == "--width") width = std::stof(value());
      else if (a == "--zoom") zoom = std::stof(value());
      else if (a == "--dark") dark = true;
      else if (a == "--png") png = value();
      else if (a == "--window") {
        // START is read in a statement of its own because each value() call moves i. Two calls
        // inside one expression could run in either order and swap the numbers.
        const uint64_t from = std::stoull(value());
        range = std::pair{from, static_cast<uint64_t>(std::stoull(value()))};
      }
      else if (a == "--comment-draft") {
        const uint64_t from = std::stoull(value());
        draft = std::pair{from, static_cast<uint64_t>(std::stoull(value()))};
      }
      else if (file.empty() && a.rfind("--", 0) != 0) file = a;
      else return 2;
    } catch (...) {
      return 2;
    }
  }
  // The tests are written as negated ranges so that NaN, which stof accepts as text, fails them
  // too.
  if (file.empty() || !(width > 0) || !(zoom >= 0.6f && zoom <= 2.0f)) return 2;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "render: cannot read " << file << "\n";
    return 1;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  // Qt reads this variable while the application object is being built, so it must be set before
  // that. The offscreen platform needs no display; a value the caller has already set is kept.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // QGuiApplication keeps references to argc and argv, so they are locals declared before it and
  // outlive it.
  int argc = 1;
  char name[] = "kova-tool";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);

  const std::string document = buffer.str();
  // True at the end of the document and at each byte that doesn't continue a UTF-8 character;
  // continuation bytes have the top bits 10. In "é", stored as C3 A9, offsets 0 and 2 pass, while
  // offset 1 fails because A9 & C0 is 80. Offsets past the end fail without touching the text.
  auto boundary = [&](uint64_t at) {
    return at == document.size() ||
           (at < document.size() && (static_cast<unsigned char>(document[at]) & 0xC0) != 0x80);
  };
  // Order and length are settled here, so the later to - from can't wrap below zero and substr
  // never starts past the end.
  if (range && (range->first > range->second || range->second > document.size() || !boundary(range->first) ||
                !boundary(range->second))) {
    std::cerr << "render: START and END must be character boundaries with START <= END <= " << document.size()
              << "\n";
    return 2;
  }
  // Without --window the range is the whole document, and the lead passed to the parser is empty.
  // The identity carries offsets into the document, while the text beside it is only the slice.
  const auto [from, to] = range.value_or(std::pair<uint64_t, uint64_t>{0, document.size()});
  kova::WindowIdentity identity;
  identity.window_start = from;
  identity.window_end = to;
  auto text = std::make_shared<const std::string>(document.substr(from, to - from));
  // The document in front of the window is its lead, for the containers open at its start.
  const kova::parse::ParsedWindow window = kova::parse::parse_window(identity, text, kova::ParseContext{},
                                                                     std::string_view(document).substr(0, from));

  RenderOptions options;
  options.zoom = zoom;
  options.width = width;
  // The path is made absolute first: the parent of a bare name such as notes.md would otherwise be
  // an empty string.
  options.document_folder = std::filesystem::absolute(std::filesystem::path(file)).parent_path().string();
  options.empty_comment_text = "空注释";
  // A draft range that is out of order or runs past the end is skipped and the render goes on,
  // whereas a bad --window ends the run.
  if (draft && draft->first <= draft->second && draft->second <= document.size()) {
    // The comment at [START, END) as while its editor is open: the collapsed box.
    options.comment_draft_start = draft->first;
    options.comment_draft_end = draft->second;
    const std::string source = document.substr(draft->first, draft->second - draft->first);
    // The slice is tried as a comment block first, then as a span at its start. If neither parser
    // takes it, the raw source is shown.
    if (auto c = kova::comments::parse_comment_block(source)) options.comment_draft_text = *c;
    else if (auto s = kova::comments::parse_span_atom(source, 0)) options.comment_draft_text = s->text;
    else options.comment_draft_text = source;
  }
  // Shared by the size lookup and the painter below. Both lambdas hold a reference to it, so it
  // must live until the picture is painted.
  RenderToolImages images;
  options.image_lookup = [&images](const kova::ImageSource& s) -> std::optional<ImageSize> {
    const std::optional<QImage> image = images.get(s);
    // A picture without any area is reported as missing, so layout never gets a zero width or
    // height.
    if (!image || image->size().isEmpty()) return std::nullopt;
    return ImageSize{static_cast<float>(image->width()), static_cast<float>(image->height())};
  };
  kova::layout::HbTextSystem text_system;
  RenderWindow surface{text_system, width, 800};
  // The options keep a plain pointer to the cell, and the cell is built on a pointer to this
  // cache, so both must outlive the render_window call.
  kova::layout::ParagraphLayoutCache cache;
  LayoutCacheCell cell(&cache);
  options.layout_cache = &cell;
  const RenderTree tree = kova::markdown_render::render_window(window, {}, {}, width, options, surface);
  // Each top-level node gets its own line, and a last line holds just the height, so the output
  // can be read line by line.
  if (png.empty()) {
    for (const RenderNode& n : tree.nodes) std::cout << node_json(n).dump() << "\n";
    std::cout << Json{{"height", tree.height}}.dump() << "\n";
    return 0;
  }
  const kova::Theme theme = kova::Theme::builtin(dark);
  // The margin grows with the zoom and is added on both sides. At zoom 1 and width 720 the picture
  // is 720 + 2 * 24 = 768 pixels wide. Rounding up keeps a fractional last row or column inside
  // the image.
  const float margin = 24 * zoom;
  QImage image(static_cast<int>(std::ceil(width + 2 * margin)), static_cast<int>(std::ceil(tree.height + 2 * margin)),
               QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, so the background has to cover all of it before anything is
  // drawn.
  image.fill(kova::color::to_qcolor(theme.document_background));
  QPainter painter(&image);
  const kova::paint::Palette palette = kova::paint::Palette::from_theme(theme);
  kova::paint::PaintContext ctx{painter, text_system, palette, {}, {}};
  ctx.theme = &theme;
  // Asks the same cache that layout used, so the painted picture is the one that was measured and
  // no file is read twice.
  ctx.images = [&images](const kova::ImageSource& s) { return images.get(s); };
  kova::paint::paint_window_overlays(ctx, tree, margin, margin, 0, tree.height, std::nullopt, {});
  // Drawing is finished explicitly, because the painter would otherwise stay active on the image
  // while it is saved.
  painter.end();
  if (!image.save(QString::fromStdString(png), "PNG")) {
    std::cerr << "render: cannot write " << png << "\n";
    return 1;
  }
  return 0;
}

const kova::tool::Registration render_reg{"render", "FILE [--width PX] [--zoom Z] [--dark] [--png OUT] [--window START END] [--comment-draft START END]  one window rendered",
                                   run_render};

}  // namespace
