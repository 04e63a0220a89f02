// Code and Markdown source highlighting: coloured byte ranges per line, ready to become
// styled runs of a paragraph.
//
//   auto lines = highlight::highlight_code(code, "C++");   // cached per thread
//   for (const StyledRun& r : (*lines)[i]) ...              // byte ranges within line i
//   auto runs = highlight::highlight_source_line("## Title", SourceLineKind::Markdown);
//
// Code is tokenised with the bundled TextMate grammars (loaded once per process, shared
// read-only by every thread); the scopes become colours through the fixed scope table
// below, never through a theme of the grammars. Nothing here fails: an unknown language,
// code or a line over its limit, a grammar error or a spent budget leave lines plain.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "grammar_engine/grammar_engine.h"
#include "text_layout/layout.h"

namespace kova::highlight {

// Runs are the paragraph layout's styled runs; highlighting sets only colours and flags.
using TextColor = layout::TextColor;
using TextStyle = layout::TextStyle;
using StyledRun = layout::StyledRun;

// One entry per line of the code (pieces between line feeds).
using HighlightedLines = std::vector<std::vector<StyledRun>>;

// Budgets of one piece of code and of the per-thread result cache.
struct CodeLimits {
  static constexpr uint64_t max_code_bytes = 262'144;
  static constexpr uint64_t max_line_bytes = 8'192;
  static constexpr uint64_t max_runs = 32'768;
  static constexpr uint64_t max_scope_depth = 128;
  static constexpr uint64_t cache_entries = 120;
  static constexpr uint64_t cache_cost = 8'388'608;
};

// The bundled grammars, loaded on first use; a grammar that does not load stops the process.
const grammar_engine::GrammarSet& grammar_set();

// The lines of a piece of code: the pieces between line feeds, each without one trailing
// carriage return (a code ending in a line feed has a last, empty line).
std::vector<std::string_view> code_lines(std::string_view code);

// The grammar token of a fence name: trimmed, ASCII lower-cased, aliases applied; "text" when empty.
std::string resolve_language(std::string_view name);
// Highlights code with the grammar of a token, uncached.
HighlightedLines highlight_lines(std::string_view code, std::string_view token);
// Highlights code written under a fence name, through the calling thread's cache.
std::shared_ptr<const HighlightedLines> highlight_code(std::string_view code, std::string_view language);
// resolve_language then highlight_lines, without the cache.
HighlightedLines highlight_for_export(std::string_view code, std::string_view language);
// The style of text under a scope stack (outermost first).
TextStyle style_for_scopes(std::span<const grammar_engine::Scope> stack);
// Appends [start, end) to a line's runs, extending the last run when it has the same style and touches.
void push_run(std::vector<StyledRun>& runs, uint64_t start, uint64_t end, const TextStyle& style);

// How the source view classifies a line of Markdown source.
enum class SourceLineKind : uint8_t { Markdown = 0, Fence = 1, Code = 2, DisplayMath = 3, FrontMatter = 4 };

// The runs of one source line (without its line ending); Code lines go through highlight_code.
std::vector<StyledRun> highlight_source_line(std::string_view line, SourceLineKind kind);
// The inline runs of a part of a line, offsets shifted by `base`.
std::vector<StyledRun> inline_spans(std::string_view text, uint64_t base);

namespace test_hooks {
// Lines highlighted by highlight_lines on this thread since it started (cache misses show here).
uint64_t highlight_count();
struct CacheState {
  size_t entries = 0;
  uint64_t total_cost = 0;
};
CacheState cache_state();
void clear_cache();
// The engine budgets highlight_lines uses on this thread (defaults: grammar_engine::Limits{}).
void set_limits(const grammar_engine::Limits& limits);
}  // namespace test_hooks

}  // namespace kova::highlight

namespace kova::code_highlight {

// A scope selector and the colour of text under it; the first matching rule wins.
struct ScopeColorRule {
  std::string_view selector;
  uint8_t color;
};

inline constexpr std::array<ScopeColorRule, 25> scope_color_rules{{
    {"punctuation.definition.comment", 13},
    {"punctuation.definition.string", 11},
    {"comment", 13},
    {"string", 11},
    {"constant.numeric", 12},
    {"constant.language", 12},
    {"constant.character", 12},
    {"constant.other", 12},
    {"keyword", 10},
    {"storage", 10},
    {"entity.name.function", 15},
    {"support.function", 15},
    {"entity.name.type", 15},
    {"entity.name.class", 15},
    {"entity.name.tag", 16},
    {"entity.other.attribute-name", 12},
    {"support.type", 12},
    {"support.class", 12},
    {"variable.language", 12},
    {"variable.parameter.function", 7},  // function parameters keep the default colour
    {"variable.parameter", 17},
    {"meta.property-name", 12},
    {"markup.inserted", 18},
    {"markup.deleted", 19},
    {"punctuation", 14},
}};

// Colour of code that no rule matches.
inline constexpr uint8_t plain_color = 7;

}  // namespace kova::code_highlight
