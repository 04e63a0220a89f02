// kova-tool clipboard: the clipboard's HTML writer and sanitiser on standard input, and the rich
// copy of a file's byte range.
//   clipboard md-html            Markdown in, the clipboard's HTML fragment out
//   clipboard sanitize           raw HTML in, the whitelisted HTML out
//   clipboard paste-html         pasted HTML in, its Markdown out
//   clipboard escape [--lines]   text in, the text made literal in Markdown out (--lines: as the
//                                plain-text paste writes it, line breaks kept as hard breaks)
//   clipboard copy FILE START END [--markdown]
//                                one JSON line {"plain","html"} or {"error"}: the copy of
//                                [START, END) of FILE parsed as one window (rendered text unless
//                                --markdown)
#include <fstream>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "editing/clipboard_content.h"
#include "kova_mark/parse.h"
#include "tool.h"

namespace {

namespace cc = kova::clipboard_content;

bool read_offset(const std::string& s, uint64_t& out) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 19) return false;
  out = std::stoull(s);
  return true;
}

int copy(const std::vector<std::string>& args) {
  if (args.size() < 4 || args.size() > 5 || (args.size() == 5 && args[4] != "--markdown")) {
    std::cerr << "usage: kova-tool clipboard copy FILE START END [--markdown]\n";
    return 2;
  }
  uint64_t start = 0, end = 0;
  if (!read_offset(args[2], start) || !read_offset(args[3], end)) {
    std::cerr << "START and END are byte offsets\n";
    return 2;
  }
  std::ifstream file(args[1], std::ios::binary);
  if (!file) {
    std::cerr << "cannot read " << args[1] << "\n";
    return 1;
  }
  std::ostringstream bytes;
  bytes << file.rdbuf();
  auto text = std::make_shared<const std::string>(bytes.str());
  kova::WindowIdentity id;
  id.window_end = text->size();
  const auto window = kova::parse::parse_window(id, text, kova::ParseContext{});
  auto copied = cc::copy_selection_rich(window, start, end, args.size() == 5);
  nlohmann::ordered_json out;
  if (copied) {
    out["plain"] = copied->plain;
    out["html"] = copied->html;
  } else {
    std::string shown;
    copied.error().fmt(shown);
    out["error"] = shown;
  }
  std::cout << out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
  return copied ? 0 : 1;
}

int run_clipboard(const std::vector<std::string>& args) {
  const std::string sub = args.empty() ? "" : args[0];
  if (sub == "md-html" && args.size() == 1) {
    std::cout << cc::markdown_to_html(kova::tool::read_stdin());
    return 0;
  }
  if (sub == "sanitize" && args.size() == 1) {
    std::cout << cc::sanitize_html(kova::tool::read_stdin());
    return 0;
  }
  if (sub == "paste-html" && args.size() == 1) {
    std::cout << cc::html_to_markdown(kova::tool::read_stdin());
    return 0;
  }
  if (sub == "escape" && (args.size() == 1 || (args.size() == 2 && args[1] == "--lines"))) {
    const std::string text = kova::tool::read_stdin();
    std::cout << (args.size() == 2 ? cc::escape_plain_lines(text) : cc::escape_markdown(text));
    return 0;
  }
  if (sub == "copy") return copy(args);
  std::cerr << "usage: kova-tool clipboard md-html|sanitize|paste-html|escape [--lines] < input, or clipboard copy "
               "FILE START END [--markdown]\n";
  return 2;
}

const kova::tool::Registration clipboard_reg{
    "clipboard",
    "clipboard md-html|sanitize|paste-html|escape [--lines] < input | clipboard copy FILE START END [--markdown]", run_clipboard};

}  // namespace
