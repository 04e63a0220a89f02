/*
 * Feeds a text script line by line into one TreeDrag and gathers its answers as JSON lines. Rows
 * and sections collect in local variables and reach the engine at a drag command, so they must
 * come before the drag they are meant for. A hover command moves the engine's hover, and a drop
 * command reads the plan from it without ending the drag. The first bad line stops the run; the
 * output gathered up to there is returned with the error.
 */
#include "tree_drag/script.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tree_drag/tree_drag.h"

namespace kova::tree_drag {

namespace {

// The whole word must be one number: "12x" leaves a rest and an empty word fails to parse, so both
// give nullopt. from_chars also accepts "inf" and "nan" for floats, hence the finite check.
template <class T>
std::optional<T> script_number(std::string_view s) {
  T v{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  if constexpr (std::is_floating_point_v<T>) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  return v;
}

// The next space-separated word; the rest stays in `line`.
std::string_view script_word(std::string_view& line) {
  const auto start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(start);
  const auto end = line.find(' ');
  const auto word = line.substr(0, end);
  // Drops just one space after the word. The commands that take a path skip further spaces
  // themselves and use the rest of the line, so a path may contain spaces.
  line = end == std::string_view::npos ? std::string_view{} : line.substr(end + 1);
  return word;
}

nlohmann::ordered_json path_or_null(const std::optional<Path>& p) {
  return p ? nlohmann::ordered_json(p->string()) : nlohmann::ordered_json(nullptr);
}

}  // namespace

ScriptResult run_script(std::string_view script) {
  framework::SystemClock clock;
  TreeDrag drag(clock);
  std::vector<TreeDragRow> rows;
  std::optional<Sections> sections;
  std::uint64_t generation = 0;
  ScriptResult result;
  std::size_t number = 0;
  auto fail = [&](const std::string& why) {
    result.error = "line " + std::to_string(number) + ": " + why;
    return result;
  };
  while (!script.empty()) {
    const auto nl = script.find('\n');
    std::string_view line = script.substr(0, nl);
    script = nl == std::string_view::npos ? std::string_view{} : script.substr(nl + 1);
    // Blank and comment lines count too, so the number in an error matches the script's own lines.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto command = script_word(line);
    if (command.empty() || command.front() == '#') continue;
    if (command == "row") {
      const auto depth = script_number<std::uint64_t>(script_word(line));
      const auto kind = script_word(line);
      const auto start = line.find_first_not_of(' ');
      const std::string_view path = start == std::string_view::npos ? std::string_view{} : line.substr(start);
      if (!depth || (kind != "f" && kind != "d") || path.empty()) return fail("expected: row DEPTH f|d PATH");
      rows.push_back({Path(std::string(path)), Path(std::string(path)), *depth, kind == "d"});
    } else if (command == "sections") {
      const auto k = script_number<std::size_t>(script_word(line));
      const auto h = script_number<std::uint64_t>(script_word(line));
      const auto drops = script_word(line);
      if (!k || !h || !(drops.empty() || drops == "drops") || !script_word(line).empty())
        return fail("expected: sections K H [drops]");
      sections = Sections{*k, *h, drops == "drops"};
    } else if (command == "drag") {
      const auto start = line.find_first_not_of(' ');
      if (start == std::string_view::npos) return fail("expected: drag PATH");
      PathDragPayload payload;
      payload.path = Path(std::string(line.substr(start)));
      payload.second_path = payload.path;
      payload.geometry = std::make_shared<DragGeometry>();
      // A path that matches no row stays a document and, in the engine, has no dragged block.
      for (const auto& r : rows)
        if (r.path == payload.path) payload.is_folder = r.is_folder;
      // The sections go in before the rows, because sync_rows checks the starting hover against
      // them.
      drag.set_sections(sections);
      // A new generation makes sync_rows rebuild even when the same path is dragged again without
      // an end; otherwise rows added in between would be ignored. `rows` is copied, so later row
      // lines extend the same list.
      drag.sync_rows(payload, rows, ++generation, false);
    } else if (command == "end") {
      drag.end_drag(false);
    } else if (command == "hover") {
      const auto x = script_number<float>(script_word(line));
      const auto y = script_number<float>(script_word(line));
      if (!x || !y || !script_word(line).empty()) return fail("expected: hover X Y");
      const bool changed = drag.hover_at_position(*x, *y, false);
      const auto& h = drag.hover();
      nlohmann::ordered_json out;
      out["hover"] = h.kind == TreeHover::Kind::Inside ? "inside" : h.kind == TreeHover::Kind::Root ? "root" : "none";
      out["folder"] = h.kind == TreeHover::Kind::Inside ? nlohmann::ordered_json(h.folder) : nullptr;
      out["slot"] = h.kind == TreeHover::Kind::None ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(h.slot);
      out["changed"] = changed;
      result.output += out.dump() + "\n";
    } else if (command == "drop") {
      nlohmann::ordered_json out;
      if (const auto plan = drag.plan_drop()) {
        nlohmann::ordered_json p;
        p["target"] = plan->target.string();
        p["siblings"] = nlohmann::ordered_json::array();
        for (const auto& s : plan->siblings) p["siblings"].push_back(s.string());
        p["before"] = path_or_null(plan->before);
        p["after"] = path_or_null(plan->after);
        out["plan"] = std::move(p);
      } else {
        out["plan"] = nullptr;
      }
      result.output += out.dump() + "\n";
    } else {
      return fail("unknown command \"" + std::string(command) + "\"");
    }
  }
  return result;
}

}  // namespace kova::tree_drag
