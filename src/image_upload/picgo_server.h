// The PicGo Server client: posts the absolute path of an image file as {"list":[path]} to the
// configured address and returns the URL the server answers with; and the probe the connection
// test uses. Blocking: call from a background thread.
//
//   image_upload::UploadLimits limits;
//   auto url = image_upload::upload_to_server("a.png", settings, control, limits);
//   if (!url) show(url.message());
//
// Each exchange has a client (an easy handle: connect 5 s, total 30 s, no redirects, http and
// https only) and a runtime (a multi handle) of its own; the owner's `cancelled` flag is read
// every 100 ms, and a cancelled exchange drops its connection. Failures carry their catalogue keys;
// the upload passes them on to the import as their Chinese texts.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/outcome.h"
#include "common/url.h"
#include "i18n/i18n_message.h"
#include "image_import/image_handling_settings.h"
#include "image_import/image_import_control.h"
#include "image_upload/upload_limits.h"

namespace kova::image_upload {

using image_import::ImageHandlingSettings;
using image_import::ImageImportControl;

// The server address: trimmed, parsed as an absolute URL, http or https with a host.
KeyedExpected<url::Url> parse_server_url(std::string_view text);
// The normalised form of an http or https URL, or nothing.
std::optional<std::string> parse_http_url(std::string_view text);

// The path made absolute against the current folder, dot segments resolved without touching
// the disk; nothing for an empty path.
std::optional<std::filesystem::path> absolute_upload_path(const std::filesystem::path& path);

struct PicgoClient;
struct PicgoClientDeleter {
  void operator()(PicgoClient* c) const;
};
struct UploadRuntime;
struct UploadRuntimeDeleter {
  void operator()(UploadRuntime* r) const;
};
using PicgoClientPtr = std::unique_ptr<PicgoClient, PicgoClientDeleter>;
using UploadRuntimePtr = std::unique_ptr<UploadRuntime, UploadRuntimeDeleter>;

KeyedExpected<PicgoClientPtr> build_picgo_client(const UploadLimits& limits);
KeyedExpected<UploadRuntimePtr> build_upload_runtime();

// Sets the client up for the upload request (POST, the JSON body) to `url`.
KeyedOutcome post_to_server(PicgoClient& client, const url::Url& url, const std::filesystem::path& absolute_path);
// Runs the prepared upload request on the runtime; the answer body, or a failure text.
KeyedExpected<std::string> server_upload_task(UploadRuntime& runtime, PicgoClient& client,
                                         const ImageImportControl& control, const UploadLimits& limits);
// GET to the address; 2xx, 404 and 405 pass. The body is not read.
KeyedOutcome server_probe_task(UploadRuntime& runtime, const url::Url& url, const ImageImportControl& control,
                          const UploadLimits& limits);

// The URL in an answer body: {"success": true, "result": ["url", ...]}.
KeyedExpected<std::string> url_from_answer(std::string_view body);

Expected<std::string> upload_to_server(const std::filesystem::path& image, const ImageHandlingSettings& settings,
                                       const ImageImportControl& control, const UploadLimits& limits = {});

}  // namespace kova::image_upload
