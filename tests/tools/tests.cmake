# The command-line host end to end, on the sample PE files.
if(WHMLSCAN_BUILD_TOOLS AND TARGET wh_pe_samples)
  add_test(NAME tools.whscan
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/whscan_test.sh
      $<TARGET_FILE:whscan> $<TARGET_FILE:whdemo-model> ${CMAKE_BINARY_DIR}/samples)
endif()
