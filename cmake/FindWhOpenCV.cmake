# Debian's libopencv-core-dev and libopencv-ml-dev ship headers and libraries
# but no CMake package of their own (that comes with the full libopencv-dev).
# This finds the two modules directly and makes imported targets of them.
find_path(WhOpenCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4)
find_library(WhOpenCV_core_LIBRARY NAMES opencv_core)
find_library(WhOpenCV_ml_LIBRARY NAMES opencv_ml)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(WhOpenCV
  REQUIRED_VARS WhOpenCV_INCLUDE_DIR WhOpenCV_core_LIBRARY WhOpenCV_ml_LIBRARY)

if(WhOpenCV_FOUND AND NOT TARGET WhOpenCV::core)
  add_library(WhOpenCV::core UNKNOWN IMPORTED)
  set_target_properties(WhOpenCV::core PROPERTIES
    IMPORTED_LOCATION "${WhOpenCV_core_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${WhOpenCV_INCLUDE_DIR}")
  add_library(WhOpenCV::ml UNKNOWN IMPORTED)
  set_target_properties(WhOpenCV::ml PROPERTIES
    IMPORTED_LOCATION "${WhOpenCV_ml_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${WhOpenCV_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES WhOpenCV::core)
endif()
