/*
 * Supplies process-wide settings and assets, largely from data embedded in the program. Each
 * shared accessor builds its value on first use in a function-local static, so concurrent first
 * callers wait for one build and later calls return the same object. Unusable policies, limits or
 * logos end the process through fatal, while a rejected math font is still returned, together with
 * its error. read_resident_limits and check_math_font report problems to their caller instead of
 * aborting.
 */
#include "app/policies.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "assets/embedded_files.h"

namespace kova::policies {
namespace {

using Json = nlohmann::ordered_json;

// Describes a JSON value the way record errors name it.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case Json::value_t::string: return "string " + v.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

// An unsigned 64-bit field; false with the error set when the value does not fit.
bool read_u64(const Json& v, uint64_t& out, std::string& error) {
  if (v.is_number_unsigned()) {
    out = v.get<uint64_t>();
    return true;
  }
  // The parser stores non-negative integers as unsigned, so parsed text reaches this branch with
  // negatives: -5 gives "invalid value: integer `-5`, expected u64". A fraction such as 1.5 goes
  // on to the type error below.
  if (v.is_number_integer()) {
    int64_t n = v.get<int64_t>();
    if (n >= 0) {
      out = static_cast<uint64_t>(n);
      return true;
    }
    error = "invalid value: " + describe(v) + ", expected u64";
    return false;
  }
  error = "invalid type: " + describe(v) + ", expected u64";
  return false;
}

std::optional<Json> parse_document(std::string_view text, std::string& error) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    error = e.what();
    return std::nullopt;
  }
}

}  // namespace

// Lengths are passed explicitly because a string_view need not end in a null character.
void fatal(std::string_view what, std::string_view error) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(error.size()), error.data());
  std::fflush(stderr);
  std::abort();
}

// resident_bytes comes from a constant, not from the JSON. Fields are read in list order, so when
// both are missing the error names views.
ReadResult<ResidentLimits> read_resident_limits(std::string_view json) {
  ReadResult<ResidentLimits> r;
  std::optional<Json> doc = parse_document(json, r.error);
  if (!doc) return r;
  if (!doc->is_object() || !doc->contains("resident") || !(*doc)["resident"].is_object()) {
    r.error = "missing object \"resident\"";
    return r;
  }
  const Json& resident = (*doc)["resident"];
  ResidentLimits limits;
  limits.resident_bytes = kResidentBytesLimit;
  for (auto [name, field] : {std::pair{"views", &limits.views}, std::pair{"sourceBytes", &limits.source_bytes}}) {
    auto it = resident.find(name);
    if (it == resident.end()) {
      r.error = std::string("missing field `") + name + "`";
      return r;
    }
    if (!read_u64(*it, *field, r.error)) return r;
  }
  // Set last, so half-read limits are never returned.
  r.value = limits;
  return r;
}

const ViewportPolicy& shared_viewport_policy() {
  static const ViewportPolicy policy = [] {
    records::Result<ViewportPolicy> r = records::from_json<ViewportPolicy>(assets::viewport_policy_json());
    if (!r) fatal("shared viewport policy", r.message());
    return *r;
  }();
  return policy;
}

const ResidentLimits& shared_resident_limits() {
  static const ResidentLimits limits = [] {
    ReadResult<ResidentLimits> r = read_resident_limits(assets::resident_limits_json());
    if (!r.value) fatal("shared limits", r.error);
    return *r.value;
  }();
  return limits;
}

const std::vector<std::string>& text_field_fallback_fonts() {
  // Never destroyed, so the reference stays valid through shutdown.
  static const auto& fonts = *new std::vector<std::string>{"Microsoft YaHei"};
  return fonts;
}

// Returns the first problem found, or nothing. It checks the header and the table directory, not
// what the tables contain.
std::optional<std::string> check_math_font(std::string_view bytes) {
  // Font numbers are big-endian: bytes 01 02 give 258. The uint8_t casts keep bytes from 0x80 up
  // from turning negative where char is signed. Neither reader checks bounds, so the size tests
  // must come first.
  auto u16 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) << 8 | static_cast<uint8_t>(bytes[at + 1]));
  };
  auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
  if (bytes.size() < 12) return "font file too short for its header";
  if (bytes.substr(0, 4) != "OTTO") return "not an OpenType font with CFF outlines";
  uint32_t tables = u16(4);
  // Records of 16 bytes follow the 12-byte header, so 10 tables need 172 bytes. This test keeps
  // the record reads in the loop within the file.
  if (12 + tables * 16ull > bytes.size()) return "table directory runs past the end of the file";
  bool cff = false, math = false;
  for (uint32_t i = 0; i < tables; ++i) {
    size_t rec = 12 + i * 16ull;
    std::string_view tag = bytes.substr(rec, 4);
    // Held in 64 bits so that the sum of two 32-bit values cannot wrap round and pass the size
    // test.
    uint64_t offset = u32(rec + 8), length = u32(rec + 12);
    if (offset + length > bytes.size()) return "table " + std::string(tag) + " runs past the end of the file";
    if (tag == "CFF ") cff = true;
    if (tag == "MATH") math = true;
  }
  if (!cff) return "font has no CFF table";
  if (!math) return "font has no MATH table";
  return std::nullopt;
}

const MathFont& math_font() {
  static const MathFont& font = *new MathFont([] {
    MathFont f;
    f.bytes = assets::math_font_file();
    f.error = check_math_font(f.bytes);
    return f;
  }());
  return font;
}

// The light and dark images are separate statics, each built on its first request.
const QImage& update_logo(bool dark) {
  auto build = [](bool is_dark) {
    std::string_view svg = assets::logo_svg(is_dark);
    // fromRawData wraps the SVG bytes without copying them, so they must stay in place while the
    // renderer loads.
    QSvgRenderer renderer(QByteArray::fromRawData(svg.data(), static_cast<qsizetype>(svg.size())));
    if (!renderer.isValid()) fatal("bundled application logo", "SVG does not parse");
    // 256 units at scale 0.375 make 96 pixels; the framework image is BGRA in memory,
    // which premultiplied ARGB32 is on this platform.
    QImage image(96, 96, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) fatal("fixed logo size", "image of 96 x 96 not created");
    // A new QImage has uninitialised pixels, which would show through wherever the logo is
    // transparent or antialiased.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, 96, 96));
    painter.end();
    // 96 pixels of 4 bytes make 384 bytes a row, and 96 rows make 36,864, so the exact size
    // passes.
    if (image.sizeInBytes() < 36'864) fatal("logo pixels", "fewer than 36864 pixel bytes");
    return image;
  };
  if (dark) {
    static const QImage& image = *new QImage(build(true));
    return image;
  }
  static const QImage& image = *new QImage(build(false));
  return image;
}

}  // namespace kova::policies
