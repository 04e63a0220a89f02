// layout-shot OUT.png: a specimen of paragraphs at three widths (English with hyphenation
//   and justification, Chinese with hanging punctuation, mixed text with emoji, English
//   mixed with Arabic and Hebrew) as a PNG.
// hyphenate: words on stdin, one per line -> each with "-" at its hyphenation points.
// layout --width PX [--total-fit|--first-fit] [--font-size PX] [--role ui|document|mono]:
//   a paragraph on stdin -> its lines (byte range, x start, width, ratio of the stretch,
//   hyphen, and the runs in visual order of lines with right-to-left text) shaped with
//   the installed fonts.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "text_layout/hb_text_system.h"
#include "text_layout/hyphenation.h"
#include "text_layout/layout.h"
#include "tool.h"

namespace {

// Exercises the text layout code through three independent commands. hyphenate works line by line
// on stdin; layout takes all of stdin as one text and prints what layout_paragraph made of it;
// layout_shot lays out fixed samples at several widths, first measuring to size the image and then
// painting the stored layouts. Only layout_shot creates a Qt application, since it draws. Argument
// errors return 2 and an image that cannot be written 1.
int hyphenate(const std::vector<std::string>& args) {
  if (!args.empty()) return 2;
  std::string line;
  while (std::getline(std::cin, line)) {
    // getline removes just the newline, so input with CRLF endings would leave the carriage return
    // in the word. The empty test comes first because back() needs a character.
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
  // A negative value marks the width as not given, so the check after the loop refuses negative
  // widths as well; 0 is accepted.
  float width = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves i past the value it returns. When none is left it returns an empty string, which makes
    // stof throw and matches no role, so both cases end in exit code 2.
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
  // Drops the newline that a shell command such as echo adds, but only one: "ab" followed by two
  // newlines keeps the first.
  if (!in.text.empty() && in.text.back() == '\n') in.text.pop_back();
  HbTextSystem text_system;
  ParagraphLayout p = layout_paragraph(in, width, text_system);
  for (size_t i = 0; i < p.lines.size(); ++i) {
    const LayoutLine& l = p.lines[i];
    std::ostringstream out;
    // The range is half open and counted in bytes, so the end of the line is the offset just after
    // its last byte.
    out << "[" << l.start << ", " << l.end << ") width " << p.line_width(i) << " ratio " << l.ratio;
    if (l.hyphen) out << " hyphen";
    if (l.end_hang > 0) out << " hang " << l.end_hang;
    if (!l.visual_runs.empty()) {
      // Lines with right-to-left text: their runs left to right, "<" reading right to left.
      out << " visual";
      for (const VisualRun& r : l.visual_runs)
        out << " " << (r.rtl() ? "<" : ">") << "[" << r.start << ", " << r.end << ")";
    }
    // Offsets index the text held by the layout, so the line is cut from p.text, not from the
    // input. The hyphen is no part of that text and is added for display.
    out << "  " << p.text.substr(l.start, l.end - l.start) << (l.hyphen ? "-" : "");
    std::cout << out.str() << "\n";
  }
  std::cout << "content width " << p.content_width << ", line height " << p.line_height << "\n";
  return 0;
}

int layout_shot(const std::vector<std::string>& args) {
  using namespace kova::layout;
  if (args.size() != 1) return 2;
  // Set before the application is constructed, because that is when Qt picks its platform. A value
  // already in the environment stays.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int argc = 1;
  char name[] = "kova-tool";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  const char* samples[] = {
      "Typesetting a paragraph well is a problem of global optimization: the total-fit algorithm "
      "considers every feasible breakpoint, hyphenation offers further possibilities inside long words, "
      "and justification distributes the remaining space evenly across the interword glue of each line.",
      "排版是一门讲究的手艺：标点符号不能出现在行首，开括号不能留在行尾。当一行恰好以逗号、句号结束时，"
      "标点可以悬挂在右边距之外，使版面的右边缘看起来整齐划一。（这一段用来检验标点的挤压与悬挂。）",
      "Mixed text 混排文字 with emoji 🎉😀👍🏽 and flags 🇯🇵🇨🇳 keeps its clusters "
      "whole; "
      "the layout falls back per cluster ❤️ to colour faces, and 中文标点，也照常处理。Done "
      "✅.",
      "English عربي English: each language keeps its own reading order, so مرحبا بالعالم and שלום עולם "
      "read right to left (with 2024 and “quotes”) inside this line.\n"
      "مرحبا بالعالم، هذا نص عربي من عدة كلمات مع الرقم 123 وكلمة English في وسطه.\n"
      "שלום עולם, זה משפט בעברית עם כמה מילים, המספר 42 ומילה English באמצע.",
  };
  const float widths[] = {340, 440, 560};
  const float gap = 40, margin = 24;
  HbTextSystem text_system;
  // One row per sample, one layout per width. The layouts are kept so that painting uses the very
  // lines that were measured.
  std::vector<std::vector<ParagraphLayout>> laid;
  float height = 0;
  for (const char* text : samples) {
    std::vector<ParagraphLayout> row;
    float row_height = 0;
    for (float w : widths) {
      ParagraphInput in;
      in.text = text;
      in.font_size = 16;
      in.line_height = 26;
      in.font_role = FontRole::Ui;
      in.wrap_mode = WrapMode::TotalFit;
      row.push_back(layout_paragraph(in, w, text_system));
      // A row is as high as its tallest column: at a line height of 26, columns of 5, 4 and 3
      // lines give 130, not 78.
      row_height = std::max(row_height, row.back().line_height * static_cast<float>(row.back().lines.size()));
    }
    height += row_height + gap;
    laid.push_back(std::move(row));
  }
  // The left margin plus each column with its gap: 24 + 380 + 480 + 600 = 1484. The right margin
  // added below makes the image 1508 wide.
  float total_width = margin;
  for (float w : widths) total_width += w + gap;
  QImage image(static_cast<int>(total_width + margin), static_cast<int>(height + margin * 2), QImage::Format_ARGB32);
  // A new QImage has undefined pixels, so it is filled before anything is drawn.
  image.fill(Qt::white);
  QPainter painter(&image);
  // The target gets the same text system that shaped the paragraphs.
  QtPaintTarget target(painter, text_system);
  ThemeColors theme;
  theme.colors[0] = 0x1F2328FF;
  // The extra 20 leaves room above the first row for the width labels, whose baseline is 10 above
  // the text. The doubled margin in the image height makes up for it at the bottom.
  float y = margin + 20;
  for (const auto& row : laid) {
    float x = margin;
    float row_height = 0;
    for (size_t i = 0; i < row.size(); ++i) {
      const ParagraphLayout& p = row[i];
      const float h = p.line_height * static_cast<float>(p.lines.size());
      painter.setPen(QColor(0xD0, 0xD7, 0xDE));
      // Guide lines mark both edges of the column, so hanging punctuation shows as text beyond the
      // right one.
      painter.drawLine(QPointF(x, y - 6), QPointF(x, y + h + 6));
      painter.drawLine(QPointF(x + widths[i], y - 6), QPointF(x + widths[i], y + h + 6));
      painter.setPen(QColor(0x8C, 0x95, 0x9F));
      painter.drawText(QPointF(x, y - 10), QString("%1 px").arg(widths[i]));
      // Decorations go first so that the glyphs are painted over them; 0 to h covers the full
      // height of the paragraph.
      p.paint_decorations(x, y, 0, h, theme, target);
      p.paint_runs(x, y, 0, h, theme, target);
      row_height = std::max(row_height, h);
      // Steps by the nominal width, not the width the text filled, so columns line up from row to
      // row.
      x += widths[i] + gap;
    }
    y += row_height + gap;
  }
  // Painting has to be finished before the image is saved, and the painter must not stay active on
  // it.
  painter.end();
  // No format is passed, so Qt picks one from the file name's suffix; a name without a known
  // suffix fails here.
  if (!image.save(QString::fromStdString(args[0]))) {
    std::cerr << "layout-shot: cannot write " << args[0] << "\n";
    return 1;
  }
  return 0;
}

const kova::tool::Registration shot_reg{"layout-shot", "layout-shot OUT.png", layout_shot};
const kova::tool::Registration hyphenate_reg{"hyphenate", "hyphenate < words (one per line)", hyphenate};
const kova::tool::Registration layout_reg{
    "layout", "layout --width PX [--total-fit|--first-fit] [--font-size PX] [--role ui|document|mono] < text", layout};

}  // namespace
