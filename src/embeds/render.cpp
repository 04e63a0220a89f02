/*
 * Turns formula and diagram source into SVG and SVG into a premultiplied bitmap, returning
 * failures as messages to show. A job takes the formula or the diagram path, and both end in the
 * same rasterizer; a formula also carries a baseline ratio across, which becomes pixels once the
 * bitmap's size is known. Diagrams go through a process-wide renderer slot guarded by a mutex and
 * are measured by a HarfBuzz measurer built once from the CJK font files. The slot starts out with
 * a renderer that only returns an error, so a working one must be installed before diagrams can be
 * drawn.
 */
#include "embeds/render.h"

#include <QByteArray>
#include <QPainter>
#include <QSvgRenderer>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <hb-ot.h>
#include <hb.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "app/fonts.h"
#include "app/math_fallback.h"
#include "mathwright/dim/dimension.h"
#include "mathwright/font/math_font.h"
#include "mathwright/layout/walk.h"
#include "mathwright/parser/parse.h"
#include "mathwright/svg/svg.h"
#include "mermaid/measure.h"
#include "themes/resolve.h"

namespace kova::embeds {
namespace mw = kova::mathwright;

namespace {

Message fail(std::string_view text) { return Message{std::string(text)}; }

// A decimal text read back as a float: unreadable counts as 0, "NaN" is not a number.
float read_float(const std::string& text) {
  if (text == "NaN") return std::numeric_limits<float>::quiet_NaN();
  char* end = nullptr;
  const float v = std::strtof(text.c_str(), &end);
  // Text after a leading number is ignored, so "1.5pt" reads as 1.5.
  return end == text.c_str() ? 0.0f : v;
}

// ---- The diagram font ----

// The tables shaping reads; glyph outlines are never read, only advances.
constexpr hb_tag_t kShapingTables[] = {
    HB_TAG('c', 'm', 'a', 'p'), HB_TAG('h', 'e', 'a', 'd'), HB_TAG('h', 'h', 'e', 'a'), HB_TAG('h', 'm', 't', 'x'),
    HB_TAG('m', 'a', 'x', 'p'), HB_TAG('O', 'S', '/', '2'), HB_TAG('G', 'D', 'E', 'F'), HB_TAG('G', 'S', 'U', 'B'),
    HB_TAG('G', 'P', 'O', 'S'), HB_TAG('k', 'e', 'r', 'n'), HB_TAG('m', 'o', 'r', 'x'), HB_TAG('k', 'e', 'r', 'x'),
    HB_TAG('t', 'r', 'a', 'k'), HB_TAG('a', 'n', 'k', 'r')};

// Bold runs are shaped with the bold face when the font set has one; otherwise each glyph
// is widened as FreeType's emboldening widens it, by one 24th of the size.
constexpr float kSyntheticBoldPerGlyph = 1.0f / 24.0f;

// Shapes a text line by line and reports the widest line and the stacked line heights. It owns one
// reference to each face. Each call makes its own font and buffers, so concurrent calls share only
// state that no longer changes.
class HbMeasurer final : public TextMeasurer {
 public:
  // Takes over the caller's face references; bold may be null. A new HarfBuzz font is scaled to
  // the face's units per em, so dividing the extents by that number gives values per em. It must
  // not be 0, which load_face checks.
  HbMeasurer(hb_face_t* face, hb_face_t* bold, const mermaid::FontLimits& limits)
      : regular_(face), bold_(bold), limits_(limits) {
    hb_font_t* font = hb_font_create(face);
    hb_font_extents_t e{};
    hb_font_get_h_extents(font, &e);
    hb_font_destroy(font);
    const float upem = static_cast<float>(hb_face_get_upem(face));
    ascent_ = static_cast<float>(e.ascender) / upem;
    // HarfBuzz reports the descender as negative below the baseline; the sign is flipped to give a
    // positive depth.
    descent_ = static_cast<float>(-e.descender) / upem;
    line_ = static_cast<float>(e.ascender - e.descender + e.line_gap) / upem;
  }
  ~HbMeasurer() override {
    hb_face_destroy(regular_);
    if (bold_) hb_face_destroy(bold_);
  }

