// The system clipboard as the editor writes it (plain text, or HTML beside its plain text) and
// reads it for a paste (plain text, "text/html", images).
//
//   if (auto error = platform::clipboard().write_html(markdown, html)) report(*error);
//
// Call on the UI thread. Tests install a fake with set_clipboard().
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kova::platform {

inline constexpr const char* kClipboardNul = "所选文本含空字符，无法无损复制；正文已保留";

// An image on the clipboard: a file a file list names, or image bytes under a made-up name.
struct ClipboardImage {
  std::string name;
  std::optional<std::string> path;
  std::string bytes;
  bool operator==(const ClipboardImage&) const = default;
};
// What an image read found: an error text, or the images (none when it holds no image).
struct ClipboardImages {
  std::optional<std::string> error;
  std::vector<ClipboardImage> images;
};
// Image bytes larger than this are not read.
inline constexpr uint64_t kClipboardImageLimit = 32ull * 1024 * 1024;
inline constexpr const char* kClipboardImageTooLarge = "剪贴板图片超过 32 MiB，未粘贴";

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The error text when the clipboard refused; nothing on success.
  virtual std::optional<std::string> write_plain_text(const std::string& text) = 0;
  virtual std::optional<std::string> write_html(const std::string& text, const std::string& html) = 0;
  // The clipboard's plain text; nothing when it holds none or there is no clipboard.
  virtual std::optional<std::string> read_plain_text();
  // The clipboard's "text/html"; nothing when it holds none.
  virtual std::optional<std::string> read_html();
  // Image files of a file list (by extension), else PNG, JPEG or GIF bytes.
  virtual ClipboardImages read_images();
};

// The installed clipboard: the application's unless a test set another.
Clipboard& clipboard();
// Replaces the clipboard (tests, headless drivers); nullptr restores the application's.
void set_clipboard(Clipboard* clipboard);

}  // namespace kova::platform
