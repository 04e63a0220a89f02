// image decode FILE|URL [--remote] [--png OUT]: loads and decodes one image as the image store
//   would, printing one JSON line {"format","width","height","preview":[w,h],"bytes","frames",
//   "loop","notice"}, or {"error":"Budget|Unreadable|Unsupported"} and exit 1. A URL connects
//   only with --remote. --png writes the preview (straight alpha). "frames" and "loop" are a
//   GIF's frame count and NETSCAPE loop count (0 for ever, null without the extension); every
//   other image shows one frame.
// image store FILE|URL... [--remote] [--play MS]: the files through the image store, its jobs
//   run in turn on a manual clock: one JSON line per key {"key","state","size","revision",
//   "error","notice","animates"}, then {"entries","decoded_bytes","animation_bytes",
//   "key_cost","rss_kib"}. --play paints every key each millisecond for MS ms and adds
//   "changes", the times in ms at which the painted frame changed.
#include <QImage>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>

#include "images/gif/gif_animation.h"
#include "images/gif/gif_decoder.h"
#include "images/image_decode.h"
#include "images/image_load.h"
#include "images/image_source.h"
#include "images/image_store.h"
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

int64_t rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  return 0;
}

const char* state_name(kova::ImageStore::State s) {
  switch (s) {
    case kova::ImageStore::State::Pending: return "Pending";
    case kova::ImageStore::State::Loading: return "Loading";
    case kova::ImageStore::State::Ready: return "Ready";
    case kova::ImageStore::State::Failed: return "Failed";
  }
  return "";
}

int store(const std::vector<std::string>& args) {
  std::vector<kova::ImageSource> keys;
  bool remote = false;
  int64_t play_ms = 0;
  const std::string cwd = std::filesystem::current_path().string();
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--remote") {
      remote = true;
    } else if (args[i] == "--play" && i + 1 < args.size()) {
      play_ms = std::stoll(args[++i]);
    } else if (auto key = images::resolve_image_source(args[i], cwd)) {
      keys.push_back(*key);
    } else {
      return 2;
    }
  }
  if (keys.empty()) return 2;
  kova::framework::ManualClock clock;
  kova::framework::ManualExecutor jobs(&clock), foreground(&clock);
  kova::ImageStore::Services services;
  services.blocking = &jobs;
  services.foreground = &foreground;
  services.clock = &clock;
  services.remote_allowed = [remote] { return remote; };
  services.refresh_all = [] {};
  services.redraw_window = [](QWidget*) {};
  services.window_hidden = [](QWidget*) { return false; };
  services.reduce_motion = [] { return false; };
  kova::ImageStore s(std::move(services));
  auto settle = [&] {
    while (jobs.run_until_idle() + foreground.run_until_idle() > 0) {
    }
  };
  s.request_paths(keys);
  settle();
  std::vector<std::vector<int64_t>> changes(keys.size());
  std::vector<uint64_t> shown(keys.size(), 0);
  for (int64_t t = 0; t <= play_ms && play_ms > 0; ++t) {
    for (size_t k = 0; k < keys.size(); ++k) {
      kova::images::SharedBitmap b = s.animated_frame(keys[k], nullptr);
      if (b && shown[k] != 0 && b->id != shown[k]) changes[k].push_back(t);
      if (b) shown[k] = b->id;
    }
    settle();
    if (t < play_ms) foreground.advance(kova::framework::Millis(1));
    settle();
  }
  for (size_t k = 0; k < keys.size(); ++k) {
    const kova::ImageSource& key = keys[k];
    nlohmann::ordered_json out;
    out["key"] = key.text();
    const auto* e = s.entry(key);
    out["state"] = e ? nlohmann::ordered_json(state_name(e->state)) : nlohmann::ordered_json(nullptr);
    if (auto size = s.image_size(key)) out["size"] = {size->first, size->second};
    else out["size"] = nullptr;
    const auto [code, value] = s.revision(key);
    out["revision"] = {code, value};
    // The Chinese texts, as the tool has always printed them.
    auto text_or_null = [](const std::optional<kova::LocalizedMessage>& t) {
      return t ? nlohmann::ordered_json(t->to_zh_cn_text()) : nlohmann::ordered_json(nullptr);
    };
    out["error"] = text_or_null(s.error_message(key));
    out["notice"] = text_or_null(s.animation_notice(key));
    out["animates"] = s.animates(key);
    if (play_ms > 0) out["changes"] = changes[k];
    std::cout << out.dump() << "\n";
  }
  nlohmann::ordered_json totals;
  totals["entries"] = s.entry_count();
  totals["decoded_bytes"] = s.decoded_bytes();
  totals["animation_bytes"] = s.animation_bytes();
  totals["key_cost"] = s.key_cost();
  totals["rss_kib"] = rss_kib();
  std::cout << totals.dump() << "\n";
  return 0;
}

int run(const std::vector<std::string>& args) {
  if (args.empty()) return 2;
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "decode") return decode(rest);
  if (args[0] == "store") return store(rest);
  return 2;
}

const kova::tool::Registration image_reg{
    "image", "image decode FILE|URL [--remote] [--png OUT] | image store FILE|URL... [--remote] [--play MS]", run};

}  // namespace
