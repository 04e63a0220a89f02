// Entity-relationship statements, one a line: entities with an optional alias
// and an attribute block, relationships with two cardinality ends.
#include <unordered_map>

#include "mermaid/box_diagram.h"
#include "mermaid/utf8.h"

namespace kova::mermaid {

namespace er_parse {

using box_parse::checked_text;
using box_parse::direction_of;
using box_parse::each_statement;
using box_parse::id_byte;

struct Cardinality {
  std::string_view left, right;  // as written at the left entity, and mirrored at the right
  EndMark mark;
};
constexpr Cardinality kCardinalities[] = {{"|o", "o|", EndMark::ZeroOrOne},
                                          {"||", "||", EndMark::ExactlyOne},
                                          {"}o", "o{", EndMark::ZeroOrMore},
                                          {"}|", "|{", EndMark::OneOrMore}};

constexpr std::string_view kKeys[] = {"PK", "FK", "UK"};

class Parser {
 public:
  Parser(const Detected& d, StepBudget& budget) : budget_(budget) {
    d_.kind = DiagramKind::Er;
    d_.graph.title = d.title;
  }

  BoxDiagram run(std::string_view source, const Detected& detected) {
    each_statement(source, detected, budget_, [&](std::string_view line, int n) {
      line_ = n;
      statement(line);
    });
    if (block_ >= 0) fail(block_line_, "the attribute block is never closed with \"}\"");
    for (size_t v = 0; v < d_.nodes.size(); ++v) {
      Compartment name{{{d_.graph.nodes[v].label.plain()}}};
      d_.nodes[v].compartments.insert(d_.nodes[v].compartments.begin(), std::move(name));
    }
    return std::move(d_);
  }

 private:
  [[noreturn]] void fail(int line, const std::string& what) { box_parse::fail(line, what); }
  [[noreturn]] void fail(const std::string& what) { box_parse::fail(line_, what); }

  int entity(std::string_view id) {
    if (id.empty()) fail("an entity needs a name");
    for (char c : id)
      if (!id_byte(c)) fail("bad entity name \"" + std::string(id.substr(0, 40)) + "\"");
    auto it = index_.find(std::string(id));
    if (it != index_.end()) return it->second;
    FlowNode n;
    n.id = std::string(id);
    n.label = parse_label(checked_text(id, line_), false);
    const int v = box_parse::add_node(d_, std::move(n), BoxShape::Entity);
    index_.emplace(std::string(id), v);
    return v;
  }

  static void skip_blanks(std::string_view s, size_t& i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }

  // NAME, NAME[Alias] or NAME["Alias"], then an optional "{".
  void declaration(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && id_byte(line[i])) ++i;
    int v = entity(line.substr(0, i));
    skip_blanks(line, i);
    if (i < line.size() && line[i] == '[') {
      size_t close = line.find(']', i);
      if (close == std::string_view::npos) fail("\"[\" without \"]\"");
      std::string_view alias = trim_blanks(line.substr(i + 1, close - i - 1));
      if (alias.size() >= 2 && alias.front() == '"' && alias.back() == '"') alias = alias.substr(1, alias.size() - 2);
      if (alias.empty()) fail("an empty alias");
      d_.graph.nodes[v].label = parse_label(checked_text(alias, line_), false);
      i = close + 1;
      skip_blanks(line, i);
    }
    if (i < line.size() && line[i] == '{') {
      ++i;
      skip_blanks(line, i);
      if (i == line.size()) {
        block_ = v;
        block_line_ = line_;
        if (d_.nodes[v].compartments.empty()) d_.nodes[v].compartments.emplace_back();
        return;
      }
      if (line[i] != '}') fail("attributes go on the lines after \"{\"");
      ++i;
    }
    if (i < line.size()) fail("unexpected \"" + std::string(line.substr(i, 12)) + "\"");
  }

