// libcurl's functions as Kova calls them, loaded on the first call: libcurl
// and the two dozen libraries it depends on are then not mapped and relocated
// at every start, only by a process that reaches the network. Without the
// library every call fails the way libcurl reports a failed start.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>

namespace {

// Addresses of the libcurl functions, filled once by curl(). A null member means the library or
// that one function was not found, and each wrapper below tests its own member, so one absent
// function does not disable the others. The setopt and getinfo members must stay variadic like the
// real functions, because a variadic call may pass arguments differently.
struct Curl {
  CURLcode (*global_init)(long) = nullptr;
  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_perform)(CURL*) = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  void (*easy_cleanup)(CURL*) = nullptr;
  const char* (*easy_strerror)(CURLcode) = nullptr;
  CURLM* (*multi_init)() = nullptr;
  CURLMcode (*multi_setopt)(CURLM*, CURLMoption, ...) = nullptr;
  CURLMcode (*multi_add_handle)(CURLM*, CURL*) = nullptr;
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*) = nullptr;
  CURLMcode (*multi_perform)(CURLM*, int*) = nullptr;
  CURLMcode (*multi_poll)(CURLM*, curl_waitfd[], unsigned int, int, int*) = nullptr;
  CURLMsg* (*multi_info_read)(CURLM*, int*) = nullptr;
  CURLMcode (*multi_cleanup)(CURLM*) = nullptr;
  CURLMcode (*multi_wakeup)(CURLM*) = nullptr;
  curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
  void (*slist_free_all)(curl_slist*) = nullptr;
};

// Takes the pointer type from the member it fills, so the signature is written only in Curl.
// Nothing checks that the name belongs to that member. A name dlsym cannot find leaves the member
// null.
template <typename F>
void bind(void* lib, const char* name, F& f) {
  f = reinterpret_cast<F>(dlsym(lib, name));
}

// The static is initialized once, and threads that arrive meanwhile wait for it. A failed load is
// remembered too: later calls see the same empty table and do not try again. The library is not
// closed, since the table points into it.
const Curl& curl() {
  static const Curl loaded = [] {
    Curl c;
    // Looking names up through this handle finds libcurl's functions rather than the wrappers of
    // the same names below. RTLD_NOW makes an unresolvable dependency fail here, not in the middle
    // of a transfer.
    void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return c;
    bind(lib, "curl_global_init", c.global_init);
    bind(lib, "curl_easy_init", c.easy_init);
    bind(lib, "curl_easy_setopt", c.easy_setopt);
    bind(lib, "curl_easy_perform", c.easy_perform);
    bind(lib, "curl_easy_getinfo", c.easy_getinfo);
    bind(lib, "curl_easy_cleanup", c.easy_cleanup);
    bind(lib, "curl_easy_strerror", c.easy_strerror);
    bind(lib, "curl_multi_init", c.multi_init);
    bind(lib, "curl_multi_setopt", c.multi_setopt);
    bind(lib, "curl_multi_add_handle", c.multi_add_handle);
    bind(lib, "curl_multi_remove_handle", c.multi_remove_handle);
    bind(lib, "curl_multi_perform", c.multi_perform);
    bind(lib, "curl_multi_poll", c.multi_poll);
    bind(lib, "curl_multi_info_read", c.multi_info_read);
    bind(lib, "curl_multi_cleanup", c.multi_cleanup);
    bind(lib, "curl_multi_wakeup", c.multi_wakeup);
    bind(lib, "curl_slist_append", c.slist_append);
    bind(lib, "curl_slist_free_all", c.slist_free_all);
    return c;
  }();
  return loaded;
}

// The one argument after the option: a long, a curl_off_t, an object or a
// function pointer, all passed the same way (in one integer register or stack
// slot) on the 64-bit targets Kova is built for.
using OptionValue = void*;
// Stops a 32-bit build, where an 8-byte curl_off_t would not fit a 4-byte pointer.
static_assert(sizeof(long) == sizeof(OptionValue) && sizeof(curl_off_t) == sizeof(OptionValue));

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  const Curl& c = curl();
  return c.global_init ? c.global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
  const Curl& c = curl();
  return c.easy_init ? c.easy_init() : nullptr;
}

// Reads the argument as a pointer-sized value and passes the same bits on: a timeout of 30L
// arrives as a pointer holding 30, and libcurl reads it back as the long 30. Callers must pass a
// long, not an int, whose upper half would be undefined.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  va_list args;
  va_start(args, option);
  OptionValue value = va_arg(args, OptionValue);
  va_end(args);
  const Curl& c = curl();
  return c.easy_setopt ? c.easy_setopt(handle, option, value) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_perform(CURL* handle) {
  const Curl& c = curl();
  return c.easy_perform ? c.easy_perform(handle) : CURLE_FAILED_INIT;
}

// The extra argument is the address libcurl writes its answer to. On the fallback nothing is
// written, so the caller's variable is valid only after CURLE_OK.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  va_list args;
  va_start(args, info);
  OptionValue out = va_arg(args, OptionValue);
  va_end(args);
  const Curl& c = curl();
  return c.easy_getinfo ? c.easy_getinfo(handle, info, out) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* handle) {
  const Curl& c = curl();
  if (c.easy_cleanup) c.easy_cleanup(handle);
}

// The fallback text is returned for every code, CURLE_OK included. It is a literal, so like
// libcurl's own strings it must not be freed.
const char* curl_easy_strerror(CURLcode code) {
  const Curl& c = curl();
  return c.easy_strerror ? c.easy_strerror(code) : "libcurl could not be loaded";
}

CURLM* curl_multi_init() {
  const Curl& c = curl();
  return c.multi_init ? c.multi_init() : nullptr;
}

CURLMcode curl_multi_setopt(CURLM* multi, CURLMoption option, ...) {
  va_list args;
  va_start(args, option);
  OptionValue value = va_arg(args, OptionValue);
  va_end(args);
  const Curl& c = curl();
  return c.multi_setopt ? c.multi_setopt(multi, option, value) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
  const Curl& c = curl();
  return c.multi_add_handle ? c.multi_add_handle(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
  const Curl& c = curl();
  return c.multi_remove_handle ? c.multi_remove_handle(multi, handle) : CURLM_INTERNAL_ERROR;
}

// The fallback leaves running unset, so a transfer loop has to check the returned code before it
// trusts the count.
CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  const Curl& c = curl();
  return c.multi_perform ? c.multi_perform(multi, running) : CURLM_INTERNAL_ERROR;
}

// Without the library this returns at once instead of waiting up to timeout_ms; a loop that
// ignored the error would spin.
CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int count, int timeout_ms, int* ready) {
  const Curl& c = curl();
  return c.multi_poll ? c.multi_poll(multi, extra, count, timeout_ms, ready) : CURLM_INTERNAL_ERROR;
}

// Null is also what libcurl returns when no message is waiting, so a draining loop simply ends;
// left is then not written.
CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
  const Curl& c = curl();
  return c.multi_info_read ? c.multi_info_read(multi, left) : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
  const Curl& c = curl();
  return c.multi_cleanup ? c.multi_cleanup(multi) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_wakeup(CURLM* multi) {
  const Curl& c = curl();
  return c.multi_wakeup ? c.multi_wakeup(multi) : CURLM_INTERNAL_ERROR;
}

// Null means nothing was appended, and the list passed in still belongs to the caller. Assigning
// the result straight over the only pointer to it would lose the earlier entries.
curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  const Curl& c = curl();
  return c.slist_append ? c.slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  const Curl& c = curl();
  if (c.slist_free_all) c.slist_free_all(list);
}

}  // extern "C"
