// Recovery data is read as something another program may have changed: links, FIFOs and
// devices planted in a recovery folder are refused for their own entry, and a manifest never
// lets a save overwrite a file the session has not seen.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "catalogue_fixture.h"

namespace kova::test {
namespace {

namespace fs = std::filesystem;

enum class Plant { Fifo, Link };

// Replaces `file` by a FIFO, or by a link to a regular copy of it (readable through the link).
void plant(const fs::path& file, Plant kind) {
  const fs::path copy = file.parent_path().parent_path() / (file.filename().string() + ".elsewhere");
  if (fs::exists(file)) fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
  fs::remove(file);
  if (kind == Plant::Fifo) {
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  } else {
    if (!fs::exists(copy)) std::ofstream(copy) << "{}";
    fs::create_symlink(copy, file);
  }
}

TEST(UntrustedRecovery, RestoreRefusesLinksAndFifosInTheFolder) {
  const char* files[] = {"manifest.json", "pending-save.json", "pending-rename.json", "raw", "added", "history"};
  for (const char* name : files) {
    for (Plant kind : {Plant::Fifo, Plant::Link}) {
      SCOPED_TRACE(std::string(name) + (kind == Plant::Fifo ? " fifo" : " link"));
      SessionFixture s;
      auto st = s.open_file(s.dir.write("doc.md", "text"));
      ASSERT_TRUE(s.edit(st.document_id, 4, 4, "!").ok());
      ASSERT_TRUE(ms::detach(*s.svc, s.owner, st.document_id).ok());
      const fs::path file = s.folder(st.document_id) / name;
      plant(file, kind);
      auto r = ms::restore(*s.svc, s.owner, st.document_id, false);
      ASSERT_FALSE(r.ok());
      EXPECT_NE(r.error().message.find(platform::kNotRegularText), std::string::npos) << r.error().message;
      // The folder is kept as it was for a later, manual look.
      EXPECT_TRUE(fs::exists(fs::symlink_status(file)));
    }
  }
}

TEST(UntrustedRecovery, TheCatalogueListsTheOtherDraftsAroundAPlantedFile) {
  Catalogue c;
  const auto a = c.dir.write("a.md", "a");
  const auto b = c.dir.write("b.md", "b");
  const auto d = c.dir.write("d.md", "d");
  const fs::path sa = run_killed_session(c.root, a, {{1, "!"}});
  const fs::path sb = run_killed_session(c.root, b, {{1, "!"}});
  const fs::path sd = run_killed_session(c.root, d, {{1, "!"}});
  auto draft_of = [](const fs::path& session) {
    for (const auto& e : fs::directory_iterator(session)) {
      if (ms::is_document_id(e.path().filename().string())) return e.path();
    }
    return fs::path();
  };
  plant(draft_of(sa) / "manifest.json", Plant::Fifo);
  plant(draft_of(sb) / "raw", Plant::Fifo);
  auto listing = c.list();
  ASSERT_EQ(listing.found.size(), 2u);
  for (const auto& entry : listing.found) {
    if (entry.document_path == b) {
      EXPECT_FALSE(entry.verified);  // offered for a manual look only
    } else {
      EXPECT_EQ(entry.document_path, d);
      EXPECT_TRUE(entry.verified);
    }
  }
}

TEST(UntrustedRecovery, AManifestWithoutIdentityNeverOverwritesItsFileSilently) {
  SessionFixture s;
  auto st = s.open_file(s.dir.write("doc.md", "mine"));
  ASSERT_TRUE(s.edit(st.document_id, 4, 4, "!").ok());
  ASSERT_TRUE(ms::detach(*s.svc, s.owner, st.document_id).ok());
  // The manifest now names another file and carries no identity.
  const auto victim = s.dir.write("victim.md", "theirs");
  const fs::path manifest = s.folder(st.document_id) / "manifest.json";
  auto m = records::from_json<ms::Manifest>(read_file(manifest));
  ASSERT_TRUE(m.ok());
  m->path = fs::canonical(victim);
  m->identity.reset();
  std::ofstream(manifest, std::ios::trunc) << *records::try_to_json(*m);

  auto back = ms::restore(*s.svc, s.owner, st.document_id, false);
  ASSERT_TRUE(back.ok()) << back.error().message;
  auto r = s.save(st.document_id);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "external-change");
  EXPECT_EQ(read_file(victim), "theirs");
  EXPECT_TRUE(ms::document_status(*s.svc, s.owner, st.document_id)->dirty);
  // The workspace asks; the user's decision names the file as it is now.
  auto change = ms::current_file_identity(*s.svc, s.owner, st.document_id);
  ASSERT_TRUE(change.ok() && change->has_value());
  ms::SaveRequest decided;
  decided.expected_file_state = external::ExternalChangeDecision{(*change)->path, (*change)->fingerprint};
  ASSERT_TRUE(s.save(st.document_id, decided).ok());
  EXPECT_EQ(read_file(victim), "mine!");
}

TEST(UntrustedRecovery, AManifestIdentityOfAnotherFileIsAnExternalChange) {
  SessionFixture s;
  auto st = s.open_file(s.dir.write("doc.md", "mine"));
  ASSERT_TRUE(s.edit(st.document_id, 4, 4, "!").ok());
  ASSERT_TRUE(ms::detach(*s.svc, s.owner, st.document_id).ok());
  const auto victim = s.dir.write("victim.md", "theirs");
  const fs::path manifest = s.folder(st.document_id) / "manifest.json";
  auto m = records::from_json<ms::Manifest>(read_file(manifest));
  ASSERT_TRUE(m.ok());
  m->path = fs::canonical(victim);  // the identity still describes doc.md
  std::ofstream(manifest, std::ios::trunc) << *records::try_to_json(*m);
  ASSERT_TRUE(ms::restore(*s.svc, s.owner, st.document_id, false).ok());
  auto r = s.save(st.document_id);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "external-change");
  EXPECT_EQ(read_file(victim), "theirs");
}

