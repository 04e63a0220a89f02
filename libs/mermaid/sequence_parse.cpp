// Sequence diagram statements, one a line: declarations, messages, notes,
// activations, blocks, autonumber and title. Keywords ignore letter case.
#include <cctype>
#include <cstdlib>
#include <unordered_map>

#include "mermaid/sequence.h"
#include "mermaid/label_text.h"

namespace kova::mermaid {

// The name goes into the message's layout record.
const char* line_style_name(LineStyle s) {
  return s == LineStyle::Solid ? "solid" : "dotted";
}

const char* arrow_head_name(ArrowHead h) {
  switch (h) {
    case ArrowHead::Open:
      return "open";
    case ArrowHead::Arrow:
      return "arrow";
    case ArrowHead::Cross:
      return "cross";
    case ArrowHead::Async:
      return "async";
  }
  return "";
}

// These words serve three uses: the text in a frame's tab, the name in the block's layout record,
// and the parser's error messages.
const char* block_kind_name(BlockKind k) {
  switch (k) {
    case BlockKind::Loop:
      return "loop";
    case BlockKind::Alt:
      return "alt";
    case BlockKind::Opt:
      return "opt";
    case BlockKind::Par:
      return "par";
    case BlockKind::Critical:
      return "critical";
    case BlockKind::Break:
      return "break";
    case BlockKind::Rect:
      return "rect";
  }
  return "";
}

namespace sequence_parse {

// One arrow spelling and what it means; `text` is matched against the line as written, so the "x"
// is case-sensitive.
struct Arrow {
  std::string_view text;
  LineStyle style;
  ArrowHead head;
};
// Longest first, so "-->>" is not read as "-->" followed by ">".
constexpr Arrow kArrows[] = {
    {"-->>", LineStyle::Dotted, ArrowHead::Arrow}, {"->>", LineStyle::Solid, ArrowHead::Arrow},
    {"-->", LineStyle::Dotted, ArrowHead::Open},   {"--x", LineStyle::Dotted, ArrowHead::Cross},
    {"--)", LineStyle::Dotted, ArrowHead::Async},  {"->", LineStyle::Solid, ArrowHead::Open},
    {"-x", LineStyle::Solid, ArrowHead::Cross},    {"-)", LineStyle::Solid, ArrowHead::Async},
};

struct BlockWord {
  std::string_view word;
  BlockKind kind;
};
// Compared with the lowercased first word as a whole, so "looping" opens no block.
constexpr BlockWord kBlocks[] = {{"loop", BlockKind::Loop},         {"alt", BlockKind::Alt},
                                 {"opt", BlockKind::Opt},           {"par", BlockKind::Par},
                                 {"critical", BlockKind::Critical}, {"break", BlockKind::Break},
                                 {"rect", BlockKind::Rect}};

// One pass over the source, a line at a time. Participants and events are appended in the order
// they are met, and the counts kept on the way (open blocks, active bars) let the layout pop its
// stacks without checking them.
class Parser {
 public:
  // Starts at the body that detection found, with that line's number, so errors count from the top
  // of the source. The title from `d` holds until a title statement replaces it.
  Parser(std::string_view source, const Detected& d, StepBudget& budget)
      : src_(source), pos_(d.body), line_no_(d.body_line), budget_(budget) {
    diagram_.title = d.title;
  }

  SequenceDiagram run() {
    bool header = true;
    while (pos_ <= src_.size()) {
      size_t end = src_.find('\n', pos_);
      if (end == std::string_view::npos) end = src_.size();
      std::string_view line = trim_blanks(src_.substr(pos_, end - pos_));
      budget_.step();
      if (!line.empty() && line.substr(0, 2) != "%%") {
        // The first line that is neither blank nor a "%%" comment is cut by the keyword's length
        // without comparing it, so `body` must lead to the header line.
        if (header) {
          header = false;
          if (!trim_blanks(line.substr(std::string_view("sequenceDiagram").size())).empty())
            fail("unexpected text after \"sequenceDiagram\"");
        } else {
          statement(line);
        }
      }
      if (end == src_.size()) break;
      pos_ = end + 1;
      ++line_no_;
    }
    // Reports the innermost open block and the line it began on, since the end of the source would
    // tell the reader little.
    if (!open_.empty())
      throw Abort{"syntax error on line " + std::to_string(open_.back().line) + ": the \"" +
                  block_kind_name(open_.back().kind) + "\" block is never closed with \"end\""};
    // Moves the result out, so a Parser runs once.
    return std::move(diagram_);
  }

