// The logical screen of a GIF as straight-alpha RGBA, onto which frames are drawn in order
// with their palette, transparency, position and the previous frame's disposal.
//
//   GifCompositor screen(w, h);
//   screen.draw(frame);  // then read screen.pixels()
//
// The canvas starts transparent; "restore to background" clears to transparent, as browsers
// do. Frames are clipped to the screen.
#pragma once

#include <cstdint>
#include <vector>

#include "images/gif/gif_decoder.h"

namespace kova::images::gif {

class GifCompositor {
 public:
  GifCompositor(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  // RGBA bytes, rows of width() pixels.
  const uint8_t* pixels() const { return canvas_.data(); }

  // Applies the disposal of the frame drawn before, then draws `frame`. False (nothing
  // changed) for a frame without pixels.
  bool draw(const GifFrame& frame);

 private:
  struct Rect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // clipped, half-open
  };
  Rect clip(const GifFrame& f) const;
  void dispose();

  int width_;
  int height_;
  std::vector<uint8_t> canvas_;
  int pending_disposal_ = 0;
  Rect pending_rect_;
  std::vector<uint8_t> saved_;  // the rect's pixels before a "restore to previous" frame
};

}  // namespace kova::images::gif
