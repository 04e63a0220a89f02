/*
 * Turns a document into a page-sized preview bitmap with a title and a fingerprint, reusing a
 * stored PNG while the fingerprint still matches. load_preview drives the work:
 * read_preview_source decodes the start of the file, gets its blocks and hashes the style, the
 * bytes and the file stamps. On a miss, compose_preview lays the blocks out as SVG text plus
 * separate bitmap overlays, rasterize_svg paints that SVG, and blend puts the overlays on top. The
 * cancel flag is polled between these stages and before each block, so an unwanted job ends early
 * without storing anything. The block hook is shared between threads and sits behind a mutex.
 */
#include "library/thumbnail.h"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "app/file_types.h"
#include "common/utf8_char.h"
#include "components/panel_callbacks.h"
#include "app/fonts.h"
#include "components/text_labels.h"
#include "embeds/render.h"
#include "i18n/interface_texts.h"
#include "library/store.h"
#include "records/digest.h"
#include "text_layout/segmentation.h"
#include "text_document/gbk.h"
#include "themes/color.h"

namespace kova::thumbnail {

namespace {

// Guards g_block_hook, which may be replaced on one thread while another is composing a page.
std::mutex g_hook_lock;
std::function<void(std::size_t)> g_block_hook;

// Copies the hook under the lock and calls the copy after releasing it. A hook that itself calls
// set_block_hook would otherwise deadlock, and a slow hook would hold up other threads.
void call_block_hook(std::size_t index) {
  std::function<void(std::size_t)> hook;
  {
    std::lock_guard lock(g_hook_lock);
    hook = g_block_hook;
  }
  if (hook) hook(index);
}

// ---- characters ----

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Matches Unicode's White_Space set, no-break spaces included. wrap_runs takes the no-break ones
// out again for line breaking, while the title code treats them as ordinary gaps.
bool is_white_space(char32_t cp) {
  return cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Valid UTF-8 with every bad byte replaced.
std::string lossy_utf8(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) append_utf8(out, next_char(s, i));
  return out;
}

// Steps over up to n characters with next_char, then copies the original bytes, so a multi-byte
// character is not split. A text shorter than n comes back whole.
std::string first_chars_of(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < s.size(); ++k) next_char(s, i);
  return std::string(s.substr(0, i));
}

// Appends the lowest `bytes` bytes, least significant first, whatever the machine's own byte
// order: 0x0102 in two bytes gives 02 01. The fixed width keeps neighbouring fields of the hash
// input from running into each other.
void put_le(std::string& out, unsigned __int128 value, int bytes) {
  for (int k = 0; k < bytes; ++k) out.push_back(static_cast<char>(static_cast<std::uint8_t>(value >> (8 * k))));
}

// ---- SVG pieces ----

void attr(std::string& svg, std::string_view name, std::string_view value) {
  // The value is written as it stands, so a caller passing free text, such as a font family, must
  // put it through escape_xml first.
  svg += ' ';
  svg += name;
  svg += "=\"";
  svg += value;
  svg += '"';
}
void attr(std::string& svg, std::string_view name, float value) { attr(svg, name, svg_number(value)); }

void rect(std::string& svg, float x, float y, float w, float h, std::optional<float> rx, std::uint32_t fill,
          std::optional<std::uint32_t> stroke) {
  svg += "<rect";
  attr(svg, "x", x);
  attr(svg, "y", y);
  attr(svg, "width", w);
  attr(svg, "height", h);
  if (rx) attr(svg, "rx", *rx);
  attr(svg, "fill", svg_color(fill));
  if (stroke) attr(svg, "stroke", svg_color(*stroke));
  svg += "/>";
}

// A text element in the rasteriser's default family.
void plain_text(std::string& svg, float x, float y, float size, std::uint32_t fill, std::string_view text) {
  svg += "<text";
  attr(svg, "x", x);
  attr(svg, "y", y);
  attr(svg, "font-size", size);
  attr(svg, "fill", svg_color(fill));
  svg += '>';
  svg += escape_xml(text);
  svg += "</text>";
}

std::string page_text(const PreviewStyle& style, std::string_view key) {
  return std::string(i18n::app_text(style.language, key));
}

// ---- bitmaps ----

PreviewBitmap bitmap_of(const QImage& source) {
  const QImage img = source.convertToFormat(QImage::Format_RGBA8888);
  PreviewBitmap out;
  out.width = static_cast<std::uint32_t>(img.width());
  out.height = static_cast<std::uint32_t>(img.height());
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  // Rows are copied one by one because QImage may pad its scan lines, while the output is packed
  // at width * 4 bytes a row with straight alpha.
  for (int y = 0; y < img.height(); ++y) {
    std::copy_n(img.constScanLine(y), static_cast<std::size_t>(out.width) * 4,
                out.pixels.begin() + static_cast<std::ptrdiff_t>(y) * out.width * 4);
  }
  return out;
}

// Source-over of straight-alpha pixels, clipped to the page.
void blend(PreviewBitmap& page, const PreviewOverlay& overlay) {
  const auto& src = overlay.bitmap;
  for (std::uint32_t sy = 0; sy < src.height; ++sy) {
    // Widened to a signed 64-bit value so that a row above the page shows as negative and is
    // skipped, and adding sy cannot wrap.
    const std::int64_t py = overlay.y + sy;
    if (py < 0 || py >= page.height) continue;
    for (std::uint32_t sx = 0; sx < src.width; ++sx) {
      const std::uint64_t px = static_cast<std::uint64_t>(overlay.x) + sx;
      // px grows with sx, so the rest of this row lies off the page too.
      if (px >= page.width) break;
      const std::uint8_t* s = &src.pixels[(static_cast<std::size_t>(sy) * src.width + sx) * 4];
      std::uint8_t* d = &page.pixels[(static_cast<std::size_t>(py) * page.width + px) * 4];
      const std::uint32_t sa = s[3];
      // A transparent source pixel changes nothing. Skipping it also keeps oa255 above zero, which
      // the division below needs.
      if (sa == 0) continue;
      const std::uint32_t da = d[3];
      const std::uint32_t da_rest = da * (255 - sa);  // scaled by 255
      const std::uint32_t oa255 = sa * 255 + da_rest;  // out alpha, scaled by 255
      for (int c = 0; c < 3; ++c) {
        // Both terms carry the factor 255, so dividing by oa255 gives a straight colour without a
        // float. For black at alpha 128 over opaque white: da_rest = 255 * 127 = 32385, oa255 =
        // 65025, num = 8258175, and the rounded result is 127. The largest sums fit in 32 bits.
        const std::uint32_t num = s[c] * sa * 255 + d[c] * da_rest;
        d[c] = static_cast<std::uint8_t>(std::min<std::uint32_t>((num + oa255 / 2) / oa255, 255));
      }
      d[3] = static_cast<std::uint8_t>((oa255 + 127) / 255);
    }
  }
}

// Swaps the red and blue bytes, as render_formula_svg is given its ink with red lowest: 0x112233
// becomes 0x332211.
std::uint32_t ink_of(std::uint32_t rgb) {
  return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

// The size and modification time that go into the fingerprint, so that a changed file or image
// gives a new one without its whole content being read.
struct FileStamp {
  std::uint64_t size = 0;
  unsigned __int128 nanos = 0;  // since 1970; 0 when earlier
};

FileStamp stamp_of(const struct stat& st) {
  FileStamp s;
  s.size = static_cast<std::uint64_t>(st.st_size);
  // Seconds are widened before the multiplication, so a far-off date cannot overflow: 1 s and 5 ns
  // give 1000000005. Times before 1970 keep the default 0, since a negative value would wrap in
  // the unsigned type.
  if (st.st_mtim.tv_sec >= 0) {
    s.nanos = static_cast<unsigned __int128>(st.st_mtim.tv_sec) * 1'000'000'000u +
              static_cast<unsigned __int128>(st.st_mtim.tv_nsec);
  }
  return s;
}

// The image file decoded and fitted into 448 x 160, or nothing for any fault.
std::optional<PreviewBitmap> decode_image(const std::filesystem::path& path) {
  struct stat st {};
  // Tested before open, because opening a FIFO for reading would block until a writer came.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat opened {};
  // Asks the opened descriptor again, since the path may name another file by now. The limit is
  // applied before the buffer is allocated.
  if (::fstat(fd, &opened) != 0 || static_cast<std::uint64_t>(opened.st_size) > kImageFileLimit) {
    ::close(fd);
    return std::nullopt;
  }
  // Room for the size the file claims plus one byte, so a file that grew past the limit
  // since fstat still shows.
  QByteArray bytes;
  bytes.resize(static_cast<qsizetype>(opened.st_size) + 1);
  qsizetype got = 0;
  bool failed = false;
  // Runs until end of file or until one byte past the limit has arrived. For a file claiming 10
  // bytes the buffer starts at 11; if it has grown, the buffer doubles to 22 and so on, capped at
  // the limit plus one, which is enough to see the excess.
  while (got <= static_cast<qsizetype>(kImageFileLimit)) {
    if (got == bytes.size()) bytes.resize(std::min<qsizetype>(bytes.size() * 2, kImageFileLimit + 1));
    const ssize_t n = ::read(fd, bytes.data() + got, static_cast<std::size_t>(bytes.size() - got));
    if (n < 0) {
      // A signal interrupted the read before any byte came; nothing is lost, so it is tried again.
      if (errno == EINTR) continue;
      failed = true;
      break;
    }
    if (n == 0) break;
    got += n;
  }
  ::close(fd);
  if (failed || got > static_cast<qsizetype>(kImageFileLimit)) return std::nullopt;
  bytes.resize(got);
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The bytes decide the format, so an image with the wrong extension still decodes.
  reader.setDecideFormatFromContent(true);
  const QSize size = reader.size();
  // The size comes from the header, so an oversized picture is turned away before its pixels are
  // decoded. Each side is limited by itself, and the product is taken in 64 bits so it cannot
  // overflow.
  if (!size.isValid() || size.width() > static_cast<int>(kImageSideLimit) ||
      size.height() > static_cast<int>(kImageSideLimit) ||
      static_cast<std::uint64_t>(size.width()) * static_cast<std::uint64_t>(size.height()) * 4 > kImagePixelBytes) {
    return std::nullopt;
  }
  QImage img;
  if (!reader.read(&img) || img.isNull()) return std::nullopt;
  // Keeps the proportions and also enlarges small pictures: 1000 x 500 becomes 320 x 160, and 100
  // x 100 becomes 160 x 160.
  const QImage fitted = img.convertToFormat(QImage::Format_RGBA8888)
                            .scaled(static_cast<int>(kPageWidth), 160, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  if (fitted.isNull()) return std::nullopt;
  return bitmap_of(fitted);
}

// ---- text decoding ----

void decode_utf16(std::string_view s, bool little, std::string& out) {
  std::size_t i = 0;
  const auto unit = [&](std::size_t at) -> char32_t {
    const auto a = static_cast<unsigned char>(s[at]), b = static_cast<unsigned char>(s[at + 1]);
    return little ? char32_t(a | (b << 8)) : char32_t((a << 8) | b);
  };
  while (i + 1 < s.size()) {
    const char32_t u = unit(i);
    i += 2;
    if (u < 0xD800 || u > 0xDFFF) {
      append_utf8(out, u);
    } else if (u >= 0xDC00) {
      // A low surrogate with no high one before it.
      append_utf8(out, 0xFFFD);
    } else if (i + 1 < s.size()) {
      const char32_t lo = unit(i);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        // Joins a pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        i += 2;
      } else {
        append_utf8(out, 0xFFFD);  // the low unit is read again on its own
      }
    } else {
      append_utf8(out, 0xFFFD);
    }
  }
  if (i < s.size()) append_utf8(out, 0xFFFD);  // an odd last byte
}

// Appends GBK bytes as UTF-8. Each turn consumes at least one byte and emits one character, so
// broken input gives replacement characters and cannot stall the loop.
void decode_gbk(std::string_view s, std::string& out) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (auto single = gbk::decode_single(b)) {
      append_utf8(out, *single);
      ++i;
      continue;
    }
    // 0xFF cannot start a pair, and a last byte has no trail; either one stands for a single bad
    // byte.
    if (b == 0xFF || i + 1 >= s.size()) {
      append_utf8(out, 0xFFFD);
      ++i;
      continue;
    }
    const auto t = static_cast<unsigned char>(s[i + 1]);
    if (t >= 0x30 && t <= 0x39) {
      // A four-byte unit: outside GBK's two-byte table, shown as one replacement.
      const bool whole = i + 3 < s.size() && static_cast<unsigned char>(s[i + 2]) >= 0x81 &&
                         static_cast<unsigned char>(s[i + 2]) <= 0xFE && static_cast<unsigned char>(s[i + 3]) >= 0x30 &&
                         static_cast<unsigned char>(s[i + 3]) <= 0x39;
      append_utf8(out, 0xFFFD);
      // A complete unit such as 81 30 81 30 is skipped whole. In 81 30 41 only the first byte is
      // dropped, so the digit and the letter after it are still read as text.
      i += whole ? 4 : 1;
      continue;
    }
    if (auto pair = gbk::decode_pair(b, t)) {
      append_utf8(out, *pair);
      i += 2;
    } else {
      append_utf8(out, 0xFFFD);
      i += t < 0x80 ? 1 : 2;  // an ASCII trail is read again
    }
  }
}

