// State diagram statements, one a line: transitions, "[*]" starts and ends,
// declarations with a long name or a kind, descriptions, composite states with
// concurrent regions, notes, direction and styling.
#include <unordered_map>

#include "mermaid/box_diagram.h"
#include "mermaid/label_text.h"

namespace kova::mermaid {

namespace state_parse {

using box_parse::checked_text;
using box_parse::direction_of;
using box_parse::each_statement;
using box_parse::id_byte;
using box_parse::note_lines;

// An entry of the stack open_: the bottom one is the diagram itself, with -1 for both cluster
// fields, and each open composite adds one above it. cluster and composite are equal until the
// first "--".
struct Scope {
  int cluster = -1;     // where new states go: the composite or its current region
  int composite = -1;   // the composite's cluster
  std::string prefix;   // names the scope's start and end
  // Stays 0 until the first "--", which makes two regions at once; later ones add one.
  int regions = 0;
  int line = 0;
};

// Builds the diagram in one pass. run() hands each line to statement(), which picks a handler;
// handlers turn names into node indices through state() or mark(), creating nodes on first use,
// then add edges, labels or styles by index. The top of open_ decides where new nodes go, and an
// open note takes over the lines until it closes. run() moves the result out, so a parser serves
// for one source.
class Parser {
 public:
  Parser(const Detected& d, StepBudget& budget) : budget_(budget) {
    d_.kind = DiagramKind::State;
    d_.graph.title = d.title;
    // The root scope is never popped, so open_.back() is valid throughout and a size of 1 means no
    // composite is open.
    open_.push_back({-1, -1, "root", 0, 0});
  }

  BoxDiagram run(std::string_view source, const Detected& detected) {
    each_statement(source, detected, budget_, [&](std::string_view line, int n) {
      line_ = n;
      statement(line);
    });
    // The note is checked first because an open note swallows a later "}" as text, which would
    // leave the composite open as well; the note is then the real cause.
    if (note_ >= 0) fail(note_line_, "the note is never closed with \"end note\"");
    if (open_.size() > 1) fail(open_.back().line, "the composite state is never closed with \"}\"");
    // Names are put in front only now, when labels and shapes are final: a later line may rename a
    // state or turn it into a choice, fork or join, which get no name compartment.
    for (size_t v = 0; v < d_.nodes.size(); ++v) {
      BoxNode& n = d_.nodes[v];
      if (n.shape != BoxShape::State) continue;
      Compartment name{{{d_.graph.nodes[v].label.plain()}}};
      n.compartments.insert(n.compartments.begin(), std::move(name));
    }
    return std::move(d_);
  }

 private:
  [[noreturn]] void fail(int line, const std::string& what) { box_parse::fail(line, what); }
  [[noreturn]] void fail(const std::string& what) { box_parse::fail(line_, what); }

  // Adds to the node list and the name index together. The id doubles as the label until a caller
  // replaces or clears it.
  int add_node(const std::string& id, BoxShape shape, int cluster) {
    FlowNode n;
    n.id = id;
    n.cluster = cluster;
    n.label = parse_label(id, false);
    const int v = box_parse::add_node(d_, std::move(n), shape);
    index_.emplace(id, v);
    return v;
  }

  // The first mention creates the state in the innermost open scope. Later mentions return the
  // same index from whatever scope, so a state first named outside a composite stays outside even
  // when used within it.
  int state(std::string_view id) {
    for (char c : id)
      if (!id_byte(c) && c != '.') fail("bad state name \"" + std::string(id.substr(0, 40)) + "\"");
    if (id.empty()) fail("a state needs a name");
    auto it = index_.find(std::string(id));
    if (it != index_.end()) return it->second;
    return add_node(std::string(id), BoxShape::State, open_.back().cluster);
  }

  // "[*]" is the scope's start on the left of a transition and its end on the right.
  int mark(bool start) {
    // The id comes from the scope's prefix, so repeated "[*]" in one scope share a node while
    // scopes stay apart: "root_start" at the top, "A_start" in composite A, "A-region-2_start"
    // after its first "--".
    std::string id = open_.back().prefix + (start ? "_start" : "_end");
    auto it = index_.find(id);
    if (it != index_.end()) return it->second;
    int v = add_node(id, start ? BoxShape::Start : BoxShape::End, open_.back().cluster);
    // Without this the generated id would show as the mark's text.
    d_.graph.nodes[v].label = {};
    return v;
  }

