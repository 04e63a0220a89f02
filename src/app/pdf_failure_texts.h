// The words of the two PDF export failures that come from the PDF writer itself: the document
// could not be packaged into a file, or a staged image could not be made into a PDF image.
//
//   pdf::wrap_failure_text("out of memory")          // "PDF 封装失败：out of memory"
//   pdf::image_encoding_failure_text(std::move(why))  // "PDF 图片编码失败：" + why
#pragma once

#include <string>
#include <string_view>

namespace kova::pdf {

// Each is its catalogue key's "zh-CN" text up to "{reason}" ("app.pdfWrapFailed", "app.pdfImageFailed").
inline constexpr const char* kWrapFailed = "PDF 封装失败：";
inline constexpr const char* kImageEncodingFailed = "PDF 图片编码失败：";

// `error_text` is the writer's display text of its error; an empty one leaves the colon last.
std::string wrap_failure_text(std::string_view error_text);
// The reason is taken and dropped: only the message keeps it.
std::string image_encoding_failure_text(std::string reason);

}  // namespace kova::pdf
