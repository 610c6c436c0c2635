# The Windows launcher: its resources read back from the built file, and its
# runs under Wine against the Windows tray window. The Wine tests answer 77,
# a skip, where Wine cannot start programs of this build (a 32-bit one on a
# kernel without 32-bit support); they say so loudly.
find_program(WH_HOST_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(WH_LAUNCHER_ARCH i686)
else()
  set(WH_LAUNCHER_ARCH x86_64)
endif()
add_test(NAME launcher_resources COMMAND ${WH_HOST_PYTHON}
  ${CMAKE_CURRENT_LIST_DIR}/check_resources.py $<TARGET_FILE:WH100> ${WH_LAUNCHER_ARCH})
if(TARGET whtray)
  add_test(NAME launcher_wine COMMAND ${WH_HOST_PYTHON}
    ${CMAKE_CURRENT_LIST_DIR}/wine_launcher_test.py $<TARGET_FILE:WH100> $<TARGET_FILE:whtray>
    ${CMAKE_CURRENT_BINARY_DIR}/launcher-wine ${WH_LAUNCHER_ARCH})
  set_tests_properties(launcher_wine PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1800)
endif()