 private:
  struct Open {
    BlockKind kind;
    int line;
  };

  // Being noreturn matters to callers such as note(), which leaves `skip` unset on the branch that
  // fails.
  [[noreturn]] void fail(const std::string& what) {
    throw Abort{"syntax error on line " + std::to_string(line_no_) + ": " + what};
  }

  // The limit is tested on the trimmed source text, before parsing, and counts code points: an
  // accented letter of two bytes counts once.
  Label label(std::string_view text) {
    text = trim_blanks(text);
    if (count_code_points(text) > kMaxLabelChars)
      throw Abort{"a label is longer than the budget of 1,000 characters (line " + std::to_string(line_no_) +
                  ")"};
    return parse_label(text, false);
  }

  // Finds or creates the participant and returns its index, which stays valid because none is ever
  // removed. Columns therefore follow the order of first mention, declared or not.
  int participant(std::string_view name, bool declare, bool actor, std::string_view alias) {
    name = trim_blanks(name);
    if (name.empty()) fail("a participant needs a name");
    // These characters separate the parts of a message or a note. A hyphen is allowed, so "a-b" is
    // a name.
    for (char c : name)
      if (c == ':' || c == ',' || c == ';' || c == '<' || c == '>' || c == '+') fail("bad participant name");
    std::string id(name);
    auto it = index_.find(id);
    int at;
    if (it == index_.end()) {
      if (diagram_.participants.size() >= kMaxParticipants)
        throw Abort{"the diagram has more than the budget of 1,000 participants"};
      at = static_cast<int>(diagram_.participants.size());
      index_.emplace(id, at);
      // Until an alias is declared, the name doubles as the label.
      diagram_.participants.push_back({id, label(id), false});
    } else {
      at = it->second;
    }
    // A declaration after first use changes the figure and perhaps the label but not the column.
    // Without an alias the label already there stays.
    if (declare) {
      Participant& p = diagram_.participants[at];
      p.actor = actor;
      if (!alias.empty()) p.label = label(alias);
    }
    return at;
  }

  void declaration(std::string_view rest, bool actor) {
    std::string_view name = rest, alias;
    // "A as Alice": the alias is the label.
    for (size_t i = 0; i + 4 <= rest.size(); ++i) {
      // In "A as Alice" the blank at index 1 is followed by "as" and another blank, which gives
      // the name "A" and the alias "Alice". The first such match wins, so a later "as" belongs to
      // the alias.
      if ((rest[i] == ' ' || rest[i] == '\t') && lower(rest.substr(i + 1, 2)) == "as" &&
          (i + 3 == rest.size() || rest[i + 3] == ' ' || rest[i + 3] == '\t')) {
        name = rest.substr(0, i);
        alias = trim_blanks(rest.substr(i + 3));
        if (alias.empty()) fail("\"as\" needs a label");
        break;
      }
    }
    participant(name, true, actor, alias);
  }

  void push(SeqEvent e) {
    e.line = line_no_;
    diagram_.events.push_back(std::move(e));
  }

