# Installs the build into a scratch prefix and builds a C host against it
# through find_package and through pkg-config.
add_test(NAME install.c_host
  COMMAND ${CMAKE_COMMAND} -E env
    WH_BUILD_DIR=${CMAKE_BINARY_DIR} WH_SOURCE_DIR=${CMAKE_SOURCE_DIR} CMAKE=${CMAKE_COMMAND}
    bash ${CMAKE_CURRENT_LIST_DIR}/check_install.sh)
set_tests_properties(install.c_host PROPERTIES TIMEOUT 300)
