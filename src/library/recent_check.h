// Which files of the recent list are gone, looked up on the blocking pool: files go while a
// window stands, so the File menu marks them. A look runs for a new list, and while a menu is
// open once the last look is 2 s old; one look at a time.
//
//   check.look(library::recent_paths(*snapshot), menu_open, now, this, [weak] { weak->notify(); });
//   check.gone().count(path);   // the menu row shows unavailable
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/clock.h"
#include "library/entries.h"

namespace kova::library {

// The first ten paths of the snapshot's recent list, newest first.
std::vector<std::string> recent_paths(const LibrarySnapshot& snapshot);

class RecentCheck {
 public:
  // An open menu looks again once the last look is this old.
  static constexpr framework::Millis kMenuLookAgain{2000};

  // Starts a look when it is due and none runs; its answer comes back while `owner` exists, and
  // `changed` runs when it differs from `gone()`. An empty list is none gone, at once.
  void look(const std::vector<std::string>& paths, bool menu_open, framework::Instant now, QObject* owner,
            std::function<void()> changed);
  const std::set<std::string>& gone() const { return cells_->gone; }

 private:
  struct Cells {
    std::set<std::string> gone;
    std::vector<std::string> checked;
    std::optional<framework::Instant> checked_at;
    bool running = false;
  };
  // Shared with a running look's answer, which drops itself once the check is gone.
  std::shared_ptr<Cells> cells_ = std::make_shared<Cells>();
};

}  // namespace kova::library
