/*
 * Turns flowchart source into a Flowchart, and holds the shape-name, style and id lookups that go
 * with it. parse_flowchart runs a Parser, which cuts the text into logical lines and moves one
 * shared cursor over the current line: the header is read once, then statements are tried as
 * keywords and otherwise read as a chain of nodes and links. Nodes are created at their first use
 * and found again by id, while a stack of open subgraphs gathers the nodes that each one mentions.
 * Which subgraph a node belongs to is settled at "end", and whether an id stands for a subgraph's
 * box after the last line, since both depend on text that may come later. Syntax errors and
 * exceeded limits leave by throwing Abort, so no partial chart is returned.
 */
#include <cctype>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

#include "mermaid/flowchart.h"
#include "mermaid/label_text.h"

namespace kova::mermaid {

// This is not the inverse of shape_of_name: "round", "rhombus" and "asymmetric" are returned here
// but are not in that function's table.
const char* shape_name(Shape s) {
  switch (s) {
    case Shape::Rect:
      return "rect";
    case Shape::Round:
      return "round";
    case Shape::Stadium:
      return "stadium";
    case Shape::Subroutine:
      return "subroutine";
    case Shape::Cylinder:
      return "cylinder";
    case Shape::Circle:
      return "circle";
    case Shape::DoubleCircle:
      return "doublecircle";
    case Shape::Asymmetric:
      return "asymmetric";
    case Shape::Rhombus:
      return "rhombus";
    case Shape::Hexagon:
      return "hexagon";
    case Shape::LeanRight:
      return "lean-right";
    case Shape::LeanLeft:
      return "lean-left";
    case Shape::Trapezoid:
      return "trapezoid";
    case Shape::InvTrapezoid:
      return "inv-trapezoid";
  }
  return "";
}

// Looks the name up as a whole word in the blank-separated lists, in table order, so the first
// entry holding it decides the shape.
std::optional<Shape> shape_of_name(std::string_view name) {
  struct Names {
    Shape shape;
    std::string_view names;  // blank-separated
  };
  // Mermaid's shape names with their aliases; the newer shapes Kova has no outline of are
  // drawn with the nearest of its own.
  static constexpr Names kNames[] = {
      {Shape::Rect, "rect proc process rectangle"},
      {Shape::Round, "rounded event"},
      {Shape::Stadium, "stadium terminal pill"},
      {Shape::Subroutine, "fr-rect subprocess subproc framed-rectangle subroutine"},
      {Shape::Cylinder, "cyl db database cylinder"},
      {Shape::Circle, "circle circ"},
      {Shape::DoubleCircle, "dbl-circ double-circle doublecircle"},
      {Shape::Asymmetric, "odd"},
      {Shape::Rhombus, "diam decision diamond question"},
      {Shape::Hexagon, "hex hexagon prepare"},
      {Shape::LeanRight, "lean-r lean-right in-out"},
      {Shape::LeanLeft, "lean-l lean-left out-in"},
      {Shape::Trapezoid, "trap-b priority trapezoid-bottom trapezoid"},
      {Shape::InvTrapezoid, "trap-t manual trapezoid-top inv-trapezoid"},
      // The nearest outline.
      {Shape::Circle,
       "sm-circ start small-circle f-circ junction filled-circle cross-circ summary crossed-circle anchor"},
      {Shape::DoubleCircle, "fr-circ stop framed-circle"},
      {Shape::Cylinder, "h-cyl das horizontal-cylinder lin-cyl disk lined-cylinder"},
      {Shape::Stadium, "delay half-rounded-rectangle"},
      {Shape::Round, "curv-trap curved-trapezoid display bang cloud state"},
      {Shape::LeanRight, "sl-rect manual-input sloped-rectangle"},
      {Shape::InvTrapezoid, "tri extract triangle"},
      {Shape::Trapezoid, "flip-tri manual-file flipped-triangle"},
      {Shape::Hexagon, "notch-pent loop-limit notched-pentagon"},
      {Shape::Rhombus, "hourglass collate choice"},
      {Shape::Asymmetric, "flag paper-tape bolt com-link lightning-bolt"},
      {Shape::Subroutine,
       "div-rect div-proc divided-rectangle divided-process lin-rect lined-rectangle lined-process lin-proc "
       "shaded-process win-pane internal-storage window-pane"},
      {Shape::Rect,
       "notch-rect card notched-rectangle st-rect procs processes stacked-rectangle tag-rect "
       "tagged-rectangle "
       "tag-proc tagged-process bow-rect stored-data bow-tie-rectangle doc document lin-doc lined-document "
       "docs "
       "documents st-doc stacked-document tag-doc tagged-document fork join brace comment brace-l brace-r "
       "braces "
       "text note icon"},
  };
  // A name with a blank in it could match two neighbouring words at once, such as "rect proc", so
  // it is refused before the search.
  if (name.empty() || name.find(' ') != std::string_view::npos) return std::nullopt;
  for (const Names& n : kNames) {
    // A hit may be just part of a longer word, so both its ends are tested and the search goes on
    // after a miss. For "circ" in "circle circ" the hit at 0 is followed by "l" and rejected; the
    // hit at 7 ends the list and matches.
    for (size_t at = n.names.find(name); at != std::string_view::npos; at = n.names.find(name, at + 1)) {
      const size_t end = at + name.size();
      if ((at == 0 || n.names[at - 1] == ' ') && (end == n.names.size() || n.names[end] == ' '))
        return n.shape;
    }
  }
  return std::nullopt;
}

// Fields set in `o` win and its unset fields leave this style as it was, so the order of merges
// decides: the last one to set a field is kept.
void Style::merge(const Style& o) {
  if (o.fill) fill = o.fill;
  if (o.stroke) stroke = o.stroke;
  if (o.color) color = o.color;
  if (o.stroke_width) stroke_width = o.stroke_width;
  if (o.dasharray) dasharray = o.dasharray;
}

namespace {

// A number from 0 to 1000 with an optional "px": "4px" gives 4, "4em" and "-1" give none. The text
// is copied because strtod needs a terminating null. The empty string is tested on its own, as
// strtod would stop at its terminator and look successful, and !(d >= 0) also turns away NaN.
std::optional<double> length_value(std::string_view v) {
  v = trim_blanks(v);
  if (v.size() > 2 && v.substr(v.size() - 2) == "px") v.remove_suffix(2);
  std::string s(v);
  char* end = nullptr;
  double d = std::strtod(s.c_str(), &end);
  if (s.empty() || *end != 0 || !(d >= 0) || d > 1000) return std::nullopt;
  return d;
}

}  // namespace

// Splits the text at commas and each item at its first colon; an item without a colon is skipped.
// The loop condition allows i == size, so empty text or a trailing comma gives one empty item and
// then stops.
Style parse_style(std::string_view text) {
  Style st;
  size_t i = 0;
  while (i <= text.size()) {
    size_t comma = text.find(',', i);
    // Commas inside rgb(...) belong to the value.
    size_t paren = text.find('(', i);
    // In "fill:rgb(1,2,3),stroke:red" the first comma is at 10, after the parenthesis at 8, so the
    // search restarts from the ")" at 14 and finds the separator at 15. Without a closing
    // parenthesis the rest of the text is one item.
    if (paren != std::string_view::npos && comma != std::string_view::npos && paren < comma) {
      size_t close = text.find(')', paren);
      comma = close == std::string_view::npos ? std::string_view::npos : text.find(',', close);
    }
    std::string_view item =
        text.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i);
    size_t colon = item.find(':');
    if (colon != std::string_view::npos) {
      std::string_view key = trim_blanks(item.substr(0, colon)), value = trim_blanks(item.substr(colon + 1));
      if (!value.empty() && value.back() == ';') value.remove_suffix(1);
      if (key == "fill")
        st.fill = parse_color(value);
      else if (key == "stroke")
        st.stroke = parse_color(value);
      else if (key == "color")
        st.color = parse_color(value);
      else if (key == "stroke-width")
        st.stroke_width = length_value(value);
      else if (key == "stroke-dasharray") {
        std::vector<double> dashes;
        std::string cur;
        bool ok = true;
        // Runs one step past the last character so that the final number is stored too: "5 5"
        // gives {5, 5}.
        for (size_t k = 0; k <= value.size(); ++k) {
          if (k == value.size() || value[k] == ' ' || value[k] == ',') {
            if (!cur.empty()) {
              auto d = length_value(cur);
              if (!d)
                ok = false;
              else
                dashes.push_back(*d);
              cur.clear();
            }
          } else {
            cur += value[k];
          }
        }
        // One unreadable number drops the whole pattern instead of shortening it, as do more than
        // 16 numbers.
        if (ok && !dashes.empty() && dashes.size() <= 16) st.dasharray = dashes;
      }
    }
    if (comma == std::string_view::npos) break;
    i = comma + 1;
  }
  return st;
}

