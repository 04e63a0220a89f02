/*
 * Tracks which images and embeds a view uses while rendering, starts the missing ones and drops
 * the rest from the stores. image_ready and embed_render_state note a key in the view's
 * ResourceContext before they ask the store about it, and queue a request when the store has
 * nothing under way. A sweep merges the records of the registered owners into one ResourceUsage,
 * has the stores retain only what it names, and passes the evicted renderings to the release
 * callback. The sweep relies on recorded keys, so a key must be recorded even while its picture is
 * not ready.
 */
#include "kova_mark/resources.h"

#include <QCoreApplication>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "framework/task.h"

namespace kova::resources {
namespace {

// Marks a re-entrancy-guarded field busy for one scope; a nested access is a defect.
class Borrow {
 public:
  Borrow(bool& busy, const char* what) : busy_(busy) {
    if (busy_) {
      std::fprintf(stderr, "editor resource %s accessed re-entrantly\n", what);
      std::abort();
    }
    busy_ = true;
  }
  ~Borrow() { busy_ = false; }
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;

 private:
  bool& busy_;
};

}  // namespace

// Charges the cost itself, so callers must first rule out a present key and insert the new one
// right after a true result. Landing exactly on kMaxBytes is still allowed. An image key with 100
// bytes of text costs 228. Nothing resets overflowed_ once it is set.
bool ResourceUsage::admit(uint64_t cost) {
  if (images_.size() + embeds_.size() >= kMaxKeys || bytes_ + cost > kMaxBytes) {
    overflowed_ = true;
    return false;
  }
  bytes_ += cost;
  return true;
}

bool ResourceUsage::record_image(const ImageKey& key) {
  if (images_.count(key)) return false;
  if (!admit(key.text().size() + kImageKeyOverhead)) return false;
  images_.insert(key);
  return true;
}

bool ResourceUsage::record_embed(RenderKey key) {
  if (embeds_.count(key)) return false;
  if (!admit(kEmbedKeyCost)) return false;
  embeds_.insert(key);
  return true;
}

// Keys already present cost nothing, so a picture shared by several views is charged once.
void ResourceUsage::merge(const ResourceUsage& other) {
  for (const ImageKey& key : other.images_) record_image(key);
  for (RenderKey key : other.embeds_) record_embed(key);
  if (other.overflowed_) overflowed_ = true;
}

// Only the addresses of the stores are kept, so both must outlive the context.
ResourceContext::ResourceContext(ImageStoreAccess& images, EmbedStoreAccess& embeds, RenderDefaults defaults)
    : defaults_(std::move(defaults)), images_(&images), embeds_(&embeds) {}

ResourceUsage ResourceContext::usage() const {
  Borrow borrow(usage_busy_, "usage");
  return usage_;
}

void ResourceContext::collect_into(ResourceUsage& collection) const {
  Borrow borrow(usage_busy_, "usage");
  collection.merge(usage_);
}

std::vector<PendingRequest> ResourceContext::take_pending() {
  Borrow borrow(pending_busy_, "pending requests");
  std::vector<PendingRequest> out;
  out.swap(pending_);
  return out;
}

bool ResourceContext::record_image(const ImageKey& key) {
  Borrow borrow(usage_busy_, "usage");
  return usage_.record_image(key);
}

bool ResourceContext::record_embed(RenderKey key) {
  Borrow borrow(usage_busy_, "usage");
  return usage_.record_embed(key);
}

void ResourceContext::queue(PendingRequest request) {
  Borrow borrow(pending_busy_, "pending requests");
  pending_.push_back(std::move(request));
}

bool is_remote_key(const ImageKey& key) {
  const std::string& s = key.text();
  auto starts = [&](std::string_view scheme) {
    if (s.size() < scheme.size()) return false;
    // Only the key's letters are folded, so a scheme passed in must be lower case. The cast keeps
    // bytes above 127 from reaching tolower as negative values.
    for (size_t i = 0; i < scheme.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(s[i])) != scheme[i]) return false;
    return true;
  };
  return starts("http://") || starts("https://");
}

