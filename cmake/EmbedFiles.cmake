# Script mode: writes OUT_CPP and OUT_H holding the bytes of FILES as arrays in namespace NS.
set(body "")
set(table "")
set(i 0)
foreach(f IN LISTS FILES)
  file(READ "${f}" hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR size "${hex_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  get_filename_component(name "${f}" NAME)
  string(APPEND body "static const unsigned char kData${i}[] = {${bytes}0x00};\n")
  string(APPEND table "    {\"${name}\", std::string_view(reinterpret_cast<const char*>(kData${i}), ${size})},\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE "${OUT_H}.tmp" "#pragma once
// Generated: files embedded at build time.
#include <string_view>
#include <utility>
#include <vector>
namespace ${NS} {
// The bytes of the embedded file with this base name; empty when there is none.
std::string_view Find(std::string_view name);
// Every embedded file as (base name, bytes).
const std::vector<std::pair<std::string_view, std::string_view>>& All();
}
")
file(WRITE "${OUT_CPP}.tmp" "// Generated: files embedded at build time.
#include \"${NS}.h\"
namespace ${NS} {
namespace {
${body}}
const std::vector<std::pair<std::string_view, std::string_view>>& All() {
  static const std::vector<std::pair<std::string_view, std::string_view>> files = {
${table}  };
  return files;
}
std::string_view Find(std::string_view name) {
  for (const auto& [n, bytes] : All())
    if (n == name) return bytes;
  return {};
}
}
")
file(COPY_FILE "${OUT_H}.tmp" "${OUT_H}" ONLY_IF_DIFFERENT)
file(COPY_FILE "${OUT_CPP}.tmp" "${OUT_CPP}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT_H}.tmp" "${OUT_CPP}.tmp")
