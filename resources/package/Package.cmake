# The installation package document: generated from its template at build time and embedded by
# fexo_resources under the key "tovFeXo.msi".
set(FEXO_UPDATE_URL "https://tovarel.example/fexo/" CACHE STRING "The vendor's update and resources page")
set(FEXO_DOCUMENTATION_URL "https://tovarel.example/fexo/docs/" CACHE STRING "The vendor's online documentation")

set(FEXO_PACKAGE_FILE ${CMAKE_CURRENT_BINARY_DIR}/tovFeXo.msi)
# The entries list the types the format table reads and the formats it writes; fexo_formats
# writes them out.
set(FEXO_FORMATS_FILE ${CMAKE_CURRENT_BINARY_DIR}/formats.cmake)
add_custom_command(
  OUTPUT ${FEXO_PACKAGE_FILE}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
    $<TARGET_FILE:fexo_formats> cmake ${FEXO_FORMATS_FILE}
  COMMAND ${CMAKE_COMMAND}
    -DIN=${CMAKE_CURRENT_SOURCE_DIR}/package/tovFeXo.package.xml.in
    -DOUT=${FEXO_PACKAGE_FILE}
    -DFORMATS_FILE=${FEXO_FORMATS_FILE}
    -DPROJECT_VERSION=${PROJECT_VERSION}
    -DFEXO_UPDATE_URL=${FEXO_UPDATE_URL}
    -DFEXO_DOCUMENTATION_URL=${FEXO_DOCUMENTATION_URL}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/package/GeneratePackage.cmake
  DEPENDS
    fexo_formats
    ${CMAKE_CURRENT_SOURCE_DIR}/package/tovFeXo.package.xml.in
    ${CMAKE_CURRENT_SOURCE_DIR}/package/GeneratePackage.cmake
  COMMENT "Generating the installation package document"
  VERBATIM)
# Listing the document as a source makes the library wait for it.
target_sources(fexo_resources PRIVATE ${FEXO_PACKAGE_FILE})