// The Encoding Standard's decode: a byte-order mark picks the encoding, else `fallback`.
void decode_sniffed(std::string_view s, void (*fallback)(std::string_view, std::string&), std::string& out) {
  // The mark itself is cut off before decoding and does not reach the output. With no mark the
  // whole input goes to `fallback`.
  if (s.starts_with("\xEF\xBB\xBF")) {
    out += lossy_utf8(s.substr(3));
  } else if (s.starts_with("\xFE\xFF")) {
    decode_utf16(s.substr(2), false, out);
  } else if (s.starts_with("\xFF\xFE")) {
    decode_utf16(s.substr(2), true, out);
  } else {
    fallback(s, out);
  }
}

// Fixes the byte order so that decode_utf16 fits the fallback signature of decode_sniffed.
void utf16le(std::string_view s, std::string& out) { decode_utf16(s, true, out); }
void utf16be(std::string_view s, std::string& out) { decode_utf16(s, false, out); }

// The length of the valid UTF-8 before an incomplete last character, or none.
std::optional<std::size_t> valid_before_cut(std::string_view s) {
  // Walks back over at most three continuation bytes to the last lead byte, as a UTF-8 character
  // has at most four bytes. For 61 E4 BD, k = 1 is a continuation, k = 2 finds E4 needing three
  // bytes, and the answer is 1, the length of "a".
  for (std::size_t k = 1; k <= 3 && k <= s.size(); ++k) {
    const std::size_t at = s.size() - k;
    const auto lead = static_cast<unsigned char>(s[at]);
    if (utf8::is_continuation(lead)) continue;
    const std::size_t need = utf8::sequence_length(lead);
    // The last character has all its bytes, so the text is invalid for some other reason than a
    // cut at the end.
    if (need <= k) return std::nullopt;
    // The bytes present must begin a real character: pad with the smallest continuation
    // byte that could follow and check the whole.
    std::string probe(s.substr(at));
    for (std::size_t p = k; p < need; ++p) probe.push_back('\x80');
    // Two paddings are needed because some leads narrow the byte after them: 0x80 is too low after
    // E0 or F0, and 0xBF is too high after ED or F4. A true beginning passes with at least one of
    // them.
    const bool could_start = utf8::is_valid(probe) || [&] {
      std::string alt(s.substr(at));
      for (std::size_t p = k; p < need; ++p) alt.push_back('\xBF');
      return utf8::is_valid(alt);
    }();
    if (!could_start || !utf8::is_valid(s.substr(0, at))) return std::nullopt;
    return at;
  }
  return std::nullopt;
}

