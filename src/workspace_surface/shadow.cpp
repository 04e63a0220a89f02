/*
 * Shrinks a surface outline to a small shadow mask and works out the pixel runs that stretch it
 * back to full size. Each stop pairs a bitmap position with a target position, and long stretches
 * keep only one bitmap unit of their middle. The plan comes first; mask_svg draws its shrunken
 * outline, rasterise_mask turns that into alpha bytes, and the blurs work on those bytes without
 * knowing the plan. Runs and bitmap fit because both use kScale pixels to a unit and round the far
 * end up.
 */
#include "workspace_surface/shadow.h"

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kova::shadow {

// Run ends are rounded to whole bitmap pixels and the target moves by the same amount, so the
// picture does not shift. A stop at 15.3 in both spaces becomes pixel 31, which is 15.5 units, and
// its target becomes 15.5 too.
std::vector<StopSegment> stop_segments(const std::vector<ShadowStop>& stops) {
  std::vector<StopSegment> out;
  for (size_t i = 0; i + 1 < stops.size(); ++i) {
    const auto& a = stops[i];
    const auto& b = stops[i + 1];
    const float ps = std::round(2 * a.bitmap), pe = std::round(2 * b.bitmap);
    if (!(ps < pe)) continue;
    out.push_back({static_cast<std::uint32_t>(std::max(0.0f, ps)), static_cast<std::uint32_t>(std::max(0.0f, pe)),
                   a.target + ps / 2 - a.bitmap, b.target + pe / 2 - b.bitmap});
  }
  return out;
}

std::vector<StopSegment> finish_stops(std::vector<ShadowStop> stops, ShadowStop final_stop) {
  // Rounding up, where stop_segments rounds to nearest, keeps a partly covered last pixel: an end
  // at 222.2 becomes 222.5, or 445 pixels, the count rasterise_mask gets from ceil(2 * 222.2).
  const float rounded = std::ceil(2 * final_stop.bitmap) / 2;
  final_stop.target += rounded - final_stop.bitmap;
  final_stop.bitmap = rounded;
  stops.push_back(final_stop);
  return stop_segments(stops);
}

void StopList::stretch(float length) {
  if (length >= kCompressAt) {
    // From the starting cursor (15, 15), a length of 200 adds stops (46.5, 46.5) and (47.5, 183.5)
    // and moves the cursor to (79, 215): one bitmap unit spans the 137 units in the middle. At
    // exactly 64 the middle is one unit in both spaces, so nothing jumps at the threshold.
    stops_.push_back({cursor_.bitmap + kEdge, cursor_.target + kEdge});
    stops_.push_back({cursor_.bitmap + kEdge + 1, cursor_.target + length - kEdge});
    cursor_ = {cursor_.bitmap + kCompressAt, cursor_.target + length};
  } else {
    advance(length);
  }
}

void StopList::advance(float length) { cursor_ = {cursor_.bitmap + length, cursor_.target + length}; }

std::vector<StopSegment> StopList::finish() const {
  return finish_stops(stops_, {cursor_.bitmap + kMargin, cursor_.target + kMargin});
}

ShadowPlan plan_shadow(const SurfaceGeometry& g) {
  ShadowPlan plan;
  StopList across;
  const float x0 = g.origin.x, x1 = g.origin.x + g.size.x;
  bool gap = false;
  float gl = 0, gr = 0;
  if (g.gap_present) {
    // The gap is cut to the surface's extent; if nothing of it remains, the plan has no gap.
    gl = std::fmax(g.gap_x, x0);
    gr = std::fmin(g.gap_x + g.gap_width, x1);
    gap = gr > gl;
  }
  if (gap) {
    across.stretch(gl - x0);
    // The cursor starts one margin in, so the margin comes off again. For a surface 800 wide with
    // a gap 100 wide at 200, start and width are both 64 and the plan's width is 192.
    plan.gap_start = across.cursor().bitmap - kMargin;
    const float before = across.cursor().bitmap;
    across.stretch(gr - gl);
    plan.gap_width = across.cursor().bitmap - before;
    across.stretch(std::fmax(0.0f, g.size.x - (gl - x0) - (gr - gl)));
  } else {
    across.stretch(g.size.x);
  }
  StopList down;
  down.advance(g.top_inset);
  down.stretch(g.size.y - g.top_inset);
  plan.gap = gap;
  plan.width = across.cursor().bitmap - kMargin;
  plan.height = down.cursor().bitmap - kMargin;
  plan.columns = across.finish();
  plan.rows = down.finish();
  return plan;
}

std::string mask_svg(const ShadowPlan& plan, float top_inset) {
  // The outline is built in bitmap units. The viewBox origin below is written out as -15, so it
  // has to change together with kMargin.
  SurfaceGeometry g;
  g.gap_present = plan.gap;
  g.gap_x = plan.gap_start;
  g.gap_width = plan.gap_width;
  g.size = {plan.width, plan.height};
  g.top_inset = top_inset;
  const std::string w = float_text(plan.width + 2 * kMargin), h = float_text(plan.height + 2 * kMargin);
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"-15 -15 " + w +
         " " + h + "\"><path d=\"" + svg_path_data(outline_path(g)) + "\" fill=\"white\"/></svg>";
}

namespace {

// Why a mask could not be drawn; the surface writes it to standard error, where its
// diagnostics stay as they are.
constexpr const char* kSvgUnreadable = "SVG 无法解析";        // not a message: a diagnostic
constexpr const char* kBadMaskSize = "阴影位图尺寸无效";      // not a message: a diagnostic
constexpr const char* kBadMaskData = "阴影位图数据无效";      // not a message: a diagnostic
constexpr const char* kBadMask = "阴影蒙版无效";              // not a message: a diagnostic

// The SVG module reports what it cannot read as warnings; keep the last one as the message.
QString* g_parse_message = nullptr;
QtMessageHandler g_previous_handler = nullptr;
void capture_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (g_parse_message && type != QtDebugMsg) *g_parse_message = text;
}

}  // namespace

