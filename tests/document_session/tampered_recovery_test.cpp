// Recovery folders changed by something else: restore writes nowhere but the folder and the
// document's own file, and reads no file past its budget (sparse files make the huge ones
// cheap to plant; reading one would show in the process's peak memory).
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "platform/files.h"
#include "session_fixture.h"

namespace kova::test {
namespace {

namespace fs = std::filesystem;

// Peak resident memory of this process, in KiB.
uint64_t peak_rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6));
  }
  return 0;
}

// A file of `size` bytes that takes no room: `head` at its start, a hole after it.
void sparse(const fs::path& p, std::string_view head, uint64_t size) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << head;
  ASSERT_EQ(::truncate(p.c_str(), static_cast<off_t>(size)), 0);
}

std::string le64(uint64_t v) {
  std::string s(8, '\0');
  for (int i = 0; i < 8; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

struct Folder {
  SessionFixture& s;
  std::string id;
  fs::path doc, victim;
  fs::path at(const char* name) const { return s.folder(id) / name; }
  ms::Manifest manifest() const { return *records::from_json<ms::Manifest>(read_file(at("manifest.json"))); }
  void write_manifest(const ms::Manifest& m) const {
    std::ofstream(at("manifest.json"), std::ios::trunc) << *records::try_to_json(m);
  }
  // Replaces a file of the folder by a hard link to the victim.
  void link_victim(const char* name) const {
    fs::remove(at(name));
    fs::create_hard_link(victim, at(name));
  }
};

constexpr uint64_t kGiB = 1ULL << 30;

TEST(TamperedRecovery, EachFolderIsRefusedAndNothingElseIsWritten) {
  struct Case {
    const char* name;
    std::function<void(const Folder&)> tamper;
    const char* code;     // of the restore; null when the restore succeeds and the save is refused
    const char* message;  // part of the error's message
  };
  const Case cases[] = {
      {"intent and manifest for another file, without identity",
       [](const Folder& f) {
         ms::Manifest m = f.manifest();
         m.path = fs::canonical(f.victim);
         m.identity.reset();
         // A save point whose text is the victim's own: every digest agrees but the identity.
         std::ofstream(f.at("saved-1-2-3")) << R"([{"source":{"Added":{"offset":0,"length":6}},"line_breaks":0}])";
         std::ofstream(f.at("added"), std::ios::trunc) << "theirs";
         f.write_manifest(m);
         records::PendingSave planted{fs::canonical(f.victim), "saved-1-2-3", *digest::sha256_file(f.victim)};
         std::ofstream(f.at("pending-save.json")) << *records::try_to_json(planted);
       },
       nullptr, "文件已被外部修改"},
      {"intent whose save point is not the text it claims",
       [](const Folder& f) {
         // The document's file was changed by someone else; the intent claims its digest.
         std::ofstream(f.doc, std::ios::trunc) << "changed by another program";
         records::PendingSave planted{fs::canonical(f.doc), "saved-1-2-3", *digest::sha256_file(f.doc)};
         std::ofstream(f.at("saved-1-2-3")) << R"([{"source":{"Original":{"offset":0,"length":4}},"line_breaks":0}])";
         std::ofstream(f.at("pending-save.json")) << *records::try_to_json(planted);
       },
       nullptr, "文件已被外部修改"},
      {"hard link as added", [](const Folder& f) { f.link_victim("added"); }, "io-error", platform::kSharedFileText},
      {"hard link as history", [](const Folder& f) { f.link_victim("history"); }, "io-error",
       platform::kSharedFileText},
      {"hard link as raw", [](const Folder& f) { f.link_victim("raw"); }, "io-error", platform::kSharedFileText},
      {"hard link as manifest", [](const Folder& f) { f.link_victim("manifest.json"); }, "io-error",
       platform::kSharedFileText},
      {"hard link as intent", [](const Folder& f) { fs::create_hard_link(f.victim, f.at("pending-save.json")); },
       "io-error", platform::kSharedFileText},
      {"3 GB manifest", [](const Folder& f) { sparse(f.at("manifest.json"), "{", 3 * kGiB); }, "recovery-budget",
       ms::kRecoveryFileTooLarge},
      {"3 GB rename intent", [](const Folder& f) { sparse(f.at("pending-rename.json"), "{", 3 * kGiB); },
       "recovery-budget", ms::kRecoveryFileTooLarge},
      {"2 MB save intent", [](const Folder& f) { sparse(f.at("pending-save.json"), "{", 2 << 20); },
       "recovery-budget", "保存意图较大"},
      {"9 MB save point",
       [](const Folder& f) {
         ms::Manifest m = f.manifest();
         m.saved_tree = "saved-1-2-3";
         f.write_manifest(m);
         sparse(f.at("saved-1-2-3"), "[", 9 << 20);
       },
       "recovery-budget", "保存点较大"},
      {"8 GB raw", [](const Folder& f) { sparse(f.at("raw"), "text", 8 * kGiB); }, "recovery-budget",
       ms::kRecoveryFileTooLarge},
      {"8 GB added", [](const Folder& f) { sparse(f.at("added"), "!", 8 * kGiB); }, "recovery-budget",
       ms::kRecoveryFileTooLarge},
      {"journal frame of 8 GB in a 9 GB journal",
       [](const Folder& f) {
         const uint64_t at = fs::file_size(f.at("history"));
         {
           std::ofstream(f.at("history"), std::ios::binary | std::ios::app) << le64(8 * kGiB);
         }
         ASSERT_EQ(::truncate(f.at("history").c_str(), static_cast<off_t>(at + 9 * kGiB)), 0);
         ms::Manifest m = f.manifest();
         m.event = at;
         f.write_manifest(m);
       },
       "history-corrupt", "历史记录未完整写入"},
      {"journal frame longer than its file",
       [](const Folder& f) {
         const uint64_t at = fs::file_size(f.at("history"));
         std::ofstream(f.at("history"), std::ios::binary | std::ios::app) << le64(8 * kGiB) << "{}";
         ms::Manifest m = f.manifest();
         m.event = at;
         f.write_manifest(m);
       },
       "history-corrupt", "历史记录未完整写入"},
  };
  const uint64_t base_peak = peak_rss_kib();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture s;
    const auto doc = s.dir.write("doc.md", "mine");
    auto st = s.open_file(doc);
    ASSERT_TRUE(s.edit(st.document_id, 4, 4, "!").ok());
    ASSERT_TRUE(ms::detach(*s.svc, s.owner, st.document_id).ok());
    const auto victim = s.dir.write("victim.md", "theirs");
    Folder f{s, st.document_id, doc, victim};
    c.tamper(f);
    const std::string doc_before = read_file(doc);

    auto back = ms::restore(*s.svc, s.owner, st.document_id, false);
    if (c.code) {
      ASSERT_FALSE(back.ok());
      EXPECT_EQ(back.error().code, c.code);
      EXPECT_NE(back.error().message.find(c.message), std::string::npos) << back.error().message;
    } else {
      ASSERT_TRUE(back.ok()) << back.error().code << " " << back.error().message;
      ASSERT_TRUE(s.edit(st.document_id, 0, 0, "+").ok());
      auto saved = s.save(st.document_id);
      ASSERT_FALSE(saved.ok());
      EXPECT_EQ(saved.error().code, "external-change");
      EXPECT_NE(saved.error().message.find(c.message), std::string::npos) << saved.error().message;
    }
    EXPECT_EQ(read_file(victim), "theirs");
    EXPECT_EQ(read_file(doc), doc_before);
    EXPECT_LT(peak_rss_kib() - base_peak, 100u * 1024) << "read a planted file";
  }
}

TEST(TamperedRecovery, ACompletedSaveIsStillAdoptedAfterACrash) {
  SessionFixture s;
  const auto doc = s.dir.write("doc.md", "mine");
  auto st = s.open_file(doc);
  ASSERT_TRUE(s.edit(st.document_id, 4, 4, "!").ok());
  // The save's state after its file was written and before its manifest was: the intent
  // stays, the manifest still names the old identity and no save point.
  const fs::path folder = s.folder(st.document_id);
  const std::string manifest_before = read_file(folder / "manifest.json");
  ASSERT_TRUE(s.save(st.document_id).ok());
  const std::string saved_tree = *records::from_json<ms::Manifest>(read_file(folder / "manifest.json"))->saved_tree;
  records::PendingSave intent{fs::canonical(doc), saved_tree, *digest::sha256_file(doc)};
  std::ofstream(folder / "pending-save.json") << *records::try_to_json(intent);
  ASSERT_TRUE(ms::detach(*s.svc, s.owner, st.document_id).ok());
  std::ofstream(folder / "manifest.json", std::ios::trunc) << manifest_before;

  auto back = ms::restore(*s.svc, s.owner, st.document_id, false);
  ASSERT_TRUE(back.ok()) << back.error().code << " " << back.error().message;
  EXPECT_FALSE(back->dirty);  // the save point is the saved text
  ASSERT_TRUE(s.edit(st.document_id, 0, 0, "+").ok());
  ASSERT_TRUE(s.save(st.document_id).ok());
  EXPECT_EQ(read_file(doc), "+mine!");
}

TEST(TamperedRecovery, OpeningADocumentRemovesLeftoversOfEndedSaves) {
  SessionFixture s;
  const auto doc = s.dir.write("doc.md", "text");
  // A save killed between its link and its rename; process 99999999 no longer runs.
  const auto leftover = s.dir.write(".doc.md.99999999.1700000000000000000.tmp", "text!");
  const auto mine = s.dir.write(".doc.md." + std::to_string(::getpid()) + ".1700000000000000000.tmp", "busy");
  const auto other = s.dir.write(".other.md.99999999.1700000000000000000.tmp", "keep");
  s.open_file(doc);
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_TRUE(fs::exists(mine));  // a save of a running process may still be writing it
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(read_file(doc), "text");
}

}  // namespace
}  // namespace kova::test
