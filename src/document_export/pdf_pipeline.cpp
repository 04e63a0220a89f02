#include "document_export/pdf_pipeline.h"

#include <set>

#include "app/atomic_file.h"
#include "common/syntax.h"
#include "document_export/body_reader.h"
#include "document_export/builder.h"
#include "document_export/chunks.h"
#include "document_export/export_texts.h"
#include "document_export/html_page.h"
#include "document_export/link_targets.h"
#include "document_export/media.h"
#include "document_export/pdf_assembly.h"
#include "document_export/remote_images.h"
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

// PDF and Word are built and written piece by piece (chunks.h): the definitions of the whole
// body first, then each piece's tree and media, which the writer takes in turn.
// A link to an anchor the whole document lacks is plain text, drawn as text, not as a link.
void unlink_missing_anchors(model::ExportDocument& document, const std::set<std::string>& targets) {
  auto runs = [&](std::vector<model::ExportRun>& list) {
    for (auto& run : list) {
      if (!run.style.link) continue;
      const auto target = resolve_link_target(*run.style.link, std::nullopt);
      if (target && target->starts_with('#') &&
          !targets.contains(pdf::percent_decode_lossy(std::string_view(*target).substr(1))))
        run.style.link.reset();
    }
  };
  auto blocks = [&](std::vector<model::ExportBlock>& list) {
    for (auto& block : list) {
      if (auto* p = std::get_if<model::Paragraph>(&block)) runs(p->runs);
      else if (auto* t = std::get_if<model::Table>(&block))
        for (auto& cell : t->cells) runs(cell.runs);
    }
  };
  blocks(document.blocks);
  for (auto& [label, list] : document.footnotes) blocks(list);
}

// What a piece's headings hand on to the next piece, so ids stay unique over the document.
struct PieceIds {
  std::set<std::string> used_ids;
  std::map<std::string, uint64_t> slug_counts;
  heading_ids::ExtraAnchors extra_anchors;
};

// One piece's tree, with the whole body's definitions (charged as `nodes` and `bytes`), stub
// definitions for the footnotes it refers to, and the ids of the pieces before it. Both the
// pass that gathers the anchors and the writing pass build their trees here.
Expected<model::ExportDocument> build_piece(std::string_view part, const BodyDefinitions& definitions, uint64_t nodes,
                                            uint64_t bytes, PieceIds& ids, const ExportDeadline& deadline,
                                            ExportNotes& notes) {
  using R = Expected<model::ExportDocument>;
  const std::string text = std::string(part) + footnote_stubs(part, definitions.footnotes);
  model::ExportBuilder builder(deadline, notes, definitions.links);
  builder.node_count = nodes;
  builder.byte_count = bytes;
  builder.used_ids = std::move(ids.used_ids);
  builder.slug_counts = std::move(ids.slug_counts);
  builder.extra_anchors = std::move(ids.extra_anchors);
  builder.piece_end = part.size();
  if (auto e = model::build_export_tree(builder, text, 0)) return R::fail(*e);
  if (auto e = builder.flush_paragraph()) return R::fail(*e);
  if (auto e = builder.flush_anchors()) return R::fail(*e);
  ids.used_ids = std::move(builder.used_ids);
  ids.slug_counts = std::move(builder.slug_counts);
  ids.extra_anchors = std::move(builder.extra_anchors);
  return std::move(builder.document);
}

