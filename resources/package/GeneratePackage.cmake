# Script mode: fills the package template's @VARIABLES@ and writes the package document.
foreach(var IN ITEMS IN OUT PROJECT_VERSION FEXO_UPDATE_URL FEXO_DOCUMENTATION_URL)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "GeneratePackage.cmake needs ${var}")
  endif()
endforeach()
configure_file(${IN} ${OUT} @ONLY)
