// The system clipboard as the editor writes it (plain text, or HTML beside its plain text) and
// reads it for a paste (plain text, "text/html", images).
//
//   if (auto error = platform::clipboard().write_html(markdown, html)) report(*error);
//   auto fragment = platform::clipboard().read_html_fragment();   // nothing: paste the text
//
// The HTML goes out as "text/html" wrapped in the fragment markers of the Windows "HTML Format"
// (<html><body><!--StartFragment-->...<!--EndFragment--></body></html>); reading takes the
// fragment back from that, from a whole "HTML Format" block, or from a browser's bare HTML.
// Failures are values in the form "{step}：{system error}；正文已保留". Call on the UI thread.
// Tests install a fake with set_clipboard().
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kova::platform {

inline constexpr const char* kClipboardNul = "所选文本含空字符，无法无损复制；正文已保留";
inline constexpr const char* kClipboardHtmlNul = "所选内容包含空字符，正文已保留";
inline constexpr const char* kClipboardNoWindow = "没有可用的应用窗口，正文已保留";
// Steps of a failed write, each shown as clipboard_error(step, system text).
inline constexpr const char* kClipboardStepWrite = "无法写入剪贴板";
inline constexpr const char* kClipboardStepFormat = "剪贴板格式不可用";
// An HTML block larger than this, or empty, is not read (the rich copy's budget).
inline constexpr uint64_t kClipboardHtmlReadLimit = 67108864;

// "{step}：{system}；正文已保留".
std::string clipboard_error(std::string_view step, std::string_view system);

// The "HTML Format" block of a fragment: the five header lines (10-digit byte offsets), the
// fragment between the markers, a NUL. 170 bytes more than the fragment.
std::string html_format_block(std::string_view fragment);
// The fragment of an "HTML Format" block: by the StartFragment and EndFragment header values
// found within the first 512 bytes, else between the markers; nothing when the range is not
// UTF-8 or neither way finds one.
std::optional<std::string> html_format_fragment(std::string_view block);
// The fragment of "text/html" bytes (already within kClipboardHtmlReadLimit): decoded by the
// HTML charset rules (a UTF-16 byte-order mark included), then a "Version:" block by its header,
// else the text between the markers, else the whole text less a leading <meta charset=...>.
std::optional<std::string> html_mime_fragment(std::string_view bytes);
// The "text/html" a write puts beside the text: the fragment between the markers.
std::string html_mime_document(std::string_view fragment);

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
// Budgets of one image read: a file list, one image format's bytes, a bitmap file (its
// bitmap block less the 14-byte file header), and the image files one paste takes.
inline constexpr uint64_t kClipboardFileListLimit = 1048576;
inline constexpr uint64_t kClipboardImageLimit = 33554432;
inline constexpr uint64_t kClipboardBitmapLimit = 33554432;
inline constexpr size_t kClipboardMaxImageFiles = 32;
inline constexpr const char* kClipboardOverBudget = "剪贴板图片或文件列表超过输入预算";
inline constexpr const char* kClipboardTooManyImages = "一次最多粘贴 32 张图片";
inline constexpr const char* kClipboardBadBitmap = "剪贴板位图格式无效";
inline constexpr const char* kClipboardStepImageWrite = "图片剪贴板不可用";

// The bytes the clipboard holds under a MIME type, nothing when it offers none.
using ClipboardFormatReader = std::function<std::optional<std::string>(std::string_view mime)>;

// The image read over any clipboard, first result winning: a file list ("text/uri-list", else
// "x-special/gnome-copied-files"; local file: URLs with an image extension, at most 32), else
// "image/png", "image/jpeg", "image/gif" bytes as "pasted-image.png", ".jpg", ".gif", else an
// "image/bmp" file whose bitmap passes the header checks, rebuilt as "pasted-image.bmp".
ClipboardImages read_clipboard_images(const ClipboardFormatReader& read);

// The BMP file of a bitmap block (header, masks, palette, pixels): the 14-byte file header
// with the size and the pixel offset the block's header gives; nothing when it is inconsistent.
std::optional<std::string> bmp_file_from_bitmap(std::string_view block);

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
  // The HTML fragment a paste converts (html_mime_fragment of "text/html"); nothing on any failure.
  virtual std::optional<std::string> read_html_fragment();
  // read_clipboard_images over the application's clipboard.
  virtual ClipboardImages read_images();
  // Puts PNG bytes alone on the clipboard ("image/png"); the error text when it refused.
  virtual std::optional<std::string> write_png(const std::string& png);
  // Puts exactly these (MIME type, bytes) formats on the clipboard; the error text when it refused.
  virtual std::optional<std::string> write_formats(const std::vector<std::pair<std::string, std::string>>& formats);
};

// The installed clipboard: the application's unless a test set another.
Clipboard& clipboard();
// Replaces the clipboard (tests, headless drivers); nullptr restores the application's.
void set_clipboard(Clipboard* clipboard);

}  // namespace kova::platform
