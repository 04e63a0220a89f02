// Class diagram statements, one a line: class declarations with member blocks,
// "Name : member" lines, annotations, relations, namespaces, notes, direction
// and styling.
#include <unordered_map>

#include "mermaid/box_diagram.h"
#include "mermaid/label_text.h"

namespace kova::mermaid {

namespace class_parse {

using box_parse::checked_text;
using box_parse::direction_of;
using box_parse::each_statement;
using box_parse::generics;
using box_parse::note_lines;

struct EndWord {
  std::string_view text;
  EndMark mark;
};
// Read from the left class's side; the right side's are their mirror images.
constexpr EndWord kLeftEnds[] = {{"<|", EndMark::Triangle}, {"*", EndMark::FilledDiamond},
                                 {"o", EndMark::Diamond},   {"<", EndMark::Arrow},
                                 {"", EndMark::None}};
// The empty entry lets a line end without a mark: in "<|--" nothing is left after "--", which
// equals "" and gives EndMark::None. A leftover that equals no entry, such as the third '-' of
// "---", makes the token unknown.
constexpr EndWord kRightEnds[] = {{"|>", EndMark::Triangle}, {"*", EndMark::FilledDiamond},
                                  {"o", EndMark::Diamond},   {">", EndMark::Arrow},
                                  {"", EndMark::None}};

// Class names: letters, digits, '_' and any non-ASCII character; a '-' would run
// into the relation after it.
bool id_byte(char c) {
  return box_parse::id_byte(c) && c != '-';
}

// What is collected for a node while lines are read. Annotations, members and generics can arrive
// on separate lines in different orders, so run() builds the compartments from this at the end.
struct ClassInfo {
  std::string name;  // as shown: generics as <T>
  std::vector<std::string> annotations;
  Compartment attributes, methods;
};

// Reads one diagram, a statement at a time, into d_. Two pieces of state decide how a line is
// read: body_ holds the class whose "{" block is open, and open_ is the stack of open namespaces.
// run() moves the result out, so a Parser serves for one call.
class Parser {
 public:
  Parser(const Detected& d, StepBudget& budget) : budget_(budget) {
    d_.kind = DiagramKind::Class;
    d_.graph.title = d.title;
  }

  BoxDiagram run(std::string_view source, const Detected& detected) {
    each_statement(source, detected, budget_, [&](std::string_view line, int n) {
      line_ = n;
      statement(line);
    });
    // Blocks still open at the end are reported at the line that opened them, not at the last line
    // read; with nested namespaces that is the innermost one.
    if (body_ >= 0) fail(body_line_, "the class body is never closed with \"}\"");
    if (!open_.empty()) fail(open_.back().second, "the namespace is never closed with \"}\"");
    for (size_t v = 0; v < infos_.size(); ++v) {
      // Notes and lollipops have an entry in infos_ too, but it stays empty; skipping them keeps
      // the compartments that note() has already filled.
      if (d_.nodes[v].shape != BoxShape::Class) continue;
      ClassInfo& c = infos_[v];
      Compartment head;
      for (auto& a : c.annotations) head.push_back({{"\u00AB" + a + "\u00BB"}});
      head.push_back({{c.name}, true});
      d_.nodes[v].compartments = {std::move(head), std::move(c.attributes), std::move(c.methods)};
    }
    return std::move(d_);
  }

 private:
  [[noreturn]] void fail(int line, const std::string& what) { box_parse::fail(line, what); }
  [[noreturn]] void fail(const std::string& what) { box_parse::fail(line_, what); }

  int scope() const { return open_.empty() ? -1 : open_.back().first; }

  // Adds an empty ClassInfo with each node, whatever its shape, so that one index v fits d_.nodes,
  // d_.graph.nodes and infos_. A node added without going through here would shift infos_ against
  // the others.
  int add_node(const std::string& id, BoxShape shape, int cluster) {
    FlowNode n;
    n.id = id;
    n.cluster = cluster;
    const int v = box_parse::add_node(d_, std::move(n), shape);
    infos_.push_back({});
    return v;
  }

