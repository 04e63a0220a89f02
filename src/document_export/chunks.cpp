#include "document_export/chunks.h"

#include <array>
#include <cctype>
#include <cstdint>

#include "common/ascii.h"
#include "common/utf8_char.h"
#include "markdown_parser/markdown_parser.h"

namespace kova::document_export {

namespace {

// Raw elements whose content may hold blank lines and that a writer reads as a whole.
constexpr std::array<std::string_view, 12> kHeldElements = {"details",  "script",   "style", "textarea",
                                                           "pre",      "iframe",   "object", "svg",
                                                           "template", "noscript", "table", "xmp"};

bool blank(std::string_view line) {
  for (char c : line)
    if (c != ' ' && c != '\t' && c != '\r') return false;
  return true;
}

size_t indent(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && i < 4 && line[i] == ' ') ++i;
  return i;
}

// A line that, after a blank line, still continues the block before it or joins a list.
bool continues(std::string_view line) {
  const char c = line[0];
  if (c == ' ' || c == '\t' || c == '>' || c == '|') return true;
  auto ends_marker = [&](size_t at) {
    return at >= line.size() || line[at] == ' ' || line[at] == '\t' || line[at] == '\r';
  };
  if (c == '-' || c == '*' || c == '+') return ends_marker(1);
  size_t digits = 0;
  while (digits < line.size() && digits < 10 && (line[digits] >= '0' && line[digits] <= '9')) ++digits;
  if (digits == 0 || digits > 9 || digits >= line.size()) return false;
  return (line[digits] == '.' || line[digits] == ')') && ends_marker(digits + 1);
}

struct State {
  char fence = 0;
  size_t fence_length = 0;
  bool math = false, comment = false;
  std::array<uint32_t, kHeldElements.size()> held{};

  bool clear() const {
    if (fence || math || comment) return false;
    for (uint32_t n : held)
      if (n) return false;
    return true;
  }

  // Openings count where a line starts an HTML block; closings count anywhere.
  void read_tags(std::string_view line, bool block_start) {
    for (size_t at = line.find('<'); at != std::string_view::npos; at = line.find('<', at + 1)) {
      size_t name = at + 1;
      const bool closing = name < line.size() && line[name] == '/';
      if (closing) ++name;
      if (!closing && !(block_start && at == indent(line))) continue;
      for (size_t k = 0; k < kHeldElements.size(); ++k) {
        const std::string_view want = kHeldElements[k];
        if (line.size() - name < want.size() || !ascii::iequal(line.substr(name, want.size()), want)) continue;
        const size_t after = name + want.size();
        if (after < line.size() && (std::isalnum(static_cast<unsigned char>(line[after])) || line[after] == '-'))
          continue;
        if (closing) held[k] -= held[k] > 0;
        else ++held[k];
        break;
      }
    }
  }

  void read(std::string_view line) {
    const size_t lead = indent(line);
    if (fence) {
      size_t run = 0;
      while (lead + run < line.size() && line[lead + run] == fence) ++run;
      if (lead < 4 && run >= fence_length && blank(line.substr(lead + run))) fence = 0;
      return;
    }
    if (comment) {
      if (const size_t close = line.find("-->"); close != std::string_view::npos) {
        comment = false;
        read_tags(line.substr(close + 3), false);
      }
      return;
    }
    if (math) {
      if (line.find("$$") != std::string_view::npos) math = false;
      return;
    }
    if (lead < 4) {
      const std::string_view rest = line.substr(lead);
      if (!rest.empty() && (rest[0] == '`' || rest[0] == '~')) {
        size_t run = 0;
        while (run < rest.size() && rest[run] == rest[0]) ++run;
        if (run >= 3 && (rest[0] == '~' || rest.substr(run).find('`') == std::string_view::npos)) {
          fence = rest[0];
          fence_length = run;
          return;
        }
      }
      if (rest.starts_with("$$") && rest.substr(2).find("$$") == std::string_view::npos) {
        math = true;
        return;
      }
    }
    // A comment that starts a line is an HTML block, which runs to its "-->" over blank lines.
    if (lead < 4 && line.substr(lead).starts_with("<!--") &&
        line.find("-->", lead + 4) == std::string_view::npos) {
      comment = true;
      return;
    }
    read_tags(line, lead < 4);
  }
};

}  // namespace

