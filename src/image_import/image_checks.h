// The checks every imported image passes first: the batch against its count and byte
// budgets, each file against the supported formats, its size and the decode budget read
// from its header, and each file's SHA-256 under the same byte budget with cancellation.
//
//   if (auto refusal = image_import::check_batch_limits(items)) return *refusal;
//   if (auto refusal = image_import::validate_image_file(path)) fail(*refusal);
//   auto digest = image_import::hash_image_file(path, control);  // 32 bytes, or a message
//
// Refusals are the messages shown to the user; no check changes a file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/outcome.h"
#include "image_import/image_import_control.h"
#include "image_import/image_import_item.h"

namespace kova::image_import {

inline constexpr std::size_t kMaxImportImages = 32;
inline constexpr uint64_t kMaxImageBytes = 33'554'432;
inline constexpr uint64_t kMaxBatchDataBytes = 67'108'864;
inline constexpr int64_t kMaxImageSide = 32'768;
inline constexpr int64_t kMaxImagePixels = 16'777'216;
inline constexpr int64_t kMaxDecodedBytes = 67'108'864;
inline constexpr std::size_t kSvgReadBytes = 2'097'153;
inline constexpr std::size_t kImportChunk = 65'536;

inline constexpr const char* kTooManyImages = "一次最多导入 32 张图片";
inline constexpr const char* kImageOverBudget = "图片超过 32 MiB 输入预算";
inline constexpr const char* kBatchOverBudget = "一次粘贴最多接收 64 MiB 图片数据";
inline constexpr const char* kUnsupportedExtension = "仅支持 PNG、JPEG、GIF、WebP、BMP 和 SVG 图片";
inline constexpr const char* kUnreadableImage = "无法读取图片：";
inline constexpr const char* kEmptyOrOversized = "图片为空或超过 32 MiB 输入预算";
inline constexpr const char* kUndecodable = "图片格式不支持或内容损坏：";
inline constexpr const char* kOverDimensions = "图片超过现有尺寸或解码资源预算";
inline constexpr const char* kImportCancelled = "图片导入已取消";

using Digest = std::array<unsigned char, 32>;

// Nothing when the batch fits: at most 32 items; in-memory items each at most 32 MiB and
// together at most 64 MiB (file items are measured one by one during the import).
std::optional<std::string> check_batch_limits(const std::vector<ImageImportItem>& items);

// The last component's extension is png, jpg, jpeg, gif, webp, bmp or svg (ASCII, any case).
bool has_image_extension(const std::filesystem::path& path);

// Nothing when the file may be imported: a supported extension, a regular file of 1 byte to
// 32 MiB, and a header within the pixel and decode budgets (no pixel is decoded); SVG goes
// through the image loader's own SVG check.
std::optional<std::string> validate_image_file(const std::filesystem::path& path);

// The file's SHA-256, read in 64 KiB chunks; "图片导入已取消" when `cancelled` is seen before a
// chunk, the budget message past 32 MiB.
Expected<Digest> hash_image_file(const std::filesystem::path& path, const ImageImportControl& control);

// "图片导入已取消" once the import's cancel flag is set, else nothing: asked after a copy was
// verified, so a cancel that came meanwhile still ends the import.
std::optional<std::string> cancelled_message(const ImageImportControl& control);

}  // namespace kova::image_import
