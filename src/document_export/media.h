// The staged pictures of a PDF or Word export: one `MediaItem` per place that shows a picture,
// pointing at one PNG among `image_ranges`, whose bytes lie back to back in the spool. The
// writers only read it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/outcome.h"
#include "document_export/html_output.h"
#include "document_export/model.h"
#include "document_export/snapshot.h"

namespace kova::document_export::media {

struct MediaItem {
  std::string alt;
  std::string align;  // as written; the writers honour "right" and "center"
  uint64_t image = 0;  // index into image_ranges
  float display_width = 0, display_height = 0;  // points
  bool block = false;  // images, diagrams and display formulas stand on a line of their own
};

struct ExportMedia {
  std::vector<MediaItem> items;
  std::vector<std::pair<uint64_t, uint64_t>> image_ranges;  // [first byte, end byte) in spool
  std::string spool;
};

// Stages the pictures of the tree (body, then footnotes in label order). Until pictures are
// decoded here, an image run becomes its alternative text in brackets and nothing is staged.
Expected<ExportMedia> stage_document_media(model::ExportDocument& document,
                                           const std::optional<std::filesystem::path>& document_path,
                                           const ExportRequest& request, const ExportDeadline& deadline,
                                           ExportNotes& notes);

}  // namespace kova::document_export::media
