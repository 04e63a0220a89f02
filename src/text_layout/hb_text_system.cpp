#include "text_layout/hb_text_system.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>
#include <hb-ot.h>
#include <unicode/uchar.h>

#include <QFile>
#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "app/fonts.h"
#include "text_layout/segmentation.h"
#include "text_layout/utf8_steps.h"

namespace kova::layout {

struct HbTextSystem::Library {
  FT_Library ft = nullptr;
  Library() { FT_Init_FreeType(&ft); }
  ~Library() {
    if (ft) FT_Done_FreeType(ft);
  }
};

struct HbTextSystem::Face {
  std::string file;
  std::string family;
  int index = 0;
  float slant = 0;
  bool embolden = false;
  FT_Face ft = nullptr;
  hb_face_t* hb_face = nullptr;
  hb_font_t* hb_font = nullptr;
  bool color = false;
  bool cjk = false;  // has the ideograph U+4E00
  unsigned upem = 1000;
  QByteArray data;  // a standalone font file for Qt, loaded on first paint
  std::map<float, QRawFont> raw;
  struct Bitmap {
    QImage image;
    float left, top, ppem;
  };
  std::map<uint32_t, std::optional<Bitmap>> color_glyphs;

  ~Face() {
    if (hb_font) hb_font_destroy(hb_font);
    if (hb_face) hb_face_destroy(hb_face);
    // A face made by hb_ft_face_create_referenced holds its own reference to the FreeType face.
    if (ft) FT_Done_Face(ft);
  }
  void set_size(float size) {
    const int scale = static_cast<int>(std::lround(size * 64.0f));
    hb_font_set_scale(hb_font, scale, scale);
  }
};

namespace {

constexpr float kUnits = 64.0f;

bool ignorable(char32_t c) {
  return c == 0x200D || c == 0x200C || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0020 && c <= 0xE007F) ||
         (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x1F3FB && c <= 0x1F3FF) ||
         u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

bool is_control(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR; }

// A cluster drawn as a colour emoji: an explicit emoji selector, or a character that
// defaults to emoji presentation without a text selector.
bool wants_emoji(std::string_view cluster) {
  bool emoji = false;
  for (size_t i = 0; i < cluster.size();) {
    size_t len = 1;
    const char32_t c = utf8::decode(cluster, i, &len);
    i += len;
    if (c == 0xFE0E) return false;
    if (c == 0xFE0F) emoji = true;
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION)) emoji = true;
    if (c >= 0x1F1E6 && c <= 0x1F1FF) emoji = true;
  }
  return emoji;
}