  // Tries the keywords first and reads what is left as a message. Only the copy in `word` is
  // lowercased; names and texts are taken from the original line.
  void statement(std::string_view line) {
    auto [word0, rest] = first_word(line);
    std::string word = lower(word0);
    // "title: x" and "title x".
    if (word.rfind("title", 0) == 0 && (word == "title" || word[5] == ':')) {
      // Cuts the five letters of the keyword from the original line, so "Title: Login Flow" yields
      // "Login Flow" with its case kept.
      std::string_view t = trim_blanks(line.substr(5));
      if (!t.empty() && t.front() == ':') t = trim_blanks(t.substr(1));
      diagram_.title = std::string(t);
      if (count_code_points(t) > kMaxLabelChars) throw Abort{"a label is longer than the budget of 1,000 characters"};
      return;
    }
    if (word == "participant" || word == "actor") return declaration(rest, word == "actor");
    // Treated as a plain declaration: no event is stored, so the head stands at the top like the
    // others.
    if (word == "create") {
      auto [kind, name] = first_word(rest);
      std::string k = lower(kind);
      if (k != "participant" && k != "actor") fail("\"create\" needs \"participant\" or \"actor\"");
      return declaration(name, k == "actor");
    }
    // Registers the name but stores no event, so the lifeline still runs to the bottom.
    if (word == "destroy") {
      participant(rest, false, false, {});
      return;
    }
    if (word == "activate" || word == "deactivate") {
      SeqEvent e;
      e.type = word == "activate" ? SeqEvent::Type::Activate : SeqEvent::Type::Deactivate;
      e.a = participant(rest, false, false, {});
      // Checked before the event is stored, because the layout closes a bar without testing that
      // one is open.
      activity(e.a, e.type == SeqEvent::Type::Activate ? 1 : -1);
      return push(std::move(e));
    }
    if (word == "autonumber") {
      // "autonumber 10 5" numbers messages 10, 15, 20. Turning it off keeps the counters, and a
      // bare "autonumber" later resumes from them.
      numbering_ = true;
      auto [a, more] = first_word(rest);
      if (lower(a) == "off") {
        numbering_ = false;
        return;
      }
      if (!a.empty()) next_number_ = whole_number(a);
      if (!more.empty()) step_number_ = whole_number(more);
      return;
    }
    if (word == "note") return note(rest);
    for (auto& b : kBlocks) {
      if (word != b.word) continue;
      // Tested before the push: 32 open blocks pass, and the next one throws.
      if (open_.size() >= kMaxBlockDepth) throw Abort{"blocks nest deeper than the budget of 32 (line " + std::to_string(line_no_) + ")"};
      SeqEvent e;
      e.type = SeqEvent::Type::BlockStart;
      e.block = b.kind;
      if (b.kind == BlockKind::Rect) {
        auto c = parse_color(rest);
        if (!c) fail("\"rect\" needs a colour");
        e.fill = *c;
      } else {
        e.text = label(rest);
      }
      open_.push_back({b.kind, line_no_});
      return push(std::move(e));
    }
    if (word == "else" || word == "and" || word == "option") {
      // Each section word belongs to one kind of block, and it must be the innermost: "else"
      // inside a loop inside an "alt" fails.
      BlockKind need = word == "else" ? BlockKind::Alt : word == "and" ? BlockKind::Par : BlockKind::Critical;
      if (open_.empty() || open_.back().kind != need)
        fail("\"" + word + "\" outside \"" + block_kind_name(need) + "\"");
      SeqEvent e;
      e.type = SeqEvent::Type::BlockSection;
      e.block = need;
      e.text = label(rest);
      return push(std::move(e));
    }
    // "end" closes a block only when it stands alone; with more text after it, the line is tried
    // as a message.
    if (word == "end" && rest.empty()) {
      if (open_.empty()) fail("\"end\" without a block");
      SeqEvent e;
      e.type = SeqEvent::Type::BlockEnd;
      e.block = open_.back().kind;
      open_.pop_back();
      return push(std::move(e));
    }
    message(line);
  }

  // Counts the open bars of each participant. The vector grows on demand, as participants keep
  // appearing while lines are read, and new entries start at zero.
  void activity(int p, int delta) {
    if (active_.size() < diagram_.participants.size()) active_.resize(diagram_.participants.size());
    if (delta < 0 && active_[p] == 0) fail(diagram_.participants[p].id + " is not active");
    active_[p] += delta;
  }

  // Copies the text because strtol needs a terminator. "10x" fails as the parse stops early, and a
  // number too large for long is clamped by strtol to a value above the limit, so it fails too.
  int whole_number(std::string_view s) {
    std::string v(s);
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end != 0 || n < 0 || n > 1'000'000'000) fail("autonumber takes whole numbers");
    return static_cast<int>(n);
  }