// QtSvg reads a percentage length as a plain number ("100%" as 100 px), so the width and
// height percentages of rect elements are turned into pixels of the root's own size first.
void resolve_rect_percentages(QByteArray& data) {
  // Most documents hold no percentage, and this test spares them the extra SVG parse below.
  if (!data.contains("%\"")) return;
  QSvgRenderer probe(data);
  if (!probe.isValid()) return;
  QSizeF root = probe.defaultSize();
  // A root without a usable size of its own falls back to its viewBox; with neither there is
  // nothing to take a percentage of.
  if (root.isEmpty()) root = probe.viewBoxF().size();
  if (root.isEmpty()) return;
  std::string s = data.toStdString();
  bool changed = false;
  // Edits happen after `at`, so the position stays good when the text changes length, and at + 1
  // moves on to the next tag.
  for (std::size_t at = s.find("<rect"); at != std::string::npos; at = s.find("<rect", at + 1)) {
    if (s.find('>', at) == std::string::npos) break;
    // The leading space keeps "stroke-width" from being taken for "width".
    for (const auto& [name, extent] : {std::pair{std::string_view(" width=\""), root.width()},
                                       std::pair{std::string_view(" height=\""), root.height()}}) {
      // Found anew for each attribute, because replacing the width moves the end of the tag.
      const std::size_t close = s.find('>', at);
      const std::size_t a = s.find(name, at);
      if (a == std::string::npos || a > close) continue;
      const std::size_t v = a + name.size();
      const std::size_t end = s.find('"', v);
      // Skips a value that runs past the tag, is empty or does not end in a percent sign. The test
      // for an empty value must come before s[end - 1], which would otherwise read the opening
      // quote.
      if (end == std::string::npos || end > close || end == v || s[end - 1] != '%') continue;
      const std::string number = s.substr(v, end - 1 - v);
      char* stop = nullptr;
      const double percent = std::strtod(number.c_str(), &stop);
      // The whole text before the percent sign must be a number, or the attribute stays as it was.
      if (stop != number.c_str() + number.size()) continue;
      // With a root 448 wide, "50%" becomes "224". The percent sign is replaced together with the
      // number.
      const std::string pixels = svg_number(static_cast<float>(percent * extent / 100.0));
      s.replace(v, end - v, pixels);
      changed = true;
    }
  }
  if (changed) data = QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

LocalizedMessage raw_text(std::string_view text) { return LocalizedMessage::raw(std::string(text)); }

std::string errno_text(int err) { return LocalizedMessage::io_error_text(std::error_code(err, std::system_category())); }

}  // namespace

// ---- style ------------------------------------------------------------------------------

std::array<std::uint32_t, 15> PreviewStyle::colors() const {
  return {background, text,      heading, muted, rule, quote_background, quote_text, quote_bar, code_background,
          code_text,  table_header_background, table_border, link, accent_tint, inline_code};
}