uint32_t be32(const uchar* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint16_t be16(const uchar* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Writes face `index`'s table directory over a collection's header in a private mapping of the
// whole file. A collection's table offsets count from the start of the file, so the mapping then
// reads as a font of that face alone, and only the first page is copied. False when a table the
// face uses lies where its directory would go.
bool mapped_face_in_place(uchar* base, qint64 size, int index) {
  if (size < 12 || be32(base) != 0x74746366 /* ttcf */) return false;
  const uint32_t fonts = be32(base + 8);
  if (index < 0 || static_cast<uint32_t>(index) >= fonts || 12 + 4 * qint64{fonts} > size) return false;
  const uint32_t at = be32(base + 12 + 4 * index);
  if (at + qint64{12} > size) return false;
  const uint16_t tables = be16(base + at + 4);
  const qint64 directory = 12 + 16 * qint64{tables};
  if (at + directory > size) return false;
  for (uint16_t t = 0; t < tables; ++t) {
    const uchar* record = base + at + 12 + 16 * t;
    const qint64 offset = be32(record + 8), length = be32(record + 12);
    if (offset < directory || offset + length > size) return false;
  }
  std::memmove(base, base + at, static_cast<size_t>(directory));
  return true;
}

// The face's bytes as Qt reads a font: the file itself, mapped, or for a face of a collection
// (Qt loads a collection's first face only) a private mapping made to read as that face. The
// builder's copy table by table is left for collections laid out otherwise. The caller holds
// the lock of the shared bytes.
QByteArray standalone_font(hb_face_t* face, const std::string& file, int index) {
  // Kept open to the end of the process: Qt's font engines read the mapped bytes in place.
  static auto& files = *new std::vector<std::unique_ptr<QFile>>;
  auto mapped = std::make_unique<QFile>(QString::fromStdString(file));
  if (mapped->open(QIODevice::ReadOnly) && mapped->size() > 0) {
    const qint64 size = mapped->size();
    if (uchar* base = mapped->map(0, size, QFileDevice::MapPrivateOption)) {
      if (index == 0 || mapped_face_in_place(base, size, index)) {
        files.push_back(std::move(mapped));
        return QByteArray::fromRawData(reinterpret_cast<const char*>(base), static_cast<qsizetype>(size));
      }
    }
  }
  if (index == 0) return mapped->isOpen() ? mapped->readAll() : QByteArray();
  unsigned count = hb_face_get_table_tags(face, 0, nullptr, nullptr);
  std::vector<hb_tag_t> tags(count);
  hb_face_get_table_tags(face, 0, &count, tags.data());
  hb_face_t* builder = hb_face_builder_create();
  for (hb_tag_t tag : tags) {
    hb_blob_t* table = hb_face_reference_table(face, tag);
    hb_face_builder_add_table(builder, tag, table);
    hb_blob_destroy(table);
  }
  hb_blob_t* blob = hb_face_reference_blob(builder);
  unsigned length = 0;
  const char* bytes = hb_blob_get_data(blob, &length);
  QByteArray out(bytes, static_cast<qsizetype>(length));
  hb_blob_destroy(blob);
  hb_face_destroy(builder);
  return out;
}

bool has_table(hb_face_t* face, hb_tag_t tag) {
  hb_blob_t* table = hb_face_reference_table(face, tag);
  const bool present = hb_blob_get_length(table) > 0;
  hb_blob_destroy(table);
  return present;
}

// A colour face as FreeType tells one: colour bitmaps, or colour layers with their palettes.
bool has_color_glyphs(hb_face_t* face) {
  return hb_ot_color_has_png(face) || (has_table(face, HB_TAG('C', 'O', 'L', 'R')) && hb_ot_color_has_palettes(face));
}

// Every view lays out with a text system of its own; the font data they read is shared by the
// whole process, as one CJK face is tens of MB.
using FaceKey = std::pair<std::string, int>;

// A face whose tables are read in place from the mapped file, not copied table by table; none
// for a file that is no font HarfBuzz reads.
hb_face_t* shared_hb_face(const std::string& file, int index) {
  static std::mutex mutex;
  // Kept to the end of the process, not destroyed at exit while other statics may still draw.
  static auto& faces = *new std::map<FaceKey, hb_face_t*>;
  std::lock_guard lock(mutex);
  auto it = faces.find({file, index});
  if (it == faces.end()) {
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(file.c_str());
    if (!blob) return nullptr;
    hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(index));
    hb_blob_destroy(blob);
    if (hb_face_get_glyph_count(face) == 0) {
      hb_face_destroy(face);
      face = nullptr;
    }
    it = faces.emplace(FaceKey{file, index}, face).first;
  }
  return it->second ? hb_face_reference(it->second) : nullptr;
}

QByteArray shared_font_bytes(hb_face_t* face, const std::string& file, int index) {
  static std::mutex mutex;
  static auto& fonts = *new std::map<FaceKey, QByteArray>;
  std::lock_guard lock(mutex);
  auto [it, fresh] = fonts.try_emplace(FaceKey{file, index});
  if (fresh) it->second = standalone_font(face, file, index);
  return it->second;
}

}  // namespace

size_t shaped_cluster_length(std::string_view cluster) {
  size_t i = 0;
  for (size_t chars = 0; i < cluster.size() && chars <= kMaxShapedClusterMarks; ++chars) {
    size_t len = 1;
    utf8::decode(cluster, i, &len);
    i += len;
  }
  return i;
}

