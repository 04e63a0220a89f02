/*
 * Joins a fixed prefix to the caller's reason, adding no separator of its own.
 */
#include "app/pdf_failure_texts.h"

#include <utility>

namespace kova::pdf {

std::string wrap_failure_text(std::string_view error_text) {
  return kWrapFailed + std::string(error_text);
}

std::string image_encoding_failure_text(std::string reason) {
  return kImageEncodingFailed + std::move(reason);
}

}  // namespace kova::pdf
