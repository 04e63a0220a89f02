// The install screens: the download prompt while the verified download runs, the ready prompt
// once it is proven (on this system it names the file and offers the release page; nothing
// downloaded is ever run), and the update failure prompt with "Check again".
#pragma once

#include <QWidget>

#include <string>

#include "i18n/i18n_message.h"
#include "records/catalog_records.h"
#include "shell/installer_download.h"

namespace kova::install_ui {

// Shows the download or the ready prompt when one applies; true while a download runs or a
// verified update waits (whether or not a prompt could be opened).
bool show_install_prompt(QWidget* window);
void show_ready_prompt(QWidget* window);
// The download prompt's answer: 1 cancels the download, anything else leaves it running.
void on_download_prompt_answer(const std::shared_ptr<installer::DownloadControl>& control, int answer);

// Where the ready prompt's "View release" goes: the release the download came from.
void set_ready_release(std::string html_url);
const std::string& ready_release();

// The options the in-app download runs with (tests point the key and source at their own).
installer::DownloadOptions& download_options();

}  // namespace kova::install_ui

namespace kova::updates {

// The update failure prompt with "Check again", in `window`.
void show_update_failed(QWidget* window, const LocalizedMessage& message);
void show_update_failed_text(QWidget* window, const std::string& text);

}  // namespace kova::updates
