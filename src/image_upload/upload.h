// The upload entry of the image import and the settings window's connection test: PicGo
// Server or PicGo-Core by the setting uploadProvider. Blocking: call from a background thread.
//
//   auto url = image_upload::upload_image(path, settings, control);
//   auto ok = image_upload::test_connection(settings, control);  // "--version", or the probe
#pragma once

#include <filesystem>
#include <string>

#include "app/outcome.h"
#include "i18n/i18n_message.h"
#include "image_import/image_handling_settings.h"
#include "image_import/image_import_control.h"
#include "image_upload/upload_limits.h"

namespace kova::image_upload {

// The URL of the uploaded image, or a failure text.
Expected<std::string> upload_image(const std::filesystem::path& image,
                                   const image_import::ImageHandlingSettings& settings,
                                   const image_import::ImageImportControl& control, const UploadLimits& limits = {});

// PicGo-Core answers "--version"; any other provider probes the server address.
KeyedOutcome test_connection(image_import::ImageHandlingSettings settings, const image_import::ImageImportControl& control,
                        const UploadLimits& limits = {});

}  // namespace kova::image_upload
