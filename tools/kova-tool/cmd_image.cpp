// image decode FILE|URL [--remote] [--png OUT]: loads and decodes one image as the image store
//   would, printing one JSON line {"format","width","height","preview":[w,h],"bytes","frames",
//   "loop","notice"}, or {"error":"Budget|Unreadable|Unsupported"} and exit 1. A URL connects
//   only with --remote. --png writes the preview (straight alpha). "frames" and "loop" are a
//   GIF's frame count and NETSCAPE loop count (0 for ever, null without the extension); every
//   other image shows one frame.
#include <QImage>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>

#include "images/gif/gif_animation.h"
#include "images/gif/gif_decoder.h"
#include "images/image_decode.h"
#include "images/image_load.h"
#include "images/image_source.h"
#include "tool.h"

namespace {

using kova::ImageLoadError;
namespace images = kova::images;

// The path decode_image takes for these bytes, named as the tool reports it.
std::string format_name(const QByteArray& bytes) {
  if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a")) return "gif";
  if (auto f = images::raster_format_from_signature(bytes)) return f->toStdString();
  return "svg";
}

int error_line(ImageLoadError e) {
  nlohmann::ordered_json out;
  out["error"] = std::string(images::image_load_error_name(e));
  std::cout << out.dump() << "\n";
  return 1;
}

int decode(const std::vector<std::string>& args) {
  std::optional<std::string> target, png_out;
  bool remote = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--remote") {
      remote = true;
    } else if (args[i] == "--png" && i + 1 < args.size()) {
      png_out = args[++i];
    } else if (!target && args[i].rfind("--", 0) != 0) {
      target = args[i];
    } else {
      return 2;
    }
  }
  if (!target) return 2;
  const std::string cwd = std::filesystem::current_path().string();
  auto key = images::resolve_image_source(*target, cwd);
  if (!key) return error_line(ImageLoadError::Unreadable);
  images::BytesResult bytes = key->is_remote() ? (remote ? images::fetch_remote(key->text())
                                                         : images::BytesResult(ImageLoadError::Unreadable))
                                               : images::read_local(key->text());
  if (auto* e = std::get_if<ImageLoadError>(&bytes)) return error_line(*e);
  const QByteArray& data = std::get<QByteArray>(bytes);
  images::DecodeResult r = images::decode_image(data);
  if (auto* e = std::get_if<ImageLoadError>(&r)) return error_line(*e);
  auto& d = std::get<images::DecodedImage>(r);
  if (png_out && !d.image.save(QString::fromStdString(*png_out), "png")) {
    std::cerr << "cannot write " << *png_out << "\n";
    return 1;
  }
  nlohmann::ordered_json out;
  out["format"] = format_name(data);
  out["width"] = d.width;
  out["height"] = d.height;
  out["preview"] = {d.image.width(), d.image.height()};
  out["bytes"] = d.bytes;
  out["frames"] = 1;
  out["loop"] = nullptr;
  if (out["format"] == "gif") {
    // The stream's frames and its loop count, read by the decoder the image took; an
    // animated GIF plays one whole pass through the compositor too.
    const int64_t limit = d.animation ? images::DecodeLimits::kGifAnimatedMemory : images::DecodeLimits::kGifStillMemory;
    auto opened = images::gif::open_decoder(std::make_shared<const QByteArray>(data), limit);
    if (auto* dec = std::get_if<std::unique_ptr<images::gif::GifDecoder>>(&opened)) {
      int64_t frames = 0;
      while (std::holds_alternative<images::gif::GifFrame>((*dec)->next())) ++frames;
      out["frames"] = frames;
      if (auto loop = (*dec)->loop_count()) out["loop"] = *loop;
    }
    if (d.animation) {
      int64_t played = 1;
      while (std::holds_alternative<images::gif::DecodedFrame>(images::gif::next_frame(*d.animation)) &&
             d.animation->frames_in_pass > 1)
        ++played;
      out["frames"] = played;
    }
  }
  out["notice"] = d.notice ? nlohmann::ordered_json(std::string(images::image_load_error_name(*d.notice)))
                           : nlohmann::ordered_json(nullptr);
  std::cout << out.dump() << "\n";
  return 0;
}

int run(const std::vector<std::string>& args) {
  if (args.empty() || args[0] != "decode") return 2;
  return decode(std::vector<std::string>(args.begin() + 1, args.end()));
}

const kova::tool::Registration reg{"image", "image decode FILE|URL [--remote] [--png OUT]", run};

}  // namespace