  // A state reference with an optional ":::class".
  int reference(std::string_view text, bool left) {
    text = trim_blanks(text);
    std::string_view cls;
    if (size_t at = text.find(":::"); at != std::string_view::npos) {
      cls = trim_blanks(text.substr(at + 3));
      text = trim_blanks(text.substr(0, at));
      if (cls.empty()) fail("expected a style class after \":::\"");
    }
    int v = text == "[*]" ? mark(left) : state(text);
    if (!cls.empty()) d_.nodes[v].classes.push_back(std::string(cls));
    return v;
  }

  // In "A --> B : go" the target is "B" and the label "go". The left side is resolved first, so A
  // is created before B when both are new.
  void transition(std::string_view line, size_t arrow) {
    int a = reference(line.substr(0, arrow), true);
    std::string_view rest = line.substr(arrow + 3), label;
    // A first colon that begins ":::" belongs to the target's style class, so it is left in place
    // for reference().
    if (size_t colon = rest.find(':'); colon != std::string_view::npos &&
                                       rest.substr(colon, 3) != ":::") {
      label = trim_blanks(rest.substr(colon + 1));
      rest = rest.substr(0, colon);
    }
    int b = reference(rest, false);
    add_edge(a, b, {false, EndMark::None, EndMark::Arrow, "", ""}, label);
  }

  void add_edge(int from, int to, BoxEdge edge, std::string_view label) {
    box_parse::add_edge(d_, from, to, std::move(edge), label, line_);
  }

  // Appends to both cluster lists, which must stay the same length since one index serves both.
  // The limit is tested before either grows.
  int add_cluster(const std::string& id, const Label& title, int parent, bool region) {
    if (d_.graph.clusters.size() >= kMaxSubgraphs)
      throw Abort{"the diagram has more than the budget of 2,000 subgraphs"};
    FlowCluster c;
    c.id = id;
    c.title = title;
    c.parent = parent;
    d_.graph.clusters.push_back(std::move(c));
    d_.clusters.push_back({region});
    return static_cast<int>(d_.graph.clusters.size() - 1);
  }

  void composite(int v) {
    // open_ also holds the root, so its size is one more than the number of open composites; the
    // comparison therefore admits exactly kMaxNesting of them.
    if (open_.size() > kMaxNesting)
      throw Abort{"the diagram nests deeper than 32 levels (line " + std::to_string(line_) + ")"};
    FlowNode& n = d_.graph.nodes[v];
    // cluster_ref links the state to its cluster and also shows that it already has a body.
    if (n.cluster_ref >= 0) fail("the composite state \"" + n.id + "\" is defined twice");
    if (d_.nodes[v].shape != BoxShape::State) fail("\"" + n.id + "\" cannot hold states");
    // The cluster takes a copy of the label, so a long name must be set before this call, as
    // declaration() does. n stays valid because add_cluster() grows the cluster lists and not the
    // nodes.
    int c = add_cluster(n.id, n.label, open_.back().cluster, false);
    n.cluster_ref = c;
    open_.push_back({c, c, n.id, 0, line_});
  }

  // "--" in a composite: what came so far is its first region, and a new one begins.
  void region() {
    Scope& s = open_.back();
    if (s.composite < 0) fail("\"--\" outside a composite state");
    // Region ids count from 1. The first "--" in composite A creates "A-region-1" for the earlier
    // content and "A-region-2" for what follows; the second creates "A-region-3".
    std::string base = d_.graph.clusters[s.composite].id + "-region-";
    if (s.regions == 0) {
      int first = add_cluster(base + "1", {}, s.composite, true);
      for (auto& n : d_.graph.nodes)
        if (n.cluster == s.composite) n.cluster = first;
      // Nested composites move into the first region too. The loop stops before first, because
      // that region's own parent is the composite and it would otherwise become its own parent.
      for (int k = 0; k < first; ++k)
        if (d_.graph.clusters[k].parent == s.composite) d_.graph.clusters[k].parent = first;
      s.regions = 1;
    }
    ++s.regions;
    s.cluster = add_cluster(base + std::to_string(s.regions), {}, s.composite, true);
    // The prefix changes with the region, so its "[*]" marks are new nodes. The first region keeps
    // the marks made under the composite's own id.
    s.prefix = base + std::to_string(s.regions);
  }

