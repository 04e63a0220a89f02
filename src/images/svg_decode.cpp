#include <QXmlStreamReader>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <memory>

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
    qsizetype i = at + 4;
    while (i < text.size() && (text[i].isSpace() || text[i] == u'"' || text[i] == u'\'')) ++i;
    if (i >= text.size() || text[i] != u'#') return false;
    from = i;
  }
}

bool css_is_local(QStringView text) {
  return urls_are_local(text) && !text.contains(QLatin1StringView("@import"), Qt::CaseInsensitive);
}

enum class Scan { Clean, Refused, Malformed };

// Stands in for refusing image and resource loads inside the renderer: a document that could
// reach anything outside itself (files, hosts, other documents) is refused as a whole.
Scan prescan(const QByteArray& text) {
  QXmlStreamReader xml(text);
  int style_depth = 0;
  while (!xml.atEnd()) {
    switch (xml.readNext()) {
      case QXmlStreamReader::DTD:
      case QXmlStreamReader::EntityReference:
        return Scan::Refused;
      case QXmlStreamReader::ProcessingInstruction:
        if (xml.processingInstructionTarget().compare(QLatin1StringView("xml-stylesheet"), Qt::CaseInsensitive) == 0)
          return Scan::Refused;
        break;
      case QXmlStreamReader::StartElement: {
        const QStringView name = xml.name();
        if (name == QLatin1StringView("image") || name == QLatin1StringView("feImage")) return Scan::Refused;
        if (xml.namespaceUri() == kXIncludeNs) return Scan::Refused;
        for (const QXmlStreamAttribute& a : xml.attributes()) {
          if (a.namespaceUri() == kXIncludeNs) return Scan::Refused;
          if (a.name() == QLatin1StringView("href") && !a.value().startsWith(u'#')) return Scan::Refused;
          if (!css_is_local(a.value())) return Scan::Refused;
        }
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
  return xml.hasError() ? Scan::Malformed : Scan::Clean;
}

struct HandleDeleter {
  void operator()(RsvgHandle* h) const { g_object_unref(h); }
};
using Handle = std::unique_ptr<RsvgHandle, HandleDeleter>;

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
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &p.width, &p.height)) {
    gboolean has_w = FALSE, has_h = FALSE, has_box = FALSE;
    RsvgLength lw{}, lh{};
    RsvgRectangle box{};
    rsvg_handle_get_intrinsic_dimensions(handle.get(), &has_w, &lw, &has_h, &lh, &has_box, &box);
    if (!has_box) return ImageLoadError::Unsupported;
    p.width = box.width;
    p.height = box.height;
  }
  if (!(p.width > 0) || !(p.height > 0)) return ImageLoadError::Unsupported;
  if (p.width > DecodeLimits::kMaxSide || p.height > DecodeLimits::kMaxSide ||
      p.width * p.height > static_cast<double>(DecodeLimits::kMaxPixels))
    return ImageLoadError::Budget;
  p.handle = std::move(handle);
  return p;
}

uint32_t clamp_u32(double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 4294967295.0)); }

}  // namespace

DecodeResult rasterize_svg(const QByteArray& bytes) {
  auto parsed = parse_svg(bytes);
  if (auto* e = std::get_if<ImageLoadError>(&parsed)) return *e;
  Parsed& p = std::get<Parsed>(parsed);
  const double scale = preview_scale(p.width, p.height, DecodeLimits::kSvgMaxScale);
  const int pw = static_cast<int>(std::max(1.0, std::floor(p.width * scale)));
  const int ph = static_cast<int>(std::max(1.0, std::floor(p.height * scale)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return ImageLoadError::Budget;
  }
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
    QImage straight = image.convertToFormat(QImage::Format_ARGB32);
    DecodedImage d;
    d.width = clamp_u32(std::ceil(p.width));
    d.height = clamp_u32(std::ceil(p.height));
    d.bytes = 4ull * static_cast<uint64_t>(pw) * static_cast<uint64_t>(ph);
    d.image = std::move(straight);
    result = std::move(d);
  }
  cairo_surface_destroy(surface);
  return result;
}

std::optional<std::string> check_svg(const QByteArray& bytes) {
  auto parsed = parse_svg(bytes);
  if (auto* e = std::get_if<ImageLoadError>(&parsed)) return std::string(image_load_error_text(*e));
  return std::nullopt;
}

}  // namespace kova::images
