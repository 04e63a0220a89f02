#include "editing/front_matter.h"

#include "common/white_space.h"

namespace kova::front_matter {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::optional<uint32_t> read_hex4(std::string_view s, size_t at) {
  if (at + 4 > s.size()) return std::nullopt;
  uint32_t v = 0;
  for (size_t k = 0; k < 4; ++k) {
    const int d = hex_digit(s[at + k]);
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  return v;
}

// A JSON string literal at the start of `s`; `end` is set just past its closing quote.
std::optional<std::string> read_json_string(std::string_view s, size_t& end) {
  std::string out;
  size_t i = 1;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"') {
      end = i + 1;
      return out;
    }
    if (c < 0x20) return std::nullopt;
    if (c != '\\') {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (i + 1 >= s.size()) return std::nullopt;
    const char e = s[i + 1];
    i += 2;
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto cp = read_hex4(s, i);
        if (!cp) return std::nullopt;
        i += 4;
        if (*cp >= 0xDC00 && *cp <= 0xDFFF) return std::nullopt;
        if (*cp >= 0xD800 && *cp <= 0xDBFF) {
          if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return std::nullopt;
          auto low = read_hex4(s, i + 2);
          if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
          i += 6;
          *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
        }
        append_utf8(out, *cp);
        break;
      }
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

// The items of an inline list between its brackets, cut at commas outside quotes.
std::vector<std::string_view> split_items(std::string_view inner, bool& open_quote) {
  std::vector<std::string_view> items;
  char quote = 0;
  size_t from = 0;
  for (size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    if (quote == '"' && c == '\\') {
      ++i;
    } else if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ',') {
      items.push_back(inner.substr(from, i - from));
      from = i + 1;
    }
  }
  items.push_back(inner.substr(std::min(from, inner.size())));
  open_quote = quote != 0;
  return items;
}

}  // namespace

std::optional<std::string> parse_scalar(std::string_view text) {
  text = white_space::trim(text);
  if (text.starts_with('"')) {
    size_t end = 0;
    auto value = read_json_string(text, end);
    if (!value) return std::nullopt;
    for (char c : text.substr(end)) {
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return std::nullopt;
    }
    return value;
  }
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
    std::string out;
    const std::string_view inner = text.substr(1, text.size() - 2);
    for (size_t i = 0; i < inner.size(); ++i) {
      out += inner[i];
      if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
    }
    return out;
  }
  if (!text.empty() && std::string_view("[{!&*>|").find(text.front()) != std::string_view::npos) return std::nullopt;
  const size_t comment = text.find(" #");
  return std::string(white_space::trim(text.substr(0, comment)));
}

FrontMatterProperties parse(std::string_view text) {
  FrontMatterProperties out;
  bool in_tags = false;
  bool first = true;
  size_t pos = 0;
  while (pos <= text.size()) {
    const size_t lf = text.find('\n', pos);
    std::string_view line = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    pos = lf == std::string_view::npos ? text.size() + 1 : lf + 1;
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (first) {  // the opening delimiter
      first = false;
      continue;
    }
    const std::string_view t = white_space::trim(line);
    if (t.empty()) continue;
    if (t == "---" || t == "...") break;
    if (t.starts_with('#')) continue;
    if (in_tags && t.size() > 1 && t.starts_with("- ")) {
      const auto value = parse_scalar(t.substr(2));
      if (value && !value->empty()) {
        out.tags.push_back(*value);
      } else {
        out.complex = true;
      }
      continue;
    }
    if (line.front() == ' ' || line.front() == '\t') {
      if (in_tags) out.complex = true;
      continue;
    }
    const size_t colon = t.find(':');
    if (colon == std::string_view::npos) {
      out.complex = true;
      in_tags = false;
      continue;
    }
    const std::string_view key = white_space::trim(t.substr(0, colon));
    const std::string_view value = t.substr(colon + 1);
    in_tags = false;
    std::optional<std::string>* field = key == "title"                     ? &out.title
                                        : key == "status"                  ? &out.status
                                        : key == "created" || key == "date" ? &out.created
                                        : key == "updated"                 ? &out.updated
                                                                           : nullptr;
    if (field) {
      if (auto v = parse_scalar(value)) {
        *field = std::move(*v);
      } else {
        out.complex = true;
      }
    } else if (key == "tags") {
      const std::string_view v = white_space::trim(value);
      if (v.empty()) {
        in_tags = true;
      } else if (v.size() >= 2 && v.front() == '[' && v.back() == ']') {
        bool open_quote = false;
        for (std::string_view item : split_items(v.substr(1, v.size() - 2), open_quote)) {
          if (white_space::trim(item).empty()) continue;
          const auto tag = parse_scalar(item);
          if (tag && !tag->empty()) {
            out.tags.push_back(*tag);
          } else {
            out.complex = true;
          }
        }
        if (open_quote) out.complex = true;
      } else if (auto tag = parse_scalar(v)) {
        if (!tag->empty()) out.tags.push_back(std::move(*tag));
      } else {
        out.complex = true;
      }
    } else {
      ++out.unknown_count;
    }
  }
  return out;
}

}  // namespace kova::front_matter