std::variant<Mask, std::string> rasterise_mask(const std::string& svg) {
  QString message;
  // The pointer refers to a local, so it is set before the handler goes in and cleared after the
  // old one is back.
  g_parse_message = &message;
  g_previous_handler = qInstallMessageHandler(capture_message);
  QSvgRenderer renderer(QByteArray::fromStdString(svg));
  qInstallMessageHandler(g_previous_handler);
  g_parse_message = nullptr;
  if (!renderer.isValid()) return message.isEmpty() ? std::string(kSvgUnreadable) : message.toStdString();
  const QSizeF size = renderer.viewBoxF().size();
  const double pw = std::ceil(kScale * size.width()), ph = std::ceil(kScale * size.height());
  // Written as a negated test so that NaN fails too; passing it also keeps h above zero for the
  // division below.
  if (!(pw >= 1 && ph >= 1 && pw <= std::numeric_limits<int>::max() && ph <= std::numeric_limits<int>::max())) {
    return std::string(kBadMaskSize);
  }
  QImage buffer(static_cast<int>(pw), static_cast<int>(ph), QImage::Format_ARGB32);
  if (buffer.isNull()) return std::string(kBadMaskSize);
  buffer.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixels are read.
    QPainter p(&buffer);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(kScale, kScale);
    renderer.render(&p, QRectF(QPointF(0, 0), size));
  }
  const size_t w = static_cast<size_t>(buffer.width()), h = static_cast<size_t>(buffer.height());
  if (w > std::numeric_limits<size_t>::max() / 4 / h || static_cast<size_t>(buffer.sizeInBytes()) < w * h * 4) {
    return std::string(kBadMaskData);
  }
  Mask mask{buffer.width(), buffer.height(), {}};
  mask.alpha.resize(w * h);
  for (size_t y = 0; y < h; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(buffer.constScanLine(static_cast<int>(y)));
    for (size_t x = 0; x < w; ++x) mask.alpha[y * w + x] = static_cast<std::uint8_t>(qAlpha(line[x]));
  }
  if (mask.alpha.size() < w * h) return std::string(kBadMask);
  return mask;
}

