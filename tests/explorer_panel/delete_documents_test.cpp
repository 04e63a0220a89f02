// A window's answer about the documents under a delete's target, over a stand-in window without
// tabs: loads, saved documents still to be restored and their drafts, and the restore asked for
// once per delete.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "delete_answer.h"
#include "explorer_panel/delete_documents.h"

namespace kova {
namespace {

namespace fs = std::filesystem;
using explorer_panel::DeleteDocumentsHost;

class StandInDocuments final : public DeleteDocumentsHost {
 public:
  std::vector<std::optional<fs::path>> loading;
  std::vector<Restoring> restoring;
  std::variant<std::string, bool> draft = true;
  bool blocked = false;
  bool holds = true;
  bool restore_starts = true;
  std::vector<uint64_t> restores;  // the groups asked to come back first
  std::vector<std::string> drafts_asked;

  std::vector<std::optional<fs::path>> loading_paths() const override { return loading; }
  std::vector<Restoring> restoring_documents() const override { return restoring; }
  std::variant<std::string, bool> find_draft(const std::string& session) const override {
    const_cast<StandInDocuments*>(this)->drafts_asked.push_back(session);
    return draft;
  }
  bool restores_blocked() const override { return blocked; }
  bool group_holds(uint64_t) const override { return holds; }
  bool restore_group_first(uint64_t tab_id) override {
    restores.push_back(tab_id);
    return restore_starts;
  }
  std::vector<host::DocumentHost*> document_hosts() const override { return {}; }
  bool closing_documents() const override { return true; }  // never reached without tabs
  bool save_queued(const host::DocumentHost&) const override { return true; }
  bool transition_pending() const override { return true; }
  Settle settle(host::DocumentHost&) override { return Settle::Refused; }
};

const fs::path kTarget = "/notes/drafts";

TEST(DeleteDocuments, LoadsAndSavedDocumentsUnderTheTarget) {
  struct Case {
    const char* name;
    std::function<void(StandInDocuments&)> setup;
    const char* answer;
  } cases[] = {
      {"nothing open", [](StandInDocuments&) {}, "ready"},
      {"a load under the target", [](StandInDocuments& w) { w.loading = {fs::path("/notes/drafts/a.md")}; },
       "not yet"},
      {"a load of the target itself", [](StandInDocuments& w) { w.loading = {kTarget}; }, "not yet"},
      {"loads elsewhere and untitled", [](StandInDocuments& w) {
         w.loading = {std::nullopt, fs::path("/notes/drafts-old/a.md"), fs::path("/notes/a.md")};
       }, "ready"},
      {"a saved document elsewhere", [](StandInDocuments& w) {
         w.restoring = {{7, fs::path("/notes/other.md"), "s7", true}};
         w.draft = false;
       }, "ready"},
      {"an untitled saved document", [](StandInDocuments& w) {
         w.restoring = {{7, std::nullopt, "s7", true}};
         w.draft = false;
       }, "ready"},
      {"clean, no draft listed", [](StandInDocuments& w) {
         w.restoring = {{7, fs::path("/notes/drafts/a.md"), "s7", false}};
         w.draft = false;
       }, "ready"},
      {"changed, no draft listed", [](StandInDocuments& w) {
         w.restoring = {{7, fs::path("/notes/drafts/a.md"), "s7", true}};
         w.draft = false;
       }, "tree.deleteDraftUnavailable"},
      {"the listing refuses", [](StandInDocuments& w) {
         w.restoring = {{7, fs::path("/notes/drafts/a.md"), "s7", false}};
         w.draft = std::string("still loading");
       }, "app.raw"},
      {"a draft while a load runs", [](StandInDocuments& w) {
         w.restoring = {{7, fs::path("/notes/drafts/a.md"), "s7", false}};
         w.blocked = true;
       }, "not yet"},
      {"a draft whose group is gone", [](StandInDocuments& w) {
         w.restoring = {{7, fs::path("/notes/drafts/a.md"), "s7", false}};
         w.holds = false;
       }, "tree.deleteChanged"},
      {"a draft whose restore cannot start", [](StandInDocuments& w) {
         w.restoring = {{7, fs::path("/notes/drafts/a.md"), "s7", false}};
         w.restore_starts = false;
       }, "tree.deleteDraftUnavailable"},
      {"a draft that comes back", [](StandInDocuments& w) {
         w.restoring = {{7, fs::path("/notes/drafts/a.md"), "s7", false}};
       }, "not yet"},
  };
  for (const auto& c : cases) {
    StandInDocuments window;
    c.setup(window);
    std::set<uint64_t> forced;
    EXPECT_EQ(test::answer_of(explorer_panel::check_documents_under(window, kTarget, forced)), c.answer) << c.name;
  }
}

// A draft is brought back once per delete: the next round that still finds it refuses, and
// only the first saved document under the target is asked about.
TEST(DeleteDocuments, ADraftIsRestoredOncePerDelete) {
  StandInDocuments window;
  window.restoring = {{3, fs::path("/notes/other.md"), "s3", true},
                      {7, fs::path("/notes/drafts/a.md"), "s7", false},
                      {9, fs::path("/notes/drafts/b.md"), "s9", false}};
  std::set<uint64_t> forced;
  EXPECT_EQ(test::answer_of(explorer_panel::check_documents_under(window, kTarget, forced)), "not yet");
  EXPECT_EQ(window.restores, std::vector<uint64_t>{7});
  EXPECT_EQ(window.drafts_asked, std::vector<std::string>{"s7"});
  EXPECT_EQ(forced, std::set<uint64_t>{7});
  EXPECT_EQ(test::answer_of(explorer_panel::check_documents_under(window, kTarget, forced)),
            "tree.deleteDraftUnavailable");
  EXPECT_EQ(window.restores, std::vector<uint64_t>{7});
  // Another delete starts over.
  std::set<uint64_t> fresh;
  EXPECT_EQ(test::answer_of(explorer_panel::check_documents_under(window, kTarget, fresh)), "not yet");
  EXPECT_EQ(window.restores, (std::vector<uint64_t>{7, 7}));
}

}  // namespace
}  // namespace kova
