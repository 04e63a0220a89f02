#include "image_upload/upload.h"

#include "image_upload/picgo_core.h"
#include "image_upload/picgo_server.h"
#include "common/white_space.h"

namespace kova::image_upload {

Expected<std::string> upload_image(const std::filesystem::path& image,
                                   const image_import::ImageHandlingSettings& settings,
                                   const image_import::ImageImportControl& control, const UploadLimits& limits) {
  if (control.cancelled.load()) return Expected<std::string>::fail("图片导入已取消");
  if (settings.upload_provider == "picgo") return upload_to_server(image, settings, control, limits);
  if (settings.upload_provider != "picgo-core") return Expected<std::string>::fail("图片上传方式无效");

  auto command = build_core_command(settings.picgo_core_command);
  if (!command) return Expected<std::string>::fail(command.message());
  // The path goes as the import handed it over; only the server needs it absolute.
  command->args.push_back("upload");
  command->args.push_back(image.string());
  const std::string_view config = white_space::trim(settings.picgo_core_config_path);
  if (!config.empty()) {
    command->args.push_back("--config");
    command->args.emplace_back(config);
  }
  auto output = run_core_command(*command, control, limits);
  if (!output) return Expected<std::string>::fail(output.message());
  if (auto url = find_url_in_output(*output)) return std::move(*url);
  return Expected<std::string>::fail("PicGo-Core 未返回有效图片 URL");
}

Outcome test_connection(image_import::ImageHandlingSettings settings, const image_import::ImageImportControl& control,
                        const UploadLimits& limits) {
  if (settings.upload_provider == "picgo-core") {
    auto command = build_core_command(settings.picgo_core_command);
    if (!command) return command.message();
    command->args.push_back("--version");
    auto output = run_core_command(*command, control, limits);
    if (!output) return output.message();
    return {};
  }
  auto url = parse_server_url(settings.picgo_server_url);
  if (!url) return url.message();
  auto runtime = build_upload_runtime();
  if (!runtime) return runtime.message();
  return server_probe_task(**runtime, *url, control, limits);
}

}  // namespace kova::image_upload
