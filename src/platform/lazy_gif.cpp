// giflib, opened when the first GIF is decoded.
#include <gif_lib.h>

#include "platform/lazy_library.h"

namespace {
constexpr const char* kGif = "libgif.so.7";
}  // namespace

// A null GifFileType with a code in Error reports a stream giflib could not open. A missing
// library is different: lazy_symbol aborts the process, so a caller's error path does not see it.
// giflib calls readFunc directly, and userPtr reaches it through the GifFileType.
KOVA_LAZY_FUNCTION(kGif, GifFileType*, DGifOpen, (void* userPtr, InputFunc readFunc, int* Error),
                   (userPtr, readFunc, Error))
KOVA_LAZY_FUNCTION(kGif, int, DGifCloseFile, (GifFileType * GifFile, int* ErrorCode), (GifFile, ErrorCode))
KOVA_LAZY_FUNCTION(kGif, int, DGifGetRecordType, (GifFileType * GifFile, GifRecordType* GifType), (GifFile, GifType))
KOVA_LAZY_FUNCTION(kGif, int, DGifGetImageDesc, (GifFileType * GifFile), (GifFile))
KOVA_LAZY_FUNCTION(kGif, int, DGifGetLine, (GifFileType * GifFile, GifPixelType* GifLine, int GifLineLen),
                   (GifFile, GifLine, GifLineLen))
KOVA_LAZY_FUNCTION(kGif, int, DGifGetExtension, (GifFileType * GifFile, int* GifExtCode, GifByteType** GifExtension),
                   (GifFile, GifExtCode, GifExtension))
KOVA_LAZY_FUNCTION(kGif, int, DGifGetExtensionNext, (GifFileType * GifFile, GifByteType** GifExtension),
                   (GifFile, GifExtension))
KOVA_LAZY_FUNCTION(kGif, int, DGifExtensionToGCB,
                   (const size_t GifExtensionLength, const GifByteType* GifExtension, GraphicsControlBlock* GCB),
                   (GifExtensionLength, GifExtension, GCB))
