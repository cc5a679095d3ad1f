# Export lists: odbc/entry/exports.list holds one line per exported symbol,
# "<name> both|unicode|ansi". From it each build gets a linker version script
# ({ global: ...; local: *; };) and a plain list used by the export check.

set(ZORA_EXPORTS_LIST "${CMAKE_SOURCE_DIR}/odbc/entry/exports.list")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ZORA_EXPORTS_LIST}")

# zora_generate_exports(<build: unicode|ansi> <map file> <plain list file>)
function(zora_generate_exports build map_file list_file)
  file(STRINGS "${ZORA_EXPORTS_LIST}" _lines)
  set(_names "")
  foreach(_line IN LISTS _lines)
    string(STRIP "${_line}" _line)
    if(_line STREQUAL "" OR _line MATCHES "^#")
      continue()
    endif()
    if(NOT _line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)[ \t]+(both|unicode|ansi)$")
      message(FATAL_ERROR "odbc/entry/exports.list: bad line '${_line}'")
    endif()
    if(CMAKE_MATCH_2 STREQUAL "both" OR CMAKE_MATCH_2 STREQUAL build)
      list(APPEND _names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(SORT _names)
  list(REMOVE_DUPLICATES _names)
  set(_map "{\n")
  if(_names)
    string(APPEND _map "  global:\n")
    foreach(_n IN LISTS _names)
      string(APPEND _map "    ${_n};\n")
    endforeach()
  endif()
  string(APPEND _map "  local: *;\n};\n")
  file(CONFIGURE OUTPUT "${map_file}" CONTENT "${_map}")
  string(REPLACE ";" "\n" _plain "${_names}")
  if(_names)
    string(APPEND _plain "\n")
  endif()
  file(CONFIGURE OUTPUT "${list_file}" CONTENT "${_plain}")
endfunction()

# zora_driver_library(<target> <build lib suffix u|a> <build unicode|ansi>)
function(zora_driver_library target suffix build)
  set(_map "${CMAKE_BINARY_DIR}/${target}.map")
  set(_list "${CMAKE_BINARY_DIR}/${target}.exports")
  zora_generate_exports(${build} "${_map}" "${_list}")
  add_library(${target} SHARED odbc/entry/so_entry.cpp)
  target_compile_options(${target} PRIVATE ${ZORA_LIB_FLAGS})
  # The core refers to the build library's string table: core first.
  target_link_libraries(${target} PRIVATE
                        "$<LINK_LIBRARY:WHOLE_ARCHIVE,zora_core>" zora_build_${suffix})
  target_link_options(${target} PRIVATE
    "LINKER:--version-script=${_map}" "LINKER:-z,nodelete" "LINKER:--no-undefined"
    "LINKER:-Bsymbolic-functions" "LINKER:--as-needed")
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}"
    LINK_DEPENDS "${_map}"
    NO_SONAME OFF)
endfunction()