  void declaration(std::string_view rest) {
    std::string_view id = rest, name;
    bool opens = false;
    // The line is peeled from its end: first "{", then "<<kind>>", and what remains is one of the
    // naming forms. For "state "Long name" as S {" this leaves the name "Long name" and the id
    // "S", with opens set.
    if (!rest.empty() && rest.back() == '{') {
      opens = true;
      rest = trim_blanks(rest.substr(0, rest.size() - 1));
      id = rest;
    }
    std::string_view kind;
    if (size_t at = rest.find("<<"); at != std::string_view::npos) {
      size_t close = rest.find(">>", at);
      if (close == std::string_view::npos || !trim_blanks(rest.substr(close + 2)).empty())
        fail("\"<<\" without \">>\"");
      kind = rest.substr(at + 2, close - at - 2);
      rest = trim_blanks(rest.substr(0, at));
      id = rest;
    }
    if (!rest.empty() && rest[0] == '"') {
      // state "Long name" as S
      size_t close = rest.find('"', 1);
      if (close == std::string_view::npos) fail("unterminated string");
      name = rest.substr(1, close - 1);
      auto [as, after] = first_word(trim_blanks(rest.substr(close + 1)));
      if (as != "as" || after.empty()) fail("expected \"as\" and a state name after the quoted name");
      id = after;
    } else if (size_t colon = rest.find(':'); colon != std::string_view::npos) {
      // state S : description
      id = trim_blanks(rest.substr(0, colon));
      describe(state(id), rest.substr(colon + 1));
      return;
    } else {
      auto [first, after] = first_word(rest);
      id = first;
      // state S as "Long name"
      if (!after.empty()) {
        auto [as, label] = first_word(after);
        if (as != "as" || label.empty()) fail("unexpected \"" + std::string(after.substr(0, 12)) + "\"");
        name = label;
        // The quotes are optional here: S as Long name gives the same label as the quoted form.
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
      }
    }
    int v = state(trim_blanks(id));
    if (!name.empty()) d_.graph.nodes[v].label = parse_label(checked_text(name, line_), false);
    if (!kind.empty()) {
      // BoxShape::State stands for "no match" here, since a plain state is not a kind that can be
      // asked for.
      BoxShape s = kind == "choice" ? BoxShape::Choice
                   : kind == "fork" ? BoxShape::Fork
                   : kind == "join" ? BoxShape::Join
                                    : BoxShape::State;
      if (s == BoxShape::State) fail("unknown state kind \"<<" + std::string(kind) + ">>\"");
      d_.nodes[v].shape = s;
      d_.graph.nodes[v].label = {};
    }
    // Comes last, so that the cluster copies the final label and a choice, fork or join is refused
    // as a composite.
    if (opens) composite(v);
  }

  // Until run() inserts the name, compartment 0 holds the description. Repeated descriptions add
  // to it: "A : x" and then "A : y" leave x above y. Blank text adds nothing.
  void describe(int v, std::string_view text) {
    text = trim_blanks(text);
    if (text.empty()) return;
    std::string t = checked_text(text, line_);
    if (d_.nodes[v].compartments.empty()) d_.nodes[v].compartments.emplace_back();
    for (auto& l : note_lines(t)) d_.nodes[v].compartments[0].push_back({{l}});
  }

  void note(std::string_view rest) {
    auto [side, after] = first_word(rest);
    auto [of, target] = first_word(after);
    if ((side != "left" && side != "right") || of != "of") fail("a note is \"note left of\" or \"note right of\" a state");
    std::string_view text;
    bool inline_text = false;
    if (size_t colon = target.find(':'); colon != std::string_view::npos) {
      text = target.substr(colon + 1);
      target = trim_blanks(target.substr(0, colon));
      inline_text = true;
    }
    int s = state(target);
    // The note joins its state's cluster, which need not be the scope the note is written in.
    int v = add_node("note-" + std::to_string(notes_++), BoxShape::Note, d_.graph.nodes[s].cluster);
    d_.graph.nodes[v].label = {};
    d_.nodes[v].compartments.emplace_back();
    bool left = side == "left";
    d_.graph.nodes[v].beside = s;
    d_.graph.nodes[v].beside_side = left ? -1 : 1;
    // The link runs from left to right: note to state for a left note, state to note for a right
    // one. It has no end marks.
    add_edge(left ? v : s, left ? s : v, {true, EndMark::None, EndMark::None, "", ""}, "");
    if (inline_text) {
      add_note_text(v, text);
    } else {
      // With no colon the text follows on later lines, which statement() sends to this node until
      // "end note".
      note_ = v;
      note_line_ = line_;
    }
  }

