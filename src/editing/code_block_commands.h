// Keys inside fenced code blocks: line breaks repeat the block's container prefix and the
// line's indentation, an empty block goes on Backspace, deletes join lines across the prefix,
// indentation stays after the prefix, and the fences grow when the content would close the
// block early. Also the fence typed as a third backtick and the small readers the view uses.
//
//   auto a = code_blocks::apply_code_command(window, anchor, head, command);  // NotHandled outside
//   code_blocks::complete_fence_on_type(window, c, "js")   // "``" + "`" -> a whole empty block
//   code_blocks::line_prefix_at(window, s, e)               // "> " inside a quoted block
//
// Commands take document offsets and answer document offsets; the readers take local ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "editing/code_blocks.h"
#include "editing/commands.h"

namespace kova::code_blocks {

// The code-block behaviour of a command at the selection; NotHandled when the selection is not
// inside a fenced block or the command is not one a block treats; a refusal is an outcome
// holding the error. In an indented block line breaks and caret deletions at a line's edges
// keep the block as in a fenced one.
commands::StepAnswer apply_code_command(const parse::ParsedWindow& window, uint64_t anchor,
                                        uint64_t head, const commands::EditCommand& command);
// Lengthens both fences when an edited content line would otherwise close the block, and keeps
// a closing fence on its own line after text typed into an empty block. Returns how many bytes
// the opening fence grew (the selection is already moved by it).
uint64_t guard_fences(const parse::ParsedWindow& window, commands::CommandOutcome& outcome);
// The third backtick typed at local `caret` after two at a line start: a whole empty block with
// the caret on its content line; none when the place cannot hold a fence.
std::optional<commands::CommandOutcome> complete_fence_on_type(const parse::ParsedWindow& window, uint64_t caret,
                                                               std::string_view default_language);
// The container prefix every new line of the block at the local selection begins with.
std::string_view line_prefix_at(const parse::ParsedWindow& window, uint64_t start, uint64_t end);
// The code content under a document selection, in document offsets.
std::optional<std::pair<uint64_t, uint64_t>> block_at_selection(const parse::ParsedWindow& window, uint64_t anchor,
                                                                 uint64_t head);

}  // namespace kova::code_blocks
