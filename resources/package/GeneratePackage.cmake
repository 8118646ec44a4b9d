# Script mode: fills the package template's @VARIABLES@ (the formats from the script the format
# table's tool wrote) and writes the package document.
foreach(var IN ITEMS IN OUT PROJECT_VERSION FEXO_UPDATE_URL FEXO_DOCUMENTATION_URL FORMATS_FILE)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "GeneratePackage.cmake needs ${var}")
  endif()
endforeach()
include(${FORMATS_FILE})
if(FEXO_MIME_TYPES STREQUAL "" OR FEXO_WRITTEN_FORMATS STREQUAL "")
  message(FATAL_ERROR "GeneratePackage.cmake: no formats in ${FORMATS_FILE}")
endif()
configure_file(${IN} ${OUT} @ONLY)
