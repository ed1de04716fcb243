# quil_embed_resources(<target> NAMESPACE <ns> FILES <files...>)
# Builds a static library <target> that holds each file's bytes, reachable through
#   std::string_view <ns>::Find(std::string_view name)   (name = the file's base name)
# and <ns>::All(). The bytes are exactly the file's bytes.
function(quil_embed_resources target)
  cmake_parse_arguments(R "" "NAMESPACE" "FILES" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_gen)
  set(out_cpp ${out_dir}/${target}.cpp)
  set(out_h ${out_dir}/${R_NAMESPACE}.h)
  add_custom_command(
    OUTPUT ${out_cpp} ${out_h}
    COMMAND ${CMAKE_COMMAND} -DOUT_CPP=${out_cpp} -DOUT_H=${out_h} -DNS=${R_NAMESPACE}
            "-DFILES=${R_FILES}" -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake
    VERBATIM
    DEPENDS ${R_FILES} ${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake
    COMMENT "Embedding ${target}")
  add_library(${target} STATIC ${out_cpp} ${out_h})
  target_include_directories(${target} PUBLIC ${out_dir})
endfunction()
