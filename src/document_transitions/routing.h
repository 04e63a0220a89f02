// The open queue's drain and where each request lands across the windows: queuing, draining
// once the active document has settled, and the routing of one request: a folder or a document
// that another window shows goes there, then `openDefaultBehavior` (or the folder-open question)
// decides between this window and a new one. Every workspace window answers through
// `RoutingHost`; the queue and the routing's own state are its `RoutingRecord`.
//
//   if (document_transitions::enqueue_open_request(window, std::move(request)))
//     document_transitions::process_open_queue(window);
//
// What the path is on disk is looked up on the blocking pool, never here: a path on a hung
// mount must not freeze the windows. The queue counts as held back until the answer is back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "document_transitions/deferral.h"
#include "document_transitions/in_flight_opens.h"
#include "document_transitions/open_queue.h"
#include "document_transitions/open_request.h"
#include "framework/object_ref.h"
#include "framework/task.h"
#include "popovers/dialog_wait.h"

namespace kova::framework {
class Window;
}
namespace kova::host {
class DocumentHost;
}

namespace kova::document_transitions {

// How the routing looks a path up (on the blocking pool).
using PathLookupFn = std::function<PathLookup(const std::filesystem::path&)>;

// The window's queue and the routing of the request taken from it: its path looked up on the
// pool (the queue waits meanwhile) and as the request gave it, a workspace question in flight,
// the close-window question showing; the loads in flight for its requests and the request held
// back for a path whose unused session still closes.
struct RoutingRecord {
  OpenQueue open_queue;
  InFlightOpens in_flight_opens;
  std::optional<PathOpen> held_back_open;
  std::optional<framework::Task<PathLookup>> route_check;
  std::optional<std::filesystem::path> route_path;
  bool prompt_flow = false;
  bool close_question_shown = false;
  bool dismiss_dialog_on_open = false;
};

// What the routing asks of a workspace window.
class RoutingHost : public OpenRequestHost, public TransitionHost {
 public:
  virtual RoutingRecord& routing() = 0;
  virtual const RoutingRecord& routing() const = 0;
  // The request road's loads and held-back request are the record's.
  PathLoad load_of(const std::filesystem::path& path) const override;
  void retarget_load(const std::filesystem::path& path, uint64_t sequence, bool preview,
                     const std::optional<std::string>& link_target) override;
  void cancel_preview_loads() override;
  void cancel_pending_opens(const std::optional<std::filesystem::path>& keep) override;
  void hold_back(PathOpen open) override;
  // The window's activation numbers: the newest request holds the latest.
  virtual uint64_t& activation_generation() = 0;
  // Every workspace window, this one among them, in the order of the top-level windows.
  virtual std::vector<RoutingHost*> routing_windows() = 0;
  virtual framework::Window* window_handle() const = 0;
  // Brings the window to the front.
  virtual void show_and_focus() = 0;
  // What of the window holds the queue back (dialogs and prompts, the close, a folder open); the
  // routing adds the loads, the transition, the look-ups and its own.
  virtual OpenQueueBlockers queue_blockers() const = 0;
  // A new open wins over a pending close: the close question and its wait go.
  virtual void dismiss_close_question() = 0;
  // The wait on the window prompt the routing asked; dropping it drops the answer.
  virtual void set_prompt_wait(dialogs::DialogWait wait) = 0;
  virtual size_t tab_count() const = 0;
  // A new untitled document.
  virtual void open_untitled(std::optional<std::string> link_target, uint64_t sequence) = 0;
  virtual PathLookupFn route_lookup() const = 0;
  // The request road that opens a routed path here; none while the window has none.
  virtual OpenPathRequests* path_requests() = 0;
  virtual std::optional<std::filesystem::path> explorer_root() const = 0;
  // Folders marked as favourites from the tree.
  virtual std::set<std::string>& favorite_folders() = 0;
  // Another window whose explorer shows `folder` (with `activate` it takes the request and
  // comes to the front); false when none accepts.
  virtual bool offer_folder_elsewhere(const std::filesystem::path& folder, bool activate) = 0;
  // The pending layout-restore entry that holds `path`.
  virtual std::optional<uint64_t> is_restoring_path(const std::filesystem::path& path) const = 0;
};

// A window as the routing holds it across a prompt or a look-up: none once the window is gone.
using RoutingWindow = framework::ObjectRef<RoutingHost>;
inline RoutingWindow routing_window(RoutingHost& window) { return RoutingWindow(&window, window.transition_owner()); }

// Numbers the request, cancels the other preview loads and queues it; false (with
// `open.queueFull`) when 64 wait or a text is too long.
bool enqueue_open_request(RoutingHost& window, OpenRequest request);
// Hands out the oldest requests while nothing blocks.
void process_open_queue(RoutingHost& window);
// Offers a path request to the other windows; one that shows the document (a tab or a load of
// it) takes it and comes to the front (true), so a document never opens in two windows.
// `forms` are the forms the requested path may take.
bool find_window_with_document(RoutingHost& window, const OpenRequest& request,
                               const std::vector<std::filesystem::path>& forms);
// A window's answer to that offer.
bool accept_open_if_present(RoutingHost& window, const OpenRequest& request,
                            const std::vector<std::filesystem::path>& paths, bool newest);
// The folder-open question's answer: `index` below the number of candidates hands the
// request to that window, then "Open here", "Open in new window"; anything else drops it.
void on_folder_open_choice(RoutingHost& window, int index, bool remember, OpenRequest request,
                           std::vector<RoutingWindow> candidates);
// Asks the other windows for the one that shows `path` (it comes to the front); true when found.
bool offer_to_other_windows(RoutingHost& window, const std::filesystem::path& path);

}  // namespace kova::document_transitions