HbTextSystem::HbTextSystem() : library_(std::make_unique<Library>()) {}
HbTextSystem::~HbTextSystem() {
  if (buffer_) hb_buffer_destroy(buffer_);
}

FontId HbTextSystem::open_face(const fonts::FaceMatch& match) {
  const auto key = std::tuple(match.file, match.index, match.slant, match.embolden);
  if (auto it = by_file_.find(key); it != by_file_.end()) return it->second;
  FontId id = 0;
  // FreeType opens a face only where HarfBuzz cannot read it, or for its colour glyphs: parsing
  // a CJK face costs several ms, and every view has a text system of its own.
  hb_face_t* shared = shared_hb_face(match.file, match.index);
  FT_Face ft = nullptr;
  if (!shared && library_->ft && FT_New_Face(library_->ft, match.file.c_str(), match.index, &ft) != 0) ft = nullptr;
  if (shared || ft) {
    auto face = std::make_unique<Face>();
    face->file = match.file;
    face->family = match.family;
    face->index = match.index;
    face->ft = ft;
    face->hb_face = shared ? shared : hb_ft_face_create_referenced(ft);
    face->color = has_color_glyphs(face->hb_face);
    // Colour glyphs are images and are never slanted or emboldened.
    face->slant = face->color ? 0.0f : match.slant;
    face->embolden = !face->color && match.embolden;
    face->upem = hb_face_get_upem(face->hb_face);
    face->hb_font = hb_font_create(face->hb_face);
    hb_codepoint_t ideograph = 0;
    face->cjk = hb_font_get_nominal_glyph(face->hb_font, 0x4E00, &ideograph) && ideograph != 0;
    // Glyph extents then follow the drawn shear.
    if (face->slant != 0) hb_font_set_synthetic_slant(face->hb_font, face->slant);
    faces_.push_back(std::move(face));
    id = faces_.size();
  }
  by_file_[key] = id;
  return id;
}

const std::vector<FontId>& HbTextSystem::faces_for(const fonts::Font& font) {
  for (const auto& [f, ids] : font_faces_)
    if (f == font) return ids;
  std::vector<FontId> ids;
  for (const fonts::FaceMatch& m : fonts::match_font(font))
    if (FontId id = open_face(m)) ids.push_back(id);
  font_faces_.emplace_back(font, std::move(ids));
  return font_faces_.back().second;
}

FontId HbTextSystem::emoji_face() {
  if (!emoji_face_looked_up_) {
    emoji_face_looked_up_ = true;
    if (std::optional<fonts::FaceMatch> m = fonts::match_face("emoji", 400, false)) {
      FontId id = open_face(*m);
      if (id && faces_[id - 1]->color) emoji_face_ = id;
    }
  }
  return emoji_face_;
}

FontId HbTextSystem::system_face_for(char32_t c, const fonts::Font& font) {
  const bool italic = font.style == fonts::FontStyle::Italic;
  const auto key = std::tuple(c, font.weight, italic);
  if (auto it = system_fallback_.find(key); it != system_fallback_.end()) return it->second;
  FontId id = 0;
  if (std::optional<fonts::FaceMatch> m = fonts::match_char(c, font.weight, italic)) id = open_face(*m);
  system_fallback_[key] = id;
  return id;
}

bool HbTextSystem::covers(FontId face, char32_t c) const {
  hb_codepoint_t glyph = 0;
  return face && hb_font_get_nominal_glyph(faces_[face - 1]->hb_font, c, &glyph) && glyph != 0;
}

