// GIFs for tests, written with giflib's encoder: palette index 0 red, 1 green, 2 blue, 3 white.
#pragma once

#include <gif_lib.h>

#include <QByteArray>
#include <optional>
#include <utility>
#include <vector>

namespace kova::gif_writer {

// One image to encode. When px is not empty it must hold w × h entries, top row first even for an
// interlaced frame, because make_gif does the reordering. A transparent of -1 means no transparent
// index.
struct Frame {
  int left = 0, top = 0, w = 1, h = 1;
  std::vector<uint8_t> px;  // w × h indices; empty: all index 0
  int disposal = 0;
  int transparent = -1;
  int delay_cs = 0;
  bool interlace = false;
};

// Writes the GIF through a callback that appends to out, which giflib hands back as UserData.
// Without loop, no loop extension is written at all, which differs from a loop of 0.
inline QByteArray make_gif(int sw, int sh, const std::vector<Frame>& frames, std::optional<uint16_t> loop = std::nullopt) {
  QByteArray out;
  int error = 0;
  GifFileType* g = EGifOpen(&out,
                            [](GifFileType* f, const GifByteType* b, int n) {
                              static_cast<QByteArray*>(f->UserData)->append(reinterpret_cast<const char*>(b), n);
                              return n;
                            },
                            &error);
  if (!g) return out;
  GifColorType colors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  EGifSetGifVersion(g, true);
  EGifPutScreenDesc(g, sw, sh, 8, 0, map);
  if (loop) {
    EGifPutExtensionLeader(g, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(g, 11, "NETSCAPE2.0");
    // Sub-block id 1, then the count with the low byte first: 3 becomes 1, 3, 0.
    const unsigned char sub[3] = {1, static_cast<unsigned char>(*loop & 0xFF), static_cast<unsigned char>(*loop >> 8)};
    EGifPutExtensionBlock(g, 3, sub);
    EGifPutExtensionTrailer(g);
  }
  for (const Frame& f : frames) {
    GraphicsControlBlock gcb{f.disposal, false, f.delay_cs, f.transparent};
    GifByteType ext[4];
    const size_t n = EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
    EGifPutImageDesc(g, f.left, f.top, f.w, f.h, f.interlace, nullptr);
    std::vector<uint8_t> px = f.px.empty() ? std::vector<uint8_t>(static_cast<size_t>(f.w) * f.h, 0) : f.px;
    // giflib's writer takes the rows in file order, which for interlaced images is pass order.
    std::vector<int> rows;
    if (f.interlace) {
      // The four interlace passes: a height of 10 gives rows 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
      for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int y = start; y < f.h; y += step) rows.push_back(y);
    } else {
      for (int y = 0; y < f.h; ++y) rows.push_back(y);
    }
    for (int y : rows) EGifPutLine(g, px.data() + static_cast<size_t>(y) * f.w, f.w);
  }
  // Closing writes the trailer, so out is complete only after this. giflib copied the map, so ours
  // is freed separately.
  EGifCloseFile(g, &error);
  GifFreeMapObject(map);
  return out;
}

}  // namespace kova::gif_writer
