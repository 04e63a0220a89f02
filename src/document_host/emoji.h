// The emoji index a view's emoji trigger needs, behind one interface so the host loads it
// the same way whether it comes from the shared index load or a test's list.
#pragma once

#include <memory>

#include "app/outcome.h"
#include "kova_mark/native_emoji/emoji_index.h"

namespace kova::host {

using EmojiCatalogue = emoji_index::EmojiIndex;

class EmojiCatalogueSource {
 public:
  virtual ~EmojiCatalogueSource() = default;
  // Blocks (it may reach the network); the failure text on error.
  virtual Expected<std::shared_ptr<const EmojiCatalogue>> load() = 0;
};

// The process's one index (native_emoji::load_index): cache, else download.
class SharedEmojiIndex final : public EmojiCatalogueSource {
 public:
  Expected<std::shared_ptr<const EmojiCatalogue>> load() override;
};

// The application-wide source the workspace hands to every host; start-up installs it.
struct EmojiSource {
  std::shared_ptr<EmojiCatalogueSource> source;
};

}  // namespace kova::host