TEST(UntrustedRecovery, RestoreAndSaveRemoveTheDocumentsOwnLeftovers) {
  SessionFixture s;
  const auto doc = s.dir.write("doc.md", "text");
  auto st = s.open_file(doc);
  ASSERT_TRUE(s.edit(st.document_id, 4, 4, "!").ok());
  ASSERT_TRUE(ms::detach(*s.svc, s.owner, st.document_id).ok());
  // A save killed while writing; process 99999999 no longer runs.
  const auto leftover = s.dir.write(".doc.md.99999999.1700000000000000000.tmp", "te");
  const auto other = s.dir.write(".other.md.99999999.1700000000000000000.tmp", "keep");
  ASSERT_TRUE(ms::restore(*s.svc, s.owner, st.document_id, false).ok());
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_TRUE(fs::exists(other));
  s.dir.write(".doc.md.99999999.1700000000000000001.tmp", "te");
  ASSERT_TRUE(s.save(st.document_id).ok());
  EXPECT_FALSE(fs::exists(s.dir / ".doc.md.99999999.1700000000000000001.tmp"));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(read_file(doc), "text!");
}

TEST(UntrustedRecovery, AReadOnlyFileIsNotSavedOverAndTheEditIsKept) {
  SessionFixture s;
  const auto doc = s.dir.write("doc.md", "text");
  ASSERT_EQ(::chmod(doc.c_str(), 0444), 0);
  auto st = s.open_file(doc);
  ASSERT_TRUE(s.edit(st.document_id, 4, 4, "!").ok());
  auto r = s.save(st.document_id);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "save-failed");
  EXPECT_NE(r.error().message.find("只读"), std::string::npos) << r.error().message;
  // The writer's keys go with the text, for the interface to show the failure by.
  EXPECT_EQ(r.error().catalogue, (CatalogueRef{"document.replaceFailed", {{"reason", {}, "app.targetReadOnly"}}}));
  EXPECT_EQ(read_file(doc), "text");
  EXPECT_TRUE(ms::document_status(*s.svc, s.owner, st.document_id)->dirty);
  EXPECT_EQ(s.text(st.document_id), "text!");
  // Made writable (a change of the file, so the user confirms).
  ASSERT_EQ(::chmod(doc.c_str(), 0644), 0);
  ms::SaveRequest confirmed;
  confirmed.overwrite_confirmed = true;
  ASSERT_TRUE(s.save(st.document_id, confirmed).ok());
  EXPECT_EQ(read_file(doc), "text!");
}

TEST(UntrustedRecovery, ARemovedRecoveryFolderIsBuiltAgainAndSavesStillWork) {
  struct Case {
    const char* name;
    std::string bytes;    // the file on disk
    std::string edited;   // its bytes after the edit below
  };
  const Case cases[] = {
      {"utf8.md", "hello", "hello!"},
      {"gbk.md", "\xC4\xE3\xBA\xC3", "\xC4\xE3\xBA\xC3!"},  // decoded text lives in "working"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture s;
    const auto doc = s.dir.write(c.name, c.bytes);
    auto st = s.open_file(doc);
    const auto length = st.length;
    ASSERT_TRUE(s.edit(st.document_id, length, length, "?").ok());
    ASSERT_TRUE(s.save(st.document_id).ok());
    fs::remove_all(s.folder(st.document_id));
    // The original bytes come from the open descriptor; the folder is rebuilt for the save point.
    ASSERT_TRUE(s.edit(st.document_id, length, length + 1, "!").ok());
    auto saved = s.save(st.document_id);
    ASSERT_TRUE(saved.ok()) << saved.error().code << " " << saved.error().message;
    EXPECT_EQ(read_file(doc), c.edited);
    fs::remove_all(s.folder(st.document_id));
    auto edited = s.edit(st.document_id, 0, 0, ">");
    ASSERT_TRUE(edited.ok()) << edited.error().code << " " << edited.error().message;
    EXPECT_TRUE(edited->dirty);
    // What was rebuilt restores the document after a crash.
    ASSERT_TRUE(ms::detach(*s.svc, s.owner, st.document_id).ok());
    auto back = ms::restore(*s.svc, s.owner, st.document_id, false);
    ASSERT_TRUE(back.ok()) << back.error().code << " " << back.error().message;
    EXPECT_TRUE(back->dirty);
    EXPECT_TRUE(back->can_undo);
    ASSERT_TRUE(s.step(st.document_id, ms::Direction::Undo).ok());
    EXPECT_FALSE(ms::document_status(*s.svc, s.owner, st.document_id)->dirty);
    ASSERT_TRUE(s.edit(st.document_id, 0, 0, "#").ok());
    ASSERT_TRUE(s.save(st.document_id).ok());
    EXPECT_EQ(read_file(doc), "#" + c.edited);
  }
}

}  // namespace
}  // namespace kova::test