// Subgraph ids are not checked for duplicates when they are added, so the first subgraph with the
// id is the one found. Gives -1 when there is none.
int Flowchart::find_cluster(std::string_view id) const {
  for (size_t i = 0; i < clusters.size(); ++i)
    if (clusters[i].id == id) return static_cast<int>(i);
  return -1;
}

// A linear search giving -1 when the id is unknown. The parser itself looks nodes up in index_
// instead.
int Flowchart::find(std::string_view id) const {
  for (size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].id == id) return static_cast<int>(i);
  return -1;
}

namespace {

// What one written link says about its edges. chain() copies it to every pair of the groups on its
// two sides, so "A & B --> C" turns one spec into two edges.
struct LinkSpec {
  std::string id;
  Stroke stroke = Stroke::Normal;
  Head start = Head::None, end = Head::None;
  int length = 1;
  std::optional<Label> label;
};

// How a bracketed node shape begins and ends. Where alt_close is not empty, the closing text
// chooses between two shapes: "[/text/]" is LeanRight and "[/text\]" is Trapezoid.
struct Opener {
  std::string_view open;
  Shape shape;
  std::string_view close;
  Shape alt_shape;
  std::string_view alt_close;
};
// Longest first: "(((" before "((" before "(".
constexpr Opener kOpeners[] = {
    {"(((", Shape::DoubleCircle, ")))", Shape::DoubleCircle, ""},
    {"((", Shape::Circle, "))", Shape::Circle, ""},
    {"([", Shape::Stadium, "])", Shape::Stadium, ""},
    {"(", Shape::Round, ")", Shape::Round, ""},
    {"[[", Shape::Subroutine, "]]", Shape::Subroutine, ""},
    {"[(", Shape::Cylinder, ")]", Shape::Cylinder, ""},
    {"[/", Shape::LeanRight, "/]", Shape::Trapezoid, "\\]"},
    {"[\\", Shape::LeanLeft, "\\]", Shape::InvTrapezoid, "/]"},
    {"[", Shape::Rect, "]", Shape::Rect, ""},
    {"{{", Shape::Hexagon, "}}", Shape::Hexagon, ""},
    {"{", Shape::Rhombus, "}", Shape::Rhombus, ""},
    {">", Shape::Asymmetric, "]", Shape::Asymmetric, ""},
};

// Bytes from 0x80 up count as id bytes, so UTF-8 letters work in ids. A "-" belongs to the id
// unless the next byte could continue a link or is a blank: "a-b" is one id, while "a-->b" and
// "a-.->b" stop after "a". At the end of the line a "-" is not part of the id.
bool is_id_byte(std::string_view s, size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  if (std::isalnum(c) || c == '_' || c >= 0x80) return true;
  if (c == '-') {
    char n = i + 1 < s.size() ? s[i + 1] : ' ';
    return n != '-' && n != '>' && n != '.' && n != ' ' && n != '\t';
  }
  return false;
}

// A parser for a single use: run() moves the chart out at the end. It keeps a view of the source
// and references to the detection result and the budget, so these must outlive it.
class Parser {
 public:
  Parser(std::string_view source, const Detected& d, StepBudget& budget)
      : src_(source), d_(d), budget_(budget) {}

