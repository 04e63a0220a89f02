/*
 * Picks an embeddable font face for each grapheme cluster of a text, then shapes runs of one face
 * with HarfBuzz into glyphs measured in ems. load_fonts walks an ordered candidate list and tests
 * faces through short-lived read-only probes; the first that fits is loaded as a PdfFace, a cairo
 * font over shared file bytes. shape_run takes the face index that load_fonts put in a FontRun, so
 * load_fonts comes first. Probes, file bytes, loaded faces, candidate lists and cluster choices
 * are cached in one PdfFonts. A face that cannot be probed, may not be embedded or is refused by
 * the writer is passed over, while budget and deadline failures end the call with a message.
 */
#include "document_export/pdf_fonts.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fcntl.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ot.h>
#include <hb.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <cstdio>
#include <system_error>

#include "common/utf8_char.h"
#include "text_layout/segmentation.h"

namespace kova::pdf_fonts {

namespace de = document_export;

// Held by PdfFonts and by each PdfFontHolder, because FT_Done_FreeType also destroys the faces
// still open in it: the last owner closes it. If the initialisation fails, ft stays null, which
// pdf_probe and pdf_make_face test for.
struct PdfFonts::Library {
  FT_Library ft = nullptr;
  Library() { FT_Init_FreeType(&ft); }
  ~Library() {
    if (ft) FT_Done_FreeType(ft);
  }
};

// A database face opened for coverage tests: the file mapped read only, its permission read
// on the first opening, its character map through FreeType. Only the most recently used stay
// open; the others close and open again when asked.
struct PdfFonts::Probe {
  // MAP_FAILED, not null, stands for "not mapped", as mmap reports it, so close() can run any
  // number of times.
  void* map = MAP_FAILED;
  size_t length = 0;
  FT_Face ft = nullptr;
  // permitted and checked survive close(), so a face that was evicted and opened again is not
  // asked for its permission twice.
  bool permitted = false;
  bool checked = false;
  // Turns false at the first failed opening and stays so: pdf_probe then answers null without
  // touching the file.
  bool readable = true;
  // The probe's place in open_probes, meaningful only while ft is set.
  std::list<uint32_t>::iterator open_at;
  void close() {
    // The FreeType face reads from the mapping, so it has to go before munmap.
    if (ft) FT_Done_Face(ft);
    ft = nullptr;
    if (map != MAP_FAILED) munmap(map, length);
    map = MAP_FAILED;
  }
  ~Probe() { close(); }
};

// The HarfBuzz objects of one face, made by its first shape_run and reused by later ones. The
// destructor tests each pointer because a failed setup drops a half-filled Shaper.
struct PdfFace::Shaper {
  hb_blob_t* blob = nullptr;
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;
  hb_buffer_t* buffer = nullptr;
  ~Shaper() {
    if (buffer) hb_buffer_destroy(buffer);
    if (font) hb_font_destroy(font);
    if (face) hb_face_destroy(face);
    if (blob) hb_blob_destroy(blob);
  }
};

namespace {

// What the writer's font keeps alive: its FreeType face over the shared bytes. The writer may
// hold the font after the export's own handle is gone, so this goes with the writer's last use.
struct PdfFontHolder {
  FT_Face ft = nullptr;
  std::shared_ptr<const FontFileBytes> data;
  std::shared_ptr<PdfFonts::Library> library;
  // FreeType keeps a pointer to this record for the life of the face, so it lives in the
  // heap-allocated holder and not on the stack of pdf_make_face.
  FT_StreamRec stream{};  // reads the file through its descriptor
  // The body runs before the members are destroyed, so the face closes while its stream, bytes and
  // library still exist.
  ~PdfFontHolder() {
    if (ft) FT_Done_Face(ft);
  }
};

// FreeType's read of a stream; a count of 0 only moves, where 0 means success.
unsigned long read_pdf_font_stream(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                                   unsigned long count) {
  // Moving to the very end is allowed: with a size of 500, offset 500 gives 0 and offset 501 gives
  // 1, the error.
  if (count == 0) return offset <= stream->size ? 0 : 1;
  unsigned long done = 0;
  while (done < count) {
    // pread names its own offset and leaves the descriptor's position alone, so several faces can
    // read through one descriptor. A short read goes round again for the rest.
    const ssize_t n = ::pread(static_cast<int>(stream->descriptor.value), buffer + done, count - done,
                              static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // At the end of the file or on an error the count falls short of what was asked, which is how
    // FreeType learns of the failure.
    if (n <= 0) break;
    done += static_cast<unsigned long>(n);
  }
  return done;
}

void close_pdf_font_stream(FT_Stream) {}  // the descriptor belongs to the file's bytes

// cairo tells user data apart by the address of the key; its contents do not matter.
const cairo_user_data_key_t kPdfFontHolderKey{};

void release_pdf_font_holder(void* p) { delete static_cast<PdfFontHolder*>(p); }

// Big-endian, as font tables are stored: bytes 01 04 give 260. The caller makes sure that at + 1
// lies inside `bytes`.
uint16_t pdf_be16(std::string_view bytes, size_t at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(bytes[at]) << 8) | static_cast<uint8_t>(bytes[at + 1]));
}

// The character at `at` (advanced past it); a truncated sequence reads as U+FFFD.
char32_t pdf_next_char(std::string_view s, size_t& at) {
  const size_t len = utf8::sequence_length(static_cast<unsigned char>(s[at]));
  // The length promised by the lead byte is checked before decoding, so nothing is read past the
  // end. Moving `at` to the end also finishes the caller's loop.
  if (at + len > s.size()) {
    at = s.size();
    return 0xFFFD;
  }
  char32_t c = 0;
  at += utf8::get(reinterpret_cast<const unsigned char*>(s.data() + at), &c);
  return c;
}

// Controls, the zero-width joiners and the two variation selectors need no glyph of their own. An
// emoji followed by U+FE0F is thus tested for the emoji alone.
bool pdf_skipped_for_coverage(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x200C || c == 0x200D || c == 0xFE0E || c == 0xFE0F;
}

// A cluster made only of skipped characters, such as a newline, counts as covered by whichever
// face is asked.
bool pdf_cmap_covers(FT_Face ft, std::string_view cluster) {
  size_t at = 0;
  while (at < cluster.size()) {
    const char32_t c = pdf_next_char(cluster, at);
    if (pdf_skipped_for_coverage(c)) continue;
    if (FT_Get_Char_Index(ft, c) == 0) return false;
  }
  return true;
}

// The bytes are copied so that the blob can be released here. A face without the table gives an
// empty string, which embedding_allowed refuses.
std::string pdf_os2_table(hb_face_t* face) {
  hb_blob_t* table = hb_face_reference_table(face, HB_TAG('O', 'S', '/', '2'));
  unsigned length = 0;
  const char* data = hb_blob_get_data(table, &length);
  std::string out(data ? data : "", data ? length : 0);
  hb_blob_destroy(table);
  return out;
}

// The blob borrows `data` without copying it; both HarfBuzz objects are gone before the return, so
// the caller's bytes need to last only for this call.
bool pdf_permitted_bytes(const char* data, size_t length, uint32_t index) {
  hb_blob_t* blob = hb_blob_create(data, static_cast<unsigned>(length), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, index);
  const bool ok = embedding_allowed(pdf_os2_table(face));
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return ok;
}

std::string pdf_system_error(int error) { return std::system_category().message(error); }

// Bold code text gives 1 + 4 = 5. The code bit belongs in the cluster key because, with no family
// named, it decides between the code family and the text family.
uint8_t pdf_style_bits(const de::model::RunStyle& style) {
  return static_cast<uint8_t>((style.bold ? 1 : 0) | (style.italic ? 2 : 0) | (style.code ? 4 : 0));
}

// Opens the face if needed and returns its probe, or null when it cannot be read. A later call for
// another face may close this one's ft, so use it before asking again.
PdfFonts::Probe* pdf_probe(PdfFonts& fonts, uint32_t id) {
  auto& slot = fonts.probes[id];
  if (!slot) slot = std::make_unique<PdfFonts::Probe>();
  PdfFonts::Probe& probe = *slot;
  if (!probe.readable) return nullptr;
  if (probe.ft) {
    // Moves the entry to the front, as the most recently used; splice keeps open_at valid.
    fonts.open_probes.splice(fonts.open_probes.begin(), fonts.open_probes, probe.open_at);
    return &probe;
  }
  const fonts::FaceInfo* info = fonts.database->face(id);
  bool ok = false;
  if (info && !info->file.empty() && fonts.library->ft) {
    const int fd = ::open(info->file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 0) {
      probe.length = static_cast<size_t>(st.st_size);
      probe.map = ::mmap(nullptr, probe.length, PROT_READ, MAP_PRIVATE, fd, 0);
    }
    // The mapping outlives the descriptor, so an open probe costs no file descriptor.
    if (fd >= 0) ::close(fd);
    if (probe.map != MAP_FAILED) {
      const auto* bytes = static_cast<const char*>(probe.map);
      if (!probe.checked) probe.permitted = pdf_permitted_bytes(bytes, probe.length, static_cast<uint32_t>(info->index));
      probe.checked = true;
      ok = FT_New_Memory_Face(fonts.library->ft, reinterpret_cast<const FT_Byte*>(bytes),
                              static_cast<FT_Long>(probe.length), info->index, &probe.ft) == 0;
    }
  }
  if (!ok) {
    // The mapping may have succeeded before FreeType refused the bytes, so it is undone here.
    probe.close();
    probe.readable = false;
    return nullptr;
  }
  probe.open_at = fonts.open_probes.insert(fonts.open_probes.begin(), id);
  // The newcomer sits at the front, so taking from the back closes the face unused for longest.
  // Its Probe stays in the table, with its permission remembered.
  while (fonts.open_probes.size() > kOpenProbes) {
    fonts.probes[fonts.open_probes.back()]->close();
    fonts.open_probes.pop_back();
  }
  return &probe;
}

// The bytes of a database face, read once per file and counted against the budgets.
Expected<std::shared_ptr<const FontFileBytes>> pdf_face_bytes(PdfFonts& fonts, const fonts::FaceInfo& info) {
  using R = Expected<std::shared_ptr<const FontFileBytes>>;
  // Keyed by path, so the faces of one collection file share a mapping and count once against the
  // budget.
  if (auto it = fonts.file_data.find(info.file); it != fonts.file_data.end()) return it->second;
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(info.file, ec);
  if (ec) return R::fail(ec.message());
  if (size > kFontFileLimit || fonts.font_bytes + size > kFontBytesLimit) return R::fail(kFontFileOverBudget);
  const int fd = ::open(info.file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return R::fail(pdf_system_error(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return R::fail(pdf_system_error(error));
  }
  // The size is taken again from the open descriptor and checked again, since the file may have
  // changed after file_size looked at it. This size is the one mapped and counted.
  const uint64_t got = st.st_size > 0 ? uint64_t(st.st_size) : 0;
  if (got > kFontFileLimit || fonts.font_bytes + got > kFontBytesLimit) {
    ::close(fd);
    return R::fail(kFontDataOverBudget);
  }
  // An empty file maps nothing; the writer then refuses the face, as it refuses any bad bytes.
  void* map = got > 0 ? ::mmap(nullptr, size_t(got), PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
  // errno is saved before close can overwrite it; it is read only when the mapping failed.
  const int error = errno;
  if (map == MAP_FAILED) {
    ::close(fd);
    return R::fail(pdf_system_error(error));
  }
  fonts.font_bytes += got;
  ++fonts.file_reads;
  // From here FontFileBytes owns both the mapping and the descriptor. The descriptor stays open
  // because the font's FreeType stream reads through it.
  auto shared = std::make_shared<const FontFileBytes>(map, size_t(got), fd);
  fonts.file_data.emplace(info.file, shared);
  return shared;
}

// The writer's font of a face; null when the writer refuses the bytes.
std::unique_ptr<PdfFace> pdf_make_face(PdfFonts& fonts, std::shared_ptr<const FontFileBytes> data, uint32_t index) {
  if (!fonts.library->ft) return nullptr;
  auto holder = std::make_unique<PdfFontHolder>();
  holder->data = data;
  holder->library = fonts.library;
  FT_Open_Args args{};
  // With a descriptor FreeType reads by pread; bytes that have none are read from memory. HarfBuzz
  // uses the memory in both cases.
  if (data->fd() >= 0) {
    holder->stream.size = static_cast<unsigned long>(data->size());
    holder->stream.descriptor.value = data->fd();
    holder->stream.read = read_pdf_font_stream;
    holder->stream.close = close_pdf_font_stream;
    args.flags = FT_OPEN_STREAM;
    args.stream = &holder->stream;
  } else {
    args.flags = FT_OPEN_MEMORY;
    args.memory_base = reinterpret_cast<const FT_Byte*>(data->data());
    args.memory_size = static_cast<FT_Long>(data->size());
  }
  FT_Face ft = nullptr;
  if (FT_Open_Face(fonts.library->ft, &args, static_cast<FT_Long>(index), &ft) != 0) return nullptr;
  holder->ft = ft;
  cairo_font_face_t* font = cairo_ft_font_face_create_for_ft_face(ft, 0);
  if (cairo_font_face_status(font) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(font);
    return nullptr;  // the holder closes the face
  }
  // The holder is only lent until cairo accepts it: on failure the unique_ptr still frees it, and
  // on success release() gives up ownership, so it is deleted once.
  if (cairo_font_face_set_user_data(font, &kPdfFontHolderKey, holder.get(), release_pdf_font_holder) !=
      CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(font);
    return nullptr;
  }
  holder.release();  // the writer's font owns it now
  auto face = std::make_unique<PdfFace>();
  face->font = font;
  face->data = std::move(data);
  face->index = index;
  // The 1000 stands in when FreeType reports no units, so the value is never zero. The first
  // shape_run replaces it with HarfBuzz's figure.
  face->units_per_em = ft->units_per_EM > 0 ? static_cast<float>(ft->units_per_EM) : 1000.0f;
  face->color = FT_HAS_COLOR(ft);
  face->replacement_glyph = FT_Get_Char_Index(ft, 0xFFFD);
  return face;
}

// PassOver is no error: the caller goes on to its next candidate, whereas a failed Expected ends
// the search.
enum class PdfFaceTake { Face, PassOver };

// Loads the database face `id` unless it is loaded already; PassOver when the writer refuses it.
Expected<std::pair<PdfFaceTake, uint32_t>> pdf_take_face(PdfFonts& fonts, uint32_t id) {
  using R = Expected<std::pair<PdfFaceTake, uint32_t>>;
  // Looked up before the limit is tested, so faces already loaded stay usable when the limit is
  // reached.
  if (auto it = fonts.face_by_id.find(id); it != fonts.face_by_id.end()) return std::pair{PdfFaceTake::Face, it->second};
  if (fonts.faces.size() >= kFaceLimit) return R::fail(kTooManyFaces);
  const fonts::FaceInfo* info = fonts.database->face(id);
  if (!info) return R::fail(kFaceGone);
  auto bytes = pdf_face_bytes(fonts, *info);
  if (!bytes) return R::fail(bytes.message());
  auto face = pdf_make_face(fonts, *bytes, static_cast<uint32_t>(info->index));
  if (!face) return std::pair{PdfFaceTake::PassOver, uint32_t{0}};
  face->italic = info->italic;
  // This position is what face_by_id, the cluster cache and each FontRun carry, so entries of
  // `faces` must not be moved or removed while those are in use.
  const auto index = static_cast<uint32_t>(fonts.faces.size());
  fonts.faces.push_back(std::move(face));
  fonts.face_by_id.emplace(id, index);
  return std::pair{PdfFaceTake::Face, index};
}

// The faces to try for a style, best first, built once and then reused. Each id is listed at most
// once, and the whole database ends the list, so a rare character can still find a face.
const std::vector<uint32_t>& pdf_candidates(PdfFonts& fonts, const de::model::RunStyle& style) {
  const std::string& first = style.font_family ? *style.font_family : style.code ? fonts.code_family : fonts.text_family;
  std::string key = first;
  // The code flag is left out of the key because it only decides `first`, which is already there.
  key += '\0';
  key += style.bold ? 'b' : '-';
  key += style.italic ? 'i' : '-';
  auto [slot, fresh] = fonts.candidate_lists.try_emplace(std::move(key));
  if (!fresh) return slot->second;
  std::vector<uint32_t>& out = slot->second;
  std::vector<bool> listed(fonts.database->faces().size(), false);
  auto ask = [&](std::string_view family) {
    if (auto id = fonts.database->query(family, style.bold ? 700 : 400, style.italic); id && *id < listed.size() &&
                                                                                         !listed[*id]) {
      listed[*id] = true;
      out.push_back(*id);
    }
  };
  // Emphasis asks for the italic faces of the chain first, so italic text is set in a real
  // italic wherever one covers it; the upright faces follow, which the writer then slants.
  if (style.italic) {
    auto ask_italic = [&](std::string_view family) {
      auto id = fonts.database->query(family, style.bold ? 700 : 400, true);
      if (!id || *id >= listed.size() || listed[*id]) return;
      const fonts::FaceInfo* info = fonts.database->face(*id);
      // A query for italic may answer with an upright face. It is refused without being marked as
      // listed, so the second pass can still add it.
      if (!info || !info->italic) return;
      listed[*id] = true;
      out.push_back(*id);
    };
    ask_italic(first);
    for (const char* family : FALLBACK_FAMILIES) ask_italic(family);
  }
  ask(first);
  for (const char* family : FALLBACK_FAMILIES) ask(family);
  // What no family query named comes last, in database order.
  for (const auto& face : fonts.database->faces())
    if (face.id < listed.size() && !listed[face.id]) out.push_back(face.id);
  return out;
}

// The face of a cluster nothing covers: the text family's, when it may be embedded, else the
// first embeddable candidate.
Expected<uint32_t> pdf_placeholder_face(PdfFonts& fonts, const de::model::RunStyle& style,
                                    const std::vector<uint32_t>& candidates, std::string_view cluster,
                                    const de::ExportDeadline& deadline) {
  // Coverage is not tested here, only permission. The missing characters later shape to glyph 0,
  // for which shape_run puts in the replacement glyph where the face has one.
  std::vector<uint32_t> order;
  if (auto id = fonts.database->query(fonts.text_family, style.bold ? 700 : 400, style.italic)) order.push_back(*id);
  order.insert(order.end(), candidates.begin(), candidates.end());
  for (uint32_t id : order) {
    if (auto e = de::check_export_deadline(deadline)) return Expected<uint32_t>::fail(*e);
    const PdfFonts::Probe* probe = pdf_probe(fonts, id);
    if (!probe || !probe->permitted) continue;
    auto taken = pdf_take_face(fonts, id);
    if (!taken) return Expected<uint32_t>::fail(taken.message());
    if (taken->first == PdfFaceTake::PassOver) continue;
    if (fonts.notes) de::push_notice(*fonts.notes, kPlaceholderNote);
    return taken->second;
  }
  return Expected<uint32_t>::fail(no_font_message(cluster));
}

}  // namespace

FontFileBytes::~FontFileBytes() {
  // An empty file was never mapped, so only a positive length is unmapped.
  if (length_ > 0) ::munmap(const_cast<void*>(map_), length_);
  if (fd_ >= 0) ::close(fd_);
}

PdfFace::PdfFace() = default;

// Drops one reference; a surface that still uses the font keeps it, and with it the holder and the
// file's bytes.
PdfFace::~PdfFace() {
  if (font) cairo_font_face_destroy(font);
}

size_t ClusterKeyHash::operator()(const ClusterKey& k) const {
  size_t h = std::hash<std::string>()(k.text);
  h ^= std::hash<uint8_t>()(k.style) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  if (k.family) h ^= std::hash<std::string>()(*k.family) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}

PdfFonts::PdfFonts(const de::ExportRequest& request, de::ExportNotes* notes)
    : PdfFonts(request, fonts::shared_system_font_database(), notes) {}

PdfFonts::PdfFonts(const de::ExportRequest& request, std::shared_ptr<const fonts::SystemFontDatabase> database,
                   de::ExportNotes* notes)
    : text_family(request.text_font_family),
      code_family(request.code_font_family),
      database(std::move(database)),
      notes(notes),
      library(std::make_shared<Library>()) {}

// Cleared by hand so that the probes' FreeType faces close while the library is certainly alive,
// whatever the order of the members; a Probe holds no share of the library itself.
PdfFonts::~PdfFonts() {
  faces.clear();
  probes.clear();
}

// Names the first kNamedCodePoints characters at most: an e with a combining acute accent reads
// "U+0065 U+0301".
std::string no_font_message(std::string_view cluster) {
  std::string points;
  size_t at = 0, named = 0;
  while (at < cluster.size() && named < kNamedCodePoints) {
    const char32_t c = pdf_next_char(cluster, at);
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    if (named++) points += ' ';
    points += buf;
  }
  return "没有可嵌入并覆盖 " + points + " 的字体；请安装允许嵌入的对应字体后重试。";
}

// Reads the fsType field of the OS/2 table. A face without the table is refused.
bool embedding_allowed(std::string_view os2) {
  if (os2.empty()) return false;
  const uint16_t version = os2.size() >= 2 ? pdf_be16(os2, 0) : 0;
  const uint16_t fs_type = os2.size() >= 10 ? pdf_be16(os2, 8) : 0;
  const uint16_t low = fs_type & 0x000F;
  if (version <= 2) {
    // Up to version 2 several low bits may be set and the most permissive wins: 0x0002 alone is
    // refused, while 0x0006 passes because preview-and-print embedding is also granted.
    if (low != 0 && !(fs_type & 0x0004) && !(fs_type & 0x0008)) return false;
    if (version == 2 && os2.size() >= 10 && (fs_type & 0x0300)) return false;
    return true;
  }
  // From version 3 the low bits must hold a single value, so 0x0006 is refused here. The mask
  // 0x0300 covers "no subsetting" and "bitmap embedding only", both of which rule the face out.
  return (low == 0 || low == 4 || low == 8) && !(fs_type & 0x0300);
}

// Stands apart from the PdfFonts caches: it opens a FreeType library for this one question and
// closes it again.
bool face_covers(std::string_view data, uint32_t index, std::string_view cluster) {
  if (!pdf_permitted_bytes(data.data(), data.size(), index)) return false;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return false;
  FT_Face ft = nullptr;
  bool covered = false;
  if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(data.data()), static_cast<FT_Long>(data.size()),
                         static_cast<FT_Long>(index), &ft) == 0) {
    covered = pdf_cmap_covers(ft, cluster);
    FT_Done_Face(ft);
  }
  FT_Done_FreeType(library);
  return covered;
}

// Joined in order, the texts of the runs give `text` back. If the Latin face lacks 中, "a中b" makes
// three runs; neighbouring clusters with one face share a run.
Expected<std::vector<FontRun>> load_fonts(PdfFonts& fonts, std::string_view text, const de::model::RunStyle& style,
                                          const de::ExportDeadline& deadline) {
  using R = Expected<std::vector<FontRun>>;
  std::vector<FontRun> runs;
  if (text.empty()) return runs;
  const std::vector<size_t> bounds = layout::boundaries(text, layout::Segments::Graphemes);
  for (size_t b = 0; b + 1 < bounds.size(); ++b) {
    // A whole cluster goes to one face, so a letter and its combining marks are not split between
    // fonts.
    const std::string_view cluster = text.substr(bounds[b], bounds[b + 1] - bounds[b]);
    if (auto e = de::check_export_deadline(deadline)) return R::fail(*e);
    ClusterKey key{style.font_family, pdf_style_bits(style), std::string(cluster)};
    std::optional<uint32_t> face;
    if (auto it = fonts.cluster_cache.find(key); it != fonts.cluster_cache.end()) face = it->second;
    if (!face) {
      const std::vector<uint32_t>& candidates = pdf_candidates(fonts, style);
      for (uint32_t id : candidates) {
        if (auto e = de::check_export_deadline(deadline)) return R::fail(*e);
        const PdfFonts::Probe* probe = pdf_probe(fonts, id);
        // Permission and coverage are settled on the probe, before the face takes up a place in
        // `faces` and part of the byte budget.
        if (!probe || !probe->permitted || !pdf_cmap_covers(probe->ft, cluster)) continue;
        auto taken = pdf_take_face(fonts, id);
        if (!taken) return R::fail(taken.message());
        if (taken->first == PdfFaceTake::PassOver) continue;
        face = taken->second;
        break;
      }
      if (!face) {
        auto placeholder = pdf_placeholder_face(fonts, style, candidates, cluster, deadline);
        if (!placeholder) return R::fail(placeholder.message());
        face = *placeholder;
      }
      // An approximate size with a fixed share for each entry: a 3-byte cluster with no family
      // counts as 91. Once either limit is reached new choices are not kept, and those already
      // stored stay.
      const uint64_t cost = cluster.size() + (key.family ? key.family->size() : 0) + 88;
      if (fonts.cluster_cache.size() < kClusterCacheEntries && fonts.cache_bytes + cost <= kClusterCacheBytes) {
        fonts.cluster_cache.emplace(std::move(key), *face);
        fonts.cache_bytes += cost;
      }
    }
    if (!runs.empty() && runs.back().face == *face) runs.back().text += cluster;
    else runs.push_back(FontRun{*face, std::string(cluster)});
  }
  return runs;
}

// Glyph measures come back in ems and only `width` is scaled by `size`. Glyph ranges are byte
// offsets into `text`.
Expected<ShapedRun> shape_run(PdfFonts& fonts, uint32_t face_index, std::string_view text, float size,
                              bool right_to_left) {
  using R = Expected<ShapedRun>;
  if (face_index >= fonts.faces.size()) return R::fail(kShapingFailed);
  PdfFace& face = *fonts.faces[face_index];
  if (!face.shaper) {
    auto shaper = std::make_unique<PdfFace::Shaper>();
    shaper->blob = hb_blob_create(face.data->data(), static_cast<unsigned>(face.data->size()),
                                  HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    shaper->face = hb_face_create(shaper->blob, face.index);
    // HarfBuzz answers bad data with an empty face, not null, so the glyph count is what shows the
    // failure.
    if (hb_face_get_glyph_count(shaper->face) == 0) return R::fail(kShapingFailed);
    shaper->font = hb_font_create(shaper->face);
    shaper->buffer = hb_buffer_create();
    if (!hb_buffer_allocation_successful(shaper->buffer)) return R::fail(kShapingFailed);
    // HarfBuzz gives positions in these units by default, so they are what the results are divided
    // by; the minimum of 1 avoids a division by zero.
    face.units_per_em = static_cast<float>(std::max(1u, hb_face_get_upem(shaper->face)));
    // Stored only when complete: after a failure the face has no shaper and the next call starts
    // afresh.
    face.shaper = std::move(shaper);
  }
  PdfFace::Shaper& s = *face.shaper;
  hb_buffer_clear_contents(s.buffer);
  hb_buffer_add_utf8(s.buffer, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
  // The guess supplies script and language from the text; the caller's direction then replaces the
  // guessed one.
  hb_buffer_guess_segment_properties(s.buffer);
  hb_buffer_set_direction(s.buffer, right_to_left ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_shape(s.font, s.buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(s.buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(s.buffer, &count);
  std::vector<uint32_t> bounds;
  bounds.reserve(count + 1);
  // Each value is the byte where a glyph's cluster starts. Right-to-left glyphs come in reverse
  // and one cluster may have several, hence the sorting and the removal of repeats.
  for (unsigned i = 0; i < count; ++i) bounds.push_back(info[i].cluster);
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  // The end of the text closes the last cluster and gives the upper_bound below something to find
  // for every glyph.
  bounds.push_back(static_cast<uint32_t>(text.size()));
  // A character the face lacks is drawn as its replacement glyph, or as the empty box.
  hb_codepoint_t replacement = 0;
  const bool has_replacement = hb_font_get_nominal_glyph(s.font, 0xFFFD, &replacement) && replacement != 0;
  ShapedRun out;
  out.glyphs.reserve(count);
  const float upem = face.units_per_em;
  float advance = 0;
  for (unsigned i = 0; i < count; ++i) {
    ShapedGlyph g;
    g.glyph_id = info[i].codepoint;
    g.start = info[i].cluster;
    // The range ends where the next cluster starts: for 5 bytes with clusters 0, 0, 3 the bounds
    // are 0, 3, 5, so the first two glyphs cover 0 to 3 and the last 3 to 5.
    g.end = *std::upper_bound(bounds.begin(), bounds.end(), info[i].cluster);
    float x_advance = static_cast<float>(pos[i].x_advance);
    if (g.glyph_id == 0) {
      if (fonts.notes) de::push_notice(*fonts.notes, kPlaceholderNote);
      if (has_replacement) {
        g.glyph_id = replacement;
        // The replacement brings its own advance, since the one from shaping belongs to glyph 0.
        x_advance = static_cast<float>(hb_font_get_glyph_h_advance(s.font, replacement));
        if (right_to_left) x_advance = std::abs(x_advance);
      }
    }
    // With 1000 units to the em, an advance of 500 becomes 0.5, which adds 6 to the width at size
    // 12.
    g.x_advance = x_advance / upem;
    g.x_offset = static_cast<float>(pos[i].x_offset) / upem;
    g.y_offset = static_cast<float>(pos[i].y_offset) / upem;
    g.y_advance = static_cast<float>(pos[i].y_advance) / upem;
    advance += size * g.x_advance;
    out.glyphs.push_back(g);
  }
  out.width = std::abs(advance);
  return out;
}

}  // namespace kova::pdf_fonts
