// kova-tool mermaid: the diagram renderer on a file. One JSON line per render
// ({"type","width","height","bytes","ms"}, {"notDiagram":true} or {"error"} with
// exit 1); --layout adds one line per drawn element (with "kind", "id", "label"
// and "box", and what the kind has besides: an edge's points, a message's
// from, to, row, style, head and points, a task's start and end, a class,
// state or ER node's shape and compartments, its edges' style and ends, its
// clusters' members, ...); --png
// draws the SVG with QtSvg at scale 1.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "mermaid/mermaid.h"
#include "mermaid/svg.h"
#include "tool.h"

namespace mm = kova::mermaid;

namespace {

// Sends the value through mm::num and back, so the JSON numbers have the precision that function
// writes. std::stod throws when the text is not a number.
double rounded(double v) {
  return std::stod(mm::num(v));
}

// The array order is x, y, width, height, which readers of the layout lines index by position.
nlohmann::ordered_json box_json(const mm::Box& b) {
  return nlohmann::ordered_json::array({rounded(b.x), rounded(b.y), rounded(b.w), rounded(b.h)});
}

// Indent -1 keeps the object on one line, as the one-object-per-line output needs. The replace
// handler puts U+FFFD where a string is not valid UTF-8; the default handler would throw on such a
// label.
std::string dump(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Returns false with `error` set on each failure. It builds its own QGuiApplication, and Qt allows
// one application object at a time, so it must not run while another exists.
bool write_png(const std::string& svg, const std::string& path, std::string& error) {
  // Has to come before the application object, whose constructor picks the platform plugin. A
  // value already in the environment is kept; otherwise offscreen lets the drawing work without a
  // display.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // QGuiApplication keeps a reference to argc and uses argv for its whole life, so these locals
  // are declared before it and outlive it.
  int argc = 1;
  char name[] = "kova-tool";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  QSvgRenderer renderer(QByteArray::fromStdString(svg));
  if (!renderer.isValid()) {
    error = "QtSvg cannot read the SVG";
    return false;
  }
  QSize size = renderer.defaultSize();
  // An empty size has nothing to draw. The upper bound limits memory: at 4 bytes a pixel, 16384 x
  // 16384 already takes 1 GiB.
  if (size.isEmpty() || size.width() > 16384 || size.height() > 16384) {
    error = "the picture's size is out of range";
    return false;
  }
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, so without the fill the areas the SVG leaves
  // unpainted would show garbage.
  image.fill(Qt::transparent);
  {
    // The painter lives in its own block so that painting has ended before the image is saved.
    QPainter painter(&image);
    renderer.render(&painter);
  }
  if (!image.save(QString::fromStdString(path), "PNG")) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

// Exit codes: 2 for bad arguments or an unreadable input file, 1 for a render error or an output
// that cannot be written, 0 otherwise, including text that is not a diagram.
int run_mermaid(const std::vector<std::string>& args) {
  std::string file, theme = "default", svg_out, png_out;
  bool dark = false, layout = false;
  // Unset means no limit, which differs from 0, a deadline that falls at the moment rendering
  // starts.
  std::optional<long> deadline_ms;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option that takes a value matches only when another word follows. A trailing "--theme"
    // therefore falls through to the last branch and is reported as an unknown argument.
    if (a == "--theme" && i + 1 < args.size()) {
      theme = args[++i];
      if (theme != "default" && theme != "dark" && theme != "base") {
        std::cerr << "--theme takes default, dark or base\n";
        return 2;
      }
    } else if (a == "--dark") {
      dark = true;
    } else if (a == "--layout") {
      layout = true;
    } else if (a == "--deadline" && i + 1 < args.size()) {
      char* end = nullptr;
      long v = std::strtol(args[++i].c_str(), &end, 10);
      // The number must reach the end of the word: for "250ms" parsing stops at the "m" and the
      // word is refused.
      if (*end != 0 || v < 0) {
        std::cerr << "--deadline takes milliseconds\n";
        return 2;
      }
      deadline_ms = v;
    } else if (a == "--svg" && i + 1 < args.size()) {
      svg_out = args[++i];
    } else if (a == "--png" && i + 1 < args.size()) {
      png_out = args[++i];
    } else if (file.empty() && !a.empty() && a[0] != '-') {
      // The first word without a leading dash is the input file; a second one is refused as
      // unknown.
      file = a;
    } else {
      std::cerr << "unknown argument: " << a << "\n";
      return 2;
    }
  }
  if (file.empty()) {
    std::cerr
        << "usage: kova-tool mermaid FILE [--theme default|dark|base] [--dark] [--deadline MS] [--svg OUT] "
           "[--png OUT] [--layout]\n";
    return 2;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "mermaid: cannot read " << file << "\n";
    return 2;
  }
  std::stringstream buf;
  buf << in.rdbuf();
  nlohmann::ordered_json config;
  config["theme"] = theme;
  config["darkMode"] = dark;
  // One instant serves both the deadline and the reported time, so reading the file counts towards
  // neither. With --deadline 50 the limit is 50 ms after this point.
  auto start = std::chrono::steady_clock::now();
  std::optional<mm::Deadline> deadline;
  if (deadline_ms) deadline = mm::Deadline{start + std::chrono::milliseconds(*deadline_ms), {}};
  mm::RenderResult r = mm::render(buf.str(), config.dump(), nullptr, "kova-mermaid-0", deadline);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  nlohmann::ordered_json line;
  // Returns before the output options are looked at, so no SVG or PNG is written for such text,
  // nor after an error below.
  if (r.outcome == mm::Outcome::NotDiagram) {
    line["notDiagram"] = true;
    std::cout << dump(line) << "\n";
    return 0;
  }
  if (r.outcome == mm::Outcome::Error) {
    line["error"] = r.error;
    std::cout << dump(line) << "\n";
    return 1;
  }
  // The kind is dereferenced unchecked here and below, which relies on a successful render having
  // set it.
  line["type"] = mm::kind_name(*r.kind);
  line["width"] = rounded(r.width);
  line["height"] = rounded(r.height);
  line["bytes"] = r.svg.size();
  // Keeps two decimals: 12.3456 becomes 1234.56, then 1235, then 12.35.
  line["ms"] = std::round(ms * 100) / 100;
  std::cout << dump(line) << "\n";
  // Node shapes, compartments, edge styles and cluster members are printed for these three kinds
  // alone; edges of other diagrams keep just their ends and points.
  const bool boxes = *r.kind == mm::DiagramKind::Class || *r.kind == mm::DiagramKind::State ||
                     *r.kind == mm::DiagramKind::Er;
  if (layout) {
    for (auto& item : r.layout) {
      nlohmann::ordered_json j;
      j["kind"] = item.kind;
      j["id"] = item.id;
      j["label"] = item.label;
      j["box"] = box_json(item.box);
      if (item.kind == "edge") {
        j["from"] = item.from;
        j["to"] = item.to;
        auto pts = nlohmann::ordered_json::array();
        for (auto& p : item.points) pts.push_back({rounded(p.x), rounded(p.y)});
        j["points"] = pts;
      }
      if (boxes && item.kind == "node") {
        j["shape"] = item.shape;
        j["compartments"] = item.compartments;
      }
      if (boxes && item.kind == "edge") {
        j["style"] = item.style;
        j["ends"] = item.ends;
      }
      if (boxes && item.kind == "cluster") j["members"] = item.members;
      if (item.kind == "participant") j["actor"] = item.shape == "actor";
      // Messages and notes share these keys; the two blocks below add what differs. A note's id
      // doubles as its place.
      if (item.kind == "message" || item.kind == "note") {
        j["from"] = item.from;
        j["to"] = item.to;
        j["row"] = item.row;
      }
      if (item.kind == "note") j["place"] = item.id;
      if (item.kind == "message") {
        j["style"] = item.style;
        j["head"] = item.head;
        auto pts = nlohmann::ordered_json::array();
        for (auto& p : item.points) pts.push_back({rounded(p.x), rounded(p.y)});
        j["points"] = pts;
      }
      // Three numbers, x, top y and bottom y, taken from the first two points, so a participant
      // must carry at least two.
      if (item.kind == "participant") j["lifeline"] = {rounded(item.points[0].x), rounded(item.points[0].y), rounded(item.points[1].y)};
      // An activation has its nesting depth in the row field.
      if (item.kind == "activation") j["depth"] = item.row;
      if (item.kind == "block") {
        j["sections"] = item.sections;
        auto tops = nlohmann::ordered_json::array();
        // Just the y of each point is kept.
        for (auto& p : item.points) tops.push_back(rounded(p.y));
        j["sectionTops"] = tops;
      }
      if (item.kind == "task" || item.kind == "milestone") j["state"] = item.style;
      // A tick marks a single moment, so it has a start and no end.
      if (item.kind == "task" || item.kind == "milestone" || item.kind == "axis" || item.kind == "tick") {
        j["start"] = item.start;
        if (item.kind != "tick") j["end"] = item.end;
      }
      std::cout << dump(j) << "\n";
    }
  }
  if (!svg_out.empty()) {
    std::ofstream out(svg_out, std::ios::binary);
    out << r.svg;
    // A stream that failed to open also fails the write, so this one test covers both.
    if (!out) {
      std::cerr << "mermaid: cannot write " << svg_out << "\n";
      return 1;
    }
  }
  // Runs last: if the PNG fails, the JSON lines and any SVG have already been written.
  if (!png_out.empty()) {
    std::string error;
    if (!write_png(r.svg, png_out, error)) {
      std::cerr << "mermaid: " << error << "\n";
      return 1;
    }
  }
  return 0;
}

const kova::tool::Registration mermaid_reg{"mermaid",
                                           "mermaid FILE [--theme default|dark|base] [--dark] [--deadline "
                                           "MS] [--svg OUT] [--png OUT] [--layout]: render a "
                                           "diagram",
                                           run_mermaid};

}  // namespace