bool PreviewStyle::eq(const PreviewStyle& o) const {
  return dark == o.dark && colors() == o.colors() && language == o.language && ui_font == o.ui_font &&
         document_font == o.document_font;
}

// Copies the style into the shared record and appends its bytes to the fingerprint input, so that
// a change of theme, font or language leads to a new thumbnail.
void PreviewStyle::hash_into(std::string& sha_input) const {
  components::thumbnail::PreviewStyle bytes;
  bytes.language = language;
  bytes.dark = dark;
  bytes.colors = colors();
  bytes.ui_font = ui_font;
  bytes.document_font = document_font;
  sha_input += components::thumbnail::preview_style_bytes(bytes);
}

PreviewStyle preview_style(const Theme& theme, std::string_view language) {
  // Sets alpha to 1 before packing, because the page stores plain 24-bit colours.
  const auto rgb = [](const color::Hsla& c) { return color::pack_rgb24(color::with_alpha(c, 1.0f)); };
  PreviewStyle s;
  s.ui_font = fonts::ui_font_family();
  s.document_font = fonts::resolve_font(fonts::FontRole::Document, false, false).family;
  s.language = std::string(language);
  s.background = rgb(theme.surface);
  s.text = rgb(theme.foreground);
  s.heading = rgb(theme.heading);
  s.muted = rgb(theme.muted_foreground);
  s.rule = rgb(theme.border);
  s.quote_background = rgb(theme.code_background);
  s.quote_text = rgb(theme.blockquote_foreground);
  s.quote_bar = rgb(theme.blockquote_border);
  s.code_background = rgb(theme.code_background);
  s.code_text = rgb(theme.syntax_plain);
  s.table_header_background = rgb(theme.table_header_background);
  s.table_border = rgb(theme.table_border);
  s.link = rgb(theme.link);
  // The accent's share is 0.12 in a dark theme and 0.08 in a light one, mixed ahead of time into
  // an opaque colour.
  s.accent_tint = rgb(color::mix_hsla(theme.document_background, theme.accent, theme.dark ? 0.12f : 0.08f));
  s.inline_code = rgb(theme.accent_strong);
  s.dark = theme.dark;
  return s;
}

// ---- SVG text ---------------------------------------------------------------------------

std::string svg_number(float value) {
  // Enough for the longest float in fixed form: the largest has 39 digits, and the tiniest need
  // fewer than 50 characters.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string out(buf, r.ptr);
  if (out == "-0") out = "0";
  return out;
}

std::string svg_color(std::uint32_t rgb) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "#";
  // Takes six hex digits from bit 23 downwards, leading zeros kept and the top byte ignored:
  // 0x00ff80 gives "#00ff80".
  for (int shift = 20; shift >= 0; shift -= 4) out.push_back(hex[(rgb >> shift) & 0xF]);
  return out;
}

std::string escape_xml(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t c = next_char(text, i);
    // XML 1.0 forbids most control characters even when escaped, and one of them would make the
    // whole page fail to parse. Tabs and newlines go too, as wrapping has already happened.
    // Apostrophes may stay, since attr quotes with double quotes.
    if (is_control(c)) continue;
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: append_utf8(out, c);
    }
  }
  return out;
}

// Breaks styled runs into lines by estimated widths, not font metrics. The runs are joined into
// one text, each character is given its run, width and break flag, and lines are then taken
// greedily. Empty input gives no lines, a newline ends a line, and a newline at the very end adds
// no empty one. max_lines should be at least 1, since one line is made before the count is tested.
std::vector<PreviewLine> wrap_runs(const std::vector<PreviewRun>& runs, float max_width, float size,
                                   std::size_t max_lines, bool ellipsis) {
  // White space that may hang past the line's end; no-break spaces are part of their word.
  const auto hangs = [](char32_t c) { return c != 0xA0 && c != 0x2007 && c != 0x202F && is_white_space(c); };
  struct Char {
    char32_t c;
    std::size_t run;
    bool break_before;  // a line may start with this character
    float width;
  };
  // Break opportunities are sought in the joined text, so a word that is half bold is not split
  // where its style changes. Re-encoding each character keeps run_of in step when `joined` is read
  // again.
  std::string joined;
  std::vector<std::size_t> run_of;  // per character of `joined`
  for (std::size_t r = 0; r < runs.size(); ++r) {
    std::size_t i = 0;
    while (i < runs[r].text.size()) {
      append_utf8(joined, next_char(runs[r].text, i));
      run_of.push_back(r);
    }
  }
  std::vector<Char> chars;
  chars.reserve(run_of.size());
  {
    const std::vector<std::size_t> opportunities = layout::boundaries(joined, layout::Segments::Lines);
    // Both lists ascend, so one index into the opportunities is enough for the whole pass.
    std::size_t o = 0, i = 0;
    for (const std::size_t run : run_of) {
      const std::size_t at = i;
      const char32_t c = next_char(joined, i);
      while (o < opportunities.size() && opportunities[o] < at) ++o;
      const bool opens = o < opportunities.size() && opportunities[o] == at;
      // An ASCII character counts as 0.56 of the size and any other as the full size. At size 18
      // in a width of 448 that gives 44 Latin letters (443.52) or 24 ideographs (432) to a line.
      chars.push_back({c, run, opens, is_control(c) ? 0.0f : c <= 0x7F ? 0.56f * size : size});
    }
  }

  std::vector<PreviewLine> lines;
  // Builds the line from the characters in [from, to), first dropping white space and controls at
  // its end. Neighbours of equal style are merged into one run, so fewer tspans are written.
  const auto make_line = [&](std::size_t from, std::size_t to) {
    while (to > from && (hangs(chars[to - 1].c) || is_control(chars[to - 1].c))) --to;
    PreviewLine line;
    for (std::size_t k = from; k < to; ++k) {
      const Char& ch = chars[k];
      if (is_control(ch.c)) continue;
      const PreviewRun& style = runs[ch.run];
      if (line.runs.empty() || !line.runs.back().same_style(style)) {
        PreviewRun r = style;
        r.text.clear();
        line.runs.push_back(std::move(r));
      }
      append_utf8(line.runs.back().text, ch.c);
    }
    return line;
  };
  const auto line_width = [&](std::size_t from, std::size_t to) {
    float w = 0;
    for (std::size_t k = from; k < to; ++k) w += chars[k].width;
    return w;
  };

  std::size_t k = 0;
  bool after_wrap = false;
  while (k < chars.size()) {
    // A line that wrapped does not start with the spaces it wrapped at.
    if (after_wrap) {
      while (k < chars.size() && hangs(chars[k].c) && chars[k].c != '\n') ++k;
      // What remained was the white space of the last wrap, which earns no line of its own.
      if (k == chars.size()) break;
    }
    const std::size_t from = k;
    std::size_t last_break = from;
    float w = 0;
    std::size_t end = chars.size(), next = chars.size();
    bool wrapped = false;
    for (; k < chars.size(); ++k) {
      const Char& ch = chars[k];
      if (ch.c == '\n') {
        end = k;
        next = k + 1;
        break;
      }
      // An opportunity at the line's first character does not count: going back to it would give
      // an empty line and no progress.
      if (k > from && ch.break_before) last_break = k;
      // w > 0 lets at least one visible character onto a line, so the loop advances even when
      // max_width is below one character. White space may pass the edge without wrapping; its
      // width still counts, so the next word does wrap.
      if (w > 0 && ch.width > 0 && w + ch.width > max_width && !hangs(ch.c)) {
        // Back to the last opportunity on this line; a word wider than the line is cut here.
        end = next = last_break > from ? last_break : k;
        wrapped = true;
        break;
      }
      w += ch.width;
    }
    // This is the last line allowed. An ellipsis is due only if something visible follows;
    // leftover white space does not count.
    if (lines.size() + 1 == max_lines && ellipsis) {
      std::size_t rest = next;
      while (rest < chars.size() && (hangs(chars[rest].c) || is_control(chars[rest].c))) ++rest;
      if (rest < chars.size()) {
        // Room for the ellipsis after what is kept of the last line.
        const float mark = size;
        std::size_t cut = end;
        while (cut > from && line_width(from, cut) + mark > max_width) --cut;
        while (cut > from && hangs(chars[cut - 1].c)) --cut;
        PreviewLine line = make_line(from, cut);
        // The ellipsis takes the style of the text before it. If nothing was kept, it takes that
        // of the line's first character, in a run added below.
        PreviewRun r = line.runs.empty() ? runs[chars[from].run] : line.runs.back();
        if (line.runs.empty() || !line.runs.back().same_style(r)) {
          r.text.clear();
          line.runs.push_back(std::move(r));
        }
        line.runs.back().text += "\u2026";
        lines.push_back(std::move(line));
        return lines;
      }
    }
    lines.push_back(make_line(from, end));
    if (lines.size() >= max_lines) return lines;
    k = next;
    // Spaces are skipped only after an automatic wrap; after a newline they are kept as
    // indentation, which code blocks need.
    after_wrap = wrapped;
  }
  return lines;
}

