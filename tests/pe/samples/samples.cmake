include_guard(GLOBAL)
# Small real PE files built by the mingw-w64 cross toolchains into
# ${CMAKE_BINARY_DIR}/samples/ (target wh_pe_samples):
#   app64.exe app32.exe  console programs; imports by name from
#                        kernel32/msvcrt/user32 and sample*.dll, one by
#                        ordinal; resources (string table, RCDATA, a named
#                        type, version info)
#   sample64.dll sample32.dll  DLLs with exports and the same resources
#   gui64.exe gui32.exe  GUI subsystem, user32 and gdi32, no resources
# and what the toolchain's objdump prints of each (objdump -p) into
# ${CMAKE_BINARY_DIR}/samples-objdump/<file>.txt, so that a test running
# where objdump does not (the Windows build, under Wine) reads it too.
set(WH_SAMPLES_DIR ${CMAKE_BINARY_DIR}/samples)
set(WH_SAMPLES_WORK ${CMAKE_BINARY_DIR}/samples-work)
set(WH_SAMPLES_SRC ${CMAKE_CURRENT_LIST_DIR})
set(WH_SAMPLE_FILES)

foreach(arch x86_64 i686)
  find_program(WH_MINGW_GCC_${arch} ${arch}-w64-mingw32-gcc)
  find_program(WH_MINGW_WINDRES_${arch} ${arch}-w64-mingw32-windres)
endforeach()
find_program(WH_MINGW_OBJDUMP x86_64-w64-mingw32-objdump)

if(WH_MINGW_OBJDUMP AND WH_MINGW_GCC_x86_64 AND WH_MINGW_GCC_i686 AND WH_MINGW_WINDRES_x86_64 AND WH_MINGW_WINDRES_i686)
  foreach(arch x86_64 i686)
    if(arch STREQUAL x86_64)
      set(bits 64)
    else()
      set(bits 32)
    endif()
    set(cc ${WH_MINGW_GCC_${arch}})
    set(work ${WH_SAMPLES_WORK}/${bits})
    set(res ${work}/sample_res.o)
    set(dll ${WH_SAMPLES_DIR}/sample${bits}.dll)
    set(implib ${work}/libsample${bits}.dll.a)
    add_custom_command(OUTPUT ${res}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${work} ${WH_SAMPLES_DIR}
      COMMAND ${WH_MINGW_WINDRES_${arch}} ${WH_SAMPLES_SRC}/sample.rc -O coff -o ${res}
      DEPENDS ${WH_SAMPLES_SRC}/sample.rc VERBATIM)
    add_custom_command(OUTPUT ${dll} ${implib}
      COMMAND ${cc} -O1 -shared -s -o ${dll} ${WH_SAMPLES_SRC}/sample_dll.c ${WH_SAMPLES_SRC}/sample_dll.def
              ${res} -Wl,--out-implib,${implib}
      DEPENDS ${WH_SAMPLES_SRC}/sample_dll.c ${WH_SAMPLES_SRC}/sample_dll.def ${res} VERBATIM)
    add_custom_command(OUTPUT ${WH_SAMPLES_DIR}/app${bits}.exe
      COMMAND ${cc} -O1 -s -o ${WH_SAMPLES_DIR}/app${bits}.exe ${WH_SAMPLES_SRC}/sample_app.c ${res} ${implib}
      DEPENDS ${WH_SAMPLES_SRC}/sample_app.c ${res} ${implib} VERBATIM)
    add_custom_command(OUTPUT ${WH_SAMPLES_DIR}/gui${bits}.exe
      COMMAND ${CMAKE_COMMAND} -E make_directory ${WH_SAMPLES_DIR}
      COMMAND ${cc} -O1 -s -mwindows -o ${WH_SAMPLES_DIR}/gui${bits}.exe ${WH_SAMPLES_SRC}/sample_gui.c -lgdi32
      DEPENDS ${WH_SAMPLES_SRC}/sample_gui.c VERBATIM)
    list(APPEND WH_SAMPLE_FILES ${dll} ${WH_SAMPLES_DIR}/app${bits}.exe ${WH_SAMPLES_DIR}/gui${bits}.exe)
  endforeach()
  set(WH_SAMPLE_DUMPS)
  foreach(sample ${WH_SAMPLE_FILES})
    get_filename_component(name ${sample} NAME)
    set(dump ${CMAKE_BINARY_DIR}/samples-objdump/${name}.txt)
    add_custom_command(OUTPUT ${dump}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/samples-objdump
      COMMAND sh -c "\"$0\" -p \"$1\" > \"$2\"" ${WH_MINGW_OBJDUMP} ${sample} ${dump}
      DEPENDS ${sample} VERBATIM)
    list(APPEND WH_SAMPLE_DUMPS ${dump})
  endforeach()
  add_custom_target(wh_pe_samples ALL DEPENDS ${WH_SAMPLE_FILES} ${WH_SAMPLE_DUMPS})
  set(WH_HAVE_PE_SAMPLES ON)
else()
  message(WARNING "mingw-w64 cross compilers not found: the tests on real PE files are skipped")
  set(WH_HAVE_PE_SAMPLES OFF)
endif()

# wh_use_pe_samples(target): the target runs after the samples are built
# and finds them through WH_SAMPLES_DIR (empty when they are not built).
function(wh_use_pe_samples target)
  if(TARGET wh_pe_samples AND WIN32)
    # Under Wine the build folder is on drive Z:, in Windows form.
    string(REPLACE "/" "\\\\" _wh_samples "Z:${CMAKE_BINARY_DIR}/samples")
    add_dependencies(${target} wh_pe_samples)
    string(REPLACE "/" "\\\\" _wh_dumps "Z:${CMAKE_BINARY_DIR}/samples-objdump")
    target_compile_definitions(${target} PRIVATE "WH_SAMPLES_DIR=\"${_wh_samples}\""
      "WH_OBJDUMP_DIR=\"${_wh_dumps}\"")
  elseif(TARGET wh_pe_samples)
    add_dependencies(${target} wh_pe_samples)
    target_compile_definitions(${target} PRIVATE WH_SAMPLES_DIR="${CMAKE_BINARY_DIR}/samples"
      WH_OBJDUMP_DIR="${CMAKE_BINARY_DIR}/samples-objdump")
  else()
    target_compile_definitions(${target} PRIVATE WH_SAMPLES_DIR="" WH_OBJDUMP_DIR="")
  endif()
endfunction()
