#include "platform/lazy_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace kova::platform {

namespace {

[[noreturn]] void cannot_load(const char* library, const char* symbol) {
  const char* error = dlerror();
  std::fprintf(stderr, "Kova cannot load %s (%s): %s\n", library, symbol, error ? error : "not found");
  std::fflush(stderr);
  std::abort();
}

}  // namespace

void* lazy_symbol(const char* library, const char* symbol) {
  static std::mutex mutex;
  static std::map<std::string, void*> handles;
  void* handle = nullptr;
  {
    std::lock_guard lock(mutex);
    void*& slot = handles[library];
    // Local: the library's names stay out of the lookups of everything loaded later.
    if (!slot) slot = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    handle = slot;
  }
  if (!handle) cannot_load(library, symbol);
  dlerror();
  void* address = dlsym(handle, symbol);
  if (!address) cannot_load(library, symbol);
  return address;
}

}  // namespace kova::platform
