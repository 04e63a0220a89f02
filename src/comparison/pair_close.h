// Closing a side-by-side pair: both members close together or neither does. Each member with
// unsaved work is asked in turn (left first); a Save answer waits for its save; once both have
// answered, both documents close in one step. The window owns the close and answers through
// `PairCloseHost`; the record of the close under way is the window's.
//
//   PairClose close(services, pair_steps_host, host);
//   close.close_pair(pair);             // from a close of either member
//   close.member_saved(host_of_left);   // the save a Save answer started went through
//
// UI thread only. A close that must wait (input still settling) runs again only for the pair as
// it was asked for.
#pragma once

#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/window_services.h"
#include "comparison/comparison.h"
#include "comparison/pair_steps.h"
#include "popovers/dialogs.h"

namespace kova::host {
class DocumentHost;
}

namespace kova::comparison {

// A side-by-side pair being closed: each member's answer (left first) and the member whose
// save a Save answer started. Exists while the window's group close runs.
struct ComparisonClose {
  struct Entry {
    uint64_t tab_id = 0;
    std::string document_id;  // the member's document when it answered
    bool discard = false;
  };
  std::optional<uint64_t> awaiting_save;
  std::vector<Entry> answers;
  ComparisonGroup group;
};

// A member's document and whether it closes discarding its unsaved work.
using ClosingMember = std::pair<host::DocumentHost*, bool>;

// What the pair close asks of its window beyond its pair steps' host (the window's groups, tabs
// and notices).
class PairCloseHost {
 public:
  virtual ~PairCloseHost() = default;
  virtual bool window_shows_prompt() const = 0;
  // Whether the host may give up its document for a close now; false parks `again` (run on
  // resume) or refused.
  virtual bool ready_to_close(host::DocumentHost& host, std::function<void()> again) = 0;
  // The save-before-close question about the host's document; `answer` takes the choice.
  virtual void ask_before_close(host::DocumentHost& host, std::function<void(dialogs::CloseChoice)> answer) = 0;
  // Saves the document in place; the window tells `member_saved` when it went through.
  virtual void save_before_close(host::DocumentHost& host) = 0;
  // Gives up the application dialog and a window close in progress.
  virtual void dismiss_application_dialog() = 0;
  // Closes both documents in one step; the refusal's text when neither closed.
  virtual std::optional<std::string> close_documents(const std::vector<ClosingMember>& members) = 0;
  // Both tabs go; the tab that was active stays so, else the entry now at `position`.
  virtual void remove_closed_tabs(const std::vector<ClosingMember>& members, size_t position) = 0;
};

// The window's cells the pair close keeps: the close under way (none: no pair closes), the
// window's flag of a running group close and of an open save-before-close prompt.
struct PairCloseCells {
  std::optional<ComparisonClose>& record;
  bool& group_close_running;
  bool& close_prompt_open;
};

class PairClose {
 public:
  PairClose(framework::WindowServices& services, PairStepsHost& window, PairCloseHost& host,
            PairCloseCells cells)
      : services_(services), window_(window), host_(host), cells_(cells) {}
  PairClose(const PairClose&) = delete;
  PairClose& operator=(const PairClose&) = delete;

  // Closes the pair as a whole once both members may be closed; a wait resumes by itself while
  // the pair stays as it was.
  void close_pair(const ComparisonGroup& pair);
  // A member's save that its close prompt asked for succeeded: the pair close goes on.
  void member_saved(host::DocumentHost* host);

 private:
  // Whether both members of `pair` can be closed now; false when the close waits or was refused.
  bool prepare_tabs_for_close(const ComparisonGroup& pair);
  void begin_comparison_close(const ComparisonGroup& pair);
  void abandon_comparison_close();
  // The next step of closing the recorded pair: ask the next member with unsaved work, or close
  // both documents together once both answered.
  void close_comparison();
  void on_pair_prompt_answer(const ComparisonGroup& group, uint64_t tab_id, QPointer<host::DocumentHost> host,
                             const std::string& document_id, dialogs::CloseChoice answer);

  framework::WindowServices& services_;
  PairStepsHost& window_;
  PairCloseHost& host_;
  PairCloseCells cells_;
};

}  // namespace kova::comparison
