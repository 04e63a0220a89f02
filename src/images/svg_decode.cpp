/*
 * Turns SVG bytes into a preview bitmap, or into the reason there is none. Both entry points go
 * through parse_svg, which checks the input size, strips the lead, scans the XML and then hands
 * the text to librsvg, so the check and the drawing refuse a document at that stage for the same
 * reasons. Rasterizing then scales the parsed size, draws through cairo and returns a
 * straight-alpha copy. The font configuration is built once and shared, while a thread that draws
 * installs its own font map over it.
 */
#include <QXmlStreamReader>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <librsvg/rsvg.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <string>

#include "app/font_database.h"
#include "assets/embedded_files.h"
#include "images/image_decode.h"
#include "images/svg_lead.h"

namespace kova::images {

namespace {

constexpr QLatin1StringView kXIncludeNs("http://www.w3.org/2001/XInclude");

// Every url(...) in CSS text must point inside the document.
bool urls_are_local(QStringView text) {
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = text.indexOf(QLatin1StringView("url("), from, Qt::CaseInsensitive);
    if (at < 0) return true;
    // Skips blanks and an opening quote: url( "#a") stops at the # and passes, url(a.png) stops at
    // the a and fails, and a url( that ends the text fails too.
    qsizetype i = at + 4;
    while (i < text.size() && (text[i].isSpace() || text[i] == u'"' || text[i] == u'\'')) ++i;
    if (i >= text.size() || text[i] != u'#') return false;
    // The # lies past this url(, so the search moves forward on each turn and ends.
    from = i;
  }
}

bool css_is_local(QStringView text) {
  return urls_are_local(text) && !text.contains(QLatin1StringView("@import"), Qt::CaseInsensitive);
}

// The font configuration SVG text is drawn with: generic names first become the families the
// program names for them, then the program's aliases map those to installed families, as
// everywhere else in the program.
FcConfig* svg_font_config() {
  // The static initializer runs once even when several threads arrive together. A failure is kept
  // as null and not tried again.
  static FcConfig* config = [] {
    std::string generics = "<?xml version=\"1.0\"?><fontconfig>";
    for (const auto& g : fonts::SystemFontDatabase::generic_families()) {
      generics += "<match target=\"pattern\"><test qual=\"any\" name=\"family\"><string>" + std::string(g.generic) +
                  "</string></test><edit name=\"family\" mode=\"assign\" binding=\"same\"><string>" +
                  std::string(g.family) + "</string></edit></match>";
    }
    generics += "</fontconfig>";
    const std::string aliases(assets::font_aliases_conf());
    FcConfig* c = FcConfigCreate();
    // Rules apply in the order they are loaded, so generics come first, the system configuration
    // next and the aliases last. The chain stops at the first step that fails.
    const bool ok = c && FcConfigParseAndLoadFromMemory(c, reinterpret_cast<const FcChar8*>(generics.c_str()), FcTrue) &&
                    FcConfigParseAndLoad(c, nullptr, FcTrue) &&
                    FcConfigParseAndLoadFromMemory(c, reinterpret_cast<const FcChar8*>(aliases.c_str()), FcTrue) &&
                    FcConfigBuildFonts(c);
    if (!ok && c) {
      FcConfigDestroy(c);
      c = nullptr;
    }
    // An interval of 0 turns off fontconfig's periodic check for changed files.
    if (c) FcConfigSetRescanInterval(c, 0);
    return c;
  }();
  return config;
}

// librsvg lays text out with the calling thread's default font map; each decoding thread
// gets one over the SVG font configuration.
void use_svg_fonts_on_this_thread() {
  thread_local bool installed = false;
  if (installed) return;
  // Set before the work, so a thread on which a step below fails keeps its default map and does
  // not retry for each image.
  installed = true;
  FcConfig* config = svg_font_config();
  if (!config) return;
  // The FreeType kind is asked for by name because the cast and the call below need a map backed
  // by fontconfig.
  PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  if (!map) return;
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
  pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(map));
  // Pango holds its own reference to the default map, so ours is dropped.
  g_object_unref(map);
}

// The caller maps both Refused and Malformed to Unsupported.
enum class Scan { Clean, Refused, Malformed };

// Stands in for refusing image and resource loads inside the renderer: a document that could
// reach anything outside itself (files, hosts, other documents) is refused as a whole.
Scan prescan(const QByteArray& text) {
  QXmlStreamReader xml(text);
  int style_depth = 0;
  while (!xml.atEnd()) {
    switch (xml.readNext()) {
      // A doctype alone is enough to refuse the document, whatever it declares.
      case QXmlStreamReader::DTD:
      case QXmlStreamReader::EntityReference:
        return Scan::Refused;
      case QXmlStreamReader::ProcessingInstruction:
        if (xml.processingInstructionTarget().compare(QLatin1StringView("xml-stylesheet"), Qt::CaseInsensitive) == 0)
          return Scan::Refused;
        break;
      case QXmlStreamReader::StartElement: {
        const QStringView name = xml.name();
        // The local name is compared, so a prefix makes no difference, and the element is refused
        // even when its data is inline.
        if (name == QLatin1StringView("image") || name == QLatin1StringView("feImage")) return Scan::Refused;
        if (xml.namespaceUri() == kXIncludeNs) return Scan::Refused;
        for (const QXmlStreamAttribute& a : xml.attributes()) {
          if (a.namespaceUri() == kXIncludeNs) return Scan::Refused;
          // Covers href and xlink:href alike, on links as well: an a element that points to a web
          // page refuses the whole document, and so does an empty href.
          if (a.name() == QLatin1StringView("href") && !a.value().startsWith(u'#')) return Scan::Refused;
          // Presentation attributes such as fill can hold url(...) just as style does, so no
          // attribute is exempt.
          if (!css_is_local(a.value())) return Scan::Refused;
        }
        // Counts open elements from the outermost style element down, so text after a nested child
        // still counts as CSS: the depth goes 1, 2, 1, 0.
        if (style_depth > 0 || name == QLatin1StringView("style")) ++style_depth;
        break;
      }
      case QXmlStreamReader::EndElement:
        if (style_depth > 0) --style_depth;
        break;
      case QXmlStreamReader::Characters:
        if (style_depth > 0 && !css_is_local(xml.text())) return Scan::Refused;
        break;
      default:
        break;
    }
  }
  // The loop also ends on a parse error, so the two endings are told apart here.
  return xml.hasError() ? Scan::Malformed : Scan::Clean;
}

