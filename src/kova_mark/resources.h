// How editor views use the application's shared image and embed stores without
// leaking them: each view records the resources it used while rendering and queues
// the loads it is missing; ResourceOwners knows every document host, and one
// deferred sweep after an update evicts whatever no live host still uses.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <QPointer>

#include "kova_mark/image_key.h"

class QObject;

namespace kova::resources {

using ImageKey = kova::ImageSource;  // compared and ordered component by component
using RenderKey = uint64_t;
// A decoded or rendered picture the stores hand back on eviction, so that windows
// can drop it from their texture caches.
using RenderingId = uint64_t;

// The resources one view used (also the sweep's collection). Bounded: at most 512
// keys in both sets together and at most 262,144 accounted bytes.
class ResourceUsage {
 public:
  static constexpr size_t kMaxKeys = 512;
  static constexpr uint64_t kMaxBytes = 262'144;
  static constexpr uint64_t kImageKeyOverhead = 128;
  static constexpr uint64_t kEmbedKeyCost = 48;

  // True when the key was newly recorded; a present key never changes anything,
  // a key over a limit sets overflowed and is not recorded.
  bool record_image(const ImageKey& key);
  bool record_embed(RenderKey key);
  // Records every key of the other record with the same limits; inherits its overflow.
  void merge(const ResourceUsage& other);

  const std::set<ImageKey>& image_keys() const { return images_; }
  const std::set<RenderKey>& embed_keys() const { return embeds_; }
  uint64_t accounted_bytes() const { return bytes_; }
  bool overflowed() const { return overflowed_; }
  bool uses_image(const ImageKey& key) const { return images_.count(key) != 0; }
  bool uses_embed(RenderKey key) const { return embeds_.count(key) != 0; }

 private:
  bool admit(uint64_t cost);

  std::set<ImageKey> images_;
  std::set<RenderKey> embeds_;
  uint64_t bytes_ = 0;
  bool overflowed_ = false;
};

struct ImageSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};

enum class RenderState : uint8_t { Unknown, Pending, Ready, Failed };

// A diagram or formula rendering asked of the embed store. Theme and scale are
// filled from the view's render defaults when the request has none of its own.
struct EmbedRequest {
  uint8_t kind = 0;
  std::optional<std::string> theme;
  std::optional<float> scale;
  uint32_t flags = 0;
  bool operator==(const EmbedRequest&) const = default;
};

struct RenderDefaults {
  std::string theme;
  float scale = 1.0f;
  uint32_t flags = 0;
};

struct EmbedStatus {
  RenderState state = RenderState::Unknown;
  float width = 0;
  float height = 0;
  std::string message;  // the failure text when failed
  float baseline = 0;   // logical pixels from the bottom up to a formula's baseline
  bool operator==(const EmbedStatus&) const = default;
};

// What the editor needs of the application's image store.
class ImageStoreAccess {
 public:
  virtual ~ImageStoreAccess() = default;
  // The size of a decoded, ready image.
  virtual std::optional<ImageSize> ready_size(const ImageKey& key) const = 0;
  // Whether the store knows the key in any state.
  virtual bool contains(const ImageKey& key) const = 0;
  // Removes every entry the collection does not reference; returns the removed renderings.
  virtual std::vector<RenderingId> retain_only(const ResourceUsage& collection) = 0;
};

// What the editor needs of the application's embed store.
class EmbedStoreAccess {
 public:
  virtual ~EmbedStoreAccess() = default;
  // The 64-bit key of a complete request and its source; equal requests give equal keys.
  virtual RenderKey render_key(const EmbedRequest& request, const std::string& source) const = 0;
  virtual EmbedStatus status(RenderKey key) const = 0;
  // A ready rendering of the same source at the nearest other scale.
  virtual std::optional<std::pair<RenderKey, EmbedStatus>> nearest_scale_fallback(
      const EmbedRequest& request, const std::string& source) const = 0;
  // Removes every rendering the collection does not reference; returns them. Never
  // called with an overflowed collection.
  virtual std::vector<RenderingId> retain_only(const ResourceUsage& collection) = 0;
};

