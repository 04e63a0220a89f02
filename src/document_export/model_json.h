// The export tree as JSON lines, one per block in order, then the footnote blocks with their
// `footnote` label: the form `kova-tool export-model` prints and the tests compare.
#pragma once

#include <string>
#include <vector>

#include "document_export/model.h"

namespace kova::document_export::model {

std::vector<std::string> json_lines(const ExportDocument& document);

}  // namespace kova::document_export::model