struct HandleDeleter {
  void operator()(RsvgHandle* h) const { g_object_unref(h); }
};
using Handle = std::unique_ptr<RsvgHandle, HandleDeleter>;

// Size in pixels; once parse_svg returns it, both sides are above zero and within the decode
// limits.
struct Parsed {
  Handle handle;
  double width = 0;
  double height = 0;
};

std::variant<Parsed, ImageLoadError> parse_svg(const QByteArray& bytes) {
  if (bytes.size() > DecodeLimits::kSvgInputBytes) return ImageLoadError::Budget;
  const QByteArray text = strip_svg_lead(bytes);
  if (prescan(text) != Scan::Clean) return ImageLoadError::Unsupported;
  GError* error = nullptr;
  // No base file: relative references have nothing to resolve against.
  Handle handle(rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.constData()),
                                          static_cast<gsize>(text.size()), &error));
  if (!handle) {
    if (error) g_error_free(error);
    return ImageLoadError::Unsupported;
  }
  Parsed p;
  // Fails when the size has no pixel value, as with percentages. The viewBox then stands in:
  // width="100%" with viewBox="0 0 200 100" gives 200 by 100.
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &p.width, &p.height)) {
    gboolean has_w = FALSE, has_h = FALSE, has_box = FALSE;
    RsvgLength lw{}, lh{};
    RsvgRectangle box{};
    rsvg_handle_get_intrinsic_dimensions(handle.get(), &has_w, &lw, &has_h, &lh, &has_box, &box);
    if (!has_box) return ImageLoadError::Unsupported;
    p.width = box.width;
    p.height = box.height;
  }
  // Written as a negation so that NaN is refused too.
  if (!(p.width > 0) || !(p.height > 0)) return ImageLoadError::Unsupported;
  if (p.width > DecodeLimits::kMaxSide || p.height > DecodeLimits::kMaxSide ||
      p.width * p.height > static_cast<double>(DecodeLimits::kMaxPixels))
    return ImageLoadError::Budget;
  p.handle = std::move(handle);
  return p;
}

// Converting a double outside the target's range is undefined, hence the clamp before the cast.
uint32_t clamp_u32(double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 4294967295.0)); }

}  // namespace

DecodeResult rasterize_svg(const QByteArray& bytes) {
  auto parsed = parse_svg(bytes);
  if (auto* e = std::get_if<ImageLoadError>(&parsed)) return *e;
  Parsed& p = std::get<Parsed>(parsed);
  const double scale = preview_scale(p.width, p.height, DecodeLimits::kSvgMaxScale);
  // A side keeps at least one pixel: 0.4 floors to 0 and becomes 1.
  const int pw = static_cast<int>(std::max(1.0, std::floor(p.width * scale)));
  const int ph = static_cast<int>(std::max(1.0, std::floor(p.height * scale)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
  // Cairo reports failure through an error surface, not null, and that surface must be destroyed
  // as well.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return ImageLoadError::Budget;
  }
  // Has to come before the render call, which lays out the text.
  use_svg_fonts_on_this_thread();
  cairo_t* cr = cairo_create(surface);
  const RsvgRectangle viewport{0, 0, p.width * scale, p.height * scale};
  GError* error = nullptr;
  const bool drawn = rsvg_handle_render_document(p.handle.get(), cr, &viewport, &error);
  if (error) g_error_free(error);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  DecodeResult result = ImageLoadError::Unsupported;
  if (drawn) {
    // Cairo's ARGB32 is premultiplied native-endian words, which is what this QImage format reads.
    QImage image(cairo_image_surface_get_data(surface), pw, ph, cairo_image_surface_get_stride(surface),
                 QImage::Format_ARGB32_Premultiplied);
    // The wrapping image borrows the surface's memory. The conversion makes a separate buffer,
    // which must exist before the surface is destroyed below.
    QImage straight = image.convertToFormat(QImage::Format_ARGB32);
    DecodedImage d;
    // The document's own size rounded up, not the bitmap's: 10.2 becomes 11.
    d.width = clamp_u32(std::ceil(p.width));
    d.height = clamp_u32(std::ceil(p.height));
    d.bytes = 4ull * static_cast<uint64_t>(pw) * static_cast<uint64_t>(ph);
    d.image = std::move(straight);
    result = std::move(d);
  }
  cairo_surface_destroy(surface);
  return result;
}

// Nothing is drawn here, so an error that appears only while rendering is not reported.
std::optional<std::string> check_svg(const QByteArray& bytes) {
  auto parsed = parse_svg(bytes);
  if (auto* e = std::get_if<ImageLoadError>(&parsed)) return std::string(image_load_error_text(*e));
  return std::nullopt;
}

}  // namespace kova::images
