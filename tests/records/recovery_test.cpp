// Recovery folder records: manifest, identity, save intent, pieces, history.
#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "records/history.h"
#include "records/digest.h"
#include "records/recovery.h"
#include "support.h"
#include "temp_dir.h"

namespace kova::records {
namespace {

using test::error_text;

// Checks the JSON form of recovery and history records: tests build a record or a literal text,
// pass it through the writers and readers, and compare the result with an exact string, an exact
// error message or the starting record. The expected strings fix the key order, which unset
// members are left out and how errors are worded, so a change to the written form shows up here.
// Other tests cover the digests taken over such text, the saved-tree name rule and the reader that
// takes over a file descriptor. fresh_manifest and sample_history supply small valid records that
// tests then alter, so editing either one moves several expectations.
Manifest fresh_manifest() {
  Manifest m;
  m.document_id = "doc-1";
  m.source_map.encoding = SourceEncoding::Utf8;
  m.source_map.utf8_len = 12;
  m.source_map.checkpoints.push_back({0, 0});
  return m;
}

TEST(RecoveryRecords, FreshManifestRoundTrip) {
  Manifest m = fresh_manifest();
  auto text = try_to_json(m);
  ASSERT_TRUE(text.ok());
  // Two ways of writing an unset member meet here: path, identity, event and the like appear as
  // null, while legacy_unconfirmed and inline_templates vanish when false or empty. derived is
  // written even when false.
  EXPECT_EQ(*text,
            R"({"derived":false,"version":1,"document_id":"doc-1","path":null,"identity":null,)"
            R"("source_map":{"encoding":"utf-8","bom_len":0,"utf8_len":12,"checkpoints":[{"utf8":0,"raw":0}]},)"
            R"("revision":0,"event":null,"undo":null,"redo":null,"selection":null,"saved_tree":null})");
  auto back = from_json<Manifest>(*text);
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(*back, m);

  m.derived = true;
  m.legacy_unconfirmed = true;
  m.path = "/home/u/a.md";
  // The time lies far above 2^53, where neighbouring doubles are 256 apart, so a reader that
  // passed it through a double would lose the last digits and fail the equality check below.
  m.identity = BaselineIdentity{"/home/u/a.md", 12, 1700000000123456789u, "windows:1:2", "windows-change:3"};
  m.revision = 4;
  m.event = 100;
  // Zero is a real value for undo and must come back as 0, not as unset. redo is left unset, so
  // this record holds both cases.
  m.undo = 0;
  m.selection = MarkdownSelection{1, 3};
  m.saved_tree = "saved-1-2-3";
  m.inline_templates.push_back({InlineFormat::Link, 0, 1, 5, 9, false});
  auto full = try_to_json(m);
  ASSERT_TRUE(full.ok());
  // 51 is the length of the expected prefix, which ends right after the "version" key. It shows
  // that legacy_unconfirmed, once true, is written ahead of derived.
  EXPECT_EQ(full->substr(0, 51), R"({"legacy_unconfirmed":true,"derived":true,"version")");
  // The closing brace at the end of the searched text means the match succeeds only if
  // inline_templates is the last member.
  EXPECT_NE(full->find(R"("inline_templates":[{"format":"link","fromByte":0,"openEndByte":1,"closeStartByte":5,"toByte":9,"html":false}]})"),
            std::string::npos);
  auto full_back = from_json<Manifest>(*full);
  ASSERT_TRUE(full_back.ok()) << full_back.message();
  EXPECT_EQ(*full_back, m);
}

TEST(RecoveryRecords, ManifestPresenceRules) {
  // A complete source_map member, ready to be pasted into each row. Pasting it twice gives the
  // duplicate-field case.
  const std::string map = R"("source_map":{"encoding":"gbk","bom_len":0,"utf8_len":0,"checkpoints":[]})";
  // A null error means the text must load. Unknown keys and version 2 are accepted, a repeated
  // known key is not, and 4294967296 is one past the largest u32. In array form the first two
  // flags may be missing, so both [] and [false] fail at index 2. Twelve elements fail because
  // saved_tree needs a place even when null, while thirteen pass because only the final template
  // list may be left off.
  struct Case {
    std::string input;
    const char* error;
  } cases[] = {
      {R"({"version":1,"document_id":"d",)" + map + R"(,"revision":0})", nullptr},
      {R"({"document_id":"d",)" + map + "}", "missing field `version`"},
      {R"({"version":1,)" + map + R"(,"revision":0})", "missing field `document_id`"},
      {R"({"version":1,"document_id":"d","revision":0})", "missing field `source_map`"},
      {R"({"version":1,"document_id":"d",)" + map + "}", "missing field `revision`"},
      {R"({"version":4294967296,"document_id":"d",)" + map + R"(,"revision":0})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"version":-1,"document_id":"d",)" + map + R"(,"revision":0})", "invalid value: integer `-1`, expected u32"},
      {R"({"version":2,"document_id":"d",)" + map + R"(,"revision":0,"future":{"x":[1]}})", nullptr},
      {R"({"version":1,"document_id":"d",)" + map + R"(,"revision":0,"revision":1})", "duplicate field `revision`"},
      {R"({"version":1,"document_id":"d",)" + map + R"(,"revision":0,"identity":{"path":"p","physicalLen":1,"modifiedNanos":2,"x":1}})", nullptr},
      {R"({"version":1,"document_id":"d","source_map":{"encoding":"UTF-8","bom_len":0,"utf8_len":0,"checkpoints":[]},"revision":0})",
       "unknown variant `UTF-8`, expected one of `utf-8`, `utf-8-bom`, `utf-16le-bom`, `utf-16be-bom`, `gbk`"},
      {"[]", "invalid length 2, expected struct Manifest with 14 elements"},
      {"[false]", "invalid length 2, expected struct Manifest with 14 elements"},
      {R"([false,false,1,"d",null,null,{"encoding":"gbk","bom_len":0,"utf8_len":0,"checkpoints":[]},0,null,null,null,null])",
       "invalid length 12, expected struct Manifest with 14 elements"},
      {R"([false,false,1,"d",null,null,{"encoding":"gbk","bom_len":0,"utf8_len":0,"checkpoints":[]},0,null,null,null,null,null])", nullptr},
      {R"({"version":1,"document_id":"d",)" + map + "," + map + R"(,"revision":0})", "duplicate field `source_map`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = from_json<Manifest>(c.input);
    if (!c.error) {
      ASSERT_TRUE(r.ok()) << r.message();
      // One set of checks serves every accepted row, since those rows leave these members out or
      // give them as false or null.
      EXPECT_FALSE(r->legacy_unconfirmed || r->derived);
      EXPECT_TRUE(r->inline_templates.empty());
      // identity is absent from this check because one accepted row supplies it.
      EXPECT_FALSE(r->path || r->event || r->undo || r->redo || r->selection || r->saved_tree);
    } else {
      EXPECT_EQ(error_text(r), c.error);
    }
  }
  // A fresh manifest writes derived as false, so this looks for the true form, and makes sure that
  // setting one flag does not bring out the other flag or the empty template list.
  Manifest only_derived = fresh_manifest();
  only_derived.derived = true;
  std::string text = *try_to_json(only_derived);
  EXPECT_NE(text.find("\"derived\":true"), std::string::npos);
  EXPECT_EQ(text.find("legacy_unconfirmed"), std::string::npos);
  EXPECT_EQ(text.find("inline_templates"), std::string::npos);
}

TEST(RecoveryRecords, ManifestWithUnwritablePathFails) {
  Manifest m = fresh_manifest();
  // The byte 0xff can stand in a POSIX file name but never in UTF-8, so this path has no faithful
  // JSON string. Writing must fail with a message instead of storing an altered path.
  m.path = std::filesystem::path("/x/\xff.md");
  auto r = try_to_json(m);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "path contains invalid UTF-8 characters");
}

TEST(RecoveryRecords, BaselineIdentityFormsAndFingerprint) {
  BaselineIdentity id{"C:/a.md", 10, 20, std::nullopt, std::nullopt};
  // Unset fileId and changeStamp are left out here, not written as null as the manifest does with
  // its own unset members. Reading treats an explicit null and a missing key alike.
  EXPECT_EQ(to_json(id), R"({"path":"C:/a.md","physicalLen":10,"modifiedNanos":20})");
  auto nulls = from_json<BaselineIdentity>(R"({"path":"C:/a.md","physicalLen":10,"modifiedNanos":20,"fileId":null,"changeStamp":null})");
  ASSERT_TRUE(nulls.ok());
  EXPECT_EQ(*nulls, id);
  // The last two members may be missing from the array form, so three elements are enough and two
  // are not. The message still counts all five.
  auto three = from_json<BaselineIdentity>(R"(["C:/a.md",10,20])");
  ASSERT_TRUE(three.ok());
  EXPECT_EQ(*three, id);
  EXPECT_EQ(error_text(from_json<BaselineIdentity>(R"(["C:/a.md",10])")),
            "invalid length 2, expected struct BaselineIdentity with 5 elements");

  // The fingerprint is the SHA-256 of the identity's JSON text, with a missing identity hashed as
  // the word null. Any change to key order or to what is left out would therefore change the
  // fingerprints.
  EXPECT_EQ(identity_fingerprint(std::nullopt), sha256_hex("null"));
  EXPECT_EQ(identity_fingerprint(id), sha256_hex(R"({"path":"C:/a.md","physicalLen":10,"modifiedNanos":20})"));
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  BaselineIdentity a = id, b = id;
  // The path, length and time stay equal, so only the change stamp can make the two fingerprints
  // differ.
  a.change_stamp = "windows-change:1";
  b.change_stamp = "windows-change:2";
  EXPECT_NE(identity_fingerprint(a), identity_fingerprint(b));
  EXPECT_EQ(identity_fingerprint(a).size(), 64u);
}

// The stream's digest matches the one-shot digest and the standard's answer, fed in pieces
// across a 64-byte block, and starts over after each finish.
TEST(RecoveryRecords, DigestStreamStartsOverAfterEachDigest) {
  // 200 bytes make three full 64-byte blocks with 8 bytes left over.
  const std::string long_text(200, 'q');
  Sha256Stream s;
  // The second round repeats the first on the same object, so it passes only if finish cleared the
  // earlier state.
  for (int round = 0; round < 2; ++round) {
    s.update("a");
    s.update("");
    s.update("bc");
    const auto abc = s.finish();
    EXPECT_EQ(abc, sha256("abc"));
    std::string hex;
    // Writes the high four bits of each byte first. The hex is built by hand so that this
    // comparison does not depend on sha256_hex.
    for (uint8_t b : abc) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
    EXPECT_EQ(hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 63 bytes stop one short of a block. The next 137 must first complete it with one byte, then
    // fill two more blocks and leave 8 for finish.
    s.update(std::string_view(long_text).substr(0, 63));
    s.update(std::string_view(long_text).substr(63));
    EXPECT_EQ(s.finish(), sha256(long_text));
  }
  // With nothing fed since the last finish, the result must be the digest of the empty message.
  EXPECT_EQ(s.finish(), sha256(""));
}

TEST(RecoveryRecords, PendingSaveDigest) {
  PendingSave p{"/d/a.md", "saved-1-2-3", sha256("hello")};
  auto text = try_to_json(p);
  ASSERT_TRUE(text.ok());
  auto back = from_json<PendingSave>(*text);
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(*back, p);
  auto with_digest = [](const std::string& digest) {
    return from_json<PendingSave>(R"({"path":"/d","saved_tree":"saved-","digest":)" + digest + "}");
  };
  // Builds an array of count numbers in which only the first is value and the rest are 1, so n(3,
  // 255) gives [255,1,1]. Length and range can then be tested apart.
  auto n = [](int count, int value) {
    std::string s = "[";
    for (int i = 0; i < count; ++i) s += (i ? "," : "") + std::to_string(i == 0 ? value : 1);
    return s + "]";
  };
  // The digest must hold exactly 32 numbers from 0 to 255. For 33 elements and for -1 only the
  // failure is required, not its wording.
  EXPECT_TRUE(with_digest(n(32, 255)).ok());
  EXPECT_EQ(error_text(with_digest(n(31, 1))), "invalid length 31, expected an array of length 32");
  EXPECT_FALSE(with_digest(n(33, 1)).ok());
  EXPECT_EQ(error_text(with_digest(n(32, 256))), "invalid value: integer `256`, expected u8");
  EXPECT_FALSE(with_digest(n(32, -1)).ok());
  // The digest is missing as well, but only path, the earlier member, is reported.
  EXPECT_EQ(error_text(from_json<PendingSave>(R"({"saved_tree":"saved-"})")), "missing field `path`");
}

TEST(RecoveryRecords, SavedTreeNameRule) {
  // The rows ask for the lower-case prefix "saved-" and accept letters, digits and hyphens after
  // it, or nothing at all. Dots and both kinds of slash are refused, so an accepted name stays a
  // single path component.
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {
      {"saved-", true},       {"saved-123-456-7", true}, {"saved-AbC-9", true}, {"saved_1", false},
      {"saved-1.json", false}, {"saved-../x", false},    {"saved-a/b", false},  {"saved-a\\b", false},
      {"SAVED-1", false},      {"saved", false},          {"", false},           {"xsaved-1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(saved_tree_name_valid(c.name), c.ok) << c.name;
}

TEST(RecoveryRecords, PiecesAndPieceSources) {
  // The second piece has an unknown line-break count, which is written as null and is not the same
  // as a count of 0.
  std::vector<Piece> pieces = {{{PieceBuffer::Original, 0, 120}, 3}, {{PieceBuffer::Added, 4, 10}, std::nullopt}};
  std::string text = to_json(pieces);
  EXPECT_EQ(text, R"([{"source":{"Original":{"offset":0,"length":120}},"line_breaks":3},)"
                  R"({"source":{"Added":{"offset":4,"length":10}},"line_breaks":null}])");
  auto back = from_json<std::vector<Piece>>(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, pieces);
  EXPECT_TRUE(from_json<std::vector<Piece>>(" [] ")->empty());

  // A source is an object with exactly one key, Original or Added, whose value may be an object or
  // a two-element array. line_breaks may be missing from an object, but the array form of a piece
  // needs a place for it, hence the invalid length 1.
  struct Case {
    const char* input;
    const char* error;
  } cases[] = {
      {R"({"source":{"Added":[4,10]}})", nullptr},
      {R"({"source":"Original","line_breaks":null})", "invalid type: unit variant, expected struct variant"},
      {R"({"source":"Added","line_breaks":null})", "invalid type: unit variant, expected struct variant"},
      {R"({"source":"Other","line_breaks":null})", "unknown variant `Other`, expected `Original` or `Added`"},
      {R"({"source":{"Original":{"offset":1}},"line_breaks":null})", "missing field `length`"},
      {R"({"source":{"Original":[1]},"line_breaks":null})",
       "invalid length 1, expected struct variant PieceSource::Original with 2 elements"},
      {R"({"source":{"added":{"offset":1,"length":2}},"line_breaks":null})",
       "unknown variant `added`, expected `Original` or `Added`"},
      {R"({"source":{"Added":{"offset":1,"length":2},"Original":{"offset":1,"length":2}}})",
       "invalid value: map, expected map with a single key"},
      {R"([{"Added":{"offset":1,"length":2}}])", "invalid length 1, expected struct Piece with 2 elements"},
      {R"({"line_breaks":2})", "missing field `source`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = from_json<Piece>(c.input);
    if (!c.error) {
      ASSERT_TRUE(r.ok()) << r.message();
      // These values belong to the single accepted row. Another accepted row would have to
      // describe the same piece or bring its own expectation.
      EXPECT_EQ(r->source, (PieceSource{PieceBuffer::Added, 4, 10}));
      EXPECT_FALSE(r->line_breaks);
    } else {
      EXPECT_EQ(error_text(r), c.error);
    }
  }
}

TEST(RecoveryRecords, RecordFilesReadToTheEnd) {
  kova::test::TempDir dir("records");
  // read_record_file takes over the descriptor it is given, so the tests never close one
  // themselves.
  auto open_fd = [](const std::filesystem::path& p) { return ::open(p.c_str(), O_RDONLY | O_CLOEXEC); };
  std::string manifest = *try_to_json(fresh_manifest());
  // The newline after the record is whitespace and is allowed. A second record after the first is
  // an error, so two writes run together are not read as the first one alone.
  auto ok = read_record_file<Manifest>(open_fd(dir.write("manifest.json", manifest + "\n")));
  ASSERT_TRUE(ok.ok()) << ok.message();
  EXPECT_EQ(*ok, fresh_manifest());
  auto two = read_record_file<Manifest>(open_fd(dir.write("two.json", manifest + manifest)));
  EXPECT_EQ(error_text(two), "trailing characters");
  auto pieces = read_record_file<std::vector<Piece>>(open_fd(dir.write("saved-1-2-3", "[]")));
  ASSERT_TRUE(pieces.ok());
  EXPECT_TRUE(pieces->empty());
  // The handle is closed on every outcome.
  int fd = open_fd(dir.write("bad.json", "{"));
  EXPECT_FALSE(read_record_file<PendingSave>(fd).ok());
  // F_GETFD returns -1 for a descriptor that is not open. Nothing may open a file between the read
  // and this check, because the freed number could be handed out again.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  // open returns -1 on failure, so a failed open can be passed straight in and comes back as a
  // failed result.
  EXPECT_FALSE(read_record_file<PendingSave>(-1).ok());
}

TEST(RecoveryRecords, RenameIntent) {
  // The unset change stamp must be left out of the nested identity just as when an identity is
  // written alone.
  RenameIntent r{"/a/old.md", "/a/new.md", {"/a/old.md", 3, 4, "windows:1:2", std::nullopt}, true};
  auto text = try_to_json(r);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, R"({"old_path":"/a/old.md","new_path":"/a/new.md","observed":{"path":"/a/old.md","physicalLen":3,)"
                   R"("modifiedNanos":4,"fileId":"windows:1:2"},"baseline_unchanged":true})");
  auto back = from_json<RenameIntent>(*text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, r);
}

// Mixes members set to 0 (previous_event, parent_undo) with unset ones (previous_redo,
// selection_before), so tests can tell zero from null. The edit puts one added byte over range 1
// to 2, and the inverse puts the original byte back over the same range.
HistoryRecord sample_history() {
  HistoryRecord h;
  h.previous_event = 0;
  h.group = "g-1";
  h.parent_undo = 0;
  h.edits.push_back({1, 2, {{{PieceBuffer::Added, 0, 1}, 0}}});
  h.inverse.push_back({1, 2, {{{PieceBuffer::Original, 1, 1}, 0}}});
  h.selection_after = MarkdownSelection{2, 2};
  return h;
}

TEST(HistoryRecords, OptionalListsLeftOut) {
  HistoryRecord h = sample_history();
  std::string text = to_json(h);
  EXPECT_EQ(text, R"({"previous_event":0,"group":"g-1","parent_undo":0,"previous_redo":null,)"
                  R"("edits":[{"from":1,"to":2,"pieces":[{"source":{"Added":{"offset":0,"length":1}},"line_breaks":0}]}],)"
                  R"("inverse":[{"from":1,"to":2,"pieces":[{"source":{"Original":{"offset":1,"length":1}},"line_breaks":0}]}],)"
                  R"("group_entries":[],"selection_before":null,"selection_after":{"anchorByte":2,"headByte":2}})");
  auto back = from_json<HistoryRecord>(text);
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(*back, h);
  // An empty list differs from an unset one: it is written as [] and must come back set, or the
  // final equality check fails.
  h.templates_before = std::vector<InlineTemplate>{};
  h.templates_after = std::vector<InlineTemplate>{{InlineFormat::Strong, 0, 2, 4, 6, false}};
  std::string with = to_json(h);
  EXPECT_NE(with.find(R"("templates_before":[],"templates_after":[{"format":"strong")"), std::string::npos);
  EXPECT_EQ(*from_json<HistoryRecord>(with), h);
}

TEST(HistoryRecords, ReadingRules) {
  // Nine elements with the closing bracket left off, so that rows can add zero to three more
  // before closing it.
  const std::string nine = R"([null,"g",null,null,[],[],[],null,null)";
  // Only the two template lists may be missing from the array form: 9, 10 and 11 elements load, 8
  // are too few, and a twelfth is reported as trailing characters. group_entries must be a list,
  // so null is refused there although it is accepted for the template lists.
  struct Case {
    std::string input;
    const char* error;
  } cases[] = {
      {R"({"group":"g","edits":[],"inverse":[],"group_entries":[]})", nullptr},
      {R"({"group":"g","edits":[],"inverse":[],"group_entries":[],"templates_before":null,"templates_after":null})", nullptr},
      {R"({"inverse":[],"group_entries":[]})", "missing field `group`"},
      {R"({"group":"g","edits":[],"inverse":[],"group_entries":null})", "invalid type: null, expected a sequence"},
      {R"({"group":"g","edits":[],"inverse":[],"group_entries":[],"previous_event":-1})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"group":"g","edits":[],"inverse":[],"group_entries":[],"previous_event":1.5})",
       "invalid type: floating point `1.5`, expected u64"},
      {nine + "]", nullptr},
      {nine + ",null]", nullptr},
      {nine + ",null,null]", nullptr},
      {R"([null,"g",null,null,[],[],[],null])", "invalid length 8, expected struct HistoryRecord with 11 elements"},
      {nine + ",null,null,null]", "trailing characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = from_json<HistoryRecord>(c.input);
    if (!c.error) {
      ASSERT_TRUE(r.ok()) << r.message();
      EXPECT_FALSE(r->templates_before || r->templates_after || r->previous_event);
      // A null template list reads as unset, so writing the record again drops the key instead of
      // repeating the null.
      EXPECT_EQ(to_json(*r).find("templates_"), std::string::npos);
    } else {
      EXPECT_EQ(error_text(r), c.error);
    }
  }
}

TEST(HistoryRecords, InlineTemplatesAndSelections) {
  // html is the only member left off and reads as false, yet the writer always spells it out.
  auto five = from_json<InlineTemplate>(R"(["code",1,2,3,4])");
  ASSERT_TRUE(five.ok()) << five.message();
  EXPECT_EQ(*five, (InlineTemplate{InlineFormat::Code, 1, 2, 3, 4, false}));
  EXPECT_EQ(to_json(*five), R"({"format":"code","fromByte":1,"openEndByte":2,"closeStartByte":3,"toByte":4,"html":false})");
  EXPECT_EQ(error_text(from_json<InlineTemplate>(R"({"format":"bold","fromByte":1,"openEndByte":2,"closeStartByte":3,"toByte":4})")),
            "unknown variant `bold`, expected one of `strong`, `emphasis`, `code`, `strike`, `underline`, `highlight`, "
            "`superscript`, `subscript`, `link`");
  // A variant may also be given as an object with one key, but only with null as its value.
  auto obj = from_json<InlineFormat>(R"({"strong":null})");
  ASSERT_TRUE(obj.ok());
  EXPECT_EQ(*obj, InlineFormat::Strong);
  EXPECT_FALSE(from_json<InlineFormat>(R"({"strong":true})").ok());
  EXPECT_EQ(error_text(from_json<MarkdownSelection>(R"({"anchorByte":1})")), "missing field `headByte`");
  EXPECT_EQ(error_text(from_json<DocumentSelection>("[1]")), "invalid length 1, expected struct DocumentSelection with 2 elements");
}

TEST(HistoryRecords, EditEventText) {
  EditEvent e;
  e.document_id = "d";
  e.base_revision = 7;
  e.operation_id = "op";
  e.history_group_id = "g";
  e.edits.push_back({0, 1, "x\n"});
  EXPECT_EQ(to_json(e), R"({"derived":false,"documentId":"d","baseRevision":7,"operationId":"op","historyGroupId":"g",)"
                        R"("edits":[{"fromByte":0,"toByte":1,"insertedText":"x\n"}],"selectionBefore":null,"selectionAfter":null})");
  EditEvent with = e;
  // templateUpdate is left out of the text until it is set, as the exact string above shows. Once
  // set, it becomes part of the text.
  with.template_update = TemplateUpdate{{{InlineFormat::Emphasis, 0, 1, 2, 3, false}}};
  EXPECT_NE(to_json(with).find(R"(,"templateUpdate":{"add":[{"format":"emphasis")"), std::string::npos);
  EditEvent other = e;
  other.base_revision = 8;
  // The fingerprint hashes the event's whole JSON text, so a base revision of 8 instead of 7 is
  // enough to change it, while equal events agree.
  EXPECT_NE(edit_event_fingerprint(e), edit_event_fingerprint(other));
  EXPECT_EQ(edit_event_fingerprint(e), edit_event_fingerprint(e));
  EXPECT_EQ(edit_event_fingerprint(e), sha256_hex(to_json(e)));
}

}  // namespace
}  // namespace kova::records
