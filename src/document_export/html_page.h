// The exported HTML page: one self-contained file with a fixed skeleton, an inline style sheet
// from the request's appearance, the body written straight from the parser's events and, last,
// the list of export notes. Every byte goes through the writer's `HtmlOutput`.
//
//   HtmlWriter writer(out, request, document_path, notes);
//   if (auto e = document_export::write_html_page(writer, markdown, "notes.md")) return e;
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "document_export/heading_ids.h"
#include "document_export/html_output.h"
#include "document_export/remote_images.h"
#include "document_export/snapshot.h"
#include "markdown_parser/markdown_parser.h"
#include "objects/inline_object.h"

namespace kova::document_export {

inline constexpr markdown_parser::Extension kExportParserOptions =
    markdown_parser::Extension::tables | markdown_parser::Extension::footnotes |
    markdown_parser::Extension::strikethrough | markdown_parser::Extension::tasklists |
    markdown_parser::Extension::math | markdown_parser::Extension::alerts |
    markdown_parser::Extension::superscript | markdown_parser::Extension::subscript;

inline constexpr size_t kLinkDefinitionLimit = 16384;
inline constexpr uint64_t kLinkDefinitionBytes = 2097152;
inline constexpr int kDetailsDepthLimit = 16;
inline constexpr uint64_t kEventLimit = 500000;
inline constexpr uint64_t kHeadingLimit = 16384;
inline constexpr size_t kFootnoteLimit = 16384;
inline constexpr size_t kHeadingTextLimit = 8192;
inline constexpr size_t kAttributeBlockLimit = 512;

inline constexpr const char* kLinkDefinitionsOverBudget = "链接定义超过 HTML 导出预算。";
inline constexpr const char* kDetailsTooDeep = "Details 嵌套超过 HTML 导出预算。";
inline constexpr const char* kTooManyEvents = "Markdown 结构超过 HTML 导出预算。";
inline constexpr const char* kTooManyHeadings = "标题数量超过 HTML 导出预算。";
inline constexpr const char* kTooManyFootnotes = "脚注数量超过 HTML 导出预算。";
inline constexpr const char* kHtmlTooManyImages = "图片数量超过 HTML 导出预算。";
inline constexpr const char* kBadHighlight = "代码高亮范围无效。";
inline constexpr const char* kUnrenderedResourceNote = "export.note.unrendered";
inline constexpr const char* kRemoteImageNote = "export.note.remoteImage";
inline constexpr const char* kLocalImageNote = "export.note.localImage";

struct LinkDefinition {
  std::string destination;
  std::string title;
};
using LinkDefinitions = std::map<std::string, LinkDefinition>;

class HighlightPrefetch;

struct HtmlWriter {
  HtmlWriter(HtmlOutput& output, const ExportRequest& request, std::optional<std::filesystem::path> document_path,
             ExportNotes& notes)
      : output(output), request(request), notes(notes), document_path(std::move(document_path)) {}

  std::optional<std::string> skipped_element;
  HtmlOutput& output;
  const ExportRequest& request;
  ExportNotes& notes;
  std::shared_ptr<const LinkDefinitions> link_definitions = std::make_shared<LinkDefinitions>();
  std::optional<std::filesystem::path> document_path;
  uint64_t image_bytes = 0;
  uint64_t image_count = 0;
  uint64_t render_count = 0;
  std::set<std::string> used_ids;
  std::map<std::string, uint64_t> slug_counts;
  // Names beside the heading ids (host-style heading slugs, the document's own anchors), and
  // the host-style base of the heading whose id was issued last.
  heading_ids::ExtraAnchors extra_anchors;
  std::string heading_host_base;
  uint64_t heading_count = 0;
  uint64_t piece_headings = 0;  // of the piece being written, under the heading budget
  std::map<std::string, uint64_t> footnote_numbers;
  uint64_t event_count = 0;
  bool in_comment = false;
  remote::RemoteImageState remote_images;
  // The whole body, so raw HTML can look ahead for the end of an element it would drop.
  std::string_view page_text;
  // The text the piece being written is parsed from (a copy when stubs follow it), where it
  // starts in the body and where it ends in that text.
  std::string_view piece_text;
  size_t piece_offset = 0;
  size_t piece_end = std::string_view::npos;
  // Every footnote label the body defines (normalised), for the stubs of the pieces.
  std::set<std::string> footnote_labels;
  // Per element name ("--" for comments): where a look-ahead began and the closing it found.
  struct Lookahead {
    size_t searched_from = std::string_view::npos;
    size_t found = std::string_view::npos;
  };
  std::map<std::string, Lookahead, std::less<>> lookahead;
  // The code blocks of the piece being written, highlighted ahead (null: each where it stands).
  HighlightPrefetch* prefetch = nullptr;
};

std::optional<std::string> write_html_page(HtmlWriter& writer, std::string_view markdown, std::string_view title);
// The whole style sheet for a request, as one text.
std::string style_sheet(const ExportRequest& request);
// "rgba(r,g,b,a.aaa)" of a theme colour.
std::string css_color(const color::Hsla& c);
// The shortest decimal that reads back as the same float, without exponent.
std::string css_number(float value);
// Reads the body's link reference definitions into a new map under the budget.
Expected<std::shared_ptr<const LinkDefinitions>> collect_link_definitions(std::string_view body);
// The same with the labels of the footnote definitions, read piece by piece.
struct BodyDefinitions {
  std::shared_ptr<const LinkDefinitions> links;
  std::set<std::string> footnotes;
};
Expected<BodyDefinitions> collect_body_definitions(std::string_view body);
// The same over the body of `source` that starts at `start`, read piece by piece.
class TextSource;
Expected<BodyDefinitions> collect_body_definitions(TextSource& source, uint64_t start);

std::string_view callout_class(markdown_parser::AlertKind kind);

}  // namespace kova::document_export

namespace kova::html {

std::optional<std::string> write_blocks(document_export::HtmlWriter& writer, std::string_view text, int depth);
kova::Expected<std::string> heading_id(document_export::HtmlWriter& writer, std::string_view heading_source);
kova::Expected<uint64_t> footnote_number(document_export::HtmlWriter& writer, std::string_view label);
std::optional<std::string> write_footnote_ref(document_export::HtmlWriter& writer, std::string_view label);
// Raw HTML through the allow-list: kept tags with checked attributes, active elements dropped
// with their content, comments as marks, text re-escaped.
std::optional<std::string> write_inline(document_export::HtmlWriter& writer, std::string_view html);
std::optional<std::string> write_inline_atom(document_export::HtmlWriter& writer, const InlineObject& atom);

}  // namespace kova::html

namespace kova::resources {

struct ExportImage {
  std::string src, alt, title, width, align;
};

std::optional<std::string> write_code_or_diagram(document_export::HtmlWriter& writer, std::string_view code,
                                                 std::string_view language);
std::optional<std::string> write_math(document_export::HtmlWriter& writer, std::string_view tex, bool display);
std::optional<std::string> write_image(document_export::HtmlWriter& writer, const ExportImage& image);
std::optional<std::string> resolve_href(const document_export::HtmlWriter& writer, std::string_view link);

}  // namespace kova::resources
