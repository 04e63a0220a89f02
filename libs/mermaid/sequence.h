// Sequence diagrams: participants in columns and, between them, rows of
// messages and notes in source order, framed by nested blocks.
//
//   SequenceDiagram d = parse_sequence(source, *detect(source), budget);  // throws Abort
//   SequenceGeometry g = lay_out_sequence(d, sizer, budget);
//
// The parser keeps one explicit stack of open blocks, so nesting costs no
// recursion; blocks deeper than kMaxBlockDepth are refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mermaid/budget.h"
#include "mermaid/detect.h"
#include "mermaid/graph_layout.h"
#include "mermaid/label.h"
#include "mermaid/text_block.h"
#include "mermaid/theme.h"

namespace kova::mermaid {

inline constexpr size_t kMaxParticipants = 1000;
inline constexpr size_t kMaxMessages = 10000;
inline constexpr size_t kMaxBlockDepth = 32;
// Not a budget of the language but of the work it asks for: notes are rows like messages.
inline constexpr size_t kMaxNotes = 10000;

enum class LineStyle { Solid, Dotted };
enum class ArrowHead { Open, Arrow, Cross, Async };
enum class NotePlace { LeftOf, RightOf, Over };
enum class BlockKind { Loop, Alt, Opt, Par, Critical, Break, Rect };

const char* line_style_name(LineStyle s);
const char* arrow_head_name(ArrowHead h);
const char* block_kind_name(BlockKind k);

struct Participant {
  std::string id;
  Label label;
  bool actor = false;
};

struct SeqEvent {
  enum class Type { Message, Note, Activate, Deactivate, BlockStart, BlockSection, BlockEnd };
  Type type = Type::Message;
  int line = 0;
  int a = -1, b = -1;  // message: from, to; note: first and last participant; activations: a
  Label text;          // message and note texts, block and section labels
  LineStyle style = LineStyle::Solid;
  ArrowHead head = ArrowHead::Arrow;
  bool both_ends = false;          // "<<->>" and "<<-->>": a head at the sender too
  bool activate_target = false;    // "+" before the target
  bool deactivate_source = false;  // "-" before the target
  long long number = -1;           // the autonumber shown, -1 for none
  NotePlace place = NotePlace::Over;
  BlockKind block = BlockKind::Loop;
  std::optional<Color> fill;  // rect
};

struct SequenceDiagram {
  std::string title;
  std::vector<Participant> participants;
  std::vector<SeqEvent> events;
};

SequenceDiagram parse_sequence(std::string_view source, const Detected& detected, StepBudget& budget);

struct SeqParticipantGeo {
  Box top, bottom;  // the two heads; the lifeline runs from top's bottom to bottom's top
  double x = 0;     // lifeline
  TextBlock text;
};

struct SeqActivationGeo {
  int participant = 0;
  int depth = 1;  // 1 for the outermost bar
  Box box;
};

struct SeqEventGeo {
  Box box;                    // message: its label and line; note: the note; block: the frame
  std::vector<Point> points;  // message: the line, sender to receiver
  Box label_box;              // message label; note text area
  TextBlock text;
  // Blocks: the top of each section and its label's area and size.
  std::vector<double> section_y;
  std::vector<Box> section_label;
  std::vector<TextBlock> section_text;
  Box tab;  // the block kind's tab in the top-left corner
  int row = -1;
};

struct SequenceGeometry {
  std::vector<SeqParticipantGeo> participants;
  std::vector<SeqEventGeo> events;  // one per event; only drawn kinds fill theirs
  std::vector<SeqActivationGeo> activations;
  bool has_title = false;
  Box title_box;
  TextBlock title_text;
  double width = 0, height = 0;
};

// A block section's label as drawn: "[text]", or nothing for an empty text.
Label section_caption(const Label& text);

SequenceGeometry lay_out_sequence(const SequenceDiagram& d, const TextSizer& sizer, StepBudget& budget);

}  // namespace kova::mermaid