FontId HbTextSystem::pick_face(std::string_view cluster, const std::vector<FontId>& faces, const fonts::Font& font,
                               FacePreference prefer) {
  const FontId primary = faces.empty() ? 0 : faces.front();
  const char32_t first = cluster.empty() ? 0 : utf8::decode(cluster, 0);
  if (is_control(first)) return primary;
  auto covers_all = [&](FontId f) {
    for (size_t i = 0; i < cluster.size();) {
      size_t len = 1;
      const char32_t c = utf8::decode(cluster, i, &len);
      i += len;
      if (!ignorable(c) && !covers(f, c)) return false;
    }
    return true;
  };
  if (wants_emoji(cluster)) {
    if (FontId e = emoji_face(); e && covers(e, first)) return e;
  }
  if (prefer != FacePreference::List) {
    for (FontId f : faces)
      if (faces_[f - 1]->cjk == (prefer == FacePreference::Cjk) && covers_all(f)) return f;
  }
  for (FontId f : faces)
    if (covers_all(f)) return f;
  for (FontId f : faces)
    if (covers(f, first)) return f;
  if (FontId sys = system_face_for(first, font)) return sys;
  return primary;
}

ShapedLine HbTextSystem::shape_line(std::string_view text, float font_size, const std::vector<FontRun>& runs) {
  ShapedLine line;
  if (runs.empty()) return line;
  const std::vector<size_t> clusters = boundaries(text, Segments::Graphemes);

  // Segments of one face each, cut at runs and at fallback changes.
  struct Segment {
    size_t start, end;
    FontId face;
    const std::vector<std::string>* features;
    bool rtl;
  };
  std::vector<Segment> segments;
  // Clusters whose shaped part stops short of their end: HarfBuzz reorders a cluster's
  // marks in quadratic time, so only its first marks are shaped and the rest take no room.
  std::vector<std::pair<size_t, size_t>> capped;  // (end of the shaped part, cluster end)
  size_t run = 0, run_start = 0;
  const std::vector<FontId>* run_faces = &faces_for(runs[0].font);
  for (size_t k = 0; k + 1 < clusters.size(); ++k) {
    const size_t cs = clusters[k], ce = clusters[k + 1];
    if (run + 1 < runs.size() && cs >= run_start + runs[run].length) {
      while (run + 1 < runs.size() && cs >= run_start + runs[run].length) run_start += runs[run++].length;
      run_faces = &faces_for(runs[run].font);
    }
    const fonts::Font& font = runs[run].font;
    const size_t shaped_end = cs + shaped_cluster_length(text.substr(cs, ce - cs));
    if (shaped_end < ce) capped.emplace_back(shaped_end, ce);
    const FontId face = pick_face(text.substr(cs, shaped_end - cs), *run_faces, font, runs[run].prefer);
    const std::vector<std::string>* features = &font.features;
    const bool rtl = runs[run].rtl;
    if (!segments.empty() && segments.back().face == face && segments.back().end == cs &&
        *segments.back().features == *features && segments.back().rtl == rtl) {
      segments.back().end = ce;
    } else {
      segments.push_back({cs, ce, face, features, rtl});
    }
  }

  const std::vector<FontId>& primary_faces = faces_for(runs.front().font);
  if (!primary_faces.empty()) {
    Face& primary = *faces_[primary_faces.front() - 1];
    primary.set_size(font_size);
    hb_font_extents_t ext{};
    hb_font_get_h_extents(primary.hb_font, &ext);
    line.ascent = static_cast<float>(ext.ascender) / kUnits;
    line.descent = static_cast<float>(-ext.descender) / kUnits;
  }

  if (!buffer_) buffer_ = hb_buffer_create();
  hb_buffer_t* buffer = buffer_;
  float x = 0;
  FontId last_face = 0;
  std::vector<hb_feature_t> hb_features;
  for (const Segment& seg : segments) {
    if (!seg.face) continue;
    Face& face = *faces_[seg.face - 1];
    face.set_size(font_size);
    hb_buffer_clear_contents(buffer);
    // The segment in pieces that leave out the unshaped tails of capped clusters.
    auto cap = std::lower_bound(capped.begin(), capped.end(), std::pair(seg.start, size_t{0}));
    for (size_t from = seg.start; from < seg.end;) {
      size_t to = seg.end, next = seg.end;
      if (cap != capped.end() && cap->second <= seg.end) {
        to = cap->first;
        next = cap->second;
        ++cap;
      }
      hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), static_cast<unsigned>(from),
                         static_cast<int>(to - from));
      from = next;
    }
    hb_buffer_set_direction(buffer, seg.rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buffer);
    hb_features.clear();
    for (const std::string& name : *seg.features) {
      hb_feature_t feature{};
      if (hb_feature_from_string(name.data(), static_cast<int>(name.size()), &feature)) hb_features.push_back(feature);
    }
    hb_shape(face.hb_font, buffer, hb_features.data(), static_cast<unsigned>(hb_features.size()));
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    if (count && seg.face != last_face) ++line.run_count;
    if (count) last_face = seg.face;
    const float bold = face_embolden(seg.face, font_size);
    // The glyph drawn for glyph i and its advance.
    const auto glyph_at = [&](unsigned i, float* advance) {
      const char32_t c = utf8::decode(text, info[i].cluster);
      *advance = static_cast<float>(pos[i].x_advance) / kUnits;
      if (*advance > 0) *advance += bold;  // marks stay where they are
      uint32_t glyph = info[i].codepoint;
      if (is_control(c)) {
        // Tabs take a space; other controls (line ends) take no room and draw nothing.
        hb_codepoint_t space = 0;
        hb_font_get_nominal_glyph(face.hb_font, ' ', &space);
        glyph = space;
        *advance =
            c == '\t' ? static_cast<float>(hb_font_get_glyph_h_advance(face.hb_font, space)) / kUnits : 0.0f;
      }
      return glyph;
    };
    if (!seg.rtl) {
      for (unsigned i = 0; i < count; ++i) {
        float advance = 0;
        const uint32_t glyph = glyph_at(i, &advance);
        line.glyphs.push_back(
            {seg.face, glyph, x + static_cast<float>(pos[i].x_offset) / kUnits, info[i].cluster, face.color});
        x += advance;
      }
      continue;
    }
    // Right to left: HarfBuzz gives the glyphs in visual order. The line keeps text
    // order, so the clusters take their cells from the right end backwards, each glyph
    // keeping its place inside its cluster's cell as `lead`.
    rtl_pen_.assign(count + 1, 0.0f);
    rtl_glyphs_.resize(count);
    for (unsigned i = 0; i < count; ++i) {
      float advance = 0;
      rtl_glyphs_[i] = glyph_at(i, &advance);
      rtl_pen_[i + 1] = rtl_pen_[i] + advance;
    }
    const float width = rtl_pen_[count];
    for (unsigned j = count; j > 0;) {
      unsigned i = j - 1;
      while (i > 0 && info[i - 1].cluster == info[j - 1].cluster) --i;
      const float left = rtl_pen_[i];
      const float cell = x + (width - rtl_pen_[j]);
      for (unsigned k = i; k < j; ++k)
        line.glyphs.push_back({seg.face, rtl_glyphs_[k], cell, info[k].cluster, face.color,
                               rtl_pen_[k] + static_cast<float>(pos[k].x_offset) / kUnits - left});
      j = i;
    }
    x += width;
  }
  line.width = x;
  return line;
}

