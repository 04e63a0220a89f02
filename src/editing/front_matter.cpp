/*
 * Reads a small, flat part of YAML front matter: a few named text fields and a list of tags. parse
 * walks the lines and hands values to parse_scalar, which uses read_json_string for double quotes;
 * inline tag lists pass through split_items first. Values it cannot represent set the complex flag
 * instead of stopping the walk, and keys it does not know are counted.
 */
#include "editing/front_matter.h"

#include <nlohmann/json.hpp>

#include "common/white_space.h"

namespace kova::front_matter {
namespace {

// A JSON string literal at the start of `s`; `end` is set just past its closing quote.
std::optional<std::string> read_json_string(std::string_view s, size_t& end) {
  // Starts past the opening quote, which the caller has checked. A backslash skips two bytes so an
  // escaped quote does not end the string, and a string left open runs off the end and gives
  // nullopt.
  size_t i = 1;
  while (i < s.size() && s[i] != '"') i += s[i] == '\\' ? 2 : 1;
  if (i >= s.size()) return std::nullopt;
  end = i + 1;
  // With exceptions off, malformed JSON yields a discarded value, which fails the string test.
  const auto value = nlohmann::json::parse(s.substr(0, end), nullptr, false);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

// The items of an inline list between its brackets, cut at commas outside quotes.
std::vector<std::string_view> split_items(std::string_view inner, bool& open_quote) {
  std::vector<std::string_view> items;
  char quote = 0;
  size_t from = 0;
  for (size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    // Backslashes escape only within double quotes. A doubled single quote closes and reopens at
    // once, so a comma after it still counts as quoted.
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
  // The last item has no comma behind it; an empty list therefore gives one empty item, which the
  // caller skips.
  items.push_back(inner.substr(std::min(from, inner.size())));
  open_quote = quote != 0;
  return items;
}

}  // namespace

// nullopt marks a form not handled here, while an empty string is a valid value; callers treat the
// two differently.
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
  // The length test keeps a lone quote from serving as both opening and closing.
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
    std::string out;
    const std::string_view inner = text.substr(1, text.size() - 2);
    for (size_t i = 0; i < inner.size(); ++i) {
      out += inner[i];
      // A doubled quote stands for one, so 'it''s' reads as it's.
      if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
    }
    return out;
  }
  // These characters open YAML lists, maps, tags, anchors, aliases and block text, none of which
  // is a plain scalar.
  if (!text.empty() && std::string_view("[{!&*>|").find(text.front()) != std::string_view::npos) return std::nullopt;
  // A comment needs a space before its sign: "a #b" gives "a", but "a#b" stays whole.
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
    // The first line is skipped unread, so the text must begin at the delimiter.
    if (first) {  // the opening delimiter
      first = false;
      continue;
    }
    const std::string_view t = white_space::trim(line);
    if (t.empty()) continue;
    if (t == "---" || t == "...") break;
    if (t.starts_with('#')) continue;
    // Tested before the indentation check, so tag items count whether indented or not.
    if (in_tags && t.size() > 1 && t.starts_with("- ")) {
      const auto value = parse_scalar(t.substr(2));
      if (value && !value->empty()) {
        out.tags.push_back(*value);
      } else {
        out.complex = true;
      }
      continue;
    }
    // An indented line belongs to the value of an earlier key and is passed over; only under an
    // open tag list does it set the flag.
    if (line.front() == ' ' || line.front() == '\t') {
      if (in_tags) out.complex = true;
      continue;
    }
    // Only the first colon divides the line: "title: a: b" has the value "a: b".
    const size_t colon = t.find(':');
    if (colon == std::string_view::npos) {
      out.complex = true;
      in_tags = false;
      continue;
    }
    const std::string_view key = white_space::trim(t.substr(0, colon));
    const std::string_view value = t.substr(colon + 1);
    in_tags = false;
    // Two keys share the created field. When a field is set more than once the later readable
    // value wins, and an unreadable one leaves the earlier value in place.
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
        // An empty value opens a list on the following lines, which lasts until the next
        // unindented line that is not an item.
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
        // An open quote hides later commas from the split, so the list is flagged even if its
        // items could be read.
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