  // Reads the body one logical line at a time. Blank lines and lines starting with "%%" are
  // skipped before the header test, so the header is the first line with content.
  Flowchart run() {
    chart_.title = d_.title;
    size_t pos = d_.body;
    line_no_ = d_.body_line;
    bool header = true;
    while (pos <= src_.size()) {
      size_t end = src_.find('\n', pos);
      if (end == std::string_view::npos) end = src_.size();
      // A Markdown string ("`...`") may run over several lines.
      int extra = 0;
      // The piece is extended by a line until nothing in it is left open, testing it from its
      // start each time. line_ can therefore hold line breaks. Text that is never closed runs to
      // the end of the source, which ends the loop.
      while (end < src_.size() &&
             (open_markdown(src_.substr(pos, end - pos)) || open_metadata(src_.substr(pos, end - pos)))) {
        size_t next = src_.find('\n', end + 1);
        end = next == std::string_view::npos ? src_.size() : next;
        ++extra;
      }
      line_ = src_.substr(pos, end - pos);
      i_ = 0;
      std::string_view t = trim_blanks(line_);
      if (!t.empty() && t.substr(0, 2) != "%%") {
        if (header) {
          parse_header();
          header = false;
        }
        // Runs on the header's line as well, since parse_header() stops at a ";": in "flowchart
        // LR; A --> B" the edge is read here.
        statements();
      }
      budget_.step();
      if (end == src_.size()) break;
      pos = end + 1;
      // The joined lines are added only now, so an error inside a logical line reports the line on
      // which it began.
      line_no_ += 1 + extra;
    }
    if (!open_.empty())
      throw Abort{"syntax error on line " + std::to_string(open_.back().line) + ": subgraph without \"end\""};
    // Needs the finished chart: an edge may name a subgraph that is declared further down, and a
    // node's cluster is set only when a subgraph closes.
    resolve_subgraph_ends();
    return std::move(chart_);
  }

 private:
  // A subgraph whose "end" has not been read. `mentioned` holds node indexes in the order of their
  // use, repeats included, and `line` is kept for the error about a missing "end".
  struct Open {
    int cluster;
    int line;
    std::vector<int> mentioned;
  };

  // Compares the counts of opening and closing marks. A line with A["`one and no closing mark has
  // 1 against 0, so run() adds the next line. The bound k + 1 < size also holds for text of 0 or 1
  // bytes without wrapping.
  static bool open_markdown(std::string_view text) {
    size_t opens = 0, closes = 0;
    for (size_t k = 0; k + 1 < text.size(); ++k) {
      if (text[k] == '"' && text[k + 1] == '`')
        ++opens;
      else if (text[k] == '`' && text[k + 1] == '"')
        ++closes;
    }
    return opens > closes;
  }

  // A "@{" whose "}" is on a later line.
  static bool open_metadata(std::string_view text) {
    size_t at = text.find("@{");
    while (at != std::string_view::npos) {
      char quote = 0;
      size_t k = at + 2;
      // A "}" inside single or double quotes does not close the block, so a quoted label may
      // contain one.
      for (; k < text.size(); ++k) {
        if (quote) {
          if (text[k] == quote) quote = 0;
        } else if (text[k] == '"' || text[k] == '\'') {
          quote = text[k];
        } else if (text[k] == '}') {
          break;
        }
      }
      if (k >= text.size()) return true;
      at = text.find("@{", k);
    }
    return false;
  }

  // "A --> one" where "one" is a subgraph: the edge ends on the subgraph's box,
  // unless the id was written as a node, or an edge joins the subgraph with itself
  // or with one of its own members.
  void resolve_subgraph_ends() {
    // Climbs from the node's own subgraph through the parents. It ends because a parent is pushed
    // before its children and so has a smaller index.
    auto inside = [&](int node, int cluster) {
      for (int c = chart_.nodes[node].cluster; c >= 0; c = chart_.clusters[c].parent)
        if (c == cluster) return true;
      return false;
    };
    for (size_t v = 0; v < chart_.nodes.size(); ++v) {
      FlowNode& n = chart_.nodes[v];
      int c = chart_.find_cluster(n.id);
      // A shape or a class shows that the id was meant as a node, so it stays one even though a
      // subgraph has the same id.
      if (c < 0 || n.shaped || !n.classes.empty()) continue;
      bool ok = true;
      for (auto& e : chart_.edges) {
        if (e.from != static_cast<int>(v) && e.to != static_cast<int>(v)) continue;
        int other = e.from == static_cast<int>(v) ? e.to : e.from;
        // One unsuitable edge keeps the id a node for all its edges. With A a member of "one", the
        // edge "one --> A" would join a box to something inside that same box; the same goes for
        // an edge to itself or to a direct child subgraph already resolved as a box.
        if (other == static_cast<int>(v) || inside(other, c) ||
            (chart_.nodes[other].cluster_ref >= 0 &&
             (chart_.nodes[other].cluster_ref == c ||
              chart_.clusters[chart_.nodes[other].cluster_ref].parent == c)))
          ok = false;
      }
      if (ok) n.cluster_ref = c;
      budget_.step();
    }
  }