  void attribute(std::string_view line) {
    std::string comment;
    if (size_t q = line.find('"'); q != std::string_view::npos) {
      size_t close = line.rfind('"');
      if (close == q || !trim_blanks(line.substr(close + 1)).empty()) fail("an attribute's comment must be quoted");
      comment = checked_text(line.substr(q + 1, close - q - 1), line_);
      line = trim_blanks(line.substr(0, q));
    }
    auto [type, rest] = first_word(line);
    auto [name, keys_text] = first_word(rest);
    if (type.empty() || name.empty()) fail("an attribute needs a type and a name");
    std::string keys;
    size_t i = 0;
    while (i < keys_text.size()) {
      size_t j = i;
      while (j < keys_text.size() && keys_text[j] != ',' && keys_text[j] != ' ' && keys_text[j] != '\t') ++j;
      std::string_view k = keys_text.substr(i, j - i);
      if (!k.empty()) {
        bool known = false;
        for (auto key : kKeys) known = known || k == key;
        if (!known) fail("unknown attribute key \"" + std::string(k.substr(0, 12)) + "\"");
        if (!keys.empty()) keys += ", ";
        keys += std::string(k);
      }
      i = j + 1;
    }
    BoxLine row;
    row.cells = {checked_text(type, line_), checked_text(name, line_), keys, comment};
    d_.nodes[block_].compartments[0].push_back(std::move(row));
  }

  void relationship(std::string_view line, size_t i) {
    int a = entity(line.substr(0, i));
    skip_blanks(line, i);
    size_t t = i;
    while (i < line.size() && std::string_view("|o}{.-").find(line[i]) != std::string_view::npos) ++i;
    std::string_view token = line.substr(t, i - t);
    BoxEdge edge;
    bool ok = token.size() == 6 && (token.substr(2, 2) == "--" || token.substr(2, 2) == "..");
    bool left = false, right = false;
    for (auto& c : kCardinalities) {
      if (ok && token.substr(0, 2) == c.left) {
        edge.from_end = c.mark;
        left = true;
      }
      if (ok && token.substr(4, 2) == c.right) {
        edge.to_end = c.mark;
        right = true;
      }
    }
    if (!left || !right) fail("unknown relationship \"" + std::string(token.empty() ? line.substr(t, 12) : token) + "\"");
    edge.dashed = token[2] == '.';
    skip_blanks(line, i);
    size_t s = i;
    while (i < line.size() && id_byte(line[i])) ++i;
    int b = entity(line.substr(s, i - s));
    skip_blanks(line, i);
    if (i >= line.size() || line[i] != ':') fail("a relationship needs \": label\"");
    std::string_view label = trim_blanks(line.substr(i + 1));
    if (label.size() >= 2 && label.front() == '"' && label.back() == '"') label = label.substr(1, label.size() - 2);
    box_parse::add_edge(d_, a, b, std::move(edge), label, line_);
  }

  void statement(std::string_view line) {
    budget_.step();
    if (block_ >= 0) {
      if (line == "}") {
        block_ = -1;
        return;
      }
      attribute(line);
      return;
    }
    auto [word, rest] = first_word(line);
    if (word == "direction") {
      auto dir = direction_of(rest);
      if (!dir) fail("unknown direction \"" + std::string(rest) + "\"");
      d_.graph.direction = *dir;
      return;
    }
    if (word.substr(0, 8) == "accTitle" || word.substr(0, 8) == "accDescr") return;
    size_t i = 0;
    while (i < line.size() && id_byte(line[i])) ++i;
    if (i == 0) fail("expected an entity, found \"" + std::string(line.substr(0, 12)) + "\"");
    size_t j = i;
    skip_blanks(line, j);
    if (j < line.size() && std::string_view("|}").find(line[j]) != std::string_view::npos)
      return relationship(line, i);
    declaration(line);
  }

  BoxDiagram d_;
  std::unordered_map<std::string, int> index_;
  int block_ = -1, block_line_ = 0;
  int line_ = 0;
  StepBudget& budget_;
};

}  // namespace er_parse

BoxDiagram parse_er_diagram(std::string_view source, const Detected& detected, StepBudget& budget) {
  return er_parse::Parser(detected, budget).run(source, detected);
}

}  // namespace kova::mermaid
