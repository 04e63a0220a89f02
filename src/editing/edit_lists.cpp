/*
 * Supports the building of edits: it moves offsets through replacements, tidies and searches range
 * lists, writes inline code spans and wraps a single replacement as a plan. Nothing here holds
 * state, so the order of the input carries the weight. map_position stops at the first replacement
 * past the position, and both span searches bisect, for which the output of normalize_ranges is in
 * suitable order.
 */
#include "editing/edit_lists.h"

#include <algorithm>

#include "common/white_space.h"

namespace kova::commands {

uint64_t map_position(const std::vector<host::Replacement>& replacements, uint64_t position, bool to_end) {
  // The shift stays a two's-complement offset: positions never fall below the start they map to.
  uint64_t shift = 0;
  // With [2, 5) replaced by one byte, position 9 becomes 7, and position 4 becomes 2, or 3 with
  // to_end.
  for (const host::Replacement& r : replacements) {
    if (r.start > position) break;
    const uint64_t delta = r.text.size() - (r.end - r.start);
    // The loop goes on instead of returning, because an insertion may start at this same position
    // and to_end must still be able to land after it.
    if (position == r.end && r.start < r.end) {
      shift += delta;
      continue;
    }
    if (position <= r.end) return r.start + shift + (to_end ? r.text.size() : 0);
    shift += delta;
  }
  return position + shift;
}

std::vector<ByteRange> normalize_ranges(std::vector<ByteRange> ranges) {
  std::erase_if(ranges, [](const ByteRange& r) { return r.first >= r.second; });
  std::sort(ranges.begin(), ranges.end());
  std::vector<ByteRange> out;
  for (const ByteRange& r : ranges) {
    // With starts sorted, only the last kept range can meet the next one; the maximum keeps {1, 9}
    // whole when {2, 3} follows.
    if (!out.empty() && out.back().second >= r.first) {
      out.back().second = std::max(out.back().second, r.second);
    } else {
      out.push_back(r);
    }
  }
  return out;
}

std::string code_span_text(std::string_view text, bool html) {
  if (text.empty()) return {};
  if (html) return "<code>" + std::string(text) + "</code>";
  std::string body;
  body.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      body += ' ';
      ++i;
    } else {
      body += (text[i] == '\r' || text[i] == '\n') ? ' ' : text[i];
    }
  }
  size_t longest = 0, run = 0;
  for (char c : body) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const std::string fence(longest + 1, '`');
  // Markdown strips one space from each end when both ends are spaces and the text is not all
  // spaces, so a pad is added for the parser to take instead of the text's own space. A pad also
  // keeps an edge backtick from joining the fence.
  const bool padded = body.front() == '`' || body.back() == '`' ||
                      (body.front() == ' ' && body.back() == ' ' && body.find_first_not_of(' ') != std::string::npos);
  const char* pad = padded ? " " : "";
  return fence + pad + body + pad + fence;
}

std::size_t spans_ending_by(std::span<const ByteRange> ranges, uint64_t key) {
  return static_cast<std::size_t>(
      std::partition_point(ranges.begin(), ranges.end(), [key](const ByteRange& r) { return r.second <= key; }) -
      ranges.begin());
}

std::size_t spans_starting_before(std::span<const ByteRange> ranges, uint64_t key) {
  return static_cast<std::size_t>(
      std::partition_point(ranges.begin(), ranges.end(), [key](const ByteRange& r) { return r.first < key; }) -
      ranges.begin());
}

bool rest_is_blank(std::string_view text, uint64_t position) {
  if (position >= text.size()) return true;
  const std::string_view rest = text.substr(position);
  return white_space::leading_bytes(rest) == rest.size();
}

host::EditPlan caret_outcome(uint64_t window_start, uint64_t s, uint64_t e, std::string text, uint64_t caret) {
  // The caret counts from the window's start, not from s: window 100 and caret 6 give 106.
  return host::EditPlan{{{std::move(text), window_start + s, window_start + e}},
                        std::nullopt,
                        window_start + caret,
                        window_start + caret};
}

std::vector<host::Replacement> one_replacement(host::Replacement replacement) {
  std::vector<host::Replacement> out;
  out.push_back(std::move(replacement));
  return out;
}

}  // namespace kova::commands
