/*
 * Pulls records out of a GIF held in memory through giflib and turns each image record into a
 * palette-indexed frame. open_decoder comes first, because the other methods use the giflib handle
 * it stores. After that next() walks the records: extensions leave their settings in members, and
 * the image that follows takes them along. Sizes pass through charge() on the way, and failure()
 * reads the flag it leaves, together with giflib's error code, to choose between Budget and
 * Unsupported.
 */
#include "images/gif/gif_decoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace kova::images::gif {

namespace {

// giflib's private reader state (LZW tables and the block buffer), about 25 KB.
constexpr int64_t kGiflibState = 32768;

// Three bytes a colour on top of the header, so a 256-colour table adds 768; an absent table costs
// 0.
int64_t map_bytes(const ColorMapObject* map) {
  return map ? static_cast<int64_t>(sizeof(ColorMapObject)) + 3LL * map->ColorCount : 0;
}

// Rows of an interlaced image arrive in four passes.
constexpr int kPassStart[4] = {0, 4, 2, 1};
constexpr int kPassStep[4] = {8, 8, 4, 2};

}  // namespace

int GifDecoder::read_bytes(GifFileType* file, unsigned char* out, int n) {
  auto* self = static_cast<GifDecoder*>(file->UserData);
  const size_t size = static_cast<size_t>(self->data_->size());
  // at_ never passes the size, so the subtraction cannot wrap. With 3 bytes left and 10 asked for,
  // 3 are copied and returned, which giflib treats as a failed read.
  const size_t take = std::min(static_cast<size_t>(std::max(n, 0)), size - self->at_);
  std::memcpy(out, self->data_->constData() + self->at_, take);
  self->at_ += take;
  return static_cast<int>(take);
}

GifDecoder::GifDecoder(std::shared_ptr<const QByteArray> data, int64_t limit)
    : data_(std::move(data)), limit_(limit) {}

GifDecoder::~GifDecoder() {
  if (file_) DGifCloseFile(file_, nullptr);
}

int GifDecoder::screen_width() const { return file_->SWidth; }
int GifDecoder::screen_height() const { return file_->SHeight; }

// Using exactly the limit is still allowed. Once exceeded, over_limit_ stays set even if used_
// later drops, so failure() keeps reporting Budget.
bool GifDecoder::charge(int64_t bytes) {
  used_ += bytes;
  if (used_ > limit_) over_limit_ = true;
  return !over_limit_;
}

ImageLoadError GifDecoder::failure() const {
  if (over_limit_ || (file_ && file_->Error == D_GIF_ERR_NOT_ENOUGH_MEM)) return ImageLoadError::Budget;
  return ImageLoadError::Unsupported;
}

std::variant<std::unique_ptr<GifDecoder>, ImageLoadError> open_decoder(std::shared_ptr<const QByteArray> data,
                                                                       int64_t memory_limit) {
  std::unique_ptr<GifDecoder> d(new GifDecoder(std::move(data), memory_limit));
  // Charged before DGifOpen, so a limit too small for giflib's own state fails without allocating
  // it.
  if (!d->charge(static_cast<int64_t>(sizeof(GifFileType)) + kGiflibState)) return ImageLoadError::Budget;
  int error = 0;
  // DGifOpen already calls read_bytes to get the header, so data_ must be set and non-null here.
  // giflib keeps the raw decoder pointer as UserData, so the object must stay at this address.
  d->file_ = DGifOpen(d.get(), &GifDecoder::read_bytes, &error);
  // There is no handle to ask for the cause yet, so the error comes from the out parameter instead
  // of failure().
  if (!d->file_) return error == D_GIF_ERR_NOT_ENOUGH_MEM ? ImageLoadError::Budget : ImageLoadError::Unsupported;
  if (!d->charge(map_bytes(d->file_->SColorMap))) return ImageLoadError::Budget;
  return d;
}

