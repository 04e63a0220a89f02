#include "document_export/media.h"

namespace kova::document_export::media {

namespace {

void media_runs_as_text(std::vector<model::ExportRun>& runs) {
  for (auto& run : runs)
    if (auto* image = std::get_if<model::ImageContent>(&run.content))
      run.content = model::TextContent{"[" + image->alt + "]"};
}

std::optional<std::string> media_blocks_as_text(std::vector<model::ExportBlock>& blocks, const ExportDeadline& deadline) {
  for (auto& block : blocks) {
    if (auto e = check_export_deadline(deadline)) return e;
    if (auto* p = std::get_if<model::Paragraph>(&block)) {
      media_runs_as_text(p->runs);
    } else if (auto* t = std::get_if<model::Table>(&block)) {
      for (auto& cell : t->cells) media_runs_as_text(cell.runs);
    }
  }
  return std::nullopt;
}

}  // namespace

Expected<ExportMedia> stage_document_media(model::ExportDocument& document,
                                           const std::optional<std::filesystem::path>& /*document_path*/,
                                           const ExportRequest& /*request*/, const ExportDeadline& deadline,
                                           ExportNotes& /*notes*/) {
  if (auto e = media_blocks_as_text(document.blocks, deadline)) return Expected<ExportMedia>::fail(*e);
  for (auto& [label, blocks] : document.footnotes)
    if (auto e = media_blocks_as_text(blocks, deadline)) return Expected<ExportMedia>::fail(*e);
  return ExportMedia{};
}

}  // namespace kova::document_export::media
