/*
 * Builds a .docx package, a ZIP of XML parts and PNG pictures, on a caller's file descriptor.
 * Minizip writes through callbacks into a CappedExportFile, which applies the deadline and the
 * size budget to its writes and seeks and keeps the first-hand error text. write_docx takes a
 * whole document and builds one part after another in WordWriter::xml. write_docx_pieces takes it
 * piece by piece, storing pictures in the archive at once while EntryDeflater threads compress the
 * large XML parts into spools that are copied in afterwards. In both, relationships come after
 * body and footnotes, because writing those collects the links.
 */
#include "document_export/word_package.h"

#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "document_export/word_body.h"

namespace kova::document_export {

// The new position comes from lseek's own result, so the three origins need no arithmetic here. A
// descriptor that cannot seek, such as a pipe, fails with the errno text.
std::optional<std::string> seek_capped(CappedExportFile& file, int64_t offset, int whence) {
  if (auto e = check_export_deadline(*file.deadline)) return e;
  const off_t at = ::lseek(file.fd, offset, whence);
  if (at < 0) return std::string(std::strerror(errno));
  if (uint64_t(at) > kWordFileBudget) return std::string(kWordSeekOverBudget);
  file.position = uint64_t(at);
  return std::nullopt;
}

// Loops because write may take fewer bytes than offered; position advances by what was really
// written. An interrupted call is retried through the top of the loop, so the deadline is looked
// at again first.
std::optional<std::string> write_all_capped(CappedExportFile& file, std::string_view bytes) {
  while (!bytes.empty()) {
    if (auto e = check_export_deadline(*file.deadline)) return e;
    // The test counts all the bytes still to go, so an oversized buffer is refused before its
    // first byte is written. Landing exactly on the budget is accepted.
    if (file.position + bytes.size() > kWordFileBudget) return std::string(kWordFileOverBudget);
    const ssize_t n = ::write(file.fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::string(std::strerror(errno));
    }
    // A write of nothing would leave the buffer unchanged and the loop would spin, so it counts as
    // a failure.
    if (n == 0) return std::string("failed to write whole buffer");
    file.position += uint64_t(n);
    bytes.remove_prefix(size_t(n));
  }
  return std::nullopt;
}

}  // namespace kova::document_export