struct ImageLoadRequest {
  ImageKey key;
  bool operator==(const ImageLoadRequest&) const = default;
};
struct EmbedRenderRequest {
  EmbedRequest request;
  std::string source;
  bool operator==(const EmbedRenderRequest&) const = default;
};
using PendingRequest = std::variant<ImageLoadRequest, EmbedRenderRequest>;

// One per editor view. All of it runs on the UI thread; the usage record and the
// pending list each sit behind an exclusive re-entrancy guard, and a nested access
// while one is open is a programming error that stops the process.
class ResourceContext {
 public:
  ResourceContext(ImageStoreAccess& images, EmbedStoreAccess& embeds, RenderDefaults defaults = {});

  void set_render_defaults(RenderDefaults defaults) { defaults_ = std::move(defaults); }
  const RenderDefaults& render_defaults() const { return defaults_; }

  // A copy of the usage record / merges it into a collection.
  ResourceUsage usage() const;
  void collect_into(ResourceUsage& collection) const;
  // Takes the requests the view still has to start, leaving the list empty.
  std::vector<PendingRequest> take_pending();

  ImageStoreAccess& image_store() const { return *images_; }
  EmbedStoreAccess& embed_store() const { return *embeds_; }

  // Records a key in the usage record; true when newly recorded.
  bool record_image(const ImageKey& key);
  bool record_embed(RenderKey key);
  // Appends a request for the view to start.
  void queue(PendingRequest request);

 private:
  ResourceUsage usage_;
  std::vector<PendingRequest> pending_;
  mutable bool usage_busy_ = false;
  mutable bool pending_busy_ = false;
  RenderDefaults defaults_;
  ImageStoreAccess* images_;
  EmbedStoreAccess* embeds_;
};

// Records the key; the image's size when it is decoded and ready. A key the store
// does not know is queued for loading, at most once per view; an http or https key only
// when remote pictures are allowed, so rendering a document never reaches the network
// on its own.
std::optional<ImageSize> image_ready(ResourceContext& context, const ImageKey& key, bool allow_remote = false);
// Whether a key is an http or https address.
bool is_remote_key(const ImageKey& key);

struct EmbedAnswer {
  RenderKey key = 0;
  RenderState state = RenderState::Pending;  // unknown answers as pending
  float width = 0;
  float height = 0;
  std::string message;
  bool operator==(const EmbedAnswer&) const = default;
};

// Records the request's key and answers its state; while the exact rendering is not
// ready, a ready rendering of the same source at another scale answers instead.
EmbedAnswer embed_render_state(ResourceContext& context, EmbedRequest request, const std::string& source);

// A document host as the sweep sees it.
class ResourceOwner {
 public:
  virtual ~ResourceOwner() = default;
  // Set by the host before it releases its editor windows.
  virtual bool released_editor_windows() const = 0;
  // Merges the host's own record and its views' records into the collection.
  virtual void collect_resources(ResourceUsage& collection) const = 0;
};

// The registry of every document host that may hold resources (application-wide).
class ResourceOwners {
 public:
  using Defer = std::function<void(std::function<void()>)>;
  using ReleaseTexture = std::function<void(RenderingId)>;

  static ResourceOwners& global();

  // Appends a host; held weakly through its entity object.
  void register_owner(QObject* entity, ResourceOwner* owner);
  // Queues one sweep after the current update; further calls before it runs do nothing.
  void schedule_sweep();
  // The sweep itself (normally run by the deferred call).
  void sweep();

  bool sweep_scheduled() const { return sweep_scheduled_; }
  size_t owner_count() const { return owners_.size(); }

  // The stores the sweep hands its collection to.
  void set_stores(ImageStoreAccess* images, EmbedStoreAccess* embeds);
  // How a sweep is deferred to the end of the update (default: a job on the
  // foreground executor) and how a rendering leaves every window's texture cache.
  void set_defer(Defer defer) { defer_ = std::move(defer); }
  void set_release_texture(ReleaseTexture release) { release_ = std::move(release); }

 private:
  struct Entry {
    QPointer<QObject> entity;
    ResourceOwner* owner = nullptr;
  };
  std::vector<Entry> owners_;
  bool sweep_scheduled_ = false;
  ImageStoreAccess* images_ = nullptr;
  EmbedStoreAccess* embeds_ = nullptr;
  Defer defer_;
  ReleaseTexture release_;
};

}  // namespace kova::resources
