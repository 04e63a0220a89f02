#include "document_export/pdf_pipeline.h"

#include <set>

#include "app/document_export.h"
#include "common/syntax.h"
#include "document_export/builder.h"
#include "document_export/chunks.h"
#include "document_export/html_page.h"
#include "document_export/media.h"
#include "document_export/pdf_assembly.h"
#include "document_export/word_package.h"

namespace kova::document_export {

Expected<model::ExportDocument> build_export_document(std::string_view markdown, const ExportDeadline& deadline,
                                                      ExportNotes& notes) {
  using R = Expected<model::ExportDocument>;
  std::string_view body = markdown;
  if (auto end = syntax::front_matter_end(markdown)) body = markdown.substr(*end);

  auto definitions = std::make_shared<LinkDefinitions>();
  uint64_t definition_bytes = 0, nodes = 0, bytes = 0;
  {
    const syntax::TextCopy prepared = syntax::strip_html_comments(body, kExportParserOptions);
    markdown_parser::Parser parser(prepared.view(), kExportParserOptions);
    std::set<std::string> seen;  // the parser's own keys: its first definition of a label wins
    for (const auto& def : parser.reference_definitions()) {
      if (!seen.insert(def.normalized).second) continue;
      if (definitions->size() >= kLinkDefinitionLimit) return R::fail(kDefinitionsOverBudget);
      const uint64_t length = def.label.size() + def.destination.size() + (def.has_title ? def.title.size() : 0);
      definition_bytes += length;
      if (definition_bytes > kLinkDefinitionBytes) return R::fail(kDefinitionsOverBudget);
      nodes += 1;
      bytes += length + model::kNodeCharge;
      if (nodes > model::kNodeLimit || bytes > model::kByteLimit) return R::fail(model::kStructureOverBudget);
      if (auto e = check_export_deadline(deadline)) return R::fail(*e);
      (*definitions)[syntax::normalize_link_label(def.label)] =
          LinkDefinition{std::string(def.destination), def.has_title ? std::string(def.title) : std::string()};
    }
  }
  model::ExportBuilder builder(deadline, notes, std::move(definitions));
  builder.node_count = nodes;
  builder.byte_count = bytes;
  if (auto e = model::build_export_tree(builder, body, 0)) return R::fail(*e);
  if (auto e = builder.flush_paragraph()) return R::fail(*e);
  return std::move(builder.document);
}

namespace {

// Word is built and written piece by piece (chunks.h): the definitions of the whole body first,
// then each piece's tree and media, which the package writer takes in turn.
std::optional<std::string> export_word_pieces(std::string_view markdown, const std::filesystem::path& target,
                                              const std::string& title, const ExportRequest& request,
                                              const std::optional<std::filesystem::path>& source_path,
                                              const ExportDeadline& deadline, ExportNotes& notes) {
  std::string_view body = markdown;
  if (auto end = syntax::front_matter_end(markdown)) body = markdown.substr(*end);
  auto definitions = collect_body_definitions(body);
  if (!definitions) return std::string(kDefinitionsOverBudget);
  // The definitions are charged to every piece's budget, as they are to a whole tree's.
  uint64_t nodes = definitions->links->size(), bytes = 0;
  for (const auto& [label, def] : *definitions->links)
    bytes += label.size() + def.destination.size() + def.title.size() + model::kNodeCharge;
  if (nodes > model::kNodeLimit || bytes > model::kByteLimit) return std::string(model::kStructureOverBudget);
  if (auto e = check_export_deadline(deadline)) return e;

  size_t at = 0;
  std::set<std::string> used_ids;
  std::map<std::string, uint64_t> slug_counts;
  word::NextWordPiece next = [&](word::WordPiece& piece) -> Expected<bool> {
    if (at >= body.size()) return false;
    const size_t end = next_chunk_end(body, at, kChunkBytes);
    const std::string_view part = body.substr(at, end - at);
    at = end;
    const std::string text = std::string(part) + footnote_stubs(part, definitions->footnotes);
    model::ExportBuilder builder(deadline, notes, definitions->links);
    builder.node_count = nodes;
    builder.byte_count = bytes;
    builder.used_ids = std::move(used_ids);
    builder.slug_counts = std::move(slug_counts);
    builder.piece_end = part.size();
    if (auto e = model::build_export_tree(builder, text, 0)) return Expected<bool>::fail(*e);
    if (auto e = builder.flush_paragraph()) return Expected<bool>::fail(*e);
    used_ids = std::move(builder.used_ids);
    slug_counts = std::move(builder.slug_counts);
    auto media = media::stage_document_media(builder.document, source_path, request, deadline, notes);
    if (!media) return Expected<bool>::fail(media.message());
    piece.document = std::move(builder.document);
    piece.media = std::move(*media);
    return true;
  };
  std::optional<std::string> document_path;
  if (source_path) document_path = source_path->string();
  ExportJob job;
  job.check_deadline = [&] { return check_export_deadline(deadline); };
  job.kind = ExportJob::Kind::Word;
  job.write_docx = [&](int fd) {
    return word::write_docx_pieces(fd, next, definitions->footnotes, title, request, document_path, deadline, notes);
  };
  if (auto r = write_export_file(target, job); !r) return r.message();
  return std::nullopt;
}

}  // namespace

std::optional<std::string> export_pdf_or_word(ExportFormat format, std::string_view markdown,
                                              const std::filesystem::path& target, const std::string& title,
                                              ExportRequest request,
                                              const std::optional<std::filesystem::path>& source_path,
                                              const ExportDeadline& deadline, ExportNotes& notes) {
  if (format == ExportFormat::Word) {
    request.theme = Theme::builtin_default();
    return export_word_pieces(markdown, target, title, request, source_path, deadline, notes);
  }
  auto document = build_export_document(markdown, deadline, notes);
  if (!document) return document.message();
  auto media = media::stage_document_media(*document, source_path, request, deadline, notes);
  if (!media) return media.message();
  if (auto e = check_export_deadline(deadline)) return e;
  ExportJob job;
  job.check_deadline = [&] { return check_export_deadline(deadline); };
  job.kind = ExportJob::Kind::Pdf;
  job.assemble_pdf = [&]() -> Expected<std::string> {
    return pdf::assemble_pdf_pages(*document, std::move(*media), title, request, source_path, deadline, notes);
  };
  if (auto r = write_export_file(target, job); !r) return r.message();
  return std::nullopt;
}

}  // namespace kova::document_export