  Size measure(std::string_view text, float font_size, bool bold) const override {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // Refused before any shaping, so an oversized text costs next to nothing.
    if (!size_allowed(font_size) || text.size() > limits_.max_text_bytes) return Size{nan, nan};
    hb_face_t* face = bold && bold_ ? bold_ : regular_;
    const bool synthetic = bold && !bold_;
    // The bold face may have other units per em than the regular one, so the advances are scaled
    // by the value of the face in use.
    const float upem = static_cast<float>(hb_face_get_upem(face));
    hb_font_t* font = hb_font_create(face);
    float widest = 0;
    size_t lines = 0;
    uint64_t glyphs = 0;
    size_t start = 0;
    // The test is <= so that an empty text, or the end after a trailing newline, still counts as a
    // line: "" gives one line and "a\n" two.
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      hb_buffer_t* buffer = hb_buffer_create();
      hb_buffer_add_utf8(buffer, text.data() + start, static_cast<int>(end - start), 0, -1);
      hb_buffer_guess_segment_properties(buffer);
      hb_shape(font, buffer, nullptr, 0);
      unsigned count = 0;
      const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
      int64_t advance = 0;
      unsigned advancing = 0;
      for (unsigned i = 0; i < count; ++i) {
        advance += pos[i].x_advance;
        // Glyphs without an advance, such as combining marks, are not counted, so synthetic bold
        // does not widen them.
        if (pos[i].x_advance != 0) ++advancing;
      }
      hb_buffer_destroy(buffer);
      glyphs += count;
      // An advance of 1500 in a face of 1000 units per em gives 24 at size 16.
      float width = static_cast<float>(advance) / upem * font_size;
      // Ten advancing glyphs at size 24 gain 10 × 24 / 24 = 10 in width.
      if (synthetic) width += static_cast<float>(advancing) * kSyntheticBoldPerGlyph * font_size;
      widest = std::max(widest, width);
      ++lines;
      start = end + 1;
    }
    hb_font_destroy(font);
    // The glyph limit covers the whole text, not one line, and can only be tested once shaping has
    // produced the count.
    if (glyphs > limits_.max_glyphs_per_text) return Size{nan, nan};
    return Size{widest, line_ * font_size * static_cast<float>(lines)};
  }

