// minizip, opened when the first Word document is written.
#include <zip.h>

#include "platform/lazy_library.h"

namespace {
// Opened by whichever forwarder below runs first, in practice zipOpen2_64, since the others need
// the zipFile it returns. If the library is missing the process ends there, before an archive is
// begun.
constexpr const char* kMinizip = "libminizip.so.1";
}  // namespace

// An archive is written in order: zipOpen2_64, then for each entry zipOpenNewFileInZip4_64,
// zipWriteInFileInZip and a close, and zipClose last, which writes the central directory. Entries
// opened with raw set are closed by zipCloseFileInZipRaw64, because minizip then receives already
// compressed bytes and needs the original size and CRC from the caller. In the long forwarder,
// method to strategy are six ints in a row; swapping two would still compile.
KOVA_LAZY_FUNCTION(kMinizip, zipFile, zipOpen2_64,
                   (const void* pathname, int append, zipcharpc* globalcomment, zlib_filefunc64_def* pzlib_filefunc_def),
                   (pathname, append, globalcomment, pzlib_filefunc_def))
KOVA_LAZY_FUNCTION(kMinizip, int, zipOpenNewFileInZip4_64,
                   (zipFile file, const char* filename, const zip_fileinfo* zipfi, const void* extrafield_local,
                    uInt size_extrafield_local, const void* extrafield_global, uInt size_extrafield_global,
                    const char* comment, int method, int level, int raw, int windowBits, int memLevel, int strategy,
                    const char* password, uLong crcForCrypting, uLong versionMadeBy, uLong flagBase, int zip64),
                   (file, filename, zipfi, extrafield_local, size_extrafield_local, extrafield_global,
                    size_extrafield_global, comment, method, level, raw, windowBits, memLevel, strategy, password,
                    crcForCrypting, versionMadeBy, flagBase, zip64))
KOVA_LAZY_FUNCTION(kMinizip, int, zipWriteInFileInZip, (zipFile file, const void* buf, unsigned len), (file, buf, len))
KOVA_LAZY_FUNCTION(kMinizip, int, zipCloseFileInZip, (zipFile file), (file))
KOVA_LAZY_FUNCTION(kMinizip, int, zipCloseFileInZipRaw64, (zipFile file, ZPOS64_T uncompressed_size, uLong crc32),
                   (file, uncompressed_size, crc32))
KOVA_LAZY_FUNCTION(kMinizip, int, zipClose, (zipFile file, const char* global_comment), (file, global_comment))
