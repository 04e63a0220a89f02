// Entity-relationship statements, one a line: entities with an optional alias
// and an attribute block, relationships with two cardinality ends.
#include <optional>
#include <unordered_map>

#include "mermaid/box_diagram.h"
#include "mermaid/label_text.h"

namespace kova::mermaid {

namespace er_parse {

using box_parse::checked_text;
using box_parse::direction_of;
using box_parse::each_statement;
using box_parse::id_byte;

// Symbol forms are two characters long, and cardinality() compares just two. A right end is the
// mirror image: "}o" at the left entity is "o{" at the right.
struct Cardinality {
  std::string_view left, right;  // as written at the left entity, and mirrored at the right
  EndMark mark;
};
constexpr Cardinality kCardinalities[] = {{"|o", "o|", EndMark::ZeroOrOne},
                                          {"||", "||", EndMark::ExactlyOne},
                                          {"}o", "o{", EndMark::ZeroOrMore},
                                          {"}|", "|{", EndMark::OneOrMore}};

// The same ends in words; a longer phrase stands before its beginning.
struct CardinalityWords {
  std::string_view words;
  EndMark mark;
};
constexpr CardinalityWords kCardinalityWords[] = {
    {"zero or one", EndMark::ZeroOrOne},
    {"one or zero", EndMark::ZeroOrOne},
    {"only one", EndMark::ExactlyOne},
    {"zero or more", EndMark::ZeroOrMore},
    {"zero or many", EndMark::ZeroOrMore},
    {"many(0)", EndMark::ZeroOrMore},
    {"0+", EndMark::ZeroOrMore},
    {"one or more", EndMark::OneOrMore},
    {"one or many", EndMark::OneOrMore},
    {"many(1)", EndMark::OneOrMore},
    {"1+", EndMark::OneOrMore},
    {"1", EndMark::ExactlyOne},
};

constexpr std::string_view kKeys[] = {"PK", "FK", "UK"};

// Reads one diagram, a statement at a time, into d_. While block_ holds an entity, lines are its
// attributes; otherwise statement() picks direction, styling, a relationship or a declaration.
// run() moves the result out, so a Parser serves for one call.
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
    // The name goes in front only now, because an alias may come on a later line and attribute()
    // writes to compartment 0 while lines are read. Afterwards the name is compartment 0 and the
    // attributes, if a block was opened, are compartment 1.
    for (size_t v = 0; v < d_.nodes.size(); ++v) {
      Compartment name{{{d_.graph.nodes[v].label.plain()}}};
      d_.nodes[v].compartments.insert(d_.nodes[v].compartments.begin(), std::move(name));
    }
    return std::move(d_);
  }

 private:
  [[noreturn]] void fail(int line, const std::string& what) { box_parse::fail(line, what); }
  [[noreturn]] void fail(const std::string& what) { box_parse::fail(line_, what); }

