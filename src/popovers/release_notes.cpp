/*
 * Turns release-note Markdown into dialog blocks, lists where their link runs sit, and passes an
 * https target to the desktop's opener as the parser's rebuilt address, not the raw text.
 */
#include "popovers/release_notes.h"

#include "common/url.h"
#include "platform/open_url.h"

namespace kova::links {

std::vector<ReleaseNoteBlock> collect_link_urls(std::string_view markdown) {
  return dialogs::parse_message_markdown(markdown);
}

std::vector<std::pair<std::size_t, std::size_t>> link_runs(const std::vector<ReleaseNoteBlock>& blocks) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    for (std::size_t r = 0; r < blocks[i].runs.size(); ++r) {
      if (blocks[i].runs[r].link) out.emplace_back(i, r);
    }
  }
  return out;
}

bool open_release_link(std::string_view target) {
  // A web address names its host: "https:relative" is no such address.
  const auto colon = target.find(':');
  if (colon == std::string_view::npos || target.substr(colon + 1, 2) != "//") return false;
  const auto parsed = url::parse(target);
  if (!parsed || parsed->scheme != "https" || !parsed->host || parsed->host->empty()) return false;
  // The opener's optional is filled when opening fails, so an empty one is reported as true.
  return !platform::url_opener().open(parsed->href()).has_value();
}

}  // namespace kova::links
