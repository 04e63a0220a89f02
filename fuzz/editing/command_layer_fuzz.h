// One fuzz case of the command layer: bytes pick a window text from pieces that matter to the
// commands, a window start, a selection (also outside the window or inside a character) and a
// command; the answer is checked against what the layer promises. Shared by the libFuzzer target
// and the bounded run among the editing tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "editing/commands.h"
#include "kova_mark/parse.h"

namespace kova::fuzz {

// Turns a byte string into one editing case, runs it and names the first broken promise, or
// returns an empty string. FuzzBytes hands out the bytes front to back, and fuzz_command and
// check_command_case draw from the same reader, so the order of the draws decides what an input
// means. The base, block flag, command and selection picks come first and the text last; the picks
// are scaled to the text once its length is known. Moving or adding a draw changes the meaning of
// saved inputs.
class FuzzBytes {
 public:
  FuzzBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  // Past the end this yields 0, so a short input still makes a complete, repeatable case.
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Uses two bytes, so n may exceed 256: bytes 1 and 1 give 257, and 257 % 22 is 15. With n == 0
  // it returns 0 and uses no byte.
  uint64_t below(uint64_t n) { return n == 0 ? 0 : (uint64_t{byte()} << 8 | byte()) % n; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

inline constexpr std::string_view kFuzzPieces[] = {
    "a",    "xyz",   " ",      "\t",     "\n",      "\r\n",    "é",       "e\xCC\x81", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9",
    "- ",   "* ",    "+ ",     "> ",     ">",       "1. ",     "99) ",    "- [ ] ",   "- [x] ",
    "`",    "**",    "~~",     "#",      "## ",     "|",       "| a | b |\n| --- | --- |\n| c | d |\n",
    "<h2>", "</h2>", "<p>",    "</p>",   "<strong>", "</strong>", "<br>",  "&lt;",     "```\n",
    "$$\n", "[t](u)", "![i](p.png)", "<img src=\"p.png\">", "<!-- c -->", "\\", "18446744073709551616. ",
};

inline commands::EditCommand fuzz_command(FuzzBytes& in) {
  static const std::string texts[] = {"", "x", "a|b", "\n", "\r\n", "é", "- ", "> ", "1. ", "- [ ] ", "\t", "<"};
  // The text, b and the command number are drawn for each command, needed or not, so a command
  // takes five bytes and the draws after it keep their place.
  const std::string& t = texts[in.below(std::size(texts))];
  const uint8_t b = in.byte();
  namespace cmd = host::cmd;
  const auto flag = static_cast<uint8_t>(b & 1);
  switch (in.below(22)) {
    case 0: return cmd::InsertText{t};
    case 1: return cmd::ToggleInline{static_cast<uint8_t>(b % 10)};
    case 2: return cmd::ClearInline{};
    case 3: return cmd::SetHeading{static_cast<uint8_t>(b % 8)};
    case 4: return cmd::ShiftHeading{flag};
    case 5: return cmd::InsertRule{};
    case 6: return cmd::IndentLines{t, flag};
    case 7: return cmd::ToggleLinePrefix{t};
    case 8: return cmd::IndentList{flag};
    case 9: return cmd::InsertNewline{};
    case 10: return cmd::SplitBlock{};
    case 11: return cmd::SoftBreak{};
    case 12: return cmd::DeleteBackward{};
    case 13: return cmd::DeleteForward{};
    case 14: return cmd::InsertTemplate{t};
    case 15: return cmd::InsertBlock{t, b};
    case 16: return cmd::InsertCodeBlock{t};
    case 17: return cmd::InsertMathBlock{};
    case 18: return cmd::InsertDetails{};
    case 19: return cmd::InsertDiagram{t};
    case 20: return cmd::InsertParagraph{flag};
    default: return cmd::InsertLink{t, t};
  }
}

// Offsets that an edit may use: both ends of the text, and any place that is neither before a
// UTF-8 continuation byte nor between CR and LF. In "é\r\n" (4 bytes) 0, 2 and 4 pass, 1 and 3
// fail. A place between a letter and its combining mark passes.
inline bool fuzz_boundary(std::string_view text, uint64_t at) {
  if (at > text.size()) return false;
  if (at == 0 || at == text.size()) return true;
  if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) return false;
  return !(text[at] == '\n' && text[at - 1] == '\r');
}

// Empty when the answer keeps every promise, else what it broke.
inline std::string check_command_case(const uint8_t* data, size_t size) {
  FuzzBytes in(data, size);
  // A window that starts at 1000 exposes a mix-up of window offsets and document offsets, which
  // base 0 would hide.
  const uint64_t base = in.byte() & 1 ? 1000 : 0;
  const bool block = in.byte() & 1;
  const commands::EditCommand command = fuzz_command(in);
  const uint64_t anchor_pick = in.byte(), head_pick = in.byte();
  const bool caret = in.byte() % 4 != 0;  // most commands meet a caret
  std::string text;
  for (uint64_t n = in.below(24); n > 0 && !in.empty(); --n) text += kFuzzPieces[in.below(std::size(kFuzzPieces))];
  // A selection end: mostly inside the window, sometimes just outside it.
  auto position = [&](uint64_t pick) {
    // With 5 bytes of text the span is 8, so pick 255 gives local 7: position 7 at base 0, or 1006
    // at base 1000, where the window ends at 1005.
    const uint64_t span = text.size() + 3;
    const uint64_t local = pick * span / 256;
    return base + local - (local > 0 && base > 0 ? 1 : 0);
  };
  const uint64_t anchor = position(anchor_pick), head = caret ? anchor : position(head_pick);
  WindowIdentity id;
  id.window_start = base;
  id.window_end = base + text.size();
  const auto window = parse::parse_window(id, std::make_shared<const std::string>(text), ParseContext{});
  const auto out = block ? commands::run_block_command(window, anchor, head, command)
                         : commands::apply_command(window, anchor, head, command);
  // A command may decline; that counts as a pass.
  if (!out) return {};
  uint64_t previous_end = base;
  std::string after = text;
  int64_t shift = 0;
  for (const auto& r : out->edits) {
    if (r.start > r.end) return "a replacement ends before it starts";
    // Since previous_end begins at base, this also rejects a start before the window, so the
    // subtractions of base below cannot wrap. Touching replacements are allowed.
    if (r.start < previous_end) return "replacements overlap or are out of order";
    if (r.end > base + text.size()) return "a replacement reaches past the window";
    if (!fuzz_boundary(text, r.start - base) || !fuzz_boundary(text, r.end - base))
      return "a replacement end is off a character boundary or between CR and LF";
    previous_end = r.end;
    // Edits use offsets of the old text, and shift carries them over to the new one. In "abc",
    // replacing 0..1 by "xy" makes shift 1, so removing 2..3 erases at 3 and leaves "xyb".
    after.replace(r.start - base + shift, r.end - r.start, r.text);
    shift += static_cast<int64_t>(r.text.size()) - static_cast<int64_t>(r.end - r.start);
  }
  for (uint64_t p : {out->anchor, out->head}) {
    // The selection is measured in the edited text, still counted from base. The test against base
    // comes first because p - base is unsigned.
    if (p < base || !fuzz_boundary(after, p - base)) return "the selection after the edit is off the new text";
  }
  return {};
}

}  // namespace kova::fuzz
