# Project helpers: warnings for our own targets, embedded resources, tests.

function(fexo_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# fexo_embed_files(<target> BASE <dir> FILES <file>...)
# Embeds each file's bytes into <target>; each is found at run time by its path relative to BASE
# through fexo::FindEmbeddedFile(). An entry "key=path" embeds path under key (for generated
# files in the build folder). Files are rebuilt into the object whenever they change.
function(fexo_embed_files target)
  cmake_parse_arguments(ARG "" "BASE" "FILES" ${ARGN})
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
    string(APPEND table "    {\"${key}\", ${sym}, ${sym}_end},\n")
    list(APPEND deps ${file})
    math(EXPR i "${i} + 1")
  endforeach()
  set(content "// Generated: the embedded files of ${target}.\n#include \"resources/EmbeddedFiles.h\"\n\nasm(\n${asm});\n\n${decls}\nnamespace fexo {\nconst EmbeddedFile kEmbeddedFiles[] = {\n${table}};\nconst std::size_t kEmbeddedFileCount = sizeof(kEmbeddedFiles) / sizeof(kEmbeddedFiles[0]);\n}  // namespace fexo\n")
  file(GENERATE OUTPUT ${out} CONTENT "${content}")
  target_sources(${target} PRIVATE ${out})
  set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS "${deps}" GENERATED TRUE)
endfunction()

# fexo_add_test(<name> SOURCES <src>... LIBS <lib>...)
# One GoogleTest executable; its cases are discovered when ctest runs.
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
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0" TIMEOUT 300)
endfunction()
