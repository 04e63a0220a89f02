// The short, bounded list of blocks a document card's preview page is drawn from: the
// beginning of a Markdown text turned into headings, paragraphs, list items, quotes, code,
// table rows, rules, images, diagrams and formulas. Pure: reads no file, so the walk can
// run on any thread, and every quantity is capped so a large document costs no more.
//
//   auto blocks = thumbnail::preview_blocks("# Plan\n\nFirst step", "/notes/plan.md");
//   // two Text blocks: heading 1 "Plan", then the paragraph
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kova::thumbnail {

inline constexpr std::size_t kMaxEvents = 4096;
inline constexpr std::size_t kMaxBlocks = 28;
inline constexpr std::uint64_t kMaxTextChars = 4000;
inline constexpr std::size_t kMaxRuns = 256;
inline constexpr std::size_t kMaxImages = 2;
inline constexpr std::size_t kMaxAltPiece = 100;
inline constexpr std::size_t kMaxFormulaChars = 512;
inline constexpr std::size_t kMaxTrackedLists = 16;
inline constexpr std::size_t kMaxCells = 6;

struct PreviewRun {
  std::string text;
  bool strong = false;
  bool emphasis = false;
  bool strikethrough = false;
  bool code = false;
  bool link = false;

  bool same_style(const PreviewRun& o) const {
    return strong == o.strong && emphasis == o.emphasis && strikethrough == o.strikethrough && code == o.code &&
           link == o.link;
  }
  bool operator==(const PreviewRun&) const = default;
};

struct PreviewText {
  std::vector<PreviewRun> runs;  // at most 256
  std::uint64_t chars = 0;       // characters accepted so far

  // Joins the last run when the style matches; a character that would start run 257 is
  // dropped and not counted. Callers check the 4,000 limit first.
  void push_char(char32_t c, bool strong, bool emphasis, bool strikethrough, bool code, bool link);
  // Every character with no flag set, stopping once 4,000 are held.
  void push_str(std::string_view text);
  bool operator==(const PreviewText&) const = default;
};

struct TextBlock {
  PreviewText text;
  bool quote = false;
  bool code = false;
  std::uint8_t heading = 0;  // 0 = none, 1..6
  bool operator==(const TextBlock&) const = default;
};
struct ImageBlock {
  std::string alt;
  std::optional<std::filesystem::path> path;  // only for a local file
  bool operator==(const ImageBlock&) const = default;
};
struct DiagramBlock {
  std::string source;
  bool operator==(const DiagramBlock&) const = default;
};
struct FormulaBlock {
  std::string source;  // at most 512 characters
  bool operator==(const FormulaBlock&) const = default;
};
struct TableRowBlock {
  std::vector<PreviewText> cells;  // at most 6
  bool header = false;
  bool operator==(const TableRowBlock&) const = default;
};
struct RuleBlock {
  bool operator==(const RuleBlock&) const = default;
};

using PreviewBlock = std::variant<TextBlock, ImageBlock, DiagramBlock, FormulaBlock, TableRowBlock, RuleBlock>;

// At most 29 blocks from the text, image destinations resolved against the document's path.
std::vector<PreviewBlock> preview_blocks(std::string_view text, const std::filesystem::path& document);

// Takes `text` (left empty) and appends at most one block: nothing for a blank text or once
// 28 blocks exist; a Diagram for mermaid, else a Text block with the three attributes.
void push_text_block(std::vector<PreviewBlock>& blocks, PreviewText& text, std::uint8_t heading, bool quote, bool code,
                     bool mermaid);

// The local file an image destination names, resolved against the document's file URL:
// only the file scheme with an empty or "localhost" host, never a network share.
std::optional<std::filesystem::path> local_image_path(std::string_view destination,
                                                      const std::filesystem::path& document);

// One character of possibly invalid UTF-8 at `i`, which moves past it; a bad byte reads
// as U+FFFD.
char32_t next_char(std::string_view s, std::size_t& i);
// Appends the UTF-8 form of a character (surrogates and values past U+10FFFF as U+FFFD).
void append_utf8(std::string& out, char32_t cp);

// The texts of the runs joined.
std::string concat_runs(const std::vector<PreviewRun>& runs);

}  // namespace kova::thumbnail