  Extents extents(float font_size) const override {
    if (!size_allowed(font_size)) return Extents{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
    return Extents{ascent_ * font_size, descent_ * font_size};
  }

  bool has_bold_face() const override { return bold_ != nullptr; }

 private:
  // A not-a-number size fails the first comparison and is refused along with zero and negative
  // ones.
  bool size_allowed(float size) const { return size > 0 && size <= static_cast<float>(limits_.max_font_size); }

  // Immutable, shared by the per-call fonts; the regular face's extents serve both weights.
  hb_face_t* regular_;
  hb_face_t* bold_;  // none: synthetic emboldening
  mermaid::FontLimits limits_;
  float ascent_ = 0, descent_ = 0, line_ = 0;  // per em
};

// Why the face breaks a limit, or empty.
std::string face_over_limits(hb_blob_t* blob, hb_face_t* face, const mermaid::FontLimits& limits) {
  // The plain counts are tested first, so a face that breaks one is turned away before its tables
  // are measured and its character map is walked.
  if (hb_face_count(blob) > limits.max_faces_in_collection) return "too many faces in the collection";
  if (hb_face_get_glyph_count(face) > limits.max_glyphs_per_face) return "too many glyphs";
  if (hb_face_get_table_tags(face, 0, nullptr, nullptr) > limits.max_tables_per_face) return "too many tables";
  // The sum starts at the whole file's length and adds the shaping tables on top: a 10 MB file
  // with 4 MB of such tables counts as 14 MB. An absent table comes back as an empty blob and adds
  // 0.
  uint64_t read = hb_blob_get_length(blob);
  for (hb_tag_t tag : kShapingTables) {
    hb_blob_t* table = hb_face_reference_table(face, tag);
    const uint64_t length = hb_blob_get_length(table);
    hb_blob_destroy(table);
    if (length > limits.max_table_bytes) return "a table over the size limit";
    read += length;
  }
  if (read > limits.max_total_bytes_read) return "too many bytes to read";
  hb_set_t* unicodes = hb_set_create();
  hb_face_collect_unicodes(face, unicodes);
  uint64_t ranges = 0;
  // Starting from HB_SET_VALUE_INVALID makes the first call return the first range. A run of
  // consecutive code points counts once, so a map with just A–Z and a–z has two ranges.
  for (hb_codepoint_t first = HB_SET_VALUE_INVALID, last = HB_SET_VALUE_INVALID;
       hb_set_next_range(unicodes, &first, &last);)
    ++ranges;
  hb_set_destroy(unicodes);
  if (ranges > limits.max_cmap_ranges) return "too many character map ranges";
  return {};
}

std::unique_ptr<TextMeasurer> load_mermaid_fonts() {
  std::string error;
  auto fonts = load_font_measurer(cjk_font_path(), mermaid::FontLimits{}, error, cjk_bold_font_path());
  if (!fonts) std::fprintf(stderr, "Mermaid 字体加载失败，改用估算测量：%s\n", error.c_str());
  return fonts;
}

// ---- SVG size ----

// A length attribute in CSS pixels (96 per inch); not a number when absent or relative.
double css_length(QStringView text) {
  QString t = text.trimmed().toString();
  static const std::pair<const char*, double> units[] = {{"px", 1},      {"pt", 96.0 / 72}, {"pc", 16},
                                                          {"in", 96},    {"cm", 96 / 2.54}, {"mm", 96 / 25.4}};
  double factor = 1;
  for (const auto& [unit, f] : units)
    if (t.endsWith(QLatin1String(unit))) {
      // The listed units are two letters long each, so cutting two characters removes exactly the
      // unit. "72pt" becomes 72 × 96 / 72 = 96.
      t.chop(2);
      factor = f;
      break;
    }
  bool ok = false;
  // Units outside the table, as in "100%" or "2em", are still in the text here, so the conversion
  // fails, just as it does for an empty text.
  const double v = t.toDouble(&ok);
  return ok ? v * factor : std::numeric_limits<double>::quiet_NaN();
}

// Not-a-number marks a side that is still unknown. If the view box does not fill it either,
// rasterize_svg rejects the picture as empty.
struct SvgSize {
  double width = std::numeric_limits<double>::quiet_NaN();
  double height = std::numeric_limits<double>::quiet_NaN();
  bool has_family = false;
};

// The root element's width and height, falling back to its view box.
std::optional<SvgSize> root_size(const QByteArray& data) {
  QXmlStreamReader xml(data);
  while (!xml.atEnd()) {
    // Skips whatever comes before the root element, such as the XML declaration and comments. A
    // parse error makes atEnd true and ends the loop.
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() != QLatin1String("svg")) return std::nullopt;
    const auto attrs = xml.attributes();
    SvgSize size{css_length(attrs.value("width")), css_length(attrs.value("height")), attrs.hasAttribute("font-family")};
    // "0 0 200 100" and "0,0,200,100" both split into four parts, with the width at index 2 and
    // the height at 3. Any other number of parts is ignored.
    const QStringList box = attrs.value("viewBox").toString().split(QRegularExpression("[ ,]+"), Qt::SkipEmptyParts);
    if (box.size() == 4) {
      if (std::isnan(size.width)) size.width = box[2].toDouble();
      if (std::isnan(size.height)) size.height = box[3].toDouble();
    }
    return size;
  }
  return std::nullopt;
}

const framework::Clock& clock_or_system(const framework::Clock* clock) {
  // Never freed, so the reference handed out for a null clock stays valid for the life of the
  // process.
  static const auto& system = *new framework::SystemClock;
  return clock ? *clock : system;
}

// Numbers the id prefixes, so two drawings made in one process get different ones, even on
// different threads.
std::atomic<uint64_t> mermaid_counter{0};

}  // namespace