namespace kova::word {

namespace m = kova::document_export::model;

namespace {

constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
constexpr const char* kWordNamespaces =
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"";
constexpr const char* kWordMainNamespace = " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
constexpr const char* kOfficeRelTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// The grain of the work: the most that goes into the archive between two looks at the deadline,
// and the least that is gathered before a deflater or the numbering writer passes bytes on.
constexpr size_t kZipPiece = 65536;

// minizip's file functions over a CappedExportFile (the stream is the sink itself).
voidpf ZCALLBACK docx_open(voidpf opaque, const void*, int) { return opaque; }
// Reports nothing read: the archive is created from scratch, so there is no earlier directory to
// load.
uLong ZCALLBACK docx_read(voidpf, voidpf, void*, uLong) { return 0; }
// The callback can return just a count, so the reason is left in last_error for zip_error_text,
// and the short count of 0 tells minizip that the write failed.
uLong ZCALLBACK docx_write(voidpf, voidpf stream, const void* buf, uLong size) {
  auto* file = static_cast<de::CappedExportFile*>(stream);
  if (auto e = de::write_all_capped(*file, std::string_view(static_cast<const char*>(buf), size))) {
    file->last_error = *e;
    return 0;
  }
  return size;
}
// Answers from the tracked position without a system call. That holds as long as the descriptor is
// moved through write_all_capped and seek_capped alone.
ZPOS64_T ZCALLBACK docx_tell(voidpf, voidpf stream) { return static_cast<de::CappedExportFile*>(stream)->position; }
// Minizip seeks back to an entry's local header when the entry closes, to fill in its CRC and
// sizes, so the descriptor has to be seekable.
long ZCALLBACK docx_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* file = static_cast<de::CappedExportFile*>(stream);
  const int whence = origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END : origin == ZLIB_FILEFUNC_SEEK_CUR ? SEEK_CUR : SEEK_SET;
  if (auto e = de::seek_capped(*file, int64_t(offset), whence)) {
    file->last_error = *e;
    return -1;
  }
  return 0;
}
// Leaves the descriptor open: it was opened by the caller and stays the caller's to close.
int ZCALLBACK docx_close(voidpf, voidpf) { return 0; }
int ZCALLBACK docx_error(voidpf, voidpf stream) {
  return static_cast<de::CappedExportFile*>(stream)->last_error.empty() ? 0 : 1;
}

// Every entry is dated 1980-01-01 00:00:00.
constexpr zip_fileinfo kEntryInfo = [] {
  zip_fileinfo info{};
  info.tmz_date.tm_year = 1980;
  // Minizip counts months from 0 but days from 1, so 0 and 1 together are the first of January.
  info.tmz_date.tm_mon = 0;
  info.tmz_date.tm_mday = 1;
  return info;
}();

// Stored entries are for PNGs, whose data is already deflated; the rest gets raw Deflate at level
// 6, as -MAX_WBITS drops the zlib header that ZIP does not use. The last 0 reserves no zip64
// field, so one entry must stay below 4 GiB.
Failure docx_open_entry(zipFile zip, const de::CappedExportFile& file, const std::string& name, bool stored) {
  const int r = zipOpenNewFileInZip4_64(zip, name.c_str(), &kEntryInfo, nullptr, 0, nullptr, 0, nullptr,
                                        stored ? 0 : Z_DEFLATED, stored ? 0 : 6, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                        Z_DEFAULT_STRATEGY, nullptr, 0, 0, 0, 0);
  if (r != ZIP_OK) return zip_error_text(r, file);
  return std::nullopt;
}

// Feeds the open entry in pieces so that the deadline is checked between them: 150,000 bytes go in
// as 65,536, 65,536 and 18,928. Empty input writes nothing and succeeds.
Failure docx_write_pieces(zipFile zip, const de::CappedExportFile& file, std::string_view bytes,
                          const de::ExportDeadline& deadline) {
  while (!bytes.empty()) {
    if (auto e = de::check_export_deadline(deadline)) return e;
    const size_t n = std::min(kZipPiece, bytes.size());
    const int r = zipWriteInFileInZip(zip, bytes.data(), unsigned(n));
    // When the sink itself failed, its own message is returned as it stands, without the "i/o
    // error: " prefix, so a deadline or budget text reaches the caller unchanged.
    if (r != ZIP_OK) return r == ZIP_ERRNO && !file.last_error.empty() ? file.last_error : zip_error_text(r, file);
    bytes.remove_prefix(n);
  }
  return std::nullopt;
}

Failure docx_close_entry(zipFile zip, const de::CappedExportFile& file) {
  const int r = zipCloseFileInZip(zip);
  if (r != ZIP_OK) return zip_error_text(r, file);
  return std::nullopt;
}

// The bytes of one staged PNG copied into the current entry, a spool piece at a time.
Failure docx_copy_staged_png(zipFile zip, const de::CappedExportFile& file, const de::media::ExportMedia& media,
                             size_t k, const de::ExportDeadline& deadline) {
  return de::media::read_staged_image_for_word(
      media, k, [&](std::string_view piece) { return docx_write_pieces(zip, file, piece, deadline); }, deadline);
}

// Call this after the body and the footnotes are written, since w.links must be complete. The map
// is walked in order of target, not of number, which does no harm because a relationship is found
// by its Id. Pictures take image0 up to image(images - 1), the same numbers as their entries under
// word/media.
std::string docx_relationships(const WordWriter& w, bool footnotes, uint64_t images) {
  std::string x = kXmlDeclaration;
  x += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  auto rel = [&](const std::string& id, const char* type, const std::string& target, bool external) {
    x += "<Relationship Id=\"" + id + "\" Type=\"" + kOfficeRelTypes + type + "\" Target=\"" + target + "\"";
    if (external) x += " TargetMode=\"External\"";
    x += "/>";
  };
  rel("styles", "styles", "styles.xml", false);
  rel("numbering", "numbering", "numbering.xml", false);
  if (footnotes) rel("footnotes", "footnotes", "footnotes.xml", false);
  // Targets are escaped because they land in an XML attribute: a query string with & would
  // otherwise break the part.
  for (const auto& [target, n] : w.links) rel("link" + std::to_string(n), "hyperlink", escape_xml_text(target), true);
  for (uint64_t k = 0; k < images; ++k)
    rel("image" + std::to_string(k), "image", "media/image" + std::to_string(k) + ".png", false);
  x += "</Relationships>";
  return x;
}

// The defaults type a part by its extension, and the overrides name the parts that need more than
// plain XML. The footnotes override is added just when that part is written, so that the list
// names no absent part.
std::string docx_content_types(bool footnotes) {
  std::string x = kXmlDeclaration;
  x += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Default Extension=\"png\" ContentType=\"image/png\"/>";
  auto over = [&](const char* part, const char* type) {
    x += std::string("<Override PartName=\"") + part + "\" ContentType=\"" + type + "\"/>";
  };
  over("/word/document.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml");
  over("/word/styles.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml");
  over("/word/numbering.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml");
  over("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml");
  if (footnotes)
    over("/word/footnotes.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml");
  x += "</Types>";
  return x;
}

std::string docx_package_relationships() {
  std::string x = kXmlDeclaration;
  x += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"document\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
       "officeDocument\" Target=\"word/document.xml\"/>"
       "<Relationship Id=\"core\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
       "core-properties\" Target=\"docProps/core.xml\"/></Relationships>";
  return x;
}

std::string docx_core_properties(const std::string& name) {
  std::string x = kXmlDeclaration;
  x += "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\""
       " xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>" +
       escape_xml_text(name) + "</dc:title><dc:creator>Kova</dc:creator></cp:coreProperties>";
  return x;
}

// Sizes are in twentieths of a point. The text width is 11906 - 2 * 1134 = 9638, or 481.9 points,
// which is kWordTextWidth; a change to the page or its side margins has to be made there too.
constexpr const char* kDocumentEnd =
    "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1134\" w:right=\"1134\" "
    "w:bottom=\"1134\" w:left=\"1134\" w:header=\"567\" w:footer=\"567\" w:gutter=\"0\"/>"
    "</w:sectPr></w:body></w:document>";

// Leaves the complete part in w.xml, under the part budget, for the caller to write out and clear.
// The anchors must have been collected before, as the blocks use bookmark names and footnote
// numbers.
Failure docx_build_document(WordWriter& w, const m::ExportDocument& document) {
  if (auto e = check_part_size(w, std::string(kXmlDeclaration) + "<w:document" + kWordNamespaces + "><w:body>"))
    return e;
  if (auto e = write_block(w, document.blocks)) return e;
  if (auto e = write_unreferenced_footnotes(w, document)) return e;
  if (auto e = de::check_export_deadline(w.deadline)) return e;
  return check_part_size(w, kDocumentEnd);
}

// Ids -1 and 0 go to the two separators, so the footnote numbers must not use them. The notes
// follow in order of label, with the id carrying the number: if "b" is numbered 1 and "a" 2, "a"
// is written first with id 2.
Failure docx_build_footnotes(WordWriter& w, const m::ExportDocument& document) {
  if (auto e = check_part_size(w, std::string(kXmlDeclaration) + "<w:footnotes" + kWordNamespaces + ">")) return e;
  if (auto e = check_part_size(w,
                               "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p>"
                               "</w:footnote><w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r>"
                               "<w:continuationSeparator/></w:r></w:p></w:footnote>"))
    return e;
  for (const auto& [label, number] : w.footnote_numbers) {
    if (auto e = check_part_size(w, "<w:footnote w:id=\"" + std::to_string(number) +
                                        "\"><w:p><w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr>"
                                        "<w:footnoteRef/></w:r><w:r><w:t xml:space=\"preserve\"> </w:t></w:r></w:p>"))
      return e;
    // A numbered label without a definition still gets its element, holding just the mark, so that
    // the reference in the body has something to point at.
    if (auto it = document.footnotes.find(label); it != document.footnotes.end())
      if (auto e = write_block(w, it->second)) return e;
    if (auto e = check_part_size(w, "</w:footnote>")) return e;
  }
  return check_part_size(w, "</w:footnotes>");
}

// The package's archive, written through the export's capped file and closed on every way out.
struct DocxZip {
  // The file travels as the opaque pointer, which docx_open hands back as the stream, so the name
  // "docx" opens nothing. The file must outlive this object; both writers declare it first for
  // that reason. A null zip afterwards means that the open failed.
  explicit DocxZip(de::CappedExportFile& file)
      : funcs{docx_open, docx_read, docx_write, docx_tell, docx_seek, docx_close, docx_error, &file} {
    zip = zipOpen2_64("docx", APPEND_STATUS_CREATE, nullptr, &funcs);
  }
  ~DocxZip() {
    // Reached with an open archive just when the export is being abandoned, so the result of the
    // close is dropped: an earlier error is already on its way to the caller.
    if (zip) zipClose(zip, nullptr);
  }
  // Writes the central directory; then the deadline once more.
  std::optional<std::string> finish(const de::CappedExportFile& file, const de::ExportDeadline& deadline) {
    // The member is cleared before the close, as zipClose frees the handle even when it fails and
    // the destructor must not close it again.
    zipFile done = zip;
    zip = nullptr;
    if (const int r = zipClose(done, nullptr); r != ZIP_OK) return zip_error_text(r, file);
    return de::check_export_deadline(deadline);
  }
  zlib_filefunc64_def funcs;
  zipFile zip = nullptr;
};

}  // namespace