std::optional<GlyphBox> HbTextSystem::glyph_bounds(FontId font, float font_size, char32_t ch) {
  if (font == 0 || font > faces_.size()) return std::nullopt;
  Face& face = *faces_[font - 1];
  face.set_size(font_size);
  hb_codepoint_t glyph = 0;
  if (!hb_font_get_nominal_glyph(face.hb_font, ch, &glyph)) return std::nullopt;
  hb_glyph_extents_t ext{};
  if (!hb_font_get_glyph_extents(face.hb_font, glyph, &ext)) return std::nullopt;
  return GlyphBox{static_cast<float>(ext.x_bearing) / kUnits, -static_cast<float>(ext.y_bearing) / kUnits,
                  static_cast<float>(ext.width) / kUnits + face_embolden(font, font_size),
                  -static_cast<float>(ext.height) / kUnits};
}

QByteArray HbTextSystem::font_data(FontId font) {
  if (font == 0 || font > faces_.size()) return {};
  Face& face = *faces_[font - 1];
  // A synthetic face shares the bytes of its plain twin, as every text system does.
  if (face.data.isEmpty()) face.data = shared_font_bytes(face.hb_face, face.file, face.index);
  return face.data;
}

QRawFont HbTextSystem::raw_font(FontId font, float font_size) {
  if (font == 0 || font > faces_.size()) return {};
  Face& face = *faces_[font - 1];
  if (auto it = face.raw.find(font_size); it != face.raw.end()) return it->second;
  QRawFont raw(font_data(font), font_size);
  face.raw.emplace(font_size, raw);
  return raw;
}

