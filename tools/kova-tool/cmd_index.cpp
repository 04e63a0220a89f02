// kova-tool index FILE: builds the structure index of a file in a temporary
// session folder and prints one JSON line per heading (level, title, slug,
// byte), then the timings and the store's size as one JSON line on standard error.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/process.h"
#include "records/engine.h"
#include "structure_index/index.h"
#include "tool.h"

namespace si = kova::structure_index;

namespace {

constexpr std::string_view kIndexFolderPrefix = "kova-index-";

// The process id named by one of this command's temporary folders ("kova-index-PID"), or 0.
pid_t index_folder_pid(const std::string& name) {
  if (name.size() <= kIndexFolderPrefix.size() || name.compare(0, kIndexFolderPrefix.size(), kIndexFolderPrefix) != 0)
    return 0;
  const std::string digits = name.substr(kIndexFolderPrefix.size());
  if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return static_cast<pid_t>(std::stol(digits));
}

// Removes the folders that runs killed before their clean-up left behind: only this user's
// folders of this command's pattern whose process is gone.
void remove_stale_index_folders(const si::fs::path& temp) {
  std::error_code ec;
  for (si::fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
    const pid_t pid = index_folder_pid(it->path().filename().string());
    if (pid <= 0 || pid == ::getpid()) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
    if (kova::platform::process_alive(pid)) continue;
    std::error_code rec;
    si::fs::remove_all(it->path(), rec);
  }
}

int run_index(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::cerr << "usage: kova-tool index FILE\n";
    return 2;
  }
  std::ifstream in(args[0], std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << args[0] << "\n";
    return 1;
  }
  // Read at its size: a string grown while reading holds the old and the new buffer at once,
  // more than the whole build needs beside the text.
  std::string bytes;
  for (char buf[1 << 16]; in.read(buf, sizeof buf) || in.gcount() > 0;) {
    if (bytes.empty()) {
      std::error_code size_ec;
      const auto size = si::fs::file_size(args[0], size_ec);
      if (!size_ec) bytes.reserve(static_cast<std::size_t>(size));
    }
    bytes.append(buf, static_cast<std::size_t>(in.gcount()));
  }
  auto text = std::make_shared<const std::string>(std::move(bytes));
  std::error_code ec;
  const si::fs::path temp = si::fs::temp_directory_path(ec);
  remove_stale_index_folders(temp);
  si::fs::path folder = temp / (std::string(kIndexFolderPrefix) + std::to_string(::getpid()));
  int code = 0;
  {
    auto index = si::StructureIndex::create(folder);
    auto token = std::make_shared<int>(0);
    const auto start = std::chrono::steady_clock::now();
    auto id = index.ensure_generation("kova-tool", "file", si::snapshot_of(text, 1), nullptr, token);
    if (!id) {
      std::cerr << id.error().code << ": " << id.error().message << "\n";
      return 1;
    }
    index.wait_idle();
    const auto built = std::chrono::steady_clock::now();
    si::StructureQuery q;
    q.kind = si::StructureQuery::Kind::AllHeadings;
    std::optional<std::string> failure;
    for (;;) {
      auto page = index.query("kova-tool", *id, q);
      if (!page) {
        std::cerr << page.error().code << ": " << page.error().message << "\n";
        code = 1;
        break;
      }
      // A failed build still lists the headings of the pages it wrote.
      if (page->state != "ready" && !failure) {
        failure = "structure-" + page->state + ": " + page->failure.value_or("");
        code = 1;
      }
      // A page's lines go out as one write, each as its own JSON object would dump.
      std::string lines;
      for (const auto& h : page->items) {
        lines += "{\"level\":";
        lines += std::to_string(h["level"].get<uint64_t>());
        lines += ",\"title\":";
        kova::records::engine::append_escaped(lines, h["title"].get_ref<const std::string&>());
        lines += ",\"slug\":";
        kova::records::engine::append_escaped(lines, h["id"].get_ref<const std::string&>());
        lines += ",\"byte\":";
        lines += std::to_string(h["byte"].get<uint64_t>());
        lines += "}\n";
      }
      std::cout.write(lines.data(), static_cast<std::streamsize>(lines.size()));
      if (!page->cursor) break;
      q.cursor = page->cursor;
    }
    if (failure) std::cerr << *failure << "\n";
    const auto done = std::chrono::steady_clock::now();
    auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    si::Json timings = si::Json::object();
    timings["bytes"] = text->size();
    timings["buildMs"] = ms(built - start);
    timings["readMs"] = ms(done - built);
    timings["pages"] = index.shared().stats.pages_scanned.load();
    timings["steps"] = index.shared().stats.steps.load();
    timings["longestStepMs"] = index.shared().stats.longest_step_us.load() / 1000.0;
    {
      // The store's pages in use, as the file holds them.
      std::lock_guard store_guard(index.shared().store_mutex);
      auto& db = *index.shared().store.db;
      auto pages = db.scalar("PRAGMA page_count");
      auto free = db.scalar("PRAGMA freelist_count");
      if (pages && free) timings["storeBytes"] = (pages->value_or(0) - free->value_or(0)) * 4096;
    }
    std::cerr << timings.dump() << "\n";
  }
  si::fs::remove_all(folder, ec);
  return code;
}

const kova::tool::Registration index_reg{"index", "index FILE   structure index of a file: one JSON line per heading",
                                   run_index};

}  // namespace