std::string zip_error_text(int error, const de::CappedExportFile& file) {
  switch (error) {
    // Minizip reports a failed callback as this one code, so the real reason is taken from
    // last_error, with "unknown" when no callback left a text.
    case ZIP_ERRNO: return "i/o error: " + (file.last_error.empty() ? std::string("unknown") : file.last_error);
    case ZIP_PARAMERROR: return "invalid parameter";
    case ZIP_BADZIPFILE: return "bad zip file";
    case ZIP_INTERNALERROR: return "internal error";
    default: return "zip error " + std::to_string(error);
  }
}

// Writes one whole entry, compressed on the calling thread; `zip` must be a zipFile. A failure
// midway leaves the entry open, so the caller has to give the archive up, as both writers do by
// returning.
Failure write_zip_entry(void* zip, const de::CappedExportFile& file, const std::string& name, std::string_view bytes,
                        const de::ExportDeadline& deadline) {
  if (auto e = de::check_export_deadline(deadline)) return e;
  if (auto e = docx_open_entry(zip, file, name, false)) return e;
  if (auto e = docx_write_pieces(zip, file, bytes, deadline)) return e;
  return docx_close_entry(zip, file);
}

// LibreOffice lays out a paragraph holding a footnote reference from the Normal style alone, so
// the spacing of the defaults is written into Normal as well; Word reads either.
constexpr const char* kBodySpacing = "<w:spacing w:after=\"120\" w:line=\"360\" w:lineRule=\"auto\"/>";

