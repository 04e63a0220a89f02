// session --recovery DIR: runs a document session script from stdin, one command a line, with
// DIR as the session folder:
//   open PATH | insert BYTE TEXT | delete BYTE LENGTH | undo | redo | save | print
//   crash STAGE   the next save kills this process with SIGKILL at STAGE: before-intent,
//                 after-intent, after-write or after-manifest; the next rename at
//                 rename-after-intents or rename-after-move
//   rename FROM TO  moves a file or folder with the documents open on it
//   path          writes the document's path and a line feed to stdout
//   restore [ID]  reopens the recovery folder ID (by default the only one in DIR)
// TEXT takes the escapes \n, \t and \\. print writes the text as UTF-8 to stdout. An error
// prints "code: message" to stderr and ends the run with exit code 1. At the end the document
// is detached, so its recovery folder stays for a later restore.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "document_session/ids.h"
#include "document_session/rename.h"
#include "document_session/service.h"
#include "text_document/chunk_reader.h"
#include "tool.h"

namespace {

namespace fs = std::filesystem;
namespace ms = kova::markdown_session;
using kova::text_document::SessionError;

// Passed as the owner in the document calls below, so that a document opened by one command is
// looked up under the same owner by the next.
constexpr const char* kOwner = "kova-tool";

// A backslash takes the next character with it: n and t become a line feed and a tab, and anything
// else stands for itself, which is how a doubled backslash gives one. Since the pair is consumed
// together, two backslashes followed by n give a backslash and the letter n. A lone backslash at
// the end is kept.
std::string unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char c = s[++i];
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Knows the save stages only; the two rename stages are handled in run() before this is called.
std::optional<ms::SaveStage> parse_stage(std::string_view s) {
  if (s == "before-intent") return ms::SaveStage::BeforeIntent;
  if (s == "after-intent") return ms::SaveStage::AfterIntent;
  if (s == "after-write") return ms::SaveStage::AfterWrite;
  if (s == "after-manifest") return ms::SaveStage::AfterManifest;
  return std::nullopt;
}

// Accepts digits alone, so an empty string, a sign or a space is refused. The output is written
// only on success.
bool parse_u64(std::string_view s, uint64_t* out) {
  if (s.empty() || s.size() > 20) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  *out = v;
  return true;
}

// Carries the script's state from one command to the next. The service is held by reference and
// must outlive the runner; doc is the document of the latest open or restore, and is empty until
// one succeeds.
struct Runner {
  ms::MarkdownSessionService& svc;
  std::optional<std::string> doc;

  SessionError no_document() const { return SessionError::make("document-closed", "Markdown 会话不存在或已关闭"); }

  // Replaces the bytes [from, to) with text. An insert passes from equal to to, and a delete
  // passes empty text: "delete 5 3" arrives as 5, 8 and "". The revision is fetched just before
  // the commit, so the edit is based on the document's current state. Each call gets new operation
  // and history group names, which keeps separate script lines in separate groups.
  kova::text_document::Result<void> edit(uint64_t from, uint64_t to, std::string text) {
    if (!doc) return no_document();
    auto st = ms::document_status(svc, kOwner, *doc);
    if (!st) return std::move(st).error();
    ms::EditTransaction tx;
    tx.document_id = *doc;
    tx.base_revision = st->revision;
    tx.operation_id = ms::unique_name("op");
    tx.history_group_id = ms::unique_name("cmd");
    tx.edits.push_back({from, to, std::move(text)});
    auto r = ms::commit(svc, kOwner, tx);
    if (!r) return std::move(r).error();
    return {};
  }