void write_text_line(std::string& svg, const PreviewLine& line, float x, float baseline, float size, bool bold,
                     bool code, std::uint32_t color, const PreviewStyle& style) {
  // Fallback for the whole element; each tspan below names its own family again.
  const std::string& family = code ? style.document_font : style.ui_font;
  svg += "<text";
  attr(svg, "x", x);
  attr(svg, "y", baseline);
  attr(svg, "font-family", escape_xml(family));
  attr(svg, "font-size", size);
  // Without this, SVG would collapse repeated spaces and lose the indentation of code.
  attr(svg, "xml:space", "preserve");
  svg += '>';
  for (const auto& run : line.runs) {
    std::uint32_t fill = color;
    const std::string* run_family = &family;
    // A link's colour wins over that of inline code, but code inside a link keeps the document
    // font.
    if (run.link) {
      fill = style.link;
      if (run.code) run_family = &style.document_font;
    } else if (run.code) {
      fill = style.inline_code;
      run_family = &style.document_font;
    }
    svg += "<tspan";
    attr(svg, "font-family", escape_xml(*run_family));
    attr(svg, "font-weight", bold || run.strong ? "700" : "400");
    attr(svg, "font-style", run.emphasis ? "italic" : "normal");
    attr(svg, "text-decoration", run.strikethrough ? "line-through" : "none");
    attr(svg, "fill", svg_color(fill));
    svg += '>';
    svg += escape_xml(run.text);
    svg += "</tspan>";
  }
  svg += "</text>";
}

// Gives the cancellation text to return as an error, or nothing while work may go on.
std::optional<std::string> check_cancelled(const std::atomic<bool>& cancel) {
  if (cancel.load(std::memory_order_acquire)) return std::string(kCancelled);
  return std::nullopt;
}

// An empty function removes the hook, as call_block_hook tests it before calling.
void set_block_hook(std::function<void(std::size_t)> hook) {
  std::lock_guard lock(g_hook_lock);
  g_block_hook = std::move(hook);
}

