# cmake -DNAMES=a,b -DDIR=<folder> -DOUT=<file.cpp> -P embed_catalogues.cmake
# Writes one byte array per catalogue, named k<name>_json, plus its size.
set(body "// Generated from resources/translations; do not edit.\n#include <cstddef>\n\nnamespace kova::i18n::data {\n")
string(REPLACE "," ";" NAMES "${NAMES}")
foreach(name IN LISTS NAMES)
  file(READ "${DIR}/${name}.json" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Break the initialiser into lines of 32 bytes so compilers and editors stay happy.
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
  string(APPEND body "extern const unsigned char k_${name}_json[] = {\n${bytes}0x00};\n")
  string(APPEND body "extern const std::size_t k_${name}_json_size = ${size};\n")
endforeach()
string(APPEND body "}  // namespace kova::i18n::data\n")
file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