  // Marked noreturn because callers rely on it: they test a value, call this on failure and then
  // use the value without an else.
  [[noreturn]] void fail(const std::string& what) {
    throw Abort{"syntax error on line " + std::to_string(line_no_) + ": " + what};
  }
  // Gives a null character past the end, so lookahead such as peek(1) needs no bounds test and
  // compares unequal to every link and bracket character.
  char peek(size_t k = 0) const { return i_ + k < line_.size() ? line_[i_ + k] : '\0'; }
  bool at_end() const { return i_ >= line_.size(); }
  void spaces() {
    while (!at_end() && (line_[i_] == ' ' || line_[i_] == '\t' || line_[i_] == '\r')) ++i_;
  }
  // Moves the cursor over blanks but leaves a ";" in place for statements() to consume.
  bool at_statement_end() {
    spaces();
    return at_end() || peek() == ';';
  }
  // Matches whole words and moves the cursor only on a match, so "endpoint --> A" is not taken for
  // "end", nor "classDef" for "class". A keyword followed by a blank is taken as the keyword, so a
  // node with such a name cannot start a statement this way.
  bool keyword(std::string_view w) {
    if (line_.substr(i_, w.size()) != w) return false;
    char n = i_ + w.size() < line_.size() ? line_[i_ + w.size()] : '\0';
    if (n != '\0' && n != ' ' && n != '\t' && n != ';' && n != '\r') return false;
    i_ += w.size();
    return true;
  }
  // Stops at the first ";" whether or not it is inside quotes, and leaves it unread. The result is
  // a view into the source.
  std::string_view rest_of_statement() {
    size_t start = i_;
    while (!at_end() && peek() != ';') ++i_;
    return trim_blanks(line_.substr(start, i_ - start));
  }

  static std::optional<Direction> direction_of(std::string_view w) {
    if (w == "TB" || w == "TD") return Direction::TB;
    if (w == "BT") return Direction::BT;
    if (w == "LR") return Direction::LR;
    if (w == "RL") return Direction::RL;
    return std::nullopt;
  }

  // The direction may be left out, which keeps the default TB, but a word that is not a direction
  // is an error. Directions are matched in upper case.
  void parse_header() {
    spaces();
    keyword(d_.keyword);
    spaces();
    size_t start = i_;
    while (!at_end() && std::isalpha(static_cast<unsigned char>(peek()))) ++i_;
    std::string_view w = line_.substr(start, i_ - start);
    if (!w.empty()) {
      auto dir = direction_of(w);
      if (!dir) fail("unknown direction \"" + std::string(w) + "\"");
      chart_.direction = *dir;
    }
    if (!at_statement_end()) fail("unexpected text after the diagram type");
  }

  // Each statement must end at a ";" or at the end of the line, so leftover text is reported
  // instead of being skipped. A "%%" at the start of a statement drops the rest of the line.
  void statements() {
    while (true) {
      spaces();
      while (peek() == ';') {
        ++i_;
        spaces();
      }
      if (at_end()) return;
      if (line_.substr(i_, 2) == "%%") return;
      statement();
      if (!at_statement_end()) fail("unexpected \"" + std::string(line_.substr(i_, 12)) + "\"");
    }
  }

  // Keywords are tried first, and what matches none of them is read as nodes and links. Each
  // branch leaves the cursor where its statement ends, for the check in statements().
  void statement() {
    if (keyword("subgraph")) return subgraph();
    if (keyword("end")) {
      if (open_.empty()) fail("\"end\" without a subgraph");
      close_subgraph();
      return;
    }
    if (keyword("direction")) {
      spaces();
      auto dir = direction_of(rest_of_statement());
      if (!dir) fail("unknown direction");
      // Inside a subgraph the direction applies to the innermost open one, outside to the whole
      // chart.
      if (open_.empty())
        chart_.direction = *dir;
      else
        chart_.clusters[open_.back().cluster].direction = *dir;
      return;
    }
    if (keyword("classDef")) {
      spaces();
      size_t start = i_;
      while (!at_end() && peek() != ' ' && peek() != '\t') ++i_;
      std::string names(line_.substr(start, i_ - start));
      spaces();
      Style st = parse_style(rest_of_statement());
      size_t k = 0;
      // The names are a comma list without blanks: "classDef a,b fill:#f9f" sets both. A class
      // defined again is merged, so properties it does not repeat are kept.
      while (k <= names.size()) {
        size_t c = names.find(',', k);
        std::string name = names.substr(k, c == std::string::npos ? std::string::npos : c - k);
        if (!name.empty()) chart_.class_defs[name].merge(st);
        if (c == std::string::npos) break;
        k = c + 1;
      }
      if (names.empty()) fail("classDef without a name");
      return;
    }
    if (keyword("class")) {
      spaces();
      size_t start = i_;
      while (!at_end() && peek() != ' ' && peek() != '\t') ++i_;
      std::string ids(line_.substr(start, i_ - start));
      spaces();
      std::string cls(rest_of_statement());
      if (ids.empty() || cls.empty()) fail("class needs node ids and a class name");
      size_t k = 0;
      while (k <= ids.size()) {
        size_t c = ids.find(',', k);
        std::string id = ids.substr(k, c == std::string::npos ? std::string::npos : c - k);
        // In the branch below, `c` is a subgraph index and hides the comma position only within
        // this if; the tests after it see the comma again. An id means the subgraph only while no
        // node has it.
        if (id.empty()) {
        } else if (int c = chart_.find_cluster(id); c >= 0 && !index_.count(id)) {
          chart_.clusters[c].classes.push_back(cls);
        } else {
          // node() creates an unknown id, so a class may come before the node's first use. It does
          // not count as a mention, so the node does not join the open subgraph through this line.
          chart_.nodes[node(id)].classes.push_back(cls);
        }
        if (c == std::string::npos) break;
        k = c + 1;
      }
      return;
    }
    if (keyword("style")) {
      spaces();
      size_t start = i_;
      while (!at_end() && peek() != ' ' && peek() != '\t') ++i_;
      std::string id(line_.substr(start, i_ - start));
      if (id.empty()) fail("style needs a node id");
      spaces();
      Style st = parse_style(rest_of_statement());
      // The same choice as for "class": a subgraph already opened under this id gets the style
      // unless a node has the id, and an unknown id becomes a new node.
      if (int c = chart_.find_cluster(id); c >= 0 && !index_.count(id))
        chart_.clusters[c].style.merge(st);
      else
        chart_.nodes[node(id)].style.merge(st);
      return;
    }
    if (keyword("linkStyle")) {
      spaces();
      size_t start = i_;
      while (!at_end() && peek() != ' ' && peek() != '\t') ++i_;
      std::string which(line_.substr(start, i_ - start));
      spaces();
      Style st = parse_style(rest_of_statement());
      // The style is merged into the edges read so far and remembered for later ones. On existing
      // edges it overrides what an earlier numbered linkStyle set for the same property.
      if (which == "default") {
        default_link_style_.merge(st);
        has_default_link_style_ = true;
        for (auto& e : chart_.edges) e.style.merge(st);
        return;
      }
      size_t k = 0;
      while (k <= which.size()) {
        size_t c = which.find(',', k);
        std::string n = which.substr(k, c == std::string::npos ? std::string::npos : c - k);
        char* end = nullptr;
        // Edges are numbered from 0 in the order chain() adds them, and must already exist. A
        // negative number wraps to a very large one and so fails the range test below.
        unsigned long index = std::strtoul(n.c_str(), &end, 10);
        if (n.empty() || *end != 0) fail("linkStyle needs edge numbers");
        if (index >= chart_.edges.size()) fail("linkStyle " + n + " names no edge");
        chart_.edges[index].style.merge(st);
        if (c == std::string::npos) break;
        k = c + 1;
      }
      return;
    }
    // Interaction never reaches the picture: no link, no script.
    if (keyword("click")) {
      // Drops the whole rest of the line, including statements after a ";".
      i_ = line_.size();
      return;
    }
    // "e1@{ animate: true }" names an edge: its animation and curve do not change a still picture.
    {
      size_t start = i_;
      while (!at_end() && is_id_byte(line_, i_)) ++i_;
      const std::string id(line_.substr(start, i_ - start));
      // Only an id already given to an edge is handled here; otherwise the cursor goes back and
      // "A@{ ... }" is read as a node. The items are discarded, but they must still be well
      // formed.
      if (!id.empty() && line_.substr(i_, 2) == "@{" && edge_ids_.count(id)) {
        i_ += 2;
        (void)metadata();
        return;
      }
      i_ = start;
    }
    chain();
  }

