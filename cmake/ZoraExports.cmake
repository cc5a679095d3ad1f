# Export lists: ODBC_EXPORT_LIST in odbc/entry/call_list.h holds one row per
# exported symbol. At build time the generator odbc/entry/export_list_gen.cpp
# writes each library's linker version script ({ global: ...; local: *; };)
# and the plain list used by the export check.

# The generator: a host tool that includes call_list.h and nothing of the core.
add_executable(zora_export_list_gen odbc/entry/export_list_gen.cpp)
target_include_directories(zora_export_list_gen PRIVATE ${CMAKE_SOURCE_DIR})

# zora_generate_exports(<target> <build: unicode|ansi> <map file> <plain list file> [extra symbol...])
# Adds the command that writes both files and the target that runs it. A
# library linked with the map depends on that target (add_dependencies), so
# that Make, which runs a custom command only inside its own target, builds
# the files first.
function(zora_generate_exports target build map_file list_file)
  add_custom_command(OUTPUT "${map_file}" "${list_file}"
    COMMAND zora_export_list_gen ${build} "${map_file}" "${list_file}" ${ARGN}
    DEPENDS zora_export_list_gen
    COMMENT "Generating the ${build} export list ${map_file}"
    VERBATIM)
  add_custom_target(${target} DEPENDS "${map_file}" "${list_file}")
endfunction()

# zora_driver_library(<target> <build lib suffix u|a> <build unicode|ansi>)
function(zora_driver_library target suffix build)
  set(_map "${CMAKE_BINARY_DIR}/${target}.map")
  set(_list "${CMAKE_BINARY_DIR}/${target}.exports")
  zora_generate_exports(${target}_exports ${build} "${_map}" "${_list}")
  add_library(${target} SHARED odbc/entry/so_entry.cpp)
  add_dependencies(${target} ${target}_exports)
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
