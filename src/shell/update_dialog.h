// The update dialog: one release in a window, with what fits this copy (the verified download
// for the packaged copy, the portable archive or the release page for any other), and the
// installed version's notes once after an update. Also the notes' short summary.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "popovers/secondary.h"
#include "records/catalog_records.h"
#include "shell/release_metadata.h"

namespace kova::updates {

// The suffix of the portable archive this build's platform publishes.
inline constexpr std::string_view kPortableSuffix = ".tar.gz";
inline constexpr std::string_view kSummaryStart = "<!-- kova-update-summary:start -->";
inline constexpr std::string_view kSummaryEnd = "<!-- kova-update-summary:end -->";

// The marked summary block, else the notes before the first download heading, else all notes.
std::string release_summary(std::string_view text);

// The first asset that passes the portable archive rule, in the URL parser's written form.
std::optional<std::string> portable_archive(const records::Release& release, const UpdateSource& source);

// What the dialog shows and what its answer does, computed in the order the dialog needs.
struct UpdateDialog {
  bool newer = false;
  bool installed_copy = false;
  bool can_download = false;
  std::optional<std::string> portable;
  std::string link;
  secondary::SecondaryPrompt prompt;
};
UpdateDialog build_update_dialog(const records::Release& release, bool installed, bool installed_copy,
                                 std::string_view running, const UpdateSource& source);

// Where the dialog reads whether this is the packaged copy (tests replace it).
std::function<bool()>& installed_copy_check();

// Opens the dialog in `window` and waits for its answer there.
void show_update_dialog(QWidget* window, records::Release release, bool installed);
// The answer (0 when the dialog ended without one), in the dialog's window.
void apply_dialog_answer(QWidget* window, int answer, bool installed, bool can_download,
                         const records::Release& release, const std::string& link);

}  // namespace kova::updates
