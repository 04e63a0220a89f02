#include "popovers/message_markdown.h"

#include "common/url.h"
#include "markdown_parser/markdown_parser.h"

namespace kova::dialogs {

namespace mp = markdown_parser;

namespace {

struct Walker {
  std::vector<MessageParagraph> out;
  MessageParagraph current;
  bool content = false;  // the current paragraph holds more than bullets
  int strong = 0;
  int emphasis = 0;
  int items = 0;  // list items open around the event
  std::shared_ptr<const std::string> link;

  bool full() const { return out.size() >= kMessageParagraphLimit; }

  // True when the limit of paragraphs is reached.
  bool end_paragraph() {
    if (!current.text.empty()) {
      out.push_back(std::move(current));
      current = MessageParagraph{};
      content = false;
    }
    return full();
  }

  // A tight list item carries its text without paragraph events: a block opening inside it
  // must not run on from that text ("• a• b").
  bool open_block() { return content ? end_paragraph() : false; }

  void append(std::string_view text, bool code) {
    const std::size_t at = current.text.size();
    current.text.append(text);
    content = content || !text.empty();
    if (current.runs.size() < kMessageRunLimit)
      current.runs.push_back(MessageRun{at, current.text.size(), strong > 0, emphasis > 0, code, link});
  }

  // The text of a line of HTML without its tags.
  void append_html_text(std::string_view line) {
    std::string text;
    bool in_tag = false;
    for (char c : line) {
      if (in_tag) {
        in_tag = c != '>';
      } else if (c == '<') {
        in_tag = true;
      } else {
        text.push_back(c);
      }
    }
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return;
    text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    if (content) current.text.push_back('\n');
    append(text, false);
  }

  static std::shared_ptr<const std::string> https_target(std::string_view destination) {
    // A web address names its host: "https:evil" is no address, though a URL parser reads one.
    const auto colon = destination.find(':');
    if (colon == std::string_view::npos || destination.substr(colon + 1, 2) != "//") return nullptr;
    const auto parsed = url::parse(destination);
    if (!parsed || parsed->scheme != "https" || !parsed->host || parsed->host->empty()) return nullptr;
    return std::make_shared<const std::string>(parsed->href());
  }

  // False when the walk must stop.
  bool take(const mp::Event& e) {
    switch (e.kind) {
      case mp::EventKind::start:
        switch (e.tag) {
          case mp::Tag::paragraph:
            return !open_block();
          case mp::Tag::heading:
            if (open_block()) return false;
            current.heading = true;
            return true;
          case mp::Tag::code_block:
            if (open_block()) return false;
            current.code = true;
            return true;
          case mp::Tag::item:
            if (open_block()) return false;
            ++items;
            current.text.append("\xE2\x80\xA2 ");
            return true;
          case mp::Tag::emphasis:
            ++emphasis;
            return true;
          case mp::Tag::strong:
            ++strong;
            return true;
          case mp::Tag::link:
            link = https_target(e.destination);
            return true;
          default:
            return true;
        }
      case mp::EventKind::end:
        switch (e.tag) {
          case mp::Tag::paragraph:
          case mp::Tag::heading:
          case mp::Tag::code_block:
          case mp::Tag::item:
            items = items > 0 ? items - 1 : 0;
            return !end_paragraph();
          case mp::Tag::emphasis:
            emphasis = emphasis > 0 ? emphasis - 1 : 0;
            return true;
          case mp::Tag::strong:
            strong = strong > 0 ? strong - 1 : 0;
            return true;
          case mp::Tag::link:
            link = nullptr;
            return true;
          default:
            return true;
        }
      case mp::EventKind::text:
        append(e.text, false);
        return true;
      case mp::EventKind::code:
        append(e.text, true);
        return true;
      case mp::EventKind::html:
        // HTML is never drawn, but a list item made of it keeps its words instead of a lone
        // bullet; markup outside a list is left out.
        if (items > 0) append_html_text(e.text);
        return true;
      case mp::EventKind::soft_break:
      case mp::EventKind::hard_break:
        current.text.push_back('\n');
        return true;
      default:
        return true;
    }
  }
};

}  // namespace

std::vector<MessageParagraph> parse_message_markdown(std::string_view markdown) {
  mp::Parser parser(markdown, mp::Extension::none);
  Walker w;
  mp::Event e;
  bool stopped = false;
  for (std::size_t consumed = 0; consumed < kMessageEventLimit && parser.next(e);) {
    ++consumed;
    if (!w.take(e)) {
      stopped = true;
      break;
    }
  }
  if (!stopped && !w.current.text.empty() && !w.full()) w.out.push_back(std::move(w.current));
  return std::move(w.out);
}

}  // namespace kova::dialogs