// A failure of the file writer also goes to `written`, whose key says what failed.
std::optional<std::string> export_pieces(ExportFormat format, TextSource& markdown,
                                         const std::filesystem::path& target, const std::string& title,
                                         const ExportRequest& request,
                                         const std::optional<std::filesystem::path>& source_path,
                                         const ExportDeadline& deadline, ExportNotes& notes, Outcome& written) {
  auto start = body_start(markdown);
  if (!start) return start.message();
  auto definitions = collect_body_definitions(markdown, *start);
  if (!definitions)
    return definitions.message() == kLinkDefinitionsOverBudget ? std::string(kDefinitionsOverBudget)
                                                               : definitions.message();
  // The definitions are charged to every piece's budget, as they are to a whole tree's.
  uint64_t nodes = definitions->links->size(), bytes = 0;
  for (const auto& [label, def] : *definitions->links)
    bytes += label.size() + def.destination.size() + def.title.size() + model::kNodeCharge;
  if (nodes > model::kNodeLimit || bytes > model::kByteLimit) return std::string(model::kStructureOverBudget);
  if (auto e = check_export_deadline(deadline)) return e;

  // The pages and the body are written as their pieces come, so a link must know before its
  // page whether its target comes at all: one pass over the trees first gathers every anchor.
  std::set<std::string> targets;
  {
    PieceReader scan(markdown, *start, kTreeChunkBytes, kTreeStretchBytes);
    PieceIds scan_ids;
    for (;;) {
      auto more = scan.next();
      if (!more) return more.message();
      if (!*more) break;
      ExportNotes scan_notes;
      auto built = build_piece(scan.piece(), *definitions, nodes, bytes, scan_ids, deadline, scan_notes);
      if (!built) return built.message();
      auto gather = [&](const std::vector<model::ExportBlock>& blocks) {
        for (const auto& block : blocks)
          if (const auto* p = std::get_if<model::Paragraph>(&block)) {
            if (p->heading_id) targets.insert(*p->heading_id);
            targets.insert(p->anchors.begin(), p->anchors.end());
          }
      };
      gather(built->blocks);
      for (const auto& [label, blocks] : built->footnotes) {
        gather(blocks);
        // The PDF's footnote section names each definition so.
        if (format == ExportFormat::Pdf) targets.insert("kova-footnote-" + label);
      }
    }
  }

  // Web pictures are fetched as the HTML page fetches them, under one set of budgets for the
  // whole export, and a refused one leaves the same note.
  remote::RemoteImageState remote_images;
  media::MediaRenderers renderers;
  renderers.download = [&remote_images](const std::string& address, const ExportDeadline& guard_deadline,
                                        ExportNotes& download_notes) -> Expected<std::string> {
    auto url = remote::parse_remote_image_url(address);
    if (!url) return Expected<std::string>::fail(remote::kNotFetchable);
    return remote::download_image(remote_images, std::move(*url),
                                  [&guard_deadline] { return check_export_deadline(guard_deadline); }, download_notes);
  };

  PieceReader pieces(markdown, *start, kTreeChunkBytes, kTreeStretchBytes);
  // A piece's own refusal (a budget of its tree or media) is shown as itself, not as a write
  // failure of the file.
  std::optional<std::string> failure;
  PieceIds ids;
  auto next = [&](model::ExportDocument& document, media::ExportMedia& staged) -> Expected<bool> {
    auto more = pieces.next();
    if (!more) return Expected<bool>::fail(*(failure = more.message()));
    if (!*more) {
      // The ids and definitions only serve the pieces: the writer's last steps go without them.
      ids = {};
      definitions->links.reset();
      return false;
    }
    report_export_progress(deadline, pieces.piece_at(), pieces.body_size());
    auto built = build_piece(pieces.piece(), *definitions, nodes, bytes, ids, deadline, notes);
    if (!built) return Expected<bool>::fail(*(failure = built.message()));
    unlink_missing_anchors(*built, targets);
    auto media = media::stage_document_media(*built, source_path, request, deadline, notes, renderers);
    if (!media) return Expected<bool>::fail(*(failure = media.message()));
    document = std::move(*built);
    staged = std::move(*media);
    return true;
  };
  std::optional<std::string> document_path;
  if (source_path) document_path = source_path->string();
  auto check_deadline = [&] { return check_export_deadline(deadline); };
  auto write_file = [&](int fd) -> std::optional<std::string> {
    std::optional<std::string> e;
    if (format == ExportFormat::Word) {
      word::NextWordPiece pieces = [&](word::WordPiece& piece) { return next(piece.document, piece.media); };
      e = word::write_docx_pieces(fd, pieces, definitions->footnotes, title, request, document_path, deadline, notes,
                                  &targets);
    } else {
      pdf::NextPdfPiece pieces = [&](pdf::PdfPiece& piece) { return next(piece.document, piece.media); };
      e = pdf::write_pdf_pieces(fd, pieces, title, request, source_path, deadline, notes, &targets);
    }
    return e ? e : check_deadline();
  };
  if (auto r = atomic_file::write_through_temp(target, write_file, check_deadline); !r) {
    if (failure) return *failure;
    written = r;
    return r.message();
  }
  return std::nullopt;
}

}  // namespace

std::optional<LocalizedMessage> export_pdf_or_word(ExportFormat format, std::string_view markdown,
                                              const std::filesystem::path& target, const std::string& title,
                                              ExportRequest request,
                                              const std::optional<std::filesystem::path>& source_path,
                                              const ExportDeadline& deadline, ExportNotes& notes) {
  StringTextSource text(markdown);
  return export_pdf_or_word(format, text, target, title, std::move(request), source_path, deadline, notes);
}

std::optional<LocalizedMessage> export_pdf_or_word(ExportFormat format, TextSource& markdown,
                                              const std::filesystem::path& target, const std::string& title,
                                              ExportRequest request,
                                              const std::optional<std::filesystem::path>& source_path,
                                              const ExportDeadline& deadline, ExportNotes& notes) {
  if (format == ExportFormat::Word) request.theme = Theme::builtin_default();
  Outcome written;
  auto e = export_pieces(format, markdown, target, title, request, source_path, deadline, notes, written);
  if (!written) return export_texts::writer_failure(written);
  if (e) return export_texts::own_failure(std::move(*e));
  return std::nullopt;
}

}  // namespace kova::document_export