bool GifDecoder::read_extension() {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(file_, &code, &block) == GIF_ERROR) return false;
  bool looping_app = false;
  bool first = true;
  while (block != nullptr) {
    // giflib's block starts with its length byte; the payload follows it.
    const int len = block[0];
    const GifByteType* body = block + 1;
    if (code == GRAPHICS_EXT_FUNC_CODE && first && len >= 4) {
      GraphicsControlBlock gcb;
      DGifExtensionToGCB(static_cast<size_t>(len), body, &gcb);
      // Reserved disposal values act as unspecified.
      disposal_ = gcb.DisposalMode >= 0 && gcb.DisposalMode <= 3 ? gcb.DisposalMode : 0;
      transparent_ = gcb.TransparentColor;
      delay_cs_ = static_cast<uint32_t>(std::max(gcb.DelayTime, 0));
    } else if (code == APPLICATION_EXT_FUNC_CODE && first) {
      // The length test comes first and keeps both comparisons inside the block. The loop count
      // itself arrives in a later sub-block of the same extension.
      looping_app = len == 11 && (std::memcmp(body, "NETSCAPE2.0", 11) == 0 || std::memcmp(body, "ANIMEXTS1.0", 11) == 0);
    } else if (looping_app && len >= 3 && body[0] == 1) {
      // Low byte first: the bytes 1, 44, 1 give 44 + 256 = 300.
      loop_count_ = static_cast<uint16_t>(body[1] | (body[2] << 8));
    }
    first = false;
    if (DGifGetExtensionNext(file_, &block) == GIF_ERROR) return false;
  }
  return true;
}

FrameRead GifDecoder::read_image(int disposal, int transparent, uint32_t delay_cs) {
  if (DGifGetImageDesc(file_) == GIF_ERROR) return failure();
  // giflib keeps a record (and a copy of the local colour table) of every image it has seen,
  // beside the current image's own table, which replaces the previous image's.
  const GifImageDesc& desc = file_->Image;
  // Two tables are charged per image but only one is given back at the next: the current image's
  // table is replaced, while the copy in giflib's record stays counted.
  used_ -= local_map_bytes_;
  local_map_bytes_ = map_bytes(desc.ColorMap);
  if (!charge(static_cast<int64_t>(sizeof(SavedImage)) + 2 * local_map_bytes_)) return failure();
  if (desc.Width <= 0 || desc.Height <= 0) return ImageLoadError::Unsupported;
  const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : file_->SColorMap;
  if (!map) return ImageLoadError::Unsupported;
  GifFrame f;
  f.left = desc.Left;
  f.top = desc.Top;
  f.width = desc.Width;
  f.height = desc.Height;
  f.disposal = disposal;
  f.transparent = transparent;
  f.delay_cs = delay_cs;
  // The palette array has 256 zeroed slots, so any 8-bit index stays inside it, and one past
  // palette_size reads black.
  f.palette_size = std::min(map->ColorCount, 256);
  for (int i = 0; i < f.palette_size; ++i) {
    const GifColorType& c = map->Colors[i];
    f.palette[static_cast<size_t>(i)] = (uint32_t{c.Red} << 16) | (uint32_t{c.Green} << 8) | c.Blue;
  }
  const int64_t pixels = static_cast<int64_t>(f.width) * f.height;
  // Charged before the buffer is resized: a header claiming 10000 by 10000 asks for 100,000,000
  // bytes and is refused under a smaller limit without allocating.
  if (!charge(pixels)) return failure();
  frame_bytes_ = pixels;
  try {
    f.indices.resize(static_cast<size_t>(pixels));
  } catch (const std::bad_alloc&) {
    return ImageLoadError::Budget;
  }
  auto read_row = [&](int y) {
    return DGifGetLine(file_, f.indices.data() + static_cast<size_t>(y) * static_cast<size_t>(f.width), f.width) !=
           GIF_ERROR;
  };
  // Lines come in stored order and must each land in their final row: at height 8 that is 0, 4, 2,
  // 6, 1, 3, 5, 7. A pass that starts at or beyond the height reads nothing.
  if (desc.Interlace) {
    for (int pass = 0; pass < 4; ++pass)
      for (int y = kPassStart[pass]; y < f.height; y += kPassStep[pass])
        if (!read_row(y)) return failure();
  } else {
    for (int y = 0; y < f.height; ++y)
      if (!read_row(y)) return failure();
  }
  return f;
}

FrameRead GifDecoder::next() {
  // The previous frame's index buffer has been handed out and dropped by now.
  used_ -= frame_bytes_;
  frame_bytes_ = 0;
  if (ended_) return EndOfStream{};
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(file_, &type) == GIF_ERROR) return failure();
    switch (type) {
      case IMAGE_DESC_RECORD_TYPE: {
        FrameRead r = read_image(disposal_, transparent_, delay_cs_);
        // A control block covers one image only. Without this reset, a following image that has
        // none would inherit its delay, transparency and disposal.
        disposal_ = 0;
        transparent_ = -1;
        delay_cs_ = 0;
        return r;
      }
      case EXTENSION_RECORD_TYPE:
        if (!read_extension()) return failure();
        break;
      case TERMINATE_RECORD_TYPE:
        ended_ = true;
        return EndOfStream{};
      default:
        return ImageLoadError::Unsupported;
    }
  }
}

}  // namespace kova::images::gif
