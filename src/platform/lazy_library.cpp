#include "platform/lazy_library.h"

#include <dlfcn.h>
#include <unistd.h>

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

std::string module_path(const char* file) {
  // Never destroyed, like the tables below: worker threads load modules until the process ends.
  static const std::string& own_folder = *new std::string([] {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    std::string path = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    return path.substr(0, path.rfind('/') + 1);
  }());
  std::string beside = own_folder + file;
  if (!own_folder.empty() && access(beside.c_str(), R_OK) == 0) return beside;
  return std::string(KOVA_MODULE_DIR "/") + file;
}

void* lazy_symbol(const char* library, const char* symbol) {
  // Never destroyed: a thread still running at exit may call through here.
  static std::mutex& mutex = *new std::mutex;
  static std::map<std::string, void*>& handles = *new std::map<std::string, void*>;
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
