// Dialog bodies written in Markdown, turned into styled paragraphs for the dialog to draw:
// headings, code blocks, bold, italic and inline-code runs, bullets before list items, and
// links that are https addresses only (anything else stays plain text).
//
//   auto paras = dialogs::parse_message_markdown("**Kova** 1.4: see [notes](https://example.org).");
//   paras[0].text;             // "Kova 1.4: see notes."
//   *paras[0].runs[2].link;    // "https://example.org/" (the URL parser's form)
//
// Bounded, so an oversized body cannot stall the dialog: see the limits below.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kova::dialogs {

inline constexpr std::size_t kMessageEventLimit = 8192;
inline constexpr std::size_t kMessageParagraphLimit = 512;
inline constexpr std::size_t kMessageRunLimit = 4096;  // per paragraph; its text goes on growing

struct MessageRun {
  std::size_t start = 0;  // bytes of the paragraph's text, half open
  std::size_t end = 0;
  bool bold = false;
  bool italic = false;
  bool code = false;  // inline code
  std::shared_ptr<const std::string> link;  // an https target, or null
};

struct MessageParagraph {
  std::string text;
  std::vector<MessageRun> runs;  // in order; bullets and line breaks have none
  bool heading = false;
  bool code = false;  // a code block
};

// Plain CommonMark, no extensions.
std::vector<MessageParagraph> parse_message_markdown(std::string_view markdown);

}  // namespace kova::dialogs