// Lays the blocks out from top to bottom, y being the top of the next one. Text, tables and rules
// go into the SVG, while pictures become overlays with their own positions for render_preview to
// blend later. A picture that cannot be made turns into a labelled box instead of failing the
// page; cancellation is the error returned here.
PageResult<PreviewPage> compose_preview(const std::vector<PreviewBlock>& blocks, const PreviewStyle& style,
                                        const std::atomic<bool>& cancel) {
  PreviewPage page;
  std::string& svg = page.svg;
  svg += "<svg";
  attr(svg, "xmlns", "http://www.w3.org/2000/svg");
  attr(svg, "width", static_cast<float>(kPageWidth));
  attr(svg, "height", static_cast<float>(kPageHeight));
  svg += "><rect";
  // resolve_rect_percentages turns these into pixels before Qt draws them.
  attr(svg, "width", "100%");
  attr(svg, "height", "100%");
  attr(svg, "fill", svg_color(style.background));
  svg += "/>";
  if (blocks.empty()) plain_text(svg, 0, 24, 18, style.muted, page_text(style, "preview.empty"));

  float y = 0;
  // Diagrams and formulas tried so far. They share a limit of two a page; images do not count.
  int rich = 0;
  for (std::size_t index = 0; index < blocks.size(); ++index) {
    if (auto c = check_cancelled(cancel)) return *c;
    // A block starting below 360 is left out, while one that starts above may run on past it.
    if (y > 360) break;
    call_block_hook(index);
    const PreviewBlock& block = blocks[index];
    if (const auto* t = std::get_if<TextBlock>(&block)) {
      const int level = t->heading;
      const float s = level == 1 ? 30 : level == 2 ? 26 : level >= 3 ? 22 : t->code ? 16 : 18;
      const float inset = t->quote || t->code ? 12 : 0;
      const float h = s * 1.55f;
      // The lines that still fit above an 8 px margin, rounded up so that a partly visible last
      // one is included. The result is kept between 1 and 2 for headings, or 1 and 8 for other
      // text.
      const float room = std::ceil((static_cast<float>(kPageHeight) - y - 8) / h);
      const std::size_t cap = level > 0 ? 2 : 8;
      const std::size_t n = room < 1 ? 1 : std::min<std::size_t>(static_cast<std::size_t>(room), cap);
      const auto lines = wrap_runs(t->text.runs, static_cast<float>(kPageWidth) - 2 * inset, s, n, level > 0);
      // Six pixels of padding above and below the lines. Three quote lines at size 18 take 83.7,
      // so the box is 95.7 high; y moves by 6 + 83.7 + 16 = 105.7, leaving 10 before the next
      // block.
      const float box = static_cast<float>(lines.size()) * h + 12;
      if (t->quote) {
        rect(svg, 0, y, static_cast<float>(kPageWidth), box, 8.0f, style.quote_background, std::nullopt);
        rect(svg, 0, y, 3, box, std::nullopt, style.quote_bar, std::nullopt);
        y += 6;
      } else if (t->code) {
        rect(svg, 0, y, static_cast<float>(kPageWidth), box, 8.0f, style.code_background, std::nullopt);
        y += 6;
      }
      const std::uint32_t color =
          level > 0 ? style.heading : t->code ? style.code_text : t->quote ? style.quote_text : style.text;
      for (const auto& line : lines) {
        // SVG places text by its baseline, so the font size is added to the top of the line.
        write_text_line(svg, line, inset, y + s, s, level > 0, t->code, color, style);
        y += h;
      }
      y += level > 0 || t->quote || t->code ? 16 : 12;
    } else if (const auto* row = std::get_if<TableRowBlock>(&block)) {
      // 446 and the offset of 1 leave a pixel on either side for the border: three cells are about
      // 148.7 wide. A row without cells must not divide by zero.
      const float w = row->cells.empty() ? 446.0f : 446.0f / static_cast<float>(row->cells.size());
      for (std::size_t j = 0; j < row->cells.size(); ++j) {
        const float x = static_cast<float>(j) * w + 1;
        rect(svg, x, y, w, 32, std::nullopt, row->header ? style.table_header_background : style.background,
             style.table_border);
        // Seven pixels of padding on both sides and a single line, so longer cell text is cut off.
        // Rows follow each other without a gap.
        const auto lines = wrap_runs(row->cells[j].runs, w - 14, 16, 1);
        for (const auto& line : lines) write_text_line(svg, line, x + 7, y + 22, 16, row->header, false, style.text, style);
      }
      y += 32;
    } else if (std::holds_alternative<RuleBlock>(block)) {
      y += 8;
      svg += "<path";
      attr(svg, "d", "M0 " + svg_number(y) + "H448");
      attr(svg, "stroke", svg_color(style.rule));
      svg += "/>";
      y += 16;
    } else {
      std::optional<PreviewBitmap> bitmap;
      std::string label;
      if (const auto* image = std::get_if<ImageBlock>(&block)) {
        label = image->alt.empty() ? page_text(style, "preview.image") : image->alt;
        if (image->path) bitmap = decode_image(*image->path);
      } else if (const auto* diagram = std::get_if<DiagramBlock>(&block)) {
        // Past the limit, or with too long a source, the slow renderer is not called and the box
        // names rich content instead.
        if (rich >= 2 || diagram->source.size() > kDiagramSourceLimit) {
          label = page_text(style, "preview.rich");
        } else {
          label = page_text(style, "preview.diagram");
          if (auto svg_text = embeds::render_mermaid_thumbnail(diagram->source, style.dark)) {
            if (auto bmp = rasterize_svg(*svg_text, 144, style)) bitmap = std::move(*bmp);
          }
          // Counted even when rendering failed, since the time was spent all the same. A source
          // refused above uses up no slot.
          ++rich;
        }
      } else if (const auto* formula = std::get_if<FormulaBlock>(&block)) {
        if (rich >= 2 || formula->source.size() > kFormulaSourceLimit) {
          label = page_text(style, "preview.rich");
        } else {
          label = page_text(style, "preview.formula");
          if (auto f = embeds::render_formula_svg(formula->source, true, ink_of(style.text))) {
            if (auto bmp = rasterize_svg(f->svg, 96, style)) bitmap = std::move(*bmp);
          }
          ++rich;
        }
      }
      // Decoding or rendering may have taken a while, so the flag is read again before the result
      // is placed.
      if (auto c = check_cancelled(cancel)) return *c;
      if (bitmap) {
        // Centres the picture: a width of 320 on a page of 448 gives x = 64. The test for a wider
        // one keeps the unsigned subtraction from wrapping.
        const std::uint32_t x = bitmap->width > kPageWidth ? 0 : (kPageWidth - bitmap->width) / 2;
        // Taken before the bitmap is moved into the overlay list.
        const float height = static_cast<float>(bitmap->height);
        page.overlays.push_back({std::move(*bitmap), x, static_cast<std::int64_t>(std::trunc(y))});
        y += height + 16;
      } else {
        rect(svg, 0, y, static_cast<float>(kPageWidth), 64, 8.0f, style.code_background, std::nullopt);
        const std::string tmpl = page_text(style, "preview.openDocument");
        // The label may come from the document; plain_text escapes the filled sentence as a whole.
        plain_text(svg, 12, y + 37, 16, style.muted, i18n::fill_placeholders(tmpl, {{"label", label}}));
        y += 80;
      }
    }
  }
  svg += "</svg>";
  if (auto c = check_cancelled(cancel)) return *c;
  return page;
}

// The page must be rasterised before blending, because the overlays lie over its opaque
// background. They are blended in document order.
PageResult<PreviewBitmap> render_preview(const std::vector<PreviewBlock>& blocks, const PreviewStyle& style,
                                         const std::atomic<bool>& cancel) {
  auto page = compose_preview(blocks, style, cancel);
  if (!page) return page.error();
  auto bitmap = rasterize_svg(page->svg, kPageHeight, style);
  if (!bitmap) return bitmap.error();
  for (const auto& overlay : page->overlays) blend(*bitmap, overlay);
  return std::move(*bitmap);
}