  // Accepts three forms: a quoted title, "one [First part]" with id and title, and bare text. A
  // bare single word is both id and title; bare text with a blank is a title with a generated id.
  void subgraph() {
    spaces();
    FlowCluster c;
    c.parent = open_.empty() ? -1 : open_.back().cluster;
    std::string_view rest = rest_of_statement();
    size_t bracket = rest.find('[');
    if (!rest.empty() && rest.front() == '"') {
      c.title = quoted_label(rest);
      // The number is the index this subgraph is about to take, so the first one in the chart gets
      // "subGraph0".
      c.id = "subGraph" + std::to_string(chart_.clusters.size());
    } else if (bracket != std::string_view::npos && rest.back() == ']') {
      c.id = std::string(trim_blanks(rest.substr(0, bracket)));
      // The length leaves out the id, the "[" and the final "]": for "one[Two]" the size is 8 and
      // the bracket is at 3, giving 3 characters.
      std::string_view inner = trim_blanks(rest.substr(bracket + 1, rest.size() - bracket - 2));
      c.title = !inner.empty() && inner.front() == '"' ? quoted_label(inner) : plain_label(inner);
    } else {
      c.title = plain_label(rest);
      c.id = rest.find(' ') == std::string_view::npos ? std::string(rest)
                                                      : "subGraph" + std::to_string(chart_.clusters.size());
    }
    // Reached by "subgraph" with nothing after it and by "subgraph [Title]", where no id stands
    // before the bracket.
    if (c.id.empty()) c.id = "subGraph" + std::to_string(chart_.clusters.size());
    if (chart_.clusters.size() >= kMaxSubgraphs)
      throw Abort{"the diagram has more than the budget of 2,000 subgraphs"};
    chart_.clusters.push_back(std::move(c));
    open_.push_back({static_cast<int>(chart_.clusters.size() - 1), line_no_, {}});
  }

  // A node belongs to the innermost subgraph that mentions it first to close.
  void close_subgraph() {
    Open o = std::move(open_.back());
    open_.pop_back();
    // Subgraphs close from the inside out, so the test for -1 gives a node to the innermost one
    // and keeps outer or later ones from taking it. A node first used at top level still joins a
    // subgraph that mentions it afterwards.
    for (int n : o.mentioned) {
      if (chart_.nodes[n].cluster == -1) chart_.nodes[n].cluster = o.cluster;
    }
    if (!open_.empty()) {
      auto& m = open_.back().mentioned;
      m.insert(m.end(), o.mentioned.begin(), o.mentioned.end());
    }
  }

  // Counts code points of the plain text instead of bytes, so the limit is the same for non-ASCII
  // labels.
  Label checked(Label l) {
    size_t chars = count_code_points(l.plain());
    if (chars > kMaxLabelChars)
      throw Abort{"a label is longer than the budget of 1,000 characters (line " + std::to_string(line_no_) +
                  ")"};
    return l;
  }
  Label plain_label(std::string_view t) { return checked(parse_label(trim_blanks(t), false)); }
  // `text` starts with a double quote; "`...`" inside it is a Markdown string.
  Label quoted_label(std::string_view text) {
    size_t close = text.find('"', 1);
    if (close == std::string_view::npos) fail("unterminated string");
    std::string_view inner = text.substr(1, close - 1);
    // The size test keeps a single backtick from being taken for both the opening and the closing
    // mark.
    if (inner.size() >= 2 && inner.front() == '`' && inner.back() == '`')
      return checked(parse_label(inner.substr(1, inner.size() - 2), true));
    return checked(parse_label(inner, false));
  }

