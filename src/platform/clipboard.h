// The system clipboard as the editor writes it (plain text, or HTML beside its plain text) and
// reads it for a plain paste.
//
//   if (auto error = platform::clipboard().write_html(markdown, html)) report(*error);
//
// Call on the UI thread. Tests install a fake with set_clipboard().
#pragma once

#include <optional>
#include <string>

namespace kova::platform {

inline constexpr const char* kClipboardNul = "所选文本含空字符，无法无损复制；正文已保留";

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The error text when the clipboard refused; nothing on success.
  virtual std::optional<std::string> write_plain_text(const std::string& text) = 0;
  virtual std::optional<std::string> write_html(const std::string& text, const std::string& html) = 0;
  // The clipboard's plain text; nothing when it holds none or there is no clipboard.
  virtual std::optional<std::string> read_plain_text();
};

// The installed clipboard: the application's unless a test set another.
Clipboard& clipboard();
// Replaces the clipboard (tests, headless drivers); nullptr restores the application's.
void set_clipboard(Clipboard* clipboard);

}  // namespace kova::platform
