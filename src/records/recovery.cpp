/*
 * Ties the recovery records to the JSON engine, mostly through lists that pair each struct member
 * with its stored key. Two types need more than a list: SourceEncoding is stored as a name, and
 * PieceSource as an object whose single key names the buffer, so it has its own read and write
 * functions. The macro lines at the end provide the read, write and file functions that the header
 * declares. identity_fingerprint hashes the JSON text itself, so a change to BaselineIdentity's
 * keys changes the fingerprints too.
 */
#include "records/digest.h"
#include "records/record_list.h"

namespace kova::records {

namespace {

// Ordered by the enumerator values of SourceEncoding, for example index 2 is Utf16LeBom. The
// spellings must also stay equal to those in encoding_name, which holds its own copy.
constexpr std::string_view kEncodings[] = {"utf-8", "utf-8-bom", "utf-16le-bom", "utf-16be-bom", "gbk"};
// The position carries meaning: the read and write functions below both take index 0 as Original
// and index 1 as Added, so reordering this needs a change in both.
constexpr std::string_view kPieceBuffers[] = {"Original", "Added"};
// Runs parallel to kPieceBuffers, one shape for each tag; both tags hold an object.
constexpr engine::Shape kPieceShapes[] = {engine::Shape::Struct, engine::Shape::Struct};

// Holding place for the inner object. The tag is stored outside offset and length, while
// PieceSource keeps the buffer beside them, so the two layouts don't map member to member.
struct OffsetLength {
  uint64_t offset = 0;
  uint64_t length = 0;
};

// Shared by both variants, whose bodies have the same keys; the two descriptions below differ only
// in their name.
constexpr engine::Field kOffsetLengthFields[] = {
    engine::field<&OffsetLength::offset>("offset"),
    engine::field<&OffsetLength::length>("length"),
};
constexpr engine::RecordDesc kOriginalDesc{"struct variant PieceSource::Original", kOffsetLengthFields};
constexpr engine::RecordDesc kAddedDesc{"struct variant PieceSource::Added", kOffsetLengthFields};

// Turns {"Added":{"offset":4,"length":10}} into buffer Added, offset 4, length 10. The destination
// is written only after the closing end_tagged, so an exception from the engine leaves it as it
// was.
void read_piece_source(engine::Source& s, void* dst) {
  static constexpr engine::TagList tags{kPieceBuffers, kPieceShapes};
  bool opened = false;
  size_t i = engine::read_tag(s, tags, opened);
  OffsetLength ol;
  engine::read_record(s, i == 0 ? kOriginalDesc : kAddedDesc, &ol);
  engine::end_tagged(s);
  auto& ps = *static_cast<PieceSource*>(dst);
  // Any index but 0 becomes Added, so a third tag would need its own case here and in the choice
  // of description above.
  ps.buffer = i == 0 ? PieceBuffer::Original : PieceBuffer::Added;
  ps.offset = ol.offset;
  ps.length = ol.length;
}

// Mirror of read_piece_source: the tag, the key names and the nesting must match what it accepts,
// or stored piece lists no longer read back.
void write_piece_source(engine::Sink& k, const void* src) {
  const auto& ps = *static_cast<const PieceSource*>(src);
  k.begin_object();
  k.key(kPieceBuffers[ps.buffer == PieceBuffer::Original ? 0 : 1]);
  k.begin_object();
  k.key("offset");
  k.u64(ps.offset);
  k.key("length");
  k.u64(ps.length);
  // The first call closes the offset and length object, the second the outer object around the
  // tag.
  k.end_object();
  k.end_object();
}

}  // namespace

// An absent identity hashes the four characters null, so it too has a fixed fingerprint. An absent
// file_id or change_stamp leaves its key out of the text, so gaining one later changes the
// fingerprint even if path, length and time stay equal.
std::string identity_fingerprint(const std::optional<BaselineIdentity>& identity) {
  return sha256_hex(identity ? to_json(*identity) : std::string("null"));
}

// Dots and path separators are refused, so an accepted name is a single path component: "saved-1a"
// passes, "saved-a/b" fails at the slash. The bare prefix "saved-" passes as well.
bool saved_tree_name_valid(std::string_view name) {
  if (name.size() < 6 || name.substr(0, 6) != "saved-") return false;
  for (char c : name) {
    // Explicit ASCII ranges don't depend on the locale, and bytes of multi-byte UTF-8 characters
    // fall outside them.
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace kova::records

using namespace kova::records;

const kova::records::engine::TagList& kova::records::engine::EnumTraits<SourceEncoding>::tags() {
  // Static storage keeps the returned reference valid after the call. The shape list is empty
  // because an encoding is a plain name with no body.
  static constexpr TagList list{kEncodings, {}};
  return list;
}

const kova::records::engine::TypeOps& kova::records::engine::CustomOps<PieceSource>::ops() {
  static constexpr TypeOps ops{&read_piece_source, &write_piece_source, nullptr};
  return ops;
}

// The quoted keys are the stored format, so a member can be renamed freely but its key can't.
// Styles differ between records: BaselineIdentity uses camelCase, Manifest snake_case. In
// Manifest, derived may be missing on reading but is still written when false, while
// legacy_unconfirmed is also left out when false.
KOVA_RECORD_DESC(Piece, "struct Piece",
                 field<&Piece::source>("source"),
                 field<&Piece::line_breaks>("line_breaks", Presence::Nullable))

KOVA_RECORD_DESC(SourceCheckpoint, "struct SourceCheckpoint",
                 field<&SourceCheckpoint::utf8>("utf8"),
                 field<&SourceCheckpoint::raw>("raw"))

KOVA_RECORD_DESC(MarkdownSourceMap, "struct MarkdownSourceMap",
                 field<&MarkdownSourceMap::encoding>("encoding"),
                 field<&MarkdownSourceMap::bom_len>("bom_len"),
                 field<&MarkdownSourceMap::utf8_len>("utf8_len"),
                 field<&MarkdownSourceMap::checkpoints>("checkpoints"))

KOVA_RECORD_DESC(BaselineIdentity, "struct BaselineIdentity",
                 field<&BaselineIdentity::path>("path"),
                 field<&BaselineIdentity::physical_len>("physicalLen"),
                 field<&BaselineIdentity::modified_nanos>("modifiedNanos"),
                 field<&BaselineIdentity::file_id>("fileId", Presence::Defaulted, Emit::UnlessEmpty),
                 field<&BaselineIdentity::change_stamp>("changeStamp", Presence::Defaulted, Emit::UnlessEmpty))

KOVA_RECORD_DESC(Manifest, "struct Manifest",
                 field<&Manifest::legacy_unconfirmed>("legacy_unconfirmed", Presence::Defaulted, Emit::UnlessEmpty),
                 field<&Manifest::derived>("derived", Presence::Defaulted),
                 field<&Manifest::version>("version"),
                 field<&Manifest::document_id>("document_id"),
                 field<&Manifest::path>("path", Presence::Nullable),
                 field<&Manifest::identity>("identity", Presence::Nullable),
                 field<&Manifest::source_map>("source_map"),
                 field<&Manifest::revision>("revision"),
                 field<&Manifest::event>("event", Presence::Nullable),
                 field<&Manifest::undo>("undo", Presence::Nullable),
                 field<&Manifest::redo>("redo", Presence::Nullable),
                 field<&Manifest::selection>("selection", Presence::Nullable),
                 field<&Manifest::saved_tree>("saved_tree", Presence::Nullable),
                 field<&Manifest::inline_templates>("inline_templates", Presence::Defaulted, Emit::UnlessEmpty))

KOVA_RECORD_DESC(PendingSave, "struct PendingSave",
                 field<&PendingSave::path>("path"),
                 field<&PendingSave::saved_tree>("saved_tree"),
                 field<&PendingSave::digest>("digest"))

KOVA_RECORD_DESC(RenameIntent, "struct RenameIntent",
                 field<&RenameIntent::old_path>("old_path"),
                 field<&RenameIntent::new_path>("new_path"),
                 field<&RenameIntent::observed>("observed"),
                 field<&RenameIntent::baseline_unchanged>("baseline_unchanged"))

KOVA_RECORD_READ_IMPL(Manifest);
// Manifest, PendingSave and RenameIntent, the records that hold std::filesystem::path members, use
// the TRY_WRITE form; the others that are written use WRITE. Each line must agree with its _API
// line in the header.
KOVA_RECORD_TRY_WRITE_IMPL(Manifest);
KOVA_RECORD_FILE_IMPL(Manifest);
KOVA_RECORD_READ_IMPL(PendingSave);
KOVA_RECORD_TRY_WRITE_IMPL(PendingSave);
KOVA_RECORD_FILE_IMPL(PendingSave);
KOVA_RECORD_READ_IMPL(RenameIntent);
KOVA_RECORD_TRY_WRITE_IMPL(RenameIntent);
KOVA_RECORD_FILE_IMPL(RenameIntent);
KOVA_RECORD_READ_IMPL(BaselineIdentity);
KOVA_RECORD_WRITE_IMPL(BaselineIdentity);
KOVA_RECORD_READ_IMPL(MarkdownSourceMap);
KOVA_RECORD_WRITE_IMPL(MarkdownSourceMap);
KOVA_RECORD_READ_IMPL(SourceEncoding);
KOVA_RECORD_READ_IMPL(Piece);
KOVA_RECORD_WRITE_IMPL(Piece);
KOVA_RECORD_READ_IMPL(PieceSource);
KOVA_RECORD_WRITE_IMPL(PieceSource);
KOVA_RECORD_READ_IMPL(std::vector<Piece>);
KOVA_RECORD_WRITE_IMPL(std::vector<Piece>);
KOVA_RECORD_FILE_IMPL(std::vector<Piece>);
