// Writes a page or a body into a temporary file and hands back its text.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "document_export/html_page.h"
#include "temp_dir.h"

namespace kova::test {

// The html is read back even when error is set, so a failed export can still be inspected.
struct PageRun {
  std::optional<std::string> error;
  std::string html;
  document_export::ExportNotes notes;
};

// Writes a whole page titled "t", or only the blocks when body_only is set; depth is used in that
// second case alone. The temporary folder is local to the call, so callers get the text and no
// file.
inline PageRun export_page(std::string_view markdown, const document_export::ExportRequest& request = {},
                           std::optional<std::filesystem::path> document_path = std::nullopt,
                           bool body_only = false, int depth = 0,
                           const std::function<void(document_export::HtmlWriter&)>& prepare = {}) {
  namespace de = document_export;
  TempDir dir("kova-export-page");
  const auto file = dir / "page.html";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0600);
  atomic_file::BufferedWriter writer(fd);
  std::atomic<bool> cancel{false};
  de::HtmlOutput out(writer, de::ExportDeadline{&cancel, de::Clock::now()});
  PageRun run;
  de::HtmlWriter w(out, request, std::move(document_path), run.notes);
  // Runs before anything is written, so a test can adjust the writer first.
  if (prepare) prepare(w);
  run.error = body_only ? html::write_blocks(w, markdown, depth) : de::write_html_page(w, markdown, "t");
  (void)writer.flush();
  ::close(fd);
  // The writer buffers its output, so the file is read only after the flush and close above.
  run.html = read_file(file);
  return run;
}

// The text between <main class="kova-document"> and </main>.
inline std::string main_of(const std::string& html) {
  // Must match the page's tag exactly, or the result is "<no main>".
  const std::string open = "<main class=\"kova-document\">";
  const size_t a = html.find(open);
  // Searching from the end means that an earlier </main> inside the content does not cut the text
  // short.
  const size_t b = html.rfind("</main>");
  if (a == std::string::npos || b == std::string::npos) return "<no main>";
  return html.substr(a + open.size(), b - a - open.size());
}

}  // namespace kova::test
