// The in-app update: which published file a release offers for this platform (checked from its
// metadata alone), and its download from the official source, or from the mirror as well when
// the official source stalls or fails in a way the mirror may not share. The first copy proven
// by size, digest and signature wins; the other source stops and its file goes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "i18n/i18n_message.h"
#include "records/catalog_records.h"
#include "shell/installer_download.h"
#include "shell/release_metadata.h"
#include "shell/updates.h"

namespace kova::installer {

// The build's name of the published file for a version ("Kova_{version}_linux-x86_64.tar.gz").
std::string asset_name(std::string_view version);
inline constexpr const char* kSignatureSuffix = ".sig";

// Whether `release` may be installed in-app over `running`, and exactly which file that is.
std::variant<InstallTarget, LocalizedMessage> check_release(const records::Release& release,
                                                            const updates::UpdateSource& where,
                                                            std::string_view running);

// Percentages from 3 to 99, strictly increasing, at least 3 apart; never blocks.
using ProgressSink = std::function<void(std::uint8_t)>;

// Downloads and proves `target` into the cache below the data folder of config.json (or `data`
// when given). Blocking; returns once every source thread has ended.
std::variant<updates::VerifiedInstaller, LocalizedMessage> download_verified(
    const InstallTarget& target, const std::shared_ptr<DownloadControl>& control, const ProgressSink& progress,
    const DownloadOptions& options, const std::optional<std::filesystem::path>& data = std::nullopt);

// Whether a source's percentage goes on to the sink: at least 3 past the last forwarded one,
// which it then becomes.
bool forward_progress(unsigned& last_forwarded, std::uint8_t percent);

// The wait before the mirror starts: the stall less the time since the official source's last
// data, and zero once that has passed.
std::chrono::milliseconds stall_time_left(const DownloadControl& control, std::chrono::milliseconds stall);

}  // namespace kova::installer

namespace kova::updates {

// Where a packaged copy lives: its executable and the marker file beside it (build settings).
struct InstallLayout {
  std::filesystem::path executable;
  std::string marker;
};
InstallLayout packaged_layout();
// Whether this process is the packaged copy: the canonical /proc/self/exe is the layout's
// executable and the marker beside it is a regular file. Without a layout every copy is portable.
bool install_location();
bool install_location(const InstallLayout& layout);

// The clean-up of old update packages; logs a failure.
void cleanup_old_packages();

}  // namespace kova::updates
