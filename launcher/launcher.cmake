# The launcher WH100: its entry and its wide-character log, over the
# platform layer (it links neither whmlscan nor OpenCV).
set(WH_LAUNCHER_LOG_SOURCES
  launcher/LogEx.cpp
  launcher/LogWriter.cpp
)

add_library(wh_launcher_log STATIC ${WH_LAUNCHER_LOG_SOURCES})
target_compile_options(wh_launcher_log PRIVATE ${WH_WARNINGS} ${WH_OWN_WARNINGS})
target_include_directories(wh_launcher_log PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/launcher)
target_link_libraries(wh_launcher_log PUBLIC wh_platform wh_log_options)

add_executable(WH100 launcher/WH100.cpp platform/posix/winmain_entry.cpp)
target_compile_options(WH100 PRIVATE ${WH_WARNINGS} ${WH_OWN_WARNINGS})
target_link_libraries(WH100 PRIVATE wh_launcher_log)
install(TARGETS WH100 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
