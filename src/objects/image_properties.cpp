/*
 * Reads an image from a tag or from Markdown into plain texts, writes them back in the form its
 * place needs, and judges widths. Reading starts in find_image, which goes through read_tag_form
 * for a tag, or through read_markdown_image and read_attribute_block for Markdown. to_markup first
 * reads the existing text the same way, then checks the properties and builds new text with
 * img_tag or markdown_form. parse_width and image_width_spec share read_width and part ways over
 * zero. No state is kept between calls.
 */
#include "objects/image_properties.h"

#include <charconv>
#include <cfloat>
#include <cmath>

#include "common/ascii.h"
#include "common/syntax.h"
#include "common/white_space.h"
#include "markdown_parser/markdown_parser.h"
#include "objects/link_display.h"

namespace kova {
namespace {

// A width text split into its number and unit, the number read as a float decimal literal
// (sign, digits, fraction, exponent; "inf" and "nan" read but are not finite).
struct RawWidth {
  ImageWidth::Unit unit;
  float value;
};

std::optional<RawWidth> read_width(std::string_view text) {
  text = white_space::trim(text);
  auto unit = ImageWidth::Unit::Px;
  // At most one suffix is taken off, and the number is not trimmed again: "50%%" leaves "50%" and
  // "50 %" leaves "50 ", and both fail the full-length test below.
  if (!text.empty() && text.back() == '%') {
    unit = ImageWidth::Unit::Percent;
    text.remove_suffix(1);
  } else if (text.size() > 1 && text.ends_with("px")) {
    text.remove_suffix(2);
  }
  // from_chars takes no leading plus sign.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // Without this test "+-5" would lose its plus and read as -5.
    if (text.starts_with('+') || text.starts_with('-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  // Read as a double so that a number outside float range can be told from a malformed one: "1e39"
  // parses here and becomes infinite below, while "1e-50" parses and rounds to zero as a float.
  double wide = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), wide, std::chars_format::general);
  // The number must use up the whole text, so "12abc" is refused. Text with no number at all stops
  // at its first byte and is refused here too.
  if (end != text.data() + text.size()) return std::nullopt;
  float value = 0;
  if (ec == std::errc::result_out_of_range) {
    // Beyond even a double: a negative exponent rounds to zero, any other is infinite.
    const auto e = text.find_first_of("eE");
    // from_chars leaves its output untouched when out of range, so the direction has to come from
    // the text: "1e-400" gives 0 and "1e400" gives infinity.
    value = e != std::string_view::npos && text.substr(e + 1).starts_with('-') ? 0.0f : INFINITY;
  } else if (ec != std::errc()) {
    return std::nullopt;
  } else if (std::isfinite(wide) && std::abs(wide) > FLT_MAX) {
    value = INFINITY;
  } else {
    value = static_cast<float>(wide);
  }
  // Refuses "inf" and "nan", which from_chars accepts, together with the overflows set to infinity
  // above.
  if (!std::isfinite(value)) return std::nullopt;
  return RawWidth{unit, value};
}

constexpr std::string_view kImageAttributes[] = {"src", "alt", "title", "width", "align"};

bool image_attribute(std::string_view name) {
  for (auto a : kImageAttributes)
    if (a == name) return true;
  return false;
}

// The `<img>` tag at `at` (its range), and a `<p>` tag opening the markup at its first byte as its wrapper.
std::optional<ImageSpan> read_tag_form(std::string_view markup, std::size_t at) {
  const auto tag = syntax::parse_html_tag(markup, at);
  // A search for "<img" also hits longer names such as "<imgx", hence the test of the parsed name.
  if (!tag || tag->closing || tag->name != "img") return std::nullopt;
  ImageSpan image{{}, at, tag->end};
  ImageProperties& props = image.properties;
  for (const auto& [name, value] : tag->attributes) {
    // An attribute outside the five refuses the whole tag: ImageProperties has no place for it, so
    // a rewrite would drop it.
    if (!image_attribute(name)) return std::nullopt;
    // The tag reader decoded each value once; a reference written escaped is decoded too.
    std::string decoded = syntax::decode_character_references(value);
    if (name == "src") props.src = std::move(decoded);
    else if (name == "alt") props.alt = std::move(decoded);
    else if (name == "title") props.title = std::move(decoded);
    else if (name == "width") props.width = std::move(decoded);
    else props.align = std::move(decoded);
  }
  // The wrapper is looked for at byte 0 only. When the markup opens with the image tag itself, the
  // name test fails and the tag's own align stands.
  if (const auto wrapper = syntax::parse_html_tag(markup, 0); wrapper && !wrapper->closing && wrapper->name == "p") {
    for (const auto& [name, value] : wrapper->attributes) {
      if (name != "align") return std::nullopt;
      props.align = value;
    }
  }
  return image;
}

// «{width=… align=…}»: pieces split at white space, each key=value with one of the two keys; a
// later piece wins. None when a piece is anything else.
bool read_attribute_block(std::string_view block, ImageProperties& props) {
  // Takes the text between the braces. An empty block is accepted and changes nothing. Properties
  // are set piece by piece, so after a false result they may be half updated and the caller has to
  // drop them.
  const auto n = static_cast<int32_t>(block.size());
  int32_t i = 0;
  while (i < n) {
    int32_t start = -1, at = i;
    UChar32 c;
    // One piece: the code points up to the next white space.
    for (; i < n; at = i) {
      U8_NEXT(block.data(), i, n, c);
      // U8_NEXT gives a negative c for ill-formed bytes; they count as part of a piece, never as
      // white space.
      const bool space = c >= 0 && u_isUWhiteSpace(c);
      if (space && start >= 0) break;
      if (!space && start < 0) start = at;
    }
    // Only white space was left, so the block is finished.
    if (start < 0) break;
    const std::string_view piece = block.substr(static_cast<size_t>(start), static_cast<size_t>(at - start));
    // The split is at the first '=', so any further one belongs to the value.
    const auto eq = piece.find('=');
    if (eq == std::string_view::npos) return false;
    const std::string_view key = piece.substr(0, eq), value = piece.substr(eq + 1);
    if (key == "width") props.width = value;
    else if (key == "align") props.align = value;
    else return false;
  }
  return true;
}

// «![ALT](<SRC> "TITLE"){width=… align=…}» with each part escaped so that it reads back as written.
std::string markdown_form(const ImageProperties& props) {
  std::string alt;
  // Line breaks are written as character references because read_markdown_image skips break
  // events: a raw one would vanish from the description on the next reading.
  for (char c : props.alt) {
    if (c == '\\') alt += "\\\\";
    else if (c == '[') alt += "\\[";
    else if (c == ']') alt += "\\]";
    else if (c == '\n') alt += "&#10;";
    else if (c == '\r') alt += "&#13;";
    else alt += c;
  }
  std::string src;
  // An ampersand is escaped so that a source holding "&copy;" is not read as a reference. A bare
  // '<' or '>' cannot stand inside the angle brackets put around the source below.
  for (char c : props.src) {
    if (c == '&') src += "&amp;";
    else if (c == '<') src += "%3C";
    else if (c == '>') src += "%3E";
    else src += c;
  }
  std::string out = "![" + alt + "](<" + src + ">";
  if (!props.title.empty()) {
    out += " \"";
    for (char c : props.title) {
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += ')';
  if (!props.width.empty() || !props.align.empty()) {
    out += '{';
    if (!props.width.empty()) out += "width=" + props.width;
    if (!props.width.empty() && !props.align.empty()) out += ' ';
    if (!props.align.empty()) out += "align=" + props.align;
    out += '}';
  }
  return out;
}

}  // namespace

namespace image_properties {

std::optional<ImageWidth> parse_width(std::string_view text) {
  const auto raw = read_width(text);
  // Written as a negated comparison so that zero and negatives both fail. "1e-50" has already
  // rounded to zero and fails as well.
  if (!raw || !(raw->value > 0)) return std::nullopt;
  if (raw->unit == ImageWidth::Unit::Percent && raw->value > 100) return std::nullopt;
  return ImageWidth{raw->unit, raw->value};
}

bool source_refused(std::string_view src) {
  for (std::size_t i = 0; i < src.size(); ++i) {
    const auto b = static_cast<unsigned char>(src[i]);
    if (b < 0x20 || b == 0x7F) return true;
    // U+0080..U+009F are C2 80..C2 9F.
    if (b == 0xC2 && i + 1 < src.size() && static_cast<unsigned char>(src[i + 1]) <= 0x9F) return true;
  }
  // Tabs, line feeds, form feeds and carriage returns have returned above as control characters,
  // so in effect this skips spaces.
  const auto lead = src.find_first_not_of(" \t\n\f\r");
  // A source that is empty or just spaces has no scheme to refuse; to_markup tests for an empty
  // one itself.
  if (lead == std::string_view::npos) return false;
  const std::string_view rest = src.substr(lead);
  for (std::string_view scheme : {std::string_view("javascript:"), std::string_view("vbscript:")})
    if (rest.size() >= scheme.size() && ascii::iequal(rest.substr(0, scheme.size()), scheme)) return true;
  return false;
}

std::string img_tag(const ImageProperties& props, bool with_align) {
  std::string out = "<img src=\"" + link_display::escape_attribute(props.src) + "\" alt=\"" +
                    link_display::escape_attribute(props.alt) + "\"";
  auto attribute = [&](std::string_view name, const std::string& value) {
    out += ' ';
    out += name;
    out += "=\"" + link_display::escape_attribute(value) + "\"";
  };
  if (!props.title.empty()) attribute("title", props.title);
  if (!props.width.empty()) attribute("width", props.width);
  // Unlike title and width, align is written even when empty, as align="", which reads back as the
  // same empty text.
  if (with_align) attribute("align", props.align);
  out += '>';
  return out;
}

std::optional<ImageSpan> read_markdown_image(std::string_view text, markdown_parser::Parser& parser,
                                             const markdown_parser::Event& start) {
  ImageSpan image;
  image.properties.src = start.destination;
  image.properties.title = start.title;
  image.start = start.start;
  image.end = start.end;
  // The description's text and code spans; nested markup and breaks add nothing.
  markdown_parser::Event e;
  // Depth starts at 1 because the caller has already taken the start event. An image nested in the
  // description adds its own text: "![a ![b](c) d](e)" gives "a b d". The loop leaves the parser
  // just past the matching end event.
  for (int depth = 1; depth > 0 && parser.next(e);) {
    if (e.is_start(markdown_parser::Tag::image)) ++depth;
    else if (e.is_end(markdown_parser::Tag::image)) --depth;
    else if (e.kind == markdown_parser::EventKind::text || e.kind == markdown_parser::EventKind::code)
      image.properties.alt += e.text;
  }
  // The block has to touch the image. In "![a](<b.png>){width=50%}" the image ends at 13, the
  // closing brace is at 23, the 9 bytes between are read and the end moves to 24. A brace that is
  // never closed is left as ordinary text.
  if (image.end < text.size() && text[image.end] == '{') {
    const auto close = text.find('}', image.end + 1);
    if (close != std::string_view::npos) {
      if (!read_attribute_block(text.substr(image.end + 1, close - image.end - 1), image.properties))
        return std::nullopt;
      image.end = close + 1;
    }
  }
  return image;
}

std::optional<ImageSpan> find_image(std::string_view markup) {
  // The tag search comes first, even when a Markdown image stands earlier, and a refused tag does
  // not fall back to Markdown.
  if (const auto at = markup.find("<img"); at != std::string_view::npos) return read_tag_form(markup, at);
  markdown_parser::Parser parser(markup);
  for (markdown_parser::Event e; parser.next(e);)
    if (e.is_start(markdown_parser::Tag::image)) return read_markdown_image(markup, parser, e);
  return std::nullopt;
}

std::optional<ImageProperties> parse_markup(std::string_view markup) {
  auto image = find_image(markup);
  if (!image) return std::nullopt;
  return std::move(image->properties);
}

BasicResult<std::string, EditWindowError> to_markup(const ImageProperties& props, std::string_view existing,
                                                    bool inline_image, std::string_view line_ending) {
  // Comes before the checks, so an unchanged image keeps its exact source even when its width or
  // align would be refused for writing.
  if (parse_markup(existing) == props) return std::string(existing);
  const bool align_ok = props.align.empty() || props.align == "left" || props.align == "center" ||
                        props.align == "right";
  if (props.src.empty() || source_refused(props.src) || !align_ok ||
      (!props.width.empty() && !parse_width(props.width)))
    return EditWindowError::range();
  std::string out;
  // An empty `existing` does not start with '<', so a new inline image is written as Markdown.
  if (inline_image && existing.substr(white_space::leading_bytes(existing)).starts_with('<'))
    out = img_tag(props, true);
  else if (inline_image)
    out = markdown_form(props);
  else if (props.align.empty())
    out = img_tag(props, false);
  else
    out = "<p align=\"" + props.align + "\">" + std::string(line_ending) + "  " + img_tag(props, false) +
          std::string(line_ending) + "</p>";
  // For "x\r\n" the last other byte is at 0, so the two bytes from 1 on are carried over. Text
  // made of line breaks alone is carried over whole.
  const auto kept = existing.find_last_not_of("\r\n");
  out += existing.substr(kept == std::string_view::npos ? 0 : kept + 1);
  return out;
}

}  // namespace image_properties

WidthSpec image_width_spec(std::string_view text) {
  const auto raw = read_width(text);
  // The default result has mode None, so an unreadable or negative width and a percentage above
  // 100 set no size.
  if (!raw || raw->value < 0) return {};
  // "-0" gets past the test above because -0.0 < 0 is false.
  const float value = raw->value == 0 ? 0.0f : raw->value;  // no negative zero
  if (raw->unit == ImageWidth::Unit::Percent) {
    if (value > 100) return {};
    return {WidthMode::Percent, value};
  }
  return {WidthMode::Pixels, value};
}

}  // namespace kova
