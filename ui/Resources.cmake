# velm_add_resources(target NAME name DESCRIPTION text
#                    [PRODUCT text] [VERSION a.b.c.d] [ICON file.ico]
#                    [EXECUTION_LEVEL asInvoker|requireAdministrator])
#
# Gives a Windows program its icon (resource 1, default: our Velmora.ico), its
# manifest (common controls 6, per-monitor DPI v2 with per-monitor fallback,
# supported systems, the execution level, default asInvoker) and its version
# resource: company "Tarnwell", product "Velmora", version 1.0.0.0, US English
# with code page 1252 (block 040904E4). NAME is the internal and original file
# name (without .exe), DESCRIPTION the file description.
#
# The script is compiled with windres into an object file of the target, so
# the function works from any directory without enabling RC there.
function(velm_add_resources target)
  cmake_parse_arguments(A "" "NAME;DESCRIPTION;PRODUCT;VERSION;ICON;EXECUTION_LEVEL" "" ${ARGN})
  if(NOT A_NAME OR NOT A_DESCRIPTION)
    message(FATAL_ERROR "velm_add_resources(${target}): NAME and DESCRIPTION are required")
  endif()
  set(res_dir ${VELM_UI_RESOURCE_DIR})
  set(VELM_RES_NAME ${A_NAME})
  set(VELM_RES_DESCRIPTION ${A_DESCRIPTION})
  set(VELM_RES_COMPANY "Tarnwell")
  set(VELM_RES_PRODUCT "Velmora")
  set(VELM_RES_VERSION "1.0.0.0")
  set(VELM_RES_ICON ${res_dir}/Velmora.ico)
  set(VELM_RES_EXECUTION_LEVEL asInvoker)
  if(A_PRODUCT)
    set(VELM_RES_PRODUCT ${A_PRODUCT})
  endif()
  if(A_VERSION)
    set(VELM_RES_VERSION ${A_VERSION})
  endif()
  if(A_ICON)
    get_filename_component(VELM_RES_ICON ${A_ICON} ABSOLUTE)
  endif()
  if(A_EXECUTION_LEVEL)
    set(VELM_RES_EXECUTION_LEVEL ${A_EXECUTION_LEVEL})
  endif()
  if(NOT VELM_RES_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "velm_add_resources(${target}): VERSION must have four numbers")
  endif()
  string(REPLACE "." "," VELM_RES_VERSION_COMMAS ${VELM_RES_VERSION})

  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  set(VELM_RES_MANIFEST ${out}/App.manifest)
  configure_file(${res_dir}/App.manifest.in ${out}/App.manifest @ONLY)
  configure_file(${res_dir}/Resources.rc.in ${out}/Resources.rc @ONLY)
  add_custom_command(
    OUTPUT ${out}/Resources.o
    COMMAND ${CMAKE_RC_COMPILER} -O coff -c 1252 -i ${out}/Resources.rc -o ${out}/Resources.o
    DEPENDS ${out}/Resources.rc ${out}/App.manifest ${VELM_RES_ICON}
    COMMENT "Resources of ${target}"
    VERBATIM)
  set_source_files_properties(${out}/Resources.o PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  target_sources(${target} PRIVATE ${out}/Resources.o)
endfunction()