  // Finds the class or creates it on first mention, in the namespace open at that moment. The key
  // is the bare id, so List and List~int~ are one node. A later mention without a generic leaves
  // the shown name alone.
  int class_node(std::string_view id, std::string_view generic) {
    auto it = index_.find(std::string(id));
    int v;
    if (it == index_.end()) {
      v = add_node(std::string(id), BoxShape::Class, scope());
      index_.emplace(std::string(id), v);
      infos_[v].name = std::string(id);
      d_.graph.nodes[v].label = parse_label(infos_[v].name, false);
    } else {
      v = it->second;
    }
    if (!generic.empty()) {
      infos_[v].name = std::string(id) + generics(generic);
      d_.graph.nodes[v].label = parse_label(infos_[v].name, false);
    }
    return v;
  }

  void add_edge(int from, int to, BoxEdge edge, std::string_view label) {
    box_parse::add_edge(d_, from, to, std::move(edge), label, line_);
  }

  // A class name and its "~T~" generic at i.
  std::pair<std::string_view, std::string_view> name_at(std::string_view s, size_t& i) {
    size_t start = i;
    while (i < s.size() && id_byte(s[i]) && s[i] != '~') ++i;
    std::string_view name = s.substr(start, i - start);
    std::string_view generic;
    if (i < s.size() && s[i] == '~') {
      // The generic runs to the next '~' and keeps both tildes: in "List~int~ : x" the name is
      // "List", the generic is "~int~", and i ends at 9, on the blank.
      size_t close = s.find('~', i + 1);
      if (close == std::string_view::npos) fail("unclosed generic \"~\"");
      generic = s.substr(i, close + 1 - i);
      i = close + 1;
    }
    return {name, generic};
  }

  static void skip_blanks(std::string_view s, size_t& i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }

  std::string quoted_at(std::string_view s, size_t& i) {
    // Expects s[i] to be the opening quote, which the callers check. The next quote closes the
    // text, so a quote cannot be part of it.
    size_t close = s.find('"', i + 1);
    if (close == std::string_view::npos) fail("unterminated string");
    std::string t = checked_text(s.substr(i + 1, close - i - 1), line_);
    i = close + 1;
    return t;
  }

  void member(int v, std::string_view text) {
    text = trim_blanks(text);
    if (text.empty()) return;
    // Counted in code points, not bytes, so non-ASCII text gets the same allowance. Being over it
    // is a broken budget, which throws Abort instead of going through fail().
    if (count_code_points(text) > kMaxLabelChars)
      throw Abort{"a label is longer than the budget of 1,000 characters (line " + std::to_string(line_) + ")"};
    ClassInfo& c = infos_[v];
    if (text.size() > 4 && text.substr(0, 2) == "<<" && text.substr(text.size() - 2) == ">>") {
      c.annotations.push_back(std::string(trim_blanks(text.substr(2, text.size() - 4))));
      return;
    }
    BoxLine line;
    // The first '(' and the last ')' enclose the parameters, so brackets inside them stay in the
    // method's text. Text without such a pair, or with its last ')' before its first '(', is an
    // attribute.
    size_t open = text.find('('), close = text.rfind(')');
    if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
      std::string_view rest = text.substr(close + 1);
      // A mark directly behind ')' sets the style and is removed; what follows is the return type.
      // "+run()$ int" is underlined and shown as "+run() : int".
      if (!rest.empty() && (rest[0] == '$' || rest[0] == '*')) {
        (rest[0] == '$' ? line.underline : line.italic) = true;
        rest.remove_prefix(1);
      }
      rest = trim_blanks(rest);
      std::string shown = generics(text.substr(0, close + 1));
      if (!rest.empty()) shown += " : " + generics(rest);
      line.cells = {decode_entities(shown)};
      c.methods.push_back(std::move(line));
      return;
    }
    if (text.back() == '$' || text.back() == '*') {
      (text.back() == '$' ? line.underline : line.italic) = true;
      text = trim_blanks(text.substr(0, text.size() - 1));
    }
    line.cells = {decode_entities(generics(text))};
    c.attributes.push_back(std::move(line));
  }