// Paints an SVG into a bitmap kPageWidth wide and `height` high, scaled to fit, set at the top
// left and transparent elsewhere. It serves the whole page as well as single diagrams and
// formulas, so a small formula still fills its full height in the layout.
PageResult<PreviewBitmap> rasterize_svg(std::string_view svg, std::uint32_t height, const PreviewStyle& style) {
  if (svg.size() > kSvgBudget) return std::string(kSvgTooLarge);
  // One font configuration for every page, with the program's family aliases.
  static std::once_flag fonts_once;
  std::call_once(fonts_once, [] { fonts::install_font_aliases(); });

  QByteArray data(svg.data(), static_cast<qsizetype>(svg.size()));
  resolve_rect_percentages(data);
  {
    // A full pass with a strict XML reader comes first, because it gives a readable message for
    // malformed input, which QSvgRenderer does not return.
    QXmlStreamReader xml(data);
    while (!xml.atEnd()) xml.readNext();
    if (xml.hasError()) return xml.errorString().toStdString();
  }
  QSvgRenderer renderer(data);
  if (!renderer.isValid()) return std::string("not an SVG document");
  QImage image(static_cast<int>(kPageWidth), static_cast<int>(height), QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return std::string(kBadPageSize);
  image.fill(Qt::transparent);
  QSizeF size = renderer.defaultSize();
  if (size.isEmpty()) size = renderer.viewBoxF().size();
  const double sx = static_cast<double>(kPageWidth) / size.width();
  const double sy = static_cast<double>(height) / size.height();
  // The smaller factor fits both sides: 896 x 96 into 448 x 96 gives 0.5 and 1, so it is drawn at
  // 448 x 48. A factor that is not a number is ignored in favour of the other, and a zero size,
  // which gives infinity, ends up at 1.
  double scale = std::isnan(sx) ? sy : std::isnan(sy) ? sx : std::min(sx, sy);
  if (!std::isfinite(scale) || scale <= 0) scale = 1;
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The page's default family for text elements that name none.
    painter.setFont(QFont(QString::fromStdString(style.ui_font)));
    renderer.render(&painter, QRectF(0, 0, size.width() * scale, size.height() * scale));
  }
  PreviewBitmap out;
  out.width = kPageWidth;
  out.height = height;
  out.pixels.resize(static_cast<std::size_t>(kPageWidth) * height * 4);
  for (std::uint32_t row = 0; row < height; ++row) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(static_cast<int>(row)));
    std::uint8_t* dst = &out.pixels[static_cast<std::size_t>(row) * kPageWidth * 4];
    for (std::uint32_t x = 0; x < kPageWidth; ++x) {
      const QRgb p = line[x];
      std::uint32_t a = qAlpha(p), r = qRed(p), g = qGreen(p), b = qBlue(p);
      // Undoes Qt's premultiplication, as blend expects straight alpha: red 64 at alpha 128
      // becomes 127. Opaque pixels need no change, and alpha 0 must not be divided by.
      if (a > 0 && a < 255) {
        r = std::min<std::uint32_t>(r * 255 / a, 255);
        g = std::min<std::uint32_t>(g * 255 / a, 255);
        b = std::min<std::uint32_t>(b * 255 / a, 255);
      }
      dst[x * 4] = static_cast<std::uint8_t>(r);
      dst[x * 4 + 1] = static_cast<std::uint8_t>(g);
      dst[x * 4 + 2] = static_cast<std::uint8_t>(b);
      dst[x * 4 + 3] = static_cast<std::uint8_t>(a);
    }
  }
  // 1792 bytes are one row of 448 RGBA pixels.
  if (out.pixels.size() < static_cast<std::size_t>(height) * 1792) return std::string(kBadBitmap);
  return out;
}

// ---- loading ----------------------------------------------------------------------------

