// kova-tool popover-place < CASES: one JSON case a line, each answered with one JSON line of where
// the anchored popover layer puts the box in that frame.
//   {"window":[800,800],"anchor":{"kind":"fixed","rect":[40,100,120,20]},"placement":"BelowLeft",
//    "content":[300,300],"max_height":"50%","reduced":false,"raised":false}
//   → {"x":40,"y":126,"width":300,"height":300,"above":false,"room_above":86,"room_below":666,"entrance_ms":160}
// Anchor kinds: "none" (the window), "fixed" with "rect", "tracked" with "rect" (or null) and
// "fallback". A maximum is a number of pixels, "Npx", "Nrem" or "N%" of the room.
#include <iostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/overlay.h"
#include "tool.h"

namespace {

namespace fw = kova::framework;
using PopJson = nlohmann::json;

// Elements are read as width, then height. A missing element or a wrong type throws, and the
// per-case catch in run_popover_place turns that into an error line.
QSize popover_size_of(const PopJson& j) { return {j.at(0).get<int>(), j.at(1).get<int>()}; }
QRect popover_rect_of(const PopJson& j) { return {j.at(0).get<int>(), j.at(1).get<int>(), j.at(2).get<int>(), j.at(3).get<int>()}; }

// A number is cast straight to the enumerator with that value. Anything else has to be a string
// equal to one of the table's names, case included; other JSON types throw from get, unknown names
// from the last line.
fw::Placement popover_placement_of(const PopJson& j) {
  if (j.is_number()) return static_cast<fw::Placement>(j.get<int>());
  static const std::pair<const char*, fw::Placement> names[] = {{"BelowLeft", fw::Placement::BelowLeft},
                                                                {"BelowRight", fw::Placement::BelowRight},
                                                                {"AboveLeft", fw::Placement::AboveLeft},
                                                                {"AboveRight", fw::Placement::AboveRight},
                                                                {"Beside", fw::Placement::Beside}};
  for (const auto& [name, p] : names)
    if (j.get<std::string>() == name) return p;
  throw std::invalid_argument("unknown placement " + j.dump());
}

// Turns a maximum into a unit and an amount. "50%" becomes Fraction 0.5, "12rem" becomes Rems 12,
// and "300px", "300" and the number 300 all become Pixels 300. Null gives the default-constructed
// maximum.
fw::PopoverMaximum popover_maximum_of(const PopJson& j) {
  using Unit = fw::PopoverMaximum::Unit;
  if (j.is_null()) return {};
  if (j.is_number()) return {Unit::Pixels, j.get<double>()};
  const std::string s = j.get<std::string>();
  // Here cut is the length of the unit suffix to drop before parsing. std::stod throws when no
  // number leads the text, which fails that one case.
  auto number = [&](size_t cut) { return std::stod(s.substr(0, s.size() - cut)); };
  if (s.size() > 1 && s.back() == '%') return {Unit::Fraction, number(1) / 100.0};
  if (s.size() > 3 && s.ends_with("rem")) return {Unit::Rems, number(3)};
  if (s.size() > 2 && s.ends_with("px")) return {Unit::Pixels, number(2)};
  return {Unit::Pixels, std::stod(s)};
}

// Each case stands alone: a bad one prints an error line, the loop goes on to the next, and the
// exit code tells whether one or more failed.
int run_popover_place(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::cerr << "usage: kova-tool popover-place < CASES\n";
    return 2;
  }
  std::string line;
  int code = 0;
  while (std::getline(std::cin, line)) {
    // Blank lines produce no output, so answers pair up with the non-blank input lines in order.
    if (line.empty()) continue;
    try {
      const PopJson c = PopJson::parse(line);
      fw::PopoverRequest r;
      r.window = popover_size_of(c.at("window"));
      // A case without an anchor gets an empty object, whose kind then defaults to "none", and the
      // request keeps its default anchor.
      const PopJson anchor = c.value("anchor", PopJson::object());
      const std::string kind = anchor.value("kind", "none");
      if (kind == "fixed") {
        r.anchor.kind = fw::PopoverAnchor::Kind::Fixed;
        r.anchor.bounds = popover_rect_of(anchor.at("rect"));
      } else if (kind == "tracked") {
        r.anchor.kind = fw::PopoverAnchor::Kind::Tracked;
        // A null or absent rect leaves the tracked bounds at their default. The contains checks
        // must come first because anchor is const, and operator[] on a const object needs the key
        // to exist.
        if (anchor.contains("rect") && !anchor["rect"].is_null()) r.anchor.tracked = popover_rect_of(anchor["rect"]);
        if (anchor.contains("fallback")) r.anchor.fallback = QPoint(anchor["fallback"].at(0), anchor["fallback"].at(1));
      } else if (kind != "none") {
        throw std::invalid_argument("unknown anchor kind " + kind);
      }
      // The default goes in as JSON so that it passes through the same name lookup as a given
      // placement.
      r.placement = popover_placement_of(c.value("placement", PopJson("BelowLeft")));
      r.content = popover_size_of(c.at("content"));
      // A missing maximum arrives as null, which popover_maximum_of maps to the default one.
      r.max_width = popover_maximum_of(c.value("max_width", PopJson()));
      r.max_height = popover_maximum_of(c.value("max_height", PopJson()));
      r.reduce_motion = c.value("reduced", false);
      r.raised = c.value("raised", false);
      r.inset = c.value("inset", 0);
      r.rem_px = c.value("rem", 16.0);
      const fw::PopoverGeometry g = fw::popover_geometry(r);
      // PopJson is the plain nlohmann::json, which sorts object keys, so the printed line starts
      // with "above" whatever the order here.
      std::cout << PopJson{{"x", g.box.x()},
                        {"y", g.box.y()},
                        {"width", g.box.width()},
                        {"height", g.box.height()},
                        {"above", g.above},
                        {"room_above", g.room_above},
                        {"room_below", g.room_below},
                        {"entrance_ms", g.entrance_ms}}
                       .dump()
                << "\n";
    } catch (const std::exception& e) {
      std::cout << PopJson{{"error", e.what()}}.dump() << "\n";
      // Stays set once a case has failed; later good cases do not clear it.
      code = 1;
    }
  }
  return code;
}

const kova::tool::Registration popover_reg{"popover-place",
                                           "popover-place < CASES   where the anchored popover layer places a box",
                                           run_popover_place};

}  // namespace