  void styles(std::string_view word, std::string_view rest) {
    if (word == "classDef") {
      auto [names, css] = first_word(rest);
      if (names.empty()) fail("classDef without a name");
      Style st = parse_style(css);
      // Splits the comma list, skipping empty pieces, and merges the same style into each name:
      // "classDef a,b fill:#f00" defines a and b. A second classDef for a name merges into the
      // first.
      size_t i = 0;
      while (i <= names.size()) {
        size_t comma = names.find(',', i);
        std::string_view n = trim_blanks(names.substr(i, comma == std::string_view::npos ? names.npos : comma - i));
        if (!n.empty()) d_.graph.class_defs[std::string(n)].merge(st);
        if (comma == std::string_view::npos) break;
        i = comma + 1;
      }
      return;
    }
    if (word == "cssClass") {
      if (rest.empty() || rest[0] != '"') fail("cssClass needs quoted class names");
      size_t i = 0;
      std::string ids = quoted_at(rest, i);
      std::string_view cls = trim_blanks(rest.substr(i));
      if (cls.empty()) fail("cssClass needs a style class");
      size_t at = 0;
      std::string_view all(ids);
      while (at <= all.size()) {
        size_t comma = all.find(',', at);
        std::string_view n = trim_blanks(all.substr(at, comma == std::string_view::npos ? all.npos : comma - at));
        if (!n.empty()) d_.nodes[class_node(n, "")].classes.push_back(std::string(cls));
        if (comma == std::string_view::npos) break;
        at = comma + 1;
      }
      return;
    }
    // style Name fill:...
    auto [id, css] = first_word(rest);
    if (id.empty()) fail("style needs a class name");
    d_.nodes[class_node(id, "")].style.merge(parse_style(css));
  }

  // The parts after the name are optional but have a fixed order: generic, ["label"], :::style,
  // then "{". Each step leaves i behind its part and the blanks after it, and text left over at
  // the end is an error.
  void declaration(std::string_view rest) {
    size_t i = 0;
    auto [name, generic] = name_at(rest, i);
    if (name.empty()) fail("\"class\" needs a name");
    int v = class_node(name, generic);
    // A declaration inside a namespace moves the class there, even if a relation outside had
    // created it earlier. Outside a namespace the cluster stays as it was.
    if (!open_.empty()) d_.graph.nodes[v].cluster = scope();
    skip_blanks(rest, i);
    if (i < rest.size() && rest[i] == '[') {
      size_t close = rest.find(']', i);
      if (close == std::string_view::npos) fail("\"[\" without \"]\"");
      std::string_view t = trim_blanks(rest.substr(i + 1, close - i - 1));
      if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
      infos_[v].name = checked_text(t, line_);
      d_.graph.nodes[v].label = parse_label(infos_[v].name, false);
      i = close + 1;
      skip_blanks(rest, i);
    }
    if (rest.substr(i, 3) == ":::") {
      i += 3;
      size_t s = i;
      while (i < rest.size() && id_byte(rest[i])) ++i;
      if (i == s) fail("expected a style class after \":::\"");
      d_.nodes[v].classes.push_back(std::string(rest.substr(s, i - s)));
      skip_blanks(rest, i);
    }
    if (i < rest.size() && rest[i] == '{') {
      ++i;
      skip_blanks(rest, i);
      if (i < rest.size() && rest[i] == '}') {
        ++i;
      } else {
        // From here statement() sends the following lines to member() for this class until a '}'
        // ends the body. Text behind "{" is the first member.
        body_ = v;
        body_line_ = line_;
        if (i < rest.size()) member(v, rest.substr(i));
        return;
      }
      skip_blanks(rest, i);
    }
    if (i < rest.size()) fail("unexpected \"" + std::string(rest.substr(i, 12)) + "\"");
  }

  void note(std::string_view rest) {
    int target = -1;
    if (rest.substr(0, 4) == "for " || rest.substr(0, 4) == "for\t") {
      rest = trim_blanks(rest.substr(4));
      size_t i = 0;
      auto [name, generic] = name_at(rest, i);
      if (name.empty()) fail("\"note for\" needs a class name");
      target = class_node(name, generic);
      rest = trim_blanks(rest.substr(i));
    }
    if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') fail("a note needs its text in quotes");
    std::string text = checked_text(rest.substr(1, rest.size() - 2), line_);
    // The generated id is not entered in index_, so a class named note0 remains a separate node.
    // Cluster -1 keeps the note outside the namespaces.
    int v = add_node("note" + std::to_string(notes_++), BoxShape::Note, -1);
    Compartment lines;
    for (auto& l : note_lines(text)) lines.push_back({{l}});
    d_.nodes[v].compartments = {std::move(lines)};
    d_.graph.nodes[v].label = parse_label(text, false);
    if (target >= 0) add_edge(v, target, {true, EndMark::None, EndMark::None, "", ""}, "");
  }

