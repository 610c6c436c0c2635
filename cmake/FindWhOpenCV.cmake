# Debian's libopencv-core-dev and libopencv-ml-dev ship headers and libraries
# but no CMake package of their own (that comes with the full libopencv-dev).
# This finds the two modules directly and makes imported targets of them.
#
# A Windows cross build instead takes the static OpenCV that
# scripts/build-opencv-mingw.sh installs: its prefix is WH_OPENCV_MINGW_DIR.
# Its libraries need zlib, linked statically from the mingw sysroot.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(WH_OPENCV_MINGW_DIR "" CACHE PATH "Prefix made by scripts/build-opencv-mingw.sh")
  set(_wh_opencv_where PATHS "${WH_OPENCV_MINGW_DIR}" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  find_path(WhOpenCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES include/opencv4 ${_wh_opencv_where})
  find_library(WhOpenCV_core_LIBRARY NAMES opencv_core460 opencv_core PATH_SUFFIXES lib ${_wh_opencv_where})
  find_library(WhOpenCV_ml_LIBRARY NAMES opencv_ml460 opencv_ml PATH_SUFFIXES lib ${_wh_opencv_where})
  find_library(WhOpenCV_zlib_LIBRARY NAMES libz.a)
  set(_wh_opencv_extra WhOpenCV_zlib_LIBRARY)
  set(_wh_opencv_type STATIC)
else()
  find_path(WhOpenCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4)
  find_library(WhOpenCV_core_LIBRARY NAMES opencv_core)
  find_library(WhOpenCV_ml_LIBRARY NAMES opencv_ml)
  set(_wh_opencv_extra)
  set(_wh_opencv_type UNKNOWN)
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(WhOpenCV
  REQUIRED_VARS WhOpenCV_INCLUDE_DIR WhOpenCV_core_LIBRARY WhOpenCV_ml_LIBRARY ${_wh_opencv_extra})

if(WhOpenCV_FOUND AND NOT TARGET WhOpenCV::core)
  add_library(WhOpenCV::core ${_wh_opencv_type} IMPORTED)
  set_target_properties(WhOpenCV::core PROPERTIES
    IMPORTED_LOCATION "${WhOpenCV_core_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${WhOpenCV_INCLUDE_DIR}")
  if(WhOpenCV_zlib_LIBRARY)
    set_target_properties(WhOpenCV::core PROPERTIES
      INTERFACE_LINK_LIBRARIES "${WhOpenCV_zlib_LIBRARY}")
  endif()
  add_library(WhOpenCV::ml ${_wh_opencv_type} IMPORTED)
  set_target_properties(WhOpenCV::ml PROPERTIES
    IMPORTED_LOCATION "${WhOpenCV_ml_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${WhOpenCV_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES WhOpenCV::core)
endif()
