# Third-party dependencies, all from Debian packages (scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Svg DBus PrintSupport Pdf)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)

pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
# Frameless windows follow the X11 compositor selection.
pkg_check_modules(XCB_XFIXES REQUIRED IMPORTED_TARGET xcb xcb-xfixes)
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
# The PDF writer of exports (font subsetting, links, outline).
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo cairo-pdf cairo-ft cairo-png)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(RE2 IMPORTED_TARGET re2)

if(KOVA_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(KOVA_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Image decoding and remote images.
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(GIF REQUIRED IMPORTED_TARGET libgif)
pkg_check_modules(OPENEXR REQUIRED IMPORTED_TARGET OpenEXR)
# The per-thread font map librsvg draws text through, given the SVG font configuration.
pkg_check_modules(PANGO REQUIRED IMPORTED_TARGET pangocairo pangoft2)

# Libraries opened on their first call (src/platform/lazy_*.cpp) rather than linked: their
# headers only. Linking one would load it, and all it depends on, at every start.
foreach(dep CAIRO RSVG PANGO GIF MINIZIP)
  string(TOLOWER ${dep} name)
  add_library(kova_lazy_${name} INTERFACE)
  target_include_directories(kova_lazy_${name} SYSTEM INTERFACE ${${dep}_INCLUDE_DIRS})
  target_compile_options(kova_lazy_${name} INTERFACE ${${dep}_CFLAGS_OTHER})
endforeach()
