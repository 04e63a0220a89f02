// Sequence diagrams: statements, activations, blocks, errors and the geometry
// read back from the render's layout records.
#include <cmath>
#include <map>
#include <regex>

#include "mermaid/sequence.h"
#include "support.h"

namespace kova::mermaid {
namespace sequence_test {

// A render with its layout records sorted by kind. The pointers lead into result.layout, so they
// hold only as long as that list is unchanged, and a copied Diagram would still point into the one
// it was copied from.
struct Diagram {
  RenderResult result;
  std::map<std::string, const LayoutItem*> participants;
  std::vector<const LayoutItem*> messages, notes, blocks, activations;
};

// The result is stored in d before any address is taken; pointers into a separate local result
// would dangle after the return. Messages, notes, blocks and bars keep their layout order, which
// the tests rely on when they index them.
Diagram load(const std::string& src) {
  Diagram d;
  d.result = test::render_ok(src);
  for (auto& item : d.result.layout) {
    if (item.kind == "participant") d.participants[item.id] = &item;
    if (item.kind == "message") d.messages.push_back(&item);
    if (item.kind == "note") d.notes.push_back(&item);
    if (item.kind == "block") d.blocks.push_back(&item);
    if (item.kind == "activation") d.activations.push_back(&item);
  }
  return d;
}

// The check doesn't stop the caller: if a render succeeds by mistake, its error text is still
// returned and the caller's comparison fails as well.
std::string error_of(const std::string& src) {
  RenderResult r = render(src, "", nullptr, "p");
  EXPECT_EQ(r.outcome, Outcome::Error) << src;
  return r.error;
}

// The x of a participant's vertical line, taken from the first point of its record. An unknown id
// throws and so fails the test.
double lifeline(const Diagram& d, const std::string& id) {
  return d.participants.at(id)->points.front().x;
}

// All four comparisons are strict, so a box that touches the outer edge is not contained.
bool contains(const Box& outer, const Box& inner) {
  return inner.x > outer.x && inner.y > outer.y && inner.x + inner.w < outer.x + outer.w &&
         inner.y + inner.h < outer.y + outer.h;
}

TEST(MermaidSequence, TheTemplate) {
  Diagram d = load(
      "sequenceDiagram\n  participant User\n  participant App\n  User->>App: Request action\n  App-->>User: "
      "Return result\n");
  ASSERT_EQ(d.participants.size(), 2u);
  ASSERT_EQ(d.messages.size(), 2u);
  // Participants stand from left to right in the order they are declared.
  EXPECT_LT(lifeline(d, "User"), lifeline(d, "App"));
  EXPECT_EQ(d.messages[0]->label, "Request action");
  EXPECT_EQ(d.messages[0]->style, "solid");
  EXPECT_EQ(d.messages[1]->style, "dotted");
  EXPECT_EQ(d.messages[1]->head, "arrow");
  EXPECT_EQ(d.messages[1]->from, "App");
  // Compared exactly: with no open bar, an arrow ends on the lifeline's own x.
  EXPECT_EQ(d.messages[1]->points.back().x, lifeline(d, "User"));
  EXPECT_NE(d.result.svg.find("stroke-dasharray=\"3 3\""), std::string::npos);
}

// One dash gives a solid line and two a dotted one; the characters after it choose the head. There
// are no blanks around most arrows, so "Alice-xBob" has to give a cross and "Bob", not a
// participant "xBob".
TEST(MermaidSequence, EachArrowFormGivesItsLineAndHead) {
  struct Case {
    const char* arrow;
    const char* style;
    const char* head;
  };
  const Case cases[] = {{"->", "solid", "open"},           {"-->", "dotted", "open"},
                        {"->>", "solid", "arrow"},         {"-->>", "dotted", "arrow"},
                        {"-x", "solid", "cross"},          {"--x", "dotted", "cross"},
                        {"-)", "solid", "async"},          {"--)", "dotted", "async"},
                        {"<<->>", "solid", "both arrow"},  {"<<-->>", "dotted", "both arrow"},
                        {" <<->> ", "solid", "both arrow"}};
  for (auto& c : cases) {
    Diagram d = load(std::string("sequenceDiagram\n  Alice") + c.arrow + "Bob: hi\n");
    ASSERT_EQ(d.messages.size(), 1u) << c.arrow;
    EXPECT_EQ(d.messages[0]->from, "Alice") << c.arrow;
    EXPECT_EQ(d.messages[0]->to, "Bob") << c.arrow;
    EXPECT_EQ(d.messages[0]->style, c.style) << c.arrow;
    EXPECT_EQ(d.messages[0]->head, c.head) << c.arrow;
    EXPECT_EQ(d.messages[0]->label, "hi") << c.arrow;
    // A filled head at each end that has one.
    size_t heads = 0;
    // Counts closed paths, whose data ends in "Z". Each search starts one past the last hit, or it
    // would find the same one for ever.
    for (size_t at = d.result.svg.find(" Z\""); at != std::string::npos;
         at = d.result.svg.find(" Z\"", at + 1))
      ++heads;
    // Open, cross and async ends have no closed path, so they count 0.
    EXPECT_EQ(heads, std::string(c.head) == "both arrow" ? 2u
                     : std::string(c.head) == "arrow"    ? 1u
                                                         : 0u)
        << c.arrow;
  }
}

// A plus opens a bar on the receiver, while a minus closes one on the sender: "B-->>-A" ends a bar
// of B, not of A. The self message to B opens a second bar while the first is still open.
TEST(MermaidSequence, PlusAndMinusOpenAndCloseActivations) {
  Diagram d = load(
      "sequenceDiagram\n  A->>+B: open\n  B->>+B: again\n  B-->>-B: inner done\n  B-->>-A: done\n  A->>B: after\n");
  ASSERT_EQ(d.activations.size(), 2u);
  // The inner bar closes first, one step to the right of the outer one.
  const LayoutItem* inner = d.activations[0];
  const LayoutItem* outer = d.activations[1];
  EXPECT_EQ(inner->row, 2);
  EXPECT_EQ(outer->row, 1);
  EXPECT_GT(inner->box.x, outer->box.x);
  // The outer bar runs from the first message's line to the last reply's.
  EXPECT_DOUBLE_EQ(outer->box.y, d.messages[0]->points[0].y);
  // Message 3 is "done", the reply whose minus closes the outer bar.
  EXPECT_DOUBLE_EQ(outer->box.y + outer->box.h, d.messages[3]->points[0].y);
  // The first message ends on the bar's near edge; the one after it on the bare lifeline.
  EXPECT_DOUBLE_EQ(d.messages[0]->points.back().x, outer->box.x);
  // Both bars are closed by now, so nothing lies between the arrow and the lifeline.
  EXPECT_DOUBLE_EQ(d.messages[4]->points.back().x, lifeline(d, "B"));
  // activate/deactivate statements do the same.
  Diagram s = load("sequenceDiagram\n  A->>B: x\n  activate B\n  B->>A: y\n  deactivate B\n");
  ASSERT_EQ(s.activations.size(), 1u);
  EXPECT_EQ(s.activations[0]->id, "B");
  // A stands to the left of B, so the reply leaves from the bar's left edge, which is box.x.
  EXPECT_DOUBLE_EQ(s.messages[1]->points[0].x, s.activations[0]->box.x);
}

// The four notes cover a span, both sides and a single participant. Declaring A, B and C first
// fixes their order, since the notes alone would bring them in by first use.
TEST(MermaidSequence, NotesArePlacedBesideOrOverTheirParticipants) {
  Diagram d = load(
      "sequenceDiagram\n  participant A\n  participant B\n  participant C\n  Note over A,B: spans both\n"
      "  Note left of A: left\n  Note right of C: right\n  Note over C: alone\n");
  ASSERT_EQ(d.notes.size(), 4u);
  const Box& over = d.notes[0]->box;
  // A note over two participants reaches past both of their lifelines but has to stop before the
  // third.
  EXPECT_LT(over.x, lifeline(d, "A"));
  EXPECT_GT(over.x + over.w, lifeline(d, "B"));
  EXPECT_LT(over.x + over.w, lifeline(d, "C"));
  EXPECT_LT(d.notes[1]->box.x + d.notes[1]->box.w, lifeline(d, "A"));
  EXPECT_GT(d.notes[2]->box.x, lifeline(d, "C"));
  EXPECT_NEAR(d.notes[3]->box.cx(), lifeline(d, "C"), 0.01);
  EXPECT_EQ(d.notes[0]->from, "A");
  EXPECT_EQ(d.notes[0]->to, "B");
  // Notes stack downwards. Touching is allowed, overlapping is not.
  for (size_t i = 1; i < d.notes.size(); ++i) EXPECT_GE(d.notes[i]->box.y, d.notes[i - 1]->box.y + d.notes[i - 1]->box.h);
}

TEST(MermaidSequence, AltWithTwoElseBranchesDrawsThreeSections) {
  Diagram d = load(
      "sequenceDiagram\n  alt ok\n    A->>B: one\n  else busy\n    A->>B: two\n  else down\n    A->>B: three\n  end\n");
  ASSERT_EQ(d.blocks.size(), 1u);
  const LayoutItem* alt = d.blocks[0];
  EXPECT_EQ(alt->id, "alt");
  // One point per section: the first marks where the first section starts and the others where the
  // next ones do. That is why two "else" lines give three points.
  ASSERT_EQ(alt->points.size(), 3u);
  EXPECT_EQ(alt->sections, (std::vector<std::string>{"ok", "busy", "down"}));
  // Each message lies in its own section.
  for (size_t s = 0; s < 3; ++s) {
    double top = alt->points[s].y;
    // A section ends where the next one starts, and the last one at the bottom of the frame.
    double bottom = s + 1 < 3 ? alt->points[s + 1].y : alt->box.y + alt->box.h;
    EXPECT_GT(d.messages[s]->box.y, top) << s;
    EXPECT_LT(d.messages[s]->box.y + d.messages[s]->box.h, bottom) << s;
  }
  // The brackets are added when drawing; the layout record holds the bare captions checked above.
  for (const char* caption : {">[ok]<", ">[busy]<", ">[down]<"})
    EXPECT_NE(d.result.svg.find(caption), std::string::npos) << caption;
}

TEST(MermaidSequence, NestedBlocksNestTheirFrames) {
  Diagram d = load(
      "sequenceDiagram\n  participant A\n  participant B\n  participant C\n  opt maybe\n    loop each\n      A->>B: "
      "x\n    end\n    B->>C: y\n  end\n");
  ASSERT_EQ(d.blocks.size(), 2u);
  // Blocks are listed in the order they open, outer first. Bars are the other way round, with the
  // one that closes first in front.
  const LayoutItem* opt = d.blocks[0];
  const LayoutItem* loop = d.blocks[1];
  EXPECT_EQ(opt->id, "opt");
  EXPECT_EQ(loop->id, "loop");
  EXPECT_TRUE(contains(opt->box, loop->box));
  EXPECT_TRUE(contains(loop->box, d.messages[0]->box));
  // The loop spans only A and B; the opt frame reaches C.
  EXPECT_LT(loop->box.x + loop->box.w, lifeline(d, "C"));
  // A frame is as wide as the participants used inside it. The message from B to C is in the opt
  // but not in the loop, so only the opt grows that far.
  EXPECT_GT(opt->box.x + opt->box.w, lifeline(d, "C"));
  // Every block kind is read, and a block 32 deep is fine.
  for (const char* kind : {"loop", "opt", "break", "critical", "par"}) {
    Diagram k = load(std::string("sequenceDiagram\n  ") + kind + " label\n    A->>B: x\n  end\n");
    ASSERT_EQ(k.blocks.size(), 1u);
    EXPECT_EQ(k.blocks[0]->id, kind);
  }
  std::string deep = "sequenceDiagram\n";
  // 32 is the deepest nesting allowed; one more is an error, as the budget test shows. Every block
  // is closed again, so a failure here can only be about the depth.
  for (int i = 0; i < 32; ++i) deep += "loop l" + std::to_string(i) + "\n";
  deep += "A->>B: x\n";
  for (int i = 0; i < 32; ++i) deep += "end\n";
  EXPECT_EQ(load(deep).blocks.size(), 32u);
}

// B and Z are declared, A and C come in with the first message, and D with its create line. The
// declared ones lead because they stand first in the source.
TEST(MermaidSequence, ParticipantsInOrderOfDeclarationThenFirstUse) {
  Diagram d = load(
      "sequenceDiagram\n  participant B as Bee\n  actor Z\n  A->>C: x\n  create participant D\n  C->>D: hi\n  destroy "
      "D\n  D-->>B: bye\n");
  std::vector<std::pair<double, std::string>> order;
  for (auto& [id, item] : d.participants) order.push_back({item->points[0].x, id});
  // The map is ordered by id, which says nothing about position. Sorting the pairs by x gives the
  // order from left to right.
  std::sort(order.begin(), order.end());
  std::vector<std::string> ids;
  for (auto& o : order) ids.push_back(o.second);
  EXPECT_EQ(ids, (std::vector<std::string>{"B", "Z", "A", "C", "D"}));
  EXPECT_EQ(d.participants["B"]->label, "Bee");
  EXPECT_EQ(d.participants["Z"]->shape, "actor");
  EXPECT_EQ(d.participants["A"]->shape, "participant");
  // Heads at the top and the bottom, below every row.
  for (auto& [id, p] : d.participants) {
    // label_box is the repeated head at the bottom, so it has to lie below the last message.
    EXPECT_GT(p->label_box.y, d.messages.back()->box.y + d.messages.back()->box.h) << id;
    EXPECT_DOUBLE_EQ(p->label_box.x, p->box.x) << id;
  }
}

TEST(MermaidSequence, TitleNumbersSelfMessagesAndLineBreaks) {
  Diagram d = load(
      "sequenceDiagram\n  title: Login<br>flow\n  autonumber\n  A->>A: think<br/>twice\n  A->>B: go\n  autonumber 10 "
      "5\n  B->>A: back\n  B->>A: again\n");
  ASSERT_FALSE(d.result.layout.empty());
  // The title is the first record of the layout, ahead of participants and messages.
  EXPECT_EQ(d.result.layout[0].kind, "title");
  EXPECT_EQ(d.messages[0]->label, "think\ntwice");
  EXPECT_EQ(d.messages[0]->points.size(), 4u);  // out, down and back
  // A self message leaves from its lifeline and returns to the same x further down.
  EXPECT_EQ(d.messages[0]->points.front().x, d.messages[0]->points.back().x);
  std::vector<std::string> numbers;
  for (auto* m : d.messages) numbers.push_back(m->id);
  // Plain autonumber starts at 1 and steps by 1. "autonumber 10 5" restarts in the middle of the
  // diagram at 10 with a step of 5, so 15 follows. The number is kept as text in the message's id.
  EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2", "10", "15"}));
  EXPECT_NE(d.result.svg.find(">15</text>"), std::string::npos);
}

// Heads of plain participants share one height beside a taller actor and all end on the line
// where the lifelines begin; a sequence number's circle widens with its digits.
TEST(MermaidSequence, HeadsEndOnOneLineAndNumbersFitTheirCircles) {
  // Starting at 999 makes the second number one digit longer. B has a two-line name, and C is
  // declared only after some messages, so both have to take part in the shared head height.
  Diagram d = load(
      "sequenceDiagram\n  autonumber 999\n  actor U as User\n  participant A\n  participant B as Two<br>lines\n"
      "  U->>A: a\n  A->>B: b\n  participant C\n  B->>C: c\n  autonumber 1\n  C->>A: d\n");
  ASSERT_EQ(d.participants.size(), 4u);
  const Box& u = d.participants.at("U")->box;
  const Box& a = d.participants.at("A")->box;
  for (const char* id : {"A", "B", "C"}) {
    const LayoutItem* p = d.participants.at(id);
    EXPECT_EQ(p->box.h, a.h) << id;
    // Heads line up at their bottom edge; the taller actor reaches higher up instead.
    EXPECT_EQ(p->box.y + p->box.h, u.y + u.h) << id;
    EXPECT_EQ(p->points.front().y, u.y + u.h) << id;
  }
  EXPECT_GT(u.h, a.h);
  // The numbers' circles, in message order: 999, 1000, 1001, 1.
  std::vector<double> radii;
  // The number circles are found by their fill. "[^>]*" keeps the match inside one tag, and the
  // group captures the radius.
  const std::regex circle(R"re(<circle [^>]*r="([0-9.]+)" fill="#333333")re");
  for (std::sregex_iterator i(d.result.svg.begin(), d.result.svg.end(), circle), e; i != e; ++i)
    radii.push_back(std::stod((*i)[1].str()));
  ASSERT_EQ(radii.size(), 4u);
  // A single digit gets the smallest circle, radius 9, and longer numbers grow from there.
  EXPECT_EQ(radii[3], 9);
  EXPECT_GT(radii[0], 9);
  EXPECT_GT(radii[1], radii[0]);
  // 1000 and 1001 have the same number of digits and so the same radius.
  EXPECT_EQ(radii[2], radii[1]);
}

TEST(MermaidSequence, ErrorsNameTheirLine) {
  struct Case {
    const char* source;
    const char* error;
  };
  const Case cases[] = {
      {"sequenceDiagram\n  loop forever\n    A->>B: x\n", "syntax error on line 2: the \"loop\" block is never closed"},
      {"sequenceDiagram\n  opt a\n  alt b\n  A->>B: x\n  end\n",
       "syntax error on line 2: the \"opt\" block is never closed"},
      {"sequenceDiagram\n  A->>B: x\n  else no\n", "syntax error on line 3: \"else\" outside \"alt\""},
      {"sequenceDiagram\n  par a\n  option b\n  end\n", "syntax error on line 3: \"option\" outside \"critical\""},
      {"sequenceDiagram\n  end\n", "syntax error on line 2: \"end\" without a block"},
      {"sequenceDiagram\n  A->>B: x\n  deactivate B\n", "syntax error on line 3: B is not active"},
      {"sequenceDiagram\n  A->>-B: x\n", "syntax error on line 2: A is not active"},
      {"sequenceDiagram\n  A->>B\n", "syntax error on line 2: a message needs \":\""},
      {"sequenceDiagram\n  A says hi\n", "syntax error on line 2: expected a message"},
      {"sequenceDiagram\n  Note above A: x\n", "syntax error on line 2: a note needs"},
      {"sequenceDiagram\n  Note left of A,B: x\n", "syntax error on line 2: only a note \"over\""},
      {"sequenceDiagram\n  rect url(https://x)\n  end\n", "syntax error on line 2: \"rect\" needs a colour"},
      {"sequenceDiagram LR\n", "syntax error on line 1: unexpected text"},
  };
  // Only the start of the message is compared, so a row may leave out the tail. The second call
  // runs only when the check fails, to show the full text.
  for (auto& c : cases) EXPECT_EQ(error_of(c.source).rfind(c.error, 0), 0u) << c.source << "\n" << error_of(c.source);
}

TEST(MermaidSequence, Budgets) {
  std::string deep = "sequenceDiagram\n";
  for (int i = 0; i < 33; ++i) deep += "opt o\n";
  EXPECT_EQ(error_of(deep), "blocks nest deeper than the budget of 32 (line 34)");

  std::string wide = "sequenceDiagram\n";
  // The loop includes 1000 and so makes 1,001 participants, one over the limit.
  for (int i = 0; i <= 1000; ++i) wide += "participant p" + std::to_string(i) + "\n";
  EXPECT_EQ(error_of(wide), "the diagram has more than the budget of 1,000 participants");

  std::string many = "sequenceDiagram\n";
  // 10,001 messages between the same two participants, so only the message limit can trip.
  for (int i = 0; i <= 10000; ++i) many += "A->>B: m\n";
  EXPECT_EQ(error_of(many), "the diagram has more than the budget of 10,000 messages");
}

// Geometry over a small corpus: rows in source order never overlap, and every
// message ends on a lifeline or on the edge of a bar of its participant.
TEST(MermaidSequence, RowsStackAndArrowsEndOnLifelinesOrBars) {
  // The corpus mixes what the tests above take one at a time: bars opened inside calls that come
  // back to the same participant, self messages, long notes, arrows across other participants, and
  // blocks nested in branches.
  const char* corpus[] = {
      "sequenceDiagram\n  participant User\n  participant App\n  User->>App: Request action\n  App-->>User: Return "
      "result\n",
      "sequenceDiagram\n  actor U as User\n  participant A as App<br>server\n  participant D as Database\n  U->>+A: "
      "Login\n  A->>+D: query\n  D-->>-A: rows\n  loop retry\n    A-)D: ping\n    A->>A: wait\n  end\n  Note over "
      "U,D: a long note that spans everything\n  A-->>-U: Welcome back, with a long message text\n",
      "sequenceDiagram\n  A->>+B: 1\n  B->>+C: 2\n  C->>+A: 3\n  A->>+B: 4\n  B-->>-A: 5\n  A-->>-C: 6\n  C-->>-B: "
      "7\n  B-->>-A: 8\n  A->>C: across B\n  C->>A: back across\n",
      "sequenceDiagram\n  alt a\n    A->>B: x\n    par p\n      B->>C: y\n    and q\n      C->>D: z\n    end\n  else "
      "b\n    critical c\n      D->>A: w\n    option d\n      A->>D: v\n    end\n  end\n  break e\n    A-xD: stop\n  "
      "end\n  rect rgba(0, 0, 255, 0.1)\n    D--)A: done\n  end\n",
  };
  for (const char* src : corpus) {
    Diagram d = load(src);
    std::vector<const LayoutItem*> rows = d.messages;
    rows.insert(rows.end(), d.notes.begin(), d.notes.end());
    // Messages and notes come from separate lists, so they are merged by row to get back the
    // source order.
    std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->row < b->row; });
    for (size_t i = 0; i < rows.size(); ++i) {
      // Rows count from 0 without a gap or a repeat. Only messages and notes take one; block lines
      // and activate statements do not.
      EXPECT_EQ(rows[i]->row, static_cast<int>(i)) << src;
      if (i) {
        EXPECT_GE(rows[i]->box.y, rows[i - 1]->box.y + rows[i - 1]->box.h) << src << " row " << i;
      }
    }
    // True when p lies on the participant's lifeline or on either side edge of one of its bars.
    // For a bar the height counts too: a point above or below it doesn't qualify even at the right
    // x. The small tolerance absorbs rounding.
    auto on_participant = [&](const std::string& id, Point p) {
      if (std::abs(p.x - lifeline(d, id)) < 1e-9) return true;
      for (auto* a : d.activations)
        if (a->id == id && p.y >= a->box.y - 1e-9 && p.y <= a->box.y + a->box.h + 1e-9 &&
            (std::abs(p.x - a->box.x) < 1e-9 || std::abs(p.x - a->box.x - a->box.w) < 1e-9))
          return true;
      return false;
    };
    for (auto* m : d.messages) {
      EXPECT_TRUE(on_participant(m->from, m->points.front())) << src << " " << m->label;
      EXPECT_TRUE(on_participant(m->to, m->points.back())) << src << " " << m->label;
      // Checks the first leg only, since a self message turns down after its second point.
      EXPECT_EQ(m->points.front().y, m->points[1].y) << m->label;  // the line is level
    }
    for (auto* b : d.blocks)
      for (auto* m : d.messages)
        if (m->box.y > b->box.y && m->box.y < b->box.y + b->box.h) {
          // A message whose top is within a frame's height has to fit inside it on all sides. This
          // also catches a message that doesn't belong to the block but was placed beside it.
          EXPECT_TRUE(contains(b->box, m->box)) << m->label;
        }
    // Nothing may stick out of the drawing to the left, to the right or at the bottom, wide notes
    // and frames around the outer participants included.
    for (auto& item : d.result.layout) {
      EXPECT_GE(item.box.x, 0) << item.kind;
      EXPECT_LE(item.box.x + item.box.w, d.result.width) << item.kind;
      EXPECT_LE(item.box.y + item.box.h, d.result.height) << item.kind;
    }
  }
}

}  // namespace sequence_test
}  // namespace kova::mermaid