  // Finds the entity or creates it on first mention, with its id as label. An empty id or a
  // character outside id_byte() is an error, so callers can pass a piece of the line unchecked.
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
      // The alias changes the label alone; later lines still refer to the entity by its id.
      d_.graph.nodes[v].label = parse_label(checked_text(alias, line_), false);
      i = close + 1;
      skip_blanks(line, i);
    }
    if (i < line.size() && line[i] == '{') {
      ++i;
      skip_blanks(line, i);
      // "{" must end the line or be followed by "}". An empty "{}" opens nothing and adds no
      // attribute compartment.
      if (i == line.size()) {
        block_ = v;
        block_line_ = line_;
        // A second block for the same entity adds to the rows of the first.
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
    // The comment is cut off first, so its blanks and commas are not read as keys. For string id
    // PK,FK "main id" the cells are string, id, "PK, FK" and main id.
    if (size_t q = line.find('"'); q != std::string_view::npos) {
      size_t close = line.rfind('"');
      // q and close are the first and last quote: equal means a single one, and text behind the
      // last is refused.
      if (close == q || !trim_blanks(line.substr(close + 1)).empty()) fail("an attribute's comment must be quoted");
      comment = checked_text(line.substr(q + 1, close - q - 1), line_);
      line = trim_blanks(line.substr(0, q));
    }
    auto [type, rest] = first_word(line);
    auto [name, keys_text] = first_word(rest);
    if (type.empty() || name.empty()) fail("an attribute needs a type and a name");
    std::string keys;
    size_t i = 0;
    // Commas and blanks both separate keys, and empty pieces between them are skipped, so "PK, FK"
    // and "PK,,FK" give the same text.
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

  // A cardinality at `i`, as symbols (mirrored on the right) or words followed by a blank or a
  // line; `i` moves past it.
  static std::optional<EndMark> cardinality(std::string_view line, size_t& i, bool right) {
    // The symbols are tried before the words, and i does not move when nothing fits.
    for (auto& c : kCardinalities)
      if (line.substr(i, 2) == (right ? c.right : c.left)) {
        i += 2;
        return c.mark;
      }
    for (auto& w : kCardinalityWords) {
      if (line.substr(i, w.words.size()) != w.words) continue;
      size_t end = i + w.words.size();
      // A phrase must end at a blank, a '-', a '.' or the end of the line. "1--" is accepted as
      // "1", while "10" is not.
      if (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '-' && line[end] != '.')
        continue;
      i = end;
      return w.mark;
    }
    return std::nullopt;
  }

  // "--" or "to" (identifying), ".." or "optionally to"; whether it is dashed.
  static std::optional<bool> line_kind(std::string_view line, size_t& i) {
    if (line.substr(i, 2) == "--" || line.substr(i, 2) == "..") {
      i += 2;
      return line[i - 1] == '.';
    }
    for (std::string_view w : {std::string_view("optionally to"), std::string_view("to")}) {
      size_t end = i + w.size();
      if (line.substr(i, w.size()) == w && (end == line.size() || line[end] == ' ' || line[end] == '\t')) {
        i = end;
        // Of the two phrases only "optionally to" is longer than two characters, so the length
        // tells dashed from solid.
        return w.size() > 2;
      }
    }
    return std::nullopt;
  }

  // Whether a relationship starts at `i` (after an entity's name and blanks).
  static bool relationship_at(std::string_view line, size_t i) {
    // Works on a copy of the position, since relationship() reads the cardinality again.
    size_t k = i;
    return cardinality(line, k, false).has_value();
  }

  // i is the end of the left name. In "A ||--o{ B : has" the parts are ExactlyOne, a solid line,
  // ZeroOrMore and the entity B, with has as the label; around symbols the blanks may be left out.
  void relationship(std::string_view line, size_t i) {
    int a = entity(line.substr(0, i));
    skip_blanks(line, i);
    const size_t t = i;
    // t keeps the start of the relationship, as i may have moved by the time an error shows. bad()
    // ends in fail(), which does not return, so the optionals below hold a value when they are
    // read.
    auto bad = [&] {
      // The symbols as written, or the words up to the label.
      size_t k = t;
      while (k < line.size() && (k > t || line[k] == '|' || line[k] == '}') &&
             std::string_view("|o}{.-").find(line[k]) != std::string_view::npos)
        ++k;
      size_t colon = line.find(':', t);
      std::string_view token =
          k > t ? line.substr(t, k - t)
                : trim_blanks(
                      line.substr(t, std::min<size_t>(colon == std::string_view::npos ? 24 : colon - t, 40)));
      fail("unknown relationship \"" + std::string(token) + "\"");
    };
    BoxEdge edge;
    auto from = cardinality(line, i, false);
    if (!from) bad();
    skip_blanks(line, i);
    auto dashed = line_kind(line, i);
    if (!dashed) bad();
    skip_blanks(line, i);
    auto to = cardinality(line, i, true);
    if (!to) bad();
    edge.from_end = *from;
    edge.to_end = *to;
    edge.dashed = *dashed;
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

  // "style A,B fill:…", "classDef name fill:…", "class A,B name".
  void styles(std::string_view word, std::string_view rest) {
    auto [names, what] = first_word(rest);
    if (names.empty() || what.empty())
      fail("\"" + std::string(word) + "\" needs names and " + (word == "class" ? "a class" : "a style"));
    size_t at = 0;
    while (at <= names.size()) {
      size_t comma = names.find(',', at);
      std::string_view n =
          trim_blanks(names.substr(at, comma == std::string_view::npos ? names.npos : comma - at));
      // "classDef" names styles and creates no entity; "class" and "style" go through entity(),
      // which creates missing ones.
      if (!n.empty()) {
        if (word == "classDef")
          d_.graph.class_defs[std::string(n)].merge(parse_style(what));
        else if (word == "class")
          d_.nodes[entity(n)].classes.push_back(std::string(trim_blanks(what)));
        else
          d_.nodes[entity(n)].style.merge(parse_style(what));
      }
      if (comma == std::string_view::npos) break;
      at = comma + 1;
    }
  }

  void statement(std::string_view line) {
    budget_.step();
    // Checked before the keywords, so an attribute whose type is "class" or "style" stays an
    // attribute.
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
    // Comparing the first eight characters also accepts the word with a ':' attached.
    if (word.substr(0, 8) == "accTitle" || word.substr(0, 8) == "accDescr") return;
    if (word == "style" || word == "classDef" || word == "class") return styles(word, rest);
    size_t i = 0;
    while (i < line.size() && id_byte(line[i])) ++i;
    if (i == 0) fail("expected an entity, found \"" + std::string(line.substr(0, 12)) + "\"");
    size_t j = i;
    skip_blanks(line, j);
    // A cardinality in words needs a blank after the name, hence j > i. The next test takes
    // symbols glued to the name, as in "A||--", and misspelt ones too, so that relationship()
    // reports them.
    if (j > i && relationship_at(line, j)) return relationship(line, i);
    if (j < line.size() && std::string_view("|}").find(line[j]) != std::string_view::npos)
      return relationship(line, i);
    declaration(line);
  }

  BoxDiagram d_;
  std::unordered_map<std::string, int> index_;
  // Entity whose attribute block is open, or -1, and the line that opened it.
  int block_ = -1, block_line_ = 0;
  int line_ = 0;
  StepBudget& budget_;
};

}  // namespace er_parse

BoxDiagram parse_er_diagram(std::string_view source, const Detected& detected, StepBudget& budget) {
  return er_parse::Parser(detected, budget).run(source, detected);
}

}  // namespace kova::mermaid