std::string write_styles() {
  std::string x = kXmlDeclaration;
  x += std::string("<w:styles") + kWordMainNamespace +
       // not a message: the East Asian font's name
       "><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\" w:eastAsia=\"宋体\"/>"
       "<w:color w:val=\"202124\"/><w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/>"
       "<w:lang w:val=\"en-US\" w:eastAsia=\"zh-CN\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>" +
       kBodySpacing +
       "</w:pPr></w:pPrDefault></w:docDefaults>"
       "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/>"
       "<w:pPr>" +
       kBodySpacing + "</w:pPr></w:style>";
  // Half points, as Word counts font sizes: heading 1 is 40, or 20 points, and levels 5 and 6 have
  // the 11 points of body text and differ from it by bold and spacing.
  static constexpr int kSizes[] = {40, 32, 28, 24, 22, 22};
  for (int n = 1; n <= 6; ++n) {
    const std::string level = std::to_string(n), size = std::to_string(kSizes[n - 1]);
    x += "<w:style w:type=\"paragraph\" w:styleId=\"Heading" + level + "\"><w:name w:val=\"heading " + level +
         "\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/><w:keepLines/>"
         "<w:spacing w:before=\"240\" w:after=\"120\"/><w:outlineLvl w:val=\"" +
         std::to_string(n - 1) + "\"/></w:pPr><w:rPr><w:b/><w:bCs/><w:sz w:val=\"" + size + "\"/><w:szCs w:val=\"" +
         size + "\"/></w:rPr></w:style>";
  }
  x += "</w:styles>";
  return x;
}

// Goes over the lists twice, since the schema wants the abstract definitions ahead of the w:num
// elements that refer to them. The list at index i gets number i + 1 in both, because Word reads
// numId 0 as no numbering. With no lists, just the root element is written.
std::optional<std::string> write_numbering_pieces(
    const m::ExportDocument& document, const de::ExportDeadline& deadline,
    const std::function<std::optional<std::string>(std::string_view)>& write) {
  std::string out = kXmlDeclaration;
  out += std::string("<w:numbering") + kWordMainNamespace + ">";
  // Passes the text on once 64 KiB have gathered, or whatever there is when `always` is set. The
  // buffer is cleared straight after, so `write` must copy what it wants to keep.
  auto flush = [&](bool always) -> std::optional<std::string> {
    if (!always && out.size() < kZipPiece) return std::nullopt;
    auto e = write(out);
    out.clear();
    return e;
  };
  for (size_t i = 0; i < document.lists.size(); ++i) {
    const auto& list = document.lists[i];
    // The start is clipped to the largest signed 32-bit value: 5,000,000,000 becomes
    // 2,147,483,647. All nine levels of the list share it, and bullets get 1.
    const std::string start = list.ordered ? std::to_string(std::min<uint64_t>(list.start, 2147483647)) : "1";
    out += "<w:abstractNum w:abstractNumId=\"" + std::to_string(i + 1) +
           "\"><w:multiLevelType w:val=\"multilevel\"/>";
    for (int l = 0; l < 9; ++l) {
      // Each level indents by 18 points more: level 0 sits at 360 and level 8 at 3240 twentieths.
      // The hanging 240 pulls the marker left of the text, to 120 on level 0. An ordered level
      // shows its own number alone, so level 2 uses "%3." and not "%1.%2.%3.".
      const std::string pos = std::to_string((l + 1) * 360);
      out += "<w:lvl w:ilvl=\"" + std::to_string(l) + "\"><w:start w:val=\"" + start + "\"/><w:numFmt w:val=\"" +
             (list.ordered ? "decimal" : "bullet") + "\"/><w:lvlText w:val=\"" +
             (list.ordered ? "%" + std::to_string(l + 1) + "." : std::string("\u2022")) +
             "\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:tabs><w:tab w:val=\"num\" w:pos=\"" + pos +
             "\"/></w:tabs><w:ind w:left=\"" + pos + "\" w:hanging=\"240\"/></w:pPr></w:lvl>";
    }
    out += "</w:abstractNum>";
    if (auto e = de::check_export_deadline(deadline)) return e;
    if (auto e = flush(false)) return e;
  }
  for (size_t i = 0; i < document.lists.size(); ++i) {
    out += "<w:num w:numId=\"" + std::to_string(i + 1) + "\"><w:abstractNumId w:val=\"" + std::to_string(i + 1) +
           "\"/></w:num>";
    if (auto e = flush(false)) return e;
  }
  out += "</w:numbering>";
  return flush(true);
}

