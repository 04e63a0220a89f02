// The pieces of the tiled window shadow: stop lists that compress long stretches, their pixel
// segments, the SVG mask of a compressed outline and the two blurs.
//
//   auto plan = shadow::plan_shadow(geometry);          // the stops, P x Q and the gap in bitmap units
//   auto mask = shadow::rasterise_mask(shadow::mask_svg(plan, geometry.top_inset));
//   auto tight = shadow::gaussian_blur(mask->alpha, mask->width, mask->height, 1.6);
//   auto wide = shadow::box_blur3(mask->alpha, mask->width, mask->height, 10);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "workspace_surface/surface_outline.h"

namespace kova::shadow {

// The shadow's reach on every side, the edge kept at each end of a compressed stretch, the
// shortest compressed stretch and the bitmap's scale.
inline constexpr float kMargin = 15;
inline constexpr float kEdge = 31.5f;
inline constexpr float kCompressAt = 64;
inline constexpr float kScale = 2;

struct ShadowStop {
  float bitmap = 0;
  float target = 0;
};

// A run of bitmap pixels [pixel_start, pixel_end) drawn over [target_start, target_end).
struct StopSegment {
  std::uint32_t pixel_start = 0;
  std::uint32_t pixel_end = 0;
  float target_start = 0;
  float target_end = 0;
  bool operator==(const StopSegment&) const = default;
};

// Rounds the final stop up to the next half pixel (its target moves as far), appends it and
// returns the segments of consecutive stops; empty runs are left out.
std::vector<StopSegment> finish_stops(std::vector<ShadowStop> stops, ShadowStop final_stop);
std::vector<StopSegment> stop_segments(const std::vector<ShadowStop>& stops);

// One axis: stops from (0, 0), a cursor at (15, 15); stretches of 64 or more collapse to 64.
class StopList {
 public:
  void stretch(float length);    // compressed from 64 on
  void advance(float length);    // never compressed
  const ShadowStop& cursor() const { return cursor_; }
  // The finished segments (the cursor plus the margin is the final stop).
  std::vector<StopSegment> finish() const;

 private:
  std::vector<ShadowStop> stops_{ShadowStop{0, 0}};
  ShadowStop cursor_{kMargin, kMargin};
};

// The compressed shape of one geometry.
struct ShadowPlan {
  bool gap = false;
  float gap_start = 0;  // bitmap units from the surface's left edge
  float gap_width = 0;
  float width = 0;   // P
  float height = 0;  // Q
  std::vector<StopSegment> columns;
  std::vector<StopSegment> rows;
};
ShadowPlan plan_shadow(const SurfaceGeometry& geometry);

// The mask document: the compressed outline, filled white, with the margin on every side.
std::string mask_svg(const ShadowPlan& plan, float top_inset);

struct Mask {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> alpha;  // one byte per pixel, rows top to bottom
};
// The document drawn at the bitmap scale into a transparent buffer, its alpha as the mask;
// the error text when it cannot be.
std::variant<Mask, std::string> rasterise_mask(const std::string& svg);

// Gaussian blur of a one-channel image (zero outside), kernel to three deviations.
std::vector<std::uint8_t> gaussian_blur(const std::vector<std::uint8_t>& image, int width, int height, double sigma);
// The three box sizes that approximate a Gaussian of `sigma`.
std::vector<int> box_sizes(double sigma);
// Three successive box blurs (each horizontal, then vertical) approximating a Gaussian.
std::vector<std::uint8_t> box_blur3(const std::vector<std::uint8_t>& image, int width, int height, double sigma);

}  // namespace kova::shadow
