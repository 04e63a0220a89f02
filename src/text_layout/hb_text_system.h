// The real text system: HarfBuzz shaping over FreeType faces that fontconfig finds
// (the font's family, then its fallbacks, then any installed face that has the
// character), colour emoji faces for clusters in emoji presentation, and painting
// with QRawFont/QGlyphRun loaded from the same font files. Italic asked of a family
// without an italic face gives that face slanted (shaped and drawn with a shear), bold
// asked of one without a bold face gives it emboldened (wider advances, overstruck).
//
//   HbTextSystem text_system;
//   ParagraphLayout p = layout_paragraph(input, width, text_system);
//   QPainter painter(&image);
//   QtPaintTarget target(painter, text_system);
//   p.paint_decorations(0, 0, 0, 1e9f, theme, target);
//   p.paint_runs(0, 0, 0, 1e9f, theme, target);
//
// Faces are opened once and kept for the life of the text system. Not thread-safe:
// one text system per thread (the UI thread in the application).
#pragma once

#include <QImage>
#include <QPointF>
#include <QRawFont>
#include <QVector>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "text_layout/text_system.h"

class QPainter;
struct hb_buffer_t;

namespace kova::layout {

// The characters after a cluster's first that are shaped; the rest of a longer cluster
// (a stack of thousands of marks) is left out of shaping and takes no room.
inline constexpr size_t kMaxShapedClusterMarks = 32;
// The bytes of `cluster` (one grapheme cluster) that are shaped.
size_t shaped_cluster_length(std::string_view cluster);

class HbTextSystem : public TextSystem {
 public:
  HbTextSystem();
  ~HbTextSystem() override;
  HbTextSystem(const HbTextSystem&) = delete;
  HbTextSystem& operator=(const HbTextSystem&) = delete;

  ShapedLine shape_line(std::string_view text, float font_size, const std::vector<FontRun>& runs) override;
  std::optional<GlyphBox> glyph_bounds(FontId font, float font_size, char32_t ch) override;

  // The Qt font of a face at a pixel size, for painting; invalid for an unknown id.
  QRawFont raw_font(FontId font, float font_size);
  // The font file bytes Qt paints a face with; empty for an unknown id. Every text system in
  // the process shares one copy of a face's bytes.
  QByteArray font_data(FontId font);
  // A colour glyph as an image at the face's own size, with its placement scaled to a
  // font size: drawn at (pen x + left, baseline - top) with the given size. Qt's own
  // glyph cache cannot draw bitmap emoji at other sizes, so they are drawn as images.
  struct ColorGlyph {
    QImage image;
    float left = 0, top = 0, width = 0, height = 0;
  };
  std::optional<ColorGlyph> color_glyph(FontId font, uint32_t glyph, float font_size);
  // Draws glyphs of one face at a size at their baseline positions, slanted when the
  // face is; every glyph painter goes through here.
  void draw_glyphs(QPainter& painter, FontId font, float font_size, const QVector<quint32>& glyphs,
                   const QVector<QPointF>& positions);
  // The file and family of a face (for diagnostics and tests).
  std::string face_file(FontId font) const;
  std::string face_family(FontId font) const;
  // The synthetic slant a face is drawn with (0 for an upright or a true italic face).
  float face_slant(FontId font) const;
  // How much wider each glyph of a face is drawn and advanced at a size (0 unless the
  // face stands in for a bold it does not have).
  float face_embolden(FontId font, float font_size) const;
  bool is_color_face(FontId font) const;

 private:
  struct Face;
  struct Library;
  FontId open_face(const fonts::FaceMatch& match);
  const std::vector<FontId>& faces_for(const fonts::Font& font);
  FontId system_face_for(char32_t c, const fonts::Font& font);
  FontId emoji_face();
  FontId pick_face(std::string_view cluster, const std::vector<FontId>& faces, const fonts::Font& font,
                   FacePreference prefer);
  bool covers(FontId face, char32_t c) const;

  std::unique_ptr<Library> library_;
  std::vector<std::unique_ptr<Face>> faces_;  // id = index + 1
  std::map<std::tuple<std::string, int, float, bool>, FontId> by_file_;  // file, index, slant, embolden
  std::vector<std::pair<fonts::Font, std::vector<FontId>>> font_faces_;
  // By character, weight and style: a bold or italic run needs its own fallback face.
  std::map<std::tuple<char32_t, float, bool>, FontId> system_fallback_;
  FontId emoji_face_ = 0;
  hb_buffer_t* buffer_ = nullptr;  // reused so its arrays keep their size
  std::vector<float> rtl_pen_;     // scratch of right-to-left segments
  std::vector<uint32_t> rtl_glyphs_;
  bool emoji_face_looked_up_ = false;
};

// Paints through a QPainter with the faces of an HbTextSystem.
class QtPaintTarget : public PaintTarget {
 public:
  QtPaintTarget(QPainter& painter, HbTextSystem& text_system) : painter_(painter), text_system_(text_system) {}
  void paint_glyph(float x, float y, FontId font, uint32_t glyph, float font_size, Color color) override;
  void paint_emoji_glyph(float x, float y, FontId font, uint32_t glyph, float font_size) override;
  void paint_quad(const Quad& quad) override;

 private:
  void draw(float x, float y, FontId font, uint32_t glyph, float font_size);
  QPainter& painter_;
  HbTextSystem& text_system_;
};

}  // namespace kova::layout