  void note(std::string_view rest) {
    SeqEvent e;
    e.type = SeqEvent::Type::Note;
    std::string l = lower(rest);
    size_t skip;
    if (l.rfind("left of", 0) == 0) {
      e.place = NotePlace::LeftOf;
      skip = 7;
    } else if (l.rfind("right of", 0) == 0) {
      e.place = NotePlace::RightOf;
      skip = 8;
    } else if (l.rfind("over", 0) == 0) {
      e.place = NotePlace::Over;
      skip = 4;
    } else {
      fail("a note needs \"left of\", \"right of\" or \"over\"");
    }
    std::string_view body = rest.substr(skip);
    // Requires a blank after the keyword, so "overA" isn't taken for a note over A.
    if (!body.empty() && body[0] != ' ' && body[0] != '\t') fail("a note needs \"left of\", \"right of\" or \"over\"");
    // The first colon ends the names; later ones are part of the text.
    size_t colon = body.find(':');
    if (colon == std::string_view::npos) fail("a note needs \":\" before its text");
    std::string_view who = body.substr(0, colon);
    size_t comma = who.find(',');
    e.a = participant(who.substr(0, comma), false, false, {});
    // Equal indexes tell the layout that the note spans a single participant.
    e.b = e.a;
    if (comma != std::string_view::npos) {
      if (e.place != NotePlace::Over) fail("only a note \"over\" spans two participants");
      e.b = participant(who.substr(comma + 1), false, false, {});
    }
    e.text = label(body.substr(colon + 1));
    if (++notes_ > kMaxNotes) throw Abort{"the diagram has more than the budget of 10,000 notes"};
    push(std::move(e));
  }

  void message(std::string_view line) {
    size_t at = std::string_view::npos;
    const Arrow* arrow = nullptr;
    // Takes the leftmost dash that begins an arrow. In "a-b->>c: hi" the dash before "b" matches
    // none, so the sender is "a-b".
    for (size_t i = 0; i < line.size() && !arrow; ++i) {
      if (line[i] != '-') continue;
      for (auto& a : kArrows)
        if (line.substr(i, a.text.size()) == a.text) {
          arrow = &a;
          at = i;
          break;
        }
    }
    if (!arrow) fail("expected a message, a note or a statement, found \"" + std::string(line.substr(0, 24)) + "\"");
    SeqEvent e;
    e.style = arrow->style;
    e.head = arrow->head;
    // "<<" before "->>" or "-->>" points the message both ways.
    if (arrow->head == ArrowHead::Arrow && at >= 2 && line.substr(at - 2, 2) == "<<") {
      e.both_ends = true;
      // Moves the cut to the "<<", which the rest then skips again. In "A<<->>B: hi" `at` goes
      // from 3 to 1, the sender is "A", and the rest starts at 1 + 2 + 3 = 6.
      at -= 2;
    }
    std::string_view from = line.substr(0, at);
    std::string_view rest = trim_blanks(line.substr(at + (e.both_ends ? 2 : 0) + arrow->text.size()));
    // One sign at most is read, so a message either opens the target's bar or closes the sender's.
    if (!rest.empty() && rest.front() == '+') {
      e.activate_target = true;
      rest = trim_blanks(rest.substr(1));
    } else if (!rest.empty() && rest.front() == '-') {
      e.deactivate_source = true;
      rest = trim_blanks(rest.substr(1));
    }
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos) fail("a message needs \":\" before its text");
    // The sender is registered first, so it gets the left column when both names are new.
    e.a = participant(from, false, false, {});
    e.b = participant(rest.substr(0, colon), false, false, {});
    e.text = label(rest.substr(colon + 1));
    if (e.activate_target) activity(e.b, 1);
    if (e.deactivate_source) activity(e.a, -1);
    if (numbering_) {
      e.number = next_number_;
      next_number_ += step_number_;
    }
    if (++messages_ > kMaxMessages) throw Abort{"the diagram has more than the budget of 10,000 messages"};
    push(std::move(e));
  }

  // A view, so the caller's text must outlive the parser.
  std::string_view src_;
  size_t pos_;
  int line_no_;
  StepBudget& budget_;
  SequenceDiagram diagram_;
  // Participant name, case-sensitive, to its index in diagram_.participants.
  std::unordered_map<std::string, int> index_;
  std::vector<Open> open_;
  size_t messages_ = 0, notes_ = 0;
  std::vector<size_t> active_;
  bool numbering_ = false;
  // Wider than int because start and step may each be a billion: 10,000 messages can reach about
  // 10^13.
  long long next_number_ = 1, step_number_ = 1;
};

}  // namespace sequence_parse

SequenceDiagram parse_sequence(std::string_view source, const Detected& detected, StepBudget& budget) {
  return sequence_parse::Parser(source, detected, budget).run();
}

}  // namespace kova::mermaid
