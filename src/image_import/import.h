// Brings images beside a document, or through the uploader, and answers their links.
//
//   auto outcome = image_import::import_images(items, doc_path, settings, control, upload);
//   if (!outcome) notice(outcome.message());
//   for (const auto& e : outcome->inserted) insert_markup(e.target, e.name);
//
// Blocking (file I/O, the upload): call on a background task. In-memory items are written
// to a private staging folder first, so every image is handled as a file; the folder is gone
// when the call returns. Copies never overwrite: a file already holding the same image is
// linked, else a new name ("photo-1.png", ...) is created exclusively and the copy is checked
// against the digest taken before. `upload` is the uploader (image_upload::upload_image in the
// application); this layer sits below it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/outcome.h"
#include "image_import/image_checks.h"
#include "image_import/image_handling_settings.h"
#include "image_import/image_import_control.h"
#include "image_import/image_import_item.h"
#include "platform/files.h"

namespace kova::image_import {

struct ImportedImage {
  std::string target;  // the relative link, or the uploaded URL
  std::string name;    // the source's file name
  bool operator==(const ImportedImage&) const = default;
};

struct ImageImportOutcome {
  std::vector<ImportedImage> inserted;
  std::vector<std::string> errors;  // the first four failures
  std::size_t failed = 0;
};

inline constexpr std::size_t kKeptImportErrors = 4;
inline constexpr const char* kStagingFailed = "创建图片临时目录失败：";
inline constexpr const char* kSaveFirst = "请先保存文档";
inline constexpr const char* kInvalidStrategy = "图片复制策略无效，请在设置中重新选择";
inline constexpr const char* kAssetFolderFailed = "创建图片资源目录失败：";
inline constexpr const char* kAssetFolderOutside = "图片资源目录指向文档目录之外，已取消导入";
inline constexpr const char* kAssetCreateFailed = "无法创建图片资源：";
inline constexpr const char* kGrewDuringImport = "导入期间图片超过输入预算";
inline constexpr const char* kChangedDuringImport = "图片在导入期间发生变化，请重试";

using Uploader = std::function<Expected<std::string>(const std::filesystem::path& image,
                                                     const ImageHandlingSettings& settings,
                                                     const ImageImportControl& control)>;

// Tests' seam: called after each chunk a copy has written into `asset`.
using CopyObserver = std::function<void(const std::filesystem::path& asset)>;

// `document` is the document's full path, empty for one never saved (only "upload" runs then).
Expected<ImageImportOutcome> import_images(const std::vector<ImageImportItem>& items, const std::filesystem::path& document,
                                           const ImageHandlingSettings& settings, ImageImportControl& control,
                                           const Uploader& upload, const CopyObserver& observer = {});

// Copies `source` into the open, new `destination` in 64 KiB chunks, hashing as it goes;
// refuses when the bytes differ from `expected` or grow past 32 MiB, and flushes the file.
Outcome copy_verified(const std::filesystem::path& source, const ImageImportControl& control, int destination,
                      const Digest& expected, const CopyObserver& observer = {}, const std::filesystem::path& asset = {});

// White space trimmed, sanitize_file_name, then ".", " " and "-" trimmed; "image" when empty.
std::string normalize_file_stem(std::string_view text);

// The prefix's segments and the file name, each percent-encoded ("./assets/" + "a#b.png"
// gives "./assets/a%23b.png").
std::string relative_image_link(std::string_view prefix, std::string_view file_name);

}  // namespace kova::image_import