  void relation_or_member(std::string_view line) {
    size_t i = 0;
    auto [left, left_generic] = name_at(line, i);
    if (left.empty()) fail("expected a class name, found \"" + std::string(line.substr(0, 12)) + "\"");
    skip_blanks(line, i);
    // Tested before the single ':' because ":::" starts with one and would otherwise be read as a
    // member.
    if (line.substr(i, 3) == ":::") {
      std::string_view cls = trim_blanks(line.substr(i + 3));
      if (cls.empty()) fail("expected a style class after \":::\"");
      d_.nodes[class_node(left, left_generic)].classes.push_back(std::string(cls));
      return;
    }
    if (i < line.size() && line[i] == ':') {
      int v = class_node(left, left_generic);
      member(v, line.substr(i + 1));
      return;
    }
    BoxEdge edge;
    if (i < line.size() && line[i] == '"') {
      edge.from_text = quoted_at(line, i);
      skip_blanks(line, i);
    }
    // The scan takes in the characters a relation can hold, and 'o' is also a letter. In "A--obj"
    // it stops at 'b' with "--o"; since 'b' continues a name, the 'o' is handed back and the token
    // is "--". In "A--o B" a blank follows, so the 'o' stays a mark.
    size_t t = i;
    while (i < line.size() && std::string_view("<>|*o.-=()").find(line[i]) != std::string_view::npos) ++i;
    // A right-hand name glued to the token: "A<|--Bird" or "A--obj".
    while (i > t + 2 && std::isalpha(static_cast<unsigned char>(line[i - 1])) && i < line.size() &&
           id_byte(line[i]))
      --i;
    std::string_view token = line.substr(t, i - t);
    if (token.empty()) fail("expected a relation, found \"" + std::string(line.substr(t, 12)) + "\"");
    // "()--" and "--()": the name on the circle's side is an interface drawn as a lollipop.
    const int lollipop = token == "()--" ? -1 : token == "--()" ? 1 : 0;
    if (!lollipop && !read_token(token, edge)) fail("unknown relation \"" + std::string(token) + "\"");
    skip_blanks(line, i);
    if (i < line.size() && line[i] == '"') {
      edge.to_text = quoted_at(line, i);
      skip_blanks(line, i);
    }
    auto [right, right_generic] = name_at(line, i);
    if (right.empty()) fail("the relation needs a class on its right");
    skip_blanks(line, i);
    std::string_view label;
    if (i < line.size()) {
      if (line[i] != ':') fail("unexpected \"" + std::string(line.substr(i, 12)) + "\"");
      label = trim_blanks(line.substr(i + 1));
    }
    // The interface side becomes a new Lollipop node for this relation, not a class, so the same
    // name used twice gives two nodes. In "Bar ()-- Foo" Bar is the lollipop and Foo the owner,
    // which goes through class_node(). The name also replaces a quoted text at its end.
    if (lollipop) {
      std::string_view name = lollipop < 0 ? left : right;
      int face = add_node("lollipop-" + std::to_string(lollipops_++), BoxShape::Lollipop, scope());
      d_.graph.nodes[face].label = parse_label(checked_text(name, line_), false);
      (lollipop < 0 ? edge.from_text : edge.to_text) = checked_text(name, line_);
      int owner = lollipop < 0 ? class_node(right, right_generic) : class_node(left, left_generic);
      add_edge(lollipop < 0 ? face : owner, lollipop < 0 ? owner : face, std::move(edge), label);
      return;
    }
    int a = class_node(left, left_generic), b = class_node(right, right_generic);
    add_edge(a, b, std::move(edge), label);
  }