  void add_note_text(int v, std::string_view text) {
    std::string t = checked_text(trim_blanks(text), line_);
    for (auto& l : note_lines(t)) d_.nodes[v].compartments[0].push_back({{l}});
    if (d_.nodes[v].compartments[0].size() > kMaxLabelChars)
      throw Abort{"a label is longer than the budget of 1,000 characters (line " + std::to_string(line_) + ")"};
    // The label is parsed again from all the text so far: lines a and b become "a", then "a\nb".
    d_.graph.nodes[v].label = parse_label(d_.graph.nodes[v].label.plain() +
                                              (d_.graph.nodes[v].label.empty() ? "" : "\n") + t,
                                          false);
  }

  void styles(std::string_view word, std::string_view rest) {
    auto [names, css] = first_word(rest);
    if (names.empty()) fail("\"" + std::string(word) + "\" needs a name");
    // Calls fn for each non-empty name in a comma list, so "a,,b" gives a and b.
    auto each = [&](std::string_view list, auto&& fn) {
      size_t i = 0;
      while (i <= list.size()) {
        size_t comma = list.find(',', i);
        std::string_view n = trim_blanks(list.substr(i, comma == std::string_view::npos ? list.npos : comma - i));
        if (!n.empty()) fn(n);
        if (comma == std::string_view::npos) break;
        i = comma + 1;
      }
    };
    if (word == "classDef") {
      Style st = parse_style(css);
      each(names, [&](std::string_view n) { d_.graph.class_defs[std::string(n)].merge(st); });
    } else if (word == "class") {
      if (css.empty()) fail("\"class\" needs states and a style class");
      // Names go through state(), so styling one not yet mentioned creates it in the current
      // scope.
      each(names, [&](std::string_view n) { d_.nodes[state(n)].classes.push_back(std::string(css)); });
    } else {
      Style st = parse_style(css);
      each(names, [&](std::string_view n) { d_.nodes[state(n)].style.merge(st); });
    }
  }

  void statement(std::string_view line) {
    budget_.step();
    // Must precede the other tests: inside a note, "}", "--" and arrows are plain text.
    if (note_ >= 0) {
      if (line == "end note") {
        note_ = -1;
        return;
      }
      add_note_text(note_, line);
      return;
    }
    if (line == "}") {
      if (open_.size() == 1) fail("\"}\" without a composite state");
      open_.pop_back();
      return;
    }
    if (line == "--") return region();
    auto [word, rest] = first_word(line);
    // Tested before the keywords, so a state named like one can still start a transition, as in
    // "note --> A".
    if (size_t arrow = line.find("-->"); arrow != std::string_view::npos) return transition(line, arrow);
    if (word == "direction") {
      auto dir = direction_of(rest);
      if (!dir) fail("unknown direction \"" + std::string(rest) + "\"");
      // After a "--" the direction still goes to the whole composite, not to the current region.
      if (open_.back().composite < 0)
        d_.graph.direction = *dir;
      else
        d_.graph.clusters[open_.back().composite].direction = dir;
      return;
    }
    if (word == "state") return declaration(rest);
    if (word == "note") return note(rest);
    if (word == "classDef" || word == "class" || word == "style") return styles(word, rest);
    // Accepted without effect. The prefix test also matches when a colon is attached to the word,
    // as in "accTitle:".
    if (word == "hide" || word == "scale" || word == "click" || word.substr(0, 8) == "accTitle" ||
        word.substr(0, 8) == "accDescr")
      return;
    if (size_t colon = line.find(':'); colon != std::string_view::npos && line.substr(colon, 3) != ":::") {
      describe(state(trim_blanks(line.substr(0, colon))), line.substr(colon + 1));
      return;
    }
    // What is left is a bare state, perhaps with ":::class"; a lone "[*]" counts as a start.
    reference(line, true);
  }

  // d_.nodes and d_.graph.nodes describe the same nodes and share one index.
  BoxDiagram d_;
  std::unordered_map<std::string, int> index_;
  std::vector<Scope> open_;
  // Node index of the note being read, or -1 when none is open.
  int note_ = -1, note_line_ = 0;
  int line_ = 0, notes_ = 0;
  StepBudget& budget_;
};

}  // namespace state_parse

BoxDiagram parse_state_diagram(std::string_view source, const Detected& detected, StepBudget& budget) {
  return state_parse::Parser(detected, budget).run(source, detected);
}

}  // namespace kova::mermaid
