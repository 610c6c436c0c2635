# The writers in several processes and accounts (posix_spawn, setpriv, the
# lock file) are POSIX-only; on Windows the mutex across processes has its
# own test (windows/WindowsServicesTest.cpp).
set(_wh_log_process_tests ${CMAKE_CURRENT_LIST_DIR}/LogProcessesTest.cpp)
if(WIN32)
  set(_wh_log_process_tests)
endif()
wh_add_test(wh_log_tests
  ${CMAKE_CURRENT_LIST_DIR}/LogEntryTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LogWidthsTest.cpp
  ${_wh_log_process_tests})
# Both logs in one program, so that one table tests both widths and the
# link shows that their names do not meet: the launcher's log wherever the
# build has it (the Windows library build has not: its launcher has a build
# of its own).
if(TARGET wh_launcher_log)
  target_sources(wh_log_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../launcher/LauncherLogTest.cpp)
  target_link_libraries(wh_log_tests PRIVATE wh_launcher_log)
  target_compile_definitions(wh_log_tests PRIVATE WH_TEST_LAUNCHER_LOG)
endif()
target_compile_definitions(wh_log_tests PRIVATE
  WH_LOG_WRITER_CHILD="$<TARGET_FILE:wh_log_writer_child>")
add_dependencies(wh_log_tests wh_log_writer_child)

# A writer process for the multi-process test: every instance has the same
# executable base name, so all share the log mutex.
add_executable(wh_log_writer_child ${CMAKE_CURRENT_LIST_DIR}/log_writer_child.cpp)
target_compile_options(wh_log_writer_child PRIVATE ${WH_WARNINGS})
target_link_libraries(wh_log_writer_child PRIVATE wh_log)
if(NOT WIN32)
  target_link_options(wh_log_writer_child PRIVATE -Wl,--wrap=fflush)
endif()
