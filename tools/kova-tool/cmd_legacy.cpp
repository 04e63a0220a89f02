// legacy --data DIR drafts|workspaces|layouts: the earlier generation's records of a data folder,
// only read, one JSON line each:
//   drafts      {"session":KEY,"title":T,"path":FILE|null,"kind":"inline"|"file","modified_ms":N}
//               per draft not yet handled, as the recovery list offers them
//   workspaces  {"key":K,"updated_at":N,"tabs":N} per workspace record, oldest first
//   layouts     each SavedLayout the first start imports, as the layouts file writes it
// then {"warning":W} when part of the records could not be read.
// legacy restore --data DIR --draft KEY: that draft's text on standard output.
// A failure prints the error on standard error and ends with exit status 1.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "document_session/legacy_records.h"
#include "document_session/recovery_catalogue.h"
#include "records/layout.h"
#include "tool.h"
#include "comparison/legacy_layouts.h"

namespace {

using namespace kova;
using LegacyJson = nlohmann::ordered_json;

int legacy_usage() {
  std::cerr << "usage: kova-tool legacy --data DIR drafts|workspaces|layouts\n"
               "       kova-tool legacy restore --data DIR --draft SESSION\n";
  return 2;
}

int legacy_fail(const std::string& message) {
  std::cerr << message << "\n";
  return 1;
}

void legacy_line(const LegacyJson& value) {
  std::cout << value.dump(-1, ' ', false, LegacyJson::error_handler_t::replace) << "\n";
}

void legacy_warning(const std::optional<std::string>& warning) {
  if (warning) legacy_line(LegacyJson{{"warning", *warning}});
}

int legacy_drafts_command(const std::filesystem::path& data) {
  std::optional<std::string> note;
  for (const auto& draft : legacy_records::list_legacy_drafts(data, note)) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(draft.modified.time_since_epoch()).count();
    legacy_line(LegacyJson{
        {"session", draft.folder_name},
        {"title", draft.title},
        {"path", draft.native_path ? LegacyJson(draft.native_path->string()) : LegacyJson(nullptr)},
        {"kind", std::holds_alternative<legacy_records::InlineSource>(draft.source) ? "inline" : "file"},
        {"modified_ms", ms}});
  }
  legacy_warning(note);
  return 0;
}

int legacy_workspaces_command(const std::filesystem::path& data) {
  auto config = legacy_records::read_legacy_config(data);
  if (!config) return legacy_fail(config.message());
  auto records = legacy_records::read_legacy_workspace(*config);
  if (!records) return legacy_fail(records.message());
  for (const auto& record : *records) {
    legacy_line(
        LegacyJson{{"key", record.key}, {"updated_at", record.updated_at}, {"tabs", record.value.at("tabs").size()}});
  }
  return 0;
}

int legacy_layouts_command(const std::filesystem::path& data) {
  auto result = comparison_legacy::import_legacy_workspaces(data);
  if (auto* error = std::get_if<std::string>(&result)) return legacy_fail(*error);
  const auto& imported = std::get<comparison::LegacyLayouts>(result);
  for (const auto& layout : imported.layouts) {
    auto text = records::try_to_json(layout);
    if (!text) return legacy_fail(text.message());
    std::cout << *text << "\n";
  }
  legacy_warning(imported.warning);
  return 0;
}

int legacy_restore_command(const std::filesystem::path& data, const std::string& session) {
  std::optional<std::string> note;
  for (const auto& draft : legacy_records::list_legacy_drafts(data, note)) {
    if (draft.folder_name != session) continue;
    std::atomic<bool> cancel{false};
    std::cout.flush();
    auto written = legacy_records::restore_legacy_draft(draft, STDOUT_FILENO, cancel);
    if (!written) return legacy_fail(written.message());
    return 0;
  }
  return legacy_fail("no draft " + session + " in " + data.string());
}

int run_legacy(const std::vector<std::string>& args) {
  if (args.size() == 5 && args[0] == "restore" && args[1] == "--data" && args[3] == "--draft") {
    return legacy_restore_command(args[2], args[4]);
  }
  if (args.size() != 3 || args[0] != "--data") return legacy_usage();
  const std::filesystem::path data(args[1]);
  if (args[2] == "drafts") return legacy_drafts_command(data);
  if (args[2] == "workspaces") return legacy_workspaces_command(data);
  if (args[2] == "layouts") return legacy_layouts_command(data);
  return legacy_usage();
}

const kova::tool::Registration legacy_reg{
    "legacy", "--data DIR drafts|workspaces|layouts, restore --data DIR --draft SESSION  (earlier records)",
    run_legacy};

}  // namespace