// ---- Formulas ----

std::string formula_error_text(const mw::MathError& error) {
  const std::string detail = error.debug();
  // The kind of error is recognized by its debug text, so renaming MissingGlyph there would
  // silently send it to the general message.
  if (detail.find("MissingGlyph") != std::string::npos) return "公式缺少可用字形（已尝试系统字体）：" + detail;
  return "公式渲染失败：" + detail;
}

Rendered<FormulaSvg> render_formula_svg(std::string_view source, bool display, uint32_t color) {
  // The budget counts bytes before trimming: 65,536 pass and 65,537 do not.
  if (source.size() > kSourceBudget) return fail(kFormulaTooLarge);
  const auto& face = mw::math_font_face();
  if (!face) return fail(face.error());
  auto tree = mw::parse_formula(std::string(trim_white_space(source)));
  if (!tree) return fail("公式解析失败：" + tree.error().display());
  // Layout is at a fixed 12 pt, which is 16 CSS pixels. The requested font size enters only later,
  // as the scale given to rasterize_svg.
  const mw::Dimension em = mw::dim::from_integer(12);
  // A fresh fallback cache per formula: its budget counts this formula only.
  auto box = mw::layout_formula(tree.value(), face.value(), display ? mw::kDisplay : mw::kText, mw::LayoutOptions{em},
                                std::make_shared<math_fallback::FallbackGlyphCache>());
  if (!box) return fail(formula_error_text(box.error()));
  const float height = read_float(mw::dim::to_decimal_text(box->height));
  const float depth = read_float(mw::dim::to_decimal_text(box->depth));
  const float total = height + depth;
  FormulaSvg out;
  // A height of 9 and a depth of 3 give 3 / 12 = 0.25. A box with no extent gives 0 instead of
  // dividing by zero.
  out.baseline_ratio = total > 0 ? depth / total : 0.0f;
  mw::SvgOptions options;
  options.em_size_pt = em;
  // Each cast keeps the lowest byte: 0x282420 gives red 0x20, green 0x24 and blue 0x28.
  options.color = mw::Rgb{static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8), static_cast<uint8_t>(color >> 16)};
  auto svg = mw::write_formula_svg(box.value(), face.value(), options);
  if (!svg) return fail(formula_error_text(svg.error()));
  out.svg = std::move(svg.value());
  return out;
}

// ---- Diagrams ----

std::string mermaid_configuration(bool dark, const std::optional<MermaidThemeColors>& theme) {
  // A given theme decides the name by itself, and dark picks one only when there is none; darkMode
  // follows dark in both cases. Bytes other than 1 and 2 fall back to "default".
  const uint8_t byte = theme ? theme->theme : (dark ? 1 : 0);
  // Keys are written in the order they are inserted, so moving these lines changes the resulting
  // text.
  nlohmann::ordered_json config;
  config["theme"] = byte == 2 ? "base" : byte == 1 ? "dark" : "default";
  config["darkMode"] = dark;
  config["fontFamily"] = "Microsoft YaHei";
  if (theme && theme->theme == 2) {
    // Nine colors fill fourteen variables: indexes 0, 1, 2, 3 and 5 are used twice, so changing
    // one of them recolors two parts of the diagram.
    const std::array<std::string, 9> t = theme::mermaid_theme_variables(theme->colors);
    nlohmann::ordered_json v;
    v["background"] = t[0];
    v["primaryColor"] = t[1];
    v["primaryTextColor"] = t[2];
    v["primaryBorderColor"] = t[3];
    v["lineColor"] = t[4];
    v["secondaryColor"] = t[5];
    v["tertiaryColor"] = t[6];
    v["mainBkg"] = t[1];
    v["nodeBorder"] = t[7];
    v["clusterBkg"] = t[5];
    v["clusterBorder"] = t[3];
    v["edgeLabelBackground"] = t[0];
    v["textColor"] = t[2];
    v["titleColor"] = t[8];
    config["themeVariables"] = std::move(v);
  }
  return config.dump();
}