std::optional<HbTextSystem::ColorGlyph> HbTextSystem::color_glyph(FontId font, uint32_t glyph, float font_size) {
  if (font == 0 || font > faces_.size()) return std::nullopt;
  Face& face = *faces_[font - 1];
  auto it = face.color_glyphs.find(glyph);
  if (it == face.color_glyphs.end()) {
    std::optional<Face::Bitmap> bitmap;
    if (!face.ft && library_->ft && FT_New_Face(library_->ft, face.file.c_str(), face.index, &face.ft) != 0)
      face.ft = nullptr;
    // A face whose file can no longer be opened has no colour glyphs to give.
    if (FT_Face ft = face.ft) {
      bool sized = false;
      if (FT_HAS_FIXED_SIZES(ft) && ft->num_fixed_sizes > 0) {
        // The largest strike: the image is scaled down when drawn.
        int best = 0;
        for (int i = 1; i < ft->num_fixed_sizes; ++i)
          if (ft->available_sizes[i].y_ppem > ft->available_sizes[best].y_ppem) best = i;
        sized = FT_Select_Size(ft, best) == 0;
      } else {
        sized = FT_Set_Pixel_Sizes(ft, 0, 128) == 0;
      }
      if (sized && FT_Load_Glyph(ft, glyph, FT_LOAD_COLOR | FT_LOAD_RENDER) == 0 &&
          ft->glyph->bitmap.pixel_mode == FT_PIXEL_MODE_BGRA && ft->glyph->bitmap.width > 0) {
        const FT_Bitmap& bm = ft->glyph->bitmap;
        QImage image(static_cast<int>(bm.width), static_cast<int>(bm.rows),
                     QImage::Format_ARGB32_Premultiplied);
        for (unsigned row = 0; row < bm.rows; ++row)
          std::memcpy(image.scanLine(static_cast<int>(row)), bm.buffer + static_cast<long>(row) * bm.pitch,
                      bm.width * 4);
        const float ppem = static_cast<float>(ft->size->metrics.y_ppem);
        bitmap = Face::Bitmap{std::move(image), static_cast<float>(ft->glyph->bitmap_left),
                              static_cast<float>(ft->glyph->bitmap_top), ppem > 0 ? ppem : 128.0f};
      }
    }
    it = face.color_glyphs.emplace(glyph, std::move(bitmap)).first;
  }
  if (!it->second) return std::nullopt;
  const Face::Bitmap& b = *it->second;
  const float scale = font_size / b.ppem;
  return ColorGlyph{b.image, b.left * scale, b.top * scale, static_cast<float>(b.image.width()) * scale,
                    static_cast<float>(b.image.height()) * scale};
}

std::string HbTextSystem::face_file(FontId font) const { return font && font <= faces_.size() ? faces_[font - 1]->file : ""; }
std::string HbTextSystem::face_family(FontId font) const {
  return font && font <= faces_.size() ? faces_[font - 1]->family : "";
}
float HbTextSystem::face_slant(FontId font) const { return font && font <= faces_.size() ? faces_[font - 1]->slant : 0.0f; }
float HbTextSystem::face_embolden(FontId font, float font_size) const {
  // FreeType's emboldening strength: a 24th of the size.
  return font && font <= faces_.size() && faces_[font - 1]->embolden ? font_size / 24.0f : 0.0f;
}
bool HbTextSystem::is_color_face(FontId font) const { return font && font <= faces_.size() && faces_[font - 1]->color; }

