// A GIF stream read record by record (giflib's low-level API over the bytes in memory),
// handing out one palette-indexed frame at a time with its control block.
//
//   auto opened = gif::open_decoder(data, DecodeLimits::kGifAnimatedMemory);
//   auto& dec = std::get<std::unique_ptr<gif::GifDecoder>>(opened);
//   while (auto* f = std::get_if<gif::GifFrame>(&(r = dec->next()))) draw(*f);
//
// Everything the decoder allocates (giflib's own state, colour tables, the per-image records
// giflib keeps, the frame's index buffer) is counted against the memory limit given at open;
// going over it, or running out of memory, is Budget; any other failure is Unsupported.
#pragma once

#include <QByteArray>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "images/image_decode.h"

struct GifFileType;

namespace kova::images::gif {

struct GifFrame {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> indices;          // width × height, rows top to bottom (interlace undone)
  std::array<uint32_t, 256> palette{};   // 0xRRGGBB
  int palette_size = 0;
  int transparent = -1;                  // palette index drawn as nothing, or -1
  int disposal = 0;                      // 0 unspecified, 1 keep, 2 background, 3 previous
  uint32_t delay_cs = 0;                 // hundredths of a second
};

struct EndOfStream {};

using FrameRead = std::variant<GifFrame, EndOfStream, ImageLoadError>;

class GifDecoder {
 public:
  ~GifDecoder();
  GifDecoder(const GifDecoder&) = delete;
  GifDecoder& operator=(const GifDecoder&) = delete;

  int screen_width() const;
  int screen_height() const;

  // The next frame, the end of the stream (its trailer), or a failure.
  FrameRead next();

  // The NETSCAPE2.0 (or ANIMEXTS1.0) loop count when the stream has carried one so far.
  std::optional<uint16_t> loop_count() const { return loop_count_; }

  // Bytes counted against the limit now.
  int64_t memory_used() const { return used_; }

 private:
  friend std::variant<std::unique_ptr<GifDecoder>, ImageLoadError> open_decoder(std::shared_ptr<const QByteArray>,
                                                                                 int64_t);
  GifDecoder(std::shared_ptr<const QByteArray> data, int64_t limit);
  bool charge(int64_t bytes);
  ImageLoadError failure() const;
  FrameRead read_image(int disposal, int transparent, uint32_t delay_cs);
  bool read_extension();

  std::shared_ptr<const QByteArray> data_;
  size_t at_ = 0;
  GifFileType* file_ = nullptr;
  int64_t limit_ = 0;
  int64_t used_ = 0;
  int64_t frame_bytes_ = 0;      // the index buffer of the frame handed out last
  int64_t local_map_bytes_ = 0;  // the current image's own colour table
  bool over_limit_ = false;
  std::optional<uint16_t> loop_count_;
  // The graphics control block that applies to the next image.
  int disposal_ = 0;
  int transparent_ = -1;
  uint32_t delay_cs_ = 0;
  bool ended_ = false;

  static int read_bytes(GifFileType* file, unsigned char* out, int n);
};

// Opens the shared bytes and reads the header and logical screen.
std::variant<std::unique_ptr<GifDecoder>, ImageLoadError> open_decoder(std::shared_ptr<const QByteArray> data,
                                                                       int64_t memory_limit);

}  // namespace kova::images::gif