Rendered<std::string> render_mermaid_svg(std::string_view source, bool dark,
                                         const std::optional<MermaidThemeColors>& theme, Deadline deadline) {
  const std::string prefix = "kova-mermaid-" + std::to_string(mermaid_counter.fetch_add(1));
  const std::string config = mermaid_configuration(dark, theme);
  // The shared pointer keeps this renderer alive until the call is over, even if another thread
  // installs a different one meanwhile.
  const auto renderer = shared_diagram_renderer();
  const DiagramOutput out = renderer->render(DiagramInput{source, config, mermaid_fonts(), prefix, deadline});
  if (const auto* e = std::get_if<DiagramError>(&out)) return fail("Mermaid 渲染失败：" + e->message);
  if (std::holds_alternative<NotADiagram>(out)) return fail(kNotADiagram);
  return std::get<DiagramSvg>(out).svg;
}

Rendered<std::string> render_mermaid_for_export(std::string_view source, bool dark,
                                                const std::optional<MermaidThemeColors>& theme,
                                                const framework::Clock* clock) {
  if (source.size() > kSourceBudget) return fail(kExportTooLarge);
  // The deadline is a fixed point on the clock, so time spent before the renderer starts counts
  // against it too.
  return render_mermaid_svg(source, dark, theme, clock_or_system(clock).now() + kExportDeadline);
}

Rendered<std::string> render_mermaid_thumbnail(std::string_view source, bool dark, const framework::Clock* clock) {
  // Without a theme, dark alone chooses between the "dark" and "default" themes.
  return render_mermaid_svg(source, dark, std::nullopt, clock_or_system(clock).now() + kThumbnailDeadline);
}

// ---- Bitmaps ----

Rendered<RenderedEmbed> rasterize_svg(std::string_view svg, float scale, bool use_cjk_font) {
  // An own copy, since the font family may be inserted into it below.
  QByteArray data(svg.data(), static_cast<qsizetype>(svg.size()));
  const std::optional<SvgSize> size = root_size(data);
  // Qt's SVG renderer has no default family of its own: the root names it, inherited by text
  // that names none.
  if (use_cjk_font && size && !size->has_family) {
    const qsizetype at = data.indexOf("<svg");
    // The attribute goes in right after the four characters of the tag's opening, ahead of the
    // existing ones. This has to happen before QSvgRenderer parses the data.
    if (at >= 0) data.insert(at + 4, " font-family=\"Microsoft YaHei\"");
  }
  QSvgRenderer renderer(data);
  if (!size || !renderer.isValid()) return fail("SVG 解析失败：无法读取的 SVG 文档");
  const float w = static_cast<float>(size->width) * scale;
  const float h = static_cast<float>(size->height) * scale;
  // Written as negations so that not-a-number, which fails every such comparison, is refused too.
  if (!(w >= 1) || !(h >= 1)) return fail(kEmptyPicture);
  const float longer = std::max(w, h);
  // Pictures are drawn at twice their size until the long side would pass the cap. 1000 by 500
  // becomes 2000 by 1000, while 8192 by 2048 gets the factor 4096 / 8192 = 0.5 and becomes 4096 by
  // 1024.
  const float factor = kOversampling * longer > kLongSideCap ? kLongSideCap / longer : kOversampling;
  const double pw = std::ceil(static_cast<double>(w) * factor), ph = std::ceil(static_cast<double>(h) * factor);
  // Tested before the casts below, because converting a double that does not fit into an int is
  // undefined.
  if (!(pw >= 1 && ph >= 1 && pw <= std::numeric_limits<int>::max() && ph <= std::numeric_limits<int>::max()))
    return fail(kBadBitmapSize);
  QImage image(static_cast<int>(pw), static_cast<int>(ph), QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return fail(kBadBitmapSize);
  // A new QImage holds uninitialized pixels, and the drawing need not cover them all.
  image.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the image is read and moved.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The target keeps the size before rounding up, so the drawing is not stretched to fill a
    // partly covered last row or column.
    renderer.render(&painter, QRectF(0, 0, static_cast<double>(w) * factor, static_cast<double>(h) * factor));
  }
  // Premultiplied ARGB32 is blue, green, red, alpha in memory on this platform: no swap needed.
  const uint64_t bytes = static_cast<uint64_t>(image.sizeInBytes());
  const uint64_t need = static_cast<uint64_t>(image.width()) * static_cast<uint64_t>(image.height()) * 4;
  if (need > bytes) return fail(kBitmapLength);
  // Width and height are the logical size, without the oversampling factor; only the bitmap is
  // larger.
  return RenderedEmbed{std::move(image), w, h, 0, bytes};
}

