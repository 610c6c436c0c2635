# Sources of the POSIX platform layer (one service per file).
set(WH_PLATFORM_SOURCES
  platform/posix/last_error.cpp
  platform/posix/module_path.cpp
  platform/posix/process_ids.cpp
  platform/posix/local_time.cpp
  platform/posix/debug_output.cpp
  platform/posix/named_mutex.cpp
  platform/posix/file_system.cpp
  platform/posix/file_handle.cpp
  platform/posix/crt_format.cpp
  platform/posix/mbstring.cpp
  platform/posix/text_stream.cpp
  platform/posix/file_mapping.cpp
  platform/posix/virtual_query.cpp
  platform/posix/exception_guard.cpp
)
