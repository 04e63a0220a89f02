// The OpenEXR decoder lives in a module of its own, opened when the first EXR image is
// decoded: linked into the program, OpenEXR and its libraries would be loaded and relocated
// at every start. The boundary is one C function, so no C++ type of OpenEXR crosses it.
//
//   auto decode = platform::lazy_function<ExrDecode*>(platform::module_path(kExrModule).c_str(), kExrDecodeSymbol);
//   decode(bytes, size, max_side, width, height, [](void* c, int32_t y, const float* rgba) {...}, &context);
#pragma once

#include <cstdint>

namespace kova::images {

inline constexpr const char* kExrModule = "libkova_exr.so";
inline constexpr const char* kExrDecodeSymbol = "kova_exr_decode";

// Receives row `y` (0 = top) of the data window: width x {r, g, b, a}, colour premultiplied
// by alpha as EXR stores it.
using ExrRow = void (*)(void* context, int32_t y, const float* rgba);

// Decodes the first part of the EXR in `bytes` and hands every row to `row`. Images or tiles
// with a side over `max_side` are refused by the header check. 1 when the data window is
// `width` x `height` and every row was read; 0 for damaged or truncated data, a mismatched
// window or a buffer that cannot be allocated.
extern "C" using ExrDecode = int(const char* bytes, uint64_t size, int32_t max_side, int64_t width, int64_t height,
                                 ExrRow row, void* context);

}  // namespace kova::images