Rendered<RenderedEmbed> render_job(const EmbedRequest& request, const framework::Clock* clock) {
  // 0.0625 is 1/16, as an SVG at scale 1 stands for a 16 pixel font: size 24 gives 1.5.
  const float scale = request.font_size * 0.0625f;
  const std::string_view source = trim_white_space(request.source);
  if (request.kind.is_formula()) {
    // Packed with red in the low byte, the order render_formula_svg unpacks; unpack_rgb in
    // request.cpp uses the opposite one.
    const uint32_t color = request.text_color.red | (static_cast<uint32_t>(request.text_color.green) << 8) |
                           (static_cast<uint32_t>(request.text_color.blue) << 16);
    auto svg = render_formula_svg(source, request.kind.display, color);
    if (!svg) return svg.error();
    auto out = rasterize_svg(svg->svg, scale, false);
    if (!out) return out;
    // The ratio does not depend on the scale, so it is applied to the final height: 0.25 of 40
    // pixels puts the baseline 10 pixels above the bottom.
    out->baseline = svg->baseline_ratio * out->height;
    return out;
  }
  // An editor diagram is bounded like an exported one: a huge or endless one must not hold a job.
  if (request.source.size() > kSourceBudget) return fail(kDiagramTooLarge);
  std::optional<MermaidThemeColors> theme;
  // The theme field is read only under this tag; a plain diagram goes on without one and follows
  // dark.
  if (request.kind.tag == EmbedKind::Tag::MermaidThemed) theme = request.kind.theme;
  auto svg = render_mermaid_svg(source, request.dark, theme, clock_or_system(clock).now() + kExportDeadline);
  if (!svg) return svg.error();
  return rasterize_svg(*svg, scale, true);
}

std::filesystem::path cjk_font_path() {
  // Looked up once and kept. An empty path means no match, which load_font_measurer reports as an
  // error.
  static const auto& path = *new std::filesystem::path([] {
    const std::optional<fonts::FaceMatch> face = fonts::match_face("Microsoft YaHei", 400, false);
    return face ? std::filesystem::path(face->file) : std::filesystem::path();
  }());
  return path;
}

