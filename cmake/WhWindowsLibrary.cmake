# The Windows library's export definitions and version resource, written
# into the build folder: WH_DEF_FILE and whmlscan.rc.
#
# Exactly the thirteen exports, by name, at the ordinals of the export
# table; on x86 each with its __stdcall argument bytes, which the import
# library keeps and --kill-at drops from the export names.
set(_wh_exports
  "SMACreateInstance 0"
  "SMADecryptWhmFile 8"
  "SMAEncryptWhmFile 8"
  "SMAGetDigitalSignInfoByPath 4"
  "SMAGetStaticMLAnalysisByFile 8"
  "SMAGetStaticMLAnalysisByHandle 16"
  "SMAGetStaticMLAnalysisClassification 0"
  "SMAGetStaticMLAnalysisDataByFile 0"
  "SMAGetStaticMLAnalysisDataByHandle 0"
  "SMAGetStaticMLAnalysisFeature 0"
  "SMALoadTranningSet 16"
  "SMAReleaseInstance 0"
  "SMASetLogInfo 20")
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(_wh_decorate ON)
else()
  set(_wh_decorate OFF)
endif()
set(_wh_def "LIBRARY whmlscan.dll\nEXPORTS\n")
set(_wh_ordinal 0)
foreach(_wh_export IN LISTS _wh_exports)
  math(EXPR _wh_ordinal "${_wh_ordinal} + 1")
  separate_arguments(_wh_parts UNIX_COMMAND "${_wh_export}")
  list(GET _wh_parts 0 _wh_name)
  list(GET _wh_parts 1 _wh_bytes)
  if(_wh_decorate)
    string(APPEND _wh_def "  ${_wh_name}@${_wh_bytes} @${_wh_ordinal}\n")
  else()
    string(APPEND _wh_def "  ${_wh_name} @${_wh_ordinal}\n")
  endif()
endforeach()
set(WH_DEF_FILE ${CMAKE_CURRENT_BINARY_DIR}/whmlscan.def)
file(CONFIGURE OUTPUT ${WH_DEF_FILE} CONTENT "${_wh_def}")

string(REPLACE "." "," WH_VERSION_COMMAS "${PROJECT_VERSION}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/whmlscan.rc.in ${CMAKE_CURRENT_BINARY_DIR}/whmlscan.rc @ONLY)