void HbTextSystem::draw_glyphs(QPainter& painter, FontId font, float font_size, const QVector<quint32>& glyphs,
                               const QVector<QPointF>& positions) {
  const QRawFont raw = raw_font(font, font_size);
  if (!raw.isValid() || glyphs.isEmpty()) return;
  QGlyphRun run;
  run.setRawFont(raw);
  run.setGlyphIndexes(glyphs);
  const float slant = face_slant(font);
  const float bold = face_embolden(font, font_size);
  if (slant == 0 && bold == 0) {
    run.setPositions(positions);
    painter.drawGlyphRun(QPointF(0, 0), run);
    return;
  }
  // Shear the painter (x' = x - slant * y, y down) and move each glyph right by
  // slant * y so that it leans about its own baseline whatever line it sits on.
  painter.save();
  if (slant != 0) painter.shear(-slant, 0);
  // Emboldening overstrikes the run to the right, at most a pixel per stroke.
  const int strokes = bold > 0 ? static_cast<int>(std::ceil(bold)) : 0;
  QVector<QPointF> moved(positions.size());
  for (int k = 0; k <= strokes; ++k) {
    const float dx = strokes ? bold * static_cast<float>(k) / static_cast<float>(strokes) : 0.0f;
    for (qsizetype i = 0; i < positions.size(); ++i)
      moved[i] = QPointF(positions[i].x() + slant * positions[i].y() + dx, positions[i].y());
    run.setPositions(moved);
    painter.drawGlyphRun(QPointF(0, 0), run);
  }
  painter.restore();
}

void QtPaintTarget::draw(float x, float y, FontId font, uint32_t glyph, float font_size) {
  text_system_.draw_glyphs(painter_, font, font_size, {glyph}, {QPointF(x, y)});
}

void QtPaintTarget::paint_glyph(float x, float y, FontId font, uint32_t glyph, float font_size, Color color) {
  painter_.setPen(QColor::fromRgbF(color.r, color.g, color.b, color.a));
  draw(x, y, font, glyph, font_size);
}

void QtPaintTarget::paint_emoji_glyph(float x, float y, FontId font, uint32_t glyph, float font_size) {
  if (std::optional<HbTextSystem::ColorGlyph> c = text_system_.color_glyph(font, glyph, font_size)) {
    painter_.save();
    painter_.setRenderHint(QPainter::SmoothPixmapTransform);
    painter_.drawImage(QRectF(x + c->left, y - c->top, c->width, c->height), c->image);
    painter_.restore();
    return;
  }
  if (text_system_.is_color_face(font)) return;  // never through Qt's glyph cache
  painter_.setPen(Qt::black);
  draw(x, y, font, glyph, font_size);
}

void QtPaintTarget::paint_quad(const Quad& q) {
  QPainterPath path;
  const QRectF rect(q.x, q.y, q.width, q.height);
  path.addRoundedRect(rect, q.corner_radius, q.corner_radius);
  painter_.save();
  painter_.setRenderHint(QPainter::Antialiasing);
  painter_.fillPath(path, QColor::fromRgbF(q.background.r, q.background.g, q.background.b, q.background.a));
  if (q.border_width > 0) {
    const float half = q.border_width / 2;
    QPainterPath border;
    border.addRoundedRect(rect.adjusted(half, half, -half, -half), q.corner_radius, q.corner_radius);
    painter_.setPen(QPen(QColor::fromRgbF(q.border.r, q.border.g, q.border.b, q.border.a), q.border_width));
    painter_.drawPath(border);
  }
  painter_.restore();
}

}  // namespace kova::layout
