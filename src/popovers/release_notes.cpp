#include "popovers/release_notes.h"

#include <algorithm>
#include <cctype>

#include "markdown_parser/markdown_parser.h"
#include "platform/open_url.h"

namespace kova::links {

namespace mp = markdown_parser;

namespace {

struct Builder {
  std::vector<ReleaseNoteBlock> blocks;
  std::optional<ReleaseNoteBlock> open;
  std::vector<std::string> link_stack;
  int list_depth = 0;
  bool item_fresh = false;  // the next block opens a list item

  void begin(bool heading, bool boxed) {
    finish();
    open.emplace();
    open->heading = heading;
    open->boxed = boxed;
    if (item_fresh) {
      append("\xE2\x80\xA2 ");  // a bullet before the item's first block
      item_fresh = false;
    }
  }
  void append(std::string_view text) {
    if (!open) begin(false, false);
    if (text.empty()) return;
    std::optional<std::string> link;
    if (!link_stack.empty()) link = link_stack.back();
    auto& runs = open->runs;
    const std::size_t at = open->text.size();
    open->text.append(text);
    if (!runs.empty() && runs.back().link == link && runs.back().end == at) {
      runs.back().end = open->text.size();
    } else {
      runs.push_back(TextRun{at, open->text.size(), link});
    }
  }
  void finish() {
    if (!open) return;
    // Trailing line ends of code blocks carry nothing.
    while (!open->text.empty() && open->text.back() == '\n') {
      open->text.pop_back();
      for (auto& r : open->runs) r.end = std::min(r.end, open->text.size());
      std::erase_if(open->runs, [](const TextRun& r) { return r.start >= r.end; });
    }
    const bool visible = std::any_of(open->text.begin(), open->text.end(),
                                     [](char c) { return !std::isspace(static_cast<unsigned char>(c)); });
    if (visible && !(open->text.starts_with("\xE2\x80\xA2 ") && open->text.size() == 4))
      blocks.push_back(std::move(*open));
    open.reset();
  }
};

}  // namespace

std::vector<ReleaseNoteBlock> collect_link_urls(std::string_view markdown) {
  const auto extensions = mp::Extension::tables | mp::Extension::strikethrough | mp::Extension::tasklists;
  mp::Parser parser(markdown, extensions);
  Builder b;
  mp::Event e;
  while (parser.next(e)) {
    switch (e.kind) {
      case mp::EventKind::start:
        switch (e.tag) {
          case mp::Tag::paragraph:
            b.begin(false, false);
            break;
          case mp::Tag::heading:
            b.begin(true, false);
            break;
          case mp::Tag::code_block:
            b.begin(false, true);
            break;
          case mp::Tag::item:
            b.finish();
            b.item_fresh = true;
            break;
          case mp::Tag::link:
            b.link_stack.emplace_back(e.destination);
            break;
          default:
            break;
        }
        break;
      case mp::EventKind::end:
        switch (e.tag) {
          case mp::Tag::paragraph:
          case mp::Tag::heading:
          case mp::Tag::code_block:
            b.finish();
            break;
          case mp::Tag::item:
            b.finish();
            b.item_fresh = false;
            break;
          case mp::Tag::link:
            if (!b.link_stack.empty()) b.link_stack.pop_back();
            break;
          default:
            break;
        }
        break;
      case mp::EventKind::text:
      case mp::EventKind::code:
      case mp::EventKind::inline_math:
        b.append(e.text);
        break;
      case mp::EventKind::soft_break:
        b.append(" ");
        break;
      case mp::EventKind::hard_break:
        b.append("\n");
        break;
      default:
        break;
    }
  }
  b.finish();
  return std::move(b.blocks);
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
  const auto colon = target.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(target.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (scheme != "http" && scheme != "https") return false;
  // A web address names a host: "https:relative" or "http:/x" is no such address.
  if (target.substr(colon + 1, 2) != "//") return false;
  return !platform::url_opener().open(std::string(target)).has_value();
}

}  // namespace kova::links