namespace {

std::uint8_t to_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// One pass of a kernel along rows (step 1) or columns (step = width); zero outside.
void convolve(const std::vector<double>& in, std::vector<double>& out, int width, int height, bool rows,
              const std::vector<double>& kernel) {
  // The two buffers must differ, because cells still need their neighbours' old values. Clipping j
  // makes samples outside count as zero; the weights are not rescaled, so values fade at the
  // border.
  const int radius = static_cast<int>(kernel.size() / 2);
  const int length = rows ? width : height, lines = rows ? height : width;
  const size_t step = rows ? 1 : static_cast<size_t>(width);
  for (int line = 0; line < lines; ++line) {
    const size_t base = rows ? static_cast<size_t>(line) * width : static_cast<size_t>(line);
    for (int i = 0; i < length; ++i) {
      double sum = 0;
      const int from = std::max(0, i - radius), to = std::min(length - 1, i + radius);
      for (int j = from; j <= to; ++j) sum += in[base + j * step] * kernel[j - i + radius];
      out[base + i * step] = sum;
    }
  }
}

// A box of `size` along rows or columns as a running sum; zero outside.
void box_pass(const std::vector<double>& in, std::vector<double>& out, int width, int height, bool rows, int size) {
  // The sum gains one sample and loses one per step, so the cost per cell does not grow with the
  // box. With size 3, cell 0 sums samples 0 and 1, then sample 2 enters and nothing leaves yet. An
  // odd size keeps the window centred, and the buffers must differ since a leaving sample is read
  // after its cell was written.
  const int radius = size / 2;
  const int length = rows ? width : height, lines = rows ? height : width;
  const size_t step = rows ? 1 : static_cast<size_t>(width);
  for (int line = 0; line < lines; ++line) {
    const size_t base = rows ? static_cast<size_t>(line) * width : static_cast<size_t>(line);
    double sum = 0;
    for (int j = 0; j <= std::min(radius, length - 1); ++j) sum += in[base + j * step];
    for (int i = 0; i < length; ++i) {
      out[base + i * step] = sum / size;
      const int enter = i + radius + 1, leave = i - radius;
      if (enter < length) sum += in[base + enter * step];
      if (leave >= 0) sum -= in[base + leave * step];
    }
  }
}

}  // namespace

std::vector<std::uint8_t> gaussian_blur(const std::vector<std::uint8_t>& image, int width, int height, double sigma) {
  if (width <= 0 || height <= 0) return {};
  // A deviation of 1.6 gives radius 5 and 11 weights, scaled below to sum to 1 so that even areas
  // keep their value. sigma must be above zero.
  const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
  std::vector<double> kernel(2 * radius + 1);
  double total = 0;
  for (int i = -radius; i <= radius; ++i) total += kernel[i + radius] = std::exp(-(i * i) / (2 * sigma * sigma));
  for (auto& k : kernel) k /= total;
  std::vector<double> a(image.begin(), image.end()), b(a.size());
  convolve(a, b, width, height, true, kernel);
  convolve(b, a, width, height, false, kernel);
  std::vector<std::uint8_t> out(a.size());
  for (size_t i = 0; i < a.size(); ++i) out[i] = to_byte(a[i]);
  return out;
}

std::vector<int> box_sizes(double sigma) {
  constexpr int n = 3;
  // For a deviation of 10 the ideal width is the root of 401, about 20.02, so the odd widths
  // around it are 19 and 21. m_ideal is 1.5, which rounds to 2, giving 19, 19, 21.
  const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
  int lower = static_cast<int>(std::floor(ideal));
  if (lower % 2 == 0) --lower;
  const int upper = lower + 2;
  const double m_ideal = (12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4.0 * lower - 4);
  const long m = std::lround(m_ideal);
  std::vector<int> sizes;
  for (int i = 0; i < n; ++i) sizes.push_back(i < m ? lower : upper);
  return sizes;
}

std::vector<std::uint8_t> box_blur3(const std::vector<std::uint8_t>& image, int width, int height, double sigma) {
  if (width <= 0 || height <= 0) return {};
  std::vector<double> a(image.begin(), image.end()), b(a.size());
  for (int size : box_sizes(sigma)) {
    // Each round goes from a to b and back, so a holds the result after every size.
    box_pass(a, b, width, height, true, size);
    box_pass(b, a, width, height, false, size);
  }
  std::vector<std::uint8_t> out(a.size());
  for (size_t i = 0; i < a.size(); ++i) out[i] = to_byte(a[i]);
  return out;
}

}  // namespace kova::shadow
