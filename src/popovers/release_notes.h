// Release notes as the secondary dialog shows them: Markdown walked once into blocks of text
// runs, each run with an optional link target, and the one way a link target leaves the
// program.
//
//   auto blocks = links::collect_link_urls("# 1.2\n\nSee [notes](https://example.org).");
//   blocks[1].runs[1].link;                          // "https://example.org"
//   links::open_release_link(*blocks[1].runs[1].link);
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::links {

struct TextRun {
  std::size_t start = 0;  // bytes of the block's text, half open
  std::size_t end = 0;
  std::optional<std::string> link;
};

struct ReleaseNoteBlock {
  std::string text;
  std::vector<TextRun> runs;  // cover the text in order
  bool heading = false;
  bool boxed = false;  // a code block
};

// The text's blocks in reading order (paragraphs, headings, list items, code blocks); blocks
// without any visible text are left out.
std::vector<ReleaseNoteBlock> collect_link_urls(std::string_view markdown);

// The link runs of the blocks in reading order: (block index, run index).
std::vector<std::pair<std::size_t, std::size_t>> link_runs(const std::vector<ReleaseNoteBlock>& blocks);

// Release notes come from the network: only web addresses (http, https) go to the desktop's
// URL handler; any other target does nothing. True when it was handed over.
bool open_release_link(std::string_view target);

}  // namespace kova::links
