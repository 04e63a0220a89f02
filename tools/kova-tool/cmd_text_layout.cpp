// hyphenate: words on stdin, one per line -> each with "-" at its hyphenation points.
// layout --width PX [--total-fit|--first-fit] [--font-size PX] [--role ui|document|mono]:
//   a paragraph on stdin -> its lines (byte range, x start, width, ratio of the stretch,
//   hyphen) shaped with the installed fonts.
#include <iostream>
#include <sstream>
#include <string>

#include "text_layout/hb_text_system.h"
#include "text_layout/hyphenation.h"
#include "text_layout/layout.h"
#include "tool.h"

namespace {

int hyphenate(const std::vector<std::string>& args) {
  if (!args.empty()) return 2;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::cout << kova::hyphenation::hyphenate_word(line) << "\n";
  }
  return 0;
}

int layout(const std::vector<std::string>& args) {
  using namespace kova::layout;
  ParagraphInput in;
  in.font_size = 16;
  in.line_height = 24;
  in.wrap_mode = WrapMode::TotalFit;
  float width = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::string { return i + 1 < args.size() ? args[++i] : std::string(); };
    try {
      if (a == "--width") width = std::stof(value());
      else if (a == "--font-size") in.font_size = std::stof(value());
      else if (a == "--total-fit") in.wrap_mode = WrapMode::TotalFit;
      else if (a == "--first-fit") in.wrap_mode = WrapMode::FirstFit;
      else if (a == "--role") {
        const std::string r = value();
        if (r == "ui") in.font_role = FontRole::Ui;
        else if (r == "document") in.font_role = FontRole::Document;
        else if (r == "mono") in.font_role = FontRole::Mono;
        else return 2;
      } else {
        return 2;
      }
    } catch (...) {
      return 2;
    }
  }
  if (width < 0) {
    std::cerr << "layout: --width PX is required\n";
    return 2;
  }
  in.text = kova::tool::read_stdin();
  if (!in.text.empty() && in.text.back() == '\n') in.text.pop_back();
  HbTextSystem text_system;
  ParagraphLayout p = layout_paragraph(in, width, text_system);
  for (size_t i = 0; i < p.lines.size(); ++i) {
    const LayoutLine& l = p.lines[i];
    std::ostringstream out;
    out << "[" << l.start << ", " << l.end << ") width " << p.point_for_offset(i, l.end) << " ratio " << l.ratio;
    if (l.hyphen) out << " hyphen";
    if (l.end_hang > 0) out << " hang " << l.end_hang;
    out << "  " << p.text.substr(l.start, l.end - l.start) << (l.hyphen ? "-" : "");
    std::cout << out.str() << "\n";
  }
  std::cout << "content width " << p.content_width << ", line height " << p.line_height << "\n";
  return 0;
}

const kova::tool::Registration hyphenate_reg{"hyphenate", "hyphenate < words (one per line)", hyphenate};
const kova::tool::Registration layout_reg{
    "layout", "layout --width PX [--total-fit|--first-fit] [--font-size PX] [--role ui|document|mono] < text", layout};

}  // namespace