  // Finds or creates the node. It returns an index and not a reference, because adding nodes can
  // move the vector's storage; indexes stay valid as nodes are never removed. A new node is
  // labelled with its own id until a shape or label replaces it.
  int node(const std::string& id) {
    auto it = index_.find(id);
    if (it != index_.end()) return it->second;
    if (chart_.nodes.size() >= kMaxNodes) throw Abort{"the diagram has more than the budget of 2,000 nodes"};
    FlowNode n;
    n.id = id;
    n.label = parse_label(id, false);
    chart_.nodes.push_back(std::move(n));
    int k = static_cast<int>(chart_.nodes.size() - 1);
    index_.emplace(id, k);
    return k;
  }

  void mention(int n) {
    if (!open_.empty()) open_.back().mentioned.push_back(n);
  }

  // Reads an id, then either "@{ ... }" or an optional bracketed shape and ":::" class. A bare id
  // leaves an earlier label and shape alone, so "A[Start]" followed by "A --> B" keeps "Start".
  int vertex() {
    size_t start = i_;
    while (!at_end() && is_id_byte(line_, i_)) ++i_;
    if (i_ == start) {
      if (at_end()) fail("expected a node");
      fail("expected a node, found \"" + std::string(line_.substr(i_, 12)) + "\"");
    }
    int n = node(std::string(line_.substr(start, i_ - start)));
    budget_.step();
    // A class after "@{ … }" is not Mermaid's: "A@{ … }:::k" stays an error.
    const bool data = line_.substr(i_, 2) == "@{";
    if (data) {
      i_ += 2;
      shape_data(n, metadata());
    } else {
      for (auto& op : kOpeners) {
        if (line_.substr(i_, op.open.size()) != op.open) continue;
        i_ += op.open.size();
        Shape shape = op.shape;
        Label label;
        size_t body = i_;
        // A quoted label may contain closing brackets. The shape's closing text must follow the
        // quote directly, without a blank.
        if (peek() == '"') {
          size_t close = line_.find('"', i_ + 1);
          if (close == std::string_view::npos) fail("unterminated string");
          label = quoted_label(line_.substr(i_, close - i_ + 1));
          i_ = close + 1;
          if (line_.substr(i_, op.close.size()) == op.close) {
            i_ += op.close.size();
          } else if (!op.alt_close.empty() && line_.substr(i_, op.alt_close.size()) == op.alt_close) {
            i_ += op.alt_close.size();
            shape = op.alt_shape;
          } else {
            fail("expected \"" + std::string(op.close) + "\" after the label");
          }
        } else {
          size_t close = line_.find(op.close, body);
          size_t alt = op.alt_close.empty() ? std::string_view::npos : line_.find(op.alt_close, body);
          // The nearer of the two closers decides: in "[/text\]" only the alternative is found,
          // which makes the shape a Trapezoid.
          if (alt != std::string_view::npos && (close == std::string_view::npos || alt < close)) {
            close = alt;
            shape = op.alt_shape;
          }
          if (close == std::string_view::npos) fail("unclosed node shape \"" + std::string(op.open) + "\"");
          std::string_view text = line_.substr(body, close - body);
          // Also reached when a blank stands between the bracket and the quote, since the test for
          // a quoted label looks at the first character only.
          if (text.find('"') != std::string_view::npos) fail("a label with quotes must be quoted as a whole");
          label = plain_label(text);
          // The shape tells which closer was found, because an opener with an alternative closer
          // has a different shape for it.
          i_ = close + (shape == op.shape ? op.close.size() : op.alt_close.size());
        }
        chart_.nodes[n].shape = shape;
        // resolve_subgraph_ends() reads this flag to keep the id a node.
        chart_.nodes[n].shaped = true;
        chart_.nodes[n].label = std::move(label);
        break;
      }
    }
    if (!data && line_.substr(i_, 3) == ":::") {
      i_ += 3;
      size_t cs = i_;
      while (!at_end() &&
             (std::isalnum(static_cast<unsigned char>(peek())) || peek() == '_' || peek() == '-'))
        ++i_;
      if (i_ == cs) fail("expected a class name after \":::\"");
      chart_.nodes[n].classes.emplace_back(line_.substr(cs, i_ - cs));
    }
    mention(n);
    return n;
  }

