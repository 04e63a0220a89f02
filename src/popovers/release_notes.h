// Release notes as the secondary dialog shows them: the Markdown of dialog bodies
// (popovers/message_markdown.h), so notes and dialog messages read alike, and the one way a
// link target leaves the program.
//
//   auto blocks = links::collect_link_urls("# 1.2\n\nSee [notes](https://example.org).");
//   *blocks[1].runs[1].link;                         // "https://example.org/"
//   links::open_release_link(*blocks[1].runs[1].link);
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "popovers/message_markdown.h"

namespace kova::links {

using ReleaseNoteBlock = dialogs::MessageParagraph;
using TextRun = dialogs::MessageRun;

// The text's blocks in reading order (paragraphs, headings, list items, code blocks).
std::vector<ReleaseNoteBlock> collect_link_urls(std::string_view markdown);

// The link runs of the blocks in reading order: (block index, run index).
std::vector<std::pair<std::size_t, std::size_t>> link_runs(const std::vector<ReleaseNoteBlock>& blocks);

// Release notes come from the network: only https addresses go to the desktop's URL handler,
// in the URL parser's form; any other target does nothing. True when it was handed over.
bool open_release_link(std::string_view target);

}  // namespace kova::links
