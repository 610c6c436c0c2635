# The layering itself: that the layers' archives can all go into one
# program, that the parser cannot name the signer's file calls, and that
# no circle of includes or calls runs among the platform files. The first
# two build targets of the build folder from the test, one at a time.
find_program(WH_HOST_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)

add_test(NAME layers.platform_circles COMMAND ${WH_HOST_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/platform_circles.py
  ${PROJECT_SOURCE_DIR}/platform ${CMAKE_NM} $<TARGET_FILE:wh_platform> $<TARGET_FILE:wh_platform_crypt>)

# wh_layers_probe(name source definitions links...): an object library that
# is built only by its test.
function(wh_layers_probe name source definitions)
  add_library(${name} OBJECT EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/${source})
  target_compile_options(${name} PRIVATE ${WH_WARNINGS})
  target_compile_definitions(${name} PRIVATE ${definitions})
  target_link_libraries(${name} PRIVATE ${ARGN})
  add_test(NAME layers.${name} COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${name})
  set_tests_properties(layers.${name} PROPERTIES RESOURCE_LOCK wh_build_folder)
endfunction()

# What a source of engine/pe sees: the parser's own links, PUBLIC and
# PRIVATE. Naming the calls fails at the name, including their header at
# the include; the same file builds with the signer's view.
set(_wh_parser_view wh_pe wh_log wh_api)
wh_layers_probe(parser_names_signed_file ParserNamesSignedFile.cpp "" ${_wh_parser_view})
set_tests_properties(layers.parser_names_signed_file PROPERTIES
  PASS_REGULAR_EXPRESSION "WhOpenSignedFile[^ ]* was not declared|use of undeclared identifier 'WhOpenSignedFile'")
wh_layers_probe(parser_includes_signed_file ParserNamesSignedFile.cpp WH_PROBE_INCLUDE ${_wh_parser_view})
set_tests_properties(layers.parser_includes_signed_file PROPERTIES
  PASS_REGULAR_EXPRESSION "whplatform/signed_file.h: No such file|'whplatform/signed_file.h' file not found")
wh_layers_probe(signer_includes_signed_file ParserNamesSignedFile.cpp WH_PROBE_INCLUDE wh_sign)

# Every static library of the build, each linked whole: collected once
# every folder has defined its targets.
function(wh_collect_static_libraries dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set(found)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    wh_collect_static_libraries(${sub} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
function(wh_every_library_link)
  wh_collect_static_libraries(${PROJECT_SOURCE_DIR} libraries)
  add_executable(wh_every_library EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/tests/layers/EveryLibrary.cpp)
  # Whole, each once; then as usual, for what they stand on (an archive
  # that is already in adds nothing the second time).
  set(archives)
  foreach(library IN LISTS libraries)
    list(APPEND archives $<TARGET_FILE:${library}>)
  endforeach()
  target_link_libraries(wh_every_library PRIVATE -Wl,--whole-archive ${archives} -Wl,--no-whole-archive
    ${libraries})
  add_test(NAME layers.every_library_links
    COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target wh_every_library)
  set_tests_properties(layers.every_library_links PROPERTIES RESOURCE_LOCK wh_build_folder)
  message(STATUS "layers.every_library_links: ${libraries}")
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL wh_every_library_link)
