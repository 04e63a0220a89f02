// kova-tool viewport: one pane's viewport and scroll models and the process-wide resident
// budget, driven by commands from standard input, one JSON line out per command:
//   push HEIGHT                 {"window":i,"height":h,"total":t}
//   set INDEX HEIGHT            {"window":i,"height":h or null,"total":t} (ignored heights keep h)
//   at Y                        {"window":i}
//   offset N                    {"offset":y}
//   latency MS                  {"latencies":n}
//   margins HEIGHT VELOCITY [ELAPSED_MS]   the load and retain margins at that speed, ELAPSED_MS
//                               after the last sample (0); margins grow until a quiet call
//   shift FROM TO EDIT_FROM EDIT_TO INSERTED [owns]   {"from":f,"to":t}
//   charge PANE VIEWS SOURCE RESIDENT [force]          {"charged":b} (PANE names a budget handle)
//   over                        {"over":b,"views":v,"source_bytes":s,"resident_bytes":r}
// A malformed line prints {"error":"..."}; the exit code is then 1.
#include <charconv>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tool.h"
#include "viewport/resident_budget.h"
#include "viewport/viewport_model.h"

namespace {

using Json = nlohmann::ordered_json;
namespace vm = kova::viewport_model;
namespace rb = kova::resident_budget;

template <class T>
bool viewport_number(std::istringstream& in, T& out) {
  std::string word;
  if (!(in >> word)) return false;
  const char* end = word.data() + word.size();
  auto [ptr, ec] = std::from_chars(word.data(), end, out);
  return ec == std::errc() && ptr == end;
}

// Whether a word is left on the line.
bool viewport_more(std::istringstream& in) {
  in >> std::ws;
  return !in.eof();
}

// The optional flag word at the end of a line; false when some other word is there.
bool viewport_flag(std::istringstream& in, const char* name, bool& set) {
  std::string word;
  set = false;
  if (!(in >> word)) return true;
  set = word == name;
  std::string extra;
  return set && !(in >> extra);
}

int run_viewport(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::cerr << "usage: kova-tool viewport < COMMANDS\n";
    return 2;
  }
  vm::ViewportModel model;
  vm::ScrollModel scroll;
  std::map<std::string, rb::ResidentBudgetHandle> panes;
  bool failed = false;
  std::istringstream input(kova::tool::read_stdin());
  std::string line;
  while (std::getline(input, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    Json out;
    std::string usage;
    if (cmd == "push") {
      float h = 0;
      if (!viewport_number(in, h)) {
        usage = "push HEIGHT";
      } else {
        model.push_height(h);
        out = {{"window", model.count() - 1}, {"height", model.height(model.count() - 1)},
               {"total", model.offset_of(model.count())}};
      }
    } else if (cmd == "set") {
      size_t i = 0;
      float h = 0;
      if (!viewport_number(in, i) || !viewport_number(in, h)) {
        usage = "set INDEX HEIGHT";
      } else {
        model.set_height(i, h);
        out = {{"window", i}, {"height", i < model.count() ? Json(model.height(i)) : Json()},
               {"total", model.offset_of(model.count())}};
      }
    } else if (cmd == "at") {
      float y = 0;
      if (!viewport_number(in, y)) {
        usage = "at Y";
      } else {
        out = {{"window", model.window_at(y)}};
      }
    } else if (cmd == "offset") {
      size_t n = 0;
      if (!viewport_number(in, n)) {
        usage = "offset N";
      } else {
        out = {{"offset", model.offset_of(n)}};
      }
    } else if (cmd == "latency") {
      double ms = 0;
      if (!viewport_number(in, ms)) {
        usage = "latency MS";
      } else {
        scroll.push_latency(ms);
        out = {{"latencies", scroll.latencies.size()}};
      }
    } else if (cmd == "margins") {
      float height = 0;
      double velocity = 0, elapsed = 0;
      if (!viewport_number(in, height) || !viewport_number(in, velocity) ||
          (viewport_more(in) && !viewport_number(in, elapsed))) {
        usage = "margins HEIGHT VELOCITY [ELAPSED_MS]";
      } else {
        scroll.velocity = velocity;
        scroll.last_activity_ms = 0.0;
        const vm::LoadMargins m = scroll.load_margins(height, elapsed);
        out = {{"load_before", m.load_before},     {"load_after", m.load_after},
               {"retain_before", m.retain_before}, {"retain_after", m.retain_after},
               {"scrolling", m.scrolling},         {"velocity", scroll.velocity}};
      }
    } else if (cmd == "shift") {
      uint64_t from = 0, to = 0;
      vm::RangeEdit edit;
      bool owns = false;
      if (!viewport_number(in, from) || !viewport_number(in, to) || !viewport_number(in, edit.old_start) ||
          !viewport_number(in, edit.old_end) || !viewport_number(in, edit.new_length) ||
          !viewport_flag(in, "owns", owns) || from > to || edit.old_start > edit.old_end) {
        usage = "shift FROM TO EDIT_FROM EDIT_TO INSERTED [owns] (FROM <= TO, EDIT_FROM <= EDIT_TO)";
      } else {
        const auto [a, b] = vm::shift_range(from, to, std::span(&edit, 1), owns);
        out = {{"from", a}, {"to", b}};
      }
    } else if (cmd == "charge") {
      std::string pane;
      rb::ResidentUsage delta;
      bool force = false;
      if (!(in >> pane) || !viewport_number(in, delta.views) || !viewport_number(in, delta.source_bytes) ||
          !viewport_number(in, delta.resident_bytes) || !viewport_flag(in, "force", force)) {
        usage = "charge PANE VIEWS SOURCE RESIDENT [force]";
      } else {
        out = {{"charged", rb::charge(panes[pane], delta, force)}};
      }
    } else if (cmd == "over") {
      if (viewport_more(in)) {
        usage = "over";
      } else {
        // A handle of its own asks the shared registry, and is dropped again at once.
        const rb::ResidentBudgetHandle probe;
        const rb::ResidentUsage t = probe.registry()->totals();
        out = {{"over", rb::over_limits(probe)},
               {"views", t.views},
               {"source_bytes", t.source_bytes},
               {"resident_bytes", t.resident_bytes}};
      }
    } else {
      usage = "push, set, at, offset, latency, margins, shift, charge or over";
    }
    if (!usage.empty()) {
      out = {{"error", "usage: " + usage}};
      failed = true;
    }
    std::cout << out.dump() << "\n";
  }
  return failed ? 1 : 0;
}

const kova::tool::Registration viewport_reg{"viewport", "< COMMANDS  viewport model, scroll margins, range shifts and resident budget",
                                            run_viewport};

}  // namespace