std::optional<std::string> write_numbering(const m::ExportDocument& document, const de::ExportDeadline& deadline,
                                           std::string& out) {
  // Held whole in memory, so under its budget.
  out.clear();
  // The size is tested after each appended piece, so `out` can pass the budget by up to one piece
  // before the failure. On failure it holds an unfinished part that must not be used.
  return write_numbering_pieces(document, deadline, [&](std::string_view piece) -> std::optional<std::string> {
    out += piece;
    if (out.size() > kWordNumberingBudget) return std::string(kWordListsOverBudget);
    return std::nullopt;
  });
}

namespace {

// A piece's list numbers follow the lists of the pieces before it.
void shift_lists(std::vector<m::ExportBlock>& blocks, uint64_t offset) {
  // After pieces with three lists in all, list_id 2 becomes 5. This must run once per block and
  // before the block is written, or items would join a list of an earlier piece.
  for (auto& block : blocks)
    if (auto* p = std::get_if<m::Paragraph>(&block); p && p->marker) p->marker->list_id += offset;
}

// Footnotes are written after the last piece, when a piece's pictures are gone: theirs become
// their alternative text.
void pictures_as_text(std::vector<m::ExportBlock>& blocks, const de::media::ExportMedia& media) {
  auto runs_as_text = [&](std::vector<m::ExportRun>& runs) {
    for (auto& run : runs)
      if (const auto* staged = std::get_if<m::StagedImageContent>(&run.content)) {
        // The index counts within the piece's own media, so this must run before that media is
        // released. The text is copied into the run, and an index out of range gives an empty one.
        const std::string alt = staged->index < media.items.size() ? media.items[staged->index].alt : std::string();
        run.content = m::TextContent{alt};
      }
  };
  for (auto& block : blocks) {
    if (auto* p = std::get_if<m::Paragraph>(&block)) runs_as_text(p->runs);
    else if (auto* t = std::get_if<m::Table>(&block))
      for (auto& cell : t->cells) runs_as_text(cell.runs);
  }
}

// One part deflated on a thread of its own while the writer goes on (the body while its pieces
// are still being written, the large parts after it side by side): the stream the archive
// itself makes of it (level 6, raw Deflate, fed without flushes, which does not depend on how
// the bytes are cut), so the entry is copied in as it stands.
class EntryDeflater {
 public:
  // The thread starts last, when the stream is ready. If deflateInit2 fails there is no thread,
  // and failure_ is already set for hand_over and finish to return.
  EntryDeflater() {
    ok_ = deflateInit2(&stream_, 6, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY) == Z_OK;
    if (!ok_) {
      failure_ = "deflate init failed";
      return;
    }
    thread_ = std::thread([this] { run(); });
  }
  ~EntryDeflater() {
    {
      // Stopping makes the thread leave without draining the queue, which suits an abandoned
      // export. The stream may be freed only after the join, as the thread could still be inside
      // deflate.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (ok_) deflateEnd(&stream_);
  }
  EntryDeflater(const EntryDeflater&) = delete;
  EntryDeflater& operator=(const EntryDeflater&) = delete;

  // Queues bytes, gathered into pieces of at least 64 KiB; waits while the backlog is full. The
  // deflater's failure, if it has one.
  Failure push(std::string bytes) {
    // No lock is needed, since pending_ is touched by the writer's thread alone. Pushes of 40,000
    // and then 30,000 bytes queue nothing at first and then one piece of 70,000. A push that stays
    // below the threshold returns no error even if the thread has failed; the failure shows at the
    // next hand-over or in finish.
    if (pending_.empty()) pending_ = std::move(bytes);
    else pending_ += bytes;
    if (pending_.size() < kZipPiece) return std::nullopt;
    return hand_over();
  }
  // Ends the stream and waits for the last bytes.
  Failure finish() {
    // The last bytes go over whatever their size, and then ending_ lets the thread drain the queue
    // and close the stream. After the join failure_ can be read without the lock. A second call
    // finds nothing pending and no thread to join, and returns the same result.
    if (!pending_.empty())
      if (auto e = hand_over()) return e;
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    return failure_;
  }
  // These read the thread's own results without a lock, so call them after finish has joined it.
  const de::media::Spool& deflated() const { return out_; }
  uint64_t size_in() const { return size_in_; }
  uLong crc() const { return crc_; }
  // Whether Deflate took the part for text, which the archive records in the entry's attributes.
  bool text() const { return stream_.data_type == Z_TEXT; }

 private:
  static constexpr uint64_t kBacklog = 16777216;

  Failure hand_over() {
    std::unique_lock lock(mutex_);
    // The backlog is tested before the new piece is counted, so 16 MiB is a threshold and not a
    // hard limit: a 40 MiB piece is accepted when little is queued. Testing failure_ as well keeps
    // the writer from waiting for a thread that has already left.
    changed_.wait(lock, [&] { return failure_ || queued_bytes_ < kBacklog || queue_.empty(); });
    if (failure_) return failure_;
    queued_bytes_ += pending_.size();
    queue_.push_back(std::move(pending_));
    // A moved-from string has no guaranteed content, so it is emptied before push looks at it
    // again.
    pending_.clear();
    lock.unlock();
    changed_.notify_all();
    return std::nullopt;
  }
  // The notification matters as much as the message: a writer blocked on a full backlog would
  // otherwise never wake, since nothing more is taken from the queue.
  void fail(std::string message) {
    {
      std::lock_guard lock(mutex_);
      failure_ = std::move(message);
    }
    changed_.notify_all();
  }
  // Deflates `input` (all of it, or to the end of the stream with Z_FINISH) into the spool.
  bool deflate_into_spool(std::string_view input, int flush) {
    // The cast is there because next_in is not a pointer to const in zlib's usual build; deflate
    // just reads from it.
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream_.avail_in = static_cast<uInt>(input.size());
    for (;;) {
      stream_.next_out = reinterpret_cast<Bytef*>(buffer_.data());
      stream_.avail_out = static_cast<uInt>(buffer_.size());
      const int r = deflate(&stream_, flush);
      // Other codes pass on purpose. Z_BUF_ERROR merely says that a call had nothing to do, as
      // when the call before used up the input and exactly filled the buffer.
      if (r == Z_STREAM_ERROR) {
        fail("deflate failed");
        return false;
      }
      const size_t made = buffer_.size() - stream_.avail_out;
      if (made)
        if (auto e = out_.append(std::string_view(buffer_.data(), made))) {
          fail(*e);
          return false;
        }
      // Used-up input is not enough: a full output buffer may mean that deflate still holds bytes
      // for it, so another round follows until space is left over. When finishing, only
      // Z_STREAM_END proves that the trailer is out.
      if (flush == Z_FINISH ? r == Z_STREAM_END : stream_.avail_in == 0 && stream_.avail_out != 0) return true;
    }
  }
  // The thread's loop: take one piece under the lock, then do the CRC and the compression outside
  // it, so that the writer can go on queuing. A failure returns at once and leaves the queue as it
  // is. Once ending_ is set and the queue is empty, the loop breaks and the stream is finished.
  void run() {
    for (;;) {
      std::string bytes;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || ending_ || !queue_.empty(); });
        // Tested ahead of the queue, so that abandoning does not wait for up to a backlog of
        // compression.
        if (stopping_) return;
        if (queue_.empty()) break;  // ending, and everything taken
        bytes = std::move(queue_.front());
        queue_.pop_front();
        // The piece leaves the count when it is taken, not when it is done, so a blocked writer
        // can refill the queue while this one is compressed.
        queued_bytes_ -= bytes.size();
      }
      changed_.notify_all();
      // ZIP records the CRC and the size of the uncompressed data, so both are summed here before
      // deflate sees the bytes.
      crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
      size_in_ += bytes.size();
      // In pieces, as avail_in is 32 bits wide.
      for (std::string_view rest = bytes; !rest.empty();) {
        const std::string_view part = rest.substr(0, kZipPiece);
        rest.remove_prefix(part.size());
        if (!deflate_into_spool(part, Z_NO_FLUSH)) return;
      }
    }
    (void)deflate_into_spool({}, Z_FINISH);
  }

  z_stream stream_{};
  // Set when deflateInit2 succeeded, which is when deflateEnd is due.
  bool ok_ = false;
  std::string buffer_ = std::string(kZipPiece, '\0');
  de::media::Spool out_;
  uint64_t size_in_ = 0;
  uLong crc_ = crc32_z(0, nullptr, 0);
  // Guards queue_, queued_bytes_, stopping_, ending_ and failure_. The rest has one owner at a
  // time: pending_ is the writer's, while stream_, buffer_, out_, size_in_ and crc_ are the
  // thread's until it is joined.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string pending_;  // the writer's bytes not handed over yet
  std::deque<std::string> queue_;
  uint64_t queued_bytes_ = 0;
  // stopping_ drops what is queued; ending_ has it all compressed first.
  bool stopping_ = false, ending_ = false;
  Failure failure_;
  std::thread thread_;
};