  // The body of "@{ … }" after its "@{", up to and past the "}": "key: value" items apart by
  // commas or line breaks, values bare or quoted.
  std::vector<std::pair<std::string, std::string>> metadata() {
    // Line breaks can be met here because run() has joined the lines up to the closing brace. An
    // item without ":" gets an empty value, and one without a key is dropped.
    std::vector<std::pair<std::string, std::string>> items;
    while (true) {
      while (!at_end() &&
             (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n' || peek() == ','))
        ++i_;
      if (at_end()) fail("\"@{\" without \"}\"");
      if (peek() == '}') {
        ++i_;
        return items;
      }
      size_t key_start = i_;
      while (!at_end() && peek() != ':' && peek() != ',' && peek() != '}' && peek() != '\n') ++i_;
      std::string key(trim_blanks(line_.substr(key_start, i_ - key_start)));
      std::string value;
      if (peek() == ':') {
        ++i_;
        while (!at_end() && (peek() == ' ' || peek() == '\t')) ++i_;
        if (peek() == '"' || peek() == '\'') {
          const char q = peek();
          // There are no escapes: the value ends at the next quote of the same kind, and commas,
          // braces and the other kind of quote are part of it.
          size_t close = line_.find(q, i_ + 1);
          if (close == std::string_view::npos) fail("unterminated string");
          value = std::string(line_.substr(i_ + 1, close - i_ - 1));
          i_ = close + 1;
        } else {
          size_t v = i_;
          while (!at_end() && peek() != ',' && peek() != '}' && peek() != '\n') ++i_;
          value = std::string(trim_blanks(line_.substr(v, i_ - v)));
        }
      }
      if (items.size() >= 64) fail("too many items in \"@{\"");
      if (!key.empty()) items.emplace_back(std::move(key), std::move(value));
      budget_.step();
    }
  }

  // A node's "@{ shape: …, label: … }"; other keys (icons, images, sizes) draw nothing here.
  void shape_data(int n, const std::vector<std::pair<std::string, std::string>>& items) {
    // The reference stays valid since nothing in this loop adds a node. Items are applied in
    // order, so a repeated key takes its last value.
    FlowNode& node = chart_.nodes[n];
    for (const auto& [key, value] : items) {
      if (key == "shape") {
        std::optional<Shape> shape = shape_of_name(value);
        if (!shape) fail("no such shape \"" + value.substr(0, 40) + "\"");
        node.shape = *shape;
        node.shaped = true;
      } else if (key == "label") {
        std::string_view text = trim_blanks(value);
        node.label = text.size() >= 2 && text.front() == '`' && text.back() == '`'
                         ? checked(parse_label(text.substr(1, text.size() - 2), true))
                         : plain_label(text);
        node.shaped = true;
      }
    }
  }

  // "e1@" before a link names the edge it starts.
  std::string edge_id() {
    // Looks ahead with `k` and moves the cursor only when the "@" is followed by a character that
    // can start a link. "e1@-->" gives "e1" and leaves the cursor at "-->"; for a link without an
    // id the result is empty and nothing moves.
    size_t k = i_;
    while (k < line_.size() && line_[k] != ' ' && line_[k] != '\t' && line_[k] != '"' && line_[k] != '@') ++k;
    if (k == i_ || k + 1 >= line_.size() || line_[k] != '@') return {};
    const char next = line_[k + 1];
    if (next != '-' && next != '=' && next != '~' && next != '<' && next != 'o' && next != 'x') return {};
    std::string id(line_.substr(i_, k - i_));
    i_ = k + 1;
    return id;
  }

  // Reads "A & B & C" as a list with at least one node. If no "&" follows, the cursor returns to
  // just after the last node.
  std::vector<int> group() {
    std::vector<int> g{vertex()};
    while (true) {
      size_t save = i_;
      spaces();
      if (peek() != '&') {
        i_ = save;
        return g;
      }
      ++i_;
      spaces();
      g.push_back(vertex());
    }
  }

  static Head head_of(char c) {
    if (c == '>' || c == '<') return Head::Arrow;
    if (c == 'o') return Head::Circle;
    if (c == 'x') return Head::Cross;
    return Head::None;
  }

  // The end of a link after its label: "-->", "---", "--x", "==>", ".->", ...
  bool link_end(Stroke stroke, LinkSpec& spec) {
    // On false neither the cursor nor the spec has changed, so the caller can read the same text
    // in another way.
    char c = stroke == Stroke::Thick ? '=' : '-';
    if (stroke == Stroke::Dotted) {
      // The cursor is on the first dot here, past any leading dash: ".->" gives length 1 and
      // "..->" gives 2.
      size_t dots = 0;
      while (peek(dots) == '.') ++dots;
      if (dots == 0 || peek(dots) != '-') return false;
      i_ += dots + 1;
      spec.length = static_cast<int>(dots);
      spec.end = head_of(peek());
      if (spec.end != Head::None) ++i_;
      return true;
    }
    size_t n = 0;
    while (peek(n) == c) ++n;
    if (n < 2) return false;
    // For "-->" n is 2, giving an arrow of length 1; "--->" gives 2. An "o" or "x" directly after
    // the run is read as a head, so "A---oB" ends in a circle at node B; a blank before "oB" keeps
    // it an id.
    Head h = head_of(peek(n));
    if (h != Head::None && peek(n) != '<') {
      spec.end = h;
      spec.length = static_cast<int>(n) - 1;
      i_ += n + 1;
      return true;
    }
    // Without a head three characters are needed, as two of them open a label. "---" has length 1
    // and "----" length 2.
    if (n < 3) return false;
    spec.end = Head::None;
    spec.length = static_cast<int>(n) - 2;
    i_ += n;
    return true;
  }

  // Returns none, with the cursor restored, when the text does not begin like a link, and fails
  // when it begins like one but is malformed.
  std::optional<LinkSpec> link() {
    LinkSpec spec;
    size_t start = i_;
    char c0 = peek();
    if ((c0 == '<' || c0 == 'x' || c0 == 'o') && (peek(1) == '-' || peek(1) == '=')) {
      spec.start = head_of(c0);
      ++i_;
    }
    char c = peek();
    if (c == '~' && spec.start == Head::None) {
      // "~~~": an edge that is laid out and never drawn; each further "~" lengthens it.
      size_t n = 0;
      while (peek(n) == '~') ++n;
      if (n < 3) fail("malformed link");
      i_ += n;
      spec.stroke = Stroke::Invisible;
      spec.length = static_cast<int>(n) - 2;
      // Marks the link as fully read: with a null character the counting and the branches for
      // dashes and equals signs below do nothing.
      c = '\0';
    } else if (c != '-' && c != '=') {
      i_ = start;
      return std::nullopt;
    }
    size_t n = 0;
    while (c && peek(n) == c) ++n;
    if (!c) {
    } else if (c == '-' && n == 1 && peek(1) == '.') {
      spec.stroke = Stroke::Dotted;
      size_t dots = 1;
      while (peek(dots) == '.') ++dots;
      // A dash after the dots means a complete link such as "-.->". Skipping the first dash puts
      // link_end() on the dots, where it must succeed because both its conditions have just been
      // tested.
      if (peek(dots) == '-') {
        ++i_;
        link_end(Stroke::Dotted, spec);
      } else {
        // "-. label .->"
        i_ += dots;
        labelled(Stroke::Dotted, spec);
      }
    } else {
      spec.stroke = c == '=' ? Stroke::Thick : Stroke::Normal;
      // link_end() refuses runs of one or two characters here. Two without a head open a label, as
      // in "-- text -->"; a single one is malformed.
      if (!link_end(spec.stroke, spec)) {
        if (n != 2) fail("malformed link");
        i_ += 2;
        labelled(spec.stroke, spec);
      }
    }
    if (chart_.edges.size() >= kMaxEdges) throw Abort{"the diagram has more than the budget of 4,000 edges"};
    spaces();
    if (peek() == '|') {
      size_t from = i_ + 1;
      while (from < line_.size() && line_[from] == ' ') ++from;
      // A quoted label may contain "|", so the search for the closing bar starts from its closing
      // quote.
      if (from < line_.size() && line_[from] == '"') {
        size_t q = line_.find('"', from + 1);
        if (q != std::string_view::npos) from = q;
      }
      size_t close = line_.find('|', from);
      if (close == std::string_view::npos) fail("unterminated edge label");
      std::string_view text = trim_blanks(line_.substr(i_ + 1, close - i_ - 1));
      // Replaces a label already read from inside the link, if there was one.
      spec.label = !text.empty() && text.front() == '"' ? quoted_label(text) : plain_label(text);
      i_ = close + 1;
      spaces();
    }
    return spec;
  }

  // "A -- text --> B": the text runs up to the link's end.
  void labelled(Stroke stroke, LinkSpec& spec) {
    // Tries each position as the link's end. The length and end head come from that closing part,
    // so "-- text --->" has length 2.
    size_t text_start = i_;
    while (!at_end()) {
      // Quoted text is stepped over whole, so an arrow inside the quotes does not end the label.
      if (peek() == '"') {
        size_t close = line_.find('"', i_ + 1);
        if (close == std::string_view::npos) fail("unterminated string");
        i_ = close + 1;
        continue;
      }
      // link_end() moves the cursor past the link, so the end of the text is remembered first.
      size_t here = i_;
      bool end_here = false;
      if (stroke == Stroke::Dotted)
        end_here = peek() == '.';
      else
        end_here = peek() == (stroke == Stroke::Thick ? '=' : '-') && peek(1) == peek();
      // A candidate can still be plain text: the "." in "v1.2" is tested in a dotted link but has
      // no dash after it, and scanning goes on one character later. Single hyphens in the text are
      // not candidates for a normal link.
      if (end_here && link_end(stroke, spec)) {
        std::string_view text = trim_blanks(line_.substr(text_start, here - text_start));
        spec.label = !text.empty() && text.front() == '"' ? quoted_label(text) : plain_label(text);
        return;
      }
      i_ = here + 1;
    }
    fail("link label without the link's end");
  }

  // Reads a group of nodes and then link and group pairs. A group without a link is a valid
  // statement that just declares its nodes.
  void chain() {
    std::vector<int> left = group();
    while (true) {
      spaces();
      if (at_end() || peek() == ';') return;
      const size_t before_id = i_;
      std::string id = edge_id();
      auto spec = link();
      // edge_id() may have consumed an id, so going back lets the message show the text from that
      // id on.
      if (!spec) i_ = before_id;
      if (!spec) fail("expected a link, found \"" + std::string(line_.substr(i_, 12)) + "\"");
      spaces();
      std::vector<int> right = group();
      // The id goes to one edge: from the last of the left group to the first of the right.
      if (!id.empty() && edge_ids_.count(id)) id.clear();
      // The left group is the outer loop, which fixes the numbers linkStyle uses: "A & B --> C &
      // D" as the first statement gives 0 for A to C, 1 for A to D, 2 for B to C and 3 for B to D.
      for (int a : left) {
        for (int b : right) {
          // Tested for each pair, since two long groups can pass the limit within a single link.
          if (chart_.edges.size() >= kMaxEdges)
            throw Abort{"the diagram has more than the budget of 4,000 edges"};
          FlowEdge e;
          e.from = a;
          e.to = b;
          e.stroke = spec->stroke;
          e.start = spec->start;
          e.end = spec->end;
          e.length = spec->length;
          if (!id.empty() && a == left.back() && b == right.front()) {
            e.id = id;
            edge_ids_.insert(id);
          }
          if (spec->label) e.label = *spec->label;
          // The default goes in first, so a numbered linkStyle read later is merged over it.
          if (has_default_link_style_) e.style = default_link_style_;
          chart_.edges.push_back(std::move(e));
          budget_.step();
        }
      }
      // In "A --> B --> C" the group just read becomes the source of the next link, so B is not
      // parsed twice.
      left = std::move(right);
    }
  }

  std::string_view src_;
  const Detected& d_;
  StepBudget& budget_;
  Flowchart chart_;
  // Maps a node id to its position in chart_.nodes. "class" and "style" also use it to tell
  // whether an id is already a node.
  std::unordered_map<std::string, int> index_;
  std::unordered_set<std::string> edge_ids_;
  // The subgraphs being read, the innermost at the back.
  std::vector<Open> open_;
  Style default_link_style_;
  bool has_default_link_style_ = false;
  // The current logical line, which may span several source lines; i_ is the cursor into it and
  // starts at 0 for each line.
  std::string_view line_;
  size_t i_ = 0;
  // The source line on which line_ begins, used in error messages.
  int line_no_ = 1;
};

}  // namespace

// `detected` must describe this same source, because parsing starts at the body offset and line
// number it gives.
Flowchart parse_flowchart(std::string_view source, const Detected& detected, StepBudget& budget) {
  return Parser(source, detected, budget).run();
}

}  // namespace kova::mermaid
