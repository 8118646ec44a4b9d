# Project helpers: warnings for our own targets, include folders, embedded resources, tests.

# fexo_target_defaults(<target> [HEADERS <folder>])
# Warnings as errors, and the target's own include folder: headers are included by their path
# from the project root ("engine/PictureIO.h"), yet a target sees only its own folder and the
# folders of what it links. Each target gets a folder in the build tree holding one link named
# like its source folder (default: the folder of the calling CMakeLists.txt); a library exposes
# it to what links it, an executable keeps it to itself.
function(fexo_target_defaults target)
  cmake_parse_arguments(ARG "" "HEADERS" "" ${ARGN})
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(ARG_HEADERS)
    set(folder ${ARG_HEADERS})
  else()
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# fexo_embed_files(<target> FUNCTION <name> BASE <dir> FILES <file>...)
# Embeds each file's bytes into <target> and defines there the look-up
#   std::optional<std::span<const unsigned char>> fexo::<name>(std::string_view key);
# which the target's own header declares. Each file is found by its path relative to BASE; an
# entry "key=path" embeds path under key (for generated files in the build folder). Files are
# rebuilt into the object whenever they change. Each target has a look-up of its own, so a
# library carries only the files it needs.
function(fexo_embed_files target)
  cmake_parse_arguments(ARG "" "BASE;FUNCTION" "FILES" ${ARGN})
  if(NOT ARG_FUNCTION)
    message(FATAL_ERROR "fexo_embed_files(${target}): FUNCTION names the look-up")
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_embedded.cpp)
  set(asm "")
  set(decls "")
  set(table "")
  set(deps "")
  set(i 0)
  foreach(entry IN LISTS ARG_FILES)
    if(entry MATCHES "^([^=]+)=(.+)$")
      set(key ${CMAKE_MATCH_1})
      set(file ${CMAKE_MATCH_2})
    else()
      set(file ${entry})
      if(NOT IS_ABSOLUTE ${file})
        set(file ${CMAKE_CURRENT_SOURCE_DIR}/${file})
      endif()
      file(RELATIVE_PATH key ${ARG_BASE} ${file})
    endif()
    set(sym fexo_embedded_${target}_${i})
    string(APPEND asm "    \".section .rodata\\n.balign 16\\n.globl ${sym}\\n${sym}:\\n.incbin \\\"${file}\\\"\\n.globl ${sym}_end\\n${sym}_end:\\n.byte 0\\n.previous\\n\"\n")
    string(APPEND decls "extern \"C\" const unsigned char ${sym}[];\nextern \"C\" const unsigned char ${sym}_end[];\n")
    string(APPEND table "      {\"${key}\", ${sym}, ${sym}_end},\n")
    list(APPEND deps ${file})
    math(EXPR i "${i} + 1")
  endforeach()
  set(content "// Generated: the embedded files of ${target}.
#include <optional>
#include <span>
#include <string_view>

asm(
${asm});

${decls}
namespace fexo {

std::optional<std::span<const unsigned char>> ${ARG_FUNCTION}(std::string_view key);

std::optional<std::span<const unsigned char>> ${ARG_FUNCTION}(std::string_view key) {
  struct Entry {
    std::string_view key;
    const unsigned char* begin;
    const unsigned char* end;
  };
  static const Entry kFiles[] = {
${table}  };
  for (const Entry& entry : kFiles) {
    if (entry.key == key) return std::span<const unsigned char>(entry.begin, entry.end);
  }
  return std::nullopt;
}

}  // namespace fexo
")
  file(GENERATE OUTPUT ${out} CONTENT "${content}")
  target_sources(${target} PRIVATE ${out})
  set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS "${deps}" GENERATED TRUE)
endfunction()

# fexo_add_test(<name> SOURCES <src>... LIBS <lib>...)
# One GoogleTest executable; its cases are discovered when ctest runs. Files the tests replace
# go to a Trash in the build folder, never to the user's, and remembered settings to a settings
# folder there.
function(fexo_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  fexo_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    FEXO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    FEXO_BINARY_DIR="${PROJECT_BINARY_DIR}"
    FEXO_CORPUS_DIR="${PROJECT_SOURCE_DIR}/../shared/corpus")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT
      "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0;XDG_DATA_HOME=${PROJECT_BINARY_DIR}/test-data;XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/test-config"
      TIMEOUT 300)
endfunction()
