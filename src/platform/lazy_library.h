// Libraries opened on their first call instead of at every start: a library the
// executable names is mapped and relocated, with everything it depends on, before
// main() runs; the SVG and GIF decoders, the PDF and Word writers and the databases are not needed
// until much later. Their functions are defined by Kova (lazy_*.cpp) and forward to
// the library, looked up once.
#pragma once

#include <string>

namespace kova::platform {

// The address of `symbol` in `library` (a file name such as "libcairo.so.2"), which is
// opened on first use and stays open. These libraries are part of Kova's installation:
// without one the process cannot go on, so it ends with a line on standard error naming
// the library and what the loader said.
void* lazy_symbol(const char* library, const char* symbol);

// The file of one of Kova's own modules (shared libraries that keep a large library off the
// start, such as "libkova_exr.so"): beside the running program when it is there, else in the
// folder the build puts them in.
std::string module_path(const char* file);

template <typename F>
F lazy_function(const char* library, const char* symbol) {
  return reinterpret_cast<F>(lazy_symbol(library, symbol));
}

}  // namespace kova::platform

// Defines the C function `name` (declared by the library's header) as a call through its
// looked-up address: KOVA_LAZY_FUNCTION(lib, cairo_t*, cairo_create, (cairo_surface_t* s), (s))
#define KOVA_LAZY_FUNCTION(library, ret, name, params, args)                                  \
  extern "C" ret name params {                                                               \
    static const auto fn = ::kova::platform::lazy_function<decltype(&name)>(library, #name); \
    return fn args;                                                                          \
  }