namespace {

// The first face of a font file, or none with `error` set.
hb_face_t* load_face(const std::filesystem::path& path, const mermaid::FontLimits& limits,
                     std::string& error) {
  std::error_code ec;
  // The size is checked before opening, so a file over the limit is never loaded.
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) {
    error = "cannot read " + path.string();
    return nullptr;
  }
  if (size > limits.max_font_file_bytes) {
    error = "font file over the size limit: " + path.string();
    return nullptr;
  }
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
  if (!blob) {
    error = "cannot read " + path.string();
    return nullptr;
  }
  hb_face_t* face = hb_face_create(blob, 0);
  // hb_face_create does not return null for data it cannot parse, so a face without glyphs is the
  // sign of an unreadable file. Units per em are divided by later and must not be 0.
  if (hb_face_get_glyph_count(face) == 0 || hb_face_get_upem(face) == 0) {
    error = "unreadable font file " + path.string();
  } else {
    error = face_over_limits(blob, face, limits);
    if (!error.empty()) error += ": " + path.string();
  }
  // The face holds its own reference to the blob, so this one can go whether or not the checks
  // passed.
  hb_blob_destroy(blob);
  // Both branches above assign error, so text left there by an earlier call cannot reject a good
  // face.
  if (!error.empty()) {
    hb_face_destroy(face);
    return nullptr;
  }
  return face;
}

}  // namespace

std::filesystem::path cjk_bold_font_path() {
  static const auto& path = *new std::filesystem::path([] {
    const std::optional<fonts::FaceMatch> face = fonts::match_face("Microsoft YaHei", 700, false);
    if (!face || face->embolden) return std::filesystem::path();
    const std::filesystem::path bold(face->file);
    // load_face takes only the first face of a file, so the regular path again would just give the
    // regular face and suppress the synthetic widening.
    return bold == cjk_font_path() ? std::filesystem::path() : bold;
  }());
  return path;
}

std::unique_ptr<TextMeasurer> load_font_measurer(const std::filesystem::path& path,
                                                 const mermaid::FontLimits& limits, std::string& error,
                                                 const std::filesystem::path& bold_path) {
  if (path.empty()) {
    error = "no face for Microsoft YaHei";
    return nullptr;
  }
  hb_face_t* face = load_face(path, limits, error);
  if (!face) return nullptr;
  // A bold file that cannot be used leaves bold runs to synthetic emboldening.
  hb_face_t* bold = nullptr;
  if (!bold_path.empty()) {
    std::string ignored;
    bold = load_face(bold_path, limits, ignored);
  }
  // Both face references pass to the measurer, which releases them.
  return std::make_unique<HbMeasurer>(face, bold, limits);
}

const TextMeasurer* mermaid_fonts() {
  // A failed load is kept as well: later calls return null without trying again or repeating the
  // message.
  static const auto& fonts = *new std::unique_ptr<TextMeasurer>(load_mermaid_fonts());
  return fonts.get();
}

// ---- The renderer seam ----

namespace {

class NoRenderer final : public DiagramRenderer {
 public:
  DiagramOutput render(const DiagramInput&) const override { return DiagramError{std::string(kNoRenderer)}; }
};

std::mutex renderer_mutex;
// To be used only with renderer_mutex held, since the reference gives direct access to the shared
// pointer.
std::shared_ptr<const DiagramRenderer>& renderer_slot() {
  static auto& slot = *new std::shared_ptr<const DiagramRenderer>(std::make_shared<NoRenderer>());
  return slot;
}

}  // namespace

std::shared_ptr<const DiagramRenderer> shared_diagram_renderer() {
  std::lock_guard lock(renderer_mutex);
  // The pointer is copied while the lock is held; rendering itself then runs without the lock.
  return renderer_slot();
}

void set_diagram_renderer(std::shared_ptr<const DiagramRenderer> renderer) {
  std::lock_guard lock(renderer_mutex);
  // Null puts the error-returning renderer back, so the slot never holds null and
  // render_mermaid_svg can call through it unchecked.
  renderer_slot() = renderer ? std::move(renderer) : std::make_shared<NoRenderer>();
}

}  // namespace kova::embeds
