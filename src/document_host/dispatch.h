// What the host's view-event dispatch keeps and reaches beyond the session: the resource keys
// its views' layouts asked for (bounded), the pending quick-insert and image-paste requests,
// and the image and embed stores.
//
//   host::ResourceKeys keys;
//   keys.add_embed(key);            // false (not recorded) once 512 keys or 262144 bytes are used
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "document_host/records.h"

namespace kova::host {

class ResourceKeys {
 public:
  static constexpr size_t kMaxKeys = 512;
  static constexpr uint64_t kMaxBytes = 262144;
  static constexpr uint64_t kEmbedKeyCost = 48;

  void add_image(const std::string& path) { images_.insert(path); }
  // Recorded only while the charge stays within kMaxBytes and both sets hold fewer than
  // kMaxKeys keys; otherwise the budget flag is set. A known key changes nothing.
  bool add_embed(uint64_t key);

  const std::set<std::string>& images() const { return images_; }
  const std::set<uint64_t>& embeds() const { return embeds_; }
  uint64_t charged() const { return charged_; }
  bool budget_exceeded() const { return exceeded_; }

 private:
  std::set<std::string> images_;
  std::set<uint64_t> embeds_;
  uint64_t charged_ = 0;
  bool exceeded_ = false;
};

// The image and embed stores as the host reaches them; the defaults ask nothing of anyone.
class HostServices {
 public:
  virtual ~HostServices() = default;
  // The image store's loads and the embed store's renderings.
  virtual void request_images(const std::vector<std::pair<std::string, uint8_t>>& paths) { (void)paths; }
  virtual void request_embeds(const std::vector<ev::EmbedResourceRequest>& embeds) { (void)embeds; }
  // The embed render cache's key of a request.
  virtual uint64_t render_key(const ev::EmbedResourceRequest& request) const;
};

}  // namespace kova::host
