# The command-line host end to end, on the sample PE files.
include(${CMAKE_CURRENT_LIST_DIR}/../pe/samples/samples.cmake)
if(WHMLSCAN_BUILD_TOOLS AND WH_HAVE_PE_SAMPLES)
  add_test(NAME tools.whscan
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/whscan_test.sh
      $<TARGET_FILE:whscan> $<TARGET_FILE:whdemo-model> ${WH_SAMPLES_DIR})
endif()
