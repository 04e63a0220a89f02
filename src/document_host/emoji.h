// The emoji catalogue a view's emoji trigger needs, behind one interface so the host loads it
// the same way whether it comes from the cached download or a test's list.
#pragma once

#include <memory>
#include <vector>

#include "app/outcome.h"
#include "records/catalog_records.h"

namespace kova::host {

using EmojiCatalogue = std::vector<records::Compact>;

class EmojiCatalogueSource {
 public:
  virtual ~EmojiCatalogueSource() = default;
  // Blocks (it may reach the network); the failure text on error.
  virtual Expected<std::shared_ptr<const EmojiCatalogue>> load() = 0;
};

}  // namespace kova::host