std::optional<ImageSize> image_ready(ResourceContext& context, const ImageKey& key, bool allow_remote) {
  // False for a repeated key and also for one refused by the limits, so neither is queued below.
  bool fresh = context.record_image(key);
  if (std::optional<ImageSize> size = context.image_store().ready_size(key)) return size;
  if (fresh && !context.image_store().contains(key) && (allow_remote || !is_remote_key(key)))
    context.queue(ImageLoadRequest{key});
  return std::nullopt;
}

EmbedAnswer embed_render_state(ResourceContext& context, EmbedRequest request, const std::string& source) {
  const RenderDefaults& defaults = context.render_defaults();
  // Must come before the next two lines, which fill theme and scale and would make this test fail.
  // A request that brings either of its own keeps its own flags.
  if (!request.theme && !request.scale) request.flags = defaults.flags;
  if (!request.theme) request.theme = defaults.theme;
  if (!request.scale) request.scale = defaults.scale;
  EmbedStoreAccess& store = context.embed_store();
  // The key is taken from the completed request, so the defaults have to be filled in first.
  RenderKey key = store.render_key(request, source);
  bool fresh = context.record_embed(key);

  EmbedStatus status = store.status(key);
  if (status.state == RenderState::Ready || status.state == RenderState::Failed)
    return EmbedAnswer{key, status.state, status.width, status.height, status.message};

  std::optional<std::pair<RenderKey, EmbedStatus>> fallback = store.nearest_scale_fallback(request, source);
  if (status.state == RenderState::Unknown && fresh) context.queue(EmbedRenderRequest{request, source});
  if (fallback) {
    context.record_embed(fallback->first);
    return EmbedAnswer{fallback->first, RenderState::Ready, fallback->second.width, fallback->second.height, {}};
  }
  return EmbedAnswer{key, RenderState::Pending, status.width, status.height, {}};
}

ResourceOwners& ResourceOwners::global() {
  static ResourceOwners owners;
  return owners;
}

void ResourceOwners::register_owner(QObject* entity, ResourceOwner* owner) {
  owners_.push_back(Entry{QPointer<QObject>(entity), owner});
}

void ResourceOwners::set_stores(ImageStoreAccess* images, EmbedStoreAccess* embeds) {
  images_ = images;
  embeds_ = embeds;
}

void ResourceOwners::schedule_sweep() {
  if (sweep_scheduled_) return;
  // Set before dispatching, because the immediate sweep below clears it; set afterwards it would
  // stay true and block later sweeps.
  sweep_scheduled_ = true;
  if (defer_) {
    defer_([this] { sweep(); });
  } else if (QCoreApplication::instance()) {
    framework::foreground_executor().post([this] { sweep(); });
  } else {
    sweep();
  }
}

void ResourceOwners::sweep() {
  std::vector<Entry> owners;
  // Emptied first so that a host registering during collection appends to owners_ and not to the
  // vector being walked.
  owners.swap(owners_);
  ResourceUsage collection;
  std::vector<Entry> kept;
  kept.reserve(owners.size());
  for (Entry& entry : owners) {
    // The entity is tested first, as the raw owner pointer may only be followed while that object
    // lives.
    if (!entry.entity || !entry.owner || entry.owner->released_editor_windows()) continue;
    entry.owner->collect_resources(collection);
    kept.push_back(std::move(entry));
  }
  // Hosts registered while collecting come after the kept ones.
  for (Entry& late : owners_) kept.push_back(std::move(late));
  owners_ = std::move(kept);
  sweep_scheduled_ = false;

  std::vector<RenderingId> released;
  if (images_) released = images_->retain_only(collection);
  // An overflowed collection does not name everything in use: keep every rendering.
  if (embeds_ && !collection.overflowed()) {
    std::vector<RenderingId> embeds = embeds_->retain_only(collection);
    released.insert(released.end(), embeds.begin(), embeds.end());
  }
  if (release_)
    for (RenderingId id : released) release_(id);
}

}  // namespace kova::resources
