/*
 * Chooses, by the provider setting, between posting to PicGo Server and running PicGo-Core as a
 * child process, both for an upload and for the connection test. The two entries treat an unknown
 * provider differently: the upload refuses it, while the test goes on to probe the server address.
 */
#include "image_upload/upload.h"

#include "image_upload/picgo_core.h"
#include "image_upload/picgo_server.h"
#include "common/white_space.h"

namespace kova::image_upload {

Expected<std::string> upload_image(const std::filesystem::path& image,
                                   const image_import::ImageHandlingSettings& settings,
                                   const image_import::ImageImportControl& control, const UploadLimits& limits) {
  // The import words its failures in Chinese, as it passes them on.
  if (control.cancelled.load()) return Expected<std::string>::fail(LocalizedMessage::make("image.importCancelled").to_zh_cn_text());
  if (settings.upload_provider == "picgo") return upload_to_server(image, settings, control, limits);
  if (settings.upload_provider != "picgo-core") return Expected<std::string>::fail(LocalizedMessage::make("upload.methodInvalid").to_zh_cn_text());

  auto command = build_core_command(settings.picgo_core_command);
  if (!command) return Expected<std::string>::fail(command.message());
  // The path goes as the import handed it over; only the server needs it absolute.
  command->args.push_back("upload");
  // With the command "npx picgo" and the config path c.json, the arguments end up as picgo,
  // upload, a.png, --config, c.json. No shell reads them, so a path with spaces needs no quotes.
  command->args.push_back(image.string());
  const std::string_view config = white_space::trim(settings.picgo_core_config_path);
  // A blank setting leaves the option out, so PicGo-Core falls back to its own choice of config.
  if (!config.empty()) {
    command->args.push_back("--config");
    command->args.emplace_back(config);
  }
  auto output = run_core_command(*command, control, limits);
  if (!output) return Expected<std::string>::fail(output.message());
  // Exit code 0 alone is not success; the output must also contain a URL.
  if (auto url = find_url_in_output(*output)) return std::move(*url);
  return Expected<std::string>::fail(LocalizedMessage::make("upload.coreNoUrl").to_zh_cn_text());
}

KeyedOutcome test_connection(image_import::ImageHandlingSettings settings, const image_import::ImageImportControl& control,
                        const UploadLimits& limits) {
  if (settings.upload_provider == "picgo-core") {
    auto command = build_core_command(settings.picgo_core_command);
    if (!command) return std::move(command).error();
    // Passing means only that the program started and exited with code 0; its output is ignored
    // and the config path is not tried.
    command->args.push_back("--version");
    auto output = run_core_command(*command, control, limits);
    if (!output) return std::move(output).error();
    return {};
  }
  auto url = parse_server_url(settings.picgo_server_url);
  if (!url) return std::move(url).error();
  auto runtime = build_upload_runtime();
  if (!runtime) return std::move(runtime).error();
  return server_probe_task(**runtime, *url, control, limits);
}

}  // namespace kova::image_upload