namespace {

// A line a paragraph may be cut before: it starts with a letter (or any non-ASCII character),
// so it can open no block of its own, and the line after it is whole and underlines nothing.
bool stretch_cut_before(std::string_view body, size_t at, std::string_view line) {
  const auto c = static_cast<unsigned char>(line.empty() ? ' ' : line[0]);
  if (!(std::isalpha(c) || c >= 0x80)) return false;
  const size_t next = at + line.size() + 1;
  if (next >= body.size()) return true;
  const size_t next_end = body.find('\n', next);
  if (next_end == std::string_view::npos) return false;
  std::string_view after = body.substr(next, next_end - next);
  while (!after.empty() && (after.back() == ' ' || after.back() == '\r' || after.back() == '\t')) after.remove_suffix(1);
  const size_t lead = indent(after);
  after.remove_prefix(lead);
  if (lead >= 4 || after.empty()) return true;
  return !(after.find_first_not_of('=') == std::string_view::npos ||
           after.find_first_not_of('-') == std::string_view::npos);
}

// Whether text starting at `rest` opens no block of its own, so a paragraph may be cut before it
// within a line: a letter, a non-ASCII character, digits no list marker follows, or punctuation
// with no block meaning.
bool opens_no_block(std::string_view rest) {
  if (rest.empty()) return false;
  const auto c = static_cast<unsigned char>(rest[0]);
  if (std::isalpha(c) || c >= 0xC0) return true;
  if (std::isdigit(c)) {
    size_t digits = 0;
    while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
    return digits > 9 || digits == rest.size() || (rest[digits] != '.' && rest[digits] != ')');
  }
  return std::string_view("\"'(){},.;!?%&/@^").find(static_cast<char>(c)) != std::string_view::npos;
}

// A line under which the one above becomes a heading or a table's header row.
bool underlines(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.remove_suffix(1);
  return !line.empty() && line.find_first_not_of("=-:| \t") == std::string_view::npos;
}

// Where a line longer than a stretch may be cut at or after `from` (an offset in the line): after
// a space where a word begins, looked for over kStretchSpaceWindow bytes, else before the first
// character that opens no block; npos when there is no such place.
size_t cut_within_line(std::string_view line, size_t from) {
  const size_t window_end = std::min(line.size(), from + kStretchSpaceWindow);
  for (size_t at = std::max<size_t>(from, 1); at < window_end; ++at)
    if ((line[at - 1] == ' ' || line[at - 1] == '\t') && opens_no_block(line.substr(at))) return at;
  for (size_t at = std::max<size_t>(from, 1); at < line.size(); ++at)
    if (!utf8::is_continuation(static_cast<unsigned char>(line[at])) && opens_no_block(line.substr(at)))
      return at;
  return std::string_view::npos;
}

}  // namespace

size_t next_chunk_end(std::string_view body, size_t from, size_t target, size_t stretch) {
  if (from >= body.size()) return body.size();
  if (const size_t rest = body.size() - from; rest <= target && (stretch == 0 || rest <= stretch)) return body.size();
  State state;
  bool after_blank = false;
  // The run of non-blank lines the current line belongs to, and whether it reads as a plain
  // paragraph (no table, raw HTML or indented code at its start).
  size_t run_start = from, run_lines = 0;
  bool run_plain = false, run_opens_paragraph = false;
  for (size_t at = from; at < body.size();) {
    size_t end = body.find('\n', at);
    end = end == std::string_view::npos ? body.size() : end + 1;
    std::string_view line = body.substr(at, end - at);
    if (line.ends_with('\n')) line.remove_suffix(1);
    const bool is_blank = blank(line);
    if (at > from && at - from >= target && after_blank && !is_blank && state.clear() && !continues(line)) return at;
    if (is_blank) {
      run_lines = 0;
    } else if (run_lines++ == 0) {
      run_start = at;
      run_plain = state.clear() && line[0] != ' ' && line[0] != '\t' && line[0] != '<' &&
                  line.find('|') == std::string_view::npos;
      run_opens_paragraph = opens_no_block(line);
    } else if (stretch && run_plain && state.clear() &&
               (at - run_start >= stretch || run_lines > kStretchLines) && stretch_cut_before(body, at, line)) {
      return at;
    }
    // A single line longer than a stretch (minified data, a log pasted as one line) is cut
    // inside itself, so a paragraph of any length is set in bounded stretches.
    if (stretch && run_plain && run_opens_paragraph && state.clear() && line.size() > stretch &&
        opens_no_block(line) && !underlines(body.substr(end, body.find('\n', end) - end))) {
      const size_t from_in_line = run_start + stretch > at ? run_start + stretch - at : 1;
      if (const size_t cut = cut_within_line(line, from_in_line); cut != std::string_view::npos) return at + cut;
    }
    state.read(line);
    after_blank = is_blank && state.clear();
    at = end;
  }
  return body.size();
}

bool ends_between_blocks(std::string_view piece) {
  State state;
  for (size_t at = 0; at < piece.size();) {
    size_t end = piece.find('\n', at);
    end = end == std::string_view::npos ? piece.size() : end + 1;
    std::string_view line = piece.substr(at, end - at);
    if (line.ends_with('\n')) line.remove_suffix(1);
    state.read(line);
    at = end;
  }
  return state.clear();
}

std::string footnote_stubs(std::string_view piece, const std::set<std::string>& labels) {
  if (labels.empty()) return {};
  std::set<std::string> wanted;
  std::string stubs;
  for (size_t at = piece.find("[^"); at != std::string_view::npos; at = piece.find("[^", at + 2)) {
    const size_t close = piece.find_first_of("]\n", at + 2);
    if (close == std::string_view::npos || piece[close] != ']' || close == at + 2 || close - at > 1000) continue;
    const std::string_view label = piece.substr(at + 2, close - at - 2);
    if (!labels.contains(markdown_parser::normalize_label(label)) || !wanted.insert(std::string(label)).second)
      continue;
    stubs += "\n\n[^";
    stubs += label;
    stubs += "]: .";
  }
  if (stubs.empty() || !ends_between_blocks(piece)) return {};
  return stubs + "\n";
}

}  // namespace kova::document_export
