/*
 * Checks that lazy_symbol finds functions at run time and ends the process when it cannot, and
 * that the built program does not name those libraries as load-time dependencies. For the latter,
 * needed_libraries walks the ELF section headers to the dynamic section and looks its entries up
 * in the linked string table.
 */
#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/lazy_library.h"
#include "subprocess.h"

namespace kova::platform {
namespace {

TEST(LazyLibrary, FindsAFunctionOnce) {
  void* first = lazy_symbol("libgif.so.7", "DGifOpen");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(lazy_symbol("libgif.so.7", "DGifOpen"), first);
}

TEST(LazyLibraryDeathTest, AMissingLibraryOrSymbolEndsTheProcessNamingIt) {
  // This style runs the test binary afresh for the dying statement instead of only forking, which
  // matters once threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(lazy_symbol("libkova-absent.so.9", "f"), "libkova-absent.so.9");
  EXPECT_DEATH(lazy_symbol("libgif.so.7", "DGifNoSuchCall"), "DGifNoSuchCall");
}

// The libraries an ELF file names in its dynamic section (DT_NEEDED), read from its
// headers alone.
std::vector<std::string> needed_libraries(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  auto read_at = [&](uint64_t at, void* out, size_t n) {
    in.seekg(static_cast<std::streamoff>(at));
    in.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
    return static_cast<bool>(in);
  };
  std::vector<std::string> out;
  Elf64_Ehdr eh;
  if (!read_at(0, &eh, sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
      eh.e_ident[EI_CLASS] != ELFCLASS64)
    return out;
  auto section = [&](size_t i) {
    // Zeroed first, so a failed read yields a section of type 0, which the caller skips.
    Elf64_Shdr sh{};
    read_at(eh.e_shoff + i * eh.e_shentsize, &sh, sizeof sh);
    return sh;
  };
  for (size_t i = 0; i < eh.e_shnum; ++i) {
    const Elf64_Shdr dyn = section(i);
    if (dyn.sh_type != SHT_DYNAMIC) continue;
    // The sh_link of a dynamic section is the index of its string table. DT_NEEDED values are
    // offsets into that table.
    std::string strings(section(dyn.sh_link).sh_size, '\0');
    if (!read_at(section(dyn.sh_link).sh_offset, strings.data(), strings.size())) return out;
    std::vector<Elf64_Dyn> entries(dyn.sh_size / sizeof(Elf64_Dyn));
    if (!read_at(dyn.sh_offset, entries.data(), entries.size() * sizeof(Elf64_Dyn))) return out;
    for (const Elf64_Dyn& d : entries) {
      if (d.d_tag == DT_NEEDED && d.d_un.d_val < strings.size()) out.emplace_back(strings.c_str() + d.d_un.d_val);
    }
  }
  return out;
}

TEST(LazyLibrary, TheProgramLoadsTheLazyLibrariesOnlyWhenCalled) {
  const std::vector<std::string> needed = needed_libraries(test::kova_binary());
  // A failed parse also returns an empty list, and the loops below would then pass without
  // checking anything.
  ASSERT_FALSE(needed.empty());
  // Linked again by mistake, each would be loaded with its dependencies at every start.
  for (const char* lazy :
       {"libcairo", "librsvg", "libpango", "libgif", "libsqlite3", "libcurl", "libminizip", "libQt6Pdf", "libOpenEXR", "libImath"}) {
    // With position 0, rfind only matches a prefix, so "libcairo" also catches "libcairo.so.2".
    for (const std::string& name : needed) EXPECT_NE(name.rfind(lazy, 0), 0u) << name;
  }
}

}  // namespace
}  // namespace kova::platform