  // Splits a token into left end, two line characters and right end, and writes to edge on success
  // alone. "..>" fits the empty left end, then ".." for dashed, then ">" for Arrow. A left end not
  // followed by "--" or ".." moves on to the next entry.
  static bool read_token(std::string_view token, BoxEdge& edge) {
    for (const EndWord& l : kLeftEnds) {
      if (token.substr(0, l.text.size()) != l.text) continue;
      std::string_view rest = token.substr(l.text.size());
      if (rest.size() < 2 || (rest.substr(0, 2) != "--" && rest.substr(0, 2) != "..")) continue;
      bool dashed = rest[0] == '.';
      rest.remove_prefix(2);
      for (const EndWord& r : kRightEnds)
        if (rest == r.text) {
          edge.dashed = dashed;
          edge.from_end = l.mark;
          edge.to_end = r.mark;
          return true;
        }
    }
    return false;
  }

  void statement(std::string_view line) {
    budget_.step();
    // An open body comes first: inside it, words such as "note" or "class" are member text, not
    // statements.
    if (body_ >= 0) {
      if (line == "}") {
        body_ = -1;
        return;
      }
      // The last member may share its line with the brace: "+fly() }" adds +fly() and closes the
      // body.
      if (line.back() == '}') {
        member(body_, line.substr(0, line.size() - 1));
        body_ = -1;
        return;
      }
      member(body_, line);
      return;
    }
    auto [word, rest] = first_word(line);
    if (line == "}") {
      if (open_.empty()) fail("\"}\" without a namespace");
      open_.pop_back();
      return;
    }
    if (word == "direction") {
      auto dir = direction_of(rest);
      if (!dir) fail("unknown direction \"" + std::string(rest) + "\"");
      d_.graph.direction = *dir;
      return;
    }
    if (word == "namespace") {
      std::string_view name = rest;
      if (name.empty() || name.back() != '{') fail("\"namespace\" needs a name and \"{\"");
      name = trim_blanks(name.substr(0, name.size() - 1));
      if (name.empty()) fail("\"namespace\" needs a name");
      // Tested before the push, so at most kMaxNesting namespaces are open at once.
      if (open_.size() >= kMaxNesting) throw Abort{"the diagram nests deeper than 32 levels (line " + std::to_string(line_) + ")"};
      if (d_.graph.clusters.size() >= kMaxSubgraphs)
        throw Abort{"the diagram has more than the budget of 2,000 subgraphs"};
      FlowCluster c;
      c.id = std::string(name);
      c.title = parse_label(checked_text(name, line_), false);
      // Read before the push below, while scope() still names the enclosing namespace.
      c.parent = scope();
      d_.graph.clusters.push_back(std::move(c));
      d_.clusters.push_back({});
      open_.push_back({static_cast<int>(d_.graph.clusters.size() - 1), line_});
      return;
    }
    if (word == "class") return declaration(rest);
    if (word == "note") return note(rest);
    if (word == "classDef" || word == "cssClass" || word == "style") return styles(word, rest);
    // Links and callbacks open nothing in a picture; accessibility texts are not drawn.
    if (word == "click" || word == "link" || word == "callback" || word.substr(0, 8) == "accTitle" ||
        word.substr(0, 8) == "accDescr")
      return;
    if (line.substr(0, 2) == "<<") {
      size_t close = line.find(">>");
      if (close == std::string_view::npos) fail("\"<<\" without \">>\"");
      std::string_view target = trim_blanks(line.substr(close + 2));
      size_t i = 0;
      auto [name, generic] = name_at(target, i);
      if (name.empty() || i != target.size()) fail("an annotation needs one class name");
      infos_[class_node(name, generic)].annotations.push_back(
          checked_text(trim_blanks(line.substr(2, close - 2)), line_));
      return;
    }
    relation_or_member(line);
  }

  BoxDiagram d_;
  std::vector<ClassInfo> infos_;
  std::unordered_map<std::string, int> index_;
  std::vector<std::pair<int, int>> open_;  // namespace cluster, its line
  // Node of the class whose body is open, or -1; body_line_ is where it was opened.
  int body_ = -1, body_line_ = 0;
  int line_ = 0, notes_ = 0, lollipops_ = 0;
  StepBudget& budget_;
};

}  // namespace class_parse

BoxDiagram parse_class_diagram(std::string_view source, const Detected& detected, StepBudget& budget) {
  return class_parse::Parser(detected, budget).run(source, detected);
}

}  // namespace kova::mermaid
