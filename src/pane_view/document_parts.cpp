#include "pane_view/document_parts.h"

#include "app/settings.h"
#include "editing/toolbar_global.h"
#include "editor_view/kova_mark.h"
#include "embeds/embed_store.h"
#include "framework/app.h"
#include "images/image_store.h"
#include "kova_mark/resources.h"
#include "pane_view/viewport_services.h"
#include "window_panes/pane_viewport.h"
#include "window_panes/window_service.h"

namespace kova::window_panes {

namespace fs = std::filesystem;

namespace {

// The host's road to the application's image and embed stores: its views' requests start loads
// and renders, and each batch is followed by one sweep of the resource owners, which prunes
// what no view owns.
class StoreServices final : public host::HostServices {
 public:
  void request_images(const std::vector<std::pair<std::string, uint8_t>>& paths) override {
    auto* store = framework::App::get().try_global<ImageStore>();
    if (!store || paths.empty()) return;
    std::vector<ImageSource> keys;
    keys.reserve(paths.size());
    for (const auto& [path, byte] : paths) keys.emplace_back(path);
    store->request_paths(keys);
    resources::ResourceOwners::global().schedule_sweep();
  }
  void request_embeds(const std::vector<host::ev::EmbedResourceRequest>& embeds) override {
    auto* store = framework::App::get().try_global<embeds::EmbedStore>();
    if (!store || embeds.empty()) return;
    std::vector<embeds::EmbedRequest> requests;
    requests.reserve(embeds.size());
    for (const auto& e : embeds) requests.push_back(embeds::embed_request(e, {}, {}));
    store->request(std::move(requests));
    resources::ResourceOwners::global().schedule_sweep();
  }
  uint64_t render_key(const host::ev::EmbedResourceRequest& request) const override {
    return embeds::render_key_hash(embeds::embed_request(request, {}, {}));
  }
};

// A host as the resource owners' sweep sees it: the keys its views' last layouts used. It is
// a child of the host, so the registry's weak handle ends with the host.
class HostResourceOwner final : public QObject, public resources::ResourceOwner {
 public:
  explicit HostResourceOwner(host::DocumentHost* host) : QObject(host), host_(host) {}
  bool released_editor_windows() const override { return false; }
  void collect_resources(resources::ResourceUsage& collection) const override {
    host::for_each_view(host_->session(), [&](host::HostedView& view) {
      host::ResourceKeys keys;
      view.collect_resources(keys);
      for (uint64_t key : keys.embeds()) collection.record_embed(key);
      for (const std::string& key : keys.images()) collection.record_image(ImageSource(key));
    });
  }

 private:
  host::DocumentHost* host_;
};

}  // namespace

host::EditResult<DocumentParts> build_document_parts(DocumentPartsRequest request,
                                                     session_window::SessionWindow window,
                                                     std::optional<host::Selection> selection) {
  DocumentParts parts;
  parts.view = std::make_unique<editor_view::KovaMark>();
  parts.view->set_open_profile(request.profile);
  std::optional<std::string> folder;
  if (request.path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(*request.path, ec);
    if (!ec && absolute.has_parent_path()) folder = absolute.parent_path().string();
  }
  parts.view->set_document_folder(folder);
  host::HostOptions options;
  options.session_ready = true;
  options.workspace_attached = true;
  options.language = std::move(request.language);
  options.settings = installed_settings();
  // The clock the host's timers run on: its deadlines are read against the same time.
  options.clock = &framework::App::get().clock();
  if (auto* emoji = framework::App::get().try_global<host::EmojiSource>()) options.emoji = emoji->source;
  // The windows around the one the view shows load into views of their own as the pane scrolls.
  parts.panes = std::make_unique<viewport::PaneViewport>(
      std::make_shared<viewport::SessionWindowService>(),
      [folder](bool semantic, bool read_only) -> std::unique_ptr<host::HostedView> {
        auto v = std::make_unique<editor_view::KovaMark>();
        v->set_read_only(read_only);
        v->set_document_folder(folder);
        (void)v->set_semantic(semantic);  // a source pane shows its window as Markdown source
        return v;
      });
  options.panes = parts.panes.get();
  options.save_dialog = request.save_dialog;
  // Toolbar formats, block conversions, the table of contents and footnotes over the whole document.
  options.commands = &toolbar_global::toolbar_command_functions();
  options.services = std::make_shared<StoreServices>();
  parts.host =
      std::make_unique<host::DocumentHost>(request.ctx, *parts.view, request.status, std::move(options));
  {
    auto* owner = new HostResourceOwner(parts.host.get());
    resources::ResourceOwners::global().register_owner(owner, owner);
  }
  // The view is placed in its pane later: a layout now, at the width of a view placed nowhere,
  // would be thrown away, and the first window of a large document waits for it.
  parts.view->lay_out_once_placed();
  if (auto mounted = parts.host->mount_session_window(std::move(window), selection); !mounted)
    return mounted.error();
  return parts;
}

DocumentArea build_document_area(viewport::PaneViewport& panes, host::DocumentHost& host, QWidget* parent,
                                 HostView::QuickInsertPopovers popovers) {
  DocumentArea out;
  out.services = std::make_unique<ViewportPaneServices>(panes, host);
  out.area = std::make_unique<HostView>(*out.services, parent);
  out.area->set_view_layout([](host::HostedView& v, float text_width) {
    if (auto* mark = dynamic_cast<editor_view::KovaMark*>(&v)) mark->layout_in_pane(text_width);
  });
  out.area->set_edit_retry([](host::HostedView& v) -> host::EditStatus {
    if (auto* mark = dynamic_cast<editor_view::KovaMark*>(&v)) return mark->resend_edit_group();
    return EditWindowError::unsupported("edit retry");
  });
  out.area->set_quick_insert_popovers(std::move(popovers));
  return out;
}

}  // namespace kova::window_panes