std::string decode_text(std::string_view bytes) {
  std::string out;
  if (bytes.starts_with("\xFF\xFE")) {
    // The text after the first mark is examined for another, which would take precedence over
    // UTF-16.
    decode_sniffed(bytes.substr(2), utf16le, out);
    return out;
  }
  if (bytes.starts_with("\xFE\xFF")) {
    decode_sniffed(bytes.substr(2), utf16be, out);
    return out;
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (utf8::is_valid(bytes)) return std::string(bytes);
  // The read limit can fall inside a character; without this step, one cut character would send a
  // whole UTF-8 text to the GBK decoder.
  if (auto cut = valid_before_cut(bytes)) return std::string(bytes.substr(0, *cut));
  decode_sniffed(bytes, decode_gbk, out);
  return out;
}

// Reads the file and gives its blocks, title and fingerprint. Known file problems come back as
// translated messages, other system errors as their own text.
BasicResult<PreviewSource, LocalizedMessage> read_preview_source(const std::filesystem::path& path,
                                                                 const PreviewStyle& style,
                                                                 const std::atomic<bool>& cancel) {
  if (auto c = check_cancelled(cancel)) return raw_text(*c);
  struct stat meta {};
  // stat and its type test come before open, so that a FIFO does not block the thread.
  if (::stat(path.c_str(), &meta) != 0) return LocalizedMessage::make("preview.inaccessible");
  if (!S_ISREG(meta.st_mode)) return LocalizedMessage::make("preview.notFile");

  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, because later calls may overwrite errno.
    const int err = errno;
    if (err == ENOENT) return LocalizedMessage::make("preview.missing");
    if (err == EACCES || err == EPERM) return LocalizedMessage::make("preview.permission");
    return LocalizedMessage::make("preview.readFailed")
        .with_io_error_arg("error", std::error_code(err, std::system_category()));
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    const int err = errno;
    ::close(fd);
    return LocalizedMessage::raw(errno_text(err));
  }
  // The path may have been replaced between stat and open, so the descriptor itself is tested too.
  if (!S_ISREG(opened.st_mode)) {
    ::close(fd);
    return LocalizedMessage::make("preview.notFile");
  }
  // No more than this much is read; a longer file is previewed from its beginning.
  std::string bytes(kReadLimit, '\0');
  std::size_t got = 0;
  while (got < kReadLimit) {
    const ssize_t n = ::read(fd, bytes.data() + got, kReadLimit - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return LocalizedMessage::raw(errno_text(err));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  if (auto c = check_cancelled(cancel)) return raw_text(*c);

  const std::string text = decode_text(bytes);
  PreviewSource source;
  const std::string ext = path.extension().string();
  // extension() keeps the dot, so ".md" is passed on as "md".
  if (!ext.empty() && file_types::is_markdown_extension(std::string_view(ext).substr(1))) {
    source.blocks = preview_blocks(text, path);
  } else {
    // Any other file is shown as one code block in the document font.
    TextBlock plain;
    plain.code = true;
    plain.text.push_str(text);
    source.blocks.push_back(std::move(plain));
  }

  std::optional<std::string> title;
  if (!source.blocks.empty()) {
    // A document that opens with a plain heading lends it to the title. Headings inside quotes or
    // code do not count.
    if (const auto* first = std::get_if<TextBlock>(&source.blocks.front());
        first && first->heading >= 1 && first->heading <= 6 && !first->quote && !first->code) {
      const std::string joined = concat_runs(first->text.runs);
      std::string words;
      std::size_t i = 0;
      bool gap = false;
      while (i < joined.size()) {
        const std::size_t at = i;
        const char32_t c = next_char(joined, i);
        if (is_white_space(c)) {
          // A gap is noted only once a word exists and written only before the next one, so white
          // space at both ends disappears and runs inside shrink to one space: "  A   B " gives "A
          // B".
          gap = !words.empty();
          continue;
        }
        if (gap) words.push_back(' ');
        gap = false;
        words.append(joined, at, i - at);
      }
      title = std::move(words);
      // Removed so that it is not shown both as title and on the page. `first` points into this
      // vector and must not be used afterwards.
      source.blocks.erase(source.blocks.begin());
    }
  }
  source.title = first_chars_of(title ? *title : components::path_label(path), kTitleLimit);

  // The fingerprint covers a version, the style, the bytes read, and the stamps of the document
  // and its images. Anything new that alters the picture must be added here, or an outdated
  // thumbnail would be taken for current.
  std::string sha_input(kFingerprintVersion);
  style.hash_into(sha_input);
  sha_input += bytes;
  // The stamp covers the whole file, so a change beyond the read limit still gives a new
  // fingerprint.
  const FileStamp doc = stamp_of(opened);
  put_le(sha_input, doc.size, 8);
  put_le(sha_input, doc.nanos, 16);
  for (const auto& block : source.blocks) {
    const auto* image = std::get_if<ImageBlock>(&block);
    if (!image || !image->path) continue;
    sha_input += lossy_utf8(image->path->string());
    struct stat st {};
    // An image that cannot be found adds its path alone, so the fingerprint changes once the file
    // appears.
    if (::stat(image->path->c_str(), &st) == 0) {
      const FileStamp s = stamp_of(st);
      put_le(sha_input, s.size, 8);
      put_le(sha_input, s.nanos, 16);
    }
  }
  source.fingerprint = records::sha256_hex(sha_input);
  return source;
}

// Returns Unchanged, a finished preview or an error. The stored thumbnail is tried before anything
// is drawn, and a newly drawn one is stored before it is returned.
PreviewOutcome load_preview(const std::filesystem::path& path, const PreviewStyle& style,
                            const std::optional<std::string>& known, const std::atomic<bool>& cancel) {
  auto source = read_preview_source(path, style, cancel);
  if (!source) return std::move(source).error();
  // The caller already shows this picture, so neither the store nor the renderer is needed.
  if (known && *known == source->fingerprint) return Unchanged{};

  auto stored = library::load_thumbnail(path, source->fingerprint);
  if (!stored) return raw_text(stored.error());
  if (*stored) {
    QByteArray png(stored->value().data(), static_cast<qsizetype>(stored->value().size()));
    QBuffer buffer(&png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    const QSize size = reader.size();
    // The declared size is tested before decoding, so a damaged entry cannot ask for a huge image.
    if (size.isValid() && size.width() <= static_cast<int>(kPageWidth) &&
        size.height() <= static_cast<int>(kPageHeight) &&
        static_cast<std::uint64_t>(size.width()) * static_cast<std::uint64_t>(size.height()) * 4 <= 1'376'256) {
      QImage img;
      // A stored picture that does not decode or has another size is no error: control falls
      // through and the page is drawn anew.
      if (reader.read(&img) && img.width() == static_cast<int>(kPageWidth) &&
          img.height() == static_cast<int>(kPageHeight)) {
        if (auto c = check_cancelled(cancel)) return raw_text(*c);
        return DocumentPreview{bitmap_of(img), std::move(source->title), std::move(source->fingerprint)};
      }
    }
  }

  if (auto c = check_cancelled(cancel)) return raw_text(*c);
  auto page = render_preview(source->blocks, style, cancel);
  if (!page) return raw_text(page.error());
  if (auto c = check_cancelled(cancel)) return raw_text(*c);

  // This QImage borrows the page's pixels without copying them, so `page` must stay put until the
  // PNG is written; it is moved only in the final return.
  const QImage image(page->pixels.data(), static_cast<int>(page->width), static_cast<int>(page->height),
                     static_cast<qsizetype>(page->width) * 4, QImage::Format_RGBA8888);
  QByteArray png;
  QBuffer out(&png);
  out.open(QIODevice::WriteOnly);
  QImageWriter writer(&out, "png");
  // Qt maps PNG quality q to zlib level (100 - q) * 9 / 91: 85 is level 1, the fast one
  // (90 and above would store the pixels uncompressed).
  writer.setQuality(85);
  if (!writer.write(image)) return raw_text(writer.errorString().toStdString());
  // The last chance to stop: a job cancelled by now leaves nothing in the store.
  if (auto c = check_cancelled(cancel)) return raw_text(*c);

  if (auto stored_now = library::store_thumbnail(path, source->fingerprint, std::string_view(png.data(), png.size()));
      !stored_now) {
    // A failed store fails the whole call, although the page has been drawn.
    return raw_text(stored_now.error());
  }
  return DocumentPreview{std::move(*page), std::move(source->title), std::move(source->fingerprint)};
}

}  // namespace kova::thumbnail