// A finished deflater's part as the archive's entry `name`.
Failure docx_copy_deflated(zipFile zip, const de::CappedExportFile& file, const char* name, EntryDeflater& part,
                           const de::ExportDeadline& deadline) {
  // Safe to repeat for the same part, which the relationships rely on: they are copied into two
  // entries, and the second time finish returns at once and the spool is read again from the
  // start.
  if (auto e = part.finish()) return e;
  if (auto e = de::check_export_deadline(deadline)) return e;
  zip_fileinfo info = kEntryInfo;
  // In a raw entry minizip does not run Deflate itself and so cannot tell text from binary; the
  // flag has to be handed to it.
  if (part.text()) info.internal_fa = Z_TEXT;
  // The 1 after the level asks for a raw entry: the bytes are stored as given, while method and
  // level still describe them in the header.
  const int r = zipOpenNewFileInZip4_64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr,
                                        Z_DEFLATED, 6, 1, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                        0, 0, 0);
  if (r != ZIP_OK) return zip_error_text(r, file);
  const de::media::Spool& spool = part.deflated();
  std::string window;
  for (uint64_t at = 0; at < spool.size(); at += kZipPiece) {
    window.clear();
    if (auto e = spool.read(at, std::min<uint64_t>(kZipPiece, spool.size() - at), window)) return e;
    if (auto e = docx_write_pieces(zip, file, window, deadline)) return e;
  }
  // Minizip has seen compressed bytes alone, so the original size and CRC must be supplied for the
  // headers.
  if (const int c = zipCloseFileInZipRaw64(zip, part.size_in(), part.crc()); c != ZIP_OK)
    return zip_error_text(c, file);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> write_docx_pieces(int fd, const NextWordPiece& next,
                                             const std::set<std::string>& defined_labels,
                                             const std::string& document_name, const de::ExportRequest& request,
                                             const std::optional<std::string>& document_path,
                                             const de::ExportDeadline& deadline, de::ExportNotes& notes,
                                             const std::set<std::string>* known_targets) {
  // The position starts at 0 without a seek, so the descriptor must be at the start of the file.
  de::CappedExportFile file{fd, &deadline, 0, {}};
  DocxZip archive(file);
  if (!archive.zip) return zip_error_text(ZIP_ERRNO, file);

  WordPiece piece;
  // w.media is a reference to piece.media, so the piece is declared first and the same object is
  // refilled on each round. Clearing it at the end of a round replaces its contents, and the
  // reference stays good.
  WordWriter w{.request = request, .deadline = deadline, .media = piece.media, .notes = notes};
  w.document_path = document_path;
  w.forward_anchors = true;
  w.known_targets = known_targets;
  m::ExportDocument all;  // the lists and footnote definitions of every piece
  // An archive takes one entry at a time, and pictures are written to it while the body is still
  // growing. The body is therefore compressed into a spool and copied in after the last piece.
  EntryDeflater body;
  if (auto e = body.push(std::string(kXmlDeclaration) + "<w:document" + kWordNamespaces + "><w:body>")) return e;
  uint64_t images = 0;
  for (;;) {
    // An error carries its message out, and a false value ends the document.
    auto more = next(piece);
    if (!more) return more.message();
    if (!*more) break;
    // Taken before this piece's lists are appended, so it counts the lists of the earlier pieces
    // alone. Footnote blocks are shifted too, since they are written later against the joined
    // list.
    const uint64_t list_offset = all.lists.size();
    if (list_offset) {
      shift_lists(piece.document.blocks, list_offset);
      for (auto& [label, blocks] : piece.document.footnotes) shift_lists(blocks, list_offset);
    }
    all.lists.insert(all.lists.end(), piece.document.lists.begin(), piece.document.lists.end());
    collect_document_anchors(w, piece.document, &defined_labels);
    // Must agree with the entry names below: after pieces with five pictures, picture 2 of this
    // piece is image7.png. It is raised for the next piece only when this one is finished.
    w.image_offset = images;
    if (auto e = write_block(w, piece.document.blocks)) return e;
    if (auto e = body.push(std::move(w.xml))) return e;
    // Emptying the buffer after each piece also makes the part budget count afresh, so it bounds
    // one piece and not the whole body.
    w.xml.clear();
    for (size_t k = 0; k < piece.media.image_ranges.size(); ++k) {
      if (auto e = de::check_export_deadline(deadline)) return e;
      if (auto e = docx_open_entry(archive.zip, file, "word/media/image" + std::to_string(images + k) + ".png", true))
        return e;
      if (auto e = docx_copy_staged_png(archive.zip, file, piece.media, k, deadline)) return e;
      if (auto e = docx_close_entry(archive.zip, file)) return e;
    }
    images += piece.media.image_ranges.size();
    // The first definition of a label holds, as within one parse.
    for (auto& [label, blocks] : piece.document.footnotes) {
      if (all.footnotes.contains(label)) continue;
      pictures_as_text(blocks, piece.media);
      all.footnotes.emplace(label, std::move(blocks));
    }
    piece.document = {};
    piece.media = {};
  }
  // Has to wait for the last piece, as a later one could still refer to a label defined early on.
  if (auto e = write_unreferenced_footnotes(w, all)) return e;
  if (auto e = body.push(std::move(w.xml))) return e;
  w.xml.clear();
  if (auto e = body.push(kDocumentEnd)) return e;
  // The footnotes, relationships and numbering deflate side by side with the body's last bytes.
  const bool footnotes = !w.footnote_numbers.empty();
  // Each starts its thread here. Without footnotes the first stays idle, and its destructor stops
  // it.
  EntryDeflater footnote_part, relationships, numbering;
  if (footnotes) {
    w.in_footnotes = true;
    if (auto e = docx_build_footnotes(w, all)) return e;
    if (auto e = footnote_part.push(std::move(w.xml))) return e;
    w.xml.clear();
  }
  // After the footnotes, because their text can add links of its own to w.links.
  if (auto e = relationships.push(docx_relationships(w, footnotes, images))) return e;
  if (auto e = write_numbering_pieces(all, deadline, [&](std::string_view piece) {
        return numbering.push(std::string(piece));
      }))
    return e;
  if (auto e = docx_copy_deflated(archive.zip, file, "word/document.xml", body, deadline)) return e;
  if (footnotes)
    if (auto e = docx_copy_deflated(archive.zip, file, "word/footnotes.xml", footnote_part, deadline)) return e;
  if (auto e = docx_copy_deflated(archive.zip, file, "word/_rels/document.xml.rels", relationships, deadline))
    return e;
  // Relationship ids are looked up in the part's own .rels file, so the footnotes need one as
  // well. It has the same content as the body's, which keeps a link's id valid in either part.
  if (footnotes)
    if (auto e = docx_copy_deflated(archive.zip, file, "word/_rels/footnotes.xml.rels", relationships, deadline))
      return e;
  if (auto e = write_zip_entry(archive.zip, file, "word/styles.xml", write_styles(), deadline)) return e;
  if (auto e = docx_copy_deflated(archive.zip, file, "word/numbering.xml", numbering, deadline)) return e;
  if (auto e = write_zip_entry(archive.zip, file, "[Content_Types].xml", docx_content_types(footnotes), deadline))
    return e;
  if (auto e = write_zip_entry(archive.zip, file, "_rels/.rels", docx_package_relationships(), deadline)) return e;
  if (auto e = write_zip_entry(archive.zip, file, "docProps/core.xml", docx_core_properties(document_name), deadline))
    return e;
  return archive.finish(file, deadline);
}

