# velm_delay_load(target dll...)
#
# Loads the named system DLLs (import library names: wininet, ole32, ...) of a
# Windows program on the first call into them instead of at process start.
# Every DLL the loader maps before the entry point costs start-up time, also
# for DLLs only a later window or the update needs.
#
# For each name a delay-import library with the same name (libNAME.a) is made
# from the toolchain's import library and put on the program's library path
# ahead of the toolchain's, so every -lNAME of the program, direct or through
# other targets, links the delayed form. The program also gets
# shared/DelayLoadHook.cpp, which loads the DLLs from the system folder only.
#
# The 32-bit linker leaves out the stub of an import that the code calls
# through its __imp_ pointer only, as our headers' dllimport calls do; the
# delayed pointer would then stay null. So every stub of a delayed DLL is
# named to the 32-bit linker as needed (OUT.keep, "-u symbol" lines).
#
# Run as a script (cmake -P) it makes one library: NM, DLLTOOL, IMPORT_LIB, OUT
# and KILL_AT (ON for 32-bit, whose import names carry no @n).
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.20)
  execute_process(COMMAND ${DLLTOOL} --identify ${IMPORT_LIB} --identify-strict
                  OUTPUT_VARIABLE dll OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed OR NOT dll)
    message(FATAL_ERROR "${IMPORT_LIB}: not the import library of one DLL")
  endif()
  execute_process(COMMAND ${NM} -g --defined-only ${IMPORT_LIB}
                  OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} failed on ${IMPORT_LIB}")
  endif()
  # "__imp_Name" for every export; a code export also has "Name" itself.
  # 32-bit symbols carry one more leading underscore than the export.
  string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
  set(imports "")
  set(code "")
  foreach(line IN LISTS lines)
    if(line MATCHES " I __imp_(.+)$")
      list(APPEND imports "${CMAKE_MATCH_1}")
    elseif(line MATCHES " T (.+)$")
      list(APPEND code "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(def "LIBRARY \"${dll}\"\nEXPORTS\n")
  set(keep "")
  foreach(name IN LISTS imports)
    set(export "${name}")
    if(KILL_AT)
      string(SUBSTRING "${name}" 1 -1 export)  # exactly one: "__TrackMouseEvent@4" is "_TrackMouseEvent"
    endif()
    if(name IN_LIST code)
      string(APPEND def "${export}\n")
      string(APPEND keep "-u ${name}\n")
    else()
      string(APPEND def "${export} DATA\n")
    endif()
  endforeach()
  file(WRITE ${OUT}.def "${def}")
  file(WRITE ${OUT}.keep "${keep}")
  set(flags "")
  if(KILL_AT)
    set(flags -k)
  endif()
  execute_process(COMMAND ${DLLTOOL} ${flags} -d ${OUT}.def -D ${dll} -y ${OUT} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${DLLTOOL} could not make ${OUT}")
  endif()
  return()
endif()

set(VELM_DELAY_LOAD_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(velm_delay_load target)
  get_filename_component(bin_dir ${CMAKE_CXX_COMPILER} DIRECTORY)
  set(tools ${bin_dir}/${VELM_MINGW_TRIPLE})
  set(kill_at OFF)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(kill_at ON)
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_delayed)
  set(outputs "")
  foreach(name IN LISTS ARGN)
    find_library(VELM_IMPORT_LIB_${name} NAMES lib${name}.a REQUIRED NO_CACHE)
    set(out ${dir}/lib${name}.a)
    add_custom_command(
      OUTPUT ${out} ${out}.keep
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${CMAKE_COMMAND} -DNM=${tools}-nm -DDLLTOOL=${tools}-dlltool
              -DIMPORT_LIB=${VELM_IMPORT_LIB_${name}} -DOUT=${out} -DKILL_AT=${kill_at}
              -P ${VELM_DELAY_LOAD_SCRIPT}
      DEPENDS ${VELM_DELAY_LOAD_SCRIPT} ${VELM_IMPORT_LIB_${name}}
      COMMENT "Delay-import library of ${name} for ${target}"
      VERBATIM)
    list(APPEND outputs ${out})
    if(kill_at)
      target_link_options(${target} PRIVATE "-Wl,@${out}.keep")
    endif()
  endforeach()
  add_custom_target(${target}_delayed_libs DEPENDS ${outputs})
  add_dependencies(${target} ${target}_delayed_libs)
  target_link_directories(${target} BEFORE PRIVATE ${dir})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${outputs})
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/shared/DelayLoadHook.cpp)
endfunction()
