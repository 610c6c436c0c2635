# The launcher WH100: its entry and its wide-character log, over the
# platform layer (it links neither whmlscan nor OpenCV).
#
# Included by the top-level project after the library, or alone with
# WHMLSCAN_LAUNCHER_ONLY: then the launcher, the tray and their tests are
# the whole build, and this file makes the platform layer they stand on.
if(WHMLSCAN_LAUNCHER_ONLY)
  find_package(Threads REQUIRED)
  include(platform/sources.cmake)
  add_library(wh_platform STATIC ${WH_PLATFORM_SOURCES})
  target_compile_options(wh_platform PRIVATE ${WH_WARNINGS} ${WH_OWN_WARNINGS})
  target_include_directories(wh_platform PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/platform/include)
  target_link_libraries(wh_platform PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
  add_library(wh_log_options INTERFACE)
  target_include_directories(wh_log_options INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/engine/logoptions)
endif()

set(WH_LAUNCHER_LOG_SOURCES
  launcher/LauncherLog.cpp
)

add_library(wh_launcher_log STATIC ${WH_LAUNCHER_LOG_SOURCES})
target_compile_options(wh_launcher_log PRIVATE ${WH_WARNINGS} ${WH_OWN_WARNINGS})
target_include_directories(wh_launcher_log PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/launcher)
target_link_libraries(wh_launcher_log PUBLIC wh_platform wh_log_options)

add_executable(WH100 launcher/WH100.cpp ${WH_PLATFORM_WINMAIN_SOURCES})
target_compile_options(WH100 PRIVATE ${WH_WARNINGS} ${WH_OWN_WARNINGS})
target_link_libraries(WH100 PRIVATE wh_launcher_log)
install(TARGETS WH100 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(WIN32)
  # A GUI program entered at wWinMain, in one file: no runtime DLLs to
  # carry along. Its resources are the icon group, drawn at build time,
  # the version information and the manifest.
  enable_language(RC)
  set(WH_LAUNCHER_ICON ${CMAKE_CURRENT_BINARY_DIR}/launcher/WH100.ico)
  find_program(WH_HOST_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  find_program(WH_IMAGEMAGICK_CONVERT NAMES convert PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT WH_HOST_PYTHON OR NOT WH_IMAGEMAGICK_CONVERT)
    message(FATAL_ERROR "the launcher's icon needs /usr/bin/python3 and ImageMagick's /usr/bin/convert")
  endif()
  add_custom_command(OUTPUT ${WH_LAUNCHER_ICON}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/launcher
    COMMAND ${WH_HOST_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/launcher/win32/make_icon.py
      ${CMAKE_CURRENT_SOURCE_DIR}/launcher/win32/WH100.mvg ${WH_LAUNCHER_ICON} ${WH_IMAGEMAGICK_CONVERT}
    DEPENDS launcher/win32/make_icon.py launcher/win32/WH100.mvg
    COMMENT "Drawing the launcher's icon group")
  set_source_files_properties(launcher/win32/WH100.rc PROPERTIES
    OBJECT_DEPENDS "${WH_LAUNCHER_ICON};${CMAKE_CURRENT_SOURCE_DIR}/launcher/win32/WH100.manifest")
  target_sources(WH100 PRIVATE launcher/win32/WH100.rc)
  target_include_directories(WH100 PRIVATE
    $<$<COMPILE_LANGUAGE:RC>:${CMAKE_CURRENT_BINARY_DIR}/launcher;${CMAKE_CURRENT_SOURCE_DIR}/launcher/win32>)
  set_target_properties(WH100 PROPERTIES WIN32_EXECUTABLE ON)
  target_compile_options(WH100 PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-municode>)
  target_link_options(WH100 PRIVATE -municode -static)
  target_link_libraries(WH100 PRIVATE shell32 user32)
endif()

if(WHMLSCAN_LAUNCHER_ONLY)
  add_subdirectory(tools/whtray)
  if(WHMLSCAN_BUILD_TESTS AND WIN32)
    enable_testing()
    include(tests/launcher/win32/tests.cmake)
  endif()
endif()
