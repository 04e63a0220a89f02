// The heavy elements of a page written as self-contained markup: highlighted code, diagrams
// and formulas as SVG data URLs, pictures as data URLs (or their remote address, or a marker
// when they cannot be embedded), and link targets.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>

#include <algorithm>
#include <cmath>

#include "common/syntax.h"
#include "common/utf8_char.h"
#include "document_export/export_texts.h"
#include "document_export/highlight_prefetch.h"
#include "document_export/html_page.h"
#include "document_export/link_targets.h"
#include "document_render/paint.h"
#include "embeds/render.h"
#include "image_import/image_handling_settings.h"
#include "images/image_decode.h"
#include "images/image_source.h"
#include "markdown/highlight.h"
#include "platform/files.h"
#include "text_layout/layout.h"

namespace kova::resources {

namespace de = document_export;
using de::EscapeMode;

namespace {

// Renders per page, counted together for Mermaid diagrams and formulas because both raise
// render_count. Later ones are still written, but as source text.
constexpr uint64_t kRenderLimit = 256;
constexpr uint64_t kSvgLimit = 8388608;
// Code above this many bytes is written without colours; it is never refused or cut.
constexpr uint64_t kHighlightLimit = 262144;
constexpr uint64_t kImageLimit = 2048;
constexpr uint64_t kOneImageBytes = 8388608;
constexpr uint64_t kPageImageBytes = 33554432;
// Counted in Base64 characters. A picture of 8388608 bytes takes 2796203 groups of four, so
// 11184812 characters, and still fits.
constexpr size_t kDataPayloadLimit = 11184814;

// Both ends of the text count as boundaries. Cutting in front of a continuation byte would split a
// UTF-8 character over two escaped pieces.
bool resource_utf8_boundary(std::string_view s, size_t at) {
  return at == 0 || at >= s.size() || !utf8::is_continuation(static_cast<unsigned char>(s[at]));
}

std::string resource_token_css(layout::TextColor token, const layout::ThemeColors& colors) {
  const layout::Color c = layout::resolve_text_color(token, colors);
  auto channel = [](float v) {
    // Rounds to the nearest step, so 0.5 gives 127.5 and then 128, and clamps because a theme
    // colour may lie slightly outside 0 to 1.
    return static_cast<int>(std::clamp(std::round(static_cast<double>(v) * 255.0), 0.0, 255.0));
  };
  char buf[64];
  std::snprintf(buf, sizeof buf, "rgba(%d,%d,%d,%.3f)", channel(c.r), channel(c.g), channel(c.b),
                static_cast<double>(c.a));
  return buf;
}

// The request theme's text colour as red in the low byte, fractions dropped.
uint32_t resource_formula_color(const Theme& theme) {
  const color::Rgba c = color::rgba_from_hsla(theme.foreground);
  // The cast drops the fraction, so 0.5 gives 127 here while resource_token_css gives 128 for the
  // same value.
  auto channel = [](float v) { return static_cast<uint32_t>(std::clamp(v * 255.0f, 0.0f, 255.0f)); };
  return channel(c.r) | channel(c.g) << 8 | channel(c.b) << 16;
}

// Takes markup that is already valid HTML and must not be escaped. Like the two helpers below it
// returns nothing on success or the text that ends the export, which callers have to pass on at
// once.
std::optional<std::string> resource_put(de::HtmlWriter& w, std::string_view s) { return de::check_html_size(w.output, s); }
std::optional<std::string> resource_text(de::HtmlWriter& w, std::string_view s) {
  return de::escape_html_into(w.output, s, EscapeMode::Text);
}
// For text between the double quotes of an attribute; text between tags goes through
// resource_text.
std::optional<std::string> resource_attr(de::HtmlWriter& w, std::string_view s) {
  return de::escape_html_into(w.output, s, EscapeMode::Attribute);
}

// Whether the data URL's payload is acceptable Base64 under the size limit.
bool resource_base64_payload(std::string_view payload) {
  // Only the alphabet, the length and the padding are examined and nothing is decoded. Padding is
  // stripped from the end first, so a '=' further inside fails the alphabet test, and "A===" fails
  // for having three.
  if (payload.size() > kDataPayloadLimit || payload.size() % 4 != 0) return false;
  size_t padding = 0;
  while (!payload.empty() && payload.back() == '=') {
    payload.remove_suffix(1);
    ++padding;
  }
  if (padding > 2) return false;
  return std::all_of(payload.begin(), payload.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
  });
}

// Judges by the leading bytes alone, never by a file name or a declared type. A null result is not
// yet a refusal, since resource_obtain then tries the bytes as SVG.
const char* resource_sniff_raster(std::string_view b) {
  if (b.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (b.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return "image/gif";
  // The format name sits at offset 8, after the four-byte size field, so at least 12 bytes must
  // exist before substr may look there.
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return "image/webp";
  if (b.starts_with("BM")) return "image/bmp";
  return nullptr;
}

// A local picture's bytes, read without following a final link or waiting on a FIFO.
std::optional<std::string> resource_read_local(const std::string& path) {
  auto fd = platform::open_regular(path, O_RDONLY | O_CLOEXEC);
  if (!fd) return std::nullopt;
  struct stat st{};
  // Asks the open descriptor rather than the path, so the answer holds for the very file that is
  // read below.
  if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (static_cast<uint64_t>(st.st_size) > kOneImageBytes) return std::nullopt;
  // One byte past the size seen, so a file that grew past the limit meanwhile still shows.
  std::string bytes;
  bytes.resize(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), kOneImageBytes) + 1);
  size_t got = 0;
  // read may deliver less than asked or be interrupted by a signal, so the loop runs until the
  // buffer is full or read reports the end with 0.
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd->get(), bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// When ok is set, either data_url is filled or bytes and mime are; write_image picks its branch by
// whether data_url is empty. mime points to a string literal and is not owned.
struct ObtainedImage {
  bool ok = false;
  std::string data_url;  // a data URL kept as written
  std::string bytes;
  const char* mime = nullptr;
};

// Tries an embedded data URL first, then a download, then a local file. Each refusal returns with
// ok unset, and write_image decides what to show instead.
ObtainedImage resource_obtain(de::HtmlWriter& w, std::string_view trimmed, const std::optional<url::Url>& remote) {
  ObtainedImage r;
  if (trimmed.starts_with("data:")) {
    const size_t comma = trimmed.find(',', 5);
    if (comma == std::string_view::npos) return r;
    const std::string_view header = trimmed.substr(5, comma - 5);
    static constexpr std::string_view kHeaders[] = {"image/png;base64",  "image/gif;base64",  "image/bmp;base64",
                                                    "image/jpeg;base64", "image/webp;base64", "image/svg+xml;base64"};
    // The header must match an entry exactly, so upper case or an extra parameter such as a
    // charset is refused.
    if (std::find(std::begin(kHeaders), std::end(kHeaders), header) == std::end(kHeaders)) return r;
    const std::string_view payload = trimmed.substr(comma + 1);
    if (!resource_base64_payload(payload)) return r;
    // Estimates the decoded size without decoding and ignores padding: "QQ==" counts as 3 bytes
    // though it holds one. The total keeps a refused picture's bytes, so once it passes the page
    // limit later pictures are refused too.
    w.image_bytes += payload.size() * 3 / 4;
    if (w.image_bytes > kPageImageBytes) return r;
    r.ok = true;
    r.data_url = std::string(trimmed);
    return r;
  }
  // Tested before any download or file read, so a page with a spent budget costs no more traffic.
  if (w.image_bytes >= kPageImageBytes) return r;
  std::optional<std::string> bytes;
  if (remote) {
    de::HtmlOutput& out = w.output;
    // The download gets the deadline as a callback, so it can stop midway instead of holding up
    // the export.
    auto got = remote::download_image(w.remote_images, *remote, [&out] { return de::check_html_deadline(out); },
                                      w.notes);
    if (!got) return r;
    bytes = std::move(*got);
  } else {
    std::optional<std::string> folder;
    if (w.document_path) folder = w.document_path->parent_path().string();
    auto source = images::resolve_image_source(trimmed, folder ? std::optional<std::string_view>(*folder) : std::nullopt);
    // Web addresses were already recognised by the caller; a source that only now resolves to a
    // remote one is not fetched.
    if (!source || source->is_remote()) return r;
    bytes = resource_read_local(source->text());
    if (!bytes) return r;
  }
  // Applies to downloads and also catches a local file that was at the limit when measured and
  // grew before it was read.
  if (bytes->size() > kOneImageBytes) return r;
  const char* mime = resource_sniff_raster(*bytes);
  if (!mime) {
    // check_svg returns a value when it objects. The QByteArray only borrows the buffer, which
    // therefore has to stay unchanged during the call.
    if (images::check_svg(QByteArray::fromRawData(bytes->data(), static_cast<qsizetype>(bytes->size())))) return r;
    mime = "image/svg+xml";
  }
  w.image_bytes += bytes->size();
  if (w.image_bytes > kPageImageBytes) return r;
  r.ok = true;
  r.bytes = std::move(*bytes);
  r.mime = mime;
  return r;
}

// Walks the code line by line and pairs each line with the highlighter's runs of the same index.
// Lines without runs are written as plain escaped text, which also covers code above the highlight
// limit.
std::optional<std::string> resource_code_block(de::HtmlWriter& w, std::string_view code, std::string_view language) {
  de::HtmlOutput& out = w.output;
  if (auto e = resource_put(w, "<section class=\"code-block\"><div class=\"code-language\">")) return e;
  if (auto e = resource_text(w, language.empty() ? std::string_view("text") : language)) return e;
  if (auto e = resource_put(w, "</div><pre><code>")) return e;
  highlight::HighlightedLines lines;
  if (code.size() <= kHighlightLimit) {
    // Uses the result worked out ahead of time if there is one for this code and language, and
    // otherwise highlights now.
    std::optional<highlight::HighlightedLines> ahead = w.prefetch ? w.prefetch->take(code, language) : std::nullopt;
    lines = ahead ? std::move(*ahead) : highlight::highlight_for_export(code, language);
  }
  std::optional<layout::ThemeColors> colors;
  // Built only when there are highlighted lines. The dereference of colors further down relies on
  // this, as it is reached only with an index inside lines.
  if (!lines.empty()) colors = paint::Palette::from_theme(w.request.theme).text;
  uint64_t number = 0;
  size_t at = 0;
  // A final newline opens no further line: "a\nb\n" is numbered 1 and 2, while "a\n\nb" is
  // numbered 1 to 3.
  while (at < code.size()) {
    if (auto e = de::check_html_deadline(out)) return e;
    const size_t lf = code.find('\n', at);
    const bool has_lf = lf != std::string_view::npos;
    std::string_view line = code.substr(at, has_lf ? lf - at : std::string_view::npos);
    at = has_lf ? lf + 1 : code.size();
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    // index counts from 0 for the highlighter's lines, number from 1 for the reader.
    const size_t index = number;
    ++number;
    if (w.request.code_block_line_numbers) {
      if (auto e = resource_put(w, "<span class=\"line-number\" aria-hidden=\"true\">" + std::to_string(number) + "</span>"))
        return e;
    }
    if (index < lines.size()) {
      size_t position = 0;
      for (const highlight::StyledRun& span : lines[index]) {
        const uint64_t s = span.start, e = span.end;
        // Runs must be ordered, must not overlap and must end on character boundaries inside the
        // line, measured after its carriage returns are stripped. A run from 4 to 9 on an 8-byte
        // line ends the export, since slicing by it would lose or repeat code.
        if (s < position || e > line.size() || e < s || !resource_utf8_boundary(line, s) ||
            !resource_utf8_boundary(line, e))
          return std::string(de::kBadHighlight);
        // Writes the uncoloured gap before the run. With position moved to the run's end
        // afterwards, each byte of the line is written exactly once.
        if (auto err = resource_text(w, line.substr(position, s - position))) return err;
        std::string open = "<span style=\"color:" + resource_token_css(span.style.color, *colors) +
                           ";font-weight:" + (span.style.bold ? "700" : "400") +
                           ";font-style:" + (span.style.italic ? "italic" : "normal") + "\">";
        if (auto err = resource_put(w, open)) return err;
        if (auto err = resource_text(w, line.substr(s, e - s))) return err;
        if (auto err = resource_put(w, "</span>")) return err;
        position = e;
      }
      if (auto err = resource_text(w, line.substr(position))) return err;
    } else {
      if (auto e = resource_text(w, line)) return e;
    }
    if (has_lf)
      if (auto e = resource_put(w, "\n")) return e;
  }
  return resource_put(w, "</code></pre></section>\n");
}

}  // namespace

// A diagram that cannot be drawn is not an error: the function adds a notice and falls through to
// the ordinary code block, so the reader still gets the source.
std::optional<std::string> write_code_or_diagram(de::HtmlWriter& writer, std::string_view code,
                                                 std::string_view language) {
  if (auto e = de::check_html_deadline(writer.output)) return e;
  // The length test comes first, so a lower-case copy is made only for names that could match.
  if (language.size() == 7 && syntax::ascii_lowercase(language) == "mermaid") {
    if (++writer.render_count <= kRenderLimit) {
      const Theme& t = writer.request.theme;
      auto svg = embeds::render_mermaid_for_export(
          code, t.dark, embeds::MermaidThemeColors{t.mermaid_colors, static_cast<uint8_t>(t.mermaid_theme)});
      if (svg && svg->size() <= kSvgLimit) {
        if (auto e = resource_put(writer, "<span class=\"mermaid\"><img src=\"")) return e;
        if (auto e = de::push_data_url(writer.output, "image/svg+xml", *svg)) return e;
        if (auto e = resource_put(writer, "\" alt=\"")) return e;
        // The diagram source becomes the alternative text, which keeps it readable where the
        // picture is not shown.
        if (auto e = resource_attr(writer, code)) return e;
        return resource_put(writer, "\"></span>\n");
      }
    }
    de::push_notice(writer.notes, de::kUnrenderedResourceNote);
  }
  return resource_code_block(writer, code, language);
}

// Writes the formula as an SVG picture, or as its TeX source in a code element when rendering
// fails, the SVG is too large or the render limit is used up. The outer span is the same in both
// cases.
std::optional<std::string> write_math(de::HtmlWriter& writer, std::string_view tex, bool display) {
  if (auto e = de::check_html_deadline(writer.output)) return e;
  ++writer.render_count;
  std::optional<std::string> svg;
  if (writer.render_count <= kRenderLimit) {
    auto rendered = embeds::render_formula_svg(tex, display, resource_formula_color(writer.request.theme));
    if (rendered && rendered->svg.size() <= kSvgLimit) svg = std::move(rendered->svg);
  }
  if (auto e = resource_put(writer, display ? "<span class=\"math-block\">" : "<span class=\"math-inline\">")) return e;
  if (svg) {
    if (auto e = resource_put(writer, "<img src=\"")) return e;
    if (auto e = de::push_data_url(writer.output, "image/svg+xml", *svg)) return e;
    if (auto e = resource_put(writer, "\" alt=\"")) return e;
    if (auto e = resource_attr(writer, tex)) return e;
    if (auto e = resource_put(writer, "\">")) return e;
  } else {
    de::push_notice(writer.notes, de::kUnrenderedResourceNote);
    if (auto e = resource_put(writer, "<code>")) return e;
    if (auto e = resource_text(writer, tex)) return e;
    if (auto e = resource_put(writer, "</code>")) return e;
  }
  return resource_put(writer, "</span>");
}

std::optional<std::string> write_image(de::HtmlWriter& writer, const ExportImage& image) {
  de::HtmlOutput& out = writer.output;
  if (auto e = de::check_html_deadline(out)) return e;
  // Unlike the render limit, passing this one ends the export: picture 2049 returns an error
  // instead of a marker.
  if (++writer.image_count > kImageLimit) return std::string(de::kHtmlTooManyImages);
  const std::string_view trimmed = syntax::trim_unicode_space(image.src);
  const std::optional<url::Url> remote = remote::parse_remote_image_url(trimmed);
  ObtainedImage got = resource_obtain(writer, trimmed, remote);
  // A download stopped by the deadline looks like any other failure. Checking again turns it into
  // the deadline error rather than a page with a fallback.
  if (auto e = de::check_html_deadline(out)) return e;

  // Without bytes and without a web address there is nothing to point an img at, so a marker with
  // the alternative text, or the source if that is empty, takes its place.
  if (!got.ok && !remote) {
    de::push_notice(writer.notes, de::kLocalImageNote);
    if (auto e = resource_put(writer, "<span class=\"resource-missing\" title=\"")) return e;
    if (auto e = resource_attr(writer, image.src)) return e;
    if (auto e = resource_put(writer, "\">")) return e;
    if (auto e =
            resource_text(writer, de::export_texts::image_marker(writer.request.language,
                                                                 image.alt.empty() ? image.src : image.alt)))
      return e;
    return resource_put(writer, "</span>");
  }
  if (auto e = resource_put(writer, "<img src=\"")) return e;
  // The picture stays in the page under its web address, so it shows only where that address can
  // be reached.
  if (!got.ok) {
    de::push_notice(writer.notes, de::kRemoteImageNote);
    if (auto e = resource_attr(writer, remote->href())) return e;
  } else if (!got.data_url.empty()) {
    if (auto e = resource_attr(writer, got.data_url)) return e;
  } else {
    if (auto e = de::push_data_url(out, got.mime, got.bytes)) return e;
  }
  if (auto e = resource_put(writer, "\" alt=\"")) return e;
  if (auto e = resource_attr(writer, image.alt)) return e;
  if (auto e = resource_put(writer, "\" title=\"")) return e;
  if (auto e = resource_attr(writer, image.title)) return e;
  std::string style;
  // A width that cannot be normalised, or normalises to nothing, adds no style. A normalised "50%"
  // with align "right" gives "width:50%;display:block;margin-left:auto".
  if (auto width = image_import::normalize_image_width(image.width); width && !width->empty())
    style += "width:" + *width + ";";
  if (image.align == "left") style += "display:block;margin-right:auto";
  else if (image.align == "right") style += "display:block;margin-left:auto";
  else if (image.align == "center") style += "display:block;margin-left:auto;margin-right:auto";
  if (auto e = resource_put(writer, "\" style=\"")) return e;
  if (auto e = resource_attr(writer, style)) return e;
  return resource_put(writer, "\">");
}

// Passes the output folder along, so a relative link is rewritten to work from where the page is
// saved.
std::optional<std::string> resolve_href(const de::HtmlWriter& writer, std::string_view link) {
  std::optional<std::string> document;
  if (writer.document_path) document = writer.document_path->string();
  return de::resolve_link_target(link, document, writer.request.output_folder);
}

}  // namespace kova::resources