  // Runs one command and returns its error, leaving it to the caller to print it and stop.
  // Commands that need a document check doc first.
  kova::text_document::Result<void> run(const std::string& cmd, const std::string& rest) {
    if (cmd == "open") {
      auto st = ms::open(svc, kOwner, fs::path(rest), std::nullopt, true);
      if (!st) return std::move(st).error();
      doc = st->document_id;
      return {};
    }
    if (cmd == "insert") {
      // Only the first space separates BYTE from TEXT, so further spaces belong to the text. With
      // no space at all, the whole rest is the offset and the inserted text is empty.
      const auto sp = rest.find(' ');
      uint64_t at = 0;
      if (!parse_u64(rest.substr(0, sp), &at)) return SessionError::make("invalid-script", "insert BYTE TEXT");
      return edit(at, at, sp == std::string::npos ? std::string() : unescape(rest.substr(sp + 1)));
    }
    if (cmd == "delete") {
      const auto sp = rest.find(' ');
      uint64_t at = 0, len = 0;
      // The last test keeps at + len from wrapping round to a small end offset. With len 1, the
      // largest 64-bit offset is refused, and the one before it is still accepted.
      if (sp == std::string::npos || !parse_u64(rest.substr(0, sp), &at) || !parse_u64(rest.substr(sp + 1), &len) ||
          at > UINT64_MAX - len) {
        return SessionError::make("invalid-script", "delete BYTE LENGTH");
      }
      return edit(at, at + len, "");
    }
    if (cmd == "undo" || cmd == "redo") {
      if (!doc) return no_document();
      auto st = ms::document_status(svc, kOwner, *doc);
      if (!st) return std::move(st).error();
      auto r = ms::step_history(svc, kOwner, *doc, st->revision, cmd == "undo" ? ms::Direction::Undo : ms::Direction::Redo);
      if (!r) return std::move(r).error();
      return {};
    }
    if (cmd == "save") {
      if (!doc) return no_document();
      // Saving works from a snapshot of the text, which is released right after the save and
      // before its result is looked at, so a failed save doesn't leave it behind.
      auto snap = ms::take_snapshot(svc, kOwner, *doc, false);
      if (!snap) return std::move(snap).error();
      auto r = ms::save(svc, kOwner, ms::SaveRequest{snap->snapshot_id, std::nullopt, false, false, std::nullopt});
      (void)ms::release_snapshot(svc, kOwner, snap->snapshot_id);
      if (!r) return std::move(r).error();
      // A notice comes with a save that succeeded, so it is printed without ending the run.
      if (r->notice) std::cerr << *r->notice << "\n";
      return {};
    }
    if (cmd == "crash" && (rest == "rename-after-intents" || rest == "rename-after-move")) {
      const auto at = rest == "rename-after-intents" ? ms::RenameStage::AfterIntents : ms::RenameStage::AfterMove;
      // Only sets the trap; it springs in a later rename. The stage is captured by value because
      // this call has returned by then. SIGKILL can't be caught, so no cleanup runs and the disk
      // stays as it was at that stage.
      ms::set_rename_stage_observer([at](ms::RenameStage s) {
        if (s == at) ::kill(::getpid(), SIGKILL);
      });
      return {};
    }
    if (cmd == "rename") {
      // The first space ends FROM, so FROM can't contain one, while TO may.
      const auto sp = rest.find(' ');
      if (sp == std::string::npos) return SessionError::make("invalid-script", "rename FROM TO");
      auto r = ms::rename_file(svc, fs::path(rest.substr(0, sp)), fs::path(rest.substr(sp + 1)));
      if (!r) return SessionError::make("rename-failed", r.message());
      if (!r->empty()) {
        std::string joined;
        // Several notices are put on one line with a separator between them; the first gets none
        // in front.
        for (const auto& notice : *r) joined += (joined.empty() ? "" : "；") + notice.to_zh_cn_text();
        std::cerr << joined << "\n";
      }
      return {};
    }
    if (cmd == "path") {
      if (!doc) return no_document();
      auto st = ms::document_status(svc, kOwner, *doc);
      if (!st) return std::move(st).error();
      std::cout << st->path.value_or("") << "\n";
      return {};
    }
    // Must come after the rename stages above, since any name parse_stage doesn't know is an error
    // here.
    if (cmd == "crash") {
      auto stage = parse_stage(rest);
      if (!stage) return SessionError::make("invalid-script", "crash before-intent|after-intent|after-write|after-manifest");
      const ms::SaveStage at = *stage;
      ms::set_save_stage_observer([at](ms::SaveStage s) {
        if (s == at) ::kill(::getpid(), SIGKILL);
      });
      return {};
    }
    if (cmd == "restore") {
      std::string id = rest;
      if (id.empty()) {
        std::error_code ec;
        int found = 0;
        // Counts the entries whose names are document IDs. The error code form doesn't throw: a
        // folder that can't be opened ends the loop with none found, which is then reported as
        // missing recovery data.
        for (fs::directory_iterator it(svc.session_folder, ec), end; !ec && it != end; it.increment(ec)) {
          const std::string name = it->path().filename().string();
          if (ms::is_document_id(name)) {
            id = name;
            ++found;
          }
        }
        // id holds the last match, which is meaningful only if it was the sole one; with several,
        // the script has to name the one it wants.
        if (found != 1) return SessionError::make("recovery-missing", "文档恢复资料已不存在");
      }
      auto st = ms::restore(svc, kOwner, id, false);
      if (!st) return std::move(st).error();
      doc = st->document_id;
      if (st->notice) std::cerr << *st->notice << "\n";
      return {};
    }
    if (cmd == "print") {
      if (!doc) return no_document();
      // All pieces are read from one snapshot, so they belong to the same state of the text.
      auto snap = ms::take_snapshot(svc, kOwner, *doc, false);
      if (!snap) return std::move(snap).error();
      kova::text_document::Result<void> out;
      // Reads at most 1 MiB at a time and continues from the end the service reports, not from the
      // end requested, so a shorter piece loses nothing. For 2500000 bytes the first request is 0
      // to 1048576.
      for (uint64_t at = 0; at < snap->length;) {
        const uint64_t to = std::min(snap->length, at + (1u << 20));
        auto w = ms::read_snapshot_window(svc, kOwner, snap->snapshot_id, at, to);
        if (!w) {
          // Leaves the loop instead of returning, so that the snapshot is still released. Text
          // already written stays on standard output.
          out = std::move(w).error();
          break;
        }
        std::cout << w->text;
        at = w->to;
      }
      std::cout.flush();
      (void)ms::release_snapshot(svc, kOwner, snap->snapshot_id);
      return out;
    }
    return SessionError::make("invalid-script", "unknown command: " + cmd);
  }
};

int run_session(const std::vector<std::string>& args) {
  if (args.size() != 2 || args[0] != "--recovery") {
    std::cerr << "usage: kova-tool session --recovery DIR < script\n";
    return 2;
  }
  // Declared before the runner, which refers to it, and still alive for the detach at the end.
  auto svc = ms::service_new(fs::path(args[1]));
  if (!svc) {
    std::cerr << svc.error().code << ": " << svc.error().message << "\n";
    return 1;
  }
  Runner runner{**svc, std::nullopt};
  std::string line;
  int status = 0;
  while (std::getline(std::cin, line)) {
    // Drops the carriage return of a CRLF script before the blank-line test, so a line holding
    // nothing else is skipped too.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const auto sp = line.find(' ');
    const std::string cmd = line.substr(0, sp);
    const std::string rest = sp == std::string::npos ? "" : line.substr(sp + 1);
    // The first failure ends the script, but by break and not by return, so the detach below still
    // runs.
    if (auto r = runner.run(cmd, rest); !r) {
      std::cerr << r.error().code << ": " << r.error().message << "\n";
      status = 1;
      break;
    }
  }
  if (runner.doc) (void)ms::detach(**svc, kOwner, *runner.doc);
  return status;
}

const kova::tool::Registration session_reg{
    "session", "session --recovery DIR < script   (open, insert, delete, undo, redo, save, crash, rename, restore, path, print)",
    run_session};

}  // namespace
