// MD060: pipes out of line with the header row, and cell padding against the compact and tight
// styles; "any" enforces whichever of the three the table breaks least.
#include <algorithm>

#include "markdown_lint/advanced_state.h"
#include "markdown_lint/display_width.h"

namespace kova::markdown_lint {

using markdown_parser::Event;

namespace {

// Unescaped pipes: not preceded by an odd run of backslashes.
std::vector<size_t> table_pipes(std::string_view line) {
  std::vector<size_t> out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '|') continue;
    size_t backslashes = 0;
    while (backslashes < i && line[i - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) out.push_back(i);
  }
  return out;
}

// Printable ASCII takes one column per byte, so the costlier width lookup runs only for segments
// holding something else.
uint64_t table_segment_width(std::string_view s) {
  for (char c : s)
    if (c < 0x20 || c > 0x7E) return width::display_width(s);
  return s.size();
}

// 0 spacing breaks compact, 1 breaks tight, more breaks both.
void table_spacing(size_t spacing, ByteRange pipe, std::vector<ByteRange>& compact, std::vector<ByteRange>& tight) {
  if (spacing != 1) compact.push_back(pipe);
  if (spacing >= 1) tight.push_back(pipe);
}

}  // namespace

// Collects the breaches of all three styles in one pass and picks the list to report at the end,
// because "any" needs the totals first.
text_document::Result<void> check_table_style(AdvancedState& st, size_t index) {
  const Event& e = st.ctx.events[index];
  const size_t first = st.first_line(e.start), last = st.last_line(e.start, e.end);
  std::vector<uint64_t> header;
  std::vector<ByteRange> aligned, compact, tight;
  for (size_t l = first; l <= last; ++l) {
    if (auto d = st.timer.check(); !d) return d.error();
    const std::string_view line = st.line_text(l);
    const uint64_t line_start = st.ctx.lines[l].first;
    const std::vector<size_t> pipes = table_pipes(line);
    // Each row starts with a fresh copy of the header's columns, and a match uses one up.
    std::vector<uint64_t> unmatched = header;
    uint64_t column = 0;
    size_t segment = 0;
    for (size_t k = 0; k < pipes.size(); ++k) {
      if (auto d = st.timer.check(); !d) return d.error();
      const size_t p = pipes[k];
      const ByteRange pipe{line_start + p, line_start + p + 1};
      // The segment starts at the previous pipe, so the sum is this pipe's display column: "| a |
      // b |" gives 0, 4 and 8.
      column += table_segment_width(line.substr(segment, p - segment));
      if (l == first) {
        header.push_back(column);
      } else if (!unmatched.empty()) {
        // Any unused header column will do, so a row with fewer cells can still line up. Once all
        // are used, further pipes are not reported.
        const auto found = std::find(unmatched.begin(), unmatched.end(), column);
        if (found != unmatched.end()) unmatched.erase(found);
        else aligned.push_back(pipe);
      }
      const size_t left_start = k == 0 ? 0 : pipes[k - 1] + 1;
      const std::string_view left = line.substr(left_start, p - left_start);
      // A blank side is an empty cell or the edge of the row and says nothing about padding.
      if (!is_blank_text(left)) {
        size_t t = 0;
        while (t < left.size() && (left[left.size() - 1 - t] == ' ' || left[left.size() - 1 - t] == '\t')) ++t;
        table_spacing(t, pipe, compact, tight);
      }
      const size_t right_end = k + 1 < pipes.size() ? pipes[k + 1] : line.size();
      const std::string_view right = line.substr(p + 1, right_end - p - 1);
      // Left and right are judged apart, so one pipe can enter a list twice, and the totals count
      // sides rather than pipes.
      if (!is_blank_text(right)) table_spacing(count_spaces_tabs(right), pipe, compact, tight);
      segment = p;
    }
  }
  const std::string style = st.ctx.config.string_param(60, "style", "any");
  const std::vector<ByteRange>* chosen = &aligned;
  std::string name = "aligned";
  if (style == "compact") {
    chosen = &compact, name = "compact";
  } else if (style == "tight") {
    chosen = &tight, name = "tight";
  } else if (style == "any") {
    // Strict comparisons settle ties in favour of aligned, then compact: with 3 aligned, 2 compact
    // and 2 tight breaches, compact is chosen.
    if (compact.size() < aligned.size()) chosen = &compact, name = "compact";
    if (tight.size() < chosen->size()) chosen = &tight, name = "tight";
  }
  for (const ByteRange& pipe : *chosen) {
    if (auto d = st.timer.check(); !d) return d.error();
    push_issue(st.sink, 60, pipe.first, pipe.second, "Style: " + name);
  }
  return {};
}

}  // namespace kova::markdown_lint