// The variant for a document held whole: parts are compressed on the calling thread, and each must
// fit in w.xml under the part budget. Pictures can come last because the picture numbers are known
// beforehand, with image_offset left at 0.
std::optional<std::string> write_docx(int fd, const m::ExportDocument& document, const de::media::ExportMedia& media,
                                      const std::string& document_name, const de::ExportRequest& request,
                                      const std::optional<std::string>& document_path,
                                      const de::ExportDeadline& deadline, de::ExportNotes& notes) {
  de::CappedExportFile file{fd, &deadline, 0, {}};
  DocxZip archive(file);
  if (!archive.zip) return zip_error_text(ZIP_ERRNO, file);

  WordWriter w{.request = request, .deadline = deadline, .media = media, .notes = notes};
  w.document_path = document_path;
  collect_document_anchors(w, document);
  if (auto e = de::check_export_deadline(deadline)) return e;

  if (auto e = docx_build_document(w, document)) return e;
  if (auto e = write_zip_entry(archive.zip, file, "word/document.xml", w.xml, deadline)) return e;
  // The footnotes reuse the buffer, so it has to be empty: leftover body text would end up in
  // their part and count against its budget.
  w.xml.clear();
  // This one flag decides the part, its relationship, its content type and its .rels file. They
  // have to go together, or the package would name a part that is not there.
  const bool footnotes = !w.footnote_numbers.empty();
  if (footnotes) {
    w.in_footnotes = true;
    if (auto e = docx_build_footnotes(w, document)) return e;
    if (auto e = write_zip_entry(archive.zip, file, "word/footnotes.xml", w.xml, deadline)) return e;
    w.xml.clear();
  }
  const std::string rels = docx_relationships(w, footnotes, media.image_ranges.size());
  if (auto e = write_zip_entry(archive.zip, file, "word/_rels/document.xml.rels", rels, deadline)) return e;
  if (footnotes)
    if (auto e = write_zip_entry(archive.zip, file, "word/_rels/footnotes.xml.rels", rels, deadline)) return e;

  if (auto e = write_zip_entry(archive.zip, file, "word/styles.xml", write_styles(), deadline)) return e;
  std::string numbering;
  if (auto e = write_numbering(document, deadline, numbering)) return e;
  if (auto e = write_zip_entry(archive.zip, file, "word/numbering.xml", numbering, deadline)) return e;
  if (auto e = write_zip_entry(archive.zip, file, "[Content_Types].xml", docx_content_types(footnotes), deadline))
    return e;
  if (auto e = write_zip_entry(archive.zip, file, "_rels/.rels", docx_package_relationships(), deadline)) return e;
  if (auto e = write_zip_entry(archive.zip, file, "docProps/core.xml", docx_core_properties(document_name), deadline))
    return e;

  // The entry numbers follow image_ranges, as the relationships written above do, so index k here
  // is the target of the id image k.
  for (size_t k = 0; k < media.image_ranges.size(); ++k) {
    if (auto e = de::check_export_deadline(deadline)) return e;
    if (auto e = docx_open_entry(archive.zip, file, "word/media/image" + std::to_string(k) + ".png", true)) return e;
    if (auto e = docx_copy_staged_png(archive.zip, file, media, k, deadline)) return e;
    if (auto e = docx_close_entry(archive.zip, file)) return e;
  }
  // Closing explicitly lets a failure to write the central directory reach the caller, which the
  // destructor would swallow.
  return archive.finish(file, deadline);
}

}  // namespace kova::word
