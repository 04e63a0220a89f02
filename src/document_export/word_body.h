// The WordprocessingML of an export tree: paragraphs, runs, hyperlinks, bookmarks, footnote
// references, pictures, code blocks, rules and tables, written one XML part at a time into
// `WordWriter::xml` under a 64 MiB budget. The package around it is word_package.h.
//
//   word::WordWriter w{.request = request, .deadline = deadline, .media = media, .notes = notes};
//   word::collect_document_anchors(w, document);      // bookmarks and footnote numbers first
//   if (auto e = word::write_block(w, document.blocks)) return e;
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "document_export/media.h"
#include "document_export/model.h"
#include "document_export/snapshot.h"

namespace kova::word {

namespace de = kova::document_export;

inline constexpr uint64_t kWordPartBudget = 67108864;  // 64 MiB
// Distinct link targets of one package: they are held until its relationships are written, so
// their number grows with the document, under a bound on memory.
inline constexpr size_t kWordLinkLimit = 262144;
inline constexpr float kWordTextWidth = 481.9f;  // points: A4 less two 2 cm margins
inline constexpr const char* kWordPartOverBudget = "Word XML 部件超过 64 MiB 预算。";
inline constexpr const char* kWordLinksOverBudget = "Word 超链接超过预算。";
inline constexpr const char* kWordUndefinedFootnote = "export.note.undefinedFootnote";
inline constexpr const char* kWordWideTable = "export.note.wideTable";

using Failure = std::optional<std::string>;

struct WordWriter {
  std::string xml;
  bool in_code_block = false;  // a code block has no background; inline code has one per run
  const de::ExportRequest& request;
  const de::ExportDeadline& deadline;
  const de::media::ExportMedia& media;
  de::ExportNotes& notes;
  std::optional<std::string> document_path;
  std::map<std::string, uint64_t> links;           // external target -> link number
  std::map<std::string, std::string> bookmarks;    // heading id -> "kova_n"
  uint64_t next_bookmark_id = 0;
  uint64_t next_drawing_id = 0;
  std::map<std::string, uint64_t> footnote_numbers;  // label -> number by first reference
  float max_image_width = kWordTextWidth;
  uint64_t image_offset = 0;  // of the piece's pictures among the package's
  // A document written piece by piece: a link to a heading not met yet takes its bookmark
  // name now, for the heading to use when its piece comes.
  bool forward_anchors = false;
  // Every anchor the whole document has, when known: a link to any other is left plain.
  const std::set<std::string>* known_targets = nullptr;
  uint16_t base_size = 22;
  bool in_footnotes = false;
  // Link targets as resolved in this export: a target resolves the same way each time it occurs.
  std::unordered_map<std::string, std::optional<std::string>> resolved_links;
  uint64_t appends = 0;  // pieces appended to `xml`, which pace the deadline's clock
};

struct AnchorContext {
  std::map<std::string, std::string>& bookmarks;
  std::map<std::string, uint64_t>& footnote_numbers;
  const de::model::ExportDocument& document;
  // Labels (normalised) defined anywhere in the body, when the document is one piece of it.
  const std::set<std::string>* defined_labels = nullptr;
};

// XML 1.0 character data: disallowed characters dropped, & < > " escaped.
std::string escape_xml_text(std::string_view text);

// Appends raw XML after the deadline and budget checks.
Failure check_part_size(WordWriter& w, std::string_view bytes);
Failure write_escaped_text(WordWriter& w, std::string_view text);

// Bookmark and footnote numbers of one body paragraph.
void collect_anchors(AnchorContext& context, const de::model::Paragraph& paragraph);
// The whole pre-pass: body blocks, their tables' cells, then the footnote definitions.
void collect_document_anchors(WordWriter& w, const de::model::ExportDocument& document,
                              const std::set<std::string>* defined_labels = nullptr);

Failure write_block(WordWriter& w, const std::vector<de::model::ExportBlock>& blocks);
Failure write_paragraph(WordWriter& w, const de::model::Paragraph& paragraph);
Failure write_drawing(WordWriter& w, uint64_t item_index);
std::string run_text(const de::model::ExportRun& run);

// The footnote definitions that no reference numbered, at the end of the body.
Failure write_unreferenced_footnotes(WordWriter& w, const de::model::ExportDocument& document);

}  // namespace kova::word
