/*
 * Turns a label's source text into lines of styled runs. parse_label cuts the text at line breaks,
 * trims each piece and hands it to the Markdown or the tag scanner, which closes the current run
 * wherever a style may change. Codes are decoded only when a finished run is flushed, after
 * breaks, markers and tags have been recognised, so "#lt;" gives a visible angle bracket that
 * cannot open a tag. Styles start afresh on each line.
 */
#include "mermaid/label.h"

#include <cctype>

#include "mermaid/label_text.h"

namespace kova::mermaid {

namespace {

struct Named {
  std::string_view name;
  char32_t code;
};
constexpr Named kEntities[] = {{"quot", '"'},    {"amp", '&'},       {"lt", '<'},       {"gt", '>'},
                               {"apos", '\''},   {"nbsp", 0xA0},     {"copy", 0xA9},    {"reg", 0xAE},
                               {"deg", 0xB0},    {"hellip", 0x2026}, {"ndash", 0x2013}, {"mdash", 0x2014},
                               {"larr", 0x2190}, {"rarr", 0x2192},   {"hearts", 0x2665}};

// Length of a "<br>", "<br/>" or "<br />" at i (any letter case), else 0.
size_t br_at(std::string_view s, size_t i) {
  // The shortest match has four characters, so this test also keeps the reads at i + 1 and i + 2
  // in range.
  if (i + 3 >= s.size() + 0 || s[i] != '<') return 0;
  if (std::tolower(static_cast<unsigned char>(s[i + 1])) != 'b' ||
      std::tolower(static_cast<unsigned char>(s[i + 2])) != 'r')
    return 0;
  size_t j = i + 3;
  while (j < s.size() && s[j] == ' ') ++j;
  if (j < s.size() && s[j] == '/') ++j;
  if (j < s.size() && s[j] == '>') return j + 1 - i;
  return 0;
}

std::vector<std::string> split_lines(std::string_view text, bool newlines) {
  // Starts with one empty line, so empty text gives one line and a break at the very end leaves an
  // empty last line.
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size();) {
    if (size_t n = br_at(text, i)) {
      lines.emplace_back();
      i += n;
    } else if (newlines && text[i] == '\n') {
      lines.emplace_back();
      ++i;
    } else if (text[i] == '\r') {
      ++i;
    } else {
      lines.back() += text[i++];
    }
  }
  return lines;
}

// "**bold**", "__bold__", "*italic*" and "_italic_" toggle their style; a marker
// without its partner on the line is text.
std::vector<Run> markdown_runs(const std::string& line) {
  std::vector<Run> runs;
  bool bold = false, italic = false;
  std::string cur;
  // Has to run before a style flag changes, since the run takes the flags as they stand.
  auto flush = [&] {
    if (!cur.empty()) runs.push_back({decode_entities(cur), bold, italic});
    cur.clear();
  };
  for (size_t i = 0; i < line.size();) {
    char c = line[i];
    if (c == '*' || c == '_') {
      bool two = i + 1 < line.size() && line[i + 1] == c;
      std::string marker(two ? 2 : 1, c);
      bool active = two ? bold : italic;
      // Inside the style the marker closes it; outside, it opens only if the same marker comes
      // again later. In "**a*" the double marker has no partner, so the first asterisk is text and
      // the second opens italic, giving a plain "*" and an italic "a".
      if (active || line.find(marker, i + marker.size()) != std::string::npos) {
        flush();
        (two ? bold : italic) = !active;
        i += marker.size();
        continue;
      }
    }
    cur += c;
    ++i;
  }
  flush();
  return runs;
}

// Length of a "<b>", "</b>", "<strong>", "<i>", "<em>" tag (or its end tag) at i, any letter
// case and without attributes, else 0; `bold` tells which style it sets, `on` whether it opens.
size_t style_tag_at(std::string_view s, size_t i, bool& bold, bool& on) {
  if (s[i] != '<') return 0;
  size_t j = i + 1;
  on = !(j < s.size() && s[j] == '/');
  if (!on) ++j;
  size_t k = s.find('>', j);
  // The longest accepted name, "strong", has 6 letters.
  if (k == std::string_view::npos || k - j > 6) return 0;
  std::string name;
  for (char c : s.substr(j, k - j)) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "b" || name == "strong")
    bold = true;
  else if (name == "i" || name == "em")
    bold = false;
  else
    return 0;
  return k + 1 - i;
}

// A plain label's bold and italic tags style the text between them; any other tag is text.
std::vector<Run> tagged_runs(const std::string& line) {
  std::vector<Run> runs;
  int bold = 0, italic = 0;
  std::string cur;
  auto flush = [&] {
    if (!cur.empty()) runs.push_back({decode_entities(cur), bold > 0, italic > 0});
    cur.clear();
  };
  for (size_t i = 0; i < line.size();) {
    bool is_bold = false, on = false;
    if (size_t n = style_tag_at(line, i, is_bold, on)) {
      flush();
      int& depth = is_bold ? bold : italic;
      // Counting depth keeps text styled until the outermost tag closes; a stray end tag stays at
      // 0 and is dropped from the text.
      depth = on ? depth + 1 : std::max(depth - 1, 0);
      i += n;
      continue;
    }
    cur += line[i++];
  }
  flush();
  return runs;
}

}  // namespace

bool Label::empty() const {
  for (auto& l : lines)
    for (auto& r : l)
      if (!r.text.empty()) return false;
  return true;
}

std::string Label::plain() const {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    for (auto& r : lines[i]) out += r.text;
  }
  return out;
}

// A "#" that starts no accepted code is copied alone and scanning resumes right after it, so
// "##35;" becomes "##".
std::string decode_entities(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '#') {
      size_t semi = text.find(';', i + 1);
      // Allows at most 9 characters between "#" and ";". The largest values, 999,999,999 in
      // decimal or eight hex digits after the "x", still fit 32 bits, so value cannot wrap.
      if (semi != std::string_view::npos && semi - i <= 10) {
        std::string_view code = text.substr(i + 1, semi - i - 1);
        char32_t value = 0;
        bool ok = false;
        if (!code.empty() && (code[0] == 'x' || code[0] == 'X') && code.size() > 1) {
          ok = true;
          for (char ch : code.substr(1)) {
            if (!std::isxdigit(static_cast<unsigned char>(ch)))
              ok = false;
            else
              value =
                  value * 16 +
                  (std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0' : (std::tolower(ch) - 'a' + 10));
          }
        } else if (!code.empty() && std::isdigit(static_cast<unsigned char>(code[0]))) {
          ok = true;
          for (char ch : code) {
            if (!std::isdigit(static_cast<unsigned char>(ch)))
              ok = false;
            else
              value = value * 10 + (ch - '0');
          }
        } else {
          for (auto& e : kEntities)
            if (e.name == code) {
              value = e.code;
              ok = true;
            }
        }
        // Refuses zero, surrogates, U+FFFE, U+FFFF and control characters other than tab; "#10;"
        // therefore stays as typed instead of adding a line feed.
        if (ok && value > 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF) &&
            value != 0xFFFE && value != 0xFFFF && (value >= 0x20 || value == '\t')) {
          append_utf8(out, value);
          i = semi + 1;
          continue;
        }
      }
    }
    out += text[i++];
  }
  return out;
}

// Trimming comes before scanning, so blanks around a break vanish. The result has at least one
// line, even for empty text, though that line may hold no runs.
Label parse_label(std::string_view text, bool markdown) {
  Label label;
  auto lines = split_lines(text, markdown);
  for (auto& raw : lines) {
    std::string line(trim_blanks(raw));
    if (markdown) {
      label.lines.push_back(markdown_runs(line));
    } else {
      label.lines.push_back(tagged_runs(line));
    }
  }
  return label;
}

}  // namespace kova::mermaid
